# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# Shared by the VM test scripts: the board's wiring (as the VM's /init has
# it), the test helper, and checks that print one line each when they fail.
# shellcheck source=/dev/null
. /kernel-vm/wiring.sh
[ ! -e /tmp/files/cdev_probe ] || chmod 0755 /tmp/files/cdev_probe
PATH=$PATH:/tmp/files

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect WHAT EXPECTED ACTUAL
expect() {
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}
# finish: the script's status, 1 if any check failed.
finish() {
  [ $failures -eq 0 ] || exit 1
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
