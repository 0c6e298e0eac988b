#!/usr/bin/env bash
# The command line of the real velkaro executable when it is stopped from outside or runs
# short of resources: SIGINT and SIGTERM during a clean and a restore end the run between
# two files (the journal complete, no partial copy left, status 130 or 143, and a restore
# puts everything back); a run that cannot start its threads says so in one line, exits
# 1 and leaves the earlier report as it was; names with control characters stay on one
# line of the output.
# Usage: command_line_interruptions.sh VELKARO_EXECUTABLE OUTPUT_FOLDER
#
# Backups go to /bak: the test runs in a mount namespace of its own with a tmpfs on /bak,
# and the tree on another tmpfs, so that every move is a copy to another volume.
set -uo pipefail

VELKARO=$(realpath -e "${1:?usage: command_line_interruptions.sh VELKARO OUTPUT_FOLDER}" 2>/dev/null || echo "$1")
OUT_DIR="${2:?usage: command_line_interruptions.sh VELKARO OUTPUT_FOLDER}/e2e_command_line_interruptions"
SCRIPT=$(realpath -e "${BASH_SOURCE[0]}")
source "$(dirname "$SCRIPT")/e2e_lib.sh"

BAK=/bak

if ! in_private_namespace; then
    rerun_privately_over "$BAK" "$SCRIPT" "$@"
    exit $?
fi

