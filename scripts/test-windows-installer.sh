#!/usr/bin/env bash
# The setup program (build/windows/velkaro-setup.exe, made by scripts/build-windows.sh) under
# Wine, in a Wine prefix made anew for each run, as an administrator would deploy it: an
# older version installed first (with the PATH entry); this one refused, leaving it whole,
# into a folder holding the user's own files of the package's names, into a folder that
# cannot stand in PATH and over the older version while it runs; then installed silently
# over it with /ADDTOPATH; the Start-menu shortcut, the entry in "Apps & features", the
# user's PATH, velkaro --version from the installed folder and through PATH, and a scan and
# a clean of a small tree on D: from the installed folder; an uninstaller run from a copy of
# the folder, which leaves the install alone; then the quiet uninstall through cmd, first
# refused with a non-zero status while the program runs, removing nothing, and then run
# again with status 0: the program's files, its shortcut, its registry entry and its PATH
# entry gone, while the backup folder and the journal of the clean on D:, the fingerprint
# cache in %LOCALAPPDATA%\velkaro and files of the user's own in the program's folder (one
# of them of a program file's name) stay as they were; last, a PATH too long for the setup
# program is left alone.
# Ends with the line "N passed, N failed" counting the checks; exits non-zero when any
# failed. Skips (exit 0) only when Wine itself cannot start here.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

# A fresh prefix: nothing of an earlier install, registry entry or PATH may linger.
rm -rf "$repo/build/windows/wineprefix-installer"
source scripts/wine-drives.sh
wine_start_package test-windows-installer.sh installer
# No menu entries of the shortcut on this machine's own desktop.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

