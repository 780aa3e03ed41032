#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# The two real programs under Wine and Xvfb, joined by a socat null-modem as two PCs by a cable:
# each runs in its own Wine prefix with its default choices, where COM1 is its end of the line.
# pair_run.sh BIN_DIR WORK_DIR [SCREENSHOT_DIR]
# Pesolente connects and asks with "ENQ"; a weight typed in Pesoforja and sent with Enter must
# cross the line byte for byte (socat records both directions on the Linux side) and appear in
# Pesolente's "Texto Recebido:" box, read back through the clipboard as a person would copy it.
set -euo pipefail
bin=$1
work=$2
shots=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_env.sh
source "$here/wine_env.sh"

rm -rf "$work"
mkdir -p "$work"
pids=()
cleanup() {
  local status=$?
  # What the screen showed when something went wrong, to see why.
  [ "$status" -eq 0 ] || [ -z "${DISPLAY:-}" ] || import -window root "$work/failure.png" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for prefix in "$work/forja/prefix" "$work/lente/prefix"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  stop_display
}
trap cleanup EXIT

start_display 1440x1024
# Both prefixes map COM1 into their own folder; the null-modem joins the two.
new_prefix "$work/lente"
new_prefix "$work/forja"
socat -r "$work/forja-to-lente.bin" -R "$work/lente-to-forja.bin" \
  "pty,raw,echo=0,link=$work/forja/com1" "pty,raw,echo=0,link=$work/lente/com1" &
pids+=($!)
# The windows side by side, not overlapping: without a window manager a click lands on whatever
# window is on top at that point.
WINEPREFIX=$work/lente/prefix wine "$bin/Pesolente.exe" >"$work/lente.log" 2>&1 &
pids+=($!)
lente=$(find_window "Pesolente")
WINEPREFIX=$work/forja/prefix wine "$bin/Pesoforja.exe" >"$work/forja.log" 2>&1 &
pids+=($!)
forja=$(find_window "Pesoforja")
xdotool windowmove --sync "$forja" 0 0
xdotool windowmove --sync "$lente" 664 0
sleep 1

click "$lente" "${lente_connect[@]}"
wait_for '"ENQ" from Pesolente' has_bytes "$work/lente-to-forja.bin" " E N Q"
click "$forja" "${forja_connect[@]}"
send_stable_weight "$forja" 00123
wait_for "the frame from Pesoforja" has_bytes "$work/forja-to-lente.bin" " 002 0 0 1 2 3 003"

wait_for '"00123" in Pesolente'"'"'s "Texto Recebido:" box' received_is "$lente" 00123
received=00123

echo "line, Pesolente to Pesoforja: $(od -An -c "$work/lente-to-forja.bin" | tr -s ' ')"
echo "line, Pesoforja to Pesolente: $(od -An -c "$work/forja-to-lente.bin" | tr -s ' ')"
echo "Pesolente's \"Texto Recebido:\" box: $received"
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  import -window "$forja" "$shots/windows-pesoforja.png"
  import -window "$lente" "$shots/windows-pesolente.png"
fi
echo "pair run: 1 passed, 0 failed"
