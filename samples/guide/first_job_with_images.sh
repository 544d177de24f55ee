#!/usr/bin/env bash
# Guide job: the README's "Your first job with your own images", command
# for command, in a scratch folder: the sample's hard disk as C:, two blank
# diskette images as A:, an empty folder as D:.
#   1. mkfs.fat -C makes the two blank 1.44 MB images;
#   2. korset make C:DEMO A: writes the set (the sample fits on the first
#      image) and says so on standard error;
#   3. korset check A:DEMO prints nothing and ends with status 0;
#   4. appxfer A:DEMO D: restores it, a completed transfer;
#   5. diff -r shows only the README's differences: the bill (its new
#      place), DRAFT._ST and the hard disk's own markers, left behind.
#
# Usage: bash samples/guide/first_job_with_images.sh [BUILD_DIR]
#   KOR_BIN=DIR takes the programs from DIR (an installed copy: /usr/bin);
#   KEEP=1 keeps the scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
guide_start "$0" "$@"
need_fat_tools
guide_scratch
[ -x "$bin/korset" ] || fail "no korset in $bin"

job=$scratch/job
mkdir -p "$job"
cd "$job"
cp -R "$samples/appxfer/c" c && mkdir back
export PATH="$bin:/usr/sbin:$PATH"
export KOR_DRIVES="C=$PWD/c;A=$PWD/d1.img|$PWD/d2.img;D=$PWD/back"

step "1. Blank images"
mkfs.fat -C d1.img 1440 >/dev/null && mkfs.fat -C d2.img 1440 >/dev/null

step "2. korset make C:DEMO A:"
made=$(korset make C:DEMO A: 2>"$scratch/make.err") || fail "korset make: $(cat "$scratch/make.err")"
echo "$made"
cat "$scratch/make.err"
[ "$made" = "volume 1 of 1: 34,816 bytes, 9 files" ] || fail "make printed: $made"
[ "$(cat "$scratch/make.err")" = "korset: made C:DEMO as a set: 1 volume of A:, 9 files, 30,989 bytes" ] ||
    fail "make said: $(cat "$scratch/make.err")"

step "3. korset check A:DEMO"
checked=$(korset check A:DEMO) || fail "korset check found: $checked"
[ -z "$checked" ] || fail "korset check printed: $checked"

step "4. appxfer A:DEMO D:"
run_program "$scratch/restore.log" "" "$job" appxfer A:DEMO D:
[ "$status" = 1 ] || fail "appxfer ended with $status, not 1"
transfer_completed "$scratch/restore.log" || fail "the output shows an incomplete transfer"

step "5. diff -r"
LC_ALL=C diff -r "c/DEMO.!ap" "back/DEMO.!ap" >"$scratch/diff" || true
cat "$scratch/diff"
expected="Binary files c/DEMO.!ap/DEMO._bm and back/DEMO.!ap/DEMO._bm differ
Only in c/DEMO.!ap: DRAFT._ST
Only in c/DEMO.!ap: last
Only in c/DEMO.!ap: volume"
[ "$(cat "$scratch/diff")" = "$expected" ] || fail "diff -r shows more than the README says"
fsck_clean d1.img
fsck_clean d2.img
echo "the README's first job: five commands, each outcome as the README tells"
