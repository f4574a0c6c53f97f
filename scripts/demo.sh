#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo: installs what is missing, builds, and runs each program on the
# simulated board so a newcomer sees what it does. Ends on its own.
# Usage: scripts/demo.sh
set -euo pipefail
# shellcheck source=scripts/lib/arguments.sh
. "$(dirname "$0")/lib/arguments.sh"
no_operands "$@"
cd "$(dirname "$0")/.."

# Each quiet stage is named first, so a first run, which installs and builds
# everything, is never silent for long.
echo "== setting up: the Debian packages the build needs, those that are missing"
scripts/setup.sh sim sound
echo "== configuring the build (cmake --preset sim)"
cmake --preset sim >/dev/null
echo "== building the programs and the simulated board (cmake --build --preset sim)"
cmake --build --preset sim -j "$(nproc)" >/dev/null
echo
bin=build/sim/bin
out=demo-out
mkdir -p "$out"

# A program that runs for ever is ended by the board at end_ms, as a kill from
# the terminal would; status 143 is that ending. (Waited on in the background
# so the shell does not announce the signal.)
until_end_ms() {
  "$@" &
  wait $! || [ $? -eq 143 ]
}

echo "== gyro_rate: still while it calibrates, then turning (real clock, 6 s)"
scripts/demo-gyro-scenario.sh >"$out/gyro.json"
BOARDSIM_SCENARIO="$out/gyro.json" BOARDSIM_TRACE="$out/gyro.jsonl" BOARDSIM_VCD="$out/gyro.vcd" \
  until_end_ms "$bin/gyro_rate"
echo
echo "   trace: $out/gyro.jsonl   waveform: $out/gyro.vcd (open in GTKWave or PulseView)"

echo
echo "== w1_temp: a DS18B20's report at its sysfs path, in a private mount namespace"
# The simulated board's sensor, by the serial the build's wiring gives it.
# shellcheck source=/dev/null
. build/sim/board/wiring.sh
sensor="$out/w1/w1_bus_master1/28-$W1_SENSOR_SERIAL"
mkdir -p "$sensor"
cp tests/fixtures/w1/report-23125.txt "$sensor/w1_slave"
sed 's/^/   w1_slave: /' "$sensor/w1_slave"
scripts/with-w1-sensors.sh "$out/w1" -- "$bin/w1_temp" "$W1_SERIAL_SUFFIX"

echo
echo "== key_led: key 0 tapped, key 1 held 1.2 s, keys 2 and 3 held together (real clock, 5.5 s)"
BOARDSIM_SCENARIO=demo/key_led.json BOARDSIM_TRACE="$out/key_led.jsonl" BOARDSIM_VCD="$out/key_led.vcd" \
  until_end_ms "$bin/key_led"
echo
echo "   trace: $out/key_led.jsonl   waveform: $out/key_led.vcd"
echo "   try it by hand: run $bin/key_led, press the keys 1 to 4, and Ctrl-C to stop"

echo
echo "== the board in a browser: key_led's panel in headless Chromium, key 2 held on the page (real clock)"
tools/panel_browser.py "$bin/key_led" "$out/panel.png"
echo "   screenshot: $out/panel.png"
echo "   open it yourself: BOARDSIM_PANEL=8080 $bin/key_led, then the address it prints, in a browser"

echo
echo "== buz_sweep: one falling chirp on the buzzer (virtual clock: exactly as the program times it)"
BOARDSIM_SCENARIO=demo/buz_sweep.json BOARDSIM_TRACE="$out/buz_sweep.jsonl" BOARDSIM_VCD="$out/buz_sweep.vcd" \
  "$bin/buz_sweep"
build/sim/tools/buzzer_sound "$out/buz_sweep.vcd" "$out/buz_sweep.wav" "$out/buz_sweep.png"
echo "   sound: $out/buz_sweep.wav (play it with any player, e.g. play from sox)"
echo "   spectrogram: $out/buz_sweep.png   trace: $out/buz_sweep.jsonl   waveform: $out/buz_sweep.vcd"
