#!/usr/bin/env bash
# Builds and starts the standard console (or, with
# KEST_CONSOLE=kesthue, the RGB console). Options go to the program, e.g.
# --channels 48.
set -euo pipefail
cd "$(dirname "$0")/.."
prog="${KEST_CONSOLE:-kestdesk}"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "$prog needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  exit 1
fi
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${KEST_JOBS:-$(nproc)}" --target "$prog"
exec "build/bin/$prog" "$@"
