#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (KEST_FUZZ_SECONDS, default 60) on its seed corpus. A crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${KEST_FUZZ_SECONDS:-60}
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipping"; exit 0
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKEST_SANITIZE=address \
  -DKEST_FUZZ=ON -DKEST_BUILD_TESTS=ON -DKEST_BUILD_BENCH=OFF -DKEST_BUILD_UI=OFF >/dev/null
targets=$(ls tests/fuzz/*.cmake 2>/dev/null | xargs -r -n1 basename | sed 's/\.cmake$//')
[ -z "$targets" ] && { echo "fuzz: no targets"; exit 0; }
cmake --build build-fuzz -j "${KEST_JOBS:-$(nproc)}" --target $targets
for t in $targets; do
  corpus=$(mktemp -d)
  [ -d "tests/fuzz/corpus/$t" ] && cp -r "tests/fuzz/corpus/$t/." "$corpus/"
  echo "fuzz: $t for ${SECONDS_EACH}s"
  ASAN_OPTIONS=detect_leaks=1 "build-fuzz/bin/$t" -max_total_time="$SECONDS_EACH" -max_len=65536 \
    -print_final_stats=1 "$corpus" 2>&1 | tail -n 5
  rm -rf "$corpus"
done
