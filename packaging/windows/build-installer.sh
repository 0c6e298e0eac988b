#!/usr/bin/env bash
# Makes the setup program from a packaged folder with NSIS (packaging/windows/velkaro.nsi).
# Usage: packaging/windows/build-installer.sh PACKAGE VERSION ICON OUTFILE [COMPRESSION]
#   PACKAGE      the folder to install (build/windows/velkaro-win64)
#   VERSION      the project's version (e.g. 0.1.0)
#   ICON         the program's .ico, shown by the setup program and the uninstaller
#   OUTFILE      the setup program to write
#   COMPRESSION  NSIS's compressor arguments; "/SOLID lzma" unless given
# The list of files to install, and the same files with the size and the file time each had
# in the package, for the setup program and the uninstaller to tell a file they installed
# from a user's own file of the same name, is made from the folder itself, beside OUTFILE
# (OUTFILE.files.nsh), so that the uninstaller removes exactly what the setup put there.
set -euo pipefail
[[ $# -ge 4 ]] || { echo "usage: $0 PACKAGE VERSION ICON OUTFILE [COMPRESSION]" >&2; exit 2; }
package=$(cd "$1" && pwd)
version=$2
icon=$(readlink -f "$3")
outfile=$(readlink -f "$4")
compression=${5:-/SOLID lzma}
script_dir=$(cd "$(dirname "$0")" && pwd)
fail() { echo "build-installer: $*" >&2; exit 1; }

[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the version '$version' is not MAJOR.MINOR.PATCH"
[[ -f $icon ]] || fail "no icon $icon"
command -v makensis >/dev/null || fail "makensis is missing (Debian's nsis; scripts/setup.sh windows-libraries)"

# NSIS's string for PREFIX followed by a path: the path's "$" doubled, the prefix (such as
# $INSTDIR\) taken as it is; a double quote or a control character in a name cannot be
# written in its strings, and the package never has one.
nsis_string() {
    [[ $2 != *'"'* && $2 != *[[:cntrl:]]* ]] || fail "a file name NSIS cannot quote: $2"
    printf '"%s%s"' "$1" "${2//\$/\$\$}"
}

# A file's time as NSIS's File keeps it, in two signed 32-bit halves, as the System plug-in
# reads them back: makensis here keeps whole seconds rounded down to an even one (a file of
# ...:25.67 is installed with ...:24), as a FILETIME.
filetime_halves() {
    local filetime=$((($1 - $1 % 2 + 11644473600) * 10000000)) low
    low=$((filetime & 0xFFFFFFFF))
    ((low < 0x80000000)) || low=$((low - 0x100000000))
    echo "$low $((filetime >> 32))"
}

files="$outfile.files.nsh"
{
    echo "; Made by packaging/windows/build-installer.sh from $package: do not edit."
    echo '!macro VelkaroInstallFiles'
    while IFS= read -r -d '' folder; do
        relative=${folder#"$package"}
        echo "    SetOutPath $(nsis_string '$INSTDIR' "${relative//\//\\}")"
        while IFS= read -r -d '' file; do
            echo "    File $(nsis_string '' "$file")"
        done < <(find "$folder" -mindepth 1 -maxdepth 1 -type f -print0 | LC_ALL=C sort -z)
    done < <(find "$package" -type d -print0 | LC_ALL=C sort -z)
    echo '!macroend'
    # Each file of the list, with its size and its time's low and high halves, for the function
    # named (packaging/windows/velkaro.nsi: VelkaroListedFile).
    echo '!macro VelkaroEachFile FUNCTION'
    while IFS= read -r -d '' file; do
        relative=${file#"$package"/}
        size=$(stat -c %s "$file")
        ((size < 0x80000000)) || fail "a file of 2 GB or more, which the list cannot hold: $relative"
        echo "    !insertmacro VelkaroListedFile \${FUNCTION} $(nsis_string '$INSTDIR\' "${relative//\//\\}") $size $(filetime_halves "$(stat -c %Y "$file")")"
    done < <(find "$package" -type f -print0 | LC_ALL=C sort -z)
    echo '!macroend'
    # The deepest folders first; each only where it is empty now.
    echo '!macro VelkaroRemoveFolders'
    while IFS= read -r -d '' folder; do
        relative=${folder#"$package"/}
        echo "    RMDir $(nsis_string '$INSTDIR\' "${relative//\//\\}")"
    done < <(find "$package" -mindepth 1 -type d -print0 | LC_ALL=C sort -rz)
    echo '!macroend'
} >"$files"
[[ -z $(find "$package" -iname uninstall.exe -print -quit) ]] || fail "the package holds an uninstall.exe of its own"
[[ -z $(find "$package" ! -type f ! -type d -print -quit) ]] || fail "the package holds something that is neither file nor folder"

size_kb=$(du -sk --apparent-size "$package" | cut -f1)
log="$outfile.log"
rm -f "$outfile"
makensis -INPUTCHARSET UTF8 -V2 \
    "-DVERSION=$version" "-DFILES=$files" "-DSIZE_KB=$size_kb" "-DICON=$icon" \
    "-DOUTFILE=$outfile" "-DCOMPRESSION=$compression" \
    "$script_dir/velkaro.nsi" >"$log" 2>&1 \
    || { tail -n 20 "$log" >&2; fail "makensis failed; see $log"; }
[[ -f $outfile ]] || fail "makensis wrote no $outfile; see $log"
