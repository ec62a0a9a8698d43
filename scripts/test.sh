#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: a normal build, then the same
# tests under ASan+UBSan, then under TSan (all but the window tests), then
# the fuzz targets for a bounded time.
#   scripts/test.sh            everything
#   KEST_SKIP_ASAN=1 ...       no ASan build
#   KEST_SKIP_TSAN=1 ...       no TSan build
#   KEST_SKIP_FUZZ=1 ...       no fuzzing
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${KEST_JOBS:-$(nproc)}

scripts/setup.sh

export QT_QPA_PLATFORM=offscreen

# The TSan build (scripts/tsan.sh configures the same).
TSAN_CONFIG="-DCMAKE_BUILD_TYPE=Debug -DKEST_SANITIZE=thread -DKEST_BUILD_BENCH=OFF -DKEST_BUILD_UI=OFF"

PASSED=0
FAILED=0
run_suite() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$JOBS"
  local log="$dir/ctest-summary.log"
  local rc=0
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 300) | tee "$log" || rc=$?
  # "N% tests passed, F tests failed out of T"
  local line total failed
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1 || true)
  total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
  failed=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')
  if [ -n "$line" ]; then
    PASSED=$((PASSED + total - failed))
    FAILED=$((FAILED + failed))
  fi
  if [ "$rc" -ne 0 ]; then
    echo "tests: $PASSED passed, $FAILED failed"
    exit "$rc"
  fi
}

echo "== build and test (RelWithDebInfo)"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "${KEST_SKIP_ASAN:-0}" != "1" ]; then
  echo "== build and test under ASan+UBSan"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKEST_SANITIZE=address -DKEST_BUILD_BENCH=OFF
fi

if [ "${KEST_SKIP_TSAN:-0}" != "1" ]; then
  # Every test but the windows' (Qt is not built for TSan); the threaded code
  # is what it is for.
  echo "== build and test under TSan"
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  run_suite build-tsan $TSAN_CONFIG
fi

if [ "${KEST_SKIP_FUZZ:-0}" != "1" ] && [ -x scripts/fuzz.sh ]; then
  echo "== fuzz targets"
  scripts/fuzz.sh
fi

echo "tests: $PASSED passed, $FAILED failed"
