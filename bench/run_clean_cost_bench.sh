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

source "$here/private_root.sh"
enter_private_root 12g "$here/$(basename "$0")" "$build" "$baseline" "$here" -- "$build" "$baseline" "$rounds"

tree=/million
echo "writing the tree: $tree"
/usr/bin/python3 "$here/make_tree.py" "$tree" million
cwd=$(mktemp -d /clean-cost.XXXXXX)
(cd "$cwd" && "$build/app/velkaro" scan "$tree" >/dev/null)
mv "$cwd/qv.xlsx" "$cwd/report.xlsx"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Wall-clock seconds swing with whatever else the machine runs; the processor seconds
# (user + system) of the process swing far less, so both are kept.
# "wall cpu" seconds of one command, run in cwd
timed() {
    (cd "$cwd" && /usr/bin/time -f "%e %U %S" -o "$cwd/time" "$@" >"$cwd/out" 2>/dev/null) || true
    awk '{ print $1, $2 + $3 }' "$cwd/time"
}
# "wall cpu moves" of a cleaning run over a fresh copy of the report
timed_clean() {
    cp "$cwd/report.xlsx" "$cwd/qv.xlsx"
    echo "$(timed "$@") $(grep -c "' -> '" "$cwd/out" || true)"
}
# "wall cpu" of restoring every journal of the run
restore_all() {
    local journal wall=0 cpu=0 w c
    for journal in "$cwd"/velkaro-moves-*.jsonl; do
        read -r w c < <(timed "$1/app/velkaro" restore "$journal")
        wall=$(awk -v a="$wall" -v b="$w" 'BEGIN { print a + b }'); cpu=$(awk -v a="$cpu" -v b="$c" 'BEGIN { print a + b }')
        rm -f "$journal"
    done
    echo "$wall $cpu"
}
per_move() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f\n", (n > 0 ? s * 1e6 / n : -1) }'; }

figures="dry real restore"
for name in baseline build; do for figure in $figures; do : >"$cwd/$name.$figure.wall"; : >"$cwd/$name.$figure.cpu"; done; done
for ((round = 1; round <= rounds; round++)); do
    for name in baseline build; do
        dir=$([[ $name == build ]] && echo "$build" || echo "$baseline")
        read -r dry_w dry_c dry_n < <(timed_clean "$dir/app/velkaro" clean --dry-run)
        read -r real_w real_c real_n < <(timed_clean "$dir/app/velkaro" clean)
        read -r restore_w restore_c < <(restore_all "$dir")
        if [[ -n $(find /bak -mindepth 1 -print -quit) ]]; then
            echo "the restore left files in the backup folder: the tree is no longer the same" >&2
            exit 1
        fi
        per_move "$dry_w" "$dry_n" >>"$cwd/$name.dry.wall"; per_move "$dry_c" "$dry_n" >>"$cwd/$name.dry.cpu"
        per_move "$real_w" "$real_n" >>"$cwd/$name.real.wall"; per_move "$real_c" "$real_n" >>"$cwd/$name.real.cpu"
        per_move "$restore_w" "$real_n" >>"$cwd/$name.restore.wall"; per_move "$restore_c" "$real_n" >>"$cwd/$name.restore.cpu"
        echo "round $round $name ($dry_n moves planned, $real_n made), µs per duplicate wall/cpu:" \
            "dry run $(tail -1 "$cwd/$name.dry.wall")/$(tail -1 "$cwd/$name.dry.cpu")," \
            "real run $(tail -1 "$cwd/$name.real.wall")/$(tail -1 "$cwd/$name.real.cpu")," \
            "restore $(tail -1 "$cwd/$name.restore.wall")/$(tail -1 "$cwd/$name.restore.cpu")"
    done
done
echo "== µs per duplicate, medians of $rounds rounds: baseline, this build, ratio"
for figure in $figures; do
    for clock in wall cpu; do
        a=$(median <"$cwd/baseline.$figure.$clock"); b=$(median <"$cwd/build.$figure.$clock")
        echo "$figure ($clock): $a $b $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b / a) }')"
    done
done
echo "(target: the real run within 1.3 of the baseline)"
