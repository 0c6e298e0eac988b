#!/usr/bin/env bash
# The command line of the real velkaro executable on the file systems of a Windows user's
# USB disk as Linux mounts them through FUSE: NTFS (ntfs-3g), FAT32 (fusefat) and exFAT
# (exfat-fuse), none of which has a rename that never replaces. On each, a clean and a
# restore with the tree on the FUSE volume and the backups on a tmpfs, and again with the
# tree on a tmpfs and the FUSE volume on /bak: every file is back byte for byte with its
# times, and nothing of a reserved name or a copy under way is left anywhere. The report
# and the journal lie in a folder on the FUSE volume where it can hold them; where it
# cannot (fusefat writes no zip file), the scan says so in one line.
# Usage: fuse_volumes_round_trip.sh VELKARO_EXECUTABLE OUTPUT_FOLDER
#
# Runs in a mount namespace of its own, as command_line_round_trip.sh does; each volume is
# an image file made here, and a file system whose tools are missing, or whose mount is
# refused, is passed over with a note. Exits 77 (a skip) when none can be mounted.
set -uo pipefail

VELKARO=$(realpath -e "${1:?usage: fuse_volumes_round_trip.sh VELKARO OUTPUT_FOLDER}" 2>/dev/null || echo "$1")
OUT_DIR="${2:?usage: fuse_volumes_round_trip.sh VELKARO OUTPUT_FOLDER}/e2e_fuse_volumes"
SCRIPT=$(realpath -e "${BASH_SOURCE[0]}")
source "$(dirname "$SCRIPT")/e2e_lib.sh"

BAK=/bak

if ! in_private_namespace; then
    [[ -c /dev/fuse ]] || skip "there is no /dev/fuse here"
    rerun_privately_over "$BAK" "$SCRIPT" "$@"
    exit $?
fi

