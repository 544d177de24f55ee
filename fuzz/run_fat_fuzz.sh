#!/usr/bin/env bash
# Runs the FAT image fuzzer for SECONDS (default 60) on a corpus seeded by
# the seed writer and, where Debian's dosfstools and mtools are installed,
# by 64 KB images that mkfs.fat made and mcopy filled (long names too).
# Fails on the first finding; a crashing input is kept under
# BUILD_DIR/fuzz/artifacts/.
# Usage: fuzz/run_fat_fuzz.sh BUILD_DIR [SECONDS]
#   BUILD_DIR configured with CXX=clang++ -DKOR_FUZZ=ON -DKOR_TESTS=ON
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=${2:-60}
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fuzzer=fat_volume_fuzz
if ! log=$(cmake --build "$build" --target "$fuzzer" 2>&1); then
    echo "$log" >&2
    exit 1
fi

binary="$build/fuzz/$fuzzer"
corpus="$build/fuzz/corpus/$fuzzer"
mkdir -p "$corpus"
KOR_FAT_SEEDS="$corpus" "$binary" >/dev/null

# Images the host's tools made: the driver meets another maker's layout.
if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v mmd >/dev/null; then
    export MTOOLS_SKIP_CHECK=1
    printf 'long names\n' >"$work/Long File Name.txt"
    printf 'mixed\n' >"$work/MixedCase.Txt"
    head -c 3000 /dev/zero | tr '\0' 'x' >"$work/BIG.DAT"
    for variant in plain filled; do
        img="$work/tools_$variant.img"
        mkfs.fat -C "$img" 64 >/dev/null
        if [ "$variant" = filled ]; then
            mmd -i "$img" ::SUB ::SUB/DEEP
            mcopy -i "$img" "$work/Long File Name.txt" "$work/MixedCase.Txt" ::/
            mcopy -i "$img" "$work/BIG.DAT" ::SUB/DEEP/
        fi
        cp "$img" "$corpus/tools_$variant"
    done
fi

echo "-- $fuzzer: ${seconds}s on $(ls "$corpus" | wc -l) inputs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$fuzzer-" "$corpus" 2>"$work/$fuzzer.log" || {
    tail -n 60 "$work/$fuzzer.log" >&2
    echo "$fuzzer: finding; see $artifacts" >&2
    exit 1
}
grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^#[0-9]+.*DONE' "$work/$fuzzer.log" || true
echo "fat fuzzer: no findings"
