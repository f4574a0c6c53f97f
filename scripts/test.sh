#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole test suite: installs what is missing, then builds and runs every
# test on the PC (sim), under the sanitizers (sim-asan) and for the Pi under
# qemu-arm (armhf) and qemu-aarch64 (arm64), the Pi's packages checked by
# lintian and the character-device programs in a kernel VM; fuzzes the
# scenario parser for half a minute; and runs the static analysis. Compiler
# warnings are errors here. Any failure fails it; every suite runs, so one
# report shows them all.
set -euo pipefail
cd "$(dirname "$0")/.."

# kernel-vm: the armhf suite boots the arm64 kernel VM, whose SPI model is an arm64 build.
echo "== setting up: the Debian packages the suites need, those that are missing, and the kernel VM's kernel"
scripts/setup.sh sim armhf arm64 kernel-vm analysis bench fuzz
jobs=$(nproc)
failed=()

suite() {
  local preset=$1
  echo "== $preset: configuring"
  cmake --preset "$preset" -DWARNINGS_AS_ERRORS=ON >/dev/null &&
    echo "== $preset: building" &&
    cmake --build --preset "$preset" -j "$jobs" &&
    echo "== $preset: testing" &&
    ctest --preset "$preset" -j "$jobs"
}

# A bounded run from the seed corpus; what it finds is left in build/fuzz/.
fuzz() {
  local log=build/fuzz/fuzz.log
  echo "== fuzz: configuring and building the fuzz target"
  cmake --preset fuzz -DWARNINGS_AS_ERRORS=ON >/dev/null && cmake --build --preset fuzz -j "$jobs" >/dev/null &&
    echo "== fuzz: the scenario parser for $FUZZ_SECONDS s" &&
    if build/fuzz/tests/fuzz/scenario_fuzzer -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
      -dict=tests/fuzz/scenario.dict -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fuzz/corpus \
      >"$log" 2>&1; then
      grep -E '^#[0-9]+[[:space:]]+DONE' "$log"
    else
      tail -n 60 "$log"
      return 1
    fi
}

for preset in sim sim-asan armhf arm64; do
  start=$SECONDS
  suite "$preset" || failed+=("$preset")
  echo "== $preset: $((SECONDS - start)) s"
done
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
start=$SECONDS
fuzz || failed+=(fuzz)
echo "== fuzz: $((SECONDS - start)) s"
echo "== static analysis"
start=$SECONDS
scripts/analyze.sh || failed+=(analysis)
echo "== static analysis: $((SECONDS - start)) s"

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all suites passed: sim, sim-asan, armhf, arm64, fuzz, static analysis"
