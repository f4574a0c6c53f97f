#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The docs' example (examples/) runs exactly as docs/simulated-board.md shows
# it: its commands, taken from the page, run from a tree's root whose
# build/sim is this build, print the output the page shows, status 0 and
# nothing on standard error, and the trace holds the LED's two writes.
# Usage: tests/examples_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath -e -- "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
page=$source_dir/docs/simulated-board.md
scratch=$(mktemp -d "$build/examples.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# block MARKER: the indented block after the page's comment MARKER, unindented.
block() {
  awk -v marker="<!-- $1 -->" '$0 == marker { found = 1; next }
    found && /^    / { print substr($0, 5); started = 1; next }
    found && started { exit }' "$page"
}
commands=$(block "tests/examples_test.sh runs these commands")
expected=$(block "and expects this output")
[ -n "$commands" ] && [ -n "$expected" ] || { echo "FAIL: $page shows no example to run" >&2; exit 1; }

mkdir "$scratch/build"
ln -s "$source_dir/examples" "$scratch/examples"
ln -s "$build" "$scratch/build/sim"
status=0
(cd "$scratch" && bash -euo pipefail -c "$commands") >"$scratch/out" 2>"$scratch/err" || status=$?
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[ $status -eq 0 ] || fail "status $status, expected 0"
[ "$(cat "$scratch/out")" = "$expected" ] || fail "output '$(cat "$scratch/out")', expected '$expected'"
[ ! -s "$scratch/err" ] || fail "standard error: $(cat "$scratch/err")"
writes=$(sed -n 's/.*"ev":"write".*"pin":\([0-9]*\),"level":\([01]\).*/\1=\2/p' "$scratch/build/led_follows_key.jsonl" |
  tr '\n' ' ')
[ "$writes" = "17=1 17=0 " ] || fail "the trace's writes are '$writes', expected LED 0's on and off (17=1 17=0)"
[ $failures -eq 0 ]
