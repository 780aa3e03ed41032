# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# Sourced by the Windows test scripts: a fresh Wine prefix whose COM ports are the test's own.
# COM1-COM2, COM3-COM4 and COM5-COM6 are socat null-modems (started per run by start_pairs);
# every other COM number names a path that does not exist, so no test ever reaches a real port
# of this machine (Wine would otherwise give the machine's /dev/ttyS* the free COM numbers).

export WINEDEBUG=-all
# No Mono or Gecko installer dialogs on a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

# new_prefix FOLDER: makes FOLDER/prefix from nothing and maps its COM ports into FOLDER.
new_prefix() {
  local folder=$1
  export WINEPREFIX=$folder/prefix
  # Also read by the tests (through Wine's Z: drive) to end a pair.
  export P05A_PAIRS_DIR=$folder
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$folder"
  wineboot -i >/dev/null 2>&1
  # Windows' interface font (Tahoma, from fonts-wine): Wine looks for it only in the prefix, and
  # without it Qt falls back to a math font whose tall glyph boxes push line-edit text out of sight.
  # (find, not a glob: run_suites.sh turns file name expansion off.)
  find /usr/share/wine/fonts -name '*.ttf' -exec cp -t "$WINEPREFIX/drive_c/windows/Fonts/" {} +
  local n
  for n in $(seq 1 17); do
    local target=$folder/none-com$n
    [ "$n" -le 6 ] && target=$folder/com$n
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$target" /f >/dev/null 2>&1
  done
  # Wine maps the COM ports when it starts: restart it with the map above, and keep it running
  # between programs.
  wineserver -k 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit >/dev/null 2>&1
  for n in 1 2 3 4 5 6; do
    [ "$(readlink "$WINEPREFIX/dosdevices/com$n")" = "$folder/com$n" ] || { echo "COM$n is not mapped" >&2; return 1; }
  done
}

P05A_SOCAT_PIDS=()
# start_pairs [SOCAT OPTIONS...]: three null-modems COM1-COM2, COM3-COM4, COM5-COM6. Closing a
# COM handle does not end socat (Wine keeps the pseudo-terminal open), so a test makes the odd
# port's device disappear by creating the file pair<odd>.end beside the links: the pair's socat ends.
start_pairs() {
  local a
  for a in 1 3 5; do
    rm -f "$P05A_PAIRS_DIR/com$a" "$P05A_PAIRS_DIR/com$((a + 1))" "$P05A_PAIRS_DIR/pair$a.end"
    socat "$@" "pty,raw,echo=0,link=$P05A_PAIRS_DIR/com$a" \
      "pty,raw,echo=0,wait-slave,link=$P05A_PAIRS_DIR/com$((a + 1))" 2>/dev/null &
    local socat_pid=$!
    P05A_SOCAT_PIDS+=("$socat_pid")
    (
      while [ ! -e "$P05A_PAIRS_DIR/pair$a.end" ]; do
        kill -0 "$socat_pid" 2>/dev/null || exit 0
        sleep 0.05
      done
      kill "$socat_pid" 2>/dev/null
    ) &
    P05A_SOCAT_PIDS+=($!)
  done
  local tries
  for tries in $(seq 100); do
    [ -e "$P05A_PAIRS_DIR/com2" ] && [ -e "$P05A_PAIRS_DIR/com4" ] && [ -e "$P05A_PAIRS_DIR/com6" ] && return 0
    sleep 0.05
  done
  echo "socat did not make the COM pairs" >&2
  return 1
}

stop_pairs() {
  local pid
  for pid in "${P05A_SOCAT_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${P05A_SOCAT_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  P05A_SOCAT_PIDS=()
}

# start_display WIDTHxHEIGHT: an Xvfb of the run's own as DISPLAY. Start it before new_prefix: Wine
# processes started without a display keep none, and a program started under them never shows.
P05A_XVFB_PID=
start_display() {
  local display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 "${1}x24" -nolisten tcp >/dev/null 2>&1 &
  P05A_XVFB_PID=$!
  export DISPLAY=$display
  local tries
  for tries in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "Xvfb did not start on $display" >&2
  return 1
}

stop_display() { [ -z "$P05A_XVFB_PID" ] || kill "$P05A_XVFB_PID" 2>/dev/null || true; }

# find_window TITLE: the X window of a visible top-level window whose title starts with TITLE.
# A first start in a fresh prefix on a busy machine can take a while: up to two minutes.
find_window() {
  local id tries
  for tries in $(seq 1200); do
    id=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window named $1" >&2
  return 1
}
