#!/usr/bin/env bash
# Cross-builds the platform layer, the pure rules and their tests for Windows with
# mingw-w64 and runs every test program under Wine, with drives D: and E: mapped to
# temporary folders on two different file systems where the machine has them.
# Ends with the line "N passed, N failed" counting the test programs; exits non-zero
# when any of them failed. Skips (exit 0) only when Wine itself cannot start here.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

bash scripts/setup.sh windows

build="$repo/build/windows"
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DVELKARO_PORTABLE_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

source scripts/wine-drives.sh
wine_start "$build/wineprefix" "$build/logs" test-windows.sh
wine_map_drives "$build"
export VELKARO_TEST_DRIVE_D='D:'
export VELKARO_TEST_DRIVE_E='E:'

# A Windows program under Wine cannot make a link, but Wine shows a Unix symbolic link
# to a folder as one.
mkdir -p "$drive_d/unix-folder-links/target"
echo inside >"$drive_d/unix-folder-links/target/inside.txt"
ln -s target "$drive_d/unix-folder-links/link"
export VELKARO_TEST_UNIX_FOLDER_LINKS='D:\unix-folder-links'
# Nor two names that differ only in letter case, which a Linux folder holds side by side.
mkdir -p "$drive_d/case-twins"
echo same >"$drive_d/case-twins/Photo.jpg"
echo same >"$drive_d/case-twins/photo.jpg"
echo other >"$drive_d/case-twins/other.jpg"
export VELKARO_TEST_CASE_TWINS='D:\case-twins'

passed=0
failed=0
failed_names=()
while IFS= read -r program; do
    name=$(basename "$program" .exe)
    log="$build/logs/$name.log"
    status=0
    (cd "$(dirname "$program")" && timeout 600 wine "$program") >"$log" 2>&1 || status=$?
    sed -i 's/\r$//' "$log"  # the C runtime writes Windows line ends
    # "[  PASSED  ] 21 tests." and "[  SKIPPED ] 2 tests, listed below:" -> "21 passed, 2 skipped"
    summary=$(sed -nE 's/^\[  (PASSED|FAILED|SKIPPED) +\] ([0-9]+) tests?.*/\2 \1/p' "$log" \
        | tr 'A-Z' 'a-z' | paste -sd, - | sed 's/,/, /g')
    if [[ $status -eq 0 ]]; then
        passed=$((passed + 1))
        echo "ok     $name: $summary"
        # What Wine cannot do shows as skipped cases; name them.
        sed -nE 's/^\[  SKIPPED \] ([^0-9 ][^ ]*).*/         skipped: \1/p' "$log" | sort -u
    else
        failed=$((failed + 1))
        failed_names+=("$name")
        echo "FAILED $name (exit $status): $summary"
        grep -vE '^\[ +(RUN|OK) +\]|^\[[-=]+\]|^Running main|^$' "$log" | head -n 80 || true
        echo "       whole output: $log"
    fi
done < <(find "$build/tests" -name '*.exe' -type f | sort)

if [[ $((passed + failed)) -eq 0 ]]; then
    echo "test-windows.sh: no test program was built" >&2
    exit 1
fi
if [[ $failed -gt 0 ]]; then
    echo "test-windows.sh: failed under Wine: ${failed_names[*]}"
fi
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
