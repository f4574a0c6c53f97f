#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs a build's Debian packages twice with cpack, in different seconds, and
# fails unless the two runs give the same bytes and every time stamp in them
# is the date of the changelog's newest entry.
# Usage: tests/reproducible_packages.sh BUILD_DIR CHANGELOG
set -euo pipefail
build=$1
changelog=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

pack() {
  local started
  started=$(date +%s)
  mkdir "$out/$1"
  env -u SOURCE_DATE_EPOCH cpack --config "$build/CPackConfig.cmake" -B "$out/$1" >"$out/$1.log" 2>&1 || {
    cat "$out/$1.log" >&2
    exit 1
  }
  # The next run starts in a later second, so a time stamp of the run shows.
  while [ "$(date +%s)" = "$started" ]; do sleep 0.1; done
}
pack first
pack second

date=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -1)
stamp=$(TZ=UTC date -d "$date" '+%F %T')
shopt -s nullglob
packages=("$out"/first/*.deb)
[ ${#packages[@]} -gt 0 ] || { echo "cpack made no package" >&2; exit 1; }
status=0
for package in "${packages[@]}"; do
  name=${package##*/}
  cmp "$package" "$out/second/$name" || { echo "$name: the two runs differ" >&2; status=1; }
  for member in control.tar.gz data.tar.gz; do
    others=$(ar p "$package" "$member" | TZ=UTC tar -tvz --full-time | awk -v stamp="$stamp" '$4 " " $5 != stamp')
    [ -z "$others" ] || { echo "$name: $member: stamped other than $stamp:"$'\n'"$others" >&2; status=1; }
  done
done
exit $status
