#!/usr/bin/env bash
# Cross-builds the whole program for 64-bit Windows (velkaro.exe, the window, and
# velkaro.com, the command line) against the libraries of scripts/windows-libraries.sh,
# and packages it as a portable folder and zip:
#   build/windows/velkaro-win64/       the programs, every DLL they need, Qt's plugins and
#                                      its Chinese translations
#   build/windows/velkaro-win64.zip    that folder, to unpack anywhere on Windows
#   build/windows/velkaro-setup.exe    the setup program that installs that folder for the
#                                      user (packaging/windows/velkaro.nsi)
# Checks that velkaro.exe is a GUI program and velkaro.com a console program, and that
# every DLL imported by anything in the folder is either in the folder or part of Windows.
# Prints one line per step with its elapsed time; a failure is one line on standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

started=$SECONDS
say() { echo "build-windows: $*"; }
fail() { echo "build-windows: $*" >&2; exit 1; }
step_start=$SECONDS
step_done() {
    say "$1 ($((SECONDS - step_start)) s)"
    step_start=$SECONDS
}

out="$repo/build/windows"
logs="$out/logs"
mkdir -p "$logs"

bash scripts/setup.sh windows-libraries
step_done "packages ready"

libraries_log="$logs/windows-libraries.log"
bash scripts/windows-libraries.sh >"$libraries_log" 2>&1 \
    || fail "building the Windows libraries failed; see $libraries_log"
prefixes=$(sed -n 's/^prefixes=//p' "$libraries_log" | tail -n 1)
[[ -n $prefixes ]] || fail "scripts/windows-libraries.sh printed no prefixes= line; see $libraries_log"
step_done "libraries ready"

# The library of the given kind among the prefixes, recognised by a file it installs.
prefix_with() {
    local prefix
    IFS=';' read -ra all <<<"$prefixes"
    for prefix in "${all[@]}"; do
        if [[ -e $prefix/$1 ]]; then
            echo "$prefix"
            return 0
        fi
    done
    fail "no library prefix holds $1 (prefixes: $prefixes)"
}
qt=$(prefix_with lib/cmake/Qt5/Qt5Config.cmake)
openssl=$(prefix_with include/openssl/crypto.h)
zlib=$(prefix_with include/minizip/zip.h)

# pkg-config sees the cache's .pc files alone: the host's minizip and libzip are Linux
# libraries. --static adds the libraries that the static libzip needs itself (zlib).
# minizip is included as <minizip/zip.h>, as Debian installs it: its prefix's include
# folder is searched by every compile (its .pc file names the minizip folder itself), and
# its lib folder by every link: libzip's .pc file asks for zlib as a bare -lz. "-static"
# is the toolchain's own flag, which a given CMAKE_EXE_LINKER_FLAGS replaces.
pkg_config_dirs=""
IFS=';' read -ra all <<<"$prefixes"
for prefix in "${all[@]}"; do
    for dir in "$prefix/lib/pkgconfig" "$prefix/share/pkgconfig"; do
        [[ -d $dir ]] && pkg_config_dirs+="${pkg_config_dirs:+:}$dir"
    done
done
export PKG_CONFIG_LIBDIR="$pkg_config_dirs"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR

build="$repo/build/windows-app"
configure_log="$logs/configure.log"
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefixes" \
    -DOPENSSL_ROOT_DIR="$openssl" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DPKG_CONFIG_ARGN=--static \
    -DCMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES="$zlib/include" \
    -DCMAKE_EXE_LINKER_FLAGS="-static -L$zlib/lib" \
    -DVELKARO_PROGRAMS_ONLY=ON -DVELKARO_BENCH=OFF >"$configure_log" 2>&1 \
    || { tail -n 20 "$configure_log" >&2; fail "configuring failed; see $configure_log"; }
step_done "configured ($build)"

build_log="$logs/build.log"
cmake --build "$build" -j2 --target velkaro velkaro_console >"$build_log" 2>&1 \
    || { grep -E 'error|undefined reference' "$build_log" | head -n 20 >&2; fail "building failed; see $build_log"; }
step_done "built velkaro.exe and velkaro.com"

# The package, made anew each time so that nothing of an earlier build lingers in it.
package="$out/velkaro-win64"
rm -rf "$package"
mkdir -p "$package/platforms" "$package/styles" "$package/translations"
cp "$build/app/velkaro.exe" "$build/app/velkaro.com" "$package/"
cp "$qt/plugins/platforms/qwindows.dll" "$package/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$package/styles/"
translations=/usr/share/qt5/translations/qtbase_zh_CN.qm
[[ -f $translations ]] || fail "no $translations (Debian's qttranslations5-l10n)"
cp "$translations" "$package/translations/"
# Stripped with the time of their link in place of the time now, so that the same build
# gives the same package.
for program in velkaro.exe velkaro.com; do
    SOURCE_DATE_EPOCH=$(stat -c %Y "$build/app/$program") x86_64-w64-mingw32-strip "$package/$program"
done

# Part of every Windows installation: never packaged. A DLL outside this list and outside
# the folder is a missing DLL.
system_dlls=(
    kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 comdlg32 comctl32 ws2_32 winmm
    uxtheme dwmapi imm32 version netapi32 userenv crypt32 bcrypt shlwapi wtsapi32 msvcrt
    ntdll mpr winspool.drv setupapi shcore d3d9 dxgi d3d11 opengl32 secur32 iphlpapi
    dnsapi rpcrt4 authz
)
is_system_dll() {
    local name=${1,,}
    [[ $name == api-ms-win-* || $name == ext-ms-win-* ]] && return 0
    local system
    for system in "${system_dlls[@]}"; do
        [[ $name == "$system" || $name == "$system.dll" ]] && return 0
    done
    return 1
}

