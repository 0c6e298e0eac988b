#!/usr/bin/env bash
# Takes the README's screenshots of the real window: the review of the clean after a scan,
# after a clean with its undo button, and the undo's question. The program runs under Xvfb on a small tree and is
# driven with xdotool as a person would; ImageMagick's import cuts the window out of the
# screen. Run it again whenever what the window shows changes.
# Usage: bash scripts/screenshots.sh [VELKARO_EXECUTABLE]   (default build/dev/app/velkaro)
#
# The clean moves files into /bak, so, as in the end-to-end test, everything happens in a
# mount namespace of its own with a tmpfs on /bak: the machine's real /bak is never seen.
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VELKARO=$(realpath -e "${1:-$REPO/build/dev/app/velkaro}" 2>/dev/null || echo "${1:-$REPO/build/dev/app/velkaro}")
DOCS="$REPO/docs"
OUT_DIR="$REPO/build/screenshots"
SCRIPT=$(realpath -e "${BASH_SOURCE[0]}")
source "$REPO/tests/e2e/e2e_lib.sh"

if ! in_private_namespace; then
    [[ -x $VELKARO ]] || fail "no velkaro executable at '$VELKARO'; build it first:
  cmake -S . -B build/dev -G Ninja && cmake --build build/dev --target velkaro"
    rerun_privately_over /bak "$SCRIPT" "$VELKARO"
    exit $?
fi

mount_private_tmpfs /bak 16m
require_tools
make_work_dir

# A small photo folder as people have them: copies from a phone's import, a backup of the
# camera card, and a few documents. It lies under /mnt, on a tmpfs of this namespace's
# own, so that the pictures show a plain path rather than a temporary folder's name.
mount_private_tmpfs /mnt 64m
TREE="/mnt/照片"
RUN="$WORK/run"
mkdir -p "$TREE"/{2023-春节,手机导入,相机备份/DCIM,文档} "$RUN" "$WORK/runtime" || fail "cannot build the tree"
chmod 700 "$WORK/runtime"
# put RELATIVE_PATH SEED KIB: KIB kibibytes of content that only the seed decides.
put() {
    "$PY" -c 'import random, sys; random.seed(sys.argv[1]); sys.stdout.buffer.write(random.randbytes(int(sys.argv[2]) * 1024))' \
        "$2" "$3" >"$TREE/$1" || fail "cannot write $1"
}
put 2023-春节/IMG_0001.jpg one 2300
put 2023-春节/IMG_0002.jpg two 1900
put 2023-春节/IMG_0003.jpg three 2650
put 手机导入/IMG_0001.jpg one 2300
put 手机导入/IMG_0002.jpg two 1900
put 相机备份/DCIM/IMG_0001.jpg one 2300
put 相机备份/DCIM/IMG_0003.jpg three 2650
put 文档/体检报告.pdf report 420
put '文档/体检报告 (1).pdf' report 420
put 文档/简历.docx cv 64
: >"$TREE/文档/.keep"
: >"$TREE/相机备份/.keep"

# shot NAME: the window, and whatever box stands over it, as docs/NAME.png.
shot() {
    local window geometry
    window=$(main_window)
    [[ -n $window ]] || fail "no window to take a picture of"
    geometry=$(xdotool getwindowgeometry --shell "$window") || fail "cannot find where the window is"
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$geometry"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$DOCS/$1.png" ||
        fail "cannot take $DOCS/$1.png"
    note "took docs/$1.png"
}

start_xvfb
start_velkaro "$RUN"
wait_until 30 "the window to show with its two buttons" button_count_is 2
choose_folder "$TREE"
click_button 2
wait_until 60 "the scan to end and the clean button to show" button_count_is 3
sleep 0.5
# After a scan the window shows the review of the clean's plan.
shot window-review

click_button 3
wait_until 60 "the cleaning run to end and the undo button to show" button_count_is 4
sleep 0.5
shot window-after-clean

click_button 4
question_shown() { [[ -n $(visible_window '^撤销清理$') ]]; }
wait_until 20 "the undo's question" question_shown
sleep 0.5
shot window-undo-question
xdotool key Escape

close_main_window
wait_for_exit 30
note "done; the pictures are in $DOCS"
