#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the package tests. pack_packages BUILD_DIR OUT: packs the build's
# Debian packages afresh into OUT and sets packages to their files; a failed
# or empty cpack run ends the test with cpack's log.
pack_packages() {
  cpack --config "$1/CPackConfig.cmake" -B "$2" >"$2/cpack.log" 2>&1 || {
    cat "$2/cpack.log" >&2
    exit 1
  }
  shopt -s nullglob
  # shellcheck disable=SC2034 # read by the test that sources this
  packages=("$2"/*.deb)
  [ ${#packages[@]} -gt 0 ] || {
    echo "cpack made no package" >&2
    exit 1
  }
}
