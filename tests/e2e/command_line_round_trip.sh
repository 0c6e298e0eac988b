#!/usr/bin/env bash
# The command line of the real velkaro executable, with no display at all: scan, a dry-run
# clean that changes nothing (also with --keep-in, whose folders' copies stay), the clean, and restores from its journal until the tree is
# back byte for byte with its times; restores refuse an occupied original path and bring a
# backup changed after its move back, saying so, and a restore with nothing left to do changes nothing (every file is in
# place again, which it notes).
# Usage: command_line_round_trip.sh VELKARO_EXECUTABLE OUTPUT_FOLDER
#
# Backups go to /bak, so the test runs in a mount namespace of its own with a tmpfs on
# /bak, like the window's end-to-end test.
set -uo pipefail

VELKARO=$(realpath -e "${1:?usage: command_line_round_trip.sh VELKARO OUTPUT_FOLDER}" 2>/dev/null || echo "$1")
OUT_DIR="${2:?usage: command_line_round_trip.sh VELKARO OUTPUT_FOLDER}/e2e_command_line"
SCRIPT=$(realpath -e "${BASH_SOURCE[0]}")
source "$(dirname "$SCRIPT")/e2e_lib.sh"

BAK=/bak

if ! in_private_namespace; then
    rerun_privately_over "$BAK" "$SCRIPT" "$@"
    exit $?
fi

