#!/usr/bin/env bash
# The packaged Windows program's window (scripts/build-windows.sh) under Wine on an X server
# of its own, used as a person would: started from a working folder on D:, a folder on D:
# chosen through the real folder chooser, the scan, the report checked row by row against
# the tree, the clean confirmed where the window asks, and every move checked on disk.
# Leaves a screenshot of the window after the clean in build/windows/window.png.
# Then the window once more on a display of 200 %: drawn by Qt at twice its size, a scan
# made through it, and a screenshot of its review (NN-200-percent*.png in the logs) to look
# at: the texts must be sharp and whole.
# (No copy here lies on another volume than D:\bak: Wine shows a file system mounted inside
# D:'s folder as a reparse point, which the scan, as on Windows, does not enter. Moves
# across volumes are tested in the platform layer, by scripts/test-windows.sh.)
# Ends with the line "N passed, N failed"; exits non-zero when any check failed. Skips
# (exit 0) when Wine, Xvfb or the X tools cannot run here.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
E2E_DIR="$repo/tests/e2e"
PY=/usr/bin/python3
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null 2>&1 || { echo "test-windows-window.sh: skipped: $tool is missing (scripts/setup.sh test)"; exit 0; }
done
"$PY" -c 'import Xlib, openpyxl, PIL' 2>/dev/null ||
    { echo "test-windows-window.sh: skipped: $PY lacks Xlib, openpyxl or PIL (scripts/setup.sh test)"; exit 0; }

source scripts/wine-drives.sh
wine_start_package test-windows-window.sh window

# --- the tree ----------------------------------------------------------------------------
tree="$drive_d/photos"
run="$drive_d/work"
bak="$drive_d/bak"
mkdir -p "$tree"/{summer,x,y,旧照片/深} "$run" "$bak"
put() {
    printf '%s' "$2" >"$tree/$1"
    if [[ -n ${3:-} ]]; then touch -m -d "$3" "$tree/$1"; fi
}
# The shorter path stays, also where the copy is newer; Chinese names.
put a.txt alpha '2020-01-01 10:00:00'
put 旧照片/a.txt alpha '2021-01-01 10:00:00'
put 猫.jpg gamma '2022-05-05 05:05:05'
put 旧照片/深/猫.jpg gamma '2023-05-05 05:05:05'
# The shorter path stays; the plain name is taken in D:\bak, so the copy gets a number.
put b.jpg beta '2019-01-01 00:00:00'
put summer/b.jpg beta '2021-06-15 08:30:00'
printf 'an older backup' >"$bak/b.jpg"
# Equally long paths: the later modified one stays.
put x/c.txt delta '2022-02-02 02:02:02'
put y/c.txt delta '2023-03-03 03:03:03'
# No twin, and empty files: they stay.
put notes.md unique
put empty1.log ''
put summer/empty2.log ''

# --- the checks --------------------------------------------------------------------------
source "$repo/scripts/windows-checks.sh"
finish() {
    checks_summary test-windows-window.sh "screenshots and logs in $logs"
    exit
}
# give_up WHAT: a step the rest depends on did not happen.
give_up() {
    failed=$((failed + 1))
    failed_names+=("$1")
    echo "FAILED $1"
    shot failure
    finish
}

# --- the X server and the window ---------------------------------------------------------
xvfb_pid=''
velkaro_pid=''
stop_all() {
    if [[ -n $velkaro_pid ]] && kill -0 "$velkaro_pid" 2>/dev/null; then kill "$velkaro_pid" 2>/dev/null || true; fi
    wine_clean_up
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap stop_all EXIT

fifo="$logs/displayfd"
# start_xvfb SCREEN LOG: an X server of that screen size; sets xvfb_pid, and number to its
# display's number (empty where it did not start within 30 s).
start_xvfb() {
    mkfifo "$fifo"
    Xvfb -displayfd 9 -screen 0 "$1" -nolisten tcp -noreset 9>"$fifo" >"$2" 2>&1 &
    xvfb_pid=$!
    number=''
    read -r -t 30 number <"$fifo" || true
    rm -f "$fifo"
}
start_xvfb 1024x768x24 "$logs/xvfb.log"
[[ $number =~ ^[0-9]+$ ]] || { echo "test-windows-window.sh: skipped: Xvfb did not start"; exit 0; }
# Wine's own dialogs (the folder chooser) draw with Tahoma, which has no Chinese: linked to
# the CJK font that fontconfig offers, Qt's Chinese texts in them show instead of boxes.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
    /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >"$logs/font-link.log" 2>&1 || true
# At 100 %, whatever an earlier run that stopped during its 200 % part left in the prefix.
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
# Wine's desktop takes its display when the server starts: the one wine_start left has none.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
export DISPLAY=":$number"

shot_number=0
shot() {
    shot_number=$((shot_number + 1))
    import -window root "$(printf '%s/%02d-%s.png' "$logs" "$shot_number" "$1")" 2>/dev/null || true
}
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}
window() { xdotool search --onlyvisible --name '^Velkaro$' 2>/dev/null | head -n 1; }
# Every other visible top-level window: the folder chooser, a message box.
other_window() {
    local main id
    main=$(window)
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        [[ $id != "$main" ]] && { echo "$id"; return 0; }
    done
    return 1
}
other_window_shows() { other_window >/dev/null; }
no_other_window() { ! other_window >/dev/null; }
# button CAPTION: "X Y" of the window's button with that caption, empty when none shows.
button() {
    local id
    id=$(window)
    [[ -z $id ]] || "$PY" "$E2E_DIR/x11_window.py" button "$id" "$1" || true
}
button_shows() { [[ -n $(button "$1") ]]; }
click() {
    local position
    position=$(button "$1")
    [[ -n $position ]] || give_up "the window shows a button \"$1\""
    # shellcheck disable=SC2086
    xdotool mousemove --sync $position click 1
}

