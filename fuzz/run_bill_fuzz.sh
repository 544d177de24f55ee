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
# shellcheck source=fuzz/fuzz_lib.sh
. "$(dirname "$0")/fuzz_lib.sh"
fuzz_setup "$1"
seconds=${2:-60}
fuzz_build bill_walk_fuzz bill_rewrite_fuzz
for fuzzer in bill_walk_fuzz bill_rewrite_fuzz; do
    corpus="$build/fuzz/corpus/$fuzzer"
    mkdir -p "$corpus"
    TMPDIR="$work" KOR_BILL_SEEDS="$corpus" "$build/fuzz/$fuzzer" >/dev/null
    fuzz_run "$fuzzer" "$corpus" "$seconds" 70000
done
echo "bill fuzzers: no findings"
