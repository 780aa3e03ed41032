#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# p05a.exe against the real windows under Wine and Xvfb, each on its own end of a socat null-modem
# that records the bytes both ways: p05a.exe answers Pesolente's "ENQ"; p05a.exe reads the frame
# Pesoforja sends; Pesolente reaches a p05a.exe networked scale through a port map entry
# COM3=tcp://...; Ctrl+C (SIGINT, which Wine passes on as a console control event) ends a running
# p05a.exe read with status 0 and the port free again.
# cli_pair_run.sh BIN_DIR WORK_DIR
set -euo pipefail
bin=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_env.sh
source "$here/wine_env.sh"

rm -rf "$work"
mkdir -p "$work"
pids=()
cleanup() {
  local status=$?
  [ "$status" -eq 0 ] || [ -z "${DISPLAY:-}" ] || import -window root "$work/failure.png" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  stop_display
}
trap cleanup EXIT

start_display 1440x1024
new_prefix "$work"
passed=0

contains() { grep -q -- "$2" "$1" 2>/dev/null; }
bytes_of() { od -An -c "$1" | tr -s ' '; }

# line NAME: a null-modem COM1 (a window's default port) - COM2, recording into NAME-*.bin.
line_pid=
line() {
  [ -z "$line_pid" ] || { kill "$line_pid" 2>/dev/null || true; wait "$line_pid" 2>/dev/null || true; }
  rm -f "$work/com1" "$work/com2"
  socat -r "$work/$1-window.bin" -R "$work/$1-p05a.bin" \
    "pty,raw,echo=0,link=$work/com1" "pty,raw,echo=0,link=$work/com2" &
  line_pid=$!
  pids+=("$line_pid")
  wait_for "the null-modem" test -e "$work/com2"
}

# "pnCOM3" in Pesolente's "Porta Serial:" list on its "Configuração" tab, as a person picks it.
lente_port=(270 233)
lente_first_tab=(50 18)
choose_com3() {
  xdotool windowfocus --sync "$lente" 2>/dev/null || true
  xdotool key --window "$lente" ctrl+Tab
  sleep 0.5
  click "$lente" "${lente_port[@]}"
  xdotool key --window "$lente" --delay 100 Down Down Return
  sleep 0.3
  # Back to the "Comunicação" tab by its tab: the list keeps Ctrl+Shift+Tab for itself.
  click "$lente" "${lente_first_tab[@]}"
}

start_window() {
  wine "$bin/$1.exe" >"$work/$1.log" 2>&1 &
  pids+=($!)
  window_pid=$!
  window=$(find_window "$1")
  xdotool windowmove --sync "$window" 0 0
  sleep 1
}
stop_window() {
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
}

# p05a.exe in the background: its output in NAME.out and NAME.err; its Linux process is the Windows one.
start_p05a() {
  local name=$1
  shift
  wine "$bin/p05a.exe" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  p05a_pid=$!
  pids+=("$p05a_pid")
}
# Ctrl+C: Wine turns SIGINT into the console control event.
interrupt_p05a() {
  kill -INT "$p05a_pid"
  local status=0
  wait "$p05a_pid" || status=$?
  [ "$status" -eq 0 ] || { echo "p05a.exe $1 ended with status $status after Ctrl+C" >&2; cat "$work/$1.err" >&2; return 1; }
}

# The cases, each a function: any failure ends the run (set -e), with a screenshot.
scale_answers_pesolente() {
  line scale
  start_p05a scale scale --port COM2 --on-request --weight 123 --verbose
  wait_for "the scale's port to open" contains "$work/scale.err" " open: "
  start_window Pesolente
  lente=$window
  click "$lente" "${lente_connect[@]}"
  wait_for '"ENQ" from Pesolente' has_bytes "$work/scale-window.bin" " E N Q"
  wait_for "the answer" has_bytes "$work/scale-p05a.bin" " 002 0 0 1 2 3 003"
  wait_for '"00123" in Pesolente'"'"'s "Texto Recebido:" box' received_is "$lente" 00123
  echo "line, Pesolente to p05a.exe: $(bytes_of "$work/scale-window.bin")"
  echo "line, p05a.exe to Pesolente: $(bytes_of "$work/scale-p05a.bin")"
  echo "Pesolente's \"Texto Recebido:\" box: 00123; p05a.exe printed: $(tr -d '\r' <"$work/scale.out")"
  stop_window
  interrupt_p05a scale
  echo "Ctrl+C ended p05a.exe scale with status 0"
}

