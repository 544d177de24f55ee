#!/usr/bin/env bash
# What finding the owner of every cluster costs before the first write to an
# image: korcmd copying one small file into the image (the driver walks
# every directory first) against korcmd looking a missing name up in it (a
# plain listing of the root, no walk), both timed in this run, RUNS runs
# (default 5) of each, medians in milliseconds (process start and mount in
# both), on:
#   - a 1.44 MB diskette with 100 files;
#   - a 100 MiB FAT16 volume with 5,000 files in 50 directories.
# The images are made by mkfs.fat and filled by mcopy; each write goes to a
# fresh copy of the image, so every run is a first write.
# Usage: bash bench/owners_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: owners_bench.sh BUILD_DIR}" && pwd)
korcmd=$build/bin/korcmd
[ -x "$korcmd" ] || { echo "missing $korcmd" >&2; exit 2; }
for tool in mkfs.fat mcopy mmd; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool (Debian's dosfstools and mtools)"; exit 0; }
done
runs=${RUNS:-5}
export MTOOLS_SKIP_CHECK=1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/c" "$scratch/files"
printf 'new' > "$scratch/c/NEW.TXT"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# make_image NAME KILOBYTES DIRS FILES_PER_DIR: DIRS directories D1.. of
# FILES_PER_DIR files of 2,000 bytes each (FAT16 from 20 MB up).
make_image() {
    local img=$scratch/$1.img fat=12
    [ "$2" -ge 20000 ] && fat=16
    mkfs.fat -C -F "$fat" "$img" "$2" >/dev/null
    head -c 2000 /dev/urandom > "$scratch/one"
    for d in $(seq 1 "$3"); do
        rm -rf "$scratch/files" && mkdir -p "$scratch/files/D$d"
        for f in $(seq 1 "$4"); do cp "$scratch/one" "$scratch/files/D$d/F$f.DAT"; done
        mcopy -s -i "$img" "$scratch/files/D$d" ::/
    done
}

# time_ms IMAGE ARGS...: one korcmd run's wall time.
time_ms() {
    local img=$1
    shift
    local t0 t1
    t0=$(now_ns)
    KOR_DRIVES="C=$scratch/c;A=$img" "$korcmd" /c copy "$@" >/dev/null
    t1=$(now_ns)
    awk -v a="$((t1 - t0))" 'BEGIN { printf "%.2f\n", a / 1e6 }'
}

bench() {
    local name=$1 listing=() writing=()
    for _ in $(seq 1 "$runs"); do
        listing+=("$(time_ms "$scratch/$name.img" 'A:\NONE.DAT' 'C:\NONE.DAT')")
        cp "$scratch/$name.img" "$scratch/w.img"
        writing+=("$(time_ms "$scratch/w.img" 'C:\NEW.TXT' 'A:\NEW.TXT')")
    done
    printf '%-40s listing %8s ms   first write %8s ms\n' "$2" \
        "$(printf '%s\n' "${listing[@]}" | median)" "$(printf '%s\n' "${writing[@]}" | median)"
}

make_image floppy 1440 4 25
make_image disk 102400 50 100
bench floppy "1.44 MB diskette, 100 files"
bench disk "100 MiB FAT16, 5,000 files"
