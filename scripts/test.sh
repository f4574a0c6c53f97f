#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole test suite: installs what is missing, then builds and runs every
# test on the PC (sim), under the sanitizers (sim-asan) and for the Pi under
# qemu-arm (armhf) and qemu-aarch64 (arm64), the Pi's packages checked by
# lintian, and runs the static analysis. Any failure fails it; every
# suite runs, so one report shows them all.
set -euo pipefail
cd "$(dirname "$0")/.."

# kernel-vm: the armhf suite boots the arm64 kernel VM, whose spidev server is an arm64 build.
scripts/setup.sh sim armhf arm64 kernel-vm analysis bench
jobs=$(nproc)
failed=()

suite() {
  local preset=$1
  echo "== $preset"
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" -j "$jobs"
}

for preset in sim sim-asan armhf arm64; do
  start=$SECONDS
  suite "$preset" || failed+=("$preset")
  echo "== $preset: $((SECONDS - start)) s"
done
echo "== static analysis"
start=$SECONDS
scripts/analyze.sh || failed+=(analysis)
echo "== static analysis: $((SECONDS - start)) s"

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all suites passed: sim, sim-asan, armhf, arm64, static analysis"
