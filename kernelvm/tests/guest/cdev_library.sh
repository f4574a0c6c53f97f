# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# The character-device library's wiringPi half where the programs cannot
# show it, through cdev_probe as the user pi: pins off the board refused, the
# biases as the kernel reports them, outputs read back through gpio-sim, no
# allocation in reads and writes, the software PWM's period, delays never
# short.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

# Pins other than 0 to 7, in each call: one line, status 1.
test_pins_off_the_board_refused() {
  for call in "mode 8 0:pinMode" "mode -1 1:pinMode" "pud 8 2:pullUpDnControl" "write -1 1:digitalWrite" \
    "read 8:digitalRead" "pwm -1 0 100:softPwmCreate"; do
    args=${call%:*}
    pin=$(echo "$args" | cut -d' ' -f2)
    # shellcheck disable=SC2086 # the call and its arguments, one word each
    run_as_pi refused cdev_probe $args
    expect_run refused 1 "${call#*:}: wiringPi pin $pin is not on the board (pins 0 to 7)"
  done
}

# Values a GPIO line cannot take.
test_values_a_line_cannot_take_refused() {
  run_as_pi bad_mode cdev_probe mode 0 2
  expect_run bad_mode 1 "pinMode: mode 2 of wiringPi pin 0: only INPUT and OUTPUT are served here"
  run_as_pi bad_pud cdev_probe pud 4 3
  expect_run bad_pud 1 "pullUpDnControl: 3 for wiringPi pin 4 is not PUD_OFF, PUD_DOWN or PUD_UP"
  run_as_pi bad_range cdev_probe pwm 6 0 0
  expect_run bad_range 1 "cdev_probe: softPwmCreate: Invalid argument"
}

# Each pull reaches the kernel, on one request reconfigured in place (a second
# request of a held line would fail as busy), and an input reads what the
# pull makes of it. gpio-sim shows the pulls it has;
# "no pull" only the kernel's line info.
test_each_pull_reaches_the_kernel() {
  set_pull "$KEY0" pull-up
  run_as_pi biases cdev_probe mode 4 0 pud 4 1 info 4 read 4 pud 4 0 info 4 pud 4 2 info 4 read 4
  expect_run biases 0 "" "GPIO$KEY0 input pull-down used by cdev_probe
0
GPIO$KEY0 input bias-disabled used by cdev_probe
GPIO$KEY0 input pull-up used by cdev_probe
1"
  set_pull "$KEY1" pull-up
  run_as_pi pull_first cdev_probe pud 5 1 info 5
  expect_run pull_first 0 "" "GPIO$KEY1 input pull-down used by cdev_probe"
  expect "gpio-sim's pull of key 1's line after a pull-down" pull-down "$(pull "$KEY1")"
}

# held_level PULL CALL...: the line's level while cdev_probe holds it after CALL...
held_level() {
  set_pull "$LED0" "$1"
  shift
  rm -f /tmp/held.out
  as-pi cdev_probe "$@" info 0 hold > /tmp/held.out &
  holder=$!
  wait_for 5 [ -s /tmp/held.out ] || fail "cdev_probe $* did not get to hold"
  value "$LED0"
  kill $holder
  wait $holder 2> /dev/null
}

# An output drives its line while held: against the pull, from the latch
# written before pinMode, and read back by digitalRead.
test_output_drives_its_line() {
  expect "LED 0 driven high against a pull-down" 1 "$(held_level pull-down mode 0 1 write 0 1)"
  expect "LED 0 driven low against a pull-up" 0 "$(held_level pull-up mode 0 1 write 0 1 write 0 0)"
  expect "LED 0 from a latch written before pinMode" 1 "$(held_level pull-down write 0 1 mode 0 1)"
  run_as_pi read_back cdev_probe mode 0 1 write 0 1 read 0 write 0 0 read 0
  expect_run read_back 0 "" "1
0"
}

# Reads and writes allocate nothing once the pins are set up.
test_reads_and_writes_allocate_nothing() {
  set_pull "$KEY0" pull-up
  run_as_pi allocations cdev_probe allocations
  expect_run allocations 0 "" "0 allocations in 1000 writes and 1000 reads (1000 high)"
}

# Software PWM at 50 of 100 on LED 0's line: a 10 ms period, seen on the line.
test_soft_pwm_period() {
  run_as_pi pwm_period cdev_probe pwm-period "$GPIOSIM/sim_gpio$LED0/value" 0 50 100 2
  expect "soft-PWM measurement status" 0 "$(cat /tmp/pwm_period.status)"
  cat /tmp/pwm_period.out
}

# No delay shorter than asked.
test_delays_never_short() {
  run_as_pi delays cdev_probe delays
  expect "delays never short (status)" 0 "$(cat /tmp/delays.status)"
  cat /tmp/delays.out
}

run_cases
