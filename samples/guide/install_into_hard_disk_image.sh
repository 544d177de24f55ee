#!/usr/bin/env bash
# Guide job: install the storytelling component from an installation
# diskette image into an emulator's hard-disk image, whose C:\CONFIG.SYS
# the installer updates inside the image.
#
# The hard disk stands for an emulator's: a 32 MB image with a partition
# table and one FAT16 partition from sector 2048 (sfdisk from the fdisk
# package writes the table where it is installed; otherwise this script
# writes the one entry itself), formatted with mkfs.fat --offset, the
# sample CONFIG.SYS copied in with mcopy. The installation diskette is the
# sample one (samples/storykit/a) with the installer as
# system.!kr\storykit.exe, on one 1.44 MB image.
#   1. storykit, started under the name INSTALL with
#      KOR_DRIVES="A=install.img;C=hd.img": Enter takes C:, y answers the
#      CONFIG.SYS question.
#   2. mtools reads the result back: the installed files equal the
#      diskette's, C:\CONFIG.BAK is the old CONFIG.SYS, the new one names
#      C:\SYSTEM.!kr, and fsck.fat -n finds nothing to say about the
#      partition.
#
# Usage: bash samples/guide/install_into_hard_disk_image.sh [BUILD_DIR]
#   KOR_BIN=DIR takes the programs from DIR (an installed copy: /usr/bin);
#   KEEP=1 keeps the scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
guide_start "$0" "$@"
need_fat_tools
guide_scratch

a=$samples/storykit/a
hd=$scratch/hd.img
install=$scratch/install.img
# mtools reaches the partition at its byte offset: 2048 sectors of 512.
part="$hd@@1M"

step "Make the emulator's hard disk: a partition table, FAT16, a CONFIG.SYS"
truncate -s 32M "$hd"
if command -v sfdisk >/dev/null; then
    printf 'start=2048, type=6, bootable\n' | sfdisk -q "$hd"
else
    # The first entry of the table at byte 446: active, type 6 (FAT16),
    # first sector 2048, 63488 sectors; the signature 55 AA at 510.
    printf '\x80\x00\x00\x00\x06\x00\x00\x00\x00\x08\x00\x00\x00\xf8\x00\x00' |
        dd of="$hd" bs=1 seek=446 conv=notrunc status=none
    printf '\x55\xaa' | dd of="$hd" bs=1 seek=510 conv=notrunc status=none
fi
mkfs.fat -F 16 --offset=2048 "$hd" 31744 >/dev/null
mcopy -m -i "$part" "$samples/storykit/c/CONFIG.SYS" ::/
mdir -i "$part" ::

step "Make the installation diskette image"
strip -o "$scratch/storykit.exe" "$bin/storykit" 2>/dev/null || cp "$bin/storykit" "$scratch/storykit.exe"
blank_diskette "$install" 1440
mmd -i "$install" ::/copy.!ap ::/system.!kr ::/MMEDIA ::/MMEDIA/DLL
mcopy -m -i "$install" "$a/copy.!ap/"* ::/copy.!ap/
mcopy -m -i "$install" "$a/system.!kr/"* "$scratch/storykit.exe" ::/system.!kr/
mcopy -m -i "$install" "$a/MMEDIA/INTRO.VID" "$a/MMEDIA/TITLE.IMG" ::/MMEDIA/
mcopy -m -i "$install" "$a/MMEDIA/DLL/MEDLIB.DLL" ::/MMEDIA/DLL/

step "1. Install from A: (the diskette image) into C: (the hard-disk image), started as INSTALL"
export KOR_DRIVES="A=$install;C=$hd" KOR_MACHINE_MODE=os2
ARGV0=INSTALL run_program "$scratch/install.log" $'\ny' "$scratch" "$bin/storykit"
[ "$status" = 0 ] || fail "storykit ended with $status"
grep -qx 'Storykit completed successfully.' "$scratch/install.log" || fail "no closing line"
grep -qx 'P903  The C:\\CONFIG.SYS file needs to be changed.' "$scratch/install.log" || fail "no update offered"

step "2. Read the hard disk back with mtools"
mdir -/ -b -i "$part" ::
out=$scratch/out
mkdir -p "$out"
mcopy -s -n -i "$part" '::/*' "$out/"
cmp -s "$scratch/storykit.exe" "$out/SYSTEM.!KR/STORYKIT.EXE" || fail "the installer is not installed as it is on the image"
for f in STORY.DLL README.TXT STORYED.EXE SNDLIBB.DLL SNDVOICE.DAT; do
    cmp -s "$a/system.!kr/$f" "$out/SYSTEM.!KR/$f" || fail "C:\\SYSTEM.!kr\\$f is not installed as it is on the diskette"
done
cmp -s "$a/system.!kr/KOR.bom" "$out/SYSTEM.!KR/KOR.BOM" || fail "the bill is not installed"
cmp -s "$a/MMEDIA/INTRO.VID" "$out/MMEDIA/INTRO.VID" || fail "the media files are not installed"
cmp -s "$a/MMEDIA/DLL/MEDLIB.DLL" "$out/MMEDIA/DLL/MEDLIB.DLL" || fail "the media DLL is not installed"
cmp -s "$samples/storykit/c/CONFIG.SYS" "$out/CONFIG.BAK" || fail "C:\\CONFIG.BAK is not the old CONFIG.SYS"
grep -q 'SYSTEM.!kr' "$out/CONFIG.SYS" || fail "the new CONFIG.SYS does not name C:\\SYSTEM.!kr"
fsck_clean "$hd" 2048
printf -- '--- C:\\CONFIG.SYS changes\n'
diff -u <(tr -d '\r' <"$out/CONFIG.BAK") <(tr -d '\r' <"$out/CONFIG.SYS") | tail -n +3 || true
echo "installed into the hard-disk image: C:\\CONFIG.SYS updated inside it, CONFIG.BAK beside it, fsck.fat clean"
