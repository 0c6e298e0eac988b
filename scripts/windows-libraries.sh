#!/usr/bin/env bash
# Builds the libraries the Windows programs need (Qt 5 Core/Gui/Widgets with the Windows
# platform plugin, OpenSSL's libcrypto, expat, zlib with minizip, libzip, SQLite) from Debian's own
# source packages with Debian's mingw-w64 compilers, once per machine, into a cache folder
# outside the checkout. Each library has a folder of its own there, keyed by a hash of its
# recipe (its build function below, its source version, the compiler's version and the
# keys of what it builds on), so a changed recipe builds that library anew and an
# unchanged one takes seconds.
#
# Usage: scripts/windows-libraries.sh
# Prints one line per library with its elapsed time, and last the line
#   prefixes=FOLDER;FOLDER;...
# the installed libraries, for CMAKE_PREFIX_PATH.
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

cache_root=${VELKARO_WINDOWS_CACHE:-/var/cache/velkaro-windows}
sources_dir="$cache_root/sources"
mkdir -p "$sources_dir"
# One build at a time: two would share the build folders.
exec 9>"$cache_root/.lock"
if ! flock -n 9; then
    say "another build of the libraries is under way; waiting for it"
    flock 9
fi

# The posix thread model compilers under the plain names, for build systems (Qt's
# qmake, OpenSSL's Configure) that take a prefix rather than a compiler.
tools="$cache_root/tools"
mkdir -p "$tools"
for tool in gcc g++; do
    ln -sfn "/usr/bin/x86_64-w64-mingw32-$tool-posix" "$tools/x86_64-w64-mingw32-$tool"
done
export PATH="$tools:$PATH"
jobs=$(nproc)
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
compiler_version=$(x86_64-w64-mingw32-g++-posix --version | head -n 1)

declare -A package_of=([qt]=qtbase-opensource-src [zlib]=zlib [openssl]=openssl [expat]=expat [libzip]=libzip [sqlite3]=sqlite3)
declare -A prefix_of
prefixes=""

# Builds library $1 with build_$1 into its own folder unless that folder is complete;
# $2... are the libraries it builds on, already built. Sets prefix_of[$1].
build_library() {
    local name=$1
    shift
    local package=${package_of[$name]} version key dependency
    version=$(source_versions "$package" | head -n 1)
    [[ -n $version ]] || fail "apt knows no source package $package"
    key=$( {
        declare -f "build_$name"
        echo "$package=$version $compiler_version"
        for dependency in "$@"; do echo "${prefix_of[$dependency]}"; done
    } | sha256sum | cut -c1-16)
    local prefix="$cache_root/$name-$key"
    prefix_of[$name]=$prefix
    prefixes+="${prefixes:+;}$prefix"
    if [[ -f $prefix/.velkaro-complete ]]; then
        say "$name: cached ($prefix)"
        return 0
    fi
    rm -rf "$prefix"
    mkdir -p "$prefix"
    local build="$cache_root/build/$name" log="$cache_root/logs/$name-$key.log" start=$SECONDS
    rm -rf "$build"
    mkdir -p "$build" "$cache_root/logs"
    fetch_source "$package" "$sources_dir/$package-$version"
    # Not run as the condition of an if, where bash would ignore set -e inside the step.
    local status=0
    (set -e; cd "$build"; "build_$name" "$prefix" "$sources_dir/$package-$version") >"$log" 2>&1 || status=$?
    if [[ $status -ne 0 ]]; then
        fail "$name ($package $version) failed to build after $((SECONDS - start)) s; its log: $log"
    fi
    touch "$prefix/.velkaro-complete"
    rm -rf "$build"
    say "$name: built in $((SECONDS - start)) s"
}

# A CMake project $2 built in the current folder and installed into $1.
cmake_library() {
    local prefix=$1 source=$2
    shift 2
    cmake -S "$source" -B . -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
    cmake --build . -j"$jobs"
    cmake --install .
}

# Each build_NAME runs in an empty build folder and gets the install folder ($1) and the
# unpacked source ($2).

