#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian source package in OUT from a clean export of the tracked
# files as they are in the work tree (committed or not; a file git does not
# track is left out), so that nothing a build left in the tree goes in, and
# dpkg-buildpackage writes only under OUT. Prints the .dsc's path.
# Usage: scripts/export-source-package.sh OUT
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
version=$(dpkg-parsechangelog -S Version)
tree=pi-addon-board-$version
# stash create makes a commit of the work tree's changes, or nothing when
# there are none; the index and the work tree stay as they are. That commit
# is in no branch, so it needs no one's name.
commit=$(git -c user.name=export -c user.email=export@localhost.invalid stash create)
rm -rf "${out:?}/$tree"
mkdir -p "$out"
git archive --prefix="$tree/" "${commit:-HEAD}" | tar -x -C "$out"
(cd "$out" && dpkg-source -b "$tree" >/dev/null)
echo "$out/pi-addon-board_$version.dsc"
