#!/usr/bin/env bash
# Fuzzes the report reader with libFuzzer (clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer): builds build/fuzz, replays every kept finding in
# fuzz/regressions/ once, then fuzzes for SECONDS (default 60) from a fresh copy of the
# seed corpus fuzz/corpus/. Exits non-zero on any crash, hang (an input read for more
# than 10 s), runaway allocation (more than 512 MB) or leak; the input that caused it is
# left in build/fuzz/findings/. Keep each finding, once fixed, in fuzz/regressions/.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if [[ ! "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi

bash scripts/setup.sh fuzz

build=build/fuzz
# -O1 without NDEBUG: quick enough, and assertions stay in.
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DVELKARO_FUZZ=ON -DVELKARO_SANITIZE=address,undefined -DVELKARO_BENCH=OFF >/dev/null
if ! ninja -C "$build" -j2 report_reader_fuzzer >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log" >&2
    echo "fuzz.sh: the build in $build failed (full output in $build/build.log)" >&2
    exit 1
fi

fuzzer="$build/fuzz/report_reader_fuzzer"
findings="$build/findings"
mkdir -p "$findings"
# A small quarantine, and freed memory handed back to the system, keep the process's size
# close to what the reader holds live, which is what the 512 MB limit is meant to judge.
export ASAN_OPTIONS="detect_leaks=1:print_stacktrace=1:quarantine_size_mb=64:allocator_release_to_os_interval_ms=500"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
limits=(-rss_limit_mb=512 -malloc_limit_mb=512 -timeout=10 -artifact_prefix="$findings/")

shopt -s nullglob
regressions=(fuzz/regressions/*)
if [[ ${#regressions[@]} -gt 0 ]]; then
    echo "fuzz.sh: replaying ${#regressions[@]} kept findings"
    if ! "$fuzzer" "${limits[@]}" "${regressions[@]}" >"$build/regressions.log" 2>&1; then
        tail -n 40 "$build/regressions.log" >&2
        echo "fuzz.sh: a kept finding fails again (full output in $build/regressions.log)" >&2
        exit 1
    fi
fi

corpus="$build/corpus"
rm -rf "$corpus"
cp -r fuzz/corpus "$corpus"
echo "fuzz.sh: fuzzing the report reader for $seconds s"
touch "$build/fuzz.log.start"
if ! "$fuzzer" "${limits[@]}" -max_len=65536 -max_total_time="$seconds" -use_value_profile=1 \
        -print_final_stats=1 "$corpus" fuzz/regressions >"$build/fuzz.log" 2>&1; then
    tail -n 60 "$build/fuzz.log" >&2
    # A CI machine keeps nothing but its log: the input goes there too, to be replayed with
    # base64 -d | gunzip > input && build/fuzz/fuzz/report_reader_fuzzer input
    find "$findings" -type f -newer "$build/fuzz.log.start" | while read -r finding; do
        echo "fuzz.sh: $(basename "$finding"), gzipped, in base64:" >&2
        gzip -9c "$finding" | base64 -w 0 >&2
        echo >&2
    done
    echo "fuzz.sh: the fuzzer found a fault; its input is in $findings/ (full output in $build/fuzz.log)" >&2
    exit 1
fi
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+ *DONE' "$build/fuzz.log" || true
echo "fuzz.sh: no finding"
