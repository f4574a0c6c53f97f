#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the package tests. pack_packages BUILD_DIR OUT: packs the build's
# Debian packages afresh into OUT and sets packages to their files; a failed
# or empty cpack run ends the test with cpack's log. packed_packages OUT: sets
# packages to the files such a run left in OUT.
#
# Run, it is the cross suite's packing: once for the tests that check the
# packages (a ctest fixture), once more for the one that compares two runs.
# SOURCE_DATE_EPOCH unset, as for a user's cpack, so the changelog's date
# stamps them; OUT/started holds the second the run started, which the next
# run must follow for a time stamp of the run to show.
# Usage: tests/cpack_packages.sh BUILD_DIR OUT
packed_packages() {
  shopt -s nullglob
  # shellcheck disable=SC2034 # read by the test that sources this
  packages=("$1"/*.deb)
  [ ${#packages[@]} -gt 0 ] || {
    echo "cpack made no package in $1" >&2
    exit 1
  }
}

pack_packages() {
  # Whatever an earlier run left would pass for this one's.
  rm -rf "$2"
  mkdir -p "$2"
  cpack --config "$1/CPackConfig.cmake" -B "$2" >"$2/cpack.log" 2>&1 || {
    cat "$2/cpack.log" >&2
    exit 1
  }
  packed_packages "$2"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  unset SOURCE_DATE_EPOCH
  started=$(date +%s)
  pack_packages "$1" "$2"
  echo "$started" >"$2/started"
fi
