#!/usr/bin/env bash
# Builds the trees once (reproducible) and runs the scan benchmark on both.
# usage: bench/run_scan_bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build="${1:?usage: run_scan_bench.sh BUILD_DIR [WORK_DIR]}"
work="${2:-/tmp/velkaro-bench}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$work"
[[ -d "$work/small" ]] || python3 "$here/make_tree.py" "$work/small" small
[[ -d "$work/large" ]] || python3 "$here/make_tree.py" "$work/large" large
echo "== 100,000 files of 0-16 KiB (target: ratio <= 0.8, peak RSS < 100 MB)"
"$build/bench/scan_bench" "$work/small"
echo "== 16 files of 64 MiB (target: ratio <= 0.33, i.e. >= 3x the throughput)"
"$build/bench/scan_bench" "$work/large"
