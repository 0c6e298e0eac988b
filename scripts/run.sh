#!/usr/bin/env bash
# Installs what is missing, builds a Release build and opens the window; with arguments,
# runs the command line instead (bash scripts/run.sh --help).
set -euo pipefail
# The command line works on the caller's folder (relative paths, qv.xlsx, the journals),
# so the build runs in a subshell and the caller's working directory stays.
repo=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -eq 0 && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    cat >&2 <<'TEXT'
run.sh: no display found, so the window cannot open here. Use the command line instead:
  bash scripts/run.sh scan FOLDER            fingerprint FOLDER, write qv.xlsx here
  bash scripts/run.sh clean --dry-run        list the moves a clean would make
  bash scripts/run.sh clean                  move the duplicates into /bak
  bash scripts/run.sh restore JOURNAL        move them back (velkaro-moves-*.jsonl)
  bash scripts/run.sh --help                 all commands and exit statuses
TEXT
    exit 1
fi
(
    cd "$repo"
    bash scripts/setup.sh run
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKARO_BENCH=OFF >/dev/null
    cmake --build build/release --target velkaro -j"$(nproc)" >&2
)
exec "$repo/build/release/app/velkaro" "$@"
