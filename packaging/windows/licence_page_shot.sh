#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# A picture of the installer's first page, the licence, as a user sees it: the installer runs
# under Wine in a fresh prefix on a private Xvfb, and its window is taken once it has stopped
# changing. For the documentation (docs/windows-installer-licence.png); not a test.
#   licence_page_shot.sh SETUP_EXE OUTPUT_PNG
set -euo pipefail
setup=$(realpath "$1")
png=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/windows/wine_env.sh
source "$root/tests/windows/wine_env.sh"

work=$(mktemp -d)
installer=
cleanup() {
  [ -z "$installer" ] || kill "$installer" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT
start_display 1024x768
new_prefix "$work"

wine "$setup" >"$work/setup.log" 2>&1 &
installer=$!
# The installer's caption names the product, in the installer's language.
window=
for _ in $(seq 1200); do
  window=$(xdotool search --onlyvisible --name 'P05a tools' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the installer showed no window" >&2; cat "$work/setup.log" >&2; exit 1; }

# Drawn when two pictures a moment apart are the same.
previous=
for _ in $(seq 100); do
  import -window "$window" "$work/shot.png"
  current=$(convert "$work/shot.png" rgba:- | sha256sum)
  [ "$current" = "$previous" ] && break
  previous=$current
  sleep 0.3
done
cp "$work/shot.png" "$png"
echo "$png: $(xdotool getwindowname "$window")"
