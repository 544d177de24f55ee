#!/usr/bin/env bash
# The bill benchmarks: the rewrite of a bill with 100 and with 30,000 list
# records (the ratio should stay near 1: the rewrite reads only the header,
# the directory and two objects) and the walk's cost per list record.
# Usage: bash bench/bill_bench.sh BUILD_DIR   (configured with -DKOR_BENCH=ON; times in CPU time)
set -euo pipefail
build=${1:?usage: bill_bench.sh BUILD_DIR}
csv=$("$build/bench/bill_bench" --benchmark_format=csv 2>/dev/null)
echo "$csv" | awk -F, '
    /^"rewrite\/100"/   { r1 = $4 }
    /^"rewrite\/30000"/ { r2 = $4 }
    /^"walk\/30000"/    { w = $4 }
    END {
        printf "rewrite, 100 records:    %.1f us\n", r1
        printf "rewrite, 30000 records:  %.1f us (ratio to 100 records %.2f)\n", r2, r2 / r1
        printf "walk per list record:    %.0f ns\n", w * 1000 / 30000
    }'
