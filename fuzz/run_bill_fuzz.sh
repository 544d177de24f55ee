#!/usr/bin/env bash
# Runs the bill fuzzers, each for SECONDS (default 60), on a corpus seeded
# from the bill builder. Fails on the first finding; a crashing input is
# kept under BUILD_DIR/fuzz/artifacts/.
# Usage: fuzz/run_bill_fuzz.sh BUILD_DIR [SECONDS]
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

# The fuzzers' logs go to a directory of this run, removed at the end (their
# drives are in memory).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! log=$(cmake --build "$build" --target bill_walk_fuzz bill_rewrite_fuzz 2>&1); then
    echo "$log" >&2
    exit 1
fi

for fuzzer in bill_walk_fuzz bill_rewrite_fuzz; do
    binary="$build/fuzz/$fuzzer"
    corpus="$build/fuzz/corpus/$fuzzer"
    mkdir -p "$corpus"
    TMPDIR="$work" KOR_BILL_SEEDS="$corpus" "$binary" >/dev/null
    echo "-- $fuzzer: ${seconds}s on $(ls "$corpus" | wc -l) inputs"
    TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$fuzzer-" "$corpus" 2>"$work/$fuzzer.log" || {
        tail -n 60 "$work/$fuzzer.log" >&2
        echo "$fuzzer: finding; see $artifacts" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^#[0-9]+.*DONE' "$work/$fuzzer.log" || true
done
echo "bill fuzzers: no findings"
