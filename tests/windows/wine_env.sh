# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# Sourced by the Windows test scripts: a fresh Wine prefix whose COM ports are the test's own.
# COM1-COM2, COM3-COM4 and COM5-COM6 are socat null-modems (started per run by start_pairs);
# every other COM number names a path that does not exist, so no test ever reaches a real port
# of this machine (Wine would otherwise give the machine's /dev/ttyS* the free COM numbers).

export WINEDEBUG=-all
# No Mono or Gecko installer dialogs on a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

# new_prefix FOLDER: makes FOLDER/prefix and maps its COM ports into FOLDER. With
# P05A_WINE_TEMPLATE set, the first call boots a prefix there and every call copies it: booting
# takes far longer than a copy.
new_prefix() {
  local folder=$1 n
  export WINEPREFIX=$folder/prefix
  # Also read by the tests (through Wine's Z: drive) to end a pair.
  export P05A_PAIRS_DIR=$folder
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$folder"
  local template=${P05A_WINE_TEMPLATE:-}
  if [ -z "$template" ]; then
    boot_prefix "$folder"
  else
    if [ ! -f "$template/.complete" ]; then
      rm -rf "$template"
      (boot_prefix "$template" && touch "$template/.complete") || return 1
    fi
    cp -a "$template/prefix" "$WINEPREFIX"
    # The port map names the template's folder: this prefix's own folder instead.
    sed -i "s#$template/#$folder/#g" "$WINEPREFIX/system.reg"
    for n in $(seq 1 17); do rm -f "$WINEPREFIX/dosdevices/com$n"; done
  fi
  # Wine maps the COM ports when it starts: start it with the map above, and keep it running
  # between programs.
  wineserver -k 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit >/dev/null 2>&1
  for n in 1 2 3 4 5 6; do
    [ "$(readlink "$WINEPREFIX/dosdevices/com$n")" = "$folder/com$n" ] || { echo "COM$n is not mapped" >&2; return 1; }
  done
}

# boot_prefix FOLDER: a new prefix FOLDER/prefix whose COM ports are mapped into FOLDER.
boot_prefix() {
  local folder=$1
  export WINEPREFIX=$folder/prefix
  mkdir -p "$folder"
  wineboot -i >/dev/null 2>&1
  [ -d "$WINEPREFIX/drive_c/windows/Fonts" ] || { echo "wineboot made no prefix in $folder" >&2; return 1; }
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
  wineserver -k 2>/dev/null || true
}

P05A_SOCAT_PIDS=()
# start_pairs [SOCAT OPTIONS...]: three null-modems COM1-COM2, COM3-COM4, COM5-COM6. Closing a
# COM handle does not end socat (Wine keeps the pseudo-terminal open), so a test makes the odd
# port's device disappear by creating the file pair<odd>.end beside the links: the pair's socat ends.
start_pairs() {
  local a
  for a in 1 3 5; do
    rm -f "$P05A_PAIRS_DIR/com$a" "$P05A_PAIRS_DIR/com$((a + 1))" "$P05A_PAIRS_DIR/pair$a.end"
    # Both ends outlive a program that opens and closes them, as on Linux: a test may open an
    # end again in a later process.
    socat "$@" "pty,raw,echo=0,link=$P05A_PAIRS_DIR/com$a" \
      "pty,raw,echo=0,link=$P05A_PAIRS_DIR/com$((a + 1))" 2>/dev/null &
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
  # Up to 30 s: on a loaded machine a socat can take seconds to start.
  local tries
  for tries in $(seq 600); do
    [ -e "$P05A_PAIRS_DIR/com2" ] && [ -e "$P05A_PAIRS_DIR/com4" ] && [ -e "$P05A_PAIRS_DIR/com6" ] && return 0
    sleep 0.05
  done
  echo "socat did not make the COM pairs in 30 s" >&2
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
  local number_file tries
  number_file=$(mktemp)
  # Xvfb picks a display that no one else uses and writes its number: a number picked here could
  # already be another session's.
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  P05A_XVFB_PID=$!
  for tries in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
  export DISPLAY=:$(tr -dc '0-9' <"$number_file")
  rm -f "$number_file"
  for tries in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "Xvfb did not start on $DISPLAY" >&2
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

# --- driving the windows as a person would (the paired runs) ---------------------------------

# wait_for DESCRIPTION COMMAND...: polls COMMAND for up to 30 s.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  echo "timed out waiting for $what" >&2
  return 1
}
# has_bytes FILE BYTES: FILE holds exactly BYTES, as od -c spells them.
has_bytes() { [ "$(od -An -c "$1" 2>/dev/null | tr -s ' ')" = "$2" ]; }

# click WINDOW X Y: a left click at a point of the window's client area.
click() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool mousemove --window "$1" --sync "$2" "$3" click 1
  sleep 0.3
}

# Points inside the windows' client areas, from the designed layouts: the first tab page starts
# below the tab bar.
page_y=26
lente_connect=(100 $((8 + page_y + 16 + 412 + 20)))
lente_received=(230 $((8 + page_y + 16 + 24 + 16)))
forja_connect=(92 $((page_y + 104 + 312 + 20)))
forja_weight=(120 $((page_y + 8 + 32 + 20)))
# "Peso estável", the first item of the weight-state group on the "Configuração" tab.
forja_stable=(42 $((page_y + 184 + 24 + 24 + 10)))

# received_is WINDOW TEXT: what a person reads in Pesolente's "Texto Recebido:" box (selected
# and copied to the clipboard) is TEXT.
received_is() {
  printf '' | xclip -selection clipboard
  click "$1" "${lente_received[@]}"
  xdotool key --window "$1" ctrl+a ctrl+c
  sleep 0.3
  [ "$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r\n' || true)" = "$2" ]
}

# send_stable_weight WINDOW DIGITS: Pesoforja sends DIGITS as a stable weight: "Peso estável"
# first (the window starts with "Peso acima", which sends SSSSS), then the digits and Enter.
send_stable_weight() {
  click "$1" "${forja_weight[@]}"
  xdotool key --window "$1" ctrl+Tab
  sleep 0.5
  click "$1" "${forja_stable[@]}"
  xdotool key --window "$1" ctrl+shift+Tab
  sleep 0.5
  click "$1" "${forja_weight[@]}"
  # The click leaves the cursor where it landed; typing starts at the first digit.
  xdotool key --window "$1" --delay 60 Home $(echo "$2" | sed 's/./& /g') Return
}