(cd "$run" && exec wine "$package/velkaro.exe") >"$logs/velkaro.log" 2>&1 &
velkaro_pid=$!
wait_for 60 button_shows 开始检索 || give_up "the window shows with its scan button"
shot started
# Where the two buttons lie in the window at 100 %, for the window at 200 % below.
window_origin() { xdotool getwindowgeometry --shell "$1" | sed -nE 's/^[XY]=//p' | paste -sd ' '; }
read -r origin_x origin_y <<<"$(window_origin "$(window)")"
read -r choose_x choose_y <<<"$(button 选择文件夹)"
read -r scan_x scan_y <<<"$(button 开始检索)"

# The real folder chooser (under Wine, Wine's own): the path typed into its name field.
click 选择文件夹
wait_for 30 other_window_shows || give_up "the folder chooser opens"
sleep 1
shot chooser
xdotool windowfocus --sync "$(other_window)" 2>/dev/null || true
xdotool type --delay 20 -- 'D:\photos'
xdotool key Return
wait_for 30 no_other_window || give_up "the folder chooser closes"

click 开始检索
# The clean button shows once the scan has ended and its report is in place.
wait_for 120 button_shows 自动清除 || give_up "the scan ends and the clean button shows"
shot scanned
check "the scan wrote qv.xlsx in the working folder on D:" test -f "$run/qv.xlsx"
rows=''
report_right() { rows=$("$PY" "$E2E_DIR/check_report.py" "$run/qv.xlsx" "$tree" 'D:\photos'); }
check "qv.xlsx holds one right row per file, in Windows paths" report_right
[[ -n $rows ]] && echo "$rows" | sed 's/^/         /' >"$logs/report-rows.txt"
check "the report has the eleven files" eval '[[ $(grep -c . <<<"$rows") -eq 11 ]]'
# A known time, to be sure that the report's local time is the one the file was given.
known_row="$(printf 'x\\c.txt\t2022-02-02 02:02:02\t')$(printf delta | sha1sum | cut -c1-40)"
check "a known row: x\\c.txt with its local modification time and digest" eval 'grep -qxF -- "$known_row" <<<"$rows"'

click 自动清除
# A question before the clean, where the window asks one, is answered yes.
if wait_for 5 other_window_shows; then
    shot question
    xdotool windowfocus --sync "$(other_window)" 2>/dev/null || true
    xdotool key alt+y
fi
wait_for 120 test ! -e "$run/qv.xlsx" || give_up "the clean ends and deletes the report"
sleep 1
shot cleaned
import -window root "$build/window.png" 2>/dev/null || true

