# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# The classic gyro_rate (the real bcm2835 library, /opt/board/bin/hw) on the
# register-level board, as root: for each scenario its standard output, status
# and bus against the simulated board's build; the classic key_led and
# buz_sweep (wiringPi) likewise, their writes for the bus (worked out on the host into
# /tmp/files as NAME.expected, NAME.status and NAME.trace), and the stand-in
# mapped where the library asks for /dev/mem.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

# frames TRACE: the frames and stray bytes on the bus, in order, without times.
frames() { sed -nE 's/^\{"t_us":[0-9]+,("ev":"spi_(txn|stray)",.*)\}$/\1/p' "$1"; }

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

# on_registers NAME STDERR: gyro_rate on /tmp/files/NAME.json as
# run_and_compare has it, and the simulated board's frames.
on_registers() {
  run_and_compare "$1" gyro_rate "$2"
  frames "/tmp/$1.trace" > "/tmp/$1.frames"
  frames "/tmp/files/$1.trace" > "/tmp/$1.expected_frames"
  cmp "/tmp/$1.frames" "/tmp/$1.expected_frames" > /tmp/cmp 2>&1 ||
    fail "the bus is not the simulated board's ($(wc -l < "/tmp/$1.frames") frames against $(wc -l < "/tmp/$1.expected_frames")): $(cat /tmp/cmp)"
}

# writes_agree TOLERANCE GOT EXPECTED: a run's writes against the simulated
# board's, "TIME PIN LEVEL [DELAYS]" a line: line for line the same pin and
# level at most TOLERANCE us apart, an awk expression of n (the write's number)
# and delays (the simulated board's delays before it). What differs is in
# /tmp/diff.
writes_agree() {
  awk -v expected="$3" "function tolerance(n, delays) { return $1 }"'
    {
      if ((getline line < expected) <= 0) line = ""
      if (split(line, e, " ") != NF || $2 != e[2] || $3 != e[3]) { print "write " NR ": " $0 " | " line; bad = 1; next }
      off = $1 - e[1]; if (off < 0) off = -off
      if (off > tolerance(NR, e[4] + 0)) { print "write " NR " " off " us off: " $0 " | " line; bad = 1 }
    }
    END { for (n = NR + 1; (getline line < expected) > 0; n++) { print "write " n ": | " line; bad = 1 }; exit bad }' "$2" > /tmp/diff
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
# led_writes TRACE: key_led's LED writes, "TIME LED LEVEL" a line.
led_writes() { sed -nE 's/^\{"t_us":([0-9]+),"ev":"write","lib":"wpi","pin":([0-3]),"level":([01]).*$/\1 \2 \3/p' "$1"; }

# The classic key_led (wiringPi 2.44) on presses in its pauses and two keys a
# moment apart: the simulated board's lines and end, and its LED writes in
# order, within 90 us in the set-up (wiringPi's pinMode and pullUpDnControl
# are several accesses and busy waits each) and a scan, 4 us, after it.
test_key_led_as_on_the_simulated_board() {
  run_and_compare key_led key_led ""
  led_writes /tmp/key_led.trace > /tmp/key_led.writes
  led_writes /tmp/files/key_led.trace > /tmp/key_led.expected_writes
  [ "$(wc -l < /tmp/key_led.expected_writes)" -eq 16 ] || fail "the simulated board's run has not the set-up's and three presses' writes"
  writes_agree "n <= 4 ? 90 : 4" /tmp/key_led.writes /tmp/key_led.expected_writes ||
    fail "LED writes differ: $(cat /tmp/diff)"
  expect "LED writes" "$(wc -l < /tmp/key_led.expected_writes)" "$(wc -l < /tmp/key_led.writes)"
}

# writes_of LIB TRACE: the trace's writes from LIB's thread ("wpi" the
# program's, "pwm" the software PWM's), "TIME PIN LEVEL DELAYS" a line, DELAYS
# the delay_us events before it.
writes_of() {
  awk -v lib="\"lib\":\"$1\"" '/"ev":"delay_us"/ { delays++ }
    /"ev":"write"/ && index($0, lib) {
      match($0, /"t_us":[0-9]+/); t = substr($0, RSTART + 7, RLENGTH - 7)
      match($0, /"pin":[0-9]+/); pin = substr($0, RSTART + 6, RLENGTH - 6)
      match($0, /"level":[01]/); print t, pin, substr($0, RSTART + 8, 1), delays + 0 }' "$2"
}

# The classic buz_sweep (wiringPi 2.44): the simulated board's end and
# silence, and on the buzzer pin each thread's writes in order: the PWM's
# within 2 us, the program's within 2 us and half a microsecond more for each
# delay before it (wiringPi busy-waits on clock reads, the simulated board
# charges its call).
test_buz_sweep_as_on_the_simulated_board() {
  run_and_compare buz_sweep buz_sweep ""
  for thread in "wpi 402 0.5" "pwm 5 0"; do
    # shellcheck disable=SC2086 # the thread's lib, its writes and its slope
    set -- $thread
    writes_of "$1" /tmp/buz_sweep.trace > /tmp/got
    writes_of "$1" /tmp/files/buz_sweep.trace > /tmp/expected
    expect "$1 writes of the simulated board's run" "$2" "$(wc -l < /tmp/expected)"
    expect "$1 writes" "$2" "$(wc -l < /tmp/got)"
    writes_agree "2 + $3 * delays" /tmp/got /tmp/expected || fail "$1 writes differ: $(head -5 /tmp/diff)"
  done
}

# window PID: the maps line of the library's window, "START-END PERMS OFFSET DEV INODE ...".
window() { grep -E '^[0-9a-f]+-[0-9a-f]+ [rwxsp-]{4} 20000000 ' "/proc/$1/maps" 2> /dev/null; }
mapped() { program=$(pidof gyro_rate) && window "$program" > /tmp/window; }
mapped_or_ended() { mapped || ! kill -0 "$sim" 2> /dev/null; }

run_cases
