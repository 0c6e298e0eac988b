#!/usr/bin/env bash
# The scan at scale: 1,000,000 files of 0-1 KiB (about 30% duplicates) on the disk, scanned
# by `velkaro scan` as a whole process, next to `find | xargs -0 -P2 -n 2000 sha1sum` on the
# same tree, the two in turn, warm cache, medians of ROUNDS rounds; then the same scan
# through the real window, offscreen (scan_bench), with the time from the scan's last line
# until the window is ready for a clean and the window's peak memory up to then; then the
# first move of a cleaning run. With the fingerprint cache: a first scan writing it, a warm
# rescan and, as root, a cold one.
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
# The scans' fingerprint cache: one of this run's own, never the user's.
export XDG_CACHE_HOME="$cwd/cache-home"
cache_db="$XDG_CACHE_HOME/velkaro/fingerprints.db"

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
    read -r v_s v_kib < <(cd "$cwd" && measure "$build/app/velkaro" scan --no-cache "$tree")
    echo "round $round: pipeline $p_s s, velkaro scan $v_s s, peak RSS $((v_kib / 1024)) MB"
    echo "$p_s" >>"$cwd/pipeline"; echo "$v_s" >>"$cwd/velkaro"; echo "$v_kib" >>"$cwd/rss"
done
p=$(median <"$cwd/pipeline"); v=$(median <"$cwd/velkaro"); r=$(median <"$cwd/rss")
echo "== 1,000,000 files of 0-1 KiB, medians of $rounds rounds"
echo "find | xargs -P2 sha1sum: $p s"
echo "velkaro scan:             $v s   ratio $(awk -v a="$v" -v b="$p" 'BEGIN { printf "%.3f", a / b }') (target <= 1.2)"
echo "velkaro peak RSS:         $((r / 1024)) MB (target <= 200 MB)"

# The fingerprint cache: a first scan that writes it (the cache emptied before each round),
# then a rescan of the unchanged tree, with what the rescan read: rchar counts every byte
# that read calls returned (the page cache's too), read_bytes what came from the disk.
echo "== the fingerprint cache, velkaro scan, medians of $rounds rounds (warm page cache)"
# "seconds peak_kib rchar read_bytes" of one run of the arguments, its children's I/O included
measure_io() {
    bash -c 'io() { awk -v k="$1" "\$1 == k\":\" { print \$2 }" /proc/$$/io; }
        r=$(io rchar); b=$(io read_bytes)
        /usr/bin/time -f "%e %M" -o "$0/time" "$@" >/dev/null 2>"$0/stderr" || { cat "$0/stderr" >&2; exit 1; }
        echo "$(cat "$0/time") $(($(io rchar) - r)) $(($(io read_bytes) - b))"' "$cwd" "$@"
}
: >"$cwd/first-cached"; : >"$cwd/first-cached-rss"; : >"$cwd/rescan"; : >"$cwd/rescan-rss"; : >"$cwd/rescan-rchar"
for ((round = 1; round <= rounds; round++)); do
    rm -rf "$XDG_CACHE_HOME"
    read -r f_s f_kib f_rchar _ < <(cd "$cwd" && measure_io "$build/app/velkaro" scan "$tree")
    read -r w_s w_kib w_rchar w_disk < <(cd "$cwd" && measure_io "$build/app/velkaro" scan "$tree")
    echo "round $round: first scan writing the cache $f_s s ($((f_kib / 1024)) MB, read $((f_rchar / 1048576)) MiB), rescan $w_s s ($((w_kib / 1024)) MB, read $((w_rchar / 1048576)) MiB, $((w_disk / 1048576)) MiB of it from the disk)"
    echo "$f_s" >>"$cwd/first-cached"; echo "$f_kib" >>"$cwd/first-cached-rss"
    echo "$w_s" >>"$cwd/rescan"; echo "$w_kib" >>"$cwd/rescan-rss"; echo "$w_rchar" >>"$cwd/rescan-rchar"
done
fc=$(median <"$cwd/first-cached"); w=$(median <"$cwd/rescan")
cache_bytes=$(stat -c %s "$cache_db")
cache_rows=$(/usr/bin/python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM fingerprints").fetchone()[0])' "$cache_db")
echo "first scan writing the cache: $fc s   ratio to the scan without it $(awk -v a="$fc" -v b="$v" 'BEGIN { printf "%.3f", a / b }') (target <= 1.1), peak RSS $(($(median <"$cwd/first-cached-rss") / 1024)) MB"
echo "rescan of the unchanged tree: $w s   ratio to the first scan $(awk -v a="$w" -v b="$v" 'BEGIN { printf "%.3f", a / b }') (target <= 0.3), to the pipeline $(awk -v a="$w" -v b="$p" 'BEGIN { printf "%.3f", a / b }'), peak RSS $(($(median <"$cwd/rescan-rss") / 1024)) MB"
echo "rescan read:                  $(($(median <"$cwd/rescan-rchar") / 1048576)) MiB in all (the tree's content: $(($(du -s --apparent-size -B1 "$tree" | cut -f1) / 1048576)) MiB)"
echo "cache on disk:                $((cache_bytes / 1048576)) MiB for $cache_rows files, $((cache_bytes / cache_rows)) bytes a file (target <= 150)"
# rchar above counts the cache's own pages too; the system calls tell the files apart.
if command -v strace >/dev/null; then
    (cd "$cwd" && strace -f -qq -c -e trace=openat,read,pread64 -o "$cwd/calls" "$build/app/velkaro" scan "$tree" >/dev/null)
    calls() { awk -v name="$1" '$NF == name { print $4 }' "$cwd/calls"; }
    echo "a rescan's system calls (strace, untimed): $(calls openat) openat, $(calls read) read (file content), $(calls pread64) pread64 (the cache's pages)"
fi
# Cold: the page cache dropped before each scan, as after a reboot or on a disk just plugged
# in; the cache itself is as the warm rounds left it, and is read from the disk too.
if [[ -w /proc/sys/vm/drop_caches ]]; then
    drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }
    : >"$cwd/cold-first"; : >"$cwd/cold-rescan"
    for ((round = 1; round <= rounds; round++)); do
        drop_caches
        read -r cf_s _ < <(cd "$cwd" && measure "$build/app/velkaro" scan --no-cache "$tree")
        drop_caches
        read -r cr_s _ _ cr_disk < <(cd "$cwd" && measure_io "$build/app/velkaro" scan "$tree")
        echo "round $round (cold): first scan $cf_s s, rescan $cr_s s ($((cr_disk / 1048576)) MiB from the disk)"
        echo "$cf_s" >>"$cwd/cold-first"; echo "$cr_s" >>"$cwd/cold-rescan"
    done
    cf=$(median <"$cwd/cold-first"); cr=$(median <"$cwd/cold-rescan")
    echo "cold rescan:                  $cr s   ratio to a cold first scan ($cf s) $(awk -v a="$cr" -v b="$cf" 'BEGIN { printf "%.3f", a / b }') (target <= 0.2)"
    pipeline  # warm again for what follows
