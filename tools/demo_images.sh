#!/usr/bin/env bash
# The main job on diskette images: the same transfers as tools/demo.sh,
# with the diskettes as .img files that an emulator mounts, made and read
# with Debian's dosfstools and mtools. Builds appxfer and korcmd if needed,
# copies the sample hard disk (samples/appxfer/c) into a scratch directory,
# and then
#   1. makes blank 1.44 MB diskette images (mkfs.fat -C d.img 1440),
#   2. saves C:DEMO onto the image in drive A: and lists it with mdir,
#   3. restores it from that image to the hard disk as C:DEMO2,
#   4. restores it from a set of two images, over which one file is split,
#      as C:DEMO3, answering the request for the second diskette,
#   5. saves it once more under DOS (machine mode 0), where every file goes
#      through korcmd, which writes into the same image,
# showing each run's output, the images' contents and fsck.fat's verdict.
# Nothing is mounted; no root is needed.
# Usage: bash tools/demo_images.sh [BUILD_DIR]
#   KEEP=1 keeps the scratch directory; KOR_BIN=DIR runs the programs in DIR
#   instead of building them. Installed (share/doc/kor-tools/, beside the
#   samples), it runs the installed programs found along PATH.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
# The samples: beside this script when installed, in ../samples in the tree.
if [ -d "$here/samples" ]; then root=$here; else root=$(cd "$here/.." && pwd); fi

# mkfs.fat and fsck.fat live in /usr/sbin, which is not on every PATH.
PATH=$PATH:/usr/sbin:/sbin
missing=()
for tool in mkfs.fat fsck.fat mmd mcopy mdir; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
    echo "not installed: ${missing[*]} (apt-get install mtools dosfstools)" >&2
    exit 1
fi
# mtools checks an image's geometry against a real drive's; not wanted here.
export MTOOLS_SKIP_CHECK=1

# shellcheck source=../samples/guide/lib.sh
source "$root/samples/guide/lib.sh"
find_programs "$root" "${1:-}" appxfer korcmd
appxfer=$bin/appxfer

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-demo-images-XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
    echo "scratch directory (kept): $scratch"
else
    trap 'rm -rf "$scratch"' EXIT
fi
cp -a "$root/samples/appxfer/c" "$scratch/c"
mkdir -p "$scratch/parts/1" "$scratch/parts/2" "$scratch/out"
export KOR_MACHINE_MODE=os2

heading() { printf '\n=== %s\n' "$*"; }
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
show_image() {
    printf -- '--- %s (mdir)\n' "$1"
    mdir -/ -i "$2" :: | sed -n '/^Directory for/,$p'
}
# fsck.fat -n ends with status 0 after some complaints too: every line but
# its version and summary lines is one.
check_image() {
    local report
    report=$(fsck.fat -n "$1" 2>&1) || true
    if printf '%s\n' "$report" | grep -v -e '^fsck\.fat ' -e "^$1: [0-9]* files, " -e '^$' >/dev/null; then
        printf 'fsck.fat -n %s: PROBLEMS\n%s\n' "$(basename "$1")" "$report"
    else
        printf 'fsck.fat -n %s: clean (%s)\n' "$(basename "$1")" "$(printf '%s\n' "$report" | tail -n 1 | sed 's/^[^:]*: //')"
    fi
}
same_files() {
    local a=$1 b=$2
    shift 2
    for f in "$@"; do
        cmp -s "$a/$f" "$b/$f" && printf '  %-12s identical\n' "$f" || printf '  %-12s DIFFERS\n' "$f"
    done
}
app=$root/samples/appxfer/c/DEMO.!ap
members=(CASTLE._ST FOREST._ST CASTLE._IM MAP._IM BELL._AU BELL._AD PLAY.EXE README.TXT)

heading "1. Blank diskette images"
for image in diskette d1 d2 dos; do
    mkfs.fat -C "$scratch/$image.img" 1440 >/dev/null
    echo "mkfs.fat -C $image.img 1440"
done

heading "2. Save the sample application C:DEMO onto the image in A:"
export KOR_DRIVES="C=$scratch/c;A=$scratch/diskette.img"
run_appxfer "" C:DEMO A:
show_image "diskette.img" "$scratch/diskette.img"
check_image "$scratch/diskette.img"
echo "Names in an image are short names in capitals; DRAFT._ST stays behind (not a member)."
echo "appxfer writes no volume markers: the demo adds volume and last with mcopy."
printf '1\r\n' >"$scratch/parts/volume"
: >"$scratch/parts/last"
mcopy -i "$scratch/diskette.img" "$scratch/parts/volume" "$scratch/parts/last" ::/DEMO.!AP/

heading "3. Restore it from the image in A: to the hard disk as C:DEMO2"
run_appxfer "" A:DEMO C:DEMO2
echo "Against the original files:"
same_files "$app" "$scratch/c/DEMO2.!ap" "${members[@]}"

heading "4. Restore from a set of two images, with CASTLE._IM split over both, as C:DEMO3"
printf '1\r\n' >"$scratch/parts/1/volume"
head -c 5000 "$app/CASTLE._IM" >"$scratch/parts/1/CASTLE._IM"
printf '2\r\n' >"$scratch/parts/2/volume"
: >"$scratch/parts/2/last"
tail -c +5001 "$app/CASTLE._IM" >"$scratch/parts/2/CASTLE._IM"
touch -r "$app/CASTLE._IM" "$scratch/parts/1/CASTLE._IM" "$scratch/parts/2/CASTLE._IM"
mmd -i "$scratch/d1.img" ::/DEMO.!ap
mcopy -m -i "$scratch/d1.img" "$scratch/parts/1/volume" "$app/DEMO._bm" "$app/CASTLE._ST" "$app/FOREST._ST" \
    "$scratch/parts/1/CASTLE._IM" ::/DEMO.!ap/
mmd -i "$scratch/d2.img" ::/DEMO.!ap
mcopy -m -i "$scratch/d2.img" "$scratch/parts/2/volume" "$scratch/parts/2/last" "$scratch/parts/2/CASTLE._IM" \
    "$app/MAP._IM" "$app/BELL._AU" "$app/BELL._AD" "$app/PLAY.EXE" "$app/README.TXT" ::/DEMO.!ap/
show_image "d1.img" "$scratch/d1.img"
show_image "d2.img" "$scratch/d2.img"
export KOR_DRIVES="C=$scratch/c;A=$scratch/d1.img|$scratch/d2.img"
echo "(a key is typed for the request of diskette 2: A: then holds d2.img)"
run_appxfer "x" A:DEMO C:DEMO3
echo "Against the original files:"
same_files "$app" "$scratch/c/DEMO3.!ap" "${members[@]}"

heading "5. Save C:DEMO under DOS: every file through korcmd, into the same image"
export KOR_DRIVES="C=$scratch/c;A=$scratch/dos.img" KOR_MACHINE_MODE=dos
run_appxfer "" C:DEMO A:
check_image "$scratch/dos.img"
mcopy -s -n -i "$scratch/dos.img" '::/*' "$scratch/out/"
echo "Read back with mcopy, against the original files:"
same_files "$app" "$scratch/out/DEMO.!AP" "${members[@]}"
