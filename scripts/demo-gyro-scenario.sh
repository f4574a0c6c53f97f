#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the demo's gyroscope scenario: the board lies still (a small bias and
# noise) for the 100 calibration readings, then turns ever faster.
# Usage: scripts/demo-gyro-scenario.sh
set -euo pipefail
# shellcheck source=scripts/lib/arguments.sh
. "$(dirname "$0")/lib/arguments.sh"
no_operands "$@"

awk 'BEGIN {
  srand(7)
  counts_per_dps = 1000 / 8.75          # full scale 250 dps
  printf "{\"clock\": \"real\", \"end_ms\": 6500, \"gyro\": {\"samples\": ["
  for (n = 0; n < 600; n++) {
    p = n - 100                          # monitoring pass, once calibration is over
    x = 0.6; y = -0.4; z = 0.25          # zero-rate bias, degrees per second
    if (p > 0) {
      x += 20 * sin(6.2832 * p / 400)
      y += 8 * cos(6.2832 * p / 300)
      z += 90 * p / 500
    }
    printf "%s[%d, %d, %d]", (n ? ", " : ""),
      int((x + rand() * 0.1) * counts_per_dps), int((y + rand() * 0.1) * counts_per_dps),
      int((z + rand() * 0.1) * counts_per_dps)
  }
  print "]}}"
}'
