#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# On the host, not in the VM: a --scenario the model cannot take ends the run
# with status 2 and the simulated board's own line for the same file.
# Usage: scenario_faults.sh ARCH BUILD SIMULATED_GYRO_RATE...  (the program, with its emulator)
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
arch=$1
build=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo '{"gyro": {"miso": 7}}' > "$dir/miso.json"
echo 'exit 0' > "$dir/script.sh"

failures=0
for scenario in "$dir/miso.json" "$dir/missing.json"; do
  expected=$(BOARDSIM_SCENARIO=$scenario "$@" 2>&1 > /dev/null)
  expected_status=$?
  actual=$("$root/scripts/kernel-vm.sh" --arch "$arch" --build "$build" --scenario "$scenario" "$dir/script.sh" 2>&1 > /dev/null)
  status=$?
  if [ $status -ne 2 ] || [ $expected_status -ne 2 ] || [ "$actual" != "$expected" ]; then
    echo "FAIL: $(basename "$scenario"): the VM gave status $status, '$actual'; the simulated board $expected_status, '$expected'"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
