#!/usr/bin/env bash
# One whole use of the real velkaro window, driven as a person would: choose a folder,
# scan, check the report on disk, clean, check the backup folder, undo the clean and find
# the tree as it was, close the window.
# Usage: e2e_test.sh VELKARO_EXECUTABLE OUTPUT_FOLDER (the screenshots go there).
#
# The backup folder of a kept file on Linux is /bak, so the test runs in a mount namespace
# of its own with a tmpfs on /bak: the machine's real /bak is never seen, let alone touched.
set -uo pipefail

VELKARO=$(realpath -e "${1:?usage: e2e_test.sh VELKARO OUTPUT_FOLDER}" 2>/dev/null || echo "$1")
OUT_DIR="${2:?usage: e2e_test.sh VELKARO OUTPUT_FOLDER}/e2e_real_window"
SCRIPT=$(realpath -e "${BASH_SOURCE[0]}")
source "$(dirname "$SCRIPT")/e2e_lib.sh"

BAK=/bak

if ! in_private_namespace; then
    rerun_privately_over "$BAK" "$SCRIPT" "$@"
    exit $?
fi

mount_private_tmpfs "$BAK" 16m
require_tools
make_work_dir

# --- the tree: duplicate groups with equal names in different folders -------------------
TREE="$WORK/tree"
RUN="$WORK/run"
mkdir -p "$TREE"/{one,two,three,docs/old,照片,相册} "$RUN" "$WORK/runtime" || fail "cannot build the tree"
chmod 700 "$WORK/runtime"

# put RELATIVE_PATH CONTENT [MODIFIED]
put() {
    printf '%s' "$2" >"$TREE/$1" || fail "cannot write $1"
    if [[ -n ${3:-} ]]; then touch -m -d "$3" "$TREE/$1" || fail "cannot set the time of $1"; fi
}
# Equally long paths: the later modified one stays; the longest path goes last.
put one/a.txt 'alpha' '2020-01-01 10:00:00'
put two/a.txt 'alpha' '2021-06-15 08:30:00'
put three/a.txt 'alpha' '2019-03-03 03:03:03'
# The shorter path stays; the plain name and a higher number are taken in the backup folder.
put docs/report.pdf 'beta' '2018-01-01 00:00:00'
put docs/old/report.pdf 'beta' '2024-02-29 23:59:59'
# Chinese names, equally long paths.
put 照片/猫.jpg 'gamma' '2023-05-05 05:05:05'
put 相册/猫.jpg 'gamma' '2022-05-05 05:05:05'
# Empty files share one digest, and stay where they are.
put one/empty.log '' '2017-07-07 07:07:07'
put docs/old/empty.log '' '2017-07-07 07:07:07'
# Files without a twin stay where they are.
put two/b.txt 'unique one'
put notes.md 'unique two'

printf 'kept from before' >"$BAK/report.pdf"
printf 'kept from before, too' >"$BAK/report_2.pdf"

# --- the window ------------------------------------------------------------------------
start_xvfb
start_velkaro "$RUN"
wait_until 30 "the window to show with its two buttons" button_count_is 2
screenshot started

note "choosing $TREE"
choose_folder "$TREE"
screenshot folder-chosen

note "scanning"
click_button 2
# The clean button appears once the scan has ended.
wait_until 60 "the scan to end and the clean button to show" button_count_is 3
screenshot scan-finished
[[ -f $RUN/qv.xlsx ]] || fail "the scan ended but wrote no $RUN/qv.xlsx"

rows=$("$PY" "$E2E_DIR/check_report.py" "$RUN/qv.xlsx" "$TREE") || fail "the report is wrong:
$rows"
[[ $(wc -l <<<"$rows") -eq 11 ]] || fail "expected 11 report rows, got:
$rows"
# A known time, to be sure that the report's local time is the one the file was given.
grep -qxF "$(printf 'one/a.txt\t2020-01-01 10:00:00\t')$(printf 'alpha' | sha1sum | cut -c1-40)" <<<"$rows" ||
    fail "the row of one/a.txt lacks its local modification time or digest:
$rows"

# Every file with its size, modification time to the nanosecond and digest, and every folder.
tree_before=$(snapshot "$TREE")
bak_before=$(snapshot "$BAK")

note "cleaning"
click_button 3
wait_until 60 "the cleaning run to delete the report" test ! -e "$RUN/qv.xlsx"
sleep 0.5
screenshot cleaning-finished

