# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# Shared by the VM test scripts. A script is a set of cases, one function
# test_NAME per behaviour, which run_cases, its last line, runs in the order
# the script defines them, as libgpiod's gpio-tools-test.bash runs its tools'
# tests. A failed check prints one line naming its case, and the case goes on;
# every case runs whatever the ones before it found, and the script fails if
# any of them did. Here too: the board's wiring (as the VM's /init has it),
# the lines by BCM number, running a program as pi, the bus log, a classic
# program on the register-level board against the simulated board's run.
# shellcheck source=/dev/null
. /kernel-vm/wiring.sh
[ ! -e /tmp/files/cdev_probe ] || chmod 0755 /tmp/files/cdev_probe
PATH=$PATH:/tmp/files

case_name=
failures=0
# fail WHAT: a failed check of the running case.
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}
# expect WHAT EXPECTED ACTUAL
expect() {
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

# run_cases: every test_* function of the script, in its order; "ok NAME" for
# each that passed, and status 1 once all have run if any failed.
run_cases() {
  cases=$(sed -n 's/^\(test_[A-Za-z0-9_]*\)() *{.*/\1/p' "$0")
  [ -n "$cases" ] || {
    echo "FAIL: $0 has no test_* cases"
    exit 1
  }
  failed=
  for case_name in $cases; do
    failures=0
    "$case_name"
    if [ $failures -eq 0 ]; then
      echo "ok $case_name"
    else
      failed="$failed $case_name"
    fi
  done
  [ -z "$failed" ] || {
    echo "FAIL:$failed"
    exit 1
  }
  exit 0
}

# wait_for SECONDS CONDITION...: polls every 10 ms.
wait_for() {
  polls=$(($1 * 100))
  shift
  until "$@"; do
    polls=$((polls - 1))
    [ $polls -gt 0 ] || return 1
    usleep 10000
  done
}

# Lines by BCM number, as gpio-sim shows them.
value() { cat "$GPIOSIM/sim_gpio$1/value"; }
pull() { cat "$GPIOSIM/sim_gpio$1/pull"; }
set_pull() { echo "$2" > "$GPIOSIM/sim_gpio$1/pull"; }
key_line() { eval echo "\$KEY$1"; }

# run_as_pi NAME CMD...: runs CMD as pi; its output, error and status are
# then in $NAME.out, $NAME.err and $NAME.status under /tmp.
run_as_pi() {
  name=$1
  shift
  as-pi "$@" > "/tmp/$name.out" 2> "/tmp/$name.err"
  echo $? > "/tmp/$name.status"
}
# expect_run NAME STATUS STDERR [STDOUT]: what run_as_pi saw.
expect_run() {
  expect "$1: status" "$2" "$(cat "/tmp/$1.status")"
  expect "$1: standard error" "$3" "$(cat "/tmp/$1.err")"
  expect "$1: standard output" "$4" "$(cat "/tmp/$1.out")"
}

# bus_fields [LOG]: the bus log (by default $SPILOG; one JSON line a transfer,
# as spi-model's Bus::log writes it) as "frame cs mode lsb_first no_cs
# speed_hz tx rx", the bytes comma-separated; a line of any other form is left
# out, so a caller compares the count with the log's.
bus_fields() {
  sed -n 's/^{"frame":\([0-9]*\),"cs":\([01]\),"mode":\([0-3]\),"lsb_first":\([a-z]*\),"no_cs":\([a-z]*\),"speed_hz":\([0-9]*\),"tx":\[\([0-9,]*\)\],"rx":\[\([0-9,]*\)\]}$/\1 \2 \3 \4 \5 \6 \7 \8/p' \
    "${1:-$SPILOG}"
}

# run_and_compare NAME PROGRAM STDERR: the classic PROGRAM under bcm2835-sim
# on /tmp/files/NAME.json, its trace in /tmp/NAME.trace, gives the simulated
# board's standard output and status, and STDERR.
run_and_compare() {
  BOARDSIM_SCENARIO=/tmp/files/$1.json BOARDSIM_TRACE=/tmp/$1.trace \
    bcm2835-sim "/opt/board/bin/hw/$2" > "/tmp/$1.out" 2> "/tmp/$1.err"
  expect "status" "$(cat "/tmp/files/$1.status")" $?
  expect "standard error" "$3" "$(cat "/tmp/$1.err")"
  cmp "/tmp/$1.out" "/tmp/files/$1.expected" > /tmp/cmp 2>&1 ||
    fail "standard output is not the simulated board's: $(cat /tmp/cmp)"
}
