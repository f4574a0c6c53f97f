# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# The set-up failures of key_led and buz_sweep on the kernel's GPIO chip, as
# the user pi: each program's own message with the system's reason, status 1;
# and the SPI model's, once the chip it watched is gone.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

sim=/sys/kernel/config/gpio-sim/board
# relabel LABEL: the board's chip taken down and brought up again under LABEL.
relabel() {
  echo 0 > $sim/live && echo "$1" > $sim/bank0/label && echo 1 > $sim/live || fail "cannot relabel the chip"
  GPIOCHIP=/dev/$(cat $sim/bank0/chip_name)
  # shellcheck disable=SC2034 # read by lib.sh's line helpers
  GPIOSIM=/sys/devices/platform/$(cat $sim/dev_name)/$(cat $sim/bank0/chip_name)
  wait_for 5 [ -c "$GPIOCHIP" ] || fail "$GPIOCHIP did not come back"
  chgrp gpio /dev/gpiochip* && chmod 0660 /dev/gpiochip*
}

# A GPIO chip is there, but none with the label of a Pi's.
test_no_chip_with_a_pis_label() {
  relabel not-a-pi
  run_as_pi key_led_no_chip key_led
  expect_run key_led_no_chip 1 "Unable to open serial device: No such file or directory"
  run_as_pi buz_sweep_no_chip buz_sweep
  expect_run buz_sweep_no_chip 1 "Unable to open device: No such file or directory"
  relabel "$GPIO_CHIP_LABEL"
}

# The chip that came back in the case before is a new one, whose chip select
# the SPI model no longer sees: a transfer fails rather than guess whether the
# chip was selected.
test_transfer_with_a_stale_chip_select_fails() {
  run_as_pi stale_chip_select cdev_probe bcm mode 3 cs 0 transfer 143
  expect_run stale_chip_select 1 "bcm2835_spi_transfer: /dev/spidev0.0: Input/output error"
}

# The Pi's chip, but not the user's to open.
test_chip_not_the_users_to_open() {
  chmod 0600 "$GPIOCHIP"
  run_as_pi key_led_denied key_led
  expect_run key_led_denied 1 "Unable to open serial device: Permission denied"
  run_as_pi buz_sweep_denied buz_sweep
  expect_run buz_sweep_denied 1 "Unable to open device: Permission denied"
  chmod 0660 "$GPIOCHIP"
}

# hold PIN: another process holds the pin's line until release_held.
hold() {
  rm -f /tmp/holder.out
  cdev_probe mode "$1" 0 info "$1" hold > /tmp/holder.out &
  holder=$!
  wait_for 5 [ -s /tmp/holder.out ] || fail "cdev_probe did not take pin $1"
}
release_held() {
  kill "$holder"
  wait "$holder" 2> /dev/null
}

# A key line, then the buzzer's, held by another process: the pin and its line
# named, with the kernel's reason. softPwmCreate returns the failure, so
# buz_sweep says it in its own words.
test_key_line_held_by_another_process() {
  hold 5
  run_as_pi key_led_busy key_led
  expect_run key_led_busy 1 "pinMode: cannot configure wiringPi pin 5 (BCM GPIO $KEY1): Device or resource busy"
  release_held
}

test_buzzer_line_held_by_another_process() {
  hold 6
  run_as_pi buz_sweep_busy buz_sweep
  expect_run buz_sweep_busy 1 "Unable to open pwm  device: Device or resource busy"
  release_held
}

run_cases
