#!/usr/bin/env bash
# Guide job: install the storytelling component from an installation
# diskette onto a hard disk C: that has a CONFIG.SYS, and answer the offer
# to update it.
#
# The diskette is the sample one (samples/storykit/a) with the installer
# added where an installation diskette carries it: the program itself as
# system.!kr\storykit.exe beside copy.!ap\storykit.def, and as INSTALL.EXE
# in the root, started from there (its name decides the install mode). C:
# is a folder holding the sample CONFIG.SYS.
#   - Enter takes the default target C:, y answers the CONFIG.SYS question.
#   - The installed files must equal the diskette's, C:\CONFIG.BAK must be
#     the old CONFIG.SYS, and the new one must name C:\SYSTEM.!kr.
# The update is offered only from a small source drive (2,200,000 bytes or
# less), so the diskette is a small file system of 1440 KB, mounted in a
# private mount namespace. Where mounting is not allowed, A: is a folder,
# which counts as large: the installation is checked without the update
# and the script says so.
#
# Usage: bash samples/guide/install_storykit.sh [BUILD_DIR]
#   KOR_BIN=DIR takes the programs from DIR (an installed copy: /usr/bin);
#   KEEP=1 keeps the scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
guide_start "$0" "$@"
guide_private_mounts "$0" "$@"
guide_scratch

a=$scratch/a
c=$scratch/c
small=1
small_diskette "$a" 1440 || small=0
cp -R "$samples/storykit/a/." "$a/"
# Without its symbols the program fits on a diskette.
strip -o "$a/system.!kr/storykit.exe" "$bin/storykit" 2>/dev/null || cp "$bin/storykit" "$a/system.!kr/storykit.exe"
cp "$a/system.!kr/storykit.exe" "$a/INSTALL.EXE"
mkdir -p "$c"
cp "$samples/storykit/c/CONFIG.SYS" "$c/"

step "Install from the diskette in A: onto C:, started as A:\\INSTALL.EXE"
export KOR_DRIVES="A=$a;C=$c" KOR_MACHINE_MODE=os2
answers=$'\n'
[ "$small" = 1 ] && answers=$'\ny\n'
run_program "$scratch/install.log" "$answers" "$a" "$a/INSTALL.EXE"
[ "$status" = 0 ] || fail "storykit ended with $status"
grep -qx 'Storykit completed successfully.' "$scratch/install.log" || fail "no closing line"
for f in KOR.bom storykit.exe STORY.DLL README.TXT STORYED.EXE SNDLIBB.DLL SNDVOICE.DAT; do
    cmp -s "$a/system.!kr/$f" "$c/system.!kr/$f" || fail "system.!kr\\$f is not installed as it is on the diskette"
done
cmp -s "$a/MMEDIA/INTRO.VID" "$c/MMEDIA/INTRO.VID" || fail "the media files are not installed"
cmp -s "$a/MMEDIA/DLL/MEDLIB.DLL" "$c/MMEDIA/DLL/MEDLIB.DLL" || fail "the media DLL is not installed"

if [ "$small" = 1 ]; then
    grep -qx 'P903  The C:\\CONFIG.SYS file needs to be changed.' "$scratch/install.log" || fail "no update offered"
    cmp -s "$samples/storykit/c/CONFIG.SYS" "$c/config.bak" || fail "C:\\CONFIG.BAK is not the old CONFIG.SYS"
    grep -q 'SYSTEM.!kr' "$c/CONFIG.SYS" || fail "the new CONFIG.SYS does not name C:\\SYSTEM.!kr"
    printf -- '--- C:\\CONFIG.SYS changes\n'
    diff -u <(tr -d '\r' <"$c/config.bak") <(tr -d '\r' <"$c/CONFIG.SYS") | tail -n +3 || true
    echo "installed, and C:\\CONFIG.SYS updated with its backup kept as C:\\CONFIG.BAK"
else
    cmp -s "$samples/storykit/c/CONFIG.SYS" "$c/CONFIG.SYS" || fail "CONFIG.SYS changed without being offered"
    echo "installed. NOTE: no small file system could be mounted for the diskette, so A: counts"
    echo "as a large drive and the CONFIG.SYS update was not offered (and not checked here)."
fi
