#!/usr/bin/env bash
# The packaged Windows program (scripts/build-windows.sh) under Wine, through cmd as a user
# would type it: --version, --help, a usage error, and a scan, a dry-run clean, the clean
# and the restore of a tree with Chinese names on drive D:, run from a working folder on
# drive E: (another file system where the machine has one); then a second scan and clean
# over the drive root, and a path longer than 260 characters scanned, moved and restored;
# then names ending in a dot or a space, hidden system files and a drive-relative folder;
# then a read-only hidden copy moved across volumes and back, trash folders at the root of a
# drive F: of this test's own, and files modified before 1970; last, the fingerprint cache in
# the prefix's %LOCALAPPDATA%\velkaro: a rescan reports the same rows, with the digests of
# unchanged files taken from the cache, and --no-cache reads every file and makes no cache.
# Exit statuses are taken from cmd's %ERRORLEVEL%; the tree must come back byte for byte.
# Ends with the line "N passed, N failed" counting the checks; exits non-zero when any
# failed. Skips (exit 0) only when Wine itself cannot start here.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

source scripts/wine-drives.sh
wine_start_package test-windows-program.sh program

# Wine's Z: is the Unix root.
program="Z:${package//\//\\}\\velkaro.com"
tree="$drive_d/树"
run="$drive_e/run"
mkdir -p "$tree"/{one,two,docs/old,照片,相册} "$run"
put() {
    printf '%s' "$2" >"$tree/$1"
    touch -m -d "$3" "$tree/$1"
}
put one/a.txt alpha '2020-01-01 10:00:00'
put two/a.txt alpha '2021-06-15 08:30:00'
put docs/report.pdf beta '2018-01-01 00:00:00'
put docs/old/report.pdf beta '2024-02-29 23:59:59'
put 照片/猫.jpg gamma '2023-05-05 05:05:05'
put 相册/猫.jpg gamma '2022-05-05 05:05:05'
put notes.md unique '2019-09-09 09:09:09'

# Every file with its size, modification time and digest; every folder.
snapshot() {
    local root
    for root in "$@"; do
        [[ -d $root ]] || continue
        (cd "$root" && find . -type d -printf 'folder %P\n' &&
            find . ! -type d -printf '%y\t%P\t%s\t%T@\n' | while IFS=$'\t' read -r kind name size time; do
                printf '%s %s %s %s %s\n' "$kind" "$name" "$size" "$time" "$(sha1sum <"$name" | cut -c1-40)"
            done) | LC_ALL=C sort | sed "s|^|$root: |"
    done
}

# velkaro ARGS...: velkaro.com run by a batch file in cmd, in E:\run, which records
# %ERRORLEVEL% after it; sets STATUS, OUT and ERR (standard output and error, Unix line ends).
batch="$drive_e/velkaro-step.cmd"
{
    printf '@echo off\r\n'
    printf 'cd /d E:\\run\r\n'
    printf '"%s" %%*\r\n' "$program"
    printf '>E:\\errorlevel.txt echo %%ERRORLEVEL%%\r\n'
} >"$batch"
step=0
velkaro() {
    step=$((step + 1))
    OUT="$logs/$step-$1.out"
    ERR="$logs/$step-$1.err"
    local attempt ended
    # Now and then Wine's cmd fails to start the program at all ("Application could not be
    # started"): nothing of ours ran, so that step is run once more.
    for attempt in 1 2; do
        rm -f "$drive_e/errorlevel.txt"
        ended=0
        timeout 60 wine cmd /c 'E:\velkaro-step.cmd' "$@" >"$OUT" 2>"$ERR" </dev/null || ended=$?
        grep -q "^Application could not be started" "$OUT" || break
        echo "note: Wine did not start velkaro.com for step $step ($1); running it again"
        timeout 60 wineserver -w || true
    done
    sed -i 's/\r$//' "$OUT" "$ERR"
    STATUS=none
    [[ -f $drive_e/errorlevel.txt ]] && STATUS=$(tr -d '\r\n ' <"$drive_e/errorlevel.txt")
    if [[ $ended -eq 124 && $STATUS == none ]]; then
        STATUS=hung
        wineserver -k >/dev/null 2>&1 || true
    fi
}

