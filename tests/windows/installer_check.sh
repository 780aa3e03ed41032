#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# The installer in a fresh Wine prefix: installs silently, the programs start from the installed
# folder (the windows under Xvfb, p05a from a new console through the user's PATH), and the
# uninstaller removes what was installed and gives the user's PATH back as it was, byte for byte.
# Four installations in turn: over a user Path longer than 2,000 characters, with no user Path,
# with the PATH box unticked (/NOPATH), and over a Path that is not text.
# installer_check.sh SETUP_EXE WORK_DIR
set -euo pipefail
setup=$(realpath "$1")
work=$(realpath -m "$2")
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
# Consoles start here: no p05a.exe beside them.
cd "$work"

drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/P05a tools"
folder_win='C:\Program Files\P05a tools'
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/P05a tools"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\P05aTools'
environment='HKCU\Environment'
installed=("$folder/Pesoforja.exe" "$folder/Pesolente.exe" "$folder/p05a.exe" "$folder/p05a.lua" "$folder/README.md"
  "$folder/Uninstall.exe" "$folder/LICENSE.txt" "$folder/THIRD-PARTY-NOTICES.txt" "$folder/install.log"
  "$menu/Pesoforja.lnk" "$menu/Pesolente.lnk" "$menu/Uninstall.lnk")
passed=0

fail() { echo "$*" >&2; exit 1; }

# export_key KEY FILE: the key as regedit writes it (UTF-16), every value's bytes and type.
export_key() { wine reg export "$1" "$2" /y >/dev/null 2>&1 || fail "cannot export $1"; }

# path_value FILE: the Path value of an exported key as "TYPE TEXT" (the text without its
# terminating zero), or "none".
path_value() {
  python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-16").read().replace("\\\n  ", "")
for line in text.splitlines():
    m = re.match(r'"path"=(.*)$', line, re.IGNORECASE)
    if not m:
        continue
    data = m.group(1)
    if data.startswith("hex(2):"):
        raw = bytes(int(b, 16) for b in data[7:].split(",") if b)
        print("REG_EXPAND_SZ " + raw.decode("utf-16-le").removesuffix("\0"), end="")
    elif data.startswith('"'):
        print("REG_SZ " + data[1:-1].replace('\\"', '"').replace("\\\\", "\\"), end="")
    else:
        print("OTHER " + data, end="")
    sys.exit(0)
print("none", end="")
PY
}

