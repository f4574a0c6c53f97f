#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs a build's Debian packages once more, as tests/cpack_packages.sh packed
# them into PACKAGES_DIR and in a later second, and fails unless the two runs
# give the same packages, byte for byte, and every time stamp in them is the
# date of the changelog's newest entry.
# Usage: tests/reproducible_packages.sh PACKAGES_DIR BUILD_DIR CHANGELOG
set -euo pipefail
first=$1
build=$2
changelog=$3
tests=$(dirname "$0")
# shellcheck source=tests/cpack_packages.sh
. "$tests/cpack_packages.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

packed_packages "$first"
# A time stamp of the run shows only if the two start in different seconds.
started=$(cat "$first/started")
while [ "$(date +%s)" -le "$started" ]; do sleep 0.1; done
"$tests/cpack_packages.sh" "$build" "$out/second"

date=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -1)
stamp=$(TZ=UTC date -d "$date" '+%F %T')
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
