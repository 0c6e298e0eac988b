#!/usr/bin/env bash
# Closing the real velkaro window while a scan runs: the window goes at once, but the
# process goes on until every file is fingerprinted and "qv.xlsx" is written, then exits 0.
# Usage: close_during_scan.sh VELKARO_EXECUTABLE OUTPUT_FOLDER (the screenshots go there).
# No cleaning run takes place, so no backup folder is ever touched.
set -uo pipefail

VELKARO=$(realpath -e "${1:?usage: close_during_scan.sh VELKARO OUTPUT_FOLDER}" 2>/dev/null || echo "$1")
OUT_DIR="${2:?usage: close_during_scan.sh VELKARO OUTPUT_FOLDER}/e2e_close_during_scan"
SCRIPT=$(realpath -e "${BASH_SOURCE[0]}")
source "$(dirname "$SCRIPT")/e2e_lib.sh"

SMALL_FILES=30000
# Sparse, so it costs no disk space, yet every byte of it is read and digested: it keeps
# the scan going for seconds after its window has been closed. One file, not several, so
# that a machine with many cores does not digest it much faster than this one.
LARGE_FILES=1
LARGE_SIZE=4G

# Thirty thousand files are quickly made and dropped on a private tmpfs; on a disk shared
# with other work, deleting them alone can take a minute.
if ! in_private_namespace; then
    if private_mounts_allowed; then
        rerun_privately "$SCRIPT" "$@"
        exit $?
    fi
    note "no private tmpfs ($MOUNT_REFUSAL); the tree goes into a folder on disk"
fi

require_tools
make_work_dir

TREE="$WORK/tree"
RUN="$WORK/run"
mkdir -p "$TREE" "$RUN" "$WORK/runtime" || fail "cannot build the tree"
chmod 700 "$WORK/runtime"
"$PY" - "$TREE" "$SMALL_FILES" <<'EOF' || fail "cannot build the tree"
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for number in range(count):
    folder = os.path.join(root, f"d{number // 300:03d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{number:05d}.txt"), "w") as handle:
        handle.write(f"file {number}\n")
EOF
for number in $(seq 1 "$LARGE_FILES"); do
    truncate -s "$LARGE_SIZE" "$TREE/large$number.bin" || fail "cannot create a large file"
done
total_files=$((SMALL_FILES + LARGE_FILES))

start_xvfb
start_velkaro "$RUN"
wait_until 30 "the window to show with its two buttons" button_count_is 2
choose_folder "$TREE"
screenshot folder-chosen

note "scanning $total_files files"
click_button 2
# The log fills once the scan start has walked the tree and handed the files to the pool.
wait_until 60 "the log to show the scan under way" log_shows_text
screenshot scanning
[[ ! -e $RUN/qv.xlsx ]] || fail "qv.xlsx is there already; the scan ended too soon to close the window during it"
note "closing the window during the scan"
close_main_window
closed_at=$SECONDS

# The window goes as soon as the scan start has returned to the event loop.
wait_until 20 "the window to disappear" window_gone
if ! velkaro_running; then
    wait_for_exit 10
    [[ -f $RUN/qv.xlsx ]] ||
        fail "velkaro exited (status $VELKARO_STATUS) with its window, without waiting for the scan to write qv.xlsx"
    fail "velkaro had ended before its window was seen gone; the scan was too short to tell them apart"
fi
note "window gone after $((SECONDS - closed_at))s; velkaro still runs; qv.xlsx $([[ -e $RUN/qv.xlsx ]] && echo present || echo 'not written yet')"
screenshot window-gone-scan-running

wait_for_exit 150
note "velkaro exited $((SECONDS - closed_at))s after the close, with status $VELKARO_STATUS"
[[ $VELKARO_STATUS -eq 0 ]] || fail "velkaro exited with $VELKARO_STATUS after its window was closed"
[[ -f $RUN/qv.xlsx ]] || fail "velkaro exited without writing $RUN/qv.xlsx"

note "checking the report"
rows=$("$PY" "$E2E_DIR/check_report.py" "$RUN/qv.xlsx" "$TREE") || fail "the report is wrong:
$rows"
[[ $(wc -l <<<"$rows") -eq $total_files ]] || fail "expected $total_files report rows, got $(wc -l <<<"$rows")"

note "passed; screenshots in $OUT_DIR"
