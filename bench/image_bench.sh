#!/usr/bin/env bash
# A restore with appxfer from a set of 1.44 MB diskette images onto a folder,
# against mtools' `mcopy -s` copying the same files out of the same images
# (every image of the set, into a fresh folder each run), all timed in this
# run on one scratch disk, as pairs (appxfer, then mcopy), RUNS pairs
# (default 5) per case, SHORT_RUNS (default three times RUNS) for the sets
# on 1.44 MB images, SCALE_RUNS (the same) for the cases at scale below; a
# case's figure is the median of its pairs' ratios:
#   - 250 files of 10,000 bytes on 2 images;
#   - 3 files of 1,000,000 bytes on 3 images, two of them continued on the
#     next image;
# and a save with appxfer onto a blank 1.44 MB image, against `mcopy -s` of
# the same folder into the same blank image (a fresh copy of it each run):
#   - 100 files of 10,000 bytes (the save syncs the image once, at its end;
#     mcopy does not sync);
# where LibDsk's dsktrans is installed, a restore straight from the
# 250-file set converted to ImageDisk (.IMD) files, against dsktrans of each
# .IMD to raw sectors followed by `mcopy -s` of the raw images;
# and, where qemu-img is installed, a save into a blank dynamic VHD (made by
# qemu-img from a blank partitioned 32 MB FAT16 disk) against the same save
# into that blank raw disk (fresh copies each run):
#   - 5,000 files of 1,000 bytes (target: at most 1.3 times the raw time).
# At scale, on a 100 MiB FAT16 image holding one folder of 5,000 (and of
# 10,000) files of 100 bytes:
#   - a restore onto a folder against `mcopy -s` of the image's folder;
#   - a save from a folder into a blank image against `mcopy -s` of the same
#     folder into the same blank image;
#   - the growth: appxfer's median for 10,000 files over its median for
#     5,000, in both directions (2.0 is linear), beside mtools' own growth
#     (what the kernel's file system adds to both); the runs of both sizes
#     take turns (a round is one run of each program at each size), so that
#     the machine's speed drifting over the bench reaches both sizes alike.
# And the making of the 250-file set: `korset make` onto two blank 1.44 MB
# images against `mmd` + `mcopy` of the same files onto the same images
# (korset syncs each image once, after its volume; mtools does not sync),
# and against the same followed by a sync of the images, the same work.
# The sets are made once by korset make onto blank images from mkfs.fat.
# Each fresh copy of a blank image, and the scratch file system with it, is
# synced before its timed run, on both sides, so that a closing sync
# carries only what the run itself wrote.
# Builds nothing: pass a build directory with appxfer, korset and
# tools/make_sample_bill (any configuration with the tests).
# Usage: bash bench/image_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: image_bench.sh BUILD_DIR}" && pwd)
appxfer=$build/bin/appxfer
korset=$build/bin/korset
maker=$build/tools/make_sample_bill
for program in "$appxfer" "$korset" "$maker"; do
    [ -x "$program" ] || { echo "missing $program" >&2; exit 2; }
done
for tool in mkfs.fat mcopy mmd mdir; do
    # The reference is a host tool: without it there is nothing to time against.
    command -v "$tool" >/dev/null || { echo "skipped: no $tool (Debian's dosfstools and mtools)"; exit 0; }
done
runs=${RUNS:-5}
# The cases on diskette images last some 10 to 100 ms, where one hiccup of
# the disk weighs much: they take three times as many pairs. So do the
# rounds of the growth, a ratio of two medians, each of runs that vary by
# a fifth on a shared machine.
short_runs=${SHORT_RUNS:-$((runs * 3))}
scale_runs=${SCALE_RUNS:-$((runs * 3))}
export MTOOLS_SKIP_CHECK=1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/c" "$scratch/d" "$scratch/m"

