#!/usr/bin/env bash
# Runs the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/asan), then the scan's tests (worker pool, progress monitor, message bridge), the
# report's and the window's cleaning tests built with ThreadSanitizer (build/tsan). Any
# report fails the run. Suppressions, each for a named library, are in tests/sanitizers/.
# Usage: scripts/test-sanitizers.sh [asan|tsan]   (both when no argument is given)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

which="${1:-all}"
case "$which" in
    all | asan | tsan) ;;
    *) echo "usage: scripts/test-sanitizers.sh [asan|tsan]" >&2; exit 2 ;;
esac

bash scripts/setup.sh test

# gcc's sanitizers; -O1 keeps the run quick and the stacks readable.
configure() {
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
        -DVELKARO_SANITIZE="$2" -DVELKARO_BENCH=OFF >/dev/null
}

# Quiet unless the build fails.
build() {
    local dir="$1"
    shift
    if ! ninja -C "$dir" -j2 "$@" >"$dir/build.log" 2>&1; then
        tail -n 40 "$dir/build.log" >&2
        echo "test-sanitizers.sh: the build in $dir failed (full output in $dir/build.log)" >&2
        exit 1
    fi
}

if [[ "$which" != tsan ]]; then
    echo "test-sanitizers.sh: AddressSanitizer and UndefinedBehaviorSanitizer, every test"
    configure build/asan address,undefined
    build build/asan
    ASAN_OPTIONS="halt_on_error=1:print_stacktrace=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
        ctest --test-dir build/asan --output-on-failure -j2 --timeout 900
fi

if [[ "$which" != asan ]]; then
    echo "test-sanitizers.sh: ThreadSanitizer, the scan's, the report's and the window's cleaning tests"
    configure build/tsan thread
    # The scan's tests: the window's scan and window tests, the scan's fault drills (a tree
    # that changes under the pool) and every test under tests/scan; each is a program named
    # after its test. The report's tests too: a large worksheet is unpacked and parsed on
    # threads of its own. And the window's cleaning tests: the run and the undo go on a
    # thread of their own while the window stays live.
    test_names() { ctest --test-dir "$1" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p'; }
    scan_tests=(scan_test window_test report_tests clean_test)
    all_tests="$(test_names build/tsan)"
    if grep -qx drill_scan_test <<<"$all_tests"; then scan_tests+=(drill_scan_test); fi
    mapfile -t -O "${#scan_tests[@]}" scan_tests < <(test_names build/tsan/tests/scan)
    build build/tsan "${scan_tests[@]}"
    pattern="^($(IFS='|'; echo "${scan_tests[*]}"))\$"
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
        ctest --test-dir build/tsan --output-on-failure -j2 --timeout 900 -R "$pattern"
fi
