#!/usr/bin/env bash
# Guide job: install the storytelling component from a set of installation
# diskette images onto a hard disk C: that has a CONFIG.SYS, and answer the
# offer to update it.
#
# The set is the sample installation diskette (samples/storykit/a) spread
# over two blank 1.44 MB images with Debian's dosfstools and mtools: the
# definition file, the bill, the program files and the installer itself
# (system.!kr\storykit.exe, which the bill lists) on the first, the audio
# and media files on the second. C: is a folder holding the sample
# CONFIG.SYS.
#   - The program is started under the name INSTALL (its name decides the
#     install mode; it cannot be started from inside an image). Enter takes
#     the default target C:, a key answers the request for source diskette
#     2, y answers the CONFIG.SYS question.
#   - A diskette image is a small drive (2,200,000 bytes or less) by its
#     own size, so the update is offered: no mount, no root.
#   - The installed files must equal the diskette's, C:\CONFIG.BAK must be
#     the old CONFIG.SYS, the new one must name C:\SYSTEM.!kr, and the
#     images must be unchanged.
#
# Usage: bash samples/guide/install_from_diskette_images.sh [BUILD_DIR]
#   KOR_BIN=DIR takes the programs from DIR (an installed copy: /usr/bin);
#   KEEP=1 keeps the scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
guide_start "$0" "$@"
need_fat_tools
guide_scratch

a=$samples/storykit/a
c=$scratch/c
set=$scratch/set
mkdir -p "$c" "$set"
cp "$samples/storykit/c/CONFIG.SYS" "$c/"
# Without its symbols the program fits on a diskette.
strip -o "$scratch/storykit.exe" "$bin/storykit" 2>/dev/null || cp "$bin/storykit" "$scratch/storykit.exe"

step "Make the installation set: two blank diskette images, filled with mtools"
blank_diskette "$set/i1.img" 1440
blank_diskette "$set/i2.img" 1440
mmd -i "$set/i1.img" ::/copy.!ap ::/system.!kr
mcopy -m -i "$set/i1.img" "$a/copy.!ap/storykit.def" "$a/copy.!ap/STORY.CFG" ::/copy.!ap/
mcopy -m -i "$set/i1.img" "$a/system.!kr/KOR.bom" "$scratch/storykit.exe" "$a/system.!kr/STORY.DLL" \
    "$a/system.!kr/README.TXT" "$a/system.!kr/STORYED.EXE" "$a/system.!kr/STORYPRO.EXE" ::/system.!kr/
mmd -i "$set/i2.img" ::/system.!kr ::/MMEDIA ::/MMEDIA/DLL
mcopy -m -i "$set/i2.img" "$a/system.!kr/SNDDRV_A.SYS" "$a/system.!kr/SNDLIBA.DLL" "$a/system.!kr/SNDLIBB.DLL" \
    "$a/system.!kr/SNDVOICE.DAT" ::/system.!kr/
mcopy -m -i "$set/i2.img" "$a/MMEDIA/INTRO.VID" "$a/MMEDIA/TITLE.IMG" ::/MMEDIA/
mcopy -m -i "$set/i2.img" "$a/MMEDIA/DLL/MEDLIB.DLL" ::/MMEDIA/DLL/
for image in i1 i2; do
    printf -- '--- %s.img\n' "$image"
    mdir -/ -b -i "$set/$image.img" ::
done
cp "$set/i1.img" "$set/i1.before"
cp "$set/i2.img" "$set/i2.before"

step "Install from the images in A: onto C:, started as INSTALL"
export KOR_DRIVES="A=$set/i1.img|$set/i2.img;C=$c" KOR_MACHINE_MODE=os2
ARGV0=INSTALL run_program "$scratch/install.log" $'\nky' "$scratch" "$bin/storykit"
[ "$status" = 0 ] || fail "storykit ended with $status"
grep -qx 'Storykit completed successfully.' "$scratch/install.log" || fail "no closing line"
grep -qx 'Insert source diskette 2 in drive A:' "$scratch/install.log" || fail "no request for the second image"
grep -qx 'P903  The C:\\CONFIG.SYS file needs to be changed.' "$scratch/install.log" || fail "no update offered"
cmp -s "$scratch/storykit.exe" "$c/system.!kr/storykit.exe" || fail "the installer is not installed as it is on the image"
for f in KOR.bom STORY.DLL README.TXT STORYED.EXE SNDLIBB.DLL SNDVOICE.DAT; do
    cmp -s "$a/system.!kr/$f" "$c/system.!kr/$f" || fail "system.!kr\\$f is not installed as it is on the images"
done
cmp -s "$a/MMEDIA/INTRO.VID" "$c/MMEDIA/INTRO.VID" || fail "the media files are not installed"
cmp -s "$a/MMEDIA/DLL/MEDLIB.DLL" "$c/MMEDIA/DLL/MEDLIB.DLL" || fail "the media DLL is not installed"
cmp -s "$samples/storykit/c/CONFIG.SYS" "$c/config.bak" || fail "C:\\CONFIG.BAK is not the old CONFIG.SYS"
grep -q 'SYSTEM.!kr' "$c/CONFIG.SYS" || fail "the new CONFIG.SYS does not name C:\\SYSTEM.!kr"
cmp -s "$set/i1.img" "$set/i1.before" || fail "i1.img was written"
cmp -s "$set/i2.img" "$set/i2.before" || fail "i2.img was written"
printf -- '--- C:\\CONFIG.SYS changes\n'
diff -u <(tr -d '\r' <"$c/config.bak") <(tr -d '\r' <"$c/CONFIG.SYS") | tail -n +3 || true
echo "installed from two images, C:\\CONFIG.SYS updated with its backup kept as C:\\CONFIG.BAK, the images unchanged"
