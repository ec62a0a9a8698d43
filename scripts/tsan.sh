#!/usr/bin/env bash
# The threaded tests under ThreadSanitizer (its own build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The same configuration as the TSan stage of scripts/test.sh (no Qt).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEST_SANITIZE=thread -DKEST_BUILD_BENCH=OFF -DKEST_BUILD_UI=OFF
cmake --build build-tsan -j "${KEST_JOBS:-$(nproc)}"
cd build-tsan && ctest --output-on-failure -j "${KEST_JOBS:-$(nproc)}" --timeout 600 "$@"
