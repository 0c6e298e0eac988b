#!/usr/bin/env bash
# Builds the trees once (reproducible) and runs the scan benchmark on both.
# usage: bench/run_scan_bench.sh BUILD_DIR [WORK_DIR [ROUNDS]]
set -euo pipefail
build="${1:?usage: run_scan_bench.sh BUILD_DIR [WORK_DIR [ROUNDS]]}"
work="${2:-/tmp/velkaro-bench}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$work"
[[ -d "$work/small" ]] || python3 "$here/make_tree.py" "$work/small" small
[[ -d "$work/large" ]] || python3 "$here/make_tree.py" "$work/large" large
rounds="${3:-3}"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Runs scan_bench ROUNDS times on a tree, each round next to its own pipeline run.
rounds_of() {
    local ratios=()
    for ((round = 1; round <= rounds; round++)); do
        "$build/bench/scan_bench" "$1" >"$out" 2>/dev/null
        ratios+=("$(sed -n 's/^ratio scan \/ sha1sum: *//p' "$out")")
        echo "round $round: $(grep -E '^(velkaro scan|find|ratio|peak RSS)' "$out" | tr -s ' ' | paste -sd ';' -)"
    done
    echo "median ratio: $(printf '%s\n' "${ratios[@]}" | median)"
}
echo "== 100,000 files of 0-16 KiB, through the window (target: ratio <= 1.0)"
rounds_of "$work/small"
echo "== 16 files of 64 MiB, through the window (target: ratio <= 0.33, i.e. >= 3x the throughput)"
rounds_of "$work/large"
