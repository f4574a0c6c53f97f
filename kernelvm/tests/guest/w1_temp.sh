# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# w1_temp as the user pi meets it over the kernel's own 1-Wire core and
# thermometer driver, at its real path: readings across the sensor's range,
# the faults as this kernel shows them, and the PC suite's sample reports held
# against what the driver writes for the same scratchpad. Each read of the
# report makes the driver wait 750 ms for a conversion; cut short, the read
# takes milliseconds and shows the scratchpad as it stands, so the sample
# reports, the power-on value and the bad CRC share conversions.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

serial=$W1_SERIAL_SUFFIX
master=/sys/devices/w1_bus_master1
sensor=$master/28-$W1_SENSOR_SERIAL

# expect_line WHAT FILE LINE: FILE holds LINE and a newline, or nothing when LINE is empty.
expect_line() {
  if [ -n "$3" ]; then printf '%s\n' "$3"; fi > /tmp/expected
  cmp -s /tmp/expected "$2" || fail "$1: expected '$3', got '$(od -c "$2" | sed -n 1p)'"
}
# expect_w1_temp NAME STATUS STDOUT STDERR [SUFFIX]: w1_temp run as pi, its
# output and error byte for byte.
expect_w1_temp() {
  run_as_pi "$1" w1_temp "${5:-$serial}"
  expect "$1: status" "$2" "$(cat "/tmp/$1.status")"
  expect_line "$1: standard output" "/tmp/$1.out" "$3"
  expect_line "$1: standard error" "/tmp/$1.err" "$4"
}
# measure MILLIDEGREES: what the sensor's next conversion gives.
measure() { echo "$1" > "$W1SIM/temp_mC" || fail "the model refused $1 m°C"; }
# conversion_ms MS: how long the driver waits for a conversion; 0 is its own 750 ms.
conversion_ms() { echo "$1" > "$sensor/conv_time" || fail "conv_time refused $1"; }
# search: one search of the bus by the w1 core. A wake-up that reaches the
# core's thread while it is still busy with the last one is lost: ask again.
search() {
  attempts=$(cat $master/w1_master_attempts)
  polls=0
  until [ "$(cat $master/w1_master_attempts)" != "$attempts" ]; do
    [ $polls -lt 250 ] || { fail "the w1 core did not search"; return; }
    [ $((polls % 2)) -ne 0 ] || echo -1 > $master/w1_master_search
    polls=$((polls + 1))
    usleep 10000
  done
}

# report NAME: the driver's report read with the conversion cut short, so
# in milliseconds: the scratchpad as the last finished conversion left it.
report() {
  conversion_ms 20
  as-pi cat "$sensor/w1_slave" > "/tmp/$1.report"
  conversion_ms 0
}
# expect_sample NAME SAMPLE: the report just read is the PC suite's sample
# report SAMPLE (under /tmp/files) byte for byte.
expect_sample() {
  cmp -s "/tmp/files/$2" "/tmp/$1.report" ||
    fail "$1: the report '$(cat "/tmp/$1.report")', the sample $2: '$(cat "/tmp/files/$2")'"
  touch "/tmp/$2.compared"
}

test_report_is_readable_by_all() {
  expect "report file" "-rw-r--r-- root root" "$(stat -c '%A %U %G' "$sensor/w1_slave")"
}

# Nothing converted since power-on: the scratchpad holds 85 degrees. First, as
# every later case converts.
test_power_on_report_is_85_degrees() {
  report power_on
  expect_sample power_on report-85000.txt
}

# A bad CRC: the driver reads the scratchpad five times, then gives an empty
# report. The sixth bad read is left for the next reading, which one retry mends.
test_bad_crc_retried_then_empty() {
  echo 6 > "$W1SIM/crc_errors"
  report crc_bad
  expect_line "crc_bad: report" /tmp/crc_bad.report ""
  expect "crc_bad: bad reads left" 1 "$(cat "$W1SIM/crc_errors")"
}

# Across the range in 1/16 degree steps: the chip rounds to the nearest step,
# the driver cuts the thousandths toward zero. Where the PC suite has a sample
# report for the reading, the same conversion's report must be it.
test_readings_across_the_range_and_the_sample_reports() {
  for reading in "23125 23.125" "23062 23.062" "0 0.000" "-1062 -1.062" "-500 -0.500" "125000 125.000" \
    "-55000 -55.000"; do
    # shellcheck disable=SC2086 # a reading is two words
    set -- $reading
    measure "$1"
    expect_w1_temp "reading_$1" 0 "temperature is $2" ""
    sample=report-$(echo "$1" | sed 's/^-/minus/').txt
    if [ -e "/tmp/files/$sample" ]; then
      report "reading_$1"
      expect_sample "reading_$1" "$sample"
    fi
  done
  expect "bad reads left" 0 "$(cat "$W1SIM/crc_errors")"
  for sample in /tmp/files/report-*.txt; do
    sample=${sample##*/}
    # A "crc=.. NO" line is what kernels before 6.1 wrote; this one writes
    # nothing instead (the bad CRC above), so that sample cannot be made here.
    [ "$sample" = report-crc-failed.txt ] || [ -e "/tmp/$sample.compared" ] || fail "$sample: no reading at its temperature"
  done
}

# At 9 bits the driver waits 95 ms and the reading comes in half degrees.
test_nine_bit_reading_in_half_degrees() {
  echo 9 > "$sensor/resolution" || fail "resolution 9 refused"
  measure 23125
  expect_w1_temp reading_9_bits 0 "temperature is 23.000" ""
  echo 12 > "$sensor/resolution" || fail "resolution 12 refused"
}

test_every_crc_bad() {
  echo -1 > "$W1SIM/crc_errors"
  expect_w1_temp crc_bad_always 1 "" "w1_temp: no temperature in the report"
  echo 0 > "$W1SIM/crc_errors"
}

test_serial_not_on_the_bus() {
  expect_w1_temp serial_not_on_the_bus 1 "" "open error: No such file or directory" 0000001
}

# Unplugged: the report is empty at once; the core drops the sensor after ten
# searches without it (about 100 s on its own clock, asked for here).
test_unplugged_sensor_empty_then_dropped() {
  echo 0 > "$W1SIM/present"
  expect_w1_temp unplugged 1 "" "w1_temp: no temperature in the report"
  searches=0
  while [ -e "$sensor" ] && [ $searches -lt 10 ]; do
    search
    searches=$((searches + 1))
  done
  [ ! -e "$sensor" ] || fail "the unplugged sensor is still there after $searches searches"
  expect_w1_temp unplugged_and_dropped 1 "" "open error: No such file or directory"
}

# Plugged in again, after the case above, the sensor is found by the next
# search and starts at 85 degrees, which a conversion cut short shows.
test_plugged_in_again_starts_at_85_degrees() {
  echo 1 > "$W1SIM/present"
  search
  wait_for 5 [ -e "$sensor/conv_time" ] || fail "the sensor was not found again"
  conversion_ms 20
  expect_w1_temp plugged_in_again 0 "temperature is 85.000" ""
}

run_cases
