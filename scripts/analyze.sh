#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Static analysis of the project's own sources, zero findings or it fails:
# a licence line in every source file, cppcheck for the PC and for the Pi
# (unsigned char, 32-bit long and pointers), then clang-tidy. Reads the
# compile commands of a sim configuration that also holds the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

db=build/analysis
cmake --preset sim -B "$db" -DBUILD_BENCHMARKS=ON >/dev/null
ours="$PWD/(gyro_rate|w1_temp|key_led|buz_sweep|board|boardsim|cdev|posix|kernelvm|tests|tools|bench)/"

status=0
echo "licence lines"
# Every tracked source names its licence at its top (after a #! line), so a
# file merged in without one is caught here.
while IFS= read -r file; do
  head -n 2 "$file" | grep -q 'SPDX-License-Identifier: ' || {
    echo "$file: no SPDX-License-Identifier line at its top"
    status=1
  }
done < <(git ls-files -- '*.cpp' '*.h' '*.cmake' '*CMakeLists.txt' '*.sh' .ci/run 'man/*.1')
for platform in native cmake/cppcheck-armhf.xml; do
  echo "cppcheck, platform $platform"
  cppcheck --project="$db/compile_commands.json" --platform="$platform" \
    --library=googletest --std=c++20 --enable=warning,style,performance,portability \
    --suppressions-list=cmake/cppcheck-suppressions.txt --inline-suppr --error-exitcode=1 \
    --template='{file}:{line}: {severity} {id}: {message}' -q -j "$(nproc)" || status=1
done
echo "clang-tidy"
run-clang-tidy -p "$db" -quiet -j "$(nproc)" "$ours" >"$db/clang-tidy.log" 2>&1 || {
  grep -E '(warning|error):' "$db/clang-tidy.log" | sort -u
  status=1
}
[ $status -eq 0 ] && echo "static analysis: no findings"
exit $status
