#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test; then
# builds the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer in a second tree and runs it there too
# (SANITIZE=0 skips that run; JOBS=N sets the parallel build jobs, default all
# cores, TEST_JOBS=N the tests run at once, default twice as many).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
SANITIZE=${SANITIZE:-1}
jobs=${JOBS:-$(nproc)}
# Most tests spend their time waiting on their emulated devices and windows,
# not computing: twice as many run at once as there are cores.
test_jobs=${TEST_JOBS:-$((2 * jobs))}
# Both trees build at -O1 without debug information, which takes half the
# time of -O2 with it (DEBUG_INFO=1 adds -g to both, for a debugger); the
# sanitizer tree builds the tests' own units at -O0 (cmake/Vistamon.cmake).
opt="-O1"
if [ "${DEBUG_INFO:-0}" = 1 ]; then opt="-O1 -g"; fi
# Widget tests (and their listing at discovery) need no display.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# The benchmarks are built here too: each runs once with its shortest
# settings (label bench-smoke), so that one that hangs or stops measuring
# fails the run. The sanitizer tree leaves them out.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="$opt -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="$opt -DNDEBUG" \
  -DVISTAMON_TESTS=ON -DVISTAMON_BENCH=ON
cmake --build "$BUILD_DIR" -j "$jobs"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$test_jobs" --timeout 300)

if [ "$SANITIZE" = 1 ]; then
  # Asserts stay on in this tree.
  cmake -S . -B "$ASAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$opt" -DCMAKE_CXX_FLAGS_RELEASE="$opt" \
    -DVISTAMON_TESTS=ON -DVISTAMON_SANITIZE=ON -DVISTAMON_BENCH=OFF
  cmake --build "$ASAN_BUILD_DIR" -j "$jobs"
  # Leaks are checked at every test's exit; the only ones suppressed are the
  # font caches Qt keeps until the process ends (scripts/lsan.supp), which
  # need whole allocation stacks to be told apart (Qt has no frame pointers).
  # The leak check does not follow its own record of the threads' dynamic TLS
  # blocks (intercept_tls_get_addr=0): at times it scanned a stale range there
  # and crashed ("Tracer caught signal 11") after a test had passed. The
  # blocks stay reachable through each thread's TLS vector, which is checked.
  export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:intercept_tls_get_addr=0
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$ASAN_BUILD_DIR" && ctest --output-on-failure -j "$test_jobs" --timeout 600)
fi
