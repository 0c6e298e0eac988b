# Shared by the end-to-end scripts, which drive the real velkaro window on an X server of
# their own as a person would: pointer and keyboard through xdotool, the close box through
# a WM_DELETE_WINDOW message. Source it after setting VELKARO and OUT_DIR.
# shellcheck disable=SC2034 # MOUNT_REFUSAL and VELKARO_STATUS are read by the sourcing scripts

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The system interpreter: python3-xlib and python3-openpyxl are Debian packages, which a
# python3 found first on PATH (pyenv, a virtualenv) does not see.
PY=/usr/bin/python3
WINDOW_TITLE='^Velkaro$'
CHOOSER_TITLE='请选择要扫描的目录'

# Local times must differ from UTC, so that a report that writes UTC is caught.
export TZ=Asia/Shanghai

WORK=''
XVFB_PID=''
VELKARO_PID=''
VELKARO_LOG=''
SHOT_NUMBER=0

note() { echo "-- [${SECONDS}s] $*"; }

skip() {
    echo "SKIP: $*"
    exit 77
}

fail() {
    echo "FAIL: $*" >&2
    if [[ -n $XVFB_PID ]]; then screenshot failure; fi
    if [[ -n $VELKARO_LOG && -s $VELKARO_LOG ]]; then
        echo "--- velkaro's output:" >&2
        tail -n 20 "$VELKARO_LOG" >&2
    fi
    if [[ -n $WORK && -s $WORK/xvfb.log ]]; then
        echo "--- Xvfb's output:" >&2
        tail -n 20 "$WORK/xvfb.log" >&2
    fi
    exit 1
}

require_tools() {
    local tool
    for tool in Xvfb xdotool import; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (scripts/setup.sh test installs it)"
    done
    "$PY" -c 'import Xlib, openpyxl' 2>/dev/null ||
        skip "$PY lacks Xlib or openpyxl (Debian packages python3-xlib, python3-openpyxl)"
    [[ -x $VELKARO ]] || fail "no velkaro executable at '$VELKARO'"
}

in_private_namespace() { [[ ${VELKARO_E2E_PRIVATE_MOUNTS:-} == 1 ]]; }

# Whether a tmpfs can be mounted in a mount namespace of this script's own; when not, says
# why in MOUNT_REFUSAL. Changes nothing on the host.
private_mounts_allowed() {
    command -v unshare >/dev/null 2>&1 || {
        MOUNT_REFUSAL="unshare is missing"
        return 1
    }
    local probe status
    probe=$(mktemp -d /tmp/velkaro-e2e-probe.XXXXXX) || fail "cannot create a temporary folder"
    MOUNT_REFUSAL=$(unshare --mount --propagation private -- \
        mount -t tmpfs velkaro-e2e-probe "$probe" 2>&1)
    status=$?
    rmdir -- "$probe"
    return $status
}

# rerun_privately SCRIPT ARGS...: runs the script again in a mount namespace of its own,
# with an empty temporary folder in WORK for a private tmpfs. Gives the script's status.
# The host keeps nothing: the tmpfs goes with the namespace, the empty folder here.
rerun_privately() {
    local status
    WORK=$(mktemp -d /tmp/velkaro-e2e.XXXXXX) || fail "cannot create a temporary folder"
    VELKARO_E2E_PRIVATE_MOUNTS=1 VELKARO_E2E_WORK="$WORK" \
        unshare --mount --propagation private -- bash "$@"
    status=$?
    rm -rf -- "$WORK"
    return $status
}

# rerun_privately_over MOUNT_POINT SCRIPT ARGS...: outside the namespace, makes sure a
# private tmpfs can be mounted before anything on the host changes; the only host change is
# the empty mount point where there is none, removed again afterwards if it is still empty.
# Then runs the script again in a private mount namespace and gives its exit status.
rerun_privately_over() {
    local mount_point=$1 status created=0
    shift
    private_mounts_allowed || skip "a private mount namespace with a tmpfs is refused here: $MOUNT_REFUSAL"
    if [[ -L $mount_point || (-e $mount_point && ! -d $mount_point) ]]; then
        skip "$mount_point exists and is not a plain folder, so it cannot serve as a mount point"
    fi
    if [[ ! -e $mount_point ]]; then
        mkdir -- "$mount_point" || skip "cannot create the mount point $mount_point"
        created=1
        trap 'rmdir -- "'"$mount_point"'" 2>/dev/null' EXIT
    fi
    rerun_privately "$@"
    status=$?
    if ((created)); then rmdir -- "$mount_point" 2>/dev/null; fi
    return $status
}

# mount_private_tmpfs FOLDER SIZE, inside the namespace only.
mount_private_tmpfs() {
    in_private_namespace || fail "refusing to mount on $1 outside a private mount namespace"
    mount --make-rprivate / || skip "cannot make the mounts of this namespace private"
    mount -t tmpfs -o "size=$2,mode=0755" velkaro-e2e "$1" || skip "cannot mount a tmpfs on $1"
    [[ $(findmnt -n -o FSTYPE --mountpoint "$1") == tmpfs ]] || fail "$1 is not a private tmpfs"
}

# snapshot ROOT...: every file under each ROOT with its kind, size, modification time to the
# nanosecond and digest, and every folder, one line each, sorted; to compare before and after.
snapshot() {
    local root
    for root in "$@"; do
        (cd "$root" && find . -type d -printf 'folder %P\n' &&
            find . ! -type d -printf '%y %P %s %T@\n' | while read -r kind name size time; do
                printf '%s %s %s %s %s\n' "$kind" "$name" "$size" "$time" "$(sha1sum <"$name" | cut -c1-40)"
            done) | LC_ALL=C sort | sed "s|^|$root: |"
    done
}

