# Sourced by the benchmarks that move files into /bak: runs the sourcing script again as
# root in a mount namespace of its own whose root is a fresh tmpfs holding the tree and its
# backup folder /bak, so that the machine's /bak is never touched and every move is a
# rename within one mount (a /bak bound from elsewhere would be another mount, where a
# rename fails and every move becomes a copy).
# usage: enter_private_root SIZE SCRIPT FOLDER_TO_BIND... -- ARGS...
enter_private_root() {
    local size="$1" script="$2"
    shift 2
    local binds=()
    while [[ $1 != -- ]]; do binds+=("$1"); shift; done
    shift
    if [[ -z ${VELKARO_BENCH_PRIVATE:-} ]]; then
        export VELKARO_BENCH_PRIVATE=1
        exec unshare --mount --propagation private -- bash "$script" "$@"
    fi
    if [[ -z ${VELKARO_BENCH_ROOT:-} ]]; then
        local root dir
        root=$(mktemp -d /tmp/velkaro-bench-root.XXXXXX)
        mount -t tmpfs -o size="$size" tmpfs "$root"
        for dir in /usr /bin /sbin /lib /lib64 /etc /dev /proc "${binds[@]}"; do
            [[ -e $dir ]] || continue
            mkdir -p "$root$dir"
            mount --rbind "$dir" "$root$dir"
        done
        mkdir -p "$root/tmp" "$root/bak"
        export VELKARO_BENCH_ROOT=1
        exec chroot "$root" bash "$script" "$@"
    fi
}
