#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails where the Debian packages' words do
# not match what they hold: a description that lists other programs than the
# package's, names wiringPi without a program that uses it, or says another
# package holds what it does not; a manual page whose SEE ALSO names a page
# that its package does not install.
# Usage: tests/package_words.sh PACKAGES_DIR   (as tests/cpack_packages.sh packed)
#        tests/package_words.sh PACKAGE.deb...   (a source package's, say)
set -euo pipefail
# shellcheck source=tests/cpack_packages.sh
. "$(dirname "$0")/cpack_packages.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if [ -d "$1" ]; then
  packed_packages "$1"
else
  packages=("$@")
fi

status=0
fault() {
  echo "$*" >&2
  status=1
}
# Sorted words, one a line; and back on one line, for a message.
lines() { tr ' ' '\n' | sed '/^$/d' | sort; }
words() { tr '\n' ' ' <<<"$1" | sed 's/ $//'; }
declare -A programs description
for package in "${packages[@]}"; do
  name=$(dpkg-deb -f "$package" Package)
  mkdir "$out/$name"
  dpkg-deb -x "$package" "$out/$name"
  programs[$name]=$(ls "$out/$name/usr/bin")
  description[$name]=$(dpkg-deb -f "$package" Description)
done
wiringpi_programs=$(grep -Ex 'key_led|buz_sweep' <<<"${programs[pi-addon-board]:-}" || true)

for name in "${!programs[@]}"; do
  listed=$(sed -n 's/^ *- \([a-z0-9_]*\): .*/\1/p' <<<"${description[$name]}" | sort)
  [ "$listed" = "${programs[$name]}" ] ||
    fault "$name: the description lists '$(words "$listed")', the package holds '$(words "${programs[$name]}")'"
  if [ -z "$wiringpi_programs" ] && grep -q wiringPi <<<"${description[$name]}"; then
    fault "$name: the description names wiringPi, and pi-addon-board holds no program that uses it"
  fi
  # "OTHER holds a, b and c over ...": the other package's programs.
  flat=$(tr -s ' \n' '  ' <<<"${description[$name]}")
  for other in "${!programs[@]}"; do
    [ "$other" != "$name" ] || continue
    held=$(sed -n "s/.* $other holds \([a-z0-9_, ]*\) over .*/\1/p" <<<"$flat" | sed 's/,/ /g; s/ and / /' | lines)
    [ "$held" = "${programs[$other]}" ] ||
      fault "$name: the description says $other holds '$(words "$held")', it holds '$(words "${programs[$other]}")'"
  done

  pages=""
  for file in "$out/$name"/usr/share/man/man1/*.1.gz; do
    page=${file##*/}
    pages+="${page%.1.gz}"$'\n'
  done
  for page in $pages; do
    named=$(zcat "$out/$name/usr/share/man/man1/$page.1.gz" |
      sed -n '/^\.SH "SEE ALSO"/,/^\.SH/s/^\.BR \([^ ]*\) (1).*/\1/p')
    for reference in $named; do
      grep -qx "$reference" <<<"$pages" || fault "$name: $page(1) names $reference(1) in SEE ALSO, which $name does not install"
    done
  done
done
exit $status
