#!/usr/bin/env bash
# What a cleaning run costs per duplicate on the million-file tree of run_million_bench.sh
# (about 300,000 duplicates): a dry run, and a real run followed by `velkaro restore`, with
# the moves on one volume. Each build runs in turn, round after round, and the figures are
# medians with the ratio of BUILD_DIR to BASELINE_BUILD_DIR (for example a build of the
# previous commit: git worktree add /tmp/baseline HEAD~1, then build it there).
# usage: bench/run_clean_cost_bench.sh BUILD_DIR BASELINE_BUILD_DIR [ROUNDS]
# Runs as root, in a mount namespace of its own whose root is a fresh tmpfs holding the tree
# and its backup folder /bak: the machine's /bak is never touched, and every move is a
# rename within one mount (a /bak bound from elsewhere would be another mount, where a
# rename fails and every move becomes a copy). Being in memory, the figures are the cost of
# the run's own work; each fsync is nearly free here, and costs a disk round trip on a disk.
set -euo pipefail
usage="usage: run_clean_cost_bench.sh BUILD_DIR BASELINE_BUILD_DIR [ROUNDS]"
build="$(cd "${1:?$usage}" && pwd)"
baseline="$(cd "${2:?$usage}" && pwd)"
rounds="${3:-3}"
here="$(cd "$(dirname "$0")" && pwd)"

if [[ -z ${VELKARO_BENCH_PRIVATE:-} ]]; then
    export VELKARO_BENCH_PRIVATE=1
    exec unshare --mount --propagation private -- bash "$0" "$build" "$baseline" "$rounds"
fi
if [[ -z ${VELKARO_BENCH_ROOT:-} ]]; then
    root=$(mktemp -d /tmp/velkaro-clean-cost.XXXXXX)
    mount -t tmpfs -o size=12g tmpfs "$root"
    for dir in /usr /bin /sbin /lib /lib64 /etc /dev /proc "$build" "$baseline" "$here"; do
        [[ -e $dir ]] || continue
        mkdir -p "$root$dir"
        mount --rbind "$dir" "$root$dir"
    done
    mkdir -p "$root/tmp" "$root/bak"
    export VELKARO_BENCH_ROOT=1
    exec chroot "$root" bash "$here/$(basename "$0")" "$build" "$baseline" "$rounds"
fi

tree=/million
echo "writing the tree: $tree"
/usr/bin/python3 "$here/make_tree.py" "$tree" million
cwd=$(mktemp -d /clean-cost.XXXXXX)
(cd "$cwd" && "$build/app/velkaro" scan "$tree" >/dev/null)
mv "$cwd/qv.xlsx" "$cwd/report.xlsx"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# "seconds moves" of one command whose output lists its moves, run in cwd on a fresh report
timed_run() {
    local out="$cwd/out" start end
    cp "$cwd/report.xlsx" "$cwd/qv.xlsx"
    start=$(date +%s.%N)
    (cd "$cwd" && "$@" >"$out" 2>/dev/null) || true
    end=$(date +%s.%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $(grep -c "' -> '" "$out" || true)"
}
restore_all() {
    local journal start end
    start=$(date +%s.%N)
    for journal in "$cwd"/velkaro-moves-*.jsonl; do
        (cd "$cwd" && "$1/app/velkaro" restore "$journal" >/dev/null 2>&1) || true
        rm -f "$journal"
    done
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
per_move() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f", (n > 0 ? s * 1e6 / n : -1) }'; }

for name in baseline build; do : >"$cwd/$name.dry"; : >"$cwd/$name.real"; : >"$cwd/$name.restore"; done
for ((round = 1; round <= rounds; round++)); do
    for name in baseline build; do
        dir=$([[ $name == build ]] && echo "$build" || echo "$baseline")
        read -r dry_s dry_n < <(timed_run "$dir/app/velkaro" clean --dry-run)
        read -r real_s real_n < <(timed_run "$dir/app/velkaro" clean)
        restore_s=$(restore_all "$dir")
        if [[ -n $(find /bak -mindepth 1 -print -quit) ]]; then
            echo "the restore left files in the backup folder: the tree is no longer the same" >&2
            exit 1
        fi
        echo "round $round $name: dry run $(per_move "$dry_s" "$dry_n") µs x $dry_n, real run $(per_move "$real_s" "$real_n") µs x $real_n, restore $(per_move "$restore_s" "$real_n") µs per duplicate"
        per_move "$dry_s" "$dry_n" >>"$cwd/$name.dry"
        per_move "$real_s" "$real_n" >>"$cwd/$name.real"
        per_move "$restore_s" "$real_n" >>"$cwd/$name.restore"
    done
done
echo "== time per duplicate, medians of $rounds rounds (µs): baseline, this build, ratio"
for figure in dry real restore; do
    a=$(median <"$cwd/baseline.$figure"); b=$(median <"$cwd/build.$figure")
    echo "$figure: $a $b $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b / a) }')"
done
echo "(target: the real run within 1.3 of the baseline)"