now_ns() { date +%s%N; }
# A fresh copy of a blank image is on the disk before a timed run starts,
# and so is everything else the bench wrote on the scratch file system
# (the sets, the restores removed): else the programs' closing sync would
# also carry it (a journal commits all that is pending), which mtools,
# syncing nothing, leaves to the kernel.
settle() {
    if [ $# -gt 0 ]; then sync "$@"; fi
    sync -f "$scratch"
}
ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The images of application $1's set, one a line; and as the drive entry
# "A=img1|img2|..." for KOR_DRIVES.
images_of() { ls "$scratch/$1".*.img; }
drive_a() { images_of "$1" | paste -sd'|' | sed 's/^/A=/'; }

# Makes application $1 of $2 files of $3 bytes and its set on $4 images.
make_set() {
    local name=$1 files=$2 size=$3 count=$4 k
    "$maker" --application "$name" "$files" "$size" "$scratch/c" >/dev/null
    for ((k = 1; k <= count; k++)); do mkfs.fat -C "$scratch/$name.$k.img" 1440 >/dev/null; done
    KOR_DRIVES="C=$scratch/c;$(drive_a "$name")" "$korset" make "C:$name" A: >"$scratch/out" 2>&1 || {
        cat "$scratch/out" >&2
        exit 1
    }
    grep -q "^volume $count of $count:" "$scratch/out" || { cat "$scratch/out" >&2; exit 1; }
}

# Nanoseconds of one restore of application $1 from its set into a fresh folder.
time_appxfer() {
    local name=$1 drives keys start end
    drives="$(drive_a "$name");D=$scratch/d"
    keys=$(printf 'x%.0s' $(seq 2 "$(images_of "$name" | wc -l)"))
    printf '%s' "$keys" >"$scratch/keys"
    rm -rf "$scratch/d/$name.!ap"
    settle
    start=$(now_ns)
    KOR_DRIVES=$drives "$appxfer" "A:$name" D: <"$scratch/keys" >"$scratch/out" || true
    end=$(now_ns)
    if ! grep -q "^Running time" "$scratch/out" || grep -q "^Q" "$scratch/out"; then
        cat "$scratch/out" >&2
        exit 1
    fi
    echo $((end - start))
}

# Nanoseconds of mcopy -s of every image of the set into a fresh folder.
time_mcopy() {
    local name=$1 image images start end
    images=$(images_of "$name")
    rm -rf "$scratch/m" && mkdir "$scratch/m"
    settle
    start=$(now_ns)
    for image in $images; do mcopy -s -n -m -i "$image" "::/*" "$scratch/m/"; done
    end=$(now_ns)
    echo $((end - start))
}

# Nanoseconds of one save of application $1 from C: onto a fresh copy of the
# blank image $2 (default the 1.44 MB one).
time_save() {
    local name=$1 blank=${2:-$scratch/blank.img} start end
    cp "$blank" "$scratch/save.img"
    settle "$scratch/save.img"
    start=$(now_ns)
    KOR_DRIVES="C=$scratch/c;A=$scratch/save.img" "$appxfer" "C:$name" A: </dev/null >"$scratch/out" || true
    end=$(now_ns)
    if ! grep -q "^Running time" "$scratch/out" || grep -q "^Q" "$scratch/out"; then
        cat "$scratch/out" >&2
        exit 1
    fi
    echo $((end - start))
}

# Nanoseconds of mcopy -s of application $1's folder onto a fresh copy of
# the blank image $2.
time_mcopy_in() {
    local name=$1 blank=${2:-$scratch/blank.img} start end
    cp "$blank" "$scratch/save.img"
    settle "$scratch/save.img"
    start=$(now_ns)
    mcopy -s -n -m -i "$scratch/save.img" "$scratch/c/$name.!ap" "::/"
    end=$(now_ns)
    echo $((end - start))
}

# Nanoseconds of one save of application $1 into a fresh copy of blank disk
# $2 (blank_disk.img or blank_disk.vhd).
time_save_disk() {
    local name=$1 blank=$2 start end
    cp "$scratch/$blank" "$scratch/save_$blank"
    settle "$scratch/save_$blank"
    start=$(now_ns)
    KOR_DRIVES="C=$scratch/c;A=$scratch/save_$blank" "$appxfer" "C:$name" A: </dev/null >"$scratch/out" || true
    end=$(now_ns)
    if ! grep -q "^Running time" "$scratch/out" || grep -q "^Q" "$scratch/out"; then
        cat "$scratch/out" >&2
        exit 1
    fi
    echo $((end - start))
}

# A blank hard disk: one FAT16 partition (type 06) of 32 MiB from sector 2048.
make_blank_disk() {
    local img=$scratch/blank_disk.img
    truncate -s 33M "$img"
    printf '\x80\x00\x00\x00\x06\x00\x00\x00\x00\x08\x00\x00\x00\x00\x01\x00' |
        dd of="$img" bs=1 seek=446 conv=notrunc status=none
    printf '\x55\xaa' | dd of="$img" bs=1 seek=510 conv=notrunc status=none
    mkfs.fat -F 16 --offset=2048 "$img" 32768 >/dev/null
    qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on "$img" "$scratch/blank_disk.vhd"
}

# "median VHD ns, median raw ns, median ratio" of $runs pairs of saves of $1.
vhd_pairs() {
    local name=$1 v r vs="" raws="" rs=""
    for ((i = 0; i < runs; i++)); do
        v=$(time_save_disk "$name" blank_disk.vhd)
        r=$(time_save_disk "$name" blank_disk.img)
        vs+="$v"$'\n'
        raws+="$r"$'\n'
        rs+="$(ratio "$v" "$r")"$'\n'
    done
    echo "$(printf '%s' "$vs" | median) $(printf '%s' "$raws" | median) $(printf '%s' "$rs" | median)"
}

# Nanoseconds of korset make of application $1 onto fresh copies of the
# blank 1.44 MB image, as many as its set has.
time_make() {
    local name=$1 count k drives start end
    count=$(images_of "$name" | wc -l)
    for ((k = 1; k <= count; k++)); do cp "$scratch/blank.img" "$scratch/made.$k.img"; done
    # The drive list is made before the clock starts: its three little
    # processes are no part of korset's work.
    drives="C=$scratch/c;$(find "$scratch" -maxdepth 1 -name 'made.*.img' | sort | paste -sd'|' | sed 's/^/A=/')"
    settle "$scratch"/made.*.img
    start=$(now_ns)
    KOR_DRIVES=$drives "$korset" make "C:$name" A: >"$scratch/out" 2>&1 || { cat "$scratch/out" >&2; exit 1; }
    end=$(now_ns)
    echo $((end - start))
}

# Nanoseconds of mmd + mcopy of the same files onto the same number of
# fresh blank images, each image given the files korset put on it (as
# listed once in $scratch/$1.k.list); with $2 "sync", the images are synced
# after, as korset syncs its own.
time_mmd_mcopy() {
    local name=$1 then=${2:-} count k start end
    local -a lists
    count=$(images_of "$name" | wc -l)
    for ((k = 1; k <= count; k++)); do cp "$scratch/blank.img" "$scratch/made.$k.img"; done
    # Each image's file list is read before the clock starts, as korset's
    # drive list is.
    for ((k = 1; k <= count; k++)); do
        lists[k]=$(sed "s|^|$scratch/c/$name.!ap/|" "$scratch/$name.$k.list")
    done
    settle "$scratch"/made.*.img
    start=$(now_ns)
    for ((k = 1; k <= count; k++)); do
        mmd -i "$scratch/made.$k.img" "::/$name.!ap"
        # shellcheck disable=SC2086
        mcopy -n -m -i "$scratch/made.$k.img" ${lists[k]} "::/$name.!ap/"
    done
    if [ "$then" = sync ]; then sync "$scratch"/made.*.img; fi
    end=$(now_ns)
    echo $((end - start))
}

# Nanoseconds of one restore of application $1 from its .IMD set.
time_appxfer_imd() {
    local name=$1 keys start end
    keys=$(printf 'x%.0s' $(seq 2 "$(ls "$scratch/$name".*.imd | wc -l)"))
    printf '%s' "$keys" >"$scratch/keys"
    rm -rf "$scratch/d/$name.!ap"
    start=$(now_ns)
    KOR_DRIVES="A=$(ls "$scratch/$name".*.imd | paste -sd'|');D=$scratch/d" "$appxfer" "A:$name" D: \
        <"$scratch/keys" >"$scratch/out" || true
    end=$(now_ns)
    if ! grep -q "^Running time" "$scratch/out" || grep -q "^Q" "$scratch/out"; then
        cat "$scratch/out" >&2
        exit 1
    fi
    echo $((end - start))
}

# Nanoseconds of dsktrans of each .IMD of application $1 to raw, then mcopy -s.
time_dsktrans_mcopy() {
    local name=$1 image start end
    rm -rf "$scratch/m" && mkdir "$scratch/m"
    start=$(now_ns)
    for image in "$scratch/$name".*.imd; do
        dsktrans -otype raw "$image" "$scratch/m.raw" >/dev/null 2>&1
        mcopy -s -n -m -i "$scratch/m.raw" "::/*" "$scratch/m/"
    done
    end=$(now_ns)
    echo $((end - start))
}

# "median appxfer ns, median mcopy ns, median ratio" of $runs pairs
# ($short_runs for the sets on diskette images); $2 "save" times saves onto
# the blank image $3 (default the 1.44 MB one) instead of restores, "make"
# korset make against mmd + mcopy.
pairs() {
    local name=$1 how=${2:-restore} blank=${3:-$scratch/blank.img} x m xs="" mcs="" rs="" n=$runs
    case $name in SMALL | LARGE | SAVED) n=$short_runs ;; esac
    for ((i = 0; i < n; i++)); do
        if [ "$how" = save ]; then
            x=$(time_save "$name" "$blank")
            m=$(time_mcopy_in "$name" "$blank")
        elif [ "$how" = imd ]; then
            x=$(time_appxfer_imd "$name")
            m=$(time_dsktrans_mcopy "$name")
        elif [ "$how" = make ]; then
            x=$(time_make "$name")
            m=$(time_mmd_mcopy "$name")
        elif [ "$how" = make_synced ]; then
            x=$(time_make "$name")
            m=$(time_mmd_mcopy "$name" sync)
        else
            x=$(time_appxfer "$name")
            m=$(time_mcopy "$name")
        fi
        xs+="$x"$'\n'
        mcs+="$m"$'\n'
        rs+="$(ratio "$x" "$m")"$'\n'
    done
    echo "$(printf '%s' "$xs" | median) $(printf '%s' "$mcs" | median) $(printf '%s' "$rs" | median)"
}