mount_private_tmpfs "$BAK" 128m
[[ -x $VELKARO ]] || fail "no velkaro executable at '$VELKARO'"
make_work_dir
rm -f -- "$OUT_DIR"/*.out "$OUT_DIR"/*.err

TREE="$WORK/tree"
RUN="$WORK/run"
mkdir -p "$TREE" "$RUN" && chmod 0755 "$WORK" || fail "cannot build the tree"

# Many copies of one content, so that a signal finds the clean part way through: a hundred
# names in each of 150 folders.
FOLDERS=150
NAMES=100
COPIES=$((FOLDERS * NAMES))
head -c 4096 /dev/urandom >"$TREE/k.bin" || fail "cannot write the kept file"
mkdir -p "$TREE/d0" || fail "cannot make $TREE/d0"
for ((i = 0; i < NAMES; i++)); do cp -p "$TREE/k.bin" "$TREE/d0/k$i.bin" || fail "cannot copy"; done
for ((i = 1; i < FOLDERS; i++)); do cp -pr "$TREE/d0" "$TREE/d$i" || fail "cannot copy d0"; done

snapshot() {
    (cd "$1" && find . ! -type d -printf '%P %s %T@\n' | LC_ALL=C sort)
}
original=$(snapshot "$TREE")

# A subshell that becomes velkaro: started with &, $! is velkaro itself.
run_velkaro() { cd "$RUN" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$VELKARO" "$@" </dev/null; }

# await_line FILE PATTERN PID: until FILE holds a line matching PATTERN; fails should the
# process end first.
await_line() {
    local tries=0
    until grep -qE "$2" "$1" 2>/dev/null; do
        kill -0 "$3" 2>/dev/null || return 1
        ((++tries < 20000)) || fail "no line '$2' in $1"
        sleep 0.005
    done
}

# --- SIGINT and SIGTERM during a clean ----------------------------------------------------
for signal in INT TERM; do
    expected_status=$([[ $signal == INT ]] && echo 130 || echo 143)
    rm -f -- "$RUN"/velkaro-moves-*.jsonl
    (run_velkaro scan "$TREE") >"$OUT_DIR/scan-$signal.out" 2>&1 || fail "the scan failed: $(tail -n 3 "$OUT_DIR/scan-$signal.out")"
    report_before=$(sha1sum <"$RUN/qv.xlsx")

    out="$OUT_DIR/clean-$signal.out"
    (run_velkaro clean) >"$out" 2>"$OUT_DIR/clean-$signal.err" &
    VELKARO_PID=$!
    await_line "$out" "^\[温馨提示\] '.*' -> '" "$VELKARO_PID" || fail "the clean ended before SIG$signal: the test proves nothing"
    kill -s "$signal" "$VELKARO_PID"
    wait "$VELKARO_PID"
    status=$?
    VELKARO_PID=''
    note "velkaro clean, SIG$signal -> $status"
    [[ $status -eq $expected_status ]] || fail "the clean stopped by SIG$signal exited with $status; output:
$(tail -n 5 "$out")"

    moved=$(grep -cE "^\[温馨提示\] '.*' -> '" "$out")
    left=$(sed -nE 's/^\[温馨提示\] 清理已按要求停止，其余 ([0-9]+) 个重复文件保留在原处$/\1/p' "$out")
    [[ -n $left ]] || fail "no line says that the clean stopped:
$(tail -n 5 "$out")"
    ((moved + left == COPIES)) || fail "$moved moved and $left left of $COPIES copies"
    ((left > 0)) || fail "SIG$signal stopped nothing"
    grep -qxF '[温馨提示] 清理未能完成，保留 qv.xlsx' "$out" || fail "the stopped clean did not keep the report"
    [[ $(sha1sum <"$RUN/qv.xlsx") == "$report_before" ]] || fail "the stopped clean changed the report"
    [[ -z $(find "$BAK" -name 'velkaro-incomplete-copy-*') ]] || fail "a partial copy was left in $BAK"
    [[ $(find "$BAK" -type f | wc -l) -eq $moved ]] || fail "$BAK holds $(find "$BAK" -type f | wc -l) files, $moved moved"
    journal=$(find "$RUN" -maxdepth 1 -name 'velkaro-moves-*.jsonl')
    [[ $(wc -l <"$journal") -eq $moved ]] || fail "the journal has $(wc -l <"$journal") lines for $moved moves"

    # The journal is complete: a restore, itself stopped once, brings everything back.
    out="$OUT_DIR/restore-$signal.out"
    (run_velkaro restore "$journal") >"$out" 2>&1 &
    VELKARO_PID=$!
    if await_line "$out" '^\[温馨提示\] 已恢复 ' "$VELKARO_PID"; then
        kill -s "$signal" "$VELKARO_PID" 2>/dev/null  # it may have ended meanwhile
        wait "$VELKARO_PID"
        status=$?
        note "velkaro restore, SIG$signal -> $status"
        if ! grep -qE '^\[温馨提示\] 恢复已按要求停止，其余 [0-9]+ 条记录未处理$' "$out"; then
            # Only when the restore had ended by itself before the signal arrived.
            grep -qE '^\[温馨提示\] 恢复结束。' "$out" || fail "the stopped restore says:
$(tail -n 5 "$out")"
        else
            [[ $status -eq $expected_status ]] || fail "the restore stopped by SIG$signal exited with $status"
        fi
    else
        wait "$VELKARO_PID"
    fi
    VELKARO_PID=''
    (run_velkaro restore "$journal") >"$OUT_DIR/restore-rest-$signal.out" 2>&1 || fail "the second restore failed:
$(tail -n 5 "$OUT_DIR/restore-rest-$signal.out")"
    [[ $(snapshot "$TREE") == "$original" ]] || fail "the tree is not back after SIG$signal:
$(diff <(echo "$original") <(snapshot "$TREE") | head)"
    [[ -z $(find "$BAK" -type f) ]] || fail "$BAK still holds files"
done

# --- no thread can start: one line, status 1, the earlier report intact --------------------
# RLIMIT_NPROC counts an ordinary user's threads (root is exempt): a scan as nobody, limited
# to its main thread. (A clean needs no thread of its own: it reads the report on one
# only where it can start one.)
if command -v setpriv >/dev/null 2>&1 && command -v prlimit >/dev/null 2>&1; then
    LIMITED="$WORK/limited"
    mkdir -p "$LIMITED" && cp -p "$RUN/qv.xlsx" "$LIMITED/qv.xlsx" && chown -R 65534:65534 "$LIMITED" ||
        fail "cannot prepare $LIMITED"
    report_before=$(sha1sum <"$LIMITED/qv.xlsx")
    for command in "scan $TREE"; do
        out="$OUT_DIR/limited-${command%% *}.out"
        # shellcheck disable=SC2086 # the command's words
        (cd "$LIMITED" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
            setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=1 -- "$VELKARO" $command) \
            >"$out" 2>&1 </dev/null
        status=$?
        note "velkaro $command with one thread -> $status"
        [[ $status -eq 1 ]] || fail "velkaro $command without threads exited with $status:
$(cat "$out")"
        [[ $(grep -c '^\[错误提醒\] 内存或线程不足，运行已中止: ' "$out") -eq 1 ]] || fail "velkaro $command without threads says:
$(cat "$out")"
        [[ $(sha1sum <"$LIMITED/qv.xlsx") == "$report_before" ]] || fail "velkaro $command without threads changed the report"
        [[ -z $(find "$LIMITED" -name 'qv.xlsx.velkaro-incomplete-*') ]] || fail "an incomplete report was left"
    done
    [[ $(snapshot "$TREE") == "$original" ]] || fail "a run without threads changed the tree"
else
    note "setpriv or prlimit is missing: the runs without threads are not checked here"
fi

# --- names with control characters stay on one line ---------------------------------------
ODD="$WORK/odd"
mkdir -p "$ODD/a" "$ODD/b" || fail "cannot make $ODD"
odd_name=$'new\nline\e[31mred\ttab.txt'
printf 'odd twin' >"$ODD/a/$odd_name" && printf 'odd twin' >"$ODD/b/$odd_name" || fail "cannot write the odd names"
rm -f -- "$RUN/qv.xlsx" "$RUN"/velkaro-moves-*.jsonl
(run_velkaro scan "$ODD") >"$OUT_DIR/odd-scan.out" 2>&1 || fail "the scan of odd names failed"
out="$OUT_DIR/odd-clean.out"
(run_velkaro clean) >"$out" 2>&1 || fail "the clean of odd names failed: $(cat "$out")"
grep -q $'\e' "$out" && fail "an escape character reached the output"
shown='new\\x0Aline\\x1B\[31mred\\x09tab\.txt'
grep -qE "^\[温馨提示\] '$ODD/[ab]/$shown' -> '$BAK/$shown'\$" "$out" || fail "the move of the odd name shows as:
$(cat -A "$out")"
journal=$(find "$RUN" -maxdepth 1 -name 'velkaro-moves-*.jsonl')
out="$OUT_DIR/odd-restore.out"
(run_velkaro restore "$journal") >"$out" 2>&1 || fail "the restore of the odd name failed: $(cat "$out")"
grep -qE "^\[温馨提示\] 已恢复 '$BAK/$shown' -> '$ODD/[ab]/$shown'\$" "$out" || fail "the restore of the odd name shows as:
$(cat -A "$out")"
[[ $(cat "$ODD/a/$odd_name") == 'odd twin' && $(cat "$ODD/b/$odd_name") == 'odd twin' ]] ||
    fail "the odd name did not come back"

note "passed"
