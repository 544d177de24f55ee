#!/usr/bin/env bash
# Guide job: restore an application from a set of diskette images (the
# .img files an emulator mounts) onto a hard disk, without mounting
# anything and without root.
#
# The set is made here from the sample application (samples/appxfer/c)
# with Debian's dosfstools and mtools, the way the authoring product writes
# a set: two blank 1.44 MB images (mkfs.fat -C), each holding DEMO.!ap with
# its "volume" marker, CASTLE._IM begun on the first and continued under
# the same name on the second, and the end marker "last" on the second.
# The hard disk C: is an empty folder.
#   1. appxfer A:DEMO C: restores it; a key answers the request for
#      diskette 2, and A: then holds the second image. The files must equal
#      the sample's.
#   2. The same restore with only the first image listed: the drive keeps
#      it, its marker says 1, the request is repeated until the input ends.
#   3. The images were only read: they are unchanged, and fsck.fat -n
#      finds nothing to say about them.
#
# Usage: bash samples/guide/restore_from_diskette_images.sh [BUILD_DIR]
#   KOR_BIN=DIR takes the programs from DIR (an installed copy: /usr/bin);
#   KEEP=1 keeps the scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
guide_start "$0" "$@"
need_fat_tools
guide_scratch

app=$samples/appxfer/c/DEMO.!ap
members=(CASTLE._ST FOREST._ST CASTLE._IM MAP._IM BELL._AU BELL._AD PLAY.EXE README.TXT)
set=$scratch/set
mkdir -p "$set/1" "$set/2" "$scratch/c"

step "Make the set: two blank diskette images, filled with mtools"
blank_diskette "$set/d1.img" 1440
blank_diskette "$set/d2.img" 1440
printf '1\r\n' >"$set/1/volume"
head -c 5000 "$app/CASTLE._IM" >"$set/1/CASTLE._IM"
printf '2\r\n' >"$set/2/volume"
: >"$set/2/last"
tail -c +5001 "$app/CASTLE._IM" >"$set/2/CASTLE._IM"
touch -r "$app/CASTLE._IM" "$set/1/CASTLE._IM" "$set/2/CASTLE._IM"
mmd -i "$set/d1.img" ::/DEMO.!ap
mcopy -m -i "$set/d1.img" "$set/1/volume" "$app/DEMO._bm" "$app/CASTLE._ST" "$app/FOREST._ST" "$set/1/CASTLE._IM" ::/DEMO.!ap/
mmd -i "$set/d2.img" ::/DEMO.!ap
mcopy -m -i "$set/d2.img" "$set/2/volume" "$set/2/last" "$set/2/CASTLE._IM" "$app/MAP._IM" "$app/BELL._AU" \
    "$app/BELL._AD" "$app/PLAY.EXE" "$app/README.TXT" ::/DEMO.!ap/
mdir -/ -i "$set/d1.img" ::/DEMO.!ap | sed -n '/^Directory/,$p'
mdir -/ -i "$set/d2.img" ::/DEMO.!ap | sed -n '/^Directory/,$p'
cp "$set/d1.img" "$set/d1.before"
cp "$set/d2.img" "$set/d2.before"

step "1. Restore DEMO from the two images in A: onto the hard disk C:"
export KOR_DRIVES="C=$scratch/c;A=$set/d1.img|$set/d2.img"
export KOR_MACHINE_MODE=os2
run_program "$scratch/restore.log" x "$scratch/c" "$bin/appxfer" A:DEMO C:
[ "$status" = 1 ] || fail "appxfer ended with $status, not 1"
grep -qx 'Insert diskette 2 in drive A:' "$scratch/restore.log" || fail "no request for diskette 2"
transfer_completed "$scratch/restore.log" || fail "the output shows an incomplete transfer"
same_files "$app" "$scratch/c/DEMO.!ap" "${members[@]}"
[ -f "$scratch/c/DEMO.!ap/DEMO._bm" ] || fail "no bill in C:\\DEMO.!ap"
echo "completed: every file of DEMO is on C: and equals the sample's, CASTLE._IM joined from both images"

step "2. The same restore with only the first image in the drive"
rm -rf "$scratch/c/DEMO.!ap"
export KOR_DRIVES="C=$scratch/c;A=$set/d1.img"
run_program "$scratch/short.log" xx "$scratch/c" "$bin/appxfer" A:DEMO C:
[ "$status" = 1 ] || fail "appxfer ended with $status, not 1"
grep -qx 'Q625  Diskette 1 is not the correct volume.' "$scratch/short.log" || fail "the wrong image was not refused"
if transfer_completed "$scratch/short.log"; then fail "an incomplete transfer passed for a completed one"; fi
echo "incomplete, as the output tells: a drive with one image keeps it at every request"

step "3. The images were only read"
cmp -s "$set/d1.img" "$set/d1.before" || fail "d1.img was written"
cmp -s "$set/d2.img" "$set/d2.before" || fail "d2.img was written"
fsck_clean "$set/d1.img"
fsck_clean "$set/d2.img"
echo "both images unchanged, and fsck.fat -n finds nothing to say about them"
echo "restored from two diskette images; a missing image told from success by the output"
