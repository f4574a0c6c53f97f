#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian source package cross-builds for ARCH on this machine with its
# check on (w1_temp's refusals under qemu-user), lintian passes its .changes
# (source and binaries) with no warning, the packages' descriptions say what
# they hold, and the packaged w1_temp prints its exact bytes on sample
# reports. scripts/source-package.sh does this for every architecture in
# clean chroots.
# Usage: tests/source_package.sh BUILD_DIR ARCH EMULATOR
set -euo pipefail
build=$1 arch=$2 emulator=$3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d "$build/source-package.XXXXXX")
trap 'rm -rf "$out"' EXIT
version=$(cd "$source_dir" && dpkg-parsechangelog -S Version)

"$source_dir/scripts/export-source-package.sh" "$out" >/dev/null
(cd "$out/pi-addon-board-$version" && dpkg-buildpackage -a "$arch" -Pcross -us -uc >"$out/build.log" 2>&1) || {
  tail -n 40 "$out/build.log" >&2
  exit 1
}
lintian --fail-on error,warning "$out/pi-addon-board_${version}_$arch.changes"
debs=("$out"/pi-addon-board{,-cdev}_"${version}_$arch.deb")
"$source_dir/tests/package_words.sh" "${debs[@]}"
dpkg-deb -x "${debs[0]}" "$out/root"
cd "$source_dir" && debian/tests/w1-temp "$emulator" "$out/root/usr/bin/w1_temp" >/dev/null
