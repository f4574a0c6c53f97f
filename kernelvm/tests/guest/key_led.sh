# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# key_led on the kernel's GPIO chip, as the user pi at a Pi's console: the
# simulated board's key scenarios replayed on the VM's clock, each on a key_led
# of its own, a press being pull-down on the key's line. Presses and releases follow the program's
# lines, well inside its 500 ms pause; that clock counts the guest's
# instructions, so the host's speed or load cannot stretch the gap.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

out=/tmp/key_led.out
expected=/tmp/key_led.expected

keys_pulled_up() {
  for line in $KEY_LINES; do [ "$(pull "$line")" = pull-up ] || return 1; done
}
# start_key_led: key_led at a terminal as pi, once it has set its pins up.
# Keys down and LEDs pulled low beforehand: pull-up after set-up is then the
# program's own doing, and a lit LED its drive.
start_key_led() {
  : > $expected
  for line in $KEY_LINES; do set_pull "$line" pull-down; done
  for line in $LED_LINES; do set_pull "$line" pull-down; done
  on-tty $out as-pi key_led 2> /tmp/key_led.err &
  pid=$!
  wait_for 10 keys_pulled_up && return
  fail "the keys were not pulled up by key_led: $(for line in $KEY_LINES; do printf '%s ' "$(pull "$line")"; done)"
  kill "$pid"
  wait "$pid"
  return 1
}
# stop_key_led: killed, it has printed the lines reported and nothing else.
stop_key_led() {
  kill "$pid"
  wait "$pid"
  expect "status of key_led killed" 143 $?
  cmp -s $expected $out || fail "standard output differs: expected
$(cat $expected)
got
$(cat $out)"
  expect "standard error" "" "$(cat /tmp/key_led.err)"
}

press() { set_pull "$(key_line "$1")" pull-down; }
release() { set_pull "$(key_line "$1")" pull-up; }
leds() {
  levels=
  for line in $LED_LINES; do levels=$levels$(value "$line"); done
  echo "$levels"
}
lit_alone() {
  case $1 in
  0) echo 1000 ;;
  1) echo 0100 ;;
  2) echo 0010 ;;
  3) echo 0001 ;;
  esac
}
reported() { for key; do echo "press the key : $key" >> $expected; done; }
lines() { wc -l < $out; }
lines_are() { [ "$(lines)" -eq "$1" ]; }
# report KEY: waits for the program's next line, expected to be KEY's; the
# program has written the LEDs by then. Timing runs from these lines, so a
# slow machine only delays the checks.
report() {
  reported "$1"
  wait_for 5 lines_are "$(wc -l < $expected)" || fail "no line for key $1 (lines so far: $(lines))"
}
# settled WHAT: once the program's last pause is over, it has printed nothing more.
settled() {
  sleep 0.7
  expect "$1: lines" "$(wc -l < $expected)" "$(lines)"
}

test_leds_off_after_set_up() {
  start_key_led || return
  expect "LEDs after set-up" 0000 "$(leds)"
  stop_key_led
}

# A short press of each key: one line with its index; its LED alone lit, and
# still lit after the release.
test_short_press_lights_its_led_alone() {
  start_key_led || return
  for key in 0 1 2 3; do
    press $key
    report $key
    expect "LEDs while key $key is down" "$(lit_alone "$key")" "$(leds)"
    release "$key"
    settled "short press of key $key"
    expect "LEDs after key $key's release" "$(lit_alone "$key")" "$(leds)"
  done
  stop_key_led
}

# A held key is found again after every pause: three lines, released within
# the pause after the third.
test_held_key_found_after_every_pause() {
  start_key_led || return
  press 1
  report 1
  report 1
  report 1
  release 1
  settled "key 1 held"
  expect "LEDs after key 1 held" "$(lit_alone 1)" "$(leds)"
  stop_key_led
}

# Keys 0 and 2 held together take turns, each lighting only its own LED
# (key 2 goes down during the pause after key 0's line, so 0 comes first).
test_two_keys_held_take_turns() {
  start_key_led || return
  press 0
  report 0
  expect "LEDs at the first line of keys 0 and 2" "$(lit_alone 0)" "$(leds)"
  press 2
  report 2
  expect "LEDs at the second line of keys 0 and 2" "$(lit_alone 2)" "$(leds)"
  report 0
  expect "LEDs at the third line of keys 0 and 2" "$(lit_alone 0)" "$(leds)"
  release 0
  release 2
  settled "keys 0 and 2 held"
  stop_key_led
}

# Key 3 down and up inside the pause after key 0's line: never seen.
test_press_inside_the_pause_never_seen() {
  start_key_led || return
  press 0
  report 0
  release 0
  press 3
  sleep 0.1
  release 3
  settled "key 3 inside the pause"
  expect "LEDs after key 3 inside the pause" "$(lit_alone 0)" "$(leds)"
  stop_key_led
}

run_cases
