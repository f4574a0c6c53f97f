#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Static analysis of the project's own sources, zero findings or it fails:
# a licence line in every source file, shellcheck on every shell script,
# cppcheck for the PC and for the Pi (unsigned char, 32-bit long and
# pointers), then clang-tidy 22 (.clang-tidy says why). Reads the compile
# commands of a sim configuration that also holds the benchmarks. A check that
# cannot run fails it too.
# Usage: scripts/analyze.sh
set -euo pipefail
# shellcheck source=scripts/lib/arguments.sh
. "$(dirname "$0")/lib/arguments.sh"
no_operands "$@"
cd "$(dirname "$0")/.."

die() {
  echo "analyze.sh: $*" >&2
  exit 1
}

for tool in git shellcheck cppcheck run-clang-tidy-22; do
  command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh analysis installs it)"
done
# The tracked files are the sources; an untracked one is not yet ours.
tracked=$(git ls-files 2>&1) || die "git cannot list the tracked files: ${tracked%%$'\n'*}"

db=build/analysis
# Each source as it is written, with the headers it includes: not with the
# tests' precompiled gtest and nlohmann/json forced in before it, which would
# hide a missing include and have clang-tidy read both where neither is used.
cmake --preset sim -B "$db" -DBUILD_BENCHMARKS=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
ours="$PWD/(gyro_rate|w1_temp|key_led|buz_sweep|wiringpi|board|boardsim|cdev|posix|kernelvm|tests|tools|bench)/"

status=0
# Each part says how long it took, as the suite's stages do.
part_start=$SECONDS
took() {
  echo "  ($((SECONDS - part_start)) s)"
  part_start=$SECONDS
}
echo "licence lines"
# Every tracked source names its licence at its top (after a #! line), so a
# file merged in without one is caught here.
while IFS= read -r file; do
  head -n 2 "$file" | grep -q 'SPDX-License-Identifier: ' || {
    echo "$file: no SPDX-License-Identifier line at its top"
    status=1
  }
done < <(grep -E '\.(cpp|h|cmake|sh)$|(^|/)CMakeLists\.txt$|^\.ci/run$|^man/.*\.1$' <<<"$tracked")
took

echo "shellcheck"
# Shell scripts by name or by their #! line; those without one are the kernel
# VM's test scripts, which its busybox sh runs.
with_shebang=()
without_shebang=()
while IFS= read -r file; do
  if head -n 1 "$file" | grep -qE '^#!.*[/ ](ba|da|busybox )?sh( |$)'; then
    with_shebang+=("$file")
  elif [[ $file == *.sh ]]; then
    without_shebang+=("$file")
  fi
done <<<"$tracked"
shellcheck -x "${with_shebang[@]}" || status=1
[ ${#without_shebang[@]} -eq 0 ] || shellcheck -x --shell=sh "${without_shebang[@]}" || status=1
took

for platform in native cmake/cppcheck-armhf.xml; do
  echo "cppcheck, platform $platform"
  # wiringPi's sources, fetched into build/, are not ours.
  cppcheck --project="$db/compile_commands.json" -ibuild/wiringpi-2.44/ --platform="$platform" \
    --library=googletest --std=c++20 --enable=warning,style,performance,portability \
    --suppressions-list=cmake/cppcheck-suppressions.txt --inline-suppr --error-exitcode=1 \
    --template='{file}:{line}: {severity} {id}: {message}' -q -j "$(nproc)" || status=1
  took
done
echo "clang-tidy"
run-clang-tidy-22 -p "$db" -quiet -j "$(nproc)" "$ours" >"$db/clang-tidy.log" 2>&1 || {
  grep -E '(warning|error):' "$db/clang-tidy.log" | sort -u
  status=1
}
took
[ $status -eq 0 ] && echo "static analysis: no findings"
exit $status
