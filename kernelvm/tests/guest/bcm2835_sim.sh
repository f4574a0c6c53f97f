# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# The classic gyro_rate (the real bcm2835 library, /opt/board/bin/hw) on the
# register-level board, as root: for each scenario its standard output, status
# and bus against the simulated board's build (worked out on the host into
# /tmp/files as NAME.expected, NAME.status and NAME.trace), and the stand-in
# mapped where the library asks for /dev/mem.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

# frames TRACE: the frames and stray bytes on the bus, in order, without times.
frames() { sed -nE 's/^\{"t_us":[0-9]+,("ev":"spi_(txn|stray)",.*)\}$/\1/p' "$1"; }

# on_registers NAME STDERR: gyro_rate on /tmp/files/NAME.json as
# run_and_compare has it, and the simulated board's frames.
on_registers() {
  run_and_compare "$1" gyro_rate "$2"
  frames "/tmp/$1.trace" > "/tmp/$1.frames"
  frames "/tmp/files/$1.trace" > "/tmp/$1.expected_frames"
  cmp "/tmp/$1.frames" "/tmp/$1.expected_frames" > /tmp/cmp 2>&1 ||
    fail "the bus is not the simulated board's ($(wc -l < "/tmp/$1.frames") frames against $(wc -l < "/tmp/$1.expected_frames")): $(cat /tmp/cmp)"
}

# The shared samples, to the second report: a bus both boards left empty
# would prove nothing, so every reading must be on it.
test_shared_scenario_as_on_the_simulated_board() {
  on_registers gyro_rate ""
  [ "$(grep -c '"tx":\[232,' /tmp/gyro_rate.frames)" -ge 210 ] ||
    fail "fewer than the 100 calibration and 110 reported readings on the bus"
}

test_no_chip_on_the_bus() {
  on_registers hw_no_chip ""
}

# A Pi 3: the library finds its peripherals at 0x3F000000 in the board's
# device tree, and runs there as on a Pi 1.
test_pi3_as_on_a_pi1() {
  on_registers hw_pi3 ""
}

# A Pi 4: 0xFE000000 and the 24 MiB window from the device tree's 64-bit
# ranges, the pulls through GPPUPPDN0-3; as on a Pi 1 again.
test_pi4_as_on_a_pi1() {
  on_registers hw_pi4 ""
}

# No memory device at all: the library's own reason, not the simulated board's.
test_no_memory_device() {
  on_registers hw_init_fail "bcm2835_init: Unable to open /dev/mem: No such file or directory"
}

# SPI0 refused, as to a user without root: the program's own line.
test_spi0_refused() {
  on_registers hw_spi_begin_fail "Unable to set up SPI0 (with the bcm2835 library this needs root: run it with sudo)"
}

# The library's 16 MiB window at the peripherals' base is the stand-in:
# nothing the program maps is the VM's own /dev/mem. SIGTERM to the board ends
# the program, and the board with the program's status.
test_maps_show_the_stand_in() {
  echo '{"clock": "virtual"}' > /tmp/endless.json
  BOARDSIM_SCENARIO=/tmp/endless.json bcm2835-sim /opt/board/bin/hw/gyro_rate > /dev/null 2> /tmp/maps.err &
  sim=$!
  if wait_for 60 mapped_or_ended && mapped; then
    # shellcheck disable=SC2046 # the line's fields
    set -- $(sed 's/-/ /' /tmp/window)
    expect "window's size" $((16 << 20)) $((0x$2 - 0x$1))
    # maps gives a file's device as MAJOR:MINOR in hex, stat as one hex number.
    [ -c /dev/mem ] || fail "the VM has no /dev/mem to tell the stand-in from"
    real=$(stat -c '%D %i' /dev/mem)
    while read -r _ _ _ dev inode _; do
      [ "$(printf '%x %s' $((0x${dev%:*} * 256 + 0x${dev#*:})) "$inode")" != "$real" ] ||
        fail "gyro_rate maps the VM's own /dev/mem"
    done < "/proc/$program/maps"
  else
    fail "gyro_rate never mapped the peripherals' window"
  fi
  kill -TERM "$sim"
  wait "$sim"
  expect "status after SIGTERM to the board" 143 $?
  expect "standard error" "" "$(cat /tmp/maps.err)"
}
# window PID: the maps line of the library's window, "START-END PERMS OFFSET DEV INODE ...".
window() { grep -E '^[0-9a-f]+-[0-9a-f]+ [rwxsp-]{4} 20000000 ' "/proc/$1/maps" 2> /dev/null; }
mapped() { program=$(pidof gyro_rate) && window "$program" > /tmp/window; }
mapped_or_ended() { mapped || ! kill -0 "$sim" 2> /dev/null; }

run_cases
