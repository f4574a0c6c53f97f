# SPDX-License-Identifier: GPL-3.0-or-later
# gyro_rate and key_led as the user pi with standard output in a file or a
# pipe, as a log or a service manager takes it, ended by SIGTERM or SIGINT:
# every line printed before the signal is there, byte for byte. The program
# runs in the foreground, as from a shell, so SIGINT acts on it; the signal
# comes from a watcher in the background once the output shows the lines.
# shellcheck disable=SC1091 # copied into the VM beside this script
. /tmp/files/lib.sh

# run_logged NAME SINK CMD...: CMD as pi, its standard output into
# /tmp/NAME.out straight (SINK file) or through cat (SINK pipe); its process
# id in /tmp/NAME.pid while it runs, its status in /tmp/NAME.status after.
# Its standard error, in /tmp/NAME.err, is opened by CMD's own shell: busybox
# writes its word on the signal ("Terminated") to the standard error that the
# command was given, and that is not the program's.
run_logged() {
  name=$1 sink=$2
  shift 2
  rm -f "/tmp/$name.pid" "/tmp/$name.err"
  : > "/tmp/$name.out"
  # shellcheck disable=SC2016 # the inner shell expands its own words
  set -- sh -c 'echo $$ > "$0" && exec 2> "$1" && shift && exec "$@"' "/tmp/$name.pid" "/tmp/$name.err" "$@"
  if [ "$sink" = file ]; then
    as-pi "$@" > "/tmp/$name.out" 2> /dev/null
    echo $? > "/tmp/$name.status"
  else
    {
      as-pi "$@" 2> /dev/null
      echo $? > "/tmp/$name.status"
    } | cat > "/tmp/$name.out"
  fi
}

# signal_when NAME SIGNAL CONDITION...: once the program runs and CONDITION
# holds, sends it SIGNAL; after 20 s without, sends it anyway.
signal_when() {
  name=$1 signal=$2
  shift 2
  wait_for 20 [ -s "/tmp/$name.pid" ] || return
  wait_for 20 "$@" || echo "$*: not within 20 s" > "/tmp/$name.late"
  kill "-$signal" "$(cat "/tmp/$name.pid")"
}

# expect_signalled NAME SIGNAL: the status a shell gives for it, nothing on
# standard error, and the signal sent only once the output was there.
expect_signalled() {
  case $2 in
    TERM) status=143 ;;
    INT) status=130 ;;
  esac
  expect "$1: status" "$status" "$(cat "/tmp/$1.status")"
  expect "$1: standard error" "" "$(cat "/tmp/$1.err")"
  [ ! -e "/tmp/$1.late" ] || fail "$1: $(cat "/tmp/$1.late")"
}

# gyro_rate: the banner, the bias and the first report, in the pause after
# it. The output, however long, must be the simulated board's for the same
# samples (/tmp/files/expected) as far as both go, and end with a report.
first_report() { grep -q '^z=' "/tmp/$name.out"; }
test_gyro_rate_lines_all_there_when_signalled() {
  set_pull "$GYRO_CS" pull-up
  for sink in file pipe; do
    for signal in TERM INT; do
      run=gyro_$sink$signal
      signal_when "$run" "$signal" first_report &
      watcher=$!
      run_logged "$run" "$sink" gyro_rate
      wait "$watcher"
      expect_signalled "$run" "$signal"
      out=/tmp/$run.out
      grep -q '^z=' "$out" || fail "$run: no report in '$(head -c 200 "$out" | od -c | head -3)'"
      expect "$run: the last line" z= "$(tail -n 1 "$out" | cut -c 1-2)"
      expect "$run: the last line's end" '\r\n' "$(tail -c 2 "$out" | od -An -c | tr -d ' ')"
      common=$(wc -c < "$out")
      [ "$common" -le "$(wc -c < /tmp/files/expected)" ] || common=$(wc -c < /tmp/files/expected)
      head -c "$common" "$out" > /tmp/got.head
      head -c "$common" /tmp/files/expected > /tmp/expected.head
      cmp -s /tmp/got.head /tmp/expected.head ||
        fail "$run: not the simulated board's output: $(cmp /tmp/got.head /tmp/expected.head 2>&1)"
    done
  done
}

# key_led: key 1 held from the moment the program has pulled the keys up;
# its line once, then again after every half-second pause.
pressed_and_reported() {
  if [ ! -e /tmp/pressed ]; then
    for line in $KEY_LINES; do [ "$(pull "$line")" = pull-up ] || return 1; done
    set_pull "$(key_line 1)" pull-down
    : > /tmp/pressed
  fi
  grep -q . "/tmp/$name.out"
}
test_key_led_lines_all_there_when_signalled() {
  for sink in file pipe; do
    for signal in TERM INT; do
      run=key_$sink$signal
      for line in $KEY_LINES; do set_pull "$line" pull-down; done
      rm -f /tmp/pressed
      signal_when "$run" "$signal" pressed_and_reported &
      watcher=$!
      run_logged "$run" "$sink" key_led
      wait "$watcher"
      set_pull "$(key_line 1)" pull-up
      expect_signalled "$run" "$signal"
      out=/tmp/$run.out
      lines=$(grep -c . "$out")
      : > /tmp/key.expected
      n=0
      while [ $n -lt "$lines" ]; do
        echo "press the key : 1" >> /tmp/key.expected
        n=$((n + 1))
      done
      [ "$lines" -ge 1 ] || fail "$run: no line"
      cmp -s "$out" /tmp/key.expected || fail "$run: output '$(od -c "$out" | head -3)'"
    done
  done
}

run_cases
