#!/usr/bin/env bash
# The scan at scale: 1,000,000 files of 0-1 KiB (about 30% duplicates) on the disk, scanned
# by `velkaro scan` as a whole process, next to `find | xargs -0 -P2 -n 2000 sha1sum` on the
# same tree, the two in turn, warm cache, medians of ROUNDS rounds; then the same scan
# through the real window, offscreen (scan_bench), once.
# usage: bench/run_million_bench.sh BUILD_DIR [WORK_DIR [ROUNDS]]
# Needs GNU time (/usr/bin/time) for the peak memory of each process.
set -euo pipefail
build="$(cd "${1:?usage: run_million_bench.sh BUILD_DIR [WORK_DIR [ROUNDS]]}" && pwd)"
work="${2:-/var/tmp/velkaro-bench}"
rounds="${3:-3}"
here="$(cd "$(dirname "$0")" && pwd)"
tree="$work/million"
mkdir -p "$work"
if [[ ! -f "$tree.complete" ]]; then
    rm -rf "$tree"
    echo "writing the tree (once): $tree"
    /usr/bin/python3 "$here/make_tree.py" "$tree" million
    touch "$tree.complete"
fi
cwd=$(mktemp -d)
trap 'rm -rf "$cwd"' EXIT

pipeline() {
    find "$tree" -type f -print0 | xargs -0 -P2 -n 2000 sha1sum >/dev/null
}
# "seconds peak_kib" of one run of the arguments
measure() {
    /usr/bin/time -f "%e %M" -o "$cwd/time" "$@" >/dev/null 2>"$cwd/stderr" || { cat "$cwd/stderr" >&2; exit 1; }
    cat "$cwd/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

pipeline  # warms the page cache
: >"$cwd/pipeline" ; : >"$cwd/velkaro"; : >"$cwd/rss"
for ((round = 1; round <= rounds; round++)); do
    read -r p_s _ < <(measure bash -c "$(declare -f pipeline); tree='$tree'; pipeline")
    read -r v_s v_kib < <(cd "$cwd" && measure "$build/app/velkaro" scan "$tree")
    echo "round $round: pipeline $p_s s, velkaro scan $v_s s, peak RSS $((v_kib / 1024)) MB"
    echo "$p_s" >>"$cwd/pipeline"; echo "$v_s" >>"$cwd/velkaro"; echo "$v_kib" >>"$cwd/rss"
done
p=$(median <"$cwd/pipeline"); v=$(median <"$cwd/velkaro"); r=$(median <"$cwd/rss")
echo "== 1,000,000 files of 0-1 KiB, medians of $rounds rounds"
echo "find | xargs -P2 sha1sum: $p s"
echo "velkaro scan:             $v s   ratio $(awk -v a="$v" -v b="$p" 'BEGIN { printf "%.3f", a / b }') (target <= 1.2)"
echo "velkaro peak RSS:         $((r / 1024)) MB (target <= 200 MB)"
echo "== the same scan through the window, offscreen, once"
(cd "$cwd" && "$build/bench/scan_bench" "$tree")