setup="$build/velkaro-setup.exe"
[[ -f $setup ]] || { echo "test-windows-installer.sh: no $setup" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$repo/build/windows-app/CMakeCache.txt")

source "$repo/scripts/windows-checks.sh"
check_failure_details() {
    if [[ -n ${OUT:-} && -f ${OUT:-} ]]; then sed 's/^/         out: /' "$OUT" | head -n 20; fi
}

# in_cmd NAME LINE: LINE run by a batch file in a new cmd, in D:\work; sets STATUS (cmd's
# %ERRORLEVEL% after it) and OUT (its output, Unix line ends).
work="$drive_d/work"
mkdir -p "$work"
step=0
in_cmd() {
    step=$((step + 1))
    OUT="$logs/$step-$1.out"
    printf '@echo off\r\ncd /d D:\\work\r\n%s\r\n>D:\\errorlevel.txt echo %%ERRORLEVEL%%\r\n' "$2" >"$drive_d/step.cmd"
    local attempt
    for attempt in 1 2; do
        rm -f "$drive_d/errorlevel.txt"
        timeout 120 wine cmd /c 'D:\step.cmd' >"$OUT" 2>&1 </dev/null || true
        # Now and then Wine's cmd fails to start a program at all: nothing of ours ran.
        grep -q "^Application could not be started" "$OUT" || break
        timeout 60 wineserver -w || true
    done
    sed -i 's/\r$//' "$OUT"
    STATUS=none
    [[ -f $drive_d/errorlevel.txt ]] && STATUS=$(tr -d '\r\n ' <"$drive_d/errorlevel.txt")
    rm -f "$drive_d/step.cmd" "$drive_d/errorlevel.txt"
}
# A setup program, waited for (wine waits for the program it starts; an uninstaller, which
# runs a copy of itself from %TEMP% and returns at once, is waited for with wineserver -w);
# sets STATUS, its exit status.
run_setup() {
    local name=$1
    shift
    OUT="$logs/$name.out"
    STATUS=0
    timeout 180 wine "$@" >"$OUT" 2>&1 </dev/null || STATUS=$?
}
# hold PROGRAM [DLL]: PROGRAM started, and running until release, with DLL (a Windows path)
# in use as a running program's DLL is: a program of ours as while its window is open.
holder_source='#include <windows.h>
int main(int argc, char **argv) {
    if (argc > 2 && !LoadLibraryExA(argv[2], NULL, DONT_RESOLVE_DLL_REFERENCES)) return 1;
    CloseHandle(CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    Sleep(INFINITE);
}'
x86_64-w64-mingw32-gcc -x c -o "$logs/holder.exe" - <<<"$holder_source"
hold() {
    rm -f "$drive_d/held"
    wine "$1" 'D:\held' "${@:2}" >/dev/null 2>&1 </dev/null &
    holder=$!
    timeout 60 bash -c "until [[ -f '$drive_d/held' ]]; do sleep 0.2; done" || true
}
release() { kill "$holder" 2>/dev/null && wait "$holder" || true; }
registry() { wine reg query "$@" 2>/dev/null | tr -d '\r' || true; }
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkaro'
value_of() { registry "$1" /v "$2" | sed -nE "s/^ +$2 +REG_[A-Z_]+ +//p"; }
type_of() { registry "$1" /v "$2" | sed -nE "s/^ +$2 +(REG_[A-Z_]+) +.*/\1/p"; }
# C:\a\b -> the prefix's drive_c/a/b
unix_path() {
    local path=${1#[Cc]:\\}
    echo "$WINEPREFIX/drive_c/${path//\\//}"
}

read -r local_appdata_windows appdata_windows <<<"$(wine cmd /c 'echo %LOCALAPPDATA% %APPDATA%' 2>/dev/null | tr -d '\r')"
install_windows="$local_appdata_windows\\Programs\\Velkaro"
install=$(unix_path "$install_windows")
shortcut="$(unix_path "$appdata_windows")/Microsoft/Windows/Start Menu/Programs/Velkaro.lnk"
cache_folder="$(unix_path "$local_appdata_windows")/velkaro"
[[ $local_appdata_windows == [Cc]:\\* && -d $(unix_path "$local_appdata_windows") ]] ||
    { echo "test-windows-installer.sh: no %LOCALAPPDATA% in the prefix ($local_appdata_windows)" >&2; exit 1; }

# Every file with its size and digest; every folder.
snapshot() {
    local root
    for root in "$@"; do
        [[ -d $root ]] || { echo "$root: missing"; continue; }
        (cd "$root" && find . -mindepth 1 -printf '%y %P %s %T@\n' && find . -type f -exec sha1sum {} +) |
            LC_ALL=C sort | sed "s|^|$root: |"
    done
}

# The user's own PATH, which the setup extends and the uninstaller gives back as it was.
user_path='C:\tools;%USERPROFILE%\bin'
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$user_path" /f >/dev/null 2>&1

# --- an older version ----------------------------------------------------------------------
# Its own list has a file that this version no longer ships; its velkaro.exe runs until it
# is stopped.
old_package="$logs/old-package"
mkdir -p "$old_package/platforms"
cp "$package/velkaro.com" "$old_package/"
cp "$logs/holder.exe" "$old_package/velkaro.exe"
printf 'an old library' >"$old_package/old-only.dll"
printf 'an old plugin' >"$old_package/platforms/old-plugin.dll"
old_setup="$logs/velkaro-old-setup.exe"
bash packaging/windows/build-installer.sh "$old_package" 0.0.1 "$repo/build/windows-app/app/icon/velkaro.ico" \
    "$old_setup" zlib
run_setup install-old "$old_setup" /S /ADDTOPATH
old_install_right() {
    [[ $(value_of "$uninstall_key" DisplayVersion) == 0.0.1 && -f $shortcut &&
        $(value_of "HKCU\\Environment" Path) == "$user_path;$install_windows" &&
        $(cd "$install" && find . -type f | LC_ALL=C sort) == "$old_files" ]]
}
old_files=$( (cd "$old_package" && find . -type f; echo ./uninstall.exe) | LC_ALL=C sort)
check "an older version installs silently, with the PATH entry" old_install_right

# --- refused, the older version left whole ---------------------------------------------------
# A folder with files of the user's own of the package's names: nothing of them is taken.
mine="$WINEPREFIX/drive_c/mine"
mkdir -p "$mine"
printf 'my own Qt' >"$mine/Qt5Core.dll"
printf 'my own uninstaller' >"$mine/uninstall.exe"
mine_before=$(snapshot "$mine")
run_setup install-mine "$setup" /S '/D=C:\mine'
check "an install into a folder with the user's own Qt5Core.dll and uninstall.exe stops (status $STATUS), taking neither" \
    eval '[[ $STATUS != 0 && $(snapshot "$mine") == "$mine_before" ]] && old_install_right'
run_setup install-semicolon "$setup" /S '/D=C:\tools;old\Velkaro'
check "an install into C:\\tools;old\\Velkaro, which PATH cannot hold, is refused (status $STATUS)" \
    eval '[[ $STATUS != 0 && ! -e $WINEPREFIX/drive_c/tools\;old ]] && old_install_right'
hold "$install/velkaro.exe"
run_setup install-running "$setup" /S /ADDTOPATH
release
check "an install over the older version while it runs stops (status $STATUS), the older version whole" \
    eval '[[ $STATUS != 0 ]] && old_install_right'

# --- the install ---------------------------------------------------------------------------
run_setup install "$setup" /S /ADDTOPATH
installed_files() {
    [[ -d $install ]] || return 0
    (cd "$install" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort)
}
expected_files=$( (cd "$package" && find . -mindepth 1 -printf '%y %P\n'; echo 'f uninstall.exe') | LC_ALL=C sort)
check "the silent install over it leaves exactly the package and the uninstaller in %LOCALAPPDATA%\\Programs\\Velkaro" \
    eval '[[ -d $install && $(installed_files) == "$expected_files" ]]'
[[ -d $install && $(installed_files) == "$expected_files" ]] ||
    diff <(echo "$expected_files") <(installed_files) | sed 's/^/         /' | head -n 20 || true
check "the installed programs are this build's" cmp "$install/velkaro.exe" "$package/velkaro.exe"
# The link names its target and its working folder (the user's documents, where the report
# and the journals of the window go) in UTF-16.
shortcut_right() {
    [[ -f $shortcut ]] || return 1
    local texts
    texts=$(strings -el "$shortcut")
    grep -qiF "$install_windows\\velkaro.exe" <<<"$texts" && grep -qiE 'C:\\users\\[^\\]+\\Documents$' <<<"$texts"
}
check "the Start-menu shortcut \"Velkaro\" starts the installed velkaro.exe in the user's documents" shortcut_right
entry_right() {
    [[ $(value_of "$uninstall_key" DisplayName) == Velkaro &&
        $(value_of "$uninstall_key" DisplayVersion) == "$version" &&
        $(value_of "$uninstall_key" Publisher) == Velkaro &&
        $(value_of "$uninstall_key" DisplayIcon) == "$install_windows\\velkaro.exe,0" &&
        $(value_of "$uninstall_key" UninstallString) == "\"$install_windows\\uninstall.exe\"" &&
        $(value_of "$uninstall_key" QuietUninstallString) == "\"$install_windows\\uninstall.exe\" /S _?=$install_windows" &&
        $(value_of "$uninstall_key" NoModify) == 0x1 && $(value_of "$uninstall_key" NoRepair) == 0x1 ]] || return 1
    local size=$(($(value_of "$uninstall_key" EstimatedSize)))
    ((size > 1024 * 10))
}
check "one entry in Apps & features: name, this version, publisher, icon, size, uninstall commands" entry_right
registry "$uninstall_key" >"$logs/uninstall-key.txt"
check "the user's PATH gains the folder, its own entries kept" eval \
    '[[ $(value_of "HKCU\\Environment" Path) == "$user_path;$install_windows" && $(type_of "HKCU\\Environment" Path) == REG_EXPAND_SZ ]]'

in_cmd version-installed "\"$install_windows\\velkaro.com\" --version"
check "the installed velkaro.com --version prints $version, status 0" eval \
    '[[ $STATUS == 0 && $(cat "$OUT") == "velkaro $version" ]]'
in_cmd version-path "velkaro --version"
check "velkaro --version typed in a new cmd is found through PATH" eval \
    '[[ $STATUS == 0 && $(cat "$OUT") == "velkaro $version" ]]'

# --- a scan and a clean from the installed folder -------------------------------------------
tree="$drive_d/photos"
mkdir -p "$tree/old"
printf 'alpha' >"$tree/a.txt"
printf 'alpha' >"$tree/old/a.txt"
touch -m -d '2020-01-01 10:00:00' "$tree/a.txt" "$tree/old/a.txt"
printf 'unique' >"$tree/notes.md"
in_cmd scan "\"$install_windows\\velkaro.com\" scan D:\\photos"
check "a scan of D:\\photos from the installed folder, status 0" eval \
    '[[ $STATUS == 0 && -f $work/qv.xlsx ]] && grep -qF "[温馨提示] 发现总共 3 个文件" "$OUT"'
in_cmd clean "\"$install_windows\\velkaro.com\" clean"
journals=("$work"/velkaro-moves-*.jsonl)
check "its clean moves the copy into D:\\bak with a journal, status 0" eval \
    '[[ $STATUS == 0 && -f $drive_d/bak/a.txt && ${#journals[@]} -eq 1 && -f ${journals[0]} ]]'
check "the scan made its fingerprint cache in %LOCALAPPDATA%\\velkaro" test -f "$cache_folder/fingerprints.db"

# An uninstaller in a copy of the program's folder removes the copy, and nothing of the
# install: its files, shortcut, entry and PATH entry.
copy="$WINEPREFIX/drive_c/velkaro-copy"
cp -a "$install" "$copy"
in_cmd uninstall-copy '"C:\velkaro-copy\uninstall.exe" /S'
timeout 120 wineserver -w || true
check "an uninstaller run from a copy of the folder removes that copy and leaves the install, its entry and shortcut" eval \
    '[[ ! -e $copy && $(installed_files) == "$expected_files" && -f $shortcut &&
        $(value_of "HKCU\\Environment" Path) == "$user_path;$install_windows" ]] && entry_right'

# What the user has beside the program: a report and a journal of a window started from
# Explorer in the program's folder, which is its working folder then, and a translation of
# their own put in place of the program's.
printf 'a report' >"$install/qv.xlsx"
printf '{}\n' >"$install/velkaro-moves-20250101-000000.jsonl"
printf 'my own translation' >"$install/translations/qtbase_zh_CN.qm"

kept_before=$(snapshot "$drive_d/bak" "$work" "$cache_folder" "$tree")

# --- the uninstall ----------------------------------------------------------------------------
quiet_uninstall=$(value_of "$uninstall_key" QuietUninstallString)
# While the program runs (its Qt5Core.dll in use), the quiet uninstall through cmd stops
# with a non-zero status, removing nothing, so that it can be run again.
files_before=$(installed_files)
hold "$logs/holder.exe" "$install_windows\\Qt5Core.dll"
in_cmd uninstall-blocked "$quiet_uninstall"
release
timeout 120 wineserver -w || true
check "the quiet uninstall while the program runs fails in cmd (status $STATUS), removing nothing" eval \
    '[[ $STATUS != 0 && $STATUS != none && $(installed_files) == "$files_before" && -f $shortcut &&
        $(value_of "HKCU\\Environment" Path) == "$user_path;$install_windows" ]] && key_exists "$uninstall_key"'
