# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# The classic key_led and buz_sweep (the real wiringPi, /opt/board/bin/hw) on
# the register-level board, as root: for each its standard output and status
# against the simulated board's build, and its writes against the simulated
# board's (worked out on the host into /tmp/files as NAME.expected,
# NAME.status and NAME.trace).
# shellcheck source=/dev/null
. /tmp/files/lib.sh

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

run_cases
