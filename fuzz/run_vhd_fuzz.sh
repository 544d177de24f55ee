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
build=$(cd "$1" && pwd)
seconds=${2:-60}
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fuzzer=vhd_fuzz
if ! log=$(cmake --build "$build" --target "$fuzzer" 2>&1); then
    echo "$log" >&2
    exit 1
fi
binary="$build/fuzz/$fuzzer"
corpus="$build/fuzz/corpus/$fuzzer"
mkdir -p "$corpus"
KOR_VHD_SEEDS="$corpus" "$binary" >/dev/null

echo "-- $fuzzer: ${seconds}s on $(ls "$corpus" | wc -l) inputs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=80000 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$fuzzer-" "$corpus" 2>"$work/$fuzzer.log" || {
    tail -n 60 "$work/$fuzzer.log" >&2
    echo "$fuzzer: finding; see $artifacts" >&2
    exit 1
}
grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^#[0-9]+.*DONE' "$work/$fuzzer.log" || true
echo "vhd fuzzer: no findings"
