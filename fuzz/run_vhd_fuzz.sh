#!/usr/bin/env bash
# Runs the VHD fuzzer for SECONDS (default 60) on a corpus of FAT images
# wrapped as fixed and dynamic VHDs. Fails on the first finding; a crashing
# input is kept under BUILD_DIR/fuzz/artifacts/.
# Usage: fuzz/run_vhd_fuzz.sh BUILD_DIR [SECONDS]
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
fuzz_build vhd_fuzz
corpus="$build/fuzz/corpus/vhd_fuzz"
mkdir -p "$corpus"
KOR_VHD_SEEDS="$corpus" "$build/fuzz/vhd_fuzz" >/dev/null
fuzz_run vhd_fuzz "$corpus" "$seconds" 80000
echo "vhd fuzzer: no findings"
