#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: a normal build, then the same
# tests under ASan+UBSan, then under TSan (all but the window tests), then
# the fuzz targets for a bounded time. After the normal build's tests,
# scripts/install-check.sh installs it into a scratch root, runs the
# installed programs and builds the Debian package.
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

# The install check of the normal build: every check it makes counts as a
# test in the summary.
install_check() {
  local log="$1/install-check.log" rc=0
  scripts/install-check.sh "$1" | tee "$log" || rc=$?
  local line
  line=$(grep -E "^install check: [0-9]+ passed, [0-9]+ failed$" "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    PASSED=$((PASSED + $(echo "$line" | sed -E 's/.*: ([0-9]+) passed.*/\1/')))
    FAILED=$((FAILED + $(echo "$line" | sed -E 's/.*, ([0-9]+) failed/\1/')))
  elif [ "$rc" -eq 0 ]; then
    rc=1
  fi
  if [ "$rc" -ne 0 ]; then
    [ -n "$line" ] || FAILED=$((FAILED + 1))
    summary
    exit "$rc"
  fi
}

# The TSan build (scripts/tsan.sh configures the same).
TSAN_CONFIG="-DCMAKE_BUILD_TYPE=Debug -DKEST_SANITIZE=thread -DKEST_BUILD_BENCH=OFF -DKEST_BUILD_UI=OFF"

PASSED=0
FAILED=0
SKIPPED=0
summary() { echo "tests: $PASSED passed, $FAILED failed, $SKIPPED skipped"; }

# Every skipped test with the reason it gave (the line after gtest's
# "Skipped"), read from ctest's JUnit report.
skip_reasons() {
  awk '
    /<testcase / { name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
                   notrun = ($0 ~ /status="notrun"/ || $0 ~ /status="disabled"/); reason = ""; grab = 0 }
    notrun && grab == 1 { reason = $0; grab = 2 }
    notrun && / Skipped$/ && grab == 0 { grab = 1 }
    /<\/testcase>/ { if (notrun) { if (reason == "") reason = "(no reason given)"
                      gsub(/&lt;/, "<", reason); gsub(/&gt;/, ">", reason); gsub(/&quot;/, "\"", reason)
                      gsub(/&apos;/, "\047", reason); gsub(/&amp;/, "\\&", reason)
                      print "skipped: " name ": " reason }
                      notrun = 0 }
  ' "$1"
}

run_suite() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$JOBS"
  local log="$dir/ctest-summary.log" junit
  junit="$(cd "$dir" && pwd)/ctest-junit.xml"
  local rc=0
  rm -f "$junit"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 300 --output-junit "$junit") | tee "$log" || rc=$?
  # ctest counts a skipped test as passed in "N% tests passed, F tests failed
  # out of T"; the skipped ones are listed under "did not run".
  local line total failed skipped
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
    failed=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')
    skipped=$(awk '/^The following tests did not run:/ { on = 1; next }
                   on && /^[[:space:]]+[0-9]+ - / { n++; next }
                   on { on = 0 }
                   END { print n + 0 }' "$log")
    PASSED=$((PASSED + total - failed - skipped))
    FAILED=$((FAILED + failed))
    SKIPPED=$((SKIPPED + skipped))
  fi
  if [ -f "$junit" ]; then
    skip_reasons "$junit" | tee -a "$log"
  fi
  if [ "$rc" -ne 0 ]; then
    summary
    exit "$rc"
  fi
}

echo "== build and test (RelWithDebInfo)"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== install, run the installed programs, build the Debian package"
install_check build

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

summary