mount_private_tmpfs "$BAK" 16m
[[ -x $VELKARO ]] || fail "no velkaro executable at '$VELKARO'"
make_work_dir
rm -f -- "$OUT_DIR"/*.out "$OUT_DIR"/*.err

TREE="$WORK/tree"
RUN="$WORK/run"
mkdir -p "$TREE"/{one,two,docs/old,照片,相册} "$RUN" || fail "cannot build the tree"

# put RELATIVE_PATH CONTENT MODIFIED: times with nanoseconds, so that a lost fraction shows.
put() {
    printf '%s' "$2" >"$TREE/$1" || fail "cannot write $1"
    touch -m -d "$3" "$TREE/$1" || fail "cannot set the time of $1"
}
put one/a.txt alpha '2020-01-01 10:00:00.123456789'
put two/a.txt alpha '2021-06-15 08:30:00.5'
put docs/report.pdf beta '2018-01-01 00:00:00.25'
put docs/old/report.pdf beta '2024-02-29 23:59:59.999999999'
put 照片/猫.jpg gamma '2023-05-05 05:05:05.000000001'
put 相册/猫.jpg gamma '2022-05-05 05:05:05.75'
put notes.md 'unique' '2019-09-09 09:09:09'

# velkaro ARGS...: in the working folder, without any display or platform setting;
# standard output and error go to files named after the step, the status to STATUS.
STEP=0
velkaro() {
    STEP=$((STEP + 1))
    OUT="$OUT_DIR/$STEP-$1.out"
    ERR="$OUT_DIR/$STEP-$1.err"
    (cd "$RUN" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$VELKARO" "$@") >"$OUT" 2>"$ERR" </dev/null
    STATUS=$?
    note "velkaro $* -> $STATUS"
}
expect_status() {
    [[ $STATUS -eq $1 ]] || fail "step $STEP exited with $STATUS, expected $1; output:
$(cat "$OUT")
errors:
$(cat "$ERR")"
}
expect_no_errors() { [[ ! -s $ERR ]] || fail "step $STEP wrote to standard error: $(cat "$ERR")"; }
move_lines() { grep -E "^\[温馨提示\] '.*' -> '.*'$" "$1"; }
journals() { find "$RUN" -maxdepth 1 -name 'velkaro-moves-*.jsonl' -printf '%f\n'; }

original=$(snapshot "$TREE")

# --- usage ------------------------------------------------------------------------------
velkaro --no-such-option
expect_status 2
grep -q '用法' "$ERR" || fail "a usage error shows no usage text"
velkaro --help
expect_status 0

# --- scan -------------------------------------------------------------------------------
velkaro scan "$TREE"
expect_status 0
expect_no_errors
[[ -f $RUN/qv.xlsx ]] || fail "the scan wrote no report"
[[ $(head -n 1 "$OUT") == '[温馨提示] 发现总共 7 个文件' ]] || fail "the scan's first line: $(head -n 1 "$OUT")"
grep -qxF '[温馨提示] 数据已保存到 qv.xlsx' "$OUT" || fail "the scan did not say that the report is saved"
# Three groups of one surplus copy each: alpha, beta and gamma, 5 + 4 + 5 bytes.
[[ $(tail -n 2 "$OUT" | head -n 1) == '[温馨提示] 发现 3 组重复文件，可移走 3 个文件，共 14 B' ]] ||
    fail "the scan's summary of what a clean would move: $(tail -n 2 "$OUT" | head -n 1)"

# On a terminal the same scan shows its live progress line on standard error, ending on the
# bytes it read (every file read: none from the cache).
if command -v script >/dev/null 2>&1; then
    on_terminal=$(cd "$RUN" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        script -qec "$(printf '%q scan --no-cache %q' "$VELKARO" "$TREE")" /dev/null </dev/null)
    grep -qE '已处理 7/7 个文件，每秒 [0-9.]+ 个，用时 [0-9:]+，已读取 34 B / 34 B' <<<"$on_terminal" ||
        fail "no progress line on a terminal:
$on_terminal"
fi

# --- a scan that reads only files that can have a copy: notes.md, alone in its size, is
# listed unread and without a digest; a clean of that report moves what it would after a
# full scan (compared with the dry run below) -----------------------------------------------
velkaro scan --same-size-only "$TREE"
expect_status 0
expect_no_errors
grep -qxF '[温馨提示] 只读取了可能重复的文件: 1 个文件的大小或首尾内容与其他文件都不同，未完整读取，qv.xlsx 中没有它们的指纹' "$OUT" ||
    fail "the scan reading only possible copies did not say what it left unread:
$(cat "$OUT")"
[[ $(tail -n 2 "$OUT" | head -n 1) == '[温馨提示] 发现 3 组重复文件，可移走 3 个文件，共 14 B' ]] ||
    fail "reading only possible copies, the scan's summary: $(tail -n 2 "$OUT" | head -n 1)"
unread=$(/usr/bin/python3 -c '
import openpyxl, sys
rows = openpyxl.load_workbook(sys.argv[1], read_only=True).active.iter_rows(values_only=True)
header = next(rows)
print("\n".join(row[0] for row in rows if not row[header.index("hash")]))' "$RUN/qv.xlsx")
[[ $unread == "$(realpath "$TREE")/notes.md" ]] || fail "rows without a digest: $unread"
velkaro clean --dry-run
expect_status 0
same_size_moves=$(move_lines "$OUT" | LC_ALL=C sort)
velkaro scan "$TREE"
expect_status 0

# --- dry run: the same move lines, and nothing changes ------------------------------------
before=$(snapshot "$TREE" "$BAK")
report_before=$(sha1sum <"$RUN/qv.xlsx")
velkaro clean --dry-run
expect_status 0
expect_no_errors
dry_moves=$(move_lines "$OUT")
[[ $(wc -l <<<"$dry_moves") -eq 3 ]] || fail "the dry run lists these moves:
$dry_moves"
# The groups come in the order of the report's rows, which is the order the files were done.
[[ $same_size_moves == "$(LC_ALL=C sort <<<"$dry_moves")" ]] || fail "after a scan reading only possible copies the dry run moves:
$same_size_moves"
[[ $(snapshot "$TREE" "$BAK") == "$before" ]] || fail "the dry run changed the tree or $BAK"
[[ $(sha1sum <"$RUN/qv.xlsx") == "$report_before" ]] || fail "the dry run changed or removed the report"
[[ -z $(journals) ]] || fail "the dry run wrote a journal: $(journals)"

# --- a dry run that keeps the files in two folders first: those copies stay, the others go --
velkaro clean --dry-run --keep-in "$TREE/one" --keep-in "$TREE/docs/old" --keep-in "$TREE/docs"
expect_status 0
expect_no_errors
for folder in one:1 docs/old:1 docs:0; do
    line="[温馨提示] 优先保留 '$(realpath "$TREE/${folder%%:*}")' 中的文件: ${folder##*:} 组改为保留其中的文件"
    grep -qxF "$line" "$OUT" || fail "no line '$line' in:
$(cat "$OUT")"
done
kept_in_moves=$(move_lines "$OUT" | sed -E "s|^\[温馨提示\] '$(realpath "$TREE")/([^']*)' -> .*|\1|" | LC_ALL=C sort)
[[ $kept_in_moves == "$(printf '%s\n' docs/report.pdf two/a.txt 相册/猫.jpg | LC_ALL=C sort)" ]] ||
    fail "with --keep-in the dry run moves: $kept_in_moves"
[[ $(snapshot "$TREE" "$BAK") == "$before" ]] || fail "the dry run with --keep-in changed the tree or $BAK"
[[ $(sha1sum <"$RUN/qv.xlsx") == "$report_before" ]] || fail "the dry run with --keep-in changed the report"

# --- clean ------------------------------------------------------------------------------
velkaro clean
expect_status 0
expect_no_errors
[[ $(move_lines "$OUT") == "$dry_moves" ]] || fail "the clean's moves differ from the dry run's:
$(move_lines "$OUT")"
[[ ! -e $RUN/qv.xlsx ]] || fail "the clean kept the report"
for moved in one/a.txt docs/old/report.pdf 相册/猫.jpg; do
    [[ ! -e $TREE/$moved ]] || fail "$moved was not moved"
done
[[ $(journals | wc -l) -eq 1 ]] || fail "expected one journal, found: $(journals)"
JOURNAL="$RUN/$(journals)"
rmdir -- "$TREE/docs/old" || fail "docs/old should be empty after the clean"

# --- restore: an occupied original path refused, a backup changed after its move restored --
printf 'someone else' >"$TREE/one/a.txt"
cat_time=$(stat -c '%.9Y' "$BAK/猫.jpg")
printf 'GAMMA' >"$BAK/猫.jpg"
velkaro restore "$JOURNAL"
expect_status 1
refused=$(grep '^\[错误提醒\] ' "$OUT")
[[ $refused == "[错误提醒] 未恢复 '$TREE/one/a.txt': 原路径已被占用" ]] || fail "expected one refusal, of the occupied path, got:
$refused"
grep -qxF "[温馨提示] 已恢复 '$BAK/猫.jpg' -> '$TREE/相册/猫.jpg'，备份在移走后被改动过，恢复的是改动后的内容" "$OUT" ||
    fail "the changed backup was not restored with its notice:
$(cat "$OUT")"
[[ $(cat "$TREE/one/a.txt") == 'someone else' ]] || fail "the occupying file was replaced"
[[ $(cat "$TREE/相册/猫.jpg") == GAMMA ]] || fail "the changed backup did not come back as it was"
[[ -f $TREE/docs/old/report.pdf ]] || fail "docs/old/report.pdf was not restored"

# --- the fault undone, the rest comes back ------------------------------------------------
rm -f -- "$TREE/one/a.txt"
printf 'gamma' >"$TREE/相册/猫.jpg"
touch -m -d "@$cat_time" "$TREE/相册/猫.jpg"
velkaro restore "$JOURNAL"
expect_status 0  # the files back already: noted as in place, not refused
[[ $(grep -c '^\[温馨提示\] 已恢复 ' "$OUT") -eq 1 ]] || fail "expected one file restored:
$(cat "$OUT")"
grep -qF "[温馨提示] '$TREE/docs/old/report.pdf' 仍在原处，无需恢复" "$OUT" || fail "no notice of the file in place:
$(cat "$OUT")"
restored=$(snapshot "$TREE")
[[ $restored == "$original" ]] || fail "the tree is not back as it was:
$(diff <(echo "$original") <(echo "$restored"))"

# --- nothing left to restore: nothing changes ---------------------------------------------
before=$(snapshot "$TREE" "$BAK" "$RUN")
velkaro restore "$JOURNAL"
expect_status 0
grep -q '^\[温馨提示\] 已恢复 ' "$OUT" && fail "a restore with nothing left to do restored something"
[[ $(snapshot "$TREE" "$BAK" "$RUN") == "$before" ]] || fail "a restore with nothing left to do changed something"

# --- refusals before a run starts: one line on standard error, status 1 ----------------
velkaro clean
expect_status 1
[[ $(cat "$ERR") == 'velkaro: 找不到 qv.xlsx 文件！' ]] || fail "clean without a report says: $(cat "$ERR")"
velkaro scan "$WORK/no-such-folder"
expect_status 1
[[ $(wc -l <"$ERR") -eq 1 ]] || fail "scan of a missing folder says: $(cat "$ERR")"
[[ ! -e $RUN/qv.xlsx ]] || fail "a refused scan wrote a report"

# --- a folder the scan cannot list: one line names it, and the scan fails ----------------
# Nested until the deepest folder's path is longer than the system takes; made through
# descriptors, since no single call may name such a path.
DEEP="$WORK/deep"
mkdir -p "$DEEP" && printf 'top' >"$DEEP/top.txt" || fail "cannot make $DEEP"
python3 - "$DEEP" <<'PY' || fail "cannot nest folders past the path limit"
import os, sys
fd, length, name = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY), len(sys.argv[1]), "d" * 200
while length <= 4096:
    os.mkdir(name, dir_fd=fd)
    fd, length = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd), length + 201
os.close(os.open("lost.txt", os.O_WRONLY | os.O_CREAT, dir_fd=fd))
PY
velkaro scan "$DEEP"
expect_status 1
expect_no_errors
[[ $(grep -c "^\[错误提醒\] 无法读取文件夹 '$DEEP/d.*': File name too long$" "$OUT") -eq 1 ]] ||
    fail "the folder past the path limit is not named once:
$(cat "$OUT")"
grep -qxF '[温馨提示] 数据已保存到 qv.xlsx' "$OUT" || fail "the scan of the deep tree saved no report"
rm -rf -- "$DEEP" "$RUN/qv.xlsx"

# --- a path argument that is not UTF-8: a usage error, and nothing is touched --------------
# Read as UTF-8 the name would become another one, with U+FFFD in place of the bytes: a
# folder of that other name stands ready to be scanned by mistake.
bad=$'\xff\xfe'
mkdir -p "$WORK/bad-$bad" "$WORK/bad-"$'\xef\xbf\xbd\xef\xbf\xbd' || fail "cannot make the badly named folders"
printf 'x' >"$WORK/bad-"$'\xef\xbf\xbd\xef\xbf\xbd'/file.txt
velkaro scan "$WORK/bad-$bad"
expect_status 2
[[ $(cat "$ERR") == "velkaro: 文件夹的路径不是有效的 UTF-8 文本: $WORK/bad-\\xFF\\xFE" ]] ||
    fail "scan of a folder whose name is not UTF-8 says: $(cat "$ERR")"
[[ ! -s $OUT && ! -e $RUN/qv.xlsx ]] || fail "a folder whose name is not UTF-8 was scanned"
velkaro restore "$WORK/moves-$bad.jsonl"
expect_status 2
[[ $(cat "$ERR") == "velkaro: 记录文件的路径不是有效的 UTF-8 文本: $WORK/moves-\\xFF\\xFE.jsonl" ]] ||
    fail "restore of a journal whose name is not UTF-8 says: $(cat "$ERR")"

# --- one scan or cleaning run per working folder at a time --------------------------------
BUSY='[错误提醒] 另一个 Velkaro 正在此工作目录中检索或清理，请稍后再试'
velkaro scan "$TREE"
expect_status 0
# await_lock PID: until the process holds the lock of the working folder (flock(1) on the
# folder itself takes the same lock).
await_lock() {
    local tries=0
    while flock -n "$RUN" true; do
        kill -0 "$1" 2>/dev/null || fail "process $1 ended before it held the lock of $RUN"
        ((++tries < 600)) || fail "process $1 never held the lock of $RUN"
        sleep 0.05
    done
}
if command -v flock >/dev/null 2>&1; then
    # This shell holds the lock on a descriptor of the folder, as another run would.
    exec {held}<"$RUN" || fail "cannot open $RUN"
    flock -n "$held" || fail "cannot lock $RUN"
    before=$(snapshot "$TREE" "$BAK" "$RUN")
    velkaro clean
    expect_status 1
    [[ $(cat "$ERR") == "$BUSY" ]] || fail "a clean while the folder is locked says: $(cat "$ERR")"
    velkaro scan "$TREE"
    expect_status 1
    [[ $(cat "$ERR") == "$BUSY" ]] || fail "a scan while the folder is locked says: $(cat "$ERR")"
    [[ $(snapshot "$TREE" "$BAK" "$RUN") == "$before" ]] || fail "a refused run changed something"
    # A dry run changes nothing, so it takes no lock.
    velkaro clean --dry-run
    expect_status 0
    exec {held}<&-

    # A scan holds the lock itself, and a clean meanwhile is refused; killed, it lets go.
    # Eight sparse gigabytes take the scan several seconds to read.
    mkdir -p "$WORK/large" && truncate -s 8G "$WORK/large/zeros.bin" || fail "cannot make a large sparse file"
    (cd "$RUN" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$VELKARO" scan "$WORK/large") \
        >"$OUT_DIR/large-scan.out" 2>&1 </dev/null &
    VELKARO_PID=$!
    await_lock "$VELKARO_PID"
    velkaro clean
    expect_status 1
    [[ $(cat "$ERR") == "$BUSY" ]] || fail "a clean during a scan says: $(cat "$ERR")"
    kill -0 "$VELKARO_PID" 2>/dev/null || fail "the scan ended before the clean was refused: the test proves nothing"
    kill -KILL "$VELKARO_PID"
    wait "$VELKARO_PID" 2>/dev/null
    VELKARO_PID=''
    velkaro clean
    expect_status 0
    expect_no_errors
else
    note "flock(1) is missing: the working folder's lock is not checked here"
fi

note "passed"