# Stops only what this script started, by process id, and removes only its own folder.
cleanup() {
    if [[ -n $VELKARO_PID ]] && kill -0 "$VELKARO_PID" 2>/dev/null; then
        kill "$VELKARO_PID" 2>/dev/null
        wait "$VELKARO_PID" 2>/dev/null
    fi
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    # A private tmpfs goes with the namespace, and the host removes its mount point.
    if ! in_private_namespace && [[ -n $WORK && -d $WORK ]]; then rm -rf -- "$WORK"; fi
}

# The scratch folder: a private tmpfs inside the namespace (quick to fill and to drop, and
# nothing of it reaches the disk), else a temporary folder.
make_work_dir() {
    if in_private_namespace; then
        WORK=$VELKARO_E2E_WORK
        mount_private_tmpfs "$WORK" 512m
    else
        WORK=$(mktemp -d /tmp/velkaro-e2e.XXXXXX) || fail "cannot create a temporary folder"
    fi
    trap cleanup EXIT
    mkdir -p "$OUT_DIR" || fail "cannot create '$OUT_DIR'"
    rm -f -- "$OUT_DIR"/*.png
    VELKARO_LOG="$OUT_DIR/velkaro.log"
    : >"$VELKARO_LOG"
}

# Xvfb picks a free display itself and names it on the given descriptor once it is ready.
start_xvfb() {
    local fifo="$WORK/displayfd" number=''
    mkfifo "$fifo" || fail "cannot create '$fifo'"
    # Without -noreset the server starts over each time its last client leaves: a window
    # poll that ends just as velkaro connects would then leave velkaro without a display.
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>"$fifo" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    read -r -t 30 number <"$fifo"
    if [[ ! $number =~ ^[0-9]+$ ]]; then
        local reason
        reason=$(tail -n 3 "$WORK/xvfb.log")
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=''
        skip "Xvfb did not start: ${reason:-no display was reported}"
    fi
    export DISPLAY=":$number"
    wait_until 10 "Xvfb to take a client" display_ready
    note "Xvfb on display $DISPLAY"
}

# screenshot NAME: the whole screen, numbered in the order of the steps, into OUT_DIR.
screenshot() {
    SHOT_NUMBER=$((SHOT_NUMBER + 1))
    local file
    file=$(printf '%s/%02d-%s.png' "$OUT_DIR" "$SHOT_NUMBER" "$1")
    import -window root "$file" 2>/dev/null || echo "note: screenshot '$file' failed" >&2
}

# wait_until SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || fail "gave up after ${seconds}s waiting for: $what"
        sleep 0.1
    done
}

display_ready() { xdotool getdisplaygeometry >/dev/null 2>&1; }

velkaro_running() {
    local state
    state=$(awk '{print $3}' "/proc/$VELKARO_PID/stat" 2>/dev/null) || return 1
    [[ $state != Z ]]
}

velkaro_exited() { ! velkaro_running; }

# start_velkaro FOLDER: runs velkaro with FOLDER as its working directory. The window draws
# no OpenGL, and Qt's GLX integration would load Mesa, whose drivers leave allocations that
# LeakSanitizer reports as leaks of the process.
start_velkaro() {
    (cd "$1" && QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none XDG_RUNTIME_DIR="$WORK/runtime" exec "$VELKARO") >>"$VELKARO_LOG" 2>&1 &
    VELKARO_PID=$!
}

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }

window_gone() { [[ -z $(visible_window "$WINDOW_TITLE") ]]; }
chooser_shown() { [[ -n $(visible_window "$CHOOSER_TITLE") ]]; }
chooser_gone() { [[ -z $(visible_window "$CHOOSER_TITLE") ]]; }

main_window() { visible_window "$WINDOW_TITLE"; }

# The push buttons of the main window, top to bottom, one "X Y" line each.
window_buttons() {
    local window
    window=$(main_window)
    [[ -z $window ]] || "$PY" "$E2E_DIR/x11_window.py" buttons "$window"
}

log_shows_text() {
    local window
    window=$(main_window)
    [[ -n $window ]] && "$PY" "$E2E_DIR/x11_window.py" log-shows-text "$window"
}

button_count_is() { [[ $(window_buttons | wc -l) -eq $1 ]]; }

# click_button INDEX: the INDEX-th push button from the top, counting from 1.
click_button() {
    local position
    position=$(window_buttons | sed -n "$1p")
    [[ -n $position ]] || fail "the window shows no button number $1"
    # shellcheck disable=SC2086
    xdotool mousemove --sync $position click 1
}

# choose_folder PATH: the folder chooser, as a person uses it: type the path, press Return.
choose_folder() {
    click_button 1
    wait_until 20 "the folder chooser to open" chooser_shown
    screenshot folder-chooser
    xdotool windowfocus "$(visible_window "$CHOOSER_TITLE")" 2>/dev/null
    xdotool type --delay 10 -- "$1"
    xdotool key Return
    wait_until 20 "the folder chooser to close" chooser_gone
}

# Asks the window to close as its close box would.
close_main_window() {
    local window
    window=$(main_window)
    [[ -n $window ]] || fail "there is no window to close"
    "$PY" "$E2E_DIR/x11_window.py" close "$window" || fail "cannot send the close message"
}

# wait_for_exit SECONDS: waits for velkaro to end and sets VELKARO_STATUS to its exit code.
wait_for_exit() {
    wait_until "$1" "velkaro to exit" velkaro_exited
    wait "$VELKARO_PID"
    VELKARO_STATUS=$?
    VELKARO_PID=''
}