else
    echo "cold rescan: not measured (the page cache can only be dropped as root)"
fi
echo "== the same scan through the window, offscreen, medians of $rounds rounds (each next to its own pipeline run)"
: >"$cwd/window-ratio"; : >"$cwd/window-rss"; : >"$cwd/window-scan-rss"; : >"$cwd/window-ready"; : >"$cwd/review-slowest"
for ((round = 1; round <= rounds; round++)); do
    # A first scan, as a user's first one: the window's cache is on and empty.
    rm -rf "$XDG_CACHE_HOME"
    (cd "$cwd" && "$build/bench/scan_bench" "$tree") >"$cwd/window" 2>/dev/null
    ratio=$(sed -n 's/^ratio scan \/ sha1sum: *//p' "$cwd/window")
    rss=$(sed -n 's/^peak RSS: \([0-9]*\) KiB.*/\1/p' "$cwd/window")
    scan_rss=$(sed -n 's/^peak RSS at the last line: \([0-9]*\) KiB.*/\1/p' "$cwd/window")
    ready=$(sed -n 's/^ready after the report: *\([0-9.]*\) s/\1/p' "$cwd/window")
    echo "round $round: $(sed -n 's/^velkaro scan: *//p' "$cwd/window") through the window, ratio $ratio, peak RSS $((rss / 1024)) MB ($((scan_rss / 1024)) MB at the scan's last line), ready $ready s after it"
    echo "$ratio" >>"$cwd/window-ratio"; echo "$rss" >>"$cwd/window-rss"
    echo "$scan_rss" >>"$cwd/window-scan-rss"; echo "$ready" >>"$cwd/window-ready"
    sed -n 's/^review: /  review: /p' "$cwd/window"
    sed -n 's/^\(peak RSS with the review opened: \)\([0-9]*\) KiB/  \1\2 KiB/p' "$cwd/window"
    sed -n 's/^review: .*slowest \([0-9.]*\) ms.*/\1/p' "$cwd/window" >>"$cwd/review-slowest"
done
echo "window scan ratio:        $(median <"$cwd/window-ratio") (target <= 1.2)"
echo "window peak RSS:          $(($(median <"$cwd/window-scan-rss") / 1024)) MB at the scan's last line (target <= 200 MB)"
# What follows the scan's last line is what a clean needs: the plan of moves, its forecast
# line and the review over it.
echo "view ready after the scan's last line: $(median <"$cwd/window-ready") s (target: view ready <= 1 s)"
echo "window peak RSS with the view: $(($(median <"$cwd/window-rss") / 1024)) MB (target: window peak RSS with the view <= 250 MB)"
echo "slowest page of the review, every group opened: $(median <"$cwd/review-slowest") ms (no stall: well under 100 ms)"

# The cleaning run over the scan's report (1,000,000 rows, about 300,000 duplicates), as a
# dry run, so that the tree stays for the next time: it reads, selects and confirms every
# move exactly like a real run, and moves nothing.
echo "== clean --dry-run over the 1,000,000-row report, medians of $rounds rounds (targets: first move within 3 s, peak RSS <= 250 MB)"
(cd "$cwd" && "$build/app/velkaro" scan "$tree" >/dev/null)
: >"$cwd/first"; : >"$cwd/clean-rss"
for ((round = 1; round <= rounds; round++)); do
    (cd "$cwd" && /usr/bin/time -f "%e %M" -o "$cwd/clean-time" "$build/app/velkaro" clean --dry-run 2>/dev/null) |
        /usr/bin/python3 -c '
import sys, time
start = time.monotonic(); first = None; moves = 0
for line in sys.stdin:
    if "\x27 -> \x27" in line:
        moves += 1
        if first is None: first = time.monotonic() - start
print("%.2f %d" % (first if first is not None else -1, moves))
' >"$cwd/clean-first"
    read -r first moves <"$cwd/clean-first"
    read -r c_s c_kib <"$cwd/clean-time"
    echo "round $round: $moves moves, first move after $first s, whole dry run $c_s s, peak RSS $((c_kib / 1024)) MB"
    echo "$first" >>"$cwd/first"; echo "$c_kib" >>"$cwd/clean-rss"
done
echo "first move after:         $(median <"$cwd/first") s (target <= 3 s)"
echo "clean peak RSS:           $(($(median <"$cwd/clean-rss") / 1024)) MB (target <= 250 MB)"
