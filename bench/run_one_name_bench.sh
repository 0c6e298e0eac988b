#!/usr/bin/env bash
# What a cleaning run costs when every copy of a group has one name, so that each backup
# name past the first needs a number: groups of 2000, 4000 and 8000 copies of IMG_0001.jpg,
# each in a folder of its own. A cost that grows with the square of the copies shows as a
# time that quadruples where the copies double. Each build runs in turn, round after
# round; the figures are medians of the real run's wall time, with the ratio of BUILD_DIR
# to BASELINE_BUILD_DIR. The tree goes back in place with `velkaro restore` between runs.
# usage: bench/run_one_name_bench.sh BUILD_DIR BASELINE_BUILD_DIR [ROUNDS]
# Runs as root in a tmpfs root of its own (private_root.sh): every move is a rename.
set -euo pipefail
usage="usage: run_one_name_bench.sh BUILD_DIR BASELINE_BUILD_DIR [ROUNDS]"
build="$(cd "${1:?$usage}" && pwd)"
baseline="$(cd "${2:?$usage}" && pwd)"
rounds="${3:-3}"
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/private_root.sh"
enter_private_root 2g "$here/$(basename "$0")" "$build" "$baseline" "$here" -- "$build" "$baseline" "$rounds"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Wall seconds of one command, run in the folder $cwd.
timed() {
    (cd "$cwd" && /usr/bin/time -f "%e" -o "$cwd/time" "$@" >"$cwd/out" 2>/dev/null) || true
    cat "$cwd/time"
}

echo "== copies of one name: seconds of the real run, medians of $rounds rounds: baseline, this build, ratio"
for copies in 2000 4000 8000; do
    tree=/one-name-$copies
    for ((i = 0; i < copies; i++)); do mkdir -p "$tree/$i"; done
    head -c 4096 /dev/urandom >/tmp/content
    for ((i = 0; i < copies; i++)); do cp /tmp/content "$tree/$i/IMG_0001.jpg"; done
    cwd=$(mktemp -d /one-name.XXXXXX)
    (cd "$cwd" && "$build/app/velkaro" scan "$tree" >/dev/null)
    mv "$cwd/qv.xlsx" "$cwd/report.xlsx"
    : >"$cwd/baseline.times"
    : >"$cwd/build.times"
    for ((round = 1; round <= rounds; round++)); do
        for name in baseline build; do
            dir=$([[ $name == build ]] && echo "$build" || echo "$baseline")
            cp "$cwd/report.xlsx" "$cwd/qv.xlsx"
            timed "$dir/app/velkaro" clean >>"$cwd/$name.times"
            for journal in "$cwd"/velkaro-moves-*.jsonl; do
                "$build/app/velkaro" restore "$journal" >/dev/null
                rm -f "$journal"
            done
            if [[ -n $(find /bak -mindepth 1 -print -quit) ]]; then
                echo "the restore left files in the backup folder" >&2
                exit 1
            fi
        done
    done
    a=$(median <"$cwd/baseline.times")
    b=$(median <"$cwd/build.times")
    echo "$copies copies: $a $b $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b / a) }')"
    rm -rf "$tree" "$cwd"
done