# zlib as Debian builds it, with its own configure and Debian's flags, static; then minizip
# from its contrib folder (the files its Makefile.am takes on Windows), with pkg-config files
# of the names Debian's packages give.
build_zlib() {
    local prefix=$1
    cp -a "$2/." .
    CC=x86_64-w64-mingw32-gcc AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
        CFLAGS="-O3 -D_REENTRANT -DUNALIGNED_OK" ./configure --static --prefix="$prefix"
    make -j"$jobs" libz.a
    make install
    local object
    for object in ioapi zip unzip iowin32; do
        x86_64-w64-mingw32-gcc -O2 -I. -c "contrib/minizip/$object.c" -o "minizip-$object.o"
    done
    x86_64-w64-mingw32-ar rcs "$prefix/lib/libminizip.a" minizip-*.o
    mkdir -p "$prefix/include/minizip"
    install -m644 contrib/minizip/{ioapi.h,zip.h,unzip.h,iowin32.h} "$prefix/include/minizip/"
    printf '%s\n' "prefix=$prefix" 'Name: minizip' 'Description: minizip' 'Version: 1' \
        'Libs: -L${prefix}/lib -lminizip -lz' 'Cflags: -I${prefix}/include/minizip' \
        >"$prefix/lib/pkgconfig/minizip.pc"
}

# Debian's choice of what to leave out (debian/rules), and only the static libcrypto.
build_openssl() {
    local prefix=$1
    cp -a "$2/." .
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$prefix" \
        --libdir=lib no-shared no-tests no-engine no-module \
        no-idea no-mdc2 no-rc5 no-zlib no-ssl3 no-ssl3-method enable-rfc3779 enable-cms \
        no-capieng no-rdrand
    make -j"$jobs" build_libs
    make install_dev
}

# As Debian builds it (debian/rules): the autotools build made anew by buildconf.sh, with DTD
# support (configure defines XML_DTD as 1, which Debian's security patches test as a number
# and outside #ifdef alike) and XML_GE=1, which those patches need for their limits on
# entity expansion and allocation. Static, and only the library.
build_expat() {
    local prefix=$1
    cp -a "$2/expat/." source
    (cd source && ./buildconf.sh)
    mkdir objects
    cd objects
    CFLAGS="-O2 -DXML_GE=1" ../source/configure --host=x86_64-w64-mingw32 --prefix="$prefix" \
        --disable-shared --enable-static --without-xmlwf --without-examples --without-tests \
        --without-docbook
    make -j"$jobs"
    make install
}

# libzip's own CMake build, as Debian's dh runs it, without the codecs and the crypto that
# Debian adds: a report is deflated and never encrypted.
build_libzip() {
    local zlib=${prefix_of[zlib]}
    cmake_library "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
        -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF \
        -DBUILD_REGRESS=OFF -DBUILD_OSSFUZZ=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
        -DZLIB_LIBRARY="$zlib/lib/libz.a" -DZLIB_INCLUDE_DIR="$zlib/include"
}

# SQLite as one static library. Its source is the whole tree, not the one-file amalgamation:
# the amalgamation sqlite3.c is generated there by the source's own native build (tclsh
# and a few host tools), and only that file is cross-compiled, with Debian's compile-time
# options (debian/rules) but one: extensions cannot be loaded, since the program loads none.
# No shell, no Tcl extension.
build_sqlite3() {
    local prefix=$1
    "$2/configure" --disable-tcl --disable-readline --disable-editline --disable-shared
    make sqlite3.c
    x86_64-w64-mingw32-gcc -O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE \
        -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS \
        -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY \
        -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW \
        -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 \
        -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 \
        -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION \
        -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
        -c sqlite3.c -o sqlite3.o
    x86_64-w64-mingw32-ar rcs libsqlite3.a sqlite3.o
    install -D -m644 libsqlite3.a "$prefix/lib/libsqlite3.a"
    install -D -m644 sqlite3.h "$prefix/include/sqlite3.h"
    mkdir -p "$prefix/lib/pkgconfig"
    printf '%s\n' "prefix=$prefix" 'Name: SQLite' 'Description: SQLite' "Version: $(cat "$2/VERSION")" \
        'Libs: -L${prefix}/lib -lsqlite3' 'Cflags: -I${prefix}/include' >"$prefix/lib/pkgconfig/sqlite3.pc"
}

# Only what the program uses: Core, Gui and Widgets (with Test, which the build asks for),
# the Windows platform plugin and the Windows styles, with Qt's own copies of the image,
# font and regular-expression libraries, which Debian's Linux build takes from the system
# and a Windows build has no system copy of. wintab.h, which tablet events need, is not in
# Debian's source.
build_qt() {
    "$2/configure" -prefix "$1" \
        -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- \
        -opensource -confirm-license -release -shared -nomake examples -nomake tests \
        -no-opengl -no-dbus -no-icu -no-sql-sqlite -no-sql-odbc -qt-zlib -qt-libpng \
        -no-libjpeg -no-gif -qt-pcre -qt-freetype -qt-harfbuzz -no-feature-network \
        -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-tabletevent
    make -j"$jobs"
    make install
}

# Qt first: it takes by far the longest.
build_library qt
build_library zlib
build_library openssl
build_library expat
build_library libzip zlib
build_library sqlite3
echo "prefixes=$prefixes"
