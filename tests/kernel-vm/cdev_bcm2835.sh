# SPDX-License-Identifier: GPL-3.0-or-later
# The character-device library's bcm2835 half where gyro_rate's own VM test
# does not reach: GPIO 8 held by the kernel's SPI driver as SPI0's chip
# enable 0 (here a gpio-sim hog under the name the driver gives it), which is
# what a Pi with dtparam=spi=on alone does.
. /tmp/files/lib.sh

sim=/sys/kernel/config/gpio-sim/board
hog=$sim/bank0/line$GYRO_CS/hog
# live 0|1: the board's chip taken down or brought up, its node for pi.
live() {
  echo $1 > $sim/live || fail "cannot set the chip's live to $1"
  [ $1 -eq 1 ] || return 0
  GPIOCHIP=/dev/$(cat $sim/bank0/chip_name)
  wait_for 5 [ -c $GPIOCHIP ] || fail "$GPIOCHIP did not come back"
  chgrp gpio /dev/gpiochip* && chmod 0660 /dev/gpiochip*
}

live 0
mkdir $hog && echo "spi0 CS0" > $hog/name && echo output-high > $hog/direction || fail "cannot make the hog"
live 1
run_as_pi cs_by_spi_driver timeout 20 gyro_rate
expect_run cs_by_spi_driver 1 "bcm2835_gpio_fsel: GPIO $GYRO_CS is held by the kernel's SPI driver as its chip select (spi0 CS0); put dtoverlay=spi0-0cs in config.txt and reboot, so that this program drives it"
live 0
rmdir $hog
live 1
finish
