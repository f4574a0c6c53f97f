#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails on any lintian error or warning in the Debian packages that
# tests/cpack_packages.sh packed into PACKAGES_DIR (an override in the package
# must give its reason).
# Usage: tests/lint_packages.sh PACKAGES_DIR
set -euo pipefail
# shellcheck source=tests/cpack_packages.sh
. "$(dirname "$0")/cpack_packages.sh"
packed_packages "$1"
for package in "${packages[@]}"; do
  echo "lintian ${package##*/}"
done
lintian --fail-on error,warning "${packages[@]}"
