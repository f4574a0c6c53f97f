# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# gyro_rate's character-device build as the user pi meets it on a Pi, over the
# kernel's own spidev: its output against the simulated board's for the same
# samples (in /tmp/files/expected), the bus as the gyroscope saw it, and its
# failures, the SPI model stalled and killed among them.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

# run_to_second_report: gyro_rate as pi at a terminal, from the banner through
# its second report, then SIGTERM; its output in /tmp/gyro.out, its error in
# /tmp/gyro.err, its status in /tmp/gyro.status and its bus log in
# /tmp/gyro.bus. Run once, for the cases that look at it.
run_to_second_report() {
  [ ! -e /tmp/gyro.status ] || return 0
  set_pull "$GYRO_CS" pull-up
  : > "$SPILOG"
  as-pi on-tty /tmp/gyro.out gyro_rate 2> /tmp/gyro.err &
  pid=$!
  wait_for 60 two_reports || fail "gyro_rate: no second report within 60 s"
  kill -TERM "$pid"
  wait "$pid"
  echo $? > /tmp/gyro.status
  cp "$SPILOG" /tmp/gyro.bus
}
two_reports() { [ -e /tmp/gyro.out ] && [ "$(grep -c '^z=' /tmp/gyro.out)" -ge 2 ]; }

# Its output, byte for byte.
test_output_is_the_simulated_boards() {
  run_to_second_report
  expect "gyro_rate: status when stopped" 143 "$(cat /tmp/gyro.status)"
  expect "gyro_rate: standard error" "" "$(cat /tmp/gyro.err)"
  head -c "$(wc -c < /tmp/files/expected)" /tmp/gyro.out > /tmp/gyro.head
  cmp /tmp/gyro.head /tmp/files/expected > /tmp/gyro.cmp 2>&1 ||
    fail "gyro_rate: standard output is not the simulated board's: $(cat /tmp/gyro.cmp)"
}

# The bus: one line per transfer; a frame is what GPIO 8 enclosed.
test_bus_as_the_gyroscope_saw_it() {
  run_to_second_report
  bus_fields /tmp/gyro.bus | cut -d' ' -f1-4,6- > /tmp/bus.fields
  expect "bus: every log line parsed" "$(wc -l < /tmp/gyro.bus)" "$(wc -l < /tmp/bus.fields)"
  # The Pi's controller offers NO_CS, so the library leaves the device's own
  # chip select alone.
  expect "bus: transfers without NO_CS" 0 "$(grep -c '"no_cs":false' /tmp/gyro.bus)"
  awk '$2 != 0 || $3 != 3 || $4 != "false" || $5 != 976562' /tmp/bus.fields > /tmp/bus.odd
  expect "bus: transfers outside chip select low, mode 3, MSB first, 976562 Hz" "" "$(head -3 /tmp/bus.odd)"
  # Frames as "N tx=... rx=...", in order.
  awk '$1 != frame { if (frame) print frame, "tx=" tx, "rx=" rx; frame = $1; tx = $6; rx = $7; next }
       { tx = tx "," $6; rx = rx "," $7 }
       END { if (frame) print frame, "tx=" tx, "rx=" rx }' /tmp/bus.fields > /tmp/bus.frames
  # Frame 1 carried no byte: bcm2835_gpio_fsel made GPIO 8 an output at its
  # latch, 0, until the write of 1. CTRL_REG1 to CTRL_REG5 in one
  # auto-incremented write.
  expect "bus: configuration burst" "2 tx=96,207,1,8,0,2 rx=255,255,255,255,255,255" "$(frame 1)"
  # The six output registers, auto-incremented: the first sample, 800 -400 0, low byte first.
  expect "bus: first output read" "3 tx=232,255,255,255,255,255,255 rx=255,32,3,112,254,0,0" "$(frame 2)"
  expect "bus: first CTRL_REG4 read" "4 tx=163,255 rx=255,0" "$(frame 3)"
  # Every reading after: the output burst, then CTRL_REG4, each in a frame of its own.
  awk 'NR > 1 && NR % 2 == 0 && $2 != "tx=232,255,255,255,255,255,255" { print; exit }
       NR > 1 && NR % 2 == 1 && $2 != "tx=163,255" { print; exit }' /tmp/bus.frames > /tmp/bus.unexpected
  expect "bus: readings framed one transaction each" "" "$(cat /tmp/bus.unexpected)"
  readings=$((($(wc -l < /tmp/bus.frames) - 1) / 2))
  [ "$readings" -ge 210 ] || fail "bus: $readings readings, fewer than the 100 calibration and 110 reported passes"
}
frame() { sed -n "${1}p" /tmp/bus.frames; }

# Failures: status 1, nothing on standard output, the reason on standard error.
# expect_failure NAME PATTERN: one line, matching PATTERN as in case.
expect_failure() {
  expect "$1: status" 1 "$(cat "/tmp/$1.status")"
  expect "$1: standard output" "" "$(cat "/tmp/$1.out")"
  expect "$1: lines on standard error" 1 "$(wc -l < "/tmp/$1.err")"
  # shellcheck disable=SC2254 # PATTERN is a pattern
  case "$(cat "/tmp/$1.err")" in
    $2) ;;
    *) fail "$1: standard error '$(cat "/tmp/$1.err")' does not match '$2'" ;;
  esac
}

