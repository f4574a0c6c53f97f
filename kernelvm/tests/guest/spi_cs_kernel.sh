# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# Booted with --spi-cs kernel: the SPI core holds GPIO 8 as SPI0's chip
# select 0, as a Pi with dtparam=spi=on and no dtoverlay=spi0-0cs does, and
# gyro_rate says so and names the line that frees it.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

mount -t debugfs debugfs /sys/kernel/debug

test_spi_core_holds_the_chip_select() {
  chip=${GPIOCHIP#/dev/}
  # " gpio-N (GPIO8               |spi0 CS0            ) out hi ACTIVE LOW"
  line=$(sed -n "/^$chip:/,/^\$/p" /sys/kernel/debug/gpio | grep "(GPIO$GYRO_CS ")
  case "$line" in
    *"|spi0 CS0"*") out hi ACTIVE LOW") ;;
    *) fail "GPIO $GYRO_CS is not the SPI core's deselected chip select: '$line'" ;;
  esac
}

test_gyro_rate_names_the_line_that_frees_it() {
  run_as_pi cs_by_spi_core timeout 20 gyro_rate
  expect_run cs_by_spi_core 1 "bcm2835_gpio_fsel: GPIO $GYRO_CS is held by the kernel's SPI driver as its chip select (spi0 CS0); put dtoverlay=spi0-0cs in config.txt and reboot, so that this program drives it"
}

run_cases
