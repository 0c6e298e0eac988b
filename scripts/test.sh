#!/usr/bin/env bash
# Installs what is missing, checks the C++ files' format, builds, and runs every test: the Debian package installed,
# used and removed, the Windows side under Wine (the
# portable layers' tests, then the packaged program's command line, its setup program and its window), the suite under
# AddressSanitizer/UndefinedBehaviorSanitizer and the scan's, the report's and the window's
# cleaning tests under ThreadSanitizer, a minute of fuzzing the report reader, and last the whole suite of the
# ordinary build, whose summary closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
if ! unformatted=$(bash scripts/format.sh --check); then
    echo "test.sh: these files are not formatted (bash scripts/format.sh formats them):" $unformatted >&2
    exit 1
fi
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$(nproc)"
bash scripts/test-deb.sh
bash scripts/test-windows.sh
bash scripts/test-windows-program.sh
bash scripts/test-windows-installer.sh
bash scripts/test-windows-window.sh
bash scripts/test-sanitizers.sh
bash scripts/fuzz.sh 60
ctest --test-dir build/test --output-on-failure -j2
