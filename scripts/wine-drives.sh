# Sourced by the scripts that run Windows programs under Wine (scripts/test-windows.sh,
# scripts/test-windows-program.sh, scripts/test-windows-window.sh): a private Wine prefix, quiet and without a window, and
# drives D: and E: on two different file systems where the machine has them.
#
# wine_start PREFIX LOGS NAME: exports the Wine settings for PREFIX, makes the prefix once,
#   and exits the calling script with 0 (skipped) when Wine cannot start here. NAME is the
#   calling script's name, for its messages.
# wine_map_drives BUILD: maps D: to a new folder under /tmp and E: to one under /dev/shm
#   (else under BUILD); sets drive_d and drive_e. wine_clean_up, installed as the EXIT trap
#   by wine_start, stops Wine and removes them.
# wine_start_package NAME KIND: for the tests of the packaged program. Builds the package
#   (scripts/build-windows.sh), then does both of the above with a prefix and a fresh logs
#   folder of its own for KIND, in a UTF-8 locale; sets build, package and logs too.

wine_scratch=()
wine_clean_up() {
    wineserver -k >/dev/null 2>&1 || true
    if [[ ${#wine_scratch[@]} -gt 0 ]]; then
        rm -rf "${wine_scratch[@]}"
    fi
}

wine_start() {
    local logs=$2 name=$3
    export WINEPREFIX=$1
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install Mono or Gecko
    unset DISPLAY WAYLAND_DISPLAY
    # Wine takes its time zone from TZ and also hands TZ on to the programs, whose C runtime
    # reads only the "XST-8" form (an "Asia/Shanghai" there silently counts as UTC); this
    # form means UTC+8 to both.
    export TZ=CST-8
    trap wine_clean_up EXIT
    mkdir -p "$logs"
    # The prefix is kept between runs; one whose making did not finish is made anew.
    local ready_mark="$WINEPREFIX/.velkaro-ready"
    if [[ ! -f "$ready_mark" ]]; then
        rm -rf "$WINEPREFIX"
        if ! timeout 300 wine wineboot --init >"$logs/wineboot.log" 2>&1 \
            || ! timeout 120 wineserver -w || [[ ! -f "$WINEPREFIX/system.reg" ]]; then
            echo "$name: skipped: Wine cannot start here; see $logs/wineboot.log" >&2
            tail -n 5 "$logs/wineboot.log" >&2 || true
            exit 0
        fi
        touch "$ready_mark"
    fi
    if ! timeout 120 wine cmd /c exit 0 >"$logs/wine-start.log" 2>&1; then
        echo "$name: skipped: Wine cannot start here; see $logs/wine-start.log" >&2
        exit 0
    fi
}

wine_map_drives() {
    # D: on the disk under /tmp and E: in memory under /dev/shm, so that a move from E: to D:
    # crosses file systems and takes the copying path.
    drive_d=$(mktemp -d /tmp/velkaro-drive-d.XXXXXX)
    wine_scratch+=("$drive_d")
    if [[ -d /dev/shm && -w /dev/shm ]]; then
        drive_e=$(mktemp -d /dev/shm/velkaro-drive-e.XXXXXX)
    else
        drive_e=$(mktemp -d "$1/velkaro-drive-e.XXXXXX")
    fi
    wine_scratch+=("$drive_e")
    if [[ $(stat -c %d "$drive_d") == $(stat -c %d "$drive_e") ]]; then
        echo "note: D: and E: lie on one file system here; moves between them are renames"
    fi
    ln -sfn "$drive_d" "$WINEPREFIX/dosdevices/d:"
    ln -sfn "$drive_e" "$WINEPREFIX/dosdevices/e:"
}

wine_start_package() {
    local name=$1 kind=$2 program
    build="$(pwd)/build/windows"
    package="$build/velkaro-win64"
    bash scripts/build-windows.sh
    for program in velkaro.exe velkaro.com; do
        [[ -f $package/$program ]] || { echo "$name: no $package/$program" >&2; exit 1; }
    done
    logs="$build/logs/$kind"
    rm -rf "$logs"
    wine_start "$build/wineprefix-$kind" "$logs" "$name"
    # Wine reads the Unix command line in the locale's encoding: Chinese names must reach it
    # as UTF-8.
    export LC_ALL=C.UTF-8
    wine_map_drives "$build"
}
