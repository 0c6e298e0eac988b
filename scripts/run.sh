#!/usr/bin/env bash
# Installs what is missing, builds a Release build and opens the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKARO_BENCH=OFF >/dev/null
cmake --build build/release --target velkaro -j"$(nproc)"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "run.sh: no display found; opening the window on a virtual screen (xvfb-run)" >&2
    exec xvfb-run -a -s "-screen 0 1280x800x24" build/release/app/velkaro "$@"
fi
exec build/release/app/velkaro "$@"
