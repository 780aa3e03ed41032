#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# The Debian package holds both programs and p05a with their man pages, their desktop entries, icons,
# documentation, copyright and changelog, the example port map and the Wireshark dissector for the
# monitor's captures, in the shape Debian wants them
# (stripped programs, compressed pages and changelog, one documents folder named after the package),
# and depends on what its programs link plus the Qt platform plugins. lintian itself runs in
# scripts/check-package.
set -euo pipefail
build=$1 source=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { if "$@"; then echo "ok: ${*: -1}"; else echo "MISSING: ${*: -1}"; fail=1; fi; }
bad() { echo "BAD: $*"; fail=1; }

desktop-file-validate "$source/packaging/pesoforja.desktop" "$source/packaging/pesolente.desktop"
echo "ok: desktop entries validate"

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
doc=./usr/share/doc/p05a-tools
man=./usr/share/man/man1
for path in ./usr/bin/Pesoforja ./usr/bin/Pesolente ./usr/bin/p05a \
            $man/Pesoforja.1.gz $man/Pesolente.1.gz $man/p05a.1.gz \
            ./usr/share/applications/pesoforja.desktop ./usr/share/applications/pesolente.desktop \
            ./usr/share/icons/hicolor/scalable/apps/pesoforja.svg ./usr/share/icons/hicolor/scalable/apps/pesolente.svg \
            ./usr/share/p05a/wireshark/p05a.lua \
            $doc/README.md $doc/ports.ini.example $doc/copyright $doc/changelog.gz; do
  check grep -qxF "$path" <<<"$files"
done
# Nothing of the test suite or the build tree goes into the package.
if grep -qE 'test|gtest|\.a$|/include/' <<<"$files"; then echo "UNEXPECTED FILES:"; grep -E 'test|gtest|\.a$|/include/' <<<"$files"; fail=1; fi
# One documents folder, named after the package; manual pages only compressed.
others=$(grep '^./usr/share/doc/.' <<<"$files" | grep -v "^$doc/" || true)
[ -z "$others" ] || bad "documents outside $doc/: $others"
uncompressed=$(grep '^./usr/share/man/.*[^/]$' <<<"$files" | grep -v '\.gz$' || true)
[ -z "$uncompressed" ] || bad "uncompressed manual pages: $uncompressed"

dpkg-deb -x "$deb" "$out/root"
root=$out/root
version=$(dpkg-deb -f "$deb" Version)

# gzip -9n: the header's flags name no file, the time stamp is zero, the extra flags say "best".
for gz in "$root/${doc#./}/changelog.gz" "$root/${man#./}"/*.gz; do
  read -r -a header < <(od -An -tu1 -N9 "$gz")
  if [ "${header[0]}-${header[1]}" != "31-139" ]; then bad "not gzip: ${gz#"$root"}"
  elif (( header[3] & 8 )) || [ "${header[4]}${header[5]}${header[6]}${header[7]}" != 0000 ] || [ "${header[8]}" != 2 ]; then
    bad "not compressed with gzip -9n: ${gz#"$root"}"
  else echo "ok: gzip -9n ${gz#"$root"}"; fi
done

# Each page renders without a complaint from man and tells what the brief text promises.
declare -A promised=(
  [p05a]='p05a scale|p05a read|--on-request|--count|Exit status|the port refused a line setting'
  [Pesoforja]='Pesoforja.INI|p05a/ports.ini|XDG_CONFIG_HOME|~/.config/Pesoforja.INI|QT_QPA_PLATFORM|DISPLAY|HOME'
  [Pesolente]='p05a/ports.ini|XDG_CONFIG_HOME|~/.config/p05a/ports.ini|ENQ|QT_QPA_PLATFORM|DISPLAY|keeps no settings'
)
# Every scale step with its example, and the csv header option.
promised[p05a]+='|"raw 023031 200"|"silent 5000"|"hangup 3000"|on standard input: the weight|--header'
for name in p05a Pesoforja Pesolente; do
  page=$root/${man#./}/$name.1.gz
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || bad "$name(1) warnings: $warnings"
  text=$(MANWIDTH=100 LC_ALL=C.UTF-8 man -l "$page" 2>&1)
  head -n1 <<<"$text" | grep -qi "^$name(1)" || bad "$name(1) title: $(head -n1 <<<"$text")"
  IFS='|' read -r -a words <<<"${promised[$name]}"
  for word in "${words[@]}"; do check grep -qF -- "$word" <<<"$text"; done
done
# Each command of p05a is an entry of its own in the page's list, none run into another's text.
p05a_text=$(MANWIDTH=100 LC_ALL=C.UTF-8 man -l "$root/${man#./}/p05a.1.gz" 2>&1)
for command in scale read monitor serve; do check grep -qE "^ {7}$command( |\$)" <<<"$p05a_text"; done
# Each command's exit statuses are its own: serve's 3 is not a port.
check grep -qF "the HTTP address cannot be listened on" <<<"$p05a_text"

# The copyright file is machine-readable and carries the project's licence text word for word.
copyright=$root/${doc#./}/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  bad "copyright: first line is not the format line"
grep -qx 'Copyright: 2026 The P05a tools authors' "$copyright" || bad "copyright: no copyright line of the authors"
shipped=$(awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' "$copyright" |
  sed -e 's/^ //' -e 's/^\.$//')
licence=$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")
[ "$shipped" = "$licence" ] && echo "ok: copyright carries LICENSE" || bad "copyright: licence text differs from LICENSE"

# The changelog parses cleanly and its newest entry is this package's version.
changelog=$out/changelog
gzip -dc "$root/${doc#./}/changelog.gz" >"$changelog"
parsed=$(dpkg-parsechangelog -l "$changelog" -S Version 2>"$out/parse.err") || true
[ ! -s "$out/parse.err" ] || bad "changelog: $(cat "$out/parse.err")"
[ "$parsed" = "$version" ] && echo "ok: changelog names $version" || bad "changelog names '$parsed', the package is $version"
! grep -q '^# ' "$changelog" || bad "changelog: comment lines shipped"

# Stripped programs: no symbol table left.
for program in Pesoforja Pesolente p05a; do
  if readelf -S "$root/usr/bin/$program" | grep -q '\.symtab'; then bad "$program not stripped"; else echo "ok: $program stripped"; fi
done
# p05a links no Qt Gui or Widgets.
if ldd "$build/cli/p05a" | grep -qE 'libQt6(Gui|Widgets)'; then echo "p05a LINKS QT GUI OR WIDGETS"; fail=1; else echo "ok: p05a without Qt Gui and Widgets"; fi

# Depends comes from the programs (dpkg-shlibdeps) plus the platform plugins that Qt loads at run time.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depended=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins; do
  check grep -qxF "$package" <<<"$depended"
done
for package in $depended; do
  apt-cache show "$package" >/dev/null 2>&1 || { echo "NOT A DEBIAN PACKAGE: $package"; fail=1; }
done
exit $fail
