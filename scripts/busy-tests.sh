#!/usr/bin/env bash
# Runs the tests of a build tree (default build/) the way a busy machine runs
# them, in one of two forms. A test that only passes on an idle machine fails
# in either.
#   scripts/busy-tests.sh [tree [regex]]
#     Every test on one processor (CORE=N, default the last one) beside a
#     shell loop that keeps that processor busy, the end-to-end tests (E2E in
#     their names) two at a time and the others one at a time (TEST_JOBS=N
#     sets that).
#   CORES=11-14 TEST_JOBS=24 [ROUNDS=N] scripts/busy-tests.sh [tree [regex]]
#   scripts/busy-tests.sh --cores 11-14 --jobs 24 [--rounds N] [tree [regex]]
#     Oversubscribed: the whole suite at once, TEST_JOBS tests at a time on
#     the processors CORES names (a taskset list; six tests per processor
#     starve threads as a crowded machine does), ROUNDS times over (default
#     1); each round's failures are listed, and the run fails when any round
#     did.
# A regular expression after the tree runs only the tests whose names it
# matches. The tree is built already (scripts/test.sh, or cmake --build); a
# tree built with VISTAMON_SANITIZE runs with the sanitizer options of
# scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=${CORES:-}
test_jobs=${TEST_JOBS:-}
rounds=${ROUNDS:-1}
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=${2:?--cores needs a processor list}; shift 2 ;;
    --jobs) test_jobs=${2:?--jobs needs a number}; shift 2 ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    --) shift; break ;;
    -*) echo "busy-tests: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
# A tree given is taken from the folder the script is started in.
tree=${1:-$root/build}
pattern=${2:-.}
if [ ! -f "$tree/CTestTestfile.cmake" ]; then
  echo "busy-tests: $tree is no build tree with tests (build it first)" >&2
  exit 2
fi
tree=$(cd "$tree" && pwd)
command -v taskset >/dev/null || { echo "busy-tests: taskset is missing (package util-linux)" >&2; exit 2; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
timeout=300
if grep -q '^VISTAMON_SANITIZE:BOOL=ON' "$tree/CMakeCache.txt"; then
  export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:intercept_tls_get_addr=0
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  timeout=600
fi
if ! [[ $rounds =~ ^[1-9][0-9]*$ && $test_jobs =~ ^([1-9][0-9]*)?$ ]]; then
  echo "busy-tests: jobs and rounds are whole numbers from 1" >&2
  exit 2
fi
cd "$tree"
# A run of no test passes nothing. (grep reads the whole listing: cut off
# mid-way, ctest would fail the pipe.)
if ! ctest -N -R "$pattern" 2>/dev/null | grep '^ *Test *#' >/dev/null; then
  echo "busy-tests: no test in $tree matches $pattern" >&2
  exit 2
fi

if [ -n "$cores" ]; then
  # Six tests a processor, unless told otherwise.
  if [ -z "$test_jobs" ]; then
    count=$(taskset -c "$cores" nproc) || { echo "busy-tests: bad processor list $cores" >&2; exit 2; }
    test_jobs=$((6 * count))
  fi
  failed=0
  for round in $(seq 1 "$rounds"); do
    echo "busy-tests: round $round of $rounds: the tests of $tree on processors $cores, $test_jobs at a time"
    if taskset -c "$cores" ctest --output-on-failure -j "$test_jobs" --timeout "$timeout" -R "$pattern"; then
      echo "busy-tests: round $round passed"
    else
      echo "busy-tests: round $round failed"
      failed=$((failed + 1))
    fi
  done
  echo "busy-tests: $failed of $rounds rounds failed"
  [ "$failed" = 0 ]
  exit
fi

core=${CORE:-$(($(nproc) - 1))}
test_jobs=${test_jobs:-1}

# The busy process: a loop of the shell's own, on the tests' processor.
taskset -c "$core" bash -c 'while :; do :; done' &
busy=$!
trap 'kill "$busy" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

# The tests by number, the end-to-end ones apart.
e2e=()
others=()
while read -r number name; do
  case $name in
    *E2E*) e2e+=("$number") ;;
    *) others+=("$number") ;;
  esac
done < <(ctest -N -R "$pattern" 2>/dev/null | sed -n 's/^ *Test *#\([0-9]*\): \(.*\)$/\1 \2/p')
# ctest -I takes a start, an end and a stride (none here), then test numbers.
numbers() { local IFS=,; echo "0,0,0,$*"; }

status=0
if [ ${#others[@]} -gt 0 ]; then
  echo "busy-tests: ${#others[@]} tests of $tree on processor $core beside a busy loop, $test_jobs at a time"
  taskset -c "$core" ctest --output-on-failure -j "$test_jobs" --timeout "$timeout" -I "$(numbers "${others[@]}")" || status=1
fi
if [ ${#e2e[@]} -gt 0 ]; then
  echo "busy-tests: ${#e2e[@]} end-to-end tests of $tree on processor $core beside a busy loop, two at a time"
  taskset -c "$core" ctest --output-on-failure -j 2 --timeout "$timeout" -I "$(numbers "${e2e[@]}")" || status=1
fi
exit "$status"