source "$repo/scripts/windows-checks.sh"
# A failed check shows the step's output.
check_failure_context() { echo "step $step, exit status $STATUS"; }
check_failure_details() {
    sed 's/^/         out: /' "$OUT" | head -n 20
    sed 's/^/         err: /' "$ERR" | head -n 20
}
status_is() { [[ $STATUS == "$1" ]]; }
out_has() { grep -qF -- "$1" "$OUT"; }
err_has() { grep -qF -- "$1" "$ERR"; }
move_lines() { grep -E "^\[温馨提示\] '.*' -> '.*'$" "$1" || true; }
journals() { find "$run" -maxdepth 1 -name 'velkaro-moves-*.jsonl' -printf '%f\n'; }
same_as() { [[ $(snapshot "$@") == "$expected" ]]; }

original=$(snapshot "$tree")

velkaro --version
check "--version prints the version, status 0" eval 'status_is 0 && out_has "velkaro "'
velkaro --help
check "--help prints the Chinese usage, status 0" eval 'status_is 0 && out_has "用法:" && out_has "velkaro scan 文件夹"'
velkaro --no-such-option
check "an unknown option is a usage error, status 2" eval 'status_is 2 && err_has "velkaro: 未知的选项: --no-such-option"'

velkaro scan 'D:\树'
check "scan of a folder with a Chinese name, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && out_has "[温馨提示] 发现总共 7 个文件" && out_has "[温馨提示] 数据已保存到 qv.xlsx"'
check "the scan wrote qv.xlsx in the working folder on E:" test -f "$run/qv.xlsx"

# The scan's workers once crashed in their exit (their thread_local digest state was
# destroyed after MinGW had freed it) and the process then hung at its own exit, in about
# one run of three: every one of these scans must end by itself with status 0.
scans_ended=0
for round in 1 2 3 4 5 6 7 8 9 10; do
    velkaro scan 'D:\树'
    status_is 0 || break
    scans_ended=$round
done
check "ten more scans in a row each end by themselves, status 0" eval '[[ $scans_ended -eq 10 ]]'

expected=$(snapshot "$tree" "$drive_d/bak")
velkaro clean --dry-run
dry_moves=$(move_lines "$OUT")
check "the dry run lists three moves and changes nothing, status 0" eval \
    'status_is 0 && [[ $(wc -l <<<"$dry_moves") -eq 3 ]] && same_as "$tree" "$drive_d/bak" && [[ -z $(journals) ]]'

velkaro clean
check "the clean makes the dry run's moves, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ $(move_lines "$OUT") == "$dry_moves" ]]'
check "the duplicates are in D:\\bak, the kept files in place" eval \
    '[[ -f $drive_d/bak/a.txt && -f $drive_d/bak/猫.jpg && ! -e $tree/one/a.txt && ! -e $tree/相册/猫.jpg && -f $tree/照片/猫.jpg ]]'
check "one journal in the working folder" eval '[[ $(journals | wc -l) -eq 1 ]]'

journal=$(journals | head -n 1)
velkaro restore "E:\\run\\$journal"
expected=$original
check "the restore brings every file back, status 0" eval \
    'status_is 0 && [[ $(grep -c "^\[温馨提示\] 已恢复 " "$OUT") -eq 3 ]]'
check "the tree is back byte for byte, names and times included" same_as "$tree"
if ! same_as "$tree"; then
    diff <(echo "$original") <(snapshot "$tree") | sed 's/^/         /' | head -n 20 || true
fi

velkaro clean
check "clean without a report refuses in one line, status 1" eval \
    'status_is 1 && [[ $(cat "$ERR") == "velkaro: 找不到 qv.xlsx 文件！" ]]'
velkaro scan 'D:\没有这个文件夹'
check "scan of a missing folder refuses in one line, status 1" eval \
    'status_is 1 && [[ $(wc -l <"$ERR") -eq 1 ]] && err_has "D:\\没有这个文件夹" && [[ ! -e $run/qv.xlsx ]]'

# A second run over the whole drive after a clean: the scan of the drive root walks into
# D:\bak, whose copies are neither kept nor moved again, and every other group has one file
# left, so nothing moves.
velkaro scan 'D:\树'
velkaro clean
check "a clean of the tree moves its three copies into D:\\bak, status 0" eval \
    'status_is 0 && [[ $(move_lines "$OUT" | wc -l) -eq 3 ]]'