# p05a_from_console [PATH]: a new console runs "p05a --version" and then a line that must come
# after it. With PATH it sets that PATH first, as Windows builds it from the registry.
p05a_from_console() {
  local script="$drive/p05a-check.cmd"
  {
    [ $# -eq 0 ] || printf '@set "PATH=%s"\r\n' "$1"
    printf '@p05a --version\r\n@echo p05a-check status %%ERRORLEVEL%%\r\n'
  } >"$script"
  # Its exit status is the batch's last: the sentinel line says how the call ended.
  { wine cmd /c 'C:\p05a-check.cmd' 2>/dev/null || true; } | tr -d '\r'
}

# found_on_path OUTPUT: p05a ran and printed its version; not_found_on_path OUTPUT: the console
# went on past the call (its last line arrived) and p05a had printed nothing.
found_on_path() {
  [ "$(printf '%s\n' "$1" | head -n1)" = "p05a $version" ] &&
    printf '%s\n' "$1" | grep -qx 'p05a-check status 0'
}
not_found_on_path() {
  printf '%s\n' "$1" | grep -qx 'p05a-check status [0-9]*' && ! printf '%s\n' "$1" | grep -q '^p05a '
}

install() {
  wine "$setup" /S "$@"
  for file in "${installed[@]}"; do
    [ -f "$file" ] || fail "not installed: ${file#"$drive"/}"
  done
  version=$(wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *DisplayVersion *REG_SZ *//p')
  [ -n "$version" ] || fail "no uninstall entry"
}

# The uninstaller copies itself away and runs from there: done when the folder and its
# registry key are gone (the key goes last).
uninstall() {
  wine "$folder/Uninstall.exe" /S
  local left
  for _ in $(seq 300); do
    left=0
    for file in "${installed[@]}" "$folder" "$menu"; do [ -e "$file" ] && left=$((left + 1)); done
    if [ "$left" -eq 0 ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  for file in "${installed[@]}" "$folder" "$menu"; do
    [ ! -e "$file" ] || fail "left after uninstalling: ${file#"$drive"/}"
  done
  if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "uninstall entry left"; fi
}

# same_key BEFORE AFTER WHAT: the user's environment key is byte for byte as it was.
same_key() {
  cmp -s "$1" "$2" || fail "$3: HKCU\\Environment differs: was $(path_value "$1" | head -c 200), is $(path_value "$2" | head -c 200)"
}

install_log() { iconv -f UTF-16 -t UTF-8 "$folder/install.log" | tr -d '\r'; }

# 1. A user Path longer than 2,000 characters (REG_EXPAND_SZ, a %SystemRoot% entry). No empty
# entry here: Wine's cmd stops its search at one (and runs nothing), where Windows skips it;
# case 3 keeps empty entries.
long_path='%SystemRoot%\system32\p05a-check;C:\Users\Public\Ferramentas de balança'
for i in $(seq -w 1 90); do long_path+=";C:\\Tools\\Folder $i\\bin"; done
[ ${#long_path} -gt 2000 ] || fail "the long Path is ${#long_path} characters"
wine reg add "$environment" /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null 2>&1
export_key "$environment" "$work/long.before.reg"
[ "$(path_value "$work/long.before.reg")" = "REG_EXPAND_SZ $long_path" ] || fail "the long Path was not set up"

install
echo "installed: ${#installed[@]} files under C:\\Program Files\\P05a tools and the Start menu"
# The licences beside the programs are the real texts, not empty files.
grep -q 'Permission is hereby granted' "$folder/LICENSE.txt" || fail "LICENSE.txt is not the licence"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$folder/THIRD-PARTY-NOTICES.txt" || fail "THIRD-PARTY-NOTICES.txt lacks the LGPL"

for program in Pesoforja Pesolente; do
  (cd "$folder" && exec wine "C:\\Program Files\\P05a tools\\$program.exe") >"$work/$program.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  window=$(find_window "$program") || fail "$program did not show its window from the installed folder"
  echo "started from the installed folder: $program ($(xdotool getwindowname "$window"))"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

export_key "$environment" "$work/long.installed.reg"
[ "$(path_value "$work/long.installed.reg")" = "REG_EXPAND_SZ $long_path;$folder_win" ] ||
  fail "after installing, the user's Path is not the old one plus ;$folder_win"
# Wine 8 builds a new process's PATH as the system PATH, ';' and the user's Path with its
# variables expanded, but reads the user's Path into a fixed buffer: only its first ~1,020
# characters reach the process, so a folder at the end of this long value is cut off there (on
# Windows it is not). The console therefore gets the PATH that the registry holds, as Windows
# would build it; the short Path of case 2 shows Wine's own merge finding p05a.
export_key 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' "$work/system.reg"
system_path=$(path_value "$work/system.reg")
system_path=${system_path#* }
output=$(p05a_from_console "$system_path;$long_path;$folder_win")
found_on_path "$output" || fail "p05a not found through the installed Path: $output"
echo "on the user's PATH: $(printf '%s\n' "$output" | head -n1), Path now ${#long_path} + ${#folder_win} + 1 characters"

uninstall
export_key "$environment" "$work/long.uninstalled.reg"
same_key "$work/long.before.reg" "$work/long.uninstalled.reg" "after uninstalling"
output=$(p05a_from_console "$system_path;$long_path")
not_found_on_path "$output" || fail "p05a still found after uninstalling: $output"
echo "uninstalled: nothing left, the ${#long_path}-character Path as it was, p05a not found"
passed=$((passed + 1))

# 2. No user Path: the installer makes one, the uninstaller deletes it.
wine reg delete "$environment" /v Path /f >/dev/null 2>&1
export_key "$environment" "$work/none.before.reg"
[ "$(path_value "$work/none.before.reg")" = none ] || fail "the user's Path was not deleted"
install
export_key "$environment" "$work/none.installed.reg"
[ "$(path_value "$work/none.installed.reg")" = "REG_EXPAND_SZ $folder_win" ] ||
  fail "the created Path is $(path_value "$work/none.installed.reg")"
output=$(p05a_from_console)
found_on_path "$output" || fail "a new console does not find p05a: $output"
uninstall
export_key "$environment" "$work/none.uninstalled.reg"
[ "$(path_value "$work/none.uninstalled.reg")" = none ] || fail "a user Path is left: $(path_value "$work/none.uninstalled.reg")"
same_key "$work/none.before.reg" "$work/none.uninstalled.reg" "no Path before"
output=$(p05a_from_console)
not_found_on_path "$output" || fail "a new console still finds p05a: $output"
echo "no user Path before: created with the folder, a new console finds p05a; none after uninstalling"
passed=$((passed + 1))

# 3. The PATH box unticked (/NOPATH): the Path stays as it was (here REG_SZ with its % unexpanded,
# an empty entry and a trailing ';').
wine reg add "$environment" /v Path /t REG_SZ /d 'C:\mine;;%SystemRoot%\kept;' /f >/dev/null 2>&1
export_key "$environment" "$work/nopath.before.reg"
install /NOPATH
export_key "$environment" "$work/nopath.installed.reg"
same_key "$work/nopath.before.reg" "$work/nopath.installed.reg" "/NOPATH"
install_log | grep -qx 'O PATH do usuário não foi alterado.' || fail "install.log: $(install_log)"
output=$(p05a_from_console)
not_found_on_path "$output" || fail "p05a on the PATH after /NOPATH: $output"
uninstall
export_key "$environment" "$work/nopath.uninstalled.reg"
same_key "$work/nopath.before.reg" "$work/nopath.uninstalled.reg" "/NOPATH uninstalled"
echo "/NOPATH: the user's Path untouched by installing and uninstalling"
passed=$((passed + 1))

# 4. A Path that is not text cannot be read as a PATH: nothing is written, and the log says so.
wine reg add "$environment" /v Path /t REG_DWORD /d 7 /f >/dev/null 2>&1
export_key "$environment" "$work/dword.before.reg"
install
export_key "$environment" "$work/dword.installed.reg"
same_key "$work/dword.before.reg" "$work/dword.installed.reg" "a Path that is not text"
install_log | grep -q '^Não foi possível adicionar a pasta ao PATH do usuário; o PATH ficou como estava' ||
  fail "install.log does not say the PATH was left alone: $(install_log)"
install_log | grep -q '^path_entry: the user.s Path is not text' || fail "install.log lacks the reason: $(install_log)"
uninstall
export_key "$environment" "$work/dword.uninstalled.reg"
same_key "$work/dword.before.reg" "$work/dword.uninstalled.reg" "a Path that is not text, uninstalled"
echo "a Path that is not text: left alone, and install.log says so"
passed=$((passed + 1))

echo "installer: $passed passed, 0 failed"
