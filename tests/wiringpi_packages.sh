#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The packages of a build that finds wiringPi, as a build on a Pi with the
# library installed does: pi-addon-board holds key_led and buz_sweep too, and
# the words debian/control gives for Debian's build, rewritten for them, say
# what each package holds (tests/package_words.sh). A stand-in library, the
# project's own declarations (wiringpi/include) with empty definitions, links
# the programs; none of them runs. Its headers are copies, installed in a
# folder of their own as a library's are, which the build holds the
# project's declarations against.
# Usage: tests/wiringpi_packages.sh
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cat >"$out/wiringpi.cpp" <<'CPP'
#include <softPwm.h>
#include <wiringPi.h>
int wiringPiSetup() { return 0; }
void pinMode(int, int) {}
void pullUpDnControl(int, int) {}
void digitalWrite(int, int) {}
int digitalRead(int) { return 1; }
void delay(unsigned int) {}
void delayMicroseconds(unsigned int) {}
int softPwmCreate(int, int, int) { return 0; }
CPP
mkdir "$out/include"
cp "$source_dir"/wiringpi/include/*.h "$out/include/"
c++ -c -I"$out/include" -o "$out/wiringpi.o" "$out/wiringpi.cpp"
ar rc "$out/libwiringPi.a" "$out/wiringpi.o"

build=$out/build
if ! cmake -S "$source_dir" -B "$build" -DBOARD_SIM=OFF -DWIRINGPI_INCLUDE_DIR="$out/include" \
  -DWIRINGPI_LIBRARY="$out/libwiringPi.a" >"$out/build.log" 2>&1 ||
  ! cmake --build "$build" -j 2 >>"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  exit 1
fi
# shellcheck source=tests/cpack_packages.sh
. "$source_dir/tests/cpack_packages.sh"
pack_packages "$build" "$out/debs"
"$source_dir/tests/package_words.sh" "${packages[@]}"
held=$(dpkg-deb --fsys-tarfile "$out"/debs/pi-addon-board_*.deb | tar -t ./usr/bin | sed -n 's|^\./usr/bin/\(.\)|\1|p' | sort | tr '\n' ' ')
[ "$held" = "buz_sweep gyro_rate key_led w1_temp " ] || {
  echo "pi-addon-board of a build with wiringPi holds '$held', not gyro_rate, w1_temp, key_led and buz_sweep" >&2
  exit 1
}
