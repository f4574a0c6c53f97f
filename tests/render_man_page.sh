#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders a manual page as man shows it on an 80-column terminal and fails on
# any warning, on a NAME line that whatis cannot read, or on a missing section
# a user looks for. Usage: tests/render_man_page.sh PAGE
set -euo pipefail
page=$1
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT

status=0
rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$warnings") || status=$?
if [ -s "$warnings" ] || [ $status -ne 0 ]; then
  echo "MANWIDTH=80 man --warnings -l $page: status $status" >&2
  cat "$warnings" >&2
  exit 1
fi
lexgrog "$page" >/dev/null || { echo "$page: whatis cannot read its NAME section" >&2; exit 1; }
for section in NAME SYNOPSIS DESCRIPTION OUTPUT "EXIT STATUS" FILES DIAGNOSTICS; do
  grep -qx "$section" <<<"$rendered" || { echo "$page: no $section section" >&2; exit 1; }
done
