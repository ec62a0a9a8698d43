#!/usr/bin/env bash
# Builds everything and starts the manager program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${KEST_JOBS:-$(nproc)}"
if [ -x build/bin/kestrom ]; then
  exec build/bin/kestrom "$@"
fi
echo "run.sh: the build did not make build/bin/kestrom" >&2
exit 1