# For the two sizes of set $1 and $2, in the direction $3 (restore, or save
# onto blank $4): "x1 m1 r1 x2 m2 r2", the medians of each size's appxfer
# and mtools times and of their ratios over $scale_runs rounds, the sizes'
# runs taking turns.
scale_pairs() {
    local small=$1 big=$2 how=$3 blank=${4:-} a b c d xs1="" ms1="" rs1="" xs2="" ms2="" rs2=""
    for ((i = 0; i < scale_runs; i++)); do
        if [ "$how" = save ]; then
            a=$(time_save "$small" "$blank"); b=$(time_mcopy_in "$small" "$blank")
            c=$(time_save "$big" "$blank"); d=$(time_mcopy_in "$big" "$blank")
        else
            a=$(time_appxfer "$small"); b=$(time_mcopy "$small")
            c=$(time_appxfer "$big"); d=$(time_mcopy "$big")
        fi
        xs1+="$a"$'\n'; ms1+="$b"$'\n'; rs1+="$(ratio "$a" "$b")"$'\n'
        xs2+="$c"$'\n'; ms2+="$d"$'\n'; rs2+="$(ratio "$c" "$d")"$'\n'
    done
    local v out=""
    for v in "$xs1" "$ms1" "$rs1" "$xs2" "$ms2" "$rs2"; do out+="$(printf '%s' "$v" | median) "; done
    echo "$out"
}

