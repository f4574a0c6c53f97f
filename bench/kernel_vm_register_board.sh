#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The register-level board's cost in the kernel VM, per cross build: the
# classic gyro_rate under bcm2835-sim on the virtual clock to its tenth
# report, the wall time a gyro reading takes and, at the accesses a reading
# makes, the wall time of one register access. The boot and the program's
# start, timed in a boot whose run stops at spi_begin, are taken off. The
# accesses a reading makes are the library's own, the same on every build:
# build/bench/bench/register_board_bench counts them on the PC (94), and
# ACCESSES_PER_READING overrides that. A benchmark, not a test: the figures
# are the machine's.
# Usage: bench/kernel_vm_register_board.sh [ARCH...]  (arm64 and armv6 by default, from build/ARCH)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
accesses_per_reading=${ACCESSES_PER_READING:-94}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# guest SCENARIO: a VM script that runs the classic gyro_rate on SCENARIO
# and prints its status, reports and readings.
guest() {
  cat <<END
echo '$1' > /tmp/scenario.json
BOARDSIM_SCENARIO=/tmp/scenario.json BOARDSIM_TRACE=/tmp/trace bcm2835-sim /opt/board/bin/hw/gyro_rate > /tmp/out 2> /tmp/err
echo "status \$?"
echo "reports \$(grep -c 'L3G4200D  \*' /tmp/out)"
echo "readings \$(grep -c '"tx":\[232,' /tmp/trace)"
cat /tmp/err
END
}
guest '{"clock": "virtual", "end_ms": 10500}' > "$dir/tenth_report.sh"
guest '{"clock": "virtual", "bcm2835": {"spi_begin": "fail"}}' > "$dir/start_only.sh"

# wall ARCH SCRIPT OUT: seconds the boot running SCRIPT took; its output in OUT.
wall() {
  local start=$EPOCHREALTIME
  "$root/scripts/kernel-vm.sh" --arch "$1" --build "$root/build/$1" "$2" > "$3"
  awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { print end - start }'
}
field() { sed -n "s/^$1 //p" "$2"; }

[ $# -gt 0 ] || set -- arm64 armv6
printf '%-6s %9s %8s %14s %13s\n' build readings traced_s ms_per_reading us_per_access
for arch in "$@"; do
  base=$(wall "$arch" "$dir/start_only.sh" "$dir/start.out")
  run=$(wall "$arch" "$dir/tenth_report.sh" "$dir/run.out")
  if [ "$(field status "$dir/run.out")" != 143 ] || [ "$(field reports "$dir/run.out")" != 10 ]; then
    echo "$arch: gyro_rate did not run to its tenth report and end_ms:" >&2
    cat "$dir/run.out" >&2
    exit 1
  fi
  awk -v arch="$arch" -v readings="$(field readings "$dir/run.out")" -v run="$run" -v base="$base" \
    -v per_reading="$accesses_per_reading" 'BEGIN {
    traced = run - base
    printf "%-6s %9d %8.1f %14.1f %13.0f\n", arch, readings, traced, traced / readings * 1e3,
      traced / readings / per_reading * 1e6 }'
done
echo "(at $accesses_per_reading accesses a reading; the study: 21-28 ms a reading, 227-258 us an access quiet, 360-460 loaded, TCG with 2 vCPUs)"
