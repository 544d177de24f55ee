# Shared by the guide scripts (sourced, not run): where the programs and the
# samples are, a scratch folder that goes away, small diskettes, and the
# checks that tell a job's success from its failure.
#
# The scripts run from the source tree (building what they need into
# BUILD_DIR, by default build/) or from an installed copy of the samples
# (share/doc/kor-tools/samples/guide/), where they take the programs from
# KOR_BIN or from PATH. KOR_BIN=DIR always names the programs' folder.

# find_programs ROOT BUILD_DIR PROGRAM...: sets bin to the folder holding
# the programs: KOR_BIN; else, in the source tree ROOT, BUILD_DIR (default
# ROOT/build) with the programs built as needed; else appxfer's folder along
# PATH (an installed copy). The demos in tools/ use it too.
find_programs() {
    local root=$1 build=${2:-$1/build}
    shift 2
    if [ -n "${KOR_BIN:-}" ]; then
        bin=$KOR_BIN
    elif [ -f "$root/CMakeLists.txt" ] && [ -d "$root/appxfer" ]; then
        case $build in /*) ;; *) build=$PWD/$build ;; esac
        if [ ! -f "$build/CMakeCache.txt" ]; then
            bash "$root/tools/install_deps.sh"
            cmake -S "$root" -B "$build" >/dev/null
        fi
        local log
        log=$(mktemp)
        if ! cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target "$@" >"$log" 2>&1; then
            cat "$log" >&2
            rm -f "$log"
            exit 1
        fi
        rm -f "$log"
        bin=$build/bin
    elif command -v appxfer >/dev/null; then
        bin=$(dirname "$(command -v appxfer)")
    else
        echo "appxfer not found: set KOR_BIN to the folder holding the programs" >&2
        exit 1
    fi
}

# guide_start SCRIPT [BUILD_DIR]: answers --help from SCRIPT's opening
# comment, then sets samples, bin and scratch.
guide_start() {
    local script=$1
    shift
    if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
        sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$script"
        exit 0
    fi
    samples=$(cd "$(dirname "$script")/.." && pwd)
    local root
    root=$(cd "$samples/.." && pwd)
    find_programs "$root" "${1:-}" appxfer korcmd storykit korset
    export KOR_BIN=$bin
    for program in appxfer korcmd storykit; do
        [ -x "$bin/$program" ] || { echo "no $program in $bin" >&2; exit 1; }
    done
}

# guide_private_mounts SCRIPT ARGS...: runs the script again in a mount
# namespace of its own (as root, or in a user namespace where the system
# allows one), so that the small diskettes mounted there vanish with it
# whatever happens. Where that is not possible the script goes on without.
guide_private_mounts() {
    [ -z "${KOR_GUIDE_NAMESPACE:-}" ] || return 0
    if command -v unshare >/dev/null; then
        local ns
        if [ "$(id -u)" = 0 ]; then ns=(unshare --mount); else ns=(unshare --user --map-root-user --mount); fi
        if "${ns[@]}" true 2>/dev/null; then
            KOR_GUIDE_NAMESPACE=1 exec "${ns[@]}" bash "$@"
        fi
    fi
    export KOR_GUIDE_NAMESPACE=none
}

mounts=()
guide_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-guide-XXXXXX")
    trap guide_cleanup EXIT
    [ "${KEEP:-0}" = 1 ] && echo "scratch folder (kept): $scratch"
    return 0
}
guide_cleanup() {
    local m
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
    [ "${KEEP:-0}" = 1 ] || rm -rf "$scratch"
}

# small_diskette DIR KBYTES: DIR becomes a file system of that size, a
# small drive to the programs (2,200,000 bytes or less), the way a real
# diskette is. False, leaving DIR a plain folder, where mounting is not
# allowed: a folder counts with the size of the file system that holds it.
small_diskette() {
    mkdir -p "$1"
    [ "${KOR_GUIDE_NAMESPACE:-}" = 1 ] || return 1
    mount -t tmpfs -o "size=${2}k" tmpfs "$1" 2>/dev/null || return 1
    mounts+=("$1")
}

step() { printf '\n=== %s\n' "$*"; }
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# run_program LOG INPUT DIR PROGRAM [ARGS...]: runs PROGRAM in DIR with INPUT
# on standard input; its output is shown and kept in LOG, its exit status
# in $status. PROGRAM may be a path; ARGV0=NAME starts it under NAME.
run_program() {
    local log=$1 input=$2 dir=$3
    shift 3
    printf '$ %s %s   (in %s; input %q)\n' "${ARGV0:-$(basename "$1")}" "${*:2}" "$dir" "$input"
    status=0
    if [ -n "${ARGV0:-}" ]; then
        printf '%s' "$input" | (cd "$dir" && exec -a "$ARGV0" "$@") >"$log" || status=$?
    else
        printf '%s' "$input" | (cd "$dir" && exec "$@") >"$log" || status=$?
    fi
    cat "$log"
    printf '(exit status %d)\n' "$status"
}

# transfer_completed LOG: whether appxfer's output in LOG is that of a
# completed disk transfer. appxfer ends with status 1 after a completed
# transfer as after a failure (as the original did), so the output decides:
# after the five lines of its start notice only Copy lines, diskette
# requests and empty lines, and the running time as the last line. Any
# other line (a numbered message, "KOR save terminated.", "Target path ...")
# is a failure or an incomplete transfer.
transfer_completed() {
    local log=$1
    tail -n 1 "$log" | grep -q '^Running time(mins:secs): [0-9]*:[0-9][0-9]$' || return 1
    ! tail -n +6 "$log" | sed '$d' | grep -v -E '^(|  Copy   .* to .*|Insert diskette [0-9]+ in drive [A-Z]:|Press any key to continue\.)$' >/dev/null
}

# same_files DIR1 DIR2 FILE...: each FILE identical in both folders.
same_files() {
    local a=$1 b=$2 f
    shift 2
    for f in "$@"; do
        cmp -s "$a/$f" "$b/$f" || fail "$f differs between $a and $b"
    done
}

# --- disk images ----------------------------------------------------------
# need_fat_tools: Debian's dosfstools (mkfs.fat, fsck.fat) and mtools
# (mmd, mcopy, mdir), which make, fill and check the images; stops with the
# packages to install when one is missing. mkfs.fat and fsck.fat live in
# /usr/sbin, which is not on every user's PATH.
need_fat_tools() {
    PATH=$PATH:/usr/sbin:/sbin
    local tool missing=()
    for tool in mkfs.fat fsck.fat mmd mcopy mdir; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ ${#missing[@]} -eq 0 ] || fail "not installed: ${missing[*]} (apt-get install mtools dosfstools)"
    # mtools checks a diskette image's geometry against a real drive's;
    # images of any size are meant here.
    export MTOOLS_SKIP_CHECK=1
}

# blank_diskette IMAGE KBYTES: a freshly formatted diskette image.
blank_diskette() {
    rm -f "$1"
    mkfs.fat -C "$1" "$2" >/dev/null
}

# fsck_clean IMAGE [SECTOR]: fsck.fat -n finds nothing to say about the FAT
# volume at IMAGE (from SECTOR, for a partition). It ends with status 0
# after some complaints too, so every line but its version and summary
# lines counts as one.
fsck_clean() {
    local image=$1 check=$1 report
    if [ -n "${2:-}" ]; then
        check=$scratch/fsck-partition.img
        dd if="$image" of="$check" bs=512 skip="$2" status=none
    fi
    report=$(fsck.fat -n "$check" 2>&1) || fail "fsck.fat -n $image: $report"
    if printf '%s\n' "$report" | grep -v -e '^fsck\.fat ' -e "^$check: [0-9]* files, " -e '^$' >/dev/null; then
        fail "fsck.fat -n $image: $report"
    fi
    [ "$check" = "$image" ] || rm -f "$check"
}
