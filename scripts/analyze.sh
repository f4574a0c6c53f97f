#!/usr/bin/env bash
# Static analysis of the project's own sources, zero findings or it fails:
# cppcheck for the PC and for the Pi (unsigned char, 32-bit long and pointers),
# then clang-tidy. Reads the compile commands of a sim configuration that also
# holds the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

db=build/analysis
cmake --preset sim -B "$db" -DBUILD_BENCHMARKS=ON >/dev/null
ours="$PWD/(gyro_rate|w1_temp|key_led|buz_sweep|board|boardsim|cdev|kernelvm|tests|tools|bench)/"

status=0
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
