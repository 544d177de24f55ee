#!/usr/bin/env bash
# Runs every benchmark script (bench/*_bench.sh) against a build made with
# -DKOR_BENCH=ON. Each script prints its figures as ratios against a
# reference command (cp, cp -a) timed in the same run.
# Usage: bash bench/run_benchmarks.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
if [ ! -d "$build/bench" ]; then
    cmake -S "$root" -B "$build" -DKOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j"$(nproc)"
fi
for script in "$root"/bench/*_bench.sh; do
    [ -e "$script" ] || continue
    echo "== $(basename "$script" .sh)"
    bash "$script" "$build"
done
