#!/usr/bin/env bash
# The main job on the bundled sample application: builds appxfer and korcmd
# if needed, copies the sample hard disk (samples/appxfer/c) into a scratch
# directory, and then
#   1. saves C:DEMO from the hard disk onto the diskette in drive A:,
#   2. restores it from that diskette to the hard disk as C:DEMO2,
#   3. restores it from a set of two diskettes, over which one image is split,
#      as C:DEMO3, answering the request for the second diskette,
# showing each run's output and the resulting trees.
# Usage: bash tools/demo.sh [BUILD_DIR]
#   KEEP=1 keeps the scratch directory; KOR_BIN=DIR runs the programs in DIR
#   instead of building them. Installed (share/doc/kor-tools/demo.sh, beside
#   the samples), it runs the installed programs found along PATH.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
# The samples: beside this script when installed, in ../samples in the tree.
if [ -d "$here/samples" ]; then root=$here; else root=$(cd "$here/.." && pwd); fi

# shellcheck source=../samples/guide/lib.sh
source "$root/samples/guide/lib.sh"
find_programs "$root" "${1:-}" appxfer korcmd
appxfer=$bin/appxfer

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-demo-XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
    echo "scratch directory (kept): $scratch"
else
    trap 'rm -rf "$scratch"' EXIT
fi
cp -a "$root/samples/appxfer/c" "$scratch/c"
mkdir -p "$scratch/diskette" "$scratch/set/d1" "$scratch/set/d2"
export KOR_MACHINE_MODE=os2

heading() { printf '\n=== %s\n' "$*"; }
# Each file below a directory with its size, as the transfer left it.
show_tree() {
    printf -- '--- %s\n' "$1"
    (cd "$2" && find . -type f -printf '%8s  %P\n' | sort -k2)
}
# appxfer ends a completed disk transfer with status 1, a failure with 1 too:
# the output tells them apart.
run_appxfer() {
    local input=$1
    shift
    printf '$ appxfer %s\n' "$*"
    local status=0
    printf '%s' "$input" | (cd "$scratch/c" && "$appxfer" "$@") || status=$?
    printf '(exit status %d)\n' "$status"
}
# The path a bill records as its own (offset 36, up to its NUL).
recorded_path() { tail -c +37 "$1" | tr '\0' '\n' | head -n 1; }
same_files() {
    local a=$1 b=$2
    shift 2
    for f in "$@"; do
        cmp -s "$a/$f" "$b/$f" && printf '  %-12s identical\n' "$f" || printf '  %-12s DIFFERS\n' "$f"
    done
}
members=(CASTLE._ST FOREST._ST CASTLE._IM MAP._IM BELL._AU BELL._AD PLAY.EXE README.TXT)

heading "1. Save the sample application C:DEMO onto the diskette in A:"
export KOR_DRIVES="C=$scratch/c;A=$scratch/diskette"
run_appxfer "" C:DEMO A:
show_tree "the diskette A:" "$scratch/diskette"
echo "DRAFT._ST stays behind: its record does not mark it as a member of the application."
echo "appxfer writes no volume markers (the authoring product marks the diskettes it writes): the demo adds volume and last."
printf '1\r\n' >"$scratch/diskette/DEMO.!ap/volume"
: >"$scratch/diskette/DEMO.!ap/last"

heading "2. Restore it from the diskette in A: to the hard disk as C:DEMO2"
run_appxfer "" A:DEMO C:DEMO2
show_tree "C:\\DEMO2.!ap" "$scratch/c/DEMO2.!ap"
echo "The restored bill records its new place: $(recorded_path "$scratch/c/DEMO2.!ap/DEMO2._bm")"
echo "Against the original files:"
same_files "$root/samples/appxfer/c/DEMO.!ap" "$scratch/c/DEMO2.!ap" "${members[@]}"

heading "3. Restore from a set of two diskettes, with CASTLE._IM split over both, as C:DEMO3"
app=$root/samples/appxfer/c/DEMO.!ap
d1=$scratch/set/d1/DEMO.!ap
d2=$scratch/set/d2/DEMO.!ap
mkdir -p "$d1" "$d2"
printf '1\r\n' >"$d1/volume"
cp -p "$app/DEMO._bm" "$app/CASTLE._ST" "$app/FOREST._ST" "$d1/"
head -c 5000 "$app/CASTLE._IM" >"$d1/CASTLE._IM"
touch -r "$app/CASTLE._IM" "$d1/CASTLE._IM"
printf '2\r\n' >"$d2/volume"
: >"$d2/last"
tail -c +5001 "$app/CASTLE._IM" >"$d2/CASTLE._IM"
cp -p "$app/MAP._IM" "$app/BELL._AU" "$app/BELL._AD" "$app/PLAY.EXE" "$app/README.TXT" "$d2/"
show_tree "diskette 1" "$scratch/set/d1"
show_tree "diskette 2" "$scratch/set/d2"
export KOR_DRIVES="C=$scratch/c;A=$scratch/set/d1|$scratch/set/d2"
echo "(a key is typed for the request of diskette 2)"
run_appxfer "x" A:DEMO C:DEMO3
show_tree "C:\\DEMO3.!ap" "$scratch/c/DEMO3.!ap"
echo "Against the original files:"
same_files "$app" "$scratch/c/DEMO3.!ap" "${members[@]}"
