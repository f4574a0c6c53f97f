# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# The character-device library's bcm2835 half against the kernel's own spidev,
# where gyro_rate's test does not reach, through cdev_probe as the user pi:
# each SPI mode and bit order the library can be asked for is taken by the
# kernel's driver and reaches the bus as asked (LSB first as each byte
# reversed by the library, as the Pi's controller has no LSB_FIRST), each
# divider's clock too, and a controller without NO_CS is served as well.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

MSB_FIRST=1 LSB_FIRST=0  # the library's bit orders
WHO_AM_I_READ=143        # 0x8F, as it must be on the wire
WHO_AM_I_READ_LSB=241    # 0x8F reversed, as an LSB-first program sends it
WHO_AM_I=211             # 0xD3 on the wire
WHO_AM_I_LSB=203         # 0xD3 reversed, as the LSB-first program gets it
DIVIDER_256_HZ=976562

# who_am_i NAME MODE ORDER DIVIDER COMMAND: one frame of the command and a
# dummy byte, as pi; then the two bytes it got back in $NAME.out and the
# frame's two lines of the bus log in $NAME.bus, as bus_fields gives them.
who_am_i() {
  : > "$SPILOG"
  run_as_pi "$1" cdev_probe bcm mode "$2" order "$3" divider "$4" cs 0 transfer "$5" transfer 255 cs 1
  bus_fields > "/tmp/$1.bus"
  expect "$1: bus log lines, all parsed" "2 2" "$(wc -l < "$SPILOG") $(wc -l < "/tmp/$1.bus")"
}
# expect_bus NAME EXPECTED: the frame's bus log lines, without the frame number.
expect_bus() {
  expect "$1: the bus" "$2" "$(cut -d' ' -f2- "/tmp/$1.bus")"
}

# Each mode and bit order: only mode 3 gets the chip's answer, and the wire
# carries the command MSB first either way.
test_each_mode_and_bit_order_reaches_the_wire_as_asked() {
  for mode in 0 1 2 3; do
    for order in $MSB_FIRST $LSB_FIRST; do
      name=mode${mode}_order$order
      if [ "$order" -eq "$MSB_FIRST" ]; then
        command=$WHO_AM_I_READ answer=$WHO_AM_I
      else
        command=$WHO_AM_I_READ_LSB answer=$WHO_AM_I_LSB
      fi
      [ "$mode" -eq 3 ] || answer=255
      who_am_i "$name" "$mode" "$order" 256 "$command"
      expect_run "$name" 0 "" "255
$answer"
      rx=255
      [ "$mode" -eq 3 ] && rx=$WHO_AM_I
      expect_bus "$name" "0 $mode false true $DIVIDER_256_HZ $WHO_AM_I_READ 255
0 $mode false true $DIVIDER_256_HZ 255 $rx"
    done
  done
}

# Each divider's clock, as the controller's: 0 means 65536, odd ones round down.
test_each_divider_gives_the_controllers_clock() {
  for case in 2:125000000 256:$DIVIDER_256_HZ 0:3814 257:$DIVIDER_256_HZ; do
    divider=${case%:*} hz=${case#*:}
    who_am_i "divider$divider" 3 "$MSB_FIRST" "$divider" "$WHO_AM_I_READ"
    expect_run "divider$divider" 0 "" "255
$WHO_AM_I"
    expect "divider $divider: clock" "$hz $hz" "$(cut -d' ' -f6 "/tmp/divider$divider.bus" | xargs)"
  done
}

# A controller without NO_CS refuses the library's first mode; it falls back
# to the device's own chip select, which the chip does not see, and its
# frames are as before.
test_controller_without_no_cs_is_served_too() {
  no_cs=/sys/module/spi_sim/parameters/no_cs
  echo N > "$no_cs"
  who_am_i without_no_cs 3 "$MSB_FIRST" 256 "$WHO_AM_I_READ"
  echo Y > "$no_cs"
  expect_run without_no_cs 0 "" "255
$WHO_AM_I"
  expect_bus without_no_cs "0 3 false false $DIVIDER_256_HZ $WHO_AM_I_READ 255
0 3 false false $DIVIDER_256_HZ 255 $WHO_AM_I"
}

run_cases