read_records_pesoforja() {
  line read
  start_p05a read read --port COM2 --count 1 --format csv --verbose
  wait_for "the reader's port to open" contains "$work/read.err" " open: "
  start_window Pesoforja
  forja=$window
  click "$forja" "${forja_connect[@]}"
  send_stable_weight "$forja" 00123
  local status=0
  wait "$p05a_pid" || status=$?
  [ "$status" -eq 0 ] || { echo "p05a.exe read ended with status $status" >&2; cat "$work/read.err" >&2; return 1; }
  grep -q ',frame,"00123","00123",true,02303031323303,' "$work/read.out" ||
    { echo "p05a.exe read did not record 00123:" >&2; cat "$work/read.out" >&2; return 1; }
  echo "line, p05a.exe to Pesoforja: $(bytes_of "$work/read-p05a.bin")"
  echo "line, Pesoforja to p05a.exe: $(bytes_of "$work/read-window.bin")"
  echo "p05a.exe read printed: $(tr -d '\r' <"$work/read.out")"
  stop_window
}

# The scale takes a free port (--listen 0) and says which; the port map then names it.
networked_scale() {
  start_p05a network scale --listen 0 --on-request --weight 123 --verbose
  wait_for "the networked scale" contains "$work/network.err" "listening on 127.0.0.1:"
  local port
  port=$(tr -d '\r' <"$work/network.err" | sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' | head -n1)
  [ -n "$port" ] || { echo "no port in the scale's notice:" >&2; cat "$work/network.err" >&2; return 1; }
  local appdata map
  appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
  map=$(winepath -u "$appdata")/p05a/ports.ini
  mkdir -p "$(dirname "$map")"
  printf '[Ports]\r\nCOM3=tcp://127.0.0.1:%s\r\n' "$port" >"$map"
  start_window Pesolente
  lente=$window
  choose_com3
  click "$lente" "${lente_connect[@]}"
  wait_for "Pesolente as the scale's client" contains "$work/network.err" "client 127.0.0.1:"
  wait_for '"00123" in Pesolente'"'"'s "Texto Recebido:" box' received_is "$lente" 00123
  echo "p05a.exe scale --listen 0: $(tr -d '\r' <"$work/network.err" | tr '\n' ' ')"
  echo "Pesolente's \"Texto Recebido:\" box: 00123; p05a.exe printed: $(tr -d '\r' <"$work/network.out")"
  stop_window
  interrupt_p05a network
}

ctrl_c_ends_read() {
  line ctrlc
  start_p05a ctrlc read --port COM2 --verbose
  wait_for "the reader's port to open" contains "$work/ctrlc.err" " open: "
  wait_for '"ENQ" from p05a.exe' has_bytes "$work/ctrlc-p05a.bin" " E N Q"
  interrupt_p05a ctrlc
  # The port is free again: a second reader opens it.
  start_p05a again read --port COM2 --verbose --no-enq --timeout 0.5
  wait "$p05a_pid" || true
  grep -q " open: " "$work/again.err" ||
    { echo "COM2 was not free after Ctrl+C:" >&2; cat "$work/again.err" >&2; return 1; }
  echo "Ctrl+C ended p05a.exe read with status 0; COM2 opened again afterwards"
}

# What each case shows, and the function that runs it.
cases=(
  "p05a.exe scale answers Pesolente" scale_answers_pesolente
  "p05a.exe read records what Pesoforja sends" read_records_pesoforja
  "Pesolente reads a p05a.exe networked scale through COM3=tcp://" networked_scale
  "Ctrl+C ends p05a.exe read" ctrl_c_ends_read
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  echo "== ${cases[i]}"
  "${cases[i + 1]}"
  passed=$((passed + 1))
done

echo "p05a.exe pair runs: $passed passed, 0 failed"
