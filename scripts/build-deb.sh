#!/usr/bin/env bash
# Builds the Debian package build/velkaro_VERSION_ARCH.deb: /usr/bin/velkaro (the window, and
# the command line when given arguments), its menu entry "Velkaro" with the icon in the hicolor
# theme, and the README and LICENSE under /usr/share/doc/velkaro. Depends is computed from the
# libraries the program links (dpkg-shlibdeps); the Chinese font and Qt's Chinese texts, which
# the window uses where they are, are Recommends.
# Usage: scripts/build-deb.sh      prints the package's path last
# Install it with: apt-get install ./build/velkaro_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

bash scripts/setup.sh deb

fail() { echo "build-deb.sh: $*" >&2; exit 1; }

build="$repo/build/deb"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKARO_PROGRAMS_ONLY=ON \
    -DVELKARO_BENCH=OFF >/dev/null
if ! cmake --build "$build" --target velkaro -j"$(nproc)" >"$build/build.log" 2>&1; then
    tail -n 30 "$build/build.log" >&2
    fail "the build failed; its log: $build/build.log"
fi

version=$(sed -nE 's/^project\(velkaro VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no version in CMakeLists.txt's project()"
architecture=$(dpkg --print-architecture)
package="$repo/build/velkaro_${version}_${architecture}.deb"

# The package's tree, made anew each time, so nothing of an earlier build rides along.
root="$build/package"
rm -rf "$root"
install -D -m755 -s "$build/app/velkaro" "$root/usr/bin/velkaro"
for size in 16 24 32 48 64 128 256; do
    install -D -m644 "$build/app/icon/velkaro-$size.png" \
        "$root/usr/share/icons/hicolor/${size}x${size}/apps/velkaro.png"
done
install -D -m644 app/resources/velkaro.svg "$root/usr/share/icons/hicolor/scalable/apps/velkaro.svg"
install -D -m644 packaging/linux/velkaro.desktop "$root/usr/share/applications/velkaro.desktop"
install -D -m644 README.md "$root/usr/share/doc/velkaro/README.md"
install -D -m644 LICENSE "$root/usr/share/doc/velkaro/LICENSE"

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
shlibs_work="$build/shlibdeps"
rm -rf "$shlibs_work"
mkdir -p "$shlibs_work/debian"
printf 'Source: velkaro\n\nPackage: velkaro\nArchitecture: any\n' >"$shlibs_work/debian/control"
depends=$(cd "$shlibs_work" && dpkg-shlibdeps -O "$root/usr/bin/velkaro" 2>"$build/shlibdeps.log" |
    sed -n 's/^shlibs:Depends=//p') || true
[[ -n $depends ]] || fail "dpkg-shlibdeps found no libraries for the program; see $build/shlibdeps.log"

installed_size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: velkaro
Version: $version
Architecture: $architecture
Maintainer: The Velkaro developers <velkaro@localhost>
Installed-Size: $installed_size
Depends: $depends
Recommends: fonts-wqy-microhei | fonts-noto-cjk, qttranslations5-l10n
Section: utils
Priority: optional
Description: finds files with identical content and moves the surplus copies away
 Velkaro fingerprints every file of a folder tree (SHA-1 of its content), writes the
 report qv.xlsx, and moves every copy but one of each group of identical files into a
 backup folder bak at the root of the kept file's drive. Nothing is deleted, every move
 is journaled, and velkaro restore puts the files back.
CONTROL

rm -f "$package"
# The same tree gives the same package: the files' times are the source's last commit's.
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
find "$root" -exec touch -h -d "@$epoch" {} +
SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
echo "$package"
