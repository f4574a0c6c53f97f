# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# The VM's board as the harness promises it: the GPIO chip found by label
# after the machine's own, its lines and their simulator files, the device
# nodes' owners, the kernel's spidev and the SPI model, the 1-Wire thermometer
# and its settings, the user pi, as-pi and on-tty.
# shellcheck source=/dev/null
. /tmp/files/lib.sh

mount -t debugfs debugfs /sys/kernel/debug
chip=${GPIOCHIP#/dev/}

# The label and the 54 lines as a Pi's kernel gives them, which the programs
# rely on: repeated here on purpose, as the oracle for board/'s.
test_gpio_chip_is_the_pis_after_the_machines_own() {
  # "gpiochipN: GPIOs A-B, parent: ..., LABEL[, can sleep]:"
  expect "GPIOCHIP's label" pinctrl-bcm2835 "$(sed -n "s/^$chip: GPIOs [0-9-]*, parent: [^,]*, \([^,:]*\).*/\1/p" /sys/kernel/debug/gpio)"
  [ "$chip" != gpiochip0 ] && [ -c /dev/gpiochip0 ] || fail "the simulated chip is $chip, not after the machine's own gpiochip0"
  sed -n "/^$chip:/,/^\$/p" /sys/kernel/debug/gpio | sed -n 's/^ gpio-[0-9]* (\([^ |)]*\).*/\1/p' > /tmp/names
  expect "line names" "$(seq 0 53 | sed 's/^/GPIO/')" "$(cat /tmp/names)"
  expect "GPIOSIM has every line" 54 "$(find "$GPIOSIM" -maxdepth 1 -name "sim_gpio*" | wc -l)"
}

test_device_nodes_are_their_groups() {
  expect "GPIO chip node" "crw-rw---- root gpio" "$(stat -c '%A %U %G' "$GPIOCHIP")"
  expect "spidev node" "crw-rw---- root spi" "$(stat -c '%A %U %G' /dev/spidev0.0)"
}

# The controller offers what the Pi's spi-bcm2835 does, and no more.
test_spidev_is_the_kernels_on_a_pi_like_controller() {
  expect "spidev's driver" spidev "$(basename "$(readlink /sys/class/spidev/spidev0.0/device/driver)")"
  kill -0 "$SPIMODEL_PID" || fail "SPIMODEL_PID $SPIMODEL_PID is no process"
  expect "spidev's modes and words" "CPHA ok
CPOL ok
CS_HIGH ok
LSB_FIRST Invalid argument
3WIRE ok
NO_CS ok
LOOP Invalid argument
8-bit words ok
16-bit words Invalid argument" "$(cdev_probe spidev-modes)"
}

test_user_pi_and_the_programs() {
  expect "user pi" "uid=1000(pi) gid=1000(pi) groups=997(gpio),999(spi),1000(pi)" "$(as-pi id)"
  for program in gyro_rate key_led buz_sweep w1_temp; do
    expect "$program on PATH" /opt/board/bin/$program "$(command -v $program)"
  done
}

# The classic build beside them, which runs only on the register-level board
# (bcm2835_sim.sh), never on its own.
test_classic_programs_beside_them() {
  expect "classic programs" "buz_sweep gyro_rate key_led" "$(cd /opt/board/bin/hw && echo *)"
}

# The thermometer, found by the w1 core's own search; its settings take the
# chip's range and refuse the rest.
test_thermometer_and_its_settings() {
  expect "1-Wire devices" "28-$W1_SENSOR_SERIAL w1_bus_master1" "$(cd /sys/bus/w1/devices && echo *)"
  expect "thermometer report" "-rw-r--r-- root root" \
    "$(stat -c '%A %U %G' "/sys/devices/w1_bus_master1/28-$W1_SENSOR_SERIAL/w1_slave")"
  for setting in "temp_mC -55000" "temp_mC 125000" "present 0" "present 1" "crc_errors -1" "crc_errors 0"; do
    # shellcheck disable=SC2086 # a setting and its value
    set -- $setting
    echo "$2" > "$W1SIM/$1" || fail "$1 refused $2"
    expect "$1 after $2" "$2" "$(cat "$W1SIM/$1")"
  done
  for setting in "temp_mC -55001" "temp_mC 125001" "temp_mC 20.5" "present 2" "crc_errors -2"; do
    # shellcheck disable=SC2086 # a setting and its value
    set -- $setting
    ! echo "$2" 2> /dev/null > "$W1SIM/$1" || fail "$1 took $2"
  done
}

# changes counts level changes only: a pull that leaves the level alone is none.
test_changes_counts_level_changes() {
  line=$GPIOSIM/sim_gpio5
  set_pull 5 pull-down
  before=$(cat "$line/changes")
  set_pull 5 pull-up
  set_pull 5 pull-up
  set_pull 5 pull-down
  expect "changes after up, up, down" $((before + 2)) "$(cat "$line/changes")"
  expect "changes is read-only" "-r--r--r--" "$(stat -c %A "$line/changes")"
}

# as-pi becomes the command: same process, so a signal reaches it.
test_as_pi_becomes_the_command() {
  as-pi sh -c 'echo $$ > /tmp/as-pi.pid; sleep 30' &
  pid=$!
  wait_for 5 [ -s /tmp/as-pi.pid ]
  expect "as-pi keeps the process id" $pid "$(cat /tmp/as-pi.pid)"
  kill -TERM $pid
  wait $pid
  expect "as-pi: status after SIGTERM" 143 $?
}

# on-tty: a terminal, bytes unchanged, standard error apart, the status passed on.
test_on_tty_is_a_terminal_passing_bytes_and_status() {
  on-tty /tmp/tty.out sh -c '[ -t 1 ] && printf "a\nb\r\n\r"; echo to-stderr >&2; exit 3' 2> /tmp/tty.err
  expect "on-tty: status" 3 $?
  printf 'a\nb\r\n\r' > /tmp/tty.expected
  cmp -s /tmp/tty.out /tmp/tty.expected || fail "on-tty: output '$(od -c /tmp/tty.out | head -2)'"
  expect "on-tty: standard error" to-stderr "$(cat /tmp/tty.err)"
}

test_on_tty_passes_sigint_on() {
  on-tty /tmp/tty.out sleep 30 &
  pid=$!
  usleep 200000
  kill -INT $pid
  wait $pid
  expect "on-tty: status after SIGINT, passed on" 130 $?
}

run_cases
