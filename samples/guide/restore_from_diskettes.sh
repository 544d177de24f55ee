#!/usr/bin/env bash
# Guide job: restore an application from a set of diskettes onto a hard
# disk, and tell from the output whether it completed.
#
# The set is made here from the sample application (samples/appxfer/c), the
# way the authoring product writes one: two diskette folders, each holding
# DEMO.!ap with its "volume" marker, CASTLE._IM split over both, and the end
# marker "last" on the second. The hard disk C: is an empty folder.
#   1. appxfer A:DEMO C: restores it; a key answers the request for
#      diskette 2. The files must equal the sample's.
#   2. The same restore with only the first diskette at hand: the request
#      cannot be met, the input ends, the transfer is cancelled; the exit
#      status is 1 as in step 1, and the output shows the failure.
#
# Usage: bash samples/guide/restore_from_diskettes.sh [BUILD_DIR]
#   KOR_BIN=DIR takes the programs from DIR (an installed copy: /usr/bin);
#   KEEP=1 keeps the scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
guide_start "$0" "$@"
guide_scratch

app=$samples/appxfer/c/DEMO.!ap
members=(CASTLE._ST FOREST._ST CASTLE._IM MAP._IM BELL._AU BELL._AD PLAY.EXE README.TXT)
d1=$scratch/set/d1/DEMO.!ap
d2=$scratch/set/d2/DEMO.!ap
mkdir -p "$d1" "$d2" "$scratch/c"
printf '1\r\n' >"$d1/volume"
cp -p "$app/DEMO._bm" "$app/CASTLE._ST" "$app/FOREST._ST" "$d1/"
head -c 5000 "$app/CASTLE._IM" >"$d1/CASTLE._IM"
printf '2\r\n' >"$d2/volume"
: >"$d2/last"
tail -c +5001 "$app/CASTLE._IM" >"$d2/CASTLE._IM"
cp -p "$app/MAP._IM" "$app/BELL._AU" "$app/BELL._AD" "$app/PLAY.EXE" "$app/README.TXT" "$d2/"

step "1. Restore DEMO from the two diskettes in A: onto the hard disk C:"
export KOR_DRIVES="C=$scratch/c;A=$scratch/set/d1|$scratch/set/d2"
export KOR_MACHINE_MODE=os2
run_program "$scratch/restore.log" x "$scratch/c" "$bin/appxfer" A:DEMO C:
[ "$status" = 1 ] || fail "appxfer ended with $status, not 1"
grep -qx 'Insert diskette 2 in drive A:' "$scratch/restore.log" || fail "no request for diskette 2"
transfer_completed "$scratch/restore.log" || fail "the output shows an incomplete transfer"
same_files "$app" "$scratch/c/DEMO.!ap" "${members[@]}"
[ -f "$scratch/c/DEMO.!ap/DEMO._bm" ] || fail "no bill in C:\\DEMO.!ap"
echo "completed: every file of DEMO is on C: and equals the sample's"

step "2. The same restore with the second diskette missing"
rm -rf "$scratch/c/DEMO.!ap"
export KOR_DRIVES="C=$scratch/c;A=$scratch/set/d1"
run_program "$scratch/short.log" x "$scratch/c" "$bin/appxfer" A:DEMO C:
[ "$status" = 1 ] || fail "appxfer ended with $status, not 1"
if transfer_completed "$scratch/short.log"; then fail "an incomplete transfer passed for a completed one"; fi
echo "incomplete, as the output tells: the exit status alone is 1 either way"
echo "restored from two diskettes; a missing diskette told from success by the output"
