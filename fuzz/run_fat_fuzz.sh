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
# shellcheck source=fuzz/fuzz_lib.sh
. "$(dirname "$0")/fuzz_lib.sh"
fuzz_setup "$1"
seconds=${2:-60}
fuzz_build fat_volume_fuzz
corpus="$build/fuzz/corpus/fat_volume_fuzz"
mkdir -p "$corpus"
KOR_FAT_SEEDS="$corpus" "$build/fuzz/fat_volume_fuzz" >/dev/null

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
fuzz_run fat_volume_fuzz "$corpus" "$seconds" 70000
echo "fat fuzzer: no findings"
