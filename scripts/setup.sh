#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Velkaro need.
# Usage: scripts/setup.sh run|test|windows|windows-libraries|fuzz
# Quick and quiet when everything is there already; a clear message and a non-zero
# exit when it cannot install (not root and no sudo, no network).
set -euo pipefail

purpose="${1:-test}"

run_packages=(
    g++ cmake ninja-build pkg-config
    qtbase5-dev libssl-dev libxlsxwriter-dev libzip-dev libminizip-dev libexpat1-dev libsqlite3-dev
    fonts-wqy-microhei qttranslations5-l10n
    libgtest-dev
)
test_packages=(
    "${run_packages[@]}"
    xvfb xauth
    python3 python3-openpyxl
    gnumeric
    xdotool imagemagick python3-xlib python3-pil
    # ThreadSanitizer names glibc's own frames from these symbols; its suppressions need them.
    libc6-dbg
)
# The cross-build for Windows and its test run under Wine (scripts/test-windows.sh).
windows_packages=(
    cmake ninja-build
    g++-mingw-w64-x86-64 googletest
    wine wine64
)
# The Windows libraries built from Debian's source packages (scripts/windows-libraries.sh)
# and the whole program cross-built against them (scripts/build-windows.sh).
windows_library_packages=(
    "${windows_packages[@]}"
    dpkg-dev make perl python3 pkg-config zip qttranslations5-l10n
    # setfattr: the packaged program's test marks files hidden and system as Wine keeps them.
    attr
)
# The report reader under libFuzzer (scripts/fuzz.sh): clang and its fuzzer runtime.
fuzz_packages=(
    "${test_packages[@]}"
    clang-14 libclang-rt-14-dev
)

case "$purpose" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${test_packages[@]}") ;;
    windows) wanted=("${windows_packages[@]}") ;;
    windows-libraries) wanted=("${windows_library_packages[@]}") ;;
    fuzz) wanted=("${fuzz_packages[@]}") ;;
    *) echo "setup.sh: unknown purpose '$purpose' (use run, test, windows, windows-libraries or fuzz)" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    echo "setup.sh: these packages are missing and installing them needs root (or sudo): ${missing[*]}" >&2
    exit 1
fi

echo "setup.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get update -qq >/tmp/velkaro-apt-update.log 2>&1; then
    echo "setup.sh: 'apt-get update' failed (no network or no package source?); see /tmp/velkaro-apt-update.log" >&2
    exit 1
fi
if ! "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/tmp/velkaro-apt-install.log 2>&1; then
    echo "setup.sh: installing the packages failed; see /tmp/velkaro-apt-install.log" >&2
    tail -n 5 /tmp/velkaro-apt-install.log >&2
    exit 1
fi