imports_of() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' | tr -d '\r'
}

# Where a DLL that is not part of Windows comes from: Qt's own, or the compiler's
# runtime (libgcc, libstdc++, winpthread), which the shared Qt imports.
find_dll() {
    local name=$1 found
    found=$(find "$qt/bin" -maxdepth 1 -iname "$name" -print -quit)
    if [[ -z $found ]]; then
        found=$(x86_64-w64-mingw32-g++-posix -print-file-name="$name")
        [[ $found == */* && -f $found ]] || found=""
    fi
    echo "$found"
}

# Copies in every DLL that anything in the folder imports, and what those import in turn.
pending=("$package/velkaro.exe" "$package/velkaro.com" "$package/platforms/qwindows.dll"
    "$package/styles/qwindowsvistastyle.dll")
while [[ ${#pending[@]} -gt 0 ]]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    while IFS= read -r dll; do
        is_system_dll "$dll" && continue
        [[ -n $(find "$package" -maxdepth 1 -iname "$dll" -print -quit) ]] && continue
        source=$(find_dll "$dll")
        [[ -n $source ]] || fail "$(basename "$file") imports $dll, which is neither built here nor part of Windows"
        cp "$source" "$package/$dll"
        pending+=("$package/$dll")
    done < <(imports_of "$file")
done
# One fixed time on every file: the same build gives the same package, and the uninstaller
# knows a file it installed by its size and this time (packaging/windows/build-installer.sh).
find "$package" -type f -exec touch -m -d @946684800 {} +
step_done "assembled $package"

# The checks, on the folder as it will be unpacked.
subsystem_of() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -nE 's/^Subsystem[[:space:]]+0*([0-9a-f]+).*/\1/p'
}
[[ $(subsystem_of "$package/velkaro.exe") == 2 ]] \
    || fail "velkaro.exe is not a Windows GUI program (subsystem $(subsystem_of "$package/velkaro.exe"), wanted 2)"
[[ $(subsystem_of "$package/velkaro.com") == 3 ]] \
    || fail "velkaro.com is not a Windows console program (subsystem $(subsystem_of "$package/velkaro.com"), wanted 3)"
while IFS= read -r -d '' file; do
    while IFS= read -r dll; do
        is_system_dll "$dll" && continue
        [[ -n $(find "$package" -maxdepth 1 -iname "$dll" -print -quit) ]] \
            || fail "${file#"$package"/} imports $dll, which is neither in the package nor part of Windows"
    done < <(imports_of "$file")
done < <(find "$package" -type f \( -iname '*.exe' -o -iname '*.com' -o -iname '*.dll' \) -print0)
# Both programs carry the icon, the version of this build and the application manifest
# (per-monitor DPI awareness, long paths), which Explorer, the taskbar and Windows read.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no CMAKE_PROJECT_VERSION in $build/CMakeCache.txt"
for program in velkaro.exe velkaro.com; do
    resources=$(wrestool -l "$package/$program")
    [[ $resources == *type=group_icon* ]] || fail "$program carries no icon"
    version_text=$(wrestool -x --raw --type=16 "$package/$program" | iconv -f UTF-16LE -t UTF-8 | tr -d '\0')
    [[ $version_text == *"ProductVersion$version"* ]] || fail "$program carries no version resource of version $version"
    manifest=$(wrestool -x --raw --type=24 "$package/$program")
    [[ $manifest == *'>PerMonitorV2<'* && $manifest == *'<longPathAware'*'>true<'* ]] \
        || fail "$program carries no manifest declaring PerMonitorV2 and long paths"
done
step_done "checked: velkaro.exe is a GUI program, velkaro.com a console program, every DLL is there, both carry icon, version $version and manifest"

# The test scripts each build the package; a zip or setup program of exactly these files
# (and script and settings) is kept rather than made again.
package_digest=$(cd "$package" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha1sum | sha1sum | cut -c1-40)
# made_from FILE INPUTS: FILE is there and was made from INPUTS.
made_from() { [[ -f $1 && -f $1.inputs && $(cat "$1.inputs") == "$2" ]]; }

zip_file="$out/velkaro-win64.zip"
if made_from "$zip_file" "$package_digest"; then
    step_done "kept $zip_file, made from the same files"
else
    rm -f "$zip_file" "$zip_file.inputs"
    (cd "$out" && zip -qr -9 "$zip_file" velkaro-win64)
    echo "$package_digest" >"$zip_file.inputs"
    step_done "zipped $zip_file ($(du -h "$zip_file" | cut -f1))"
fi

# The setup program. bzip2 packs the folder in seconds, where NSIS's solid lzma takes about
# 40 s on two cores for a third less; VELKARO_INSTALLER_COMPRESSION="/SOLID lzma" chooses that.
setup="$out/velkaro-setup.exe"
compression=${VELKARO_INSTALLER_COMPRESSION:-bzip2}
setup_inputs=$( (echo "$package_digest $version $compression"
    sha1sum "$repo/packaging/windows/velkaro.nsi" "$repo/packaging/windows/build-installer.sh" \
        "$build/app/icon/velkaro.ico") | sha1sum | cut -c1-40)
if made_from "$setup" "$setup_inputs"; then
    step_done "kept $setup, made from the same files"
else
    rm -f "$setup" "$setup.inputs"
    bash packaging/windows/build-installer.sh "$package" "$version" "$build/app/icon/velkaro.ico" "$setup" \
        "$compression"
    echo "$setup_inputs" >"$setup.inputs"
    step_done "made $setup (version $version, $(du -h "$setup" | cut -f1))"
fi
say "done in $((SECONDS - started)) s"
