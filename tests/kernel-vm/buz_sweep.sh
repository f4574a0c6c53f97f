# SPDX-License-Identifier: GPL-3.0-or-later
# buz_sweep on the kernel's GPIO chip, as the user pi: it ends with status 0
# and prints nothing, and the buzzer line, sampled from gpio-sim while the
# program runs, goes high and low; gpio-sim's count of the line's changes
# shows all 200 cycles.
. /tmp/files/lib.sh

# Pulled low, so a 1 is the program's drive, and the line's fall back to 0
# when the program ends comes once, last.
set_pull $BUZZER pull-down
changes=$GPIOSIM/sim_gpio$BUZZER/changes
changes_before=$(cat $changes)
rm -f /tmp/buz_sweep.status
run_as_pi buz_sweep buz_sweep &

file=$GPIOSIM/sim_gpio$BUZZER/value
seen=
last=
samples=0
while [ ! -e /tmp/buz_sweep.status ]; do
  read level < $file
  samples=$((samples + 1))
  if [ "$level" != "$last" ]; then
    seen=$seen$level
    last=$level
  fi
done
wait

expect_run buz_sweep 0 ""
# From low: 200 rises and 199 falls (the last cycle ends high, and so does the
# final write), then the fall back to the pull when the line is released.
# The PWM's low writes at value 0 only bring a fall forward within a cycle.
expect "level changes of the buzzer line" 400 $(($(cat $changes) - changes_before))
case $seen in
*101*) ;;
*) fail "the buzzer line did not go high, low and high again while buz_sweep ran: levels $seen in $samples samples" ;;
esac
finish
