#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# The size of the three Windows programs under one build option of ours at a time, against the
# same static Qt: option_sizes.sh [WORK_DIR]. Each variant is a Release cross build of the programs
# alone (no tests) in WORK_DIR/<variant>, each program's link map beside it
# (bench/windows/map_sizes.py reads them). Takes the static Qt from $P05A_WIN_QT (or build/win-qt).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(realpath -m "${1:-$root/build/windows-options}")
qt_prefix=${P05A_WIN_QT:-$root/build/win-qt}
toolchain=$root/packaging/windows/mingw-w64.cmake
host_cmake=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake

# label, then the options that differ from the shipped build (-Os, no LTO)
variants=(
  "O3 -DP05A_WINDOWS_OPTIMIZE=-O3"
  "O2 -DP05A_WINDOWS_OPTIMIZE=-O2"
  "Os"
  "Os+LTO -DCMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE=ON"
)

mkdir -p "$work"
printf '%-8s %14s %14s %14s\n' variant Pesoforja.exe Pesolente.exe p05a.exe >"$work/sizes.txt"
for variant in "${variants[@]}"; do
  read -r label options <<<"$variant"
  dir=$work/$label
  echo "== $label: ${options:-as shipped}"
  # shellcheck disable=SC2086
  "$qt_prefix/bin/qt-cmake" -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DP05A_BUILD_TESTS=OFF \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
    $options >"$dir.configure.log" 2>&1 ||
    { tail -n 30 "$dir.configure.log"; exit 1; }
  # Ninja says how far it is; the build of one variant takes minutes on a busy machine. A variant
  # the toolchain cannot build is a row that says so (mingw-w64's GCC 12 fails LTO links of these
  # programs with an internal compiler error).
  cmake --build "$dir" -j2 --target Pesoforja Pesolente p05a >"$dir.build.log" 2>&1 &
  build=$!
  while kill -0 "$build" 2>/dev/null; do
    sleep 20
    grep -aoE '^\[[0-9]+/[0-9]+\]' "$dir.build.log" | tail -n1 || true
  done
  if ! wait "$build"; then
    printf '%-8s %s\n' "$label" "does not build: $dir.build.log" >>"$work/sizes.txt"
    continue
  fi
  printf '%-8s %14d %14d %14d\n' "$label" "$(stat -c %s "$dir/Pesoforja.exe")" "$(stat -c %s "$dir/Pesolente.exe")" \
    "$(stat -c %s "$dir/p05a.exe")" >>"$work/sizes.txt"
done
cat "$work/sizes.txt"