# --- the moves ---------------------------------------------------------------------------
holds() { [[ -f $1 && $(cat -- "$1") == "$2" ]]; }
modified_at() { [[ $(date -r "$1" '+%Y-%m-%d %H:%M:%S') == "$2" ]]; }
backup=$(find "$bak" -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
expected_backup=$(printf '%s\n' a.txt b.jpg b_1.jpg c.txt 猫.jpg | LC_ALL=C sort)
check "D:\\bak holds the four copies and the older backup" eval '[[ $backup == "$expected_backup" ]]'
[[ $backup == "$expected_backup" ]] || echo "$backup" | sed 's/^/         holds: /'
check "the copies from the Chinese folders keep their content and time" eval \
    'holds "$bak/a.txt" alpha && modified_at "$bak/a.txt" "2021-01-01 10:00:00" && holds "$bak/猫.jpg" gamma && modified_at "$bak/猫.jpg" "2023-05-05 05:05:05"'
check "a taken name gives a numbered name; the older backup is untouched" eval \
    'holds "$bak/b_1.jpg" beta && modified_at "$bak/b_1.jpg" "2021-06-15 08:30:00" && holds "$bak/b.jpg" "an older backup"'
check "of equally long paths the earlier modified copy moved" eval 'holds "$bak/c.txt" delta && modified_at "$bak/c.txt" "2022-02-02 02:02:02"'
check "the kept files, the unique and the empty files stay" eval \
    'holds "$tree/a.txt" alpha && holds "$tree/猫.jpg" gamma && holds "$tree/b.jpg" beta && holds "$tree/y/c.txt" delta && holds "$tree/notes.md" unique && [[ -f $tree/empty1.log && -f $tree/summer/empty2.log ]]'
check "the moved copies are gone from the tree" eval \
    '[[ ! -e $tree/旧照片/a.txt && ! -e $tree/旧照片/深/猫.jpg && ! -e $tree/summer/b.jpg && ! -e $tree/x/c.txt ]]'
journals=("$run"/velkaro-moves-*.jsonl)
check "one journal of the four moves in the working folder" eval '[[ ${#journals[@]} -eq 1 && -f ${journals[0]} && $(wc -l <"${journals[0]}") -eq 4 ]]'
journal_right() {
    "$PY" - "${journals[0]}" <<'EOF'
import json, sys
moves = {json.loads(line)["from"]: json.loads(line)["to"] for line in open(sys.argv[1], encoding="utf-8")}
expected = {
    "D:\\photos\\旧照片\\a.txt": "D:\\bak\\a.txt",
    "D:\\photos\\旧照片\\深\\猫.jpg": "D:\\bak\\猫.jpg",
    "D:\\photos\\summer\\b.jpg": "D:\\bak\\b_1.jpg",
    "D:\\photos\\x\\c.txt": "D:\\bak\\c.txt",
}
if moves != expected:
    print("journal:", moves)
    sys.exit(1)
EOF
}
check "the journal names each move in the report's Windows paths" journal_right
check "the working folder keeps only the journal" eval '[[ -z $(find "$run" -mindepth 1 ! -name "velkaro-moves-*.jsonl") ]]'

# --- closing -------------------------------------------------------------------------------
id=$(window)
[[ -n $id ]] && "$PY" "$E2E_DIR/x11_window.py" close "$id"
exited() { ! kill -0 "$velkaro_pid" 2>/dev/null; }
check "the window closes and the program ends" wait_for 30 exited

# --- at 200 % ------------------------------------------------------------------------------
# Wine 8 takes the display's scale from LogPixels under HKCU\Control Panel\Desktop (the one
# under HKCU\Software\Wine\Fonts changes nothing) when its server starts, and the X server
# here must hold the window at twice its 800 x 600.
if kill -0 "$velkaro_pid" 2>/dev/null; then kill "$velkaro_pid" 2>/dev/null || true; fi
velkaro_pid=''
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=''
DISPLAY='' wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >"$logs/log-pixels.log" 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
start_xvfb 2048x1600x24 "$logs/xvfb-200.log"
[[ $number =~ ^[0-9]+$ ]] || give_up "a second X server for the window at 200 % starts"
export DISPLAY=":$number"

# A new tree with copies under Chinese names, and a working folder of its own.
album="$drive_d/album"
run="$drive_d/work-200"
mkdir -p "$album/旧相册/二〇一九年夏天" "$run"
printf 'sea' >"$album/海边.jpg"
printf 'sea' >"$album/旧相册/二〇一九年夏天/海边.jpg"
printf 'sea' >"$album/旧相册/海边 (1).jpg"
printf 'mountains' >"$album/山.png"
printf 'mountains' >"$album/旧相册/山 - 副本.png"
(cd "$run" && exec wine "$package/velkaro.exe") >"$logs/velkaro-200.log" 2>&1 &
velkaro_pid=$!
window_shows() { [[ -n $(window) ]]; }
wait_for 60 window_shows || give_up "the window shows at 200 %"
sleep 2
size=$(xdotool getwindowgeometry --shell "$(window)" | sed -nE 's/^(WIDTH|HEIGHT)=//p' | paste -sd x)
check "at 200 % Qt draws the window at twice its size (1600x1200, was 800x600)" eval '[[ $size == 1600x1200 ]]'
# click_scaled X Y: the point that lay at X Y at 100 %, in the window at 200 %.
click_scaled() {
    local x y
    read -r x y <<<"$(window_origin "$(window)")"
    xdotool mousemove --sync $((x + 2 * ($1 - origin_x))) $((y + 2 * ($2 - origin_y))) click 1
}
click_scaled "$choose_x" "$choose_y"
wait_for 30 other_window_shows || give_up "the folder chooser opens at 200 %"
sleep 1
xdotool windowfocus --sync "$(other_window)" 2>/dev/null || true
xdotool type --delay 20 -- 'D:\album'
xdotool key Return
wait_for 30 no_other_window || give_up "the folder chooser closes at 200 %"
click_scaled "$scan_x" "$scan_y"
check "at 200 % the scan started from the window writes its report" wait_for 120 test -f "$run/qv.xlsx"
sleep 2
shot 200-percent
shot_file=$(printf '%s/%02d-200-percent.png' "$logs" "$shot_number")
geometry=$(xdotool getwindowgeometry --shell "$(window)" | sed -nE 's/^(X|Y|WIDTH|HEIGHT)=//p' | paste -sd ' ')
read -r x y width height <<<"$geometry"
convert "$shot_file" -crop "${width}x${height}+${x}+${y}" +repage "${shot_file%.png}-window.png" 2>/dev/null || true
id=$(window)
[[ -n $id ]] && "$PY" "$E2E_DIR/x11_window.py" close "$id"
check "the window at 200 % closes and the program ends" wait_for 30 exited
# The prefix is kept for the next run, which starts at 100 %.
wineserver -w >/dev/null 2>&1 || true
DISPLAY='' wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
finish
