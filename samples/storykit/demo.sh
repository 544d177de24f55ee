#!/usr/bin/env bash
# The installer on the bundled sample: builds storykit if needed, copies the
# sample installation diskette (samples/storykit/a) and hard disk
# (samples/storykit/c) into a scratch directory, and then
#   1. installs the component from the diskette in A: onto C:, started as
#      INSTALL from A: (Enter takes the default target C:, y updates
#      C:\CONFIG.SYS), showing the installed tree and the CONFIG.SYS changes,
#   2. makes a new installation diskette from C: in copy mode (started as
#      storykit, Enter takes the default target A:),
#   3. installs from that new diskette onto an empty hard disk, under DOS.
# Usage: bash samples/storykit/demo.sh [BUILD_DIR]
#   KEEP=1 keeps the scratch directory; KOR_BIN=DIR runs the programs in DIR
#   instead of building them (installed, the ones along PATH).
#
# A diskette must be a small drive (2,200,000 bytes or less): only then does
# an installation offer the CONFIG.SYS update and a copy receive install.exe.
# The demo mounts small tmpfs file systems for its diskettes, in a private
# mount namespace (as root, or in a user namespace where the system allows
# one); failing that it uses plain directories and says what is left out.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ -z "${KOR_DEMO_NAMESPACE:-}" ]; then
    if [ -n "${KOR_BIN:-}" ]; then
        :
    elif [ -f "$root/CMakeLists.txt" ]; then
        build=${1:-$root/build}
        case $build in /*) ;; *) build=$PWD/$build ;; esac
        if [ ! -f "$build/CMakeCache.txt" ]; then
            bash "$root/tools/install_deps.sh"
            cmake -S "$root" -B "$build" >/dev/null
        fi
        log=$(mktemp)
        if ! cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target storykit >"$log" 2>&1; then
            cat "$log" >&2
            exit 1
        fi
        rm -f "$log"
        KOR_BIN=$build/bin
    elif command -v storykit >/dev/null; then
        KOR_BIN=$(dirname "$(command -v storykit)")
    else
        echo "storykit not found: set KOR_BIN to the folder holding the programs" >&2
        exit 1
    fi
    export KOR_BIN
    # Run the rest in a private mount namespace, so the diskettes' mounts
    # vanish with it whatever happens.
    if command -v unshare >/dev/null; then
        if [ "$(id -u)" = 0 ]; then ns=(unshare --mount); else ns=(unshare --user --map-root-user --mount); fi
        if "${ns[@]}" true 2>/dev/null; then
            KOR_DEMO_NAMESPACE=1 exec "${ns[@]}" bash "$0"
        fi
    fi
    KOR_DEMO_NAMESPACE=none
fi
storykit=$KOR_BIN/storykit

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-storykit-demo-XXXXXX")
mounts=()
cleanup() {
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
    [ "${KEEP:-0}" = 1 ] || rm -rf "$scratch"
}
trap cleanup EXIT
[ "${KEEP:-0}" = 1 ] && echo "scratch directory (kept): $scratch"

small=1
# A 1.44 MB diskette at $1, or a plain directory where mounting is not allowed.
make_diskette() {
    mkdir -p "$1"
    if [ "$KOR_DEMO_NAMESPACE" = 1 ] && mount -t tmpfs -o size=1440k tmpfs "$1" 2>/dev/null; then
        mounts+=("$1")
    else
        small=0
    fi
}

heading() { printf '\n=== %s\n' "$*"; }
show_tree() {
    printf -- '--- %s\n' "$1"
    (cd "$2" && find . -type f -printf '%8s  %P\n' | sort -k2)
}
# run_storykit INPUT DIR ARGV0 [ARGS...]: runs storykit in DIR under the name ARGV0.
run_storykit() {
    local input=$1 dir=$2 name=$3
    shift 3
    printf '$ %s %s   (in %s; answers: %s)\n' "$name" "$*" "$dir" "$(printf '%q' "$input")"
    local status=0
    printf '%s' "$input" | (cd "$dir" && exec -a "$name" "$storykit" "$@") || status=$?
    printf '(exit status %d)\n' "$status"
}
# CONFIG.SYS changes, without the CR of its line ends.
show_config_changes() {
    if [ -f "$1/config.bak" ]; then
        printf -- '--- C:\\CONFIG.SYS changes (backup kept as C:\\CONFIG.BAK)\n'
        diff -u <(tr -d '\r' <"$1/config.bak") <(tr -d '\r' <"$1/CONFIG.SYS") | tail -n +3 || true
    else
        echo "C:\\CONFIG.SYS was not changed."
    fi
}

make_diskette "$scratch/a"
cp -R "$here/a/." "$scratch/a/"
# The installer on the diskette is the program itself (without its symbols,
# so that it fits).
if command -v strip >/dev/null; then strip -o "$scratch/a/system.!kr/storykit.exe" "$storykit"; else cp "$storykit" "$scratch/a/system.!kr/storykit.exe"; fi
cp "$scratch/a/system.!kr/storykit.exe" "$scratch/a/INSTALL.EXE"
cp -R "$here/c" "$scratch/c"
if [ "$small" = 0 ]; then
    echo "note: no small file system could be mounted for the diskettes; A: counts as a large"
    echo "      drive, so there is no CONFIG.SYS update and the new diskette gets no install.exe."
fi

heading "1. Install from the diskette in A: onto the hard disk C:, started as A:\\INSTALL.EXE"
export KOR_DRIVES="A=$scratch/a;C=$scratch/c" KOR_MACHINE_MODE=os2
show_tree "the installation diskette A:" "$scratch/a"
run_storykit $'\ny\n' "$scratch/a" "$scratch/a/INSTALL.EXE"
show_tree "the hard disk C:" "$scratch/c"
show_config_changes "$scratch/c"
echo "Passed over: STORYPRO.EXE (option 2 is off), SNDDRV_A.SYS and SNDLIBA.DLL (they need"
echo "option 2 too), copy.!ap\\STORY.CFG (copy-directory files are not installed by INSTALL)."

heading "2. Make a new installation diskette in A: from C: in copy mode, started as storykit"
# Copy mode reads its definition file from C:\copy.!ap, which an
# installation leaves alone: the demo puts the diskette's one there.
cp -R "$here/a/copy.!ap" "$scratch/c/"
make_diskette "$scratch/new"
export KOR_DRIVES="A=$scratch/new;C=$scratch/c"
run_storykit $'\n' "$scratch/c" storykit
show_tree "the new diskette A:" "$scratch/new"

heading "3. Install from the new diskette onto a second, empty hard disk in C:, under DOS"
mkdir -p "$scratch/d"
export KOR_DRIVES="A=$scratch/new;C=$scratch/d" KOR_MACHINE_MODE=dos
run_storykit $'\n' "$scratch/new" "$scratch/new/install.exe"
show_tree "the second hard disk" "$scratch/d"
echo "Against the first installation:"
diff -r "$scratch/c/system.!kr" "$scratch/d/system.!kr" && echo "  system.!kr identical"
diff -r "$scratch/c/MMEDIA" "$scratch/d/MMEDIA" && echo "  MMEDIA identical"
