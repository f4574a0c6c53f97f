#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs a build's Debian packages afresh with cpack and fails on any lintian
# error or warning (an override in the package must give its reason).
# Usage: tests/lint_packages.sh BUILD_DIR
set -euo pipefail
# shellcheck source=tests/cpack_packages.sh
. "$(dirname "$0")/cpack_packages.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pack_packages "$1" "$out"
for package in "${packages[@]}"; do
  echo "lintian ${package##*/}"
done
lintian --fail-on error,warning "${packages[@]}"