# Makes application $1 of $2 files of 100 bytes and its set on one 100 MiB
# FAT16 image.
make_big_set() {
    local name=$1 files=$2
    "$maker" --application "$name" "$files" 100 "$scratch/c" >/dev/null
    cp "$scratch/blank16.img" "$scratch/$name.1.img"
    KOR_DRIVES="C=$scratch/c;A=$scratch/$name.1.img" "$korset" make "C:$name" A: >"$scratch/out" 2>&1 || {
        cat "$scratch/out" >&2
        exit 1
    }
}

# Checks the restore of application $1 against its folder.
check_restore() {
    local file
    for file in "$scratch/c/$1.!ap/"S*._ST; do
        cmp -s "$file" "$scratch/d/$1.!ap/${file##*/}" || { echo "restore of ${file##*/} differs" >&2; exit 1; }
    done
}

mkfs.fat -C "$scratch/blank.img" 1440 >/dev/null
mkfs.fat -F 16 -C "$scratch/blank16.img" 102400 >/dev/null
make_set SMALL 250 10000 2
make_set LARGE 3 1000000 3
"$maker" --application SAVED 100 10000 "$scratch/c" >/dev/null
have_dsktrans=0
if command -v dsktrans >/dev/null; then
    have_dsktrans=1
    for image in "$scratch"/SMALL.*.img; do
        dsktrans -itype raw -otype imd "$image" "${image%.img}.imd" >/dev/null 2>&1
    done
