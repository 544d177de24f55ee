#!/usr/bin/env bash
# Guide job: make an installation diskette in copy mode from a hard disk
# that holds the storytelling component, then install from it elsewhere.
#
# C: holds the component as the sample diskette lays it out
# (samples/storykit/a: system.!kr, MMEDIA, copy.!ap with storykit.def,
# which copy mode reads) and the installer as system.!kr\storykit.exe.
#   1. storykit, started under its own name in C:, copies the component
#      onto the blank diskette in A: (Enter takes the default A:). A copy
#      onto a small drive (2,200,000 bytes or less) also receives the
#      installer as install.exe and the definition file, so that the
#      diskette can install.
#   2. install.exe, started from the new diskette, installs the component
#      onto an empty hard disk (under DOS, so without CONFIG.SYS); the files
#      must equal C:'s.
# The diskette is a small file system of 1440 KB, mounted in a private
# mount namespace. Where mounting is not allowed it is a folder, which
# counts as large: it gets no install.exe and no definition file, the
# script puts them there by hand, and says so.
#
# Usage: bash samples/guide/make_install_diskettes.sh [BUILD_DIR]
#   KOR_BIN=DIR takes the programs from DIR (an installed copy: /usr/bin);
#   KEEP=1 keeps the scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
guide_start "$0" "$@"
guide_private_mounts "$0" "$@"
guide_scratch

c=$scratch/c
mkdir -p "$c"
cp -R "$samples/storykit/a/." "$c/"
cp "$samples/storykit/c/CONFIG.SYS" "$c/"
strip -o "$c/system.!kr/storykit.exe" "$bin/storykit" 2>/dev/null || cp "$bin/storykit" "$c/system.!kr/storykit.exe"
new=$scratch/new
small=1
small_diskette "$new" 1440 || small=0

step "1. Copy the component from C: onto a new installation diskette in A:"
export KOR_DRIVES="A=$new;C=$c" KOR_MACHINE_MODE=os2
ARGV0=storykit run_program "$scratch/copy.log" $'\n' "$c" "$bin/storykit"
[ "$status" = 0 ] || fail "storykit ended with $status"
grep -qx 'Storykit completed successfully.' "$scratch/copy.log" || fail "no closing line"
if [ "$small" = 1 ]; then
    cmp -s "$c/system.!kr/storykit.exe" "$new/install.exe" || fail "the diskette has no install.exe"
    cmp -s "$c/copy.!ap/storykit.def" "$new/copy.!ap/storykit.def" || fail "the diskette has no storykit.def"
else
    [ ! -e "$new/install.exe" ] || fail "a large target received install.exe"
    echo "NOTE: no small file system could be mounted, so the diskette is a folder, which"
    echo "counts as large: it gets no install.exe and no definition file. They are put on it:"
    echo "  cp C/system.!kr/storykit.exe A/install.exe; cp C/copy.!ap/storykit.def A/copy.!ap/"
    cp "$c/system.!kr/storykit.exe" "$new/install.exe"
    mkdir -p "$new/copy.!ap"
    cp "$c/copy.!ap/storykit.def" "$new/copy.!ap/"
fi
# A copy carries its source's permission bits: the installer stays a program.
if [ -x "$c/system.!kr/storykit.exe" ] && [ ! -x "$new/install.exe" ]; then
    fail "install.exe lost its source's permission bits"
fi
printf -- '--- the new diskette A:\n'
(cd "$new" && find . -type f -printf '%8s  %P\n' | sort -k2)

step "2. Install from the new diskette onto an empty hard disk, under DOS"
e=$scratch/e
mkdir -p "$e"
export KOR_DRIVES="A=$new;C=$e" KOR_MACHINE_MODE=dos
run_program "$scratch/install.log" $'\n' "$new" "$new/install.exe"
[ "$status" = 0 ] || fail "the new diskette's installer ended with $status"
grep -qx 'Storykit completed successfully.' "$scratch/install.log" || fail "no closing line"
same_files "$c/system.!kr" "$e/system.!kr" KOR.bom storykit.exe STORY.DLL README.TXT STORYED.EXE SNDLIBB.DLL SNDVOICE.DAT
same_files "$c/MMEDIA" "$e/MMEDIA" INTRO.VID TITLE.IMG DLL/MEDLIB.DLL
echo "the new installation diskette installs the component as C: holds it"
