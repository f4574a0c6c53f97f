#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian source package in OUT from a clean export of the tracked
# files as they are in the work tree (committed or not; a file git does not
# track is left out), so that nothing a build left in the tree goes in, and
# dpkg-buildpackage writes only under OUT. Prints the .dsc's path. OUT is
# made if it is not there; one that holds the package's tree already is
# refused, never emptied.
# Usage: scripts/export-source-package.sh OUT
set -euo pipefail
# shellcheck source=scripts/lib/arguments.sh
. "$(dirname "$0")/lib/arguments.sh"
operands "$@"
[ ${#OPERANDS[@]} -gt 0 ] || refuse "missing OUT"
[ ${#OPERANDS[@]} -eq 1 ] || refuse "unexpected argument '${OPERANDS[1]}'"
out=$(realpath -m -- "${OPERANDS[0]}")
cd "$(dirname "$0")/.."
version=$(dpkg-parsechangelog -S Version)
tree=pi-addon-board-$version
[ ! -e "$out/$tree" ] || { echo "export-source-package.sh: $out/$tree is there already" >&2; exit 1; }
# stash create makes a commit of the work tree's changes, or nothing when
# there are none; the index and the work tree stay as they are. That commit
# is in no branch, so it needs no one's name.
commit=$(git -c user.name=export -c user.email=export@localhost.invalid stash create)
mkdir -p "$out"
git archive --prefix="$tree/" "${commit:-HEAD}" | tar -x -C "$out"
(cd "$out" && dpkg-source -b "$tree" >/dev/null)
echo "$out/pi-addon-board_$version.dsc"