# --- the outcome on disk ----------------------------------------------------------------
# expect_file PATH CONTENT [MODIFIED]: a moved file keeps its content and its time.
expect_file() {
    [[ -f $1 ]] || fail "$1 is missing"
    [[ $(cat -- "$1") == "$2" ]] || fail "$1 holds '$(cat -- "$1")', expected '$2'"
    if [[ -n ${3:-} ]]; then
        [[ $(date -r "$1" '+%Y-%m-%d %H:%M:%S') == "$3" ]] ||
            fail "$1 was modified $(date -r "$1" '+%Y-%m-%d %H:%M:%S'), expected $3"
    fi
}
expect_gone() { [[ ! -e $1 ]] || fail "$1 should have been moved away"; }

expected_backup=$(printf '%s\n' a.txt a_1.txt report.pdf report_1.pdf report_2.pdf 猫.jpg | LC_ALL=C sort)
actual_backup=$(find "$BAK" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
[[ $actual_backup == "$expected_backup" ]] || fail "the backup folder holds:
$actual_backup
expected:
$expected_backup"

expect_file "$BAK/a.txt" alpha '2020-01-01 10:00:00'
expect_file "$BAK/a_1.txt" alpha '2019-03-03 03:03:03'
expect_file "$BAK/report.pdf" 'kept from before'
expect_file "$BAK/report_1.pdf" beta '2024-02-29 23:59:59'
expect_file "$BAK/report_2.pdf" 'kept from before, too'
expect_file "$BAK/猫.jpg" gamma '2022-05-05 05:05:05'

expect_file "$TREE/two/a.txt" alpha
expect_file "$TREE/docs/report.pdf" beta
expect_file "$TREE/照片/猫.jpg" gamma
expect_file "$TREE/one/empty.log" ''
expect_file "$TREE/docs/old/empty.log" '' '2017-07-07 07:07:07'
expect_file "$TREE/two/b.txt" 'unique one'
expect_file "$TREE/notes.md" 'unique two'
for moved in one/a.txt three/a.txt docs/old/report.pdf 相册/猫.jpg; do
    expect_gone "$TREE/$moved"
done
# The report is gone; the run's journal of its four moves (empty files stay) stays.
leftovers=$(find "$RUN" -mindepth 1 ! -name 'velkaro-moves-*.jsonl' -printf '%f ')
[[ -z $leftovers ]] || fail "the working folder still holds: $leftovers"
journals=("$RUN"/velkaro-moves-*.jsonl)
[[ ${#journals[@]} -eq 1 && -f ${journals[0]} ]] || fail "expected one journal in $RUN, found: ${journals[*]}"
[[ $(wc -l <"${journals[0]}") -eq 4 ]] || fail "the journal does not list the four moves:
$(cat "${journals[0]}")"

# --- the undo ---------------------------------------------------------------------------
UNDO_TITLE='^撤销清理$'
undo_question_shown() { [[ -n $(visible_window "$UNDO_TITLE") ]]; }
undo_question_gone() { [[ -z $(visible_window "$UNDO_TITLE") ]]; }
note "undoing the clean"
wait_until 20 "the undo button to show" button_count_is 4
click_button 4
wait_until 20 "the undo's question" undo_question_shown
screenshot undo-question
xdotool windowfocus "$(visible_window "$UNDO_TITLE")" 2>/dev/null
xdotool key alt+y
wait_until 20 "the undo's question to close" undo_question_gone
tree_restored() { [[ $(snapshot "$TREE") == "$tree_before" ]]; }
wait_until 60 "the restore to put every file back" tree_restored
sleep 0.5
screenshot undo-finished
[[ $(snapshot "$BAK") == "$bak_before" ]] || fail "after the undo the backup folder holds:
$(snapshot "$BAK")
expected:
$bak_before"

# A second press finds the button disabled: no question, nothing moves.
click_button 4
sleep 1
! undo_question_shown || fail "a second undo asked again"
[[ $(snapshot "$TREE") == "$tree_before" && $(snapshot "$BAK") == "$bak_before" ]] ||
    fail "a second press of the undo button changed the tree or the backup folder"

note "closing the window"
close_main_window
wait_for_exit 30
screenshot closed
[[ $VELKARO_STATUS -eq 0 ]] || fail "velkaro exited with $VELKARO_STATUS after its window was closed"

note "passed; screenshots in $OUT_DIR"
