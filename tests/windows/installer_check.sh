#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# The installer in a fresh Wine prefix: installs silently, both programs start from the
# installed folder (under Xvfb), and the uninstaller removes what was installed.
# installer_check.sh SETUP_EXE WORK_DIR
set -euo pipefail
setup=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_env.sh
source "$here/wine_env.sh"

rm -rf "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  stop_display
}
trap cleanup EXIT
start_display 1280x1024
new_prefix "$work"

drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/P05a tools"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/P05a tools"
installed=("$folder/Pesoforja.exe" "$folder/Pesolente.exe" "$folder/README.md" "$folder/Uninstall.exe"
  "$folder/LICENSE.txt" "$folder/THIRD-PARTY-NOTICES.txt"
  "$menu/Pesoforja.lnk" "$menu/Pesolente.lnk" "$menu/Uninstall.lnk")

wine "$setup" /S
for file in "${installed[@]}"; do
  [ -f "$file" ] || { echo "not installed: ${file#"$drive"/}" >&2; exit 1; }
done
echo "installed: ${#installed[@]} files under C:\\Program Files\\P05a tools and the Start menu"
# The licences beside the programs are the real texts, not empty files.
grep -q 'Permission is hereby granted' "$folder/LICENSE.txt" || { echo "LICENSE.txt is not the licence" >&2; exit 1; }
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$folder/THIRD-PARTY-NOTICES.txt" ||
  { echo "THIRD-PARTY-NOTICES.txt lacks the LGPL" >&2; exit 1; }
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\P05aTools' /v DisplayVersion 2>/dev/null |
  tr -d '\r' | grep -q DisplayVersion || { echo "no uninstall entry" >&2; exit 1; }

for program in Pesoforja Pesolente; do
  (cd "$folder" && exec wine "C:\\Program Files\\P05a tools\\$program.exe") >"$work/$program.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  window=$(find_window "$program") || { echo "$program did not show its window from the installed folder" >&2; exit 1; }
  echo "started from the installed folder: $program ($(xdotool getwindowname "$window"))"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

wine "$folder/Uninstall.exe" /S
# The uninstaller copies itself away and runs from there: wait for it to finish.
for _ in $(seq 300); do
  left=0
  for file in "${installed[@]}"; do [ -e "$file" ] && left=$((left + 1)); done
  [ "$left" -eq 0 ] && [ ! -e "$folder" ] && [ ! -e "$menu" ] && break
  sleep 0.1
done
for file in "${installed[@]}" "$folder" "$menu"; do
  [ ! -e "$file" ] || { echo "left after uninstalling: ${file#"$drive"/}" >&2; exit 1; }
done
if wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\P05aTools' >/dev/null 2>&1; then
  echo "uninstall entry left" >&2
  exit 1
fi
echo "uninstalled: nothing left"
echo "installer: 1 passed, 0 failed"
