#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole test suite: installs what is missing, then builds and runs every
# test on the PC (sim), under the sanitizers (sim-asan) and for the Pi on an
# emulated ARM1176 (armv6, the 32-bit programs that are shipped) and under
# qemu-aarch64 (arm64), the Pi's packages checked by lintian, the Debian
# source package cross-built for arm64, and the character-device programs in
# a kernel VM; builds the Debian-armhf programs
# (ARMv7, hard-float, as the pi preset makes them on a Pi) and checks them;
# fuzzes the scenario parser for half a minute; and runs the static analysis.
# Compiler warnings are errors here. Any failure fails it; every suite runs, so one
# report shows them all.
# Usage: scripts/test.sh
set -euo pipefail
# shellcheck source=scripts/lib/arguments.sh
. "$(dirname "$0")/lib/arguments.sh"
no_operands "$@"
cd "$(dirname "$0")/.."

# kernel-vm: the armv6 and arm64 suites boot the arm64 kernel VM.
echo "== setting up: the Debian packages the suites need, those that are missing, and the kernel VM's kernel"
scripts/setup.sh sim armhf armv6 arm64 kernel-vm analysis bench fuzz
jobs=$(nproc)
failed=()
# Debug information changes no generated code, only the build's time, so the
# suites build without it; the sanitizers' build keeps its line tables.
# Each target's sources compile as one (a unity build), the headers they
# share read once; the static analysis still reads each source alone, so a
# source that does not include what it uses is found there.
ci_options=(-DWARNINGS_AS_ERRORS=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
            -DCMAKE_UNITY_BUILD=ON)

# suite PRESET [CMAKE-OPTION...]: configures, builds and tests PRESET, and
# says how long its build and its tests took.
suite() {
  local preset=$1 start status=0
  shift
  echo "== $preset: configuring"
  cmake --preset "$preset" "${ci_options[@]}" "$@" >/dev/null || return
  configured+=("$preset")
  echo "== $preset: building"
  start=$SECONDS
  cmake --build --preset "$preset" -j "$jobs" || return
  echo "== $preset: built in $((SECONDS - start)) s; testing"
  start=$SECONDS
  ctest --preset "$preset" -j "$jobs" || status=$?
  echo "== $preset: tested in $((SECONDS - start)) s"
  return $status
}

# What the armv6 suite does not show of the armhf build: that it builds and
# links for the Pi's armhf libraries, with their hard-float calls.
armhf_programs() {
  echo "== armhf: configuring"
  cmake --preset armhf "${ci_options[@]}" >/dev/null &&
    echo "== armhf: building the programs and the target test" &&
    cmake --build --preset armhf -j "$jobs" --target target_test &&
    echo "== armhf: testing the programs" &&
    ctest --preset armhf -j "$jobs" -R '^ShippedPrograms\.'
}

# The fuzz target's build, with line tables only, all that a finding's stack
# needs (a quarter less processor time than full debug information); then a
# bounded run from the seed corpus, what it finds left in build/fuzz/.
fuzz_build() {
  local start=$SECONDS
  echo "== fuzz: configuring and building the fuzz target"
  cmake --preset fuzz -DWARNINGS_AS_ERRORS=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
    >/dev/null && cmake --build --preset fuzz -j "$jobs" >/dev/null &&
    echo "== fuzz: built in $((SECONDS - start)) s"
}
fuzz_run() {
  local log=build/fuzz/fuzz.log
  echo "== fuzz: the scenario parser for $FUZZ_SECONDS s"
  if build/fuzz/tests/fuzz/scenario_fuzzer -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
    -dict=tests/fuzz/scenario.dict -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fuzz/corpus \
    >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log"
  else
    tail -n 60 "$log"
    return 1
  fi
}

# The static analysis and the fuzz target's build need nothing the suites
# build, and are most of a processor's work: they start now, at idle priority
# (SCHED_IDLE), so they take only what the suites leave idle (a configure
# step, a build's last links, a test waiting on its programs) and slow none of
# them. Each is a process group of its own, lifted back to the normal
# priority once the suites are done, so that no other work on the same
# processors can starve it; and ended if this script is.
idle_job() { chrt --idle --pid 0 "$BASHPID" && "$@"; }
# normal_priority GROUP: every process of the process group, by /proc (a
# minimal system has no pgrep); twice, for what one started while its parent
# was being lifted.
normal_priority() {
  local dir stat fields
  for _ in 1 2; do
    for dir in /proc/[0-9]*; do
      read -r stat 2>/dev/null <"$dir/stat" || continue
      read -ra fields <<<"${stat##*) }"
      if [ "${fields[2]}" = "$1" ]; then
        chrt --other --all-tasks --pid 0 "${dir#/proc/}" 2>/dev/null || true
      fi
    done
  done
}
mkdir -p build
suites_start=$SECONDS
set -m
idle_job scripts/analyze.sh </dev/null >build/analysis-stage.log 2>&1 &
analysis_pid=$!
idle_job fuzz_build </dev/null >build/fuzz-stage.log 2>&1 &
fuzz_build_pid=$!
set +m
trap 'kill -- -"$analysis_pid" -"$fuzz_build_pid" 2>/dev/null || true' EXIT

configured=()
for preset in sim sim-asan arm64 armv6; do
  options=()
  # The armv6 build's VM tools are arm64 programs: the arm64 suite's own, not
  # compiled a second time inside it, once that suite could configure.
  if [ "$preset" = armv6 ]; then
    tools_build=
    [[ " ${configured[*]} " != *" arm64 "* ]] || tools_build=$PWD/build/arm64
    options=("-DKERNEL_VM_TOOLS_BUILD=$tools_build")
  fi
  start=$SECONDS
  suite "$preset" "${options[@]}" || failed+=("$preset")
  echo "== $preset: $((SECONDS - start)) s"
done
start=$SECONDS
armhf_programs || failed+=(armhf)
echo "== armhf: $((SECONDS - start)) s"
# The fuzzer runs on one processor, for a fixed time, so at the normal
# priority, beside what is left of the static analysis.
echo "== suites: $((SECONDS - suites_start)) s; the static analysis and the fuzzer after them"
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
start=$SECONDS
normal_priority "$analysis_pid"
normal_priority "$fuzz_build_pid"
fuzz_status=0
wait "$fuzz_build_pid" || fuzz_status=$?
cat build/fuzz-stage.log
if [ "$fuzz_status" -eq 0 ]; then
  fuzz_run >build/fuzz-run.log 2>&1 &
  fuzz_pid=$!
fi
analysis_status=0
wait "$analysis_pid" || analysis_status=$?
echo "== static analysis"
cat build/analysis-stage.log
[ "$analysis_status" -eq 0 ] || failed+=(analysis)
echo "== static analysis: $((SECONDS - start)) s after the suites, $((SECONDS - suites_start)) s since it started"
[ "$fuzz_status" -ne 0 ] || wait "$fuzz_pid" || fuzz_status=$?
[ "$fuzz_status" -ne 0 ] || cat build/fuzz-run.log
[ "$fuzz_status" -eq 0 ] || failed+=(fuzz)
echo "== fuzz: $((SECONDS - start)) s after the suites"

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all suites passed: sim, sim-asan, armv6, arm64, armhf programs, fuzz, static analysis"