in_cmd uninstall "$quiet_uninstall"
uninstall_status=$STATUS
timeout 120 wineserver -w || true
check "the quiet uninstall run again returns status 0 in cmd" test "$uninstall_status" == 0
user_files=$(printf 'f qv.xlsx\nd translations\nf translations/qtbase_zh_CN.qm\nf velkaro-moves-20250101-000000.jsonl\n' | LC_ALL=C sort)
check "the silent uninstall removes every file it installed, and the user's files (the translation too) stay in the folder" eval \
    '[[ $(installed_files) == "$user_files" ]]'
[[ $(installed_files) == "$user_files" ]] || installed_files | sed 's/^/         left: /' | head -n 20 || true
check "the Start-menu shortcut is gone" test ! -e "$shortcut"
check "the entry in Apps & features is gone" eval '! key_exists "$uninstall_key"'
check "the user's PATH is as it was before the install" eval \
    '[[ $(value_of "HKCU\\Environment" Path) == "$user_path" && $(type_of "HKCU\\Environment" Path) == REG_EXPAND_SZ ]]'
check "D:\\bak, the journal, the report's folder, the tree, the fingerprint cache and the user's translation are untouched" eval \
    '[[ $(snapshot "$drive_d/bak" "$work" "$cache_folder" "$tree") == "$kept_before" &&
        $(cat "$install/translations/qtbase_zh_CN.qm") == "my own translation" ]]'

# A PATH longer than the setup program can read (it holds strings of 1023 characters): asked
# to add the folder, it leaves the PATH alone rather than write back a part of it. And once
# the user's own files are gone too, the uninstall leaves nothing.
long_path="$user_path"
while [[ ${#long_path} -lt 1500 ]]; do long_path+=';C:\a folder with a long name\bin'; done
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null 2>&1
rm -rf "$install/qv.xlsx" "$install/velkaro-moves-20250101-000000.jsonl" "$install/translations"
run_setup install-again "$setup" /S /ADDTOPATH
check "an install asked to add the folder to a PATH too long to read leaves the PATH as it was" eval \
    '[[ -f $install/velkaro.exe && $(value_of "HKCU\\Environment" Path) == "$long_path" ]]'
in_cmd uninstall-again "\"$install_windows\\uninstall.exe\" /S"
timeout 120 wineserver -w || true
check "its uninstall leaves no program folder, no entry and the PATH as it was" eval \
    '[[ ! -e $install ]] && ! key_exists "$uninstall_key" && [[ $(value_of "HKCU\\Environment" Path) == "$long_path" ]]'

checks_summary test-windows-installer.sh "outputs in $logs"
