# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# buz_sweep on the kernel's GPIO chip, as the user pi: it ends with status 0
# and prints nothing, and gpio-sim's counts on the buzzer line show all 200
# cycles. Its software-PWM thread, at value 0, writes only 0s, once a period,
# at times no test can know; the counts below hold whenever those land.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

test_sweep_is_silent_and_drives_every_cycle() {
  # Pulled low, so the line starts and ends low: it falls as often as it rises.
  set_pull "$BUZZER" pull-down
  line=$GPIOSIM/sim_gpio$BUZZER
  changes_before=$(cat "$line"/changes)
  high_writes_before=$(cat "$line"/high_writes)
  run_as_pi buz_sweep buz_sweep

  expect_run buz_sweep 0 ""
  # Every 1 on the line is the program's: a high write for each cycle and the
  # final one.
  expect "writes of 1 to the buzzer line" 201 $(($(cat "$line"/high_writes) - high_writes_before))
  # Each cycle's high write follows the program's own low write, and nothing but
  # the program writes 1 between them, so each of the 200 is a rise. (A PWM low
  # between the last cycle and the final high adds a fall and a rise more.)
  changes=$(($(cat "$line"/changes) - changes_before))
  [ $changes -ge 400 ] || fail "level changes of the buzzer line: expected at least 400 (200 rises and their falls), got $changes"
}

run_cases
