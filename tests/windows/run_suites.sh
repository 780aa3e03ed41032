#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# Runs the Windows test suites under Wine: run_suites.sh BUILD_DIR WORK_DIR. A suite declared
# CASE_BY_CASE in tests/windows/CMakeLists.txt (those that drive COM ports) runs each test case in
# its own process with fresh null-modems, as ctest does on Linux; the others run whole. Two
# workers, each with a prefix and COM pairs of its own, take the runs from one queue. Prints each
# suite's result; exits non-zero if any case failed.
set -uo pipefail
# Test filters hold "*": no file name expansion.
set -f
build=$1
work=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_env.sh
source "$here/wine_env.sh"
workers=${P05A_WINE_WORKERS:-2}

rm -rf "$work"
mkdir -p "$work/logs" "$work/results"
# One prefix booted, the workers' copied from it.
export P05A_WINE_TEMPLATE=${P05A_WINE_TEMPLATE:-$work/template}
new_prefix "$work/list" || exit 1
export QT_QPA_PLATFORM=offscreen

# The queue: one line a run, "suite-name<TAB>suite-path<TAB>filter", in the list's order.
queue=$work/queue.txt
: >"$queue"
while read -r how suite; do
  [ -n "$suite" ] || continue
  name=$(basename "$suite" .exe)
  if [[ $how == case-by-case ]]; then
    cases=$(wine "$suite" --gtest_list_tests 2>/dev/null | tr -d '\r' | awk '
      /^[^ ]/ { sub(/ .*/, ""); group = $0; next }
      /^  / { sub(/^  /, ""); sub(/ .*/, ""); print group $0 }')
    [ -n "$cases" ] || { echo "$name lists no test cases" >&2; exit 1; }
  else
    cases='*'
  fi
  for case in $cases; do printf '%s\t%s\t%s\n' "$name" "$suite" "$case" >>"$queue"; done
done <"$build/windows-suites.txt"
wineserver -k 2>/dev/null || true
total=$(wc -l <"$queue")
echo "$total runs on $workers Wine prefixes"

# next_run: the number of the next line of the queue to run (from 1), or nothing when all are taken.
echo 0 >"$work/taken"
next_run() {
  (
    flock 9
    local taken
    taken=$(<"$work/taken")
    [ "$taken" -lt "$total" ] || exit 0
    echo $((taken + 1)) | tee "$work/taken"
  ) 9>"$work/taken.lock"
}

# worker N: runs what the queue holds in a prefix of its own; each run's result goes to
# results/LINE as "passed failed status log".
worker() {
  local folder=$work/worker$1 line name suite case log status ran_passed ran_failed
  new_prefix "$folder" >"$folder.log" 2>&1 || { cat "$folder.log" >&2; return 1; }
  trap stop_pairs EXIT
  while line=$(next_run) && [ -n "$line" ]; do
    IFS=$'\t' read -r name suite case < <(sed -n "${line}p" "$queue")
    # Parametrised cases hold "/" in their names; a log name must not.
    log=$work/logs/$name.$([ "$case" = '*' ] && echo all || echo "${case//\//_}").log
    # A run whose COM pairs never came is a failure that says so in its log.
    if ! start_pairs 2>"$log"; then
      stop_pairs
      echo "0 1 1 $log" >"$work/results/$line"
      continue
    fi
    timeout 300 wine "$suite" "--gtest_filter=$case" >"$log" 2>&1
    status=$?
    stop_pairs
    ran_passed=$(tr -d '\r' <"$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p')
    ran_failed=$(tr -d '\r' <"$log" | sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p')
    echo "${ran_passed:-0} ${ran_failed:--} $status $log" >"$work/results/$line"
  done
  wineserver -k 2>/dev/null || true
}

pids=()
for n in $(seq "$workers"); do
  worker "$n" &
  pids+=($!)
done
# The runs take minutes: say how far they are every 20 s or so.
begun=$SECONDS
while :; do
  running=0
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=1; done
  [ $running -eq 1 ] || break
  for _ in $(seq 40); do
    sleep 0.5
    running=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=1; done
    [ $running -eq 1 ] || break
  done
  [ $running -eq 1 ] && echo "Wine: $(find "$work/results" -type f | wc -l) of $total runs done, $((SECONDS - begun)) s so far"
done
for pid in "${pids[@]}"; do wait "$pid" || echo "a Wine worker failed (status $?)" >&2; done

# The results in the queue's order, summed by suite.
total_passed=0
total_failed=0
failed_cases=()
previous=
passed=0
failed=0
say_suite() {
  [ -n "$previous" ] || return 0
  echo "$previous: $passed passed, $failed failed"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}
line=0
while IFS=$'\t' read -r name suite case; do
  line=$((line + 1))
  if [ "$name" != "$previous" ]; then
    say_suite
    previous=$name
    passed=0
    failed=0
  fi
  result=$work/results/$line
  if [ ! -f "$result" ]; then
    failed=$((failed + 1))
    failed_cases+=("$name $case (never ran)")
    continue
  fi
  read -r ran_passed ran_failed status log <"$result"
  passed=$((passed + ran_passed))
  [ "$ran_failed" = - ] || failed=$((failed + ran_failed))
  if [ "$status" -ne 0 ]; then
    [ "$ran_failed" != - ] || failed=$((failed + 1))
    failed_cases+=("$name $case (exit $status, log $log)")
  fi
done <"$queue"
say_suite

for failure in "${failed_cases[@]}"; do echo "FAILED: $failure"; done
echo "Wine: $total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ] && [ ${#failed_cases[@]} -eq 0 ]