expected=$(snapshot "$drive_d")
velkaro scan 'D:/'
check "a scan of the drive root D:/ finds the tree and D:\\bak, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && out_has "[温馨提示] 发现总共 7 个文件"'
velkaro clean
check "the clean after it leaves the copies in D:\\bak where they are and moves nothing, status 0" eval \
    'status_is 0 && out_has "[温馨提示] 备份目录中的 3 个文件保留在原处，不作处理" && [[ -z $(move_lines "$OUT") ]]'
check "the drive is as before the second run" same_as "$drive_d"

# A path longer than the 260 characters of Windows' old limit, found, moved and restored.
long_root="$drive_d/长路径"
segment=$(printf 'folder-%02d-abcdefghijklmnopqrstuvwxyz-abcdefghijklmnop' 0)
deep="$long_root"
for level in 1 2 3 4 5 6; do deep="$deep/${segment/00/0$level}"; done
mkdir -p "$deep"
printf 'deep twin' >"$deep/深处的文件.txt"
touch -m -d '2020-02-02 02:02:02' "$deep/深处的文件.txt"
printf 'deep twin' >"$long_root/近.txt"
deep_windows="D:\\长路径${deep#"$long_root"}\\深处的文件.txt"
deep_windows=${deep_windows//\//\\}
echo "note   the long path has ${#deep_windows} characters"
expected=$(snapshot "$long_root")
velkaro scan 'D:\长路径'
check "a scan finds the file whose path is longer than 260 characters, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && out_has "[温馨提示] 扫描完成，共处理 2 个文件"'
velkaro clean
check "the clean moves the file with the long path into D:\\bak, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ $(move_lines "$OUT" | wc -l) -eq 1 ]] && [[ ! -e $deep/深处的文件.txt ]] && [[ $(cat "$drive_d/bak/深处的文件.txt") == "deep twin" ]]'
journal=$(cd "$run" && ls -t velkaro-moves-*.jsonl | head -n 1)
velkaro restore "E:\\run\\$journal"
check "the restore brings it back to its long path, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ ! -e $drive_d/bak/深处的文件.txt ]] && same_as "$long_root"'

# Names that Windows reads as other names unless a path is taken literally ("rep." as
# "rep", "old " as "old"), folder icons' desktop.ini (hidden and system) in two folders, and a
# drive-relative folder argument, read against D:'s current folder (D:\ for this cmd).
odd="$drive_d/odd"
mkdir -p "$odd/Acme Inc." "$odd/old " "$odd/icons1" "$odd/icons2"
printf 'plain' >"$odd/rep"
printf 'dotted' >"$odd/rep."
printf 'inside' >"$odd/Acme Inc./inside.txt"
printf 'twin' >"$odd/trail "
printf 'twin' >"$odd/old /trail "
touch -m -d '2019-03-03 03:03:03' "$odd/old /trail "
printf '[.ShellClassInfo]\r\nIconResource=x.ico,0\r\n' | tee "$odd/icons1/desktop.ini" >"$odd/icons2/desktop.ini"
# Wine keeps a file's DOS attributes in this extended attribute, as hexadecimal text (quoted,
# or setfattr would store the one byte 0x26): hidden (2) and system (4).
hidden_system=0
if setfattr -n user.DOSATTRIB -v '"0x26"' "$odd/icons1/desktop.ini" 2>/dev/null &&
    setfattr -n user.DOSATTRIB -v '"0x26"' "$odd/icons2/desktop.ini" 2>/dev/null; then
    hidden_system=1
fi
expected=$(snapshot "$odd")
velkaro scan 'D:odd'
check "a drive-relative folder D:odd is scanned as D:\\odd, every name its own file, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && out_has "[温馨提示] 扫描完成，共处理 7 个文件"'
velkaro clean
if [[ $hidden_system -eq 1 ]]; then
    check "the clean leaves both desktop.ini where they are, in one line" \
        out_has "[温馨提示] 2 个系统隐藏文件保留在原处，不作处理"
else
    echo "note   no extended attributes here: the desktop.ini case is not shown"
fi
check "the clean moves only the copy in 'old ', under its own name, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ $(move_lines "$OUT" | wc -l) -eq $((2 - hidden_system)) ]] && [[ ! -e "$odd/old /trail " ]] && [[ $(cat "$drive_d/bak/trail ") == twin ]] && [[ $(cat "$odd/rep.") == dotted ]]'
journal=$(cd "$run" && ls -t velkaro-moves-*.jsonl | head -n 1)
velkaro restore "E:\\run\\$journal"
check "the restore brings it back into 'old ', status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ ! -e "$drive_d/bak/trail " ]] && same_as "$odd"'

# attributes_of WINDOWS_PATH: the attribute letters Windows' attrib shows for a file ("AHR").
attributes_of() {
    { timeout 60 wine cmd /c attrib "$1" </dev/null 2>/dev/null || true; } |
        tr -d '\r' | sed 's/[A-Za-z]:\\.*$//' | tr -d ' \n'
}

# A read-only, hidden copy on E: whose twin on D: has the shorter path: the clean copies it
# into D:\bak across volumes and the restore copies it back, each time taking the read-only
# attribute off the source only to remove it. Wine shows a file without write permission
# as read-only and keeps hidden and system in user.DOSATTRIB. A scan takes one folder, so the
# report is the two drives' scans joined.
ro_kept="$drive_d/ro"
ro_copies="$drive_e/copies"
mkdir -p "$ro_kept" "$ro_copies/nested"
printf 'read-only twin' >"$ro_kept/readonly.txt"
printf 'read-only twin' >"$ro_copies/nested/readonly.txt"
touch -m -d '2017-07-07 07:07:07' "$ro_copies/nested/readonly.txt"
ro_hidden=0
setfattr -n user.DOSATTRIB -v '"0x23"' "$ro_copies/nested/readonly.txt" 2>/dev/null && ro_hidden=1
[[ $ro_hidden -eq 1 ]] || echo "note   E: takes no extended attributes: the read-only copy is not hidden too"
chmod a-w "$ro_copies/nested/readonly.txt"
ro_flags_kept() {
    [[ $1 == *R* ]] && { [[ $ro_hidden -eq 0 ]] || [[ $1 == *H* ]]; }
}
ro_before=$(attributes_of 'E:\copies\nested\readonly.txt')
check "Windows sees the copy on E: as read-only, hidden where E: keeps that ($ro_before)" ro_flags_kept "$ro_before"
velkaro scan 'D:\ro'
kept_scan=$STATUS
mv -f "$run/qv.xlsx" "$run/kept-rows.xlsx" 2>/dev/null || true
velkaro scan 'E:\copies'
joined=0
if [[ $kept_scan == 0 && $STATUS == 0 ]] && /usr/bin/python3 - "$run/qv.xlsx" "$run/kept-rows.xlsx" <<'PYTHON'; then
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
kept_rows = openpyxl.load_workbook(sys.argv[2], read_only=True).worksheets[0]
for row in list(kept_rows.iter_rows(values_only=True))[1:]:
    book.worksheets[0].append(row)
book.save(sys.argv[1])
PYTHON
    joined=1
fi
rm -f "$run/kept-rows.xlsx"
check "the scans of D:\\ro and of the read-only copy on E: end with status 0, their reports joined" \
    eval '[[ $joined -eq 1 ]]'
expected=$(snapshot "$ro_copies")
velkaro clean
check "the clean moves the read-only copy from E: into D:\\bak, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ $(move_lines "$OUT" | wc -l) -eq 1 ]] && [[ ! -e $ro_copies/nested/readonly.txt ]] && [[ $(cat "$drive_d/bak/readonly.txt") == "read-only twin" ]] && [[ $(cat "$ro_kept/readonly.txt") == "read-only twin" ]]'
ro_backup=$(attributes_of 'D:\bak\readonly.txt')
check "the copy in D:\\bak keeps its attributes ($ro_backup)" ro_flags_kept "$ro_backup"
journal=$(cd "$run" && ls -t velkaro-moves-*.jsonl | head -n 1)
velkaro restore "E:\\run\\$journal"
check "the restore copies the read-only backup back to E:, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ $(grep -c "^\[温馨提示\] 已恢复 " "$OUT") -eq 1 ]] && [[ ! -e $drive_d/bak/readonly.txt ]]'
check "the restored copy has its content and modification time" same_as "$ro_copies"
ro_after=$(attributes_of 'E:\copies\nested\readonly.txt')
check "the restored copy keeps its attributes ($ro_after)" ro_flags_kept "$ro_after"
echo "note   creation times are not shown: Wine on Linux gives a file's modification time as its creation time"

# Trash folders at the root of a drive whose whole content is this test's: the photo in the
# recycle bin, the one in System Volume Information and the one a Mac left in .Trashes are
# not scanned, so the user's copy, though its path is the longest, is the only one the
# report holds and stays where it is.
drive_f=$(mktemp -d /tmp/velkaro-drive-f.XXXXXX)
wine_scratch+=("$drive_f")
ln -sfn "$drive_f" "$WINEPREFIX/dosdevices/f:"
recycled="$drive_f/\$RECYCLE.BIN/S-1-5-21-1004336348-1177238915-682003330-1001"
pictures="$drive_f/Users/me/Pictures/Holiday 2019"
mkdir -p "$recycled" "$drive_f/System Volume Information" "$drive_f/.Trashes/501" "$pictures"
printf 'holiday photo' >"$recycled/\$RABCD12.jpg"
printf 'holiday photo' >"$drive_f/.Trashes/501/beach.jpg"
printf 'holiday photo' >"$drive_f/System Volume Information/beach.jpg"
printf 'holiday photo' >"$pictures/beach-sunset.jpg"
expected=$(snapshot "$drive_f")
velkaro scan 'F:\'
check "a scan of F:\\ skips \$RECYCLE.BIN, System Volume Information and .Trashes in one line, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && out_has "[温馨提示] 跳过 3 个回收站、快照或缩略图文件夹，其中的文件不作检索" && out_has "[温馨提示] 发现总共 1 个文件"'
velkaro clean
check "the clean after it keeps the user's photo and moves nothing, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ -z $(move_lines "$OUT") ]] && same_as "$drive_f"'
rm -f "$WINEPREFIX/dosdevices/f:"

# Files modified before 1970 (the second one between two whole seconds): scanned with their
# times in the report's form, and a copy moved and restored keeps its time.
old="$drive_d/旧"
mkdir -p "$old/more"
printf 'from 1965' >"$old/1965.txt"
touch -m -d '1965-06-01 12:00:00' "$old/1965.txt"
printf 'from 1965' >"$old/more/1965.txt"
touch -m -d '1966-01-01 00:00:00.25' "$old/more/1965.txt"
expected=$(snapshot "$old")
velkaro scan 'D:\旧'
check "a scan of files from 1965 and 1966 ends with status 0" eval 'status_is 0 && [[ ! -s $ERR ]]'
report_rows=$(/usr/bin/python3 tests/e2e/check_report.py "$run/qv.xlsx" "$old" 'D:\旧' 2>&1) ||
    report_rows="check_report.py: $report_rows"
old_rows_right() {
    grep -qF -- $'1965.txt\t1965-06-01 12:00:00\t' <<<"$report_rows" &&
        grep -qF -- $'more\\1965.txt\t1966-01-01 00:00:00\t' <<<"$report_rows"
}
check "the report gives their times as local time and in nanoseconds" old_rows_right
old_rows_right || sed 's/^/         report: /' <<<"$report_rows"
velkaro clean
check "the clean moves the copy from 1966 into D:\\bak, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ $(move_lines "$OUT" | wc -l) -eq 1 ]] && [[ ! -e $old/more/1965.txt ]]'
journal=$(cd "$run" && ls -t velkaro-moves-*.jsonl | head -n 1)
velkaro restore "E:\\run\\$journal"
check "the restore brings it back with its time from before 1970, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && same_as "$old"'

# A copy that another program holds open for writing (an editor in the middle of a save) is
# not taken: the clean leaves it where it is with one line, and nothing of it reaches D:\bak.
# The writer is cmd with the copy open for appending as the standard error of a "set /p"
# that waits for a line on a FIFO; the line ends it.
held="$drive_d/保存中"
mkdir -p "$held/again"
printf 'draft' >"$held/draft.txt"
printf 'draft' >"$held/again/draft.txt"
touch -m -d '2020-01-01 10:00:00' "$held/draft.txt"
velkaro scan 'D:\保存中'
check "a scan of a folder whose copy is about to be saved again, status 0" eval 'status_is 0 && [[ ! -s $ERR ]]'
expected=$(snapshot "$held")
writer_input=$(mktemp -u /tmp/velkaro-writer.XXXXXX)
mkfifo "$writer_input"
wine cmd /c 'set /p line= 2>>D:\保存中\again\draft.txt' <"$writer_input" >/dev/null 2>&1 &
writer=$!
exec {writer_line}>"$writer_input"
writer_holds_it() { find /proc/[0-9]*/fd -lname "$held/again/draft.txt" 2>/dev/null | grep -q .; }
for _ in $(seq 1 100); do writer_holds_it && break; sleep 0.1; done
velkaro clean
check "the clean leaves the copy held open for writing where it is, with one line, status 0" eval \
    'status_is 0 && [[ -z $(move_lines "$OUT") ]] && out_has "again\draft.txt'"'"': 正被其他程序打开写入，未移动" && same_as "$held"'
echo >&"$writer_line"
exec {writer_line}>&-
wait "$writer" || true
rm -f "$writer_input"
velkaro scan 'D:\保存中'
velkaro clean
check "once the writer is done, the copy moves into D:\\bak, status 0" eval \
    'status_is 0 && [[ $(move_lines "$OUT" | wc -l) -eq 1 ]] && [[ ! -e $held/again/draft.txt ]]'

# The fingerprint cache, in the prefix's %LOCALAPPDATA%\velkaro. That a rescan takes the
# digests from it rather than from the files is shown by a digest planted there: the files'
# status is unchanged, so the report gives the planted digest. (Counting reads from outside
# does not tell: Wine reads the first bytes of a file whenever its volume is asked for.)
# The files are of 4 KiB and more: smaller ones on a local disk are read, not looked up.
cached="$drive_d/缓存"
mkdir -p "$cached/一" "$cached/二"
of_size() { for _ in $(seq 1 1000); do printf '%s\n' "$1"; done; }
of_size 'same photo' >"$cached/一/照片.jpg"
of_size 'same photo' >"$cached/二/照片.jpg"
of_size 'notes' >"$cached/notes.txt"
touch -m -d '2022-02-22 22:22:22.5' "$cached/notes.txt"
local_app_data=$(timeout 60 wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r')
cache_folder=$(timeout 60 winepath -u "$local_app_data\\velkaro" 2>/dev/null)
cache_folder=${cache_folder%/}
cache_file="$cache_folder/fingerprints.db"
echo "note   the cache is $local_app_data\\velkaro\\fingerprints.db"
# Every row of the report, every column, sorted: rows come in the order the files were done.
report_rows() {
    /usr/bin/python3 - "$run/qv.xlsx" <<'PYTHON' 2>&1
import sys

import openpyxl

rows = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0].iter_rows(values_only=True)
print("\t".join(map(str, next(rows))))
for row in sorted("\t".join(map(str, row)) for row in rows):
    print(row)
PYTHON
}
# cache_sql STATEMENT: runs one statement on the cache, prints what it gives.
cache_sql() {
    /usr/bin/python3 -c 'import sqlite3, sys
with sqlite3.connect(sys.argv[1]) as db:
    for row in db.execute(sys.argv[2]): print(*row)' "$cache_file" "$1" 2>&1
}
rm -rf "$cache_folder"
velkaro scan 'D:\缓存'
first_rows=$(report_rows)
first_checked=$(/usr/bin/python3 tests/e2e/check_report.py "$run/qv.xlsx" "$cached" 'D:\缓存' 2>&1) || first_checked=""
check "a first scan writes the cache under the prefix's %LOCALAPPDATA%, one row per file, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ -n $first_checked ]] && [[ $(cache_sql "select count(*) from fingerprints") == 3 ]]'
velkaro scan 'D:\缓存'
check "a rescan's report equals the first, row for row, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ $(report_rows) == "$first_rows" ]]'
[[ $(report_rows) == "$first_rows" ]] || diff <(echo "$first_rows") <(report_rows) | sed 's/^/         /' | head -n 20
planted=0123456789abcdef0123456789abcdef01234567
cache_sql "update fingerprints set sha1 = x'$planted' where path = 'D:\缓存\notes.txt'" >/dev/null
velkaro scan 'D:\缓存'
check "a rescan takes the digest of the unchanged file from the cache (one planted there shows), status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ $(report_rows) == *"$planted"* ]]'
cache_before=$(sha1sum "$cache_folder"/*)
velkaro scan --no-cache 'D:\缓存'
check "scan --no-cache reads every file and leaves the cache as it was, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ $(report_rows) == "$first_rows" ]] && [[ $(sha1sum "$cache_folder"/*) == "$cache_before" ]]'
rm -rf "$cache_folder"
velkaro scan --no-cache 'D:\缓存'
check "scan --no-cache with no cache yet makes none, status 0" eval \
    'status_is 0 && [[ ! -s $ERR ]] && [[ ! -e $cache_folder ]]'

checks_summary test-windows-program.sh "outputs in $logs"
