#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs a build's Debian packages afresh with cpack and fails on any lintian
# error or warning (an override in the package must give its reason).
# Usage: tests/lint_packages.sh BUILD_DIR
set -euo pipefail
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$1/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
shopt -s nullglob
packages=("$out"/*.deb)
[ ${#packages[@]} -gt 0 ] || { echo "cpack made no package" >&2; exit 1; }
for package in "${packages[@]}"; do
  echo "lintian ${package##*/}"
done
lintian --fail-on error,warning "${packages[@]}"