[[ -x $VELKARO ]] || fail "no velkaro executable at '$VELKARO'"
make_work_dir
rm -f -- "$OUT_DIR"/*.out "$OUT_DIR"/*.err

# A FUSE daemon keeps this namespace alive after the script: every volume is unmounted on
# the way out, whatever the way.
MOUNTED=()
unmount_all() {
    local index
    for ((index = ${#MOUNTED[@]} - 1; index >= 0; index--)); do
        umount -- "${MOUNTED[index]}" 2>/dev/null || umount -l -- "${MOUNTED[index]}" 2>/dev/null
    done
    MOUNTED=()
}
trap 'unmount_all; cleanup' EXIT

# fuse_mount KIND IMAGE FOLDER: the image mounted through FUSE, or a note why not (status 1).
fuse_mount() {
    local kind=$1 image=$2 folder=$3 loop log="$WORK/mount-$1.log"
    case $kind in
    ntfs) ntfs-3g "$image" "$folder" >"$log" 2>&1 ;;
    fat) fusefat -o rw+ "$image" "$folder" >"$log" 2>&1 ;;
    # exfat-fuse run by root mounts only a block device; the loop device goes by itself
    # once the volume is unmounted.
    exfat) loop=$(losetup -f --show -- "$image" 2>"$log") &&
        { mount.exfat-fuse "$loop" "$folder" >>"$log" 2>&1 || { losetup -d "$loop"; false; }; } &&
        losetup -d "$loop" ;;
    esac || {
        NOTE=$(tail -n 1 "$log")
        return 1
    }
    [[ $(findmnt -n -o FSTYPE --mountpoint "$folder") == fuse* ]] || {
        NOTE="$folder is not a FUSE mount"
        return 1
    }
    MOUNTED+=("$folder")
}

# new_volume KIND FOLDER: a fresh 64 MiB image of that kind, mounted on FOLDER.
new_volume() {
    local kind=$1 image="$WORK/$1-$RANDOM.img" tool
    for tool in ${TOOLS[$kind]}; do
        command -v "$tool" >/dev/null 2>&1 || {
            NOTE="$tool is missing (scripts/setup.sh test installs it)"
            return 1
        }
    done
    truncate -s 64m -- "$image" || fail "cannot make $image"
    case $kind in
    ntfs) mkfs.ntfs -F -f -q "$image" >/dev/null 2>&1 ;;
    fat) mkfs.vfat -F 32 "$image" >/dev/null 2>&1 ;;
    exfat) mkfs.exfat "$image" >/dev/null 2>&1 ;;
    esac || fail "cannot make a $kind file system in $image"
    mkdir -p -- "$2" && fuse_mount "$kind" "$image" "$2"
}

declare -A TOOLS=([ntfs]='mkfs.ntfs ntfs-3g' [fat]='mkfs.vfat fusefat' [exfat]='mkfs.exfat losetup mount.exfat-fuse')

unmount() {
    umount -- "$1" || fail "cannot unmount $1"
    local kept=() folder
    for folder in "${MOUNTED[@]}"; do [[ $folder == "$1" ]] || kept+=("$folder"); done
    MOUNTED=("${kept[@]}")
}

STEP=0
velkaro() {
    STEP=$((STEP + 1))
    OUT="$OUT_DIR/$CASE-$STEP-$1.out"
    ERR="$OUT_DIR/$CASE-$STEP-$1.err"
    (cd "$RUN" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$VELKARO" "$@") >"$OUT" 2>"$ERR" </dev/null
    STATUS=$?
    note "$CASE: velkaro $* -> $STATUS"
}
expect_status() {
    [[ $STATUS -eq $1 ]] || fail "$CASE, step $STEP exited with $STATUS, expected $1; output:
$(cat "$OUT")
errors:
$(cat "$ERR")"
}

# Whole even seconds, which FAT keeps as they are.
put() {
    mkdir -p -- "$(dirname -- "$TREE/$1")" && printf '%s' "$2" >"$TREE/$1" &&
        touch -m -d "$3" -- "$TREE/$1" || fail "cannot write $TREE/$1"
}

# fusefat keeps no time it is given: what it writes or renames takes the present time (and
# shows it shifted by the time zone's offset), so there only names, sizes and content count.
tree_now() {
    if [[ $kind == fat ]]; then snapshot "$TREE" | awk '{ $(NF - 1) = "-"; print }'; else snapshot "$TREE"; fi
}

# round_trip: scan, clean and restore TREE from RUN, with the backups in /bak.
round_trip() {
    put one/a.txt alpha '2020-01-01 10:00:00'
    put two/a.txt alpha '2021-06-15 08:30:02'
    put three/a.txt alpha '2019-03-03 03:03:04'
    put "$PHOTOS/$CAT" gamma '2023-05-05 05:05:06'
    put "$ALBUM/$CAT" gamma '2022-05-05 05:05:08'
    put notes.md unique '2019-09-09 09:09:10'
    local original after_clean
    original=$(tree_now)

    velkaro scan "$TREE"
    expect_status 0
    velkaro clean
    expect_status 0
    [[ $(grep -c "^\[温馨提示\] '.*' -> '$BAK/.*'$" "$OUT") -eq 3 ]] || fail "$CASE: the clean did not move three files:
$(cat "$OUT")"
    [[ ! -s $ERR ]] || fail "$CASE: the clean wrote to standard error: $(cat "$ERR")"
    after_clean=$(find "$BAK" -type f -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
    [[ $after_clean == "a.txt a_1.txt $CAT " ]] || fail "$CASE: $BAK holds after the clean: $after_clean"

    local journal
    journal=$(find "$RUN" -maxdepth 1 -name 'velkaro-moves-*.jsonl' | head -n 1)
    [[ -n $journal ]] || fail "$CASE: the clean wrote no journal in $RUN"
    velkaro restore "$journal"
    expect_status 0
    [[ $(grep -c '^\[温馨提示\] 已恢复 ' "$OUT") -eq 3 ]] || fail "$CASE: the restore did not restore three files:
$(cat "$OUT")"
    [[ $(tree_now) == "$original" ]] || fail "$CASE: the tree is not back as it was:
$(diff <(echo "$original") <(tree_now))"
    [[ -z $(find "$BAK" -type f) ]] || fail "$CASE: left in $BAK: $(find "$BAK" -type f)"
}

TESTED=()
for kind in ntfs fat exfat; do
    # fusefat makes no name outside ASCII (EPERM).
    if [[ $kind == fat ]]; then PHOTOS=photos ALBUM=album CAT=cat.jpg; else PHOTOS=照片 ALBUM=相册 CAT=猫.jpg; fi
    # The tree, the report and the journal on the FUSE volume, the backups on a tmpfs.
    CASE="$kind-tree"
    VOLUME="$WORK/$kind"
    if ! new_volume "$kind" "$VOLUME"; then
        note "$kind through FUSE passed over: ${NOTE:-its mount was refused}"
        continue
    fi
    mount -t tmpfs -o size=16m,mode=0755 velkaro-e2e-bak "$BAK" || fail "cannot mount a tmpfs on $BAK"
    MOUNTED+=("$BAK")
    TREE="$VOLUME/tree"
    RUN="$VOLUME/run"
    mkdir -p -- "$RUN" || fail "cannot make $RUN"
    if [[ $kind == fat ]]; then
        # fusefat cannot write a zip file (it writes at the wrong place after a seek back):
        # the scan says so in one line and leaves nothing behind.
        put x/a.txt same '2020-01-01 10:00:00'
        put y/a.txt same '2020-01-01 10:00:00'
        velkaro scan "$TREE"
        expect_status 1
        [[ $(grep -c '^\[错误提醒\] 无法保存 qv.xlsx: ' "$OUT") -eq 1 ]] || fail "$CASE: the failed report is not told in one line:
$(cat "$OUT")"
        [[ -z $(ls -A -- "$RUN") ]] || fail "$CASE: the failed report left: $(ls -A -- "$RUN")"
        rm -rf -- "$TREE"
        RUN="$WORK/run-$kind"
        mkdir -p -- "$RUN" || fail "cannot make $RUN"
    fi
    round_trip
    unmount "$BAK"

    # The tree on a tmpfs, the FUSE volume on /bak.
    CASE="$kind-bak"
    unmount "$VOLUME"
    new_volume "$kind" "$BAK" || fail "$CASE: mounting $kind on $BAK failed: $NOTE"
    TREE="$WORK/tree-$kind"
    RUN="$WORK/run-bak-$kind"
    mkdir -p -- "$RUN" || fail "cannot make $RUN"
    round_trip
    unmount "$BAK"
    TESTED+=("$kind")
done

((${#TESTED[@]} > 0)) || skip "no FUSE file system could be mounted here"
note "passed on: ${TESTED[*]}"
