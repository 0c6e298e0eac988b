#!/usr/bin/env bash
# Builds the libraries the Windows programs need (Qt 5 Core/Gui/Widgets with the Windows
# platform plugin, OpenSSL's libcrypto, expat, zlib with minizip, libzip) from Debian's own
# source packages with Debian's mingw-w64 compilers, once per machine, into a cache folder
# outside the checkout. The cache is keyed by a hash of this file and the source versions,
# so a change of recipe or version builds anew and an unchanged one takes seconds.
#
# Usage: scripts/windows-libraries.sh
# Prints one line per library with its elapsed time, and last the line
#   prefix=/path/to/the/installed/libraries
# Environment: VELKARO_WINDOWS_CACHE, the cache's root (default /var/cache/velkaro-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

bash scripts/setup.sh windows-libraries

say() { echo "windows-libraries: $*"; }
fail() { echo "windows-libraries: $*" >&2; exit 1; }

# apt-get source needs deb-src entries; they are made from the machine's own deb entries,
# so the sources come from wherever this machine's packages come from.
ensure_source_entries() {
    local list=/etc/apt/sources.list.d/velkaro-deb-src.sources
    [[ -f $list ]] && return 0
    local made=""
    shopt -s nullglob
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ $file == "$list" ]] && continue
        # The same stanzas again, each as a deb-src entry.
        grep -qE '^Types:.*\bdeb\b' "$file" || continue
        made+=$(sed -E 's/^Types:.*$/Types: deb-src/' "$file")
        made+=$'\n'
    done
    local one_line=""
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] || continue
        one_line+=$(sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$file")
        one_line+=$'\n'
    done
    shopt -u nullglob
    [[ -n ${made//[[:space:]]/} || -n ${one_line//[[:space:]]/} ]] \
        || fail "no deb entries in the apt sources to derive deb-src entries from"
    printf '%s\n' "$made" >"$list"
    if [[ -n ${one_line//[[:space:]]/} ]]; then
        printf '%s\n' "$one_line" >/etc/apt/sources.list.d/velkaro-deb-src.list
    fi
    apt-get update -qq >/tmp/velkaro-apt-update.log 2>&1 \
        || fail "'apt-get update' with the deb-src entries failed; see /tmp/velkaro-apt-update.log"
}

# The newest source version apt offers; where that one cannot be fetched (a security
# update whose source is gone), the next one.
source_versions() {
    apt-cache showsrc "$1" 2>/dev/null | sed -nE 's/^Version: //p' | sort -urV
}

# Unpacks the source package $1 into $2 (its top folder), trying each version in turn.
fetch_source() {
    local package=$1 into=$2 version
    [[ -d $into ]] && return 0
    local work
    work=$(mktemp -d "$sources_dir/fetch.XXXXXX")
    for version in $(source_versions "$package"); do
        if (cd "$work" && apt-get source -qq "$package=$version" >"$work/log" 2>&1); then
            local top
            top=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
            mv "$top" "$into"
            rm -rf "$work"
            return 0
        fi
    done
    cat "$work/log" >&2 || true
    fail "could not fetch the source of $package"
}

ensure_source_entries

versions=""
for package in qtbase-opensource-src openssl expat libzip zlib; do
    version=$(source_versions "$package" | head -n 1)
    [[ -n $version ]] || fail "apt knows no source package $package"
    versions+="$package=$version;"
done
key=$( (cat "$0"; echo "$versions") | sha256sum | cut -c1-16)
cache_root=${VELKARO_WINDOWS_CACHE:-/var/cache/velkaro-windows}
cache="$cache_root/$key"
prefix="$cache/prefix"
sources_dir="$cache/sources"
logs="$cache/logs"
mkdir -p "$prefix" "$sources_dir" "$logs"

# The posix thread model compilers under the plain names, for build systems (Qt's
# qmake, OpenSSL's Configure) that take a prefix rather than a compiler.
tools="$cache/tools"
mkdir -p "$tools"
for tool in gcc g++; do
    ln -sfn "/usr/bin/x86_64-w64-mingw32-$tool-posix" "$tools/x86_64-w64-mingw32-$tool"
done
export PATH="$tools:$PATH"
jobs=$(nproc)
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"

# Runs step $2 (a function) for library $1 unless its stamp is there; times it.
build_step() {
    local name=$1 step=$2 stamp="$cache/$1.done"
    if [[ -f $stamp ]]; then
        say "$name: cached"
        return 0
    fi
    local start=$SECONDS
    if ! "$step" >"$logs/$name.log" 2>&1; then
        tail -n 30 "$logs/$name.log" >&2
        fail "$name failed after $((SECONDS - start)) s; whole log: $logs/$name.log"
    fi
    touch "$stamp"
    say "$name: built in $((SECONDS - start)) s"
}

cmake_library() {
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" "$@"
    cmake --build "$build" -j"$jobs"
    cmake --install "$build"
}

build_zlib() {
    fetch_source zlib "$sources_dir/zlib"
    local src="$sources_dir/zlib" build="$cache/build/zlib"
    rm -rf "$build"
    mkdir -p "$build"
    # zlib itself, static, then minizip from its contrib folder with a pkg-config file of
    # the same name Debian's libminizip-dev gives.
    make -C "$src" -f win32/Makefile.gcc PREFIX=x86_64-w64-mingw32- libz.a
    install -D -m644 "$src/libz.a" "$prefix/lib/libz.a"
    install -D -m644 "$src/zlib.h" "$prefix/include/zlib.h"
    install -D -m644 "$src/zconf.h" "$prefix/include/zconf.h"
    local minizip="$src/contrib/minizip" object
    for object in ioapi zip unzip iowin32; do
        x86_64-w64-mingw32-gcc -O2 -I"$prefix/include" -c "$minizip/$object.c" -o "$build/$object.o"
    done
    x86_64-w64-mingw32-ar rcs "$prefix/lib/libminizip.a" "$build"/*.o
    mkdir -p "$prefix/include/minizip"
    install -m644 "$minizip"/{ioapi.h,zip.h,unzip.h,iowin32.h} "$prefix/include/minizip/"
    mkdir -p "$prefix/lib/pkgconfig"
    cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
Name: zlib
Description: zlib compression library
Version: 1
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
EOF
    cat >"$prefix/lib/pkgconfig/minizip.pc" <<EOF
prefix=$prefix
Name: minizip
Description: zip and unzip on top of zlib
Version: 1
Requires.private: zlib
Libs: -L\${prefix}/lib -lminizip -lz
Cflags: -I\${prefix}/include/minizip
EOF
}

build_openssl() {
    fetch_source openssl "$sources_dir/openssl"
    local src="$sources_dir/openssl"
    cd "$src"
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$prefix" \
        --libdir=lib no-shared no-tests no-engine no-module no-docs
    make -j"$jobs" build_libs
    make install_dev
}

build_expat() {
    fetch_source expat "$sources_dir/expat"
    cmake_library "$sources_dir/expat/expat" "$cache/build/expat" \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
}

build_libzip() {
    fetch_source libzip "$sources_dir/libzip"
    cmake_library "$sources_dir/libzip" "$cache/build/libzip" \
        -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
        -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF \
        -DBUILD_REGRESS=OFF -DBUILD_OSSFUZZ=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
        -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
}

# Only what the program uses: Core, Gui and Widgets, the Windows platform plugin and
# the Windows styles. wintab.h, which tablet events need, is not in Debian's source.
build_qt() {
    fetch_source qtbase-opensource-src "$sources_dir/qtbase"
    local build="$cache/build/qtbase"
    rm -rf "$build"
    mkdir -p "$build"
    cd "$build"
    "$sources_dir/qtbase/configure" -prefix "$prefix/qt" \
        -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- \
        -opensource -confirm-license -release -shared -nomake examples -nomake tests \
        -no-opengl -no-dbus -no-icu -no-sql-sqlite -no-sql-odbc -qt-zlib -qt-libpng \
        -no-libjpeg -no-gif -qt-pcre -qt-freetype -qt-harfbuzz -no-feature-network \
        -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-tabletevent
    make -j"$jobs"
    make install
}

build_step qt build_qt
build_step zlib build_zlib
build_step openssl build_openssl
build_step expat build_expat
build_step libzip build_libzip
rm -rf "$cache/build"
echo "prefix=$prefix"
