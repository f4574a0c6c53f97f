#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/analyze.sh fails, with one line saying why, when a check cannot run:
# a tool missing from PATH, or a tree git does not know (an unpacked tarball),
# whose tracked files it cannot list.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

failures=0
# check WHAT EXPECTED_LINE COMMAND...
check() {
  local what=$1 expected=$2 actual status
  shift 2
  actual=$("$@" 2>&1)
  status=$?
  if [ $status -ne 1 ] || [ "$actual" != "$expected" ]; then
    echo "FAIL: $what: status $status, '$actual'; expected 1, '$expected'"
    failures=$((failures + 1))
  fi
}

for tool in git shellcheck cppcheck run-clang-tidy-22; do
  # Every command of the system but TOOL (/bin is /usr/bin).
  bin=$dir/without-$tool
  mkdir "$bin" && ln -s /usr/bin/* "$bin/" && rm -f "$bin/$tool"
  check "without $tool" "analyze.sh: $tool is not installed (scripts/setup.sh analysis installs it)" \
    env PATH="$bin" "$root/scripts/analyze.sh"
done

mkdir -p "$dir/tarball/scripts" && cp -r "$root/scripts/analyze.sh" "$root/scripts/lib" "$dir/tarball/scripts/"
check "outside a git tree" \
  "analyze.sh: git cannot list the tracked files: fatal: not a git repository (or any of the parent directories): .git" \
  env GIT_CEILING_DIRECTORIES="$dir" "$dir/tarball/scripts/analyze.sh"
[ $failures -eq 0 ]