fi
make_big_set BIG5K 5000
make_big_set BIG10K 10000
for ((k = 1; k <= 2; k++)); do
    mdir -b -i "$scratch/SMALL.$k.img" "::/SMALL.!ap" | sed 's|.*/||' | while read -r f; do
        [ -e "$scratch/c/SMALL.!ap/$f" ] && echo "$f"
    done >"$scratch/SMALL.$k.list" || true
done
if command -v qemu-img >/dev/null; then
    "$maker" --application MANY 5000 1000 "$scratch/c" >/dev/null
    make_blank_disk
fi
# For two seconds after its last write an image's stamp cannot vouch for it
# (platform/fat/image_store.h), so every operation reads its FAT again: the
# figures are for a set made earlier, as restores from a set are.
sleep 2

printf '%-44s %12s %12s %8s\n' "case" "appxfer ms" "mtools ms" ratio
row() { printf '%-44s %12s %12s %8s\n' "$1" "$(ms "$2")" "$(ms "$3")" "$4"; }
for case in "SMALL 250 files of 10,000 bytes, 2 images" "LARGE 3 files of 1,000,000 bytes, 3 images"; do
    read -r name label <<<"$case"
    read -r t_x t_m r <<<"$(pairs "$name")"
    check_restore "$name"
    row "$label" "$t_x" "$t_m" "$r"
done
read -r t_x t_m r <<<"$(pairs SAVED save)"
row "save: 100 files of 10,000 bytes" "$t_x" "$t_m" "$r"
read -r t_x t_m r <<<"$(pairs SMALL make)"
row "korset make: 250 files, 2 images" "$t_x" "$t_m" "$r"
read -r t_x t_m r <<<"$(pairs SMALL make_synced)"
row "  the same, mtools' images synced after" "$t_x" "$t_m" "$r"
read -r r5_x r5_m r r10_x r10_m r10 <<<"$(scale_pairs BIG5K BIG10K restore)"
check_restore BIG5K
check_restore BIG10K
row "FAT16: 5,000 files of 100 bytes" "$r5_x" "$r5_m" "$r"
row "FAT16: 10,000 files of 100 bytes" "$r10_x" "$r10_m" "$r10"
read -r s5_x s5_m r s10_x s10_m r10 <<<"$(scale_pairs BIG5K BIG10K save "$scratch/blank16.img")"
row "FAT16 save: 5,000 files of 100 bytes" "$s5_x" "$s5_m" "$r"
row "FAT16 save: 10,000 files of 100 bytes" "$s10_x" "$s10_m" "$r10"
echo "growth from 5,000 to 10,000 files (2.00 is linear): restore $(ratio "$r10_x" "$r5_x") (mtools $(ratio "$r10_m" "$r5_m")), save $(ratio "$s10_x" "$s5_x") (mtools $(ratio "$s10_m" "$s5_m"))"
echo "ratio = median over $runs pairs ($short_runs on diskette images, $scale_runs at scale) of appxfer (korset) time / mtools time on the same data (below 1 is faster)"
if [ "$have_dsktrans" = 1 ]; then
    read -r t_x t_m r <<<"$(pairs SMALL imd)"
    row "SMALL from .IMD (vs dsktrans + mcopy)" "$t_x" "$t_m" "$r"
else
    echo "skipped: the .IMD restore (no dsktrans, Debian's libdsk-utils)"
fi
if [ -f "$scratch/blank_disk.vhd" ]; then
    read -r t_v t_r r <<<"$(vhd_pairs MANY)"
    printf '%-44s %12s %12s %8s\n' "save: 5,000 files of 1,000 bytes" "VHD $(ms "$t_v")" "raw $(ms "$t_r")" "$r"
    echo "ratio = median over $runs pairs of the save into a dynamic VHD / the same save into a raw disk (target: at most 1.3)"
else
    echo "VHD save skipped: no qemu-img (Debian's qemu-utils)"
fi
