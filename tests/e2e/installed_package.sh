#!/usr/bin/env bash
# The Debian package as a user meets it: installed with apt-get, velkaro is on the PATH with
# its menu entry and icon; the installed program scans, cleans and restores; and removing the
# package (purged, the most it does) leaves what the program made untouched: the backup
# folder with its copies, the report, the journals and the fingerprint cache.
# Usage: installed_package.sh PACKAGE.deb OUTPUT_FOLDER
# Needs root (it installs and removes the package). Backups go to /bak, so the test runs in
# a mount namespace of its own with a tmpfs on /bak. A machine where velkaro is installed
# already is left as it is (a skip).
set -uo pipefail

PACKAGE=$(realpath -e "${1:?usage: installed_package.sh PACKAGE.deb OUTPUT_FOLDER}") ||
    { echo "FAIL: no package at '$1'" >&2; exit 1; }
OUT_DIR="${2:?usage: installed_package.sh PACKAGE.deb OUTPUT_FOLDER}/installed_package"
VELKARO=/usr/bin/velkaro
SCRIPT=$(realpath -e "${BASH_SOURCE[0]}")
source "$(dirname "$SCRIPT")/e2e_lib.sh"

BAK=/bak

[[ $(id -u) -eq 0 ]] || skip "installing a package needs root"
if dpkg-query -W -f='${Status}' velkaro 2>/dev/null | grep -q 'ok installed'; then
    skip "a velkaro package is installed on this machine already; the test would replace it"
fi
if ! in_private_namespace; then
    rerun_privately_over "$BAK" "$SCRIPT" "$@"
    exit $?
fi

mount_private_tmpfs "$BAK" 16m
make_work_dir
rm -f -- "$OUT_DIR"/*.out "$OUT_DIR"/*.err "$OUT_DIR"/*.log

INSTALLED=0
remove_package() {
    if ((INSTALLED)); then
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y velkaro >"$OUT_DIR/purge.log" 2>&1 ||
            echo "FAIL: 'apt-get purge velkaro' failed; see $OUT_DIR/purge.log" >&2
        INSTALLED=0
    fi
}
# The package goes whatever happens to the test; then the scratch folder.
trap 'remove_package; cleanup' EXIT

version=$(dpkg-deb -f "$PACKAGE" Version)
depends=$(dpkg-deb -f "$PACKAGE" Depends)
note "package $(basename "$PACKAGE"), version $version"
[[ $depends == *libqt5widgets5* && $depends == *libc6* ]] || fail "the package's Depends lack its libraries: $depends"

# --- install ------------------------------------------------------------------------------
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y "$PACKAGE" >"$OUT_DIR/install.log" 2>&1 ||
    fail "'apt-get install $PACKAGE' failed: $(tail -n 5 "$OUT_DIR/install.log")"
INSTALLED=1
[[ $(command -v velkaro) == "$VELKARO" ]] || fail "velkaro is not on the PATH as $VELKARO: $(command -v velkaro)"
[[ $(velkaro --version) == *"$version"* ]] || fail "velkaro --version says '$(velkaro --version)', not $version"
desktop=/usr/share/applications/velkaro.desktop
[[ -f $desktop ]] || fail "no menu entry at $desktop"
grep -qx 'Name=Velkaro' "$desktop" || fail "the menu entry is not named Velkaro"
grep -qx 'Exec=velkaro' "$desktop" || fail "the menu entry does not start velkaro"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "the menu entry is not a valid desktop entry"
fi
for icon in /usr/share/icons/hicolor/scalable/apps/velkaro.svg /usr/share/icons/hicolor/48x48/apps/velkaro.png \
    /usr/share/doc/velkaro/README.md /usr/share/doc/velkaro/LICENSE; do
    [[ -f $icon ]] || fail "the package put no $icon"
done

# --- the installed program: scan, clean and restore ---------------------------------------
TREE="$WORK/tree"
RUN="$WORK/run"
# The user's own home, so that the cache is where a user's scan puts it.
export HOME="$WORK/home"
unset XDG_CACHE_HOME
mkdir -p "$TREE"/{one,two} "$RUN" "$HOME" || fail "cannot build the tree"
printf alpha >"$TREE/one/a.txt"
printf alpha >"$TREE/two/a.txt"
printf beta >"$TREE/one/b.txt"
touch -m -d '2021-06-15 08:30:00.5' "$TREE/two/a.txt"
original=$(snapshot "$TREE")

STEP=0
run() {
    STEP=$((STEP + 1))
    OUT="$OUT_DIR/$STEP-$1.out"
    (cd "$RUN" && env -u DISPLAY -u WAYLAND_DISPLAY velkaro "$@") >"$OUT" 2>&1 </dev/null
    local status=$?
    note "velkaro $* -> $status"
    [[ $status -eq 0 ]] || fail "velkaro $* exited with $status: $(cat "$OUT")"
}
journals() { find "$RUN" -maxdepth 1 -name 'velkaro-moves-*.jsonl' -printf '%f\n' | LC_ALL=C sort; }

run scan "$TREE"
[[ -f $RUN/qv.xlsx ]] || fail "the scan wrote no report"
[[ -f $HOME/.cache/velkaro/fingerprints.db ]] || fail "the scan kept no fingerprint cache in $HOME/.cache/velkaro"
run clean
[[ -e $TREE/one/a.txt && ! -e $TREE/two/a.txt ]] || fail "the clean did not move two/a.txt, the older copy"
[[ -f $BAK/a.txt ]] || fail "the clean put no a.txt into $BAK"
[[ $(journals | wc -l) -eq 1 ]] || fail "expected one journal, found: $(journals)"
run restore "$RUN/$(journals)"
[[ $(snapshot "$TREE") == "$original" ]] || fail "the restore did not bring the tree back:
$(diff <(echo "$original") <(snapshot "$TREE"))"

# What a user keeps: copies in the backup folder, a journal, a report and the cache.
run scan "$TREE"
run clean
run scan "$TREE"
[[ -f $BAK/a.txt && -f $RUN/qv.xlsx && $(journals | wc -l) -eq 2 ]] ||
    fail "expected a copy in $BAK, a report and two journals before the removal"
kept=$(snapshot "$BAK" "$RUN" "$HOME")

# --- removal ------------------------------------------------------------------------------
remove_package
[[ ! -e $VELKARO && ! -e $desktop ]] || fail "the removal left $VELKARO or $desktop"
[[ -z $(dpkg-query -W -f='${Status}' velkaro 2>/dev/null | grep 'ok installed') ]] || fail "velkaro is still installed"
after=$(snapshot "$BAK" "$RUN" "$HOME")
[[ $after == "$kept" ]] || fail "the removal changed what the program made:
$(diff <(echo "$kept") <(echo "$after"))"

note "passed"
