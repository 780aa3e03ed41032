#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# Runs the Windows test suites under Wine: run_suites.sh BUILD_DIR WORK_DIR. A suite declared
# CASE_BY_CASE in tests/windows/CMakeLists.txt (those that drive COM ports) runs each test case in
# its own process with fresh null-modems, as ctest does on Linux; the others run whole. Prints
# each suite's result; exits non-zero if any case failed.
set -uo pipefail
# Test filters hold "*": no file name expansion.
set -f
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_env.sh
source "$here/wine_env.sh"

new_prefix "$work" || exit 1
export QT_QPA_PLATFORM=offscreen
trap stop_pairs EXIT

total_passed=0
total_failed=0
failed_cases=()
# Each line of the list: how the suite runs, then its path.
while read -r how suite; do
  [ -n "$suite" ] || continue
  name=$(basename "$suite" .exe)
  passed=0
  failed=0
  if [[ $how == case-by-case ]]; then
    cases=$(wine "$suite" --gtest_list_tests 2>/dev/null | tr -d '\r' | awk '
      /^[^ ]/ { sub(/ .*/, ""); group = $0; next }
      /^  / { sub(/^  /, ""); sub(/ .*/, ""); print group $0 }')
  else
    cases='*'
  fi
  total=$(wc -w <<<"$cases")
  done_cases=0
  begun=$SECONDS
  said=$SECONDS
  for case in $cases; do
    # A suite run case by case takes minutes: say how far it is every 20 s or so.
    if [ $((SECONDS - said)) -ge 20 ]; then
      echo "$name: $done_cases of $total cases, $((SECONDS - begun)) s so far"
      said=$SECONDS
    fi
    done_cases=$((done_cases + 1))
    start_pairs || exit 1
    # Parametrised cases hold "/" in their names; a log name must not.
    log=$work/$name.$([ "$case" = '*' ] && echo all || echo "${case//\//_}").log
    timeout 300 wine "$suite" "--gtest_filter=$case" >"$log" 2>&1
    status=$?
    stop_pairs
    ran_passed=$(tr -d '\r' <"$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p')
    ran_failed=$(tr -d '\r' <"$log" | sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p')
    passed=$((passed + ${ran_passed:-0}))
    failed=$((failed + ${ran_failed:-0}))
    if [ "$status" -ne 0 ]; then
      [ -n "$ran_failed" ] || failed=$((failed + 1))
      failed_cases+=("$name $case (exit $status, log $log)")
    fi
  done
  echo "$name: $passed passed, $failed failed"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
done <"$build/windows-suites.txt"

for failure in "${failed_cases[@]}"; do echo "FAILED: $failure"; done
echo "Wine: $total_passed passed, $total_failed failed"
wineserver -k 2>/dev/null || true
[ "$total_failed" -eq 0 ] && [ ${#failed_cases[@]} -eq 0 ]
