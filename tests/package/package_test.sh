#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# The Debian package holds both programs and p05a with its man page, their desktop entries, icons,
# documentation and the example port map, and depends on the Qt runtime packages only.
set -euo pipefail
build=$1 source=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { if "$@"; then echo "ok: ${*: -1}"; else echo "MISSING: ${*: -1}"; fail=1; fi; }

desktop-file-validate "$source/packaging/pesoforja.desktop" "$source/packaging/pesolente.desktop"
echo "ok: desktop entries validate"

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/Pesoforja ./usr/bin/Pesolente ./usr/bin/p05a ./usr/share/man/man1/p05a.1 \
            ./usr/share/applications/pesoforja.desktop ./usr/share/applications/pesolente.desktop \
            ./usr/share/icons/hicolor/scalable/apps/pesoforja.svg ./usr/share/icons/hicolor/scalable/apps/pesolente.svg \
            ./usr/share/doc/P05aTools/README.md ./usr/share/doc/P05aTools/ports.ini.example; do
  check grep -qxF "$path" <<<"$files"
done
# Nothing of the test suite or the build tree goes into the package.
if grep -qE 'test|gtest|\.a$|/include/' <<<"$files"; then echo "UNEXPECTED FILES:"; grep -E 'test|gtest|\.a$|/include/' <<<"$files"; fail=1; fi

# The packaged man page renders, and it documents both commands and the exit statuses.
dpkg-deb -x "$deb" "$out/root"
page=$(MANWIDTH=100 man -l "$out/root/usr/share/man/man1/p05a.1" 2>&1)
for text in "p05a scale" "p05a read" "--on-request" "--count" "Exit status" "the port refused a line setting"; do
  check grep -qF -- "$text" <<<"$page"
done
# p05a links no Qt Gui or Widgets.
if ldd "$build/cli/p05a" | grep -qE 'libQt6(Gui|Widgets)'; then echo "p05a LINKS QT GUI OR WIDGETS"; fail=1; else echo "ok: p05a without Qt Gui and Widgets"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6serialport6; do check grep -q "$package" <<<"$depends"; done
for package in $(tr ',' '\n' <<<"$depends" | awk '{print $1}'); do
  apt-cache show "$package" >/dev/null 2>&1 || { echo "NOT A DEBIAN PACKAGE: $package"; fail=1; }
done
exit $fail