# Without the spidev the library's one line names this build's remedy, and
# the program's own line (root, for the bcm2835 library) never comes.
test_no_spidev() {
  mv /dev/spidev0.0 /dev/spidev0.0.away
  run_as_pi no_spidev timeout 20 gyro_rate
  mv /dev/spidev0.0.away /dev/spidev0.0
  expect_failure no_spidev "bcm2835_spi_begin: cannot open /dev/spidev0.0: No such file or directory; SPI0 is not enabled: put dtoverlay=spi0-0cs in config.txt and reboot (it enables SPI0 as dtparam=spi=on does, and leaves GPIO 8 to this program)"
}

test_spidev_not_the_users_to_open() {
  chmod 0600 /dev/spidev0.0
  run_as_pi spidev_denied timeout 20 gyro_rate
  chmod 0660 /dev/spidev0.0
  expect_failure spidev_denied "bcm2835_spi_begin: cannot open /dev/spidev0.0: Permission denied; it is the group spi's: add this user to spi and log in again"
}

# Another gyro_rate holds GPIO 8 once it has started reading.
test_chip_select_held_by_another_gyro_rate() {
  : > "$SPILOG"
  as-pi gyro_rate > /dev/null 2>&1 &
  holder=$!
  wait_for 20 [ -s "$SPILOG" ] || fail "cs_held: the first gyro_rate did not start"
  run_as_pi cs_held timeout 20 gyro_rate
  kill -TERM "$holder"
  wait "$holder"
  expect_failure cs_held "bcm2835_gpio_fsel: GPIO 8 is held by gyro_rate: Device or resource busy"
}

# The SPI model stalled, then killed, while gyro_rate reads: the kernel's SPI
# core gives the reason, gyro_rate ends with it on one line, status 1.
uptime_cs() { tr -d . < /proc/uptime | cut -d' ' -f1; }
# model_fault NAME SIGNAL: gyro_rate runs as pi until it reads, then the model
# gets SIGNAL; $NAME.elapsed is how many hundredths of a second gyro_rate
# took to end after that.
model_fault() {
  : > "$SPILOG"
  as-pi gyro_rate > "/tmp/$1.out" 2> "/tmp/$1.err" &
  reader=$!
  wait_for 20 [ -s "$SPILOG" ] || fail "$1: gyro_rate did not start reading"
  kill "-$2" "$SPIMODEL_PID"
  start=$(uptime_cs)
  wait "$reader"
  echo $? > "/tmp/$1.status"
  echo $(($(uptime_cs) - start)) > "/tmp/$1.elapsed"
}
# expect_model_fault NAME REASON MOST_CS
expect_model_fault() {
  expect "$1: status" 1 "$(cat "/tmp/$1.status")"
  expect "$1: standard error" "bcm2835_spi_transfer: /dev/spidev0.0: $2" "$(cat "/tmp/$1.err")"
  [ "$(cat "/tmp/$1.elapsed")" -le "$3" ] || fail "$1: gyro_rate took $(cat "/tmp/$1.elapsed") cs to end, more than $3"
}

# The VM promises a transfer the model does not answer fails within 5 s:
# the controller's own timeout must be inside that. Woken, the model drops
# its late answer and serves the next transfer.
PROMISED_TRANSFER_TIMEOUT_CS=500
test_model_stopped_times_out_then_serves_again() {
  timeout_ms=$(cat /sys/module/spi_sim/parameters/transfer_timeout_ms)
  [ "$timeout_ms" -lt $((PROMISED_TRANSFER_TIMEOUT_CS * 10)) ] ||
    fail "spi-sim's transfer timeout, $timeout_ms ms, is not inside the $((PROMISED_TRANSFER_TIMEOUT_CS / 100)) s promised"
  model_fault model_stopped STOP
  kill -CONT "$SPIMODEL_PID"
  expect_model_fault model_stopped "Connection timed out" $PROMISED_TRANSFER_TIMEOUT_CS
  run_as_pi model_continued cdev_probe bcm mode 3 cs 0 transfer 143 transfer 255 cs 1
  expect_run model_continued 0 "" "255
211"
}

# Killed, the model is gone for the cases after this one too.
test_model_killed_ends_the_transfer_and_every_later_one() {
  model_fault model_killed KILL
  expect_model_fault model_killed "Transport endpoint is not connected" 100
  run_as_pi model_gone timeout 20 gyro_rate
  expect_failure model_gone "bcm2835_spi_transfer: /dev/spidev0.0: Transport endpoint is not connected"
}

# Last, as the chip that comes back is a new one, which the model does not
# watch.
test_no_gpio_chip() {
  echo 0 > /sys/kernel/config/gpio-sim/board/live
  run_as_pi no_chip timeout 20 gyro_rate
  echo 1 > /sys/kernel/config/gpio-sim/board/live
  expect_failure no_chip "bcm2835_init: cannot open the GPIO chip (pinctrl-bcm2835*): *"
}

run_cases
