#!/usr/bin/env bash
# The copy engine and korcmd against cp on 1 KiB, 1 MiB and 256 MiB files,
# all timed in this run on the same files in one scratch directory.
# Builds nothing: pass a build directory configured with -DKOR_BENCH=ON.
# Usage: bash bench/copy_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: copy_bench.sh BUILD_DIR}" && pwd)
engine=$build/bench/copy_bench
korcmd=$build/bin/korcmd
for program in "$engine" "$korcmd"; do
    [ -x "$program" ] || { echo "missing $program (build with -DKOR_BENCH=ON)" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/src" "$scratch/dst"

now_ns() { date +%s%N; }

# Mean nanoseconds per run of "$@", run $1 times.
per_run() {
    local n=$1; shift
    local start end
    start=$(now_ns)
    for ((i = 0; i < n; i++)); do "$@" >/dev/null; done
    end=$(now_ns)
    echo $(((end - start) / n))
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.3f", a / 1e6 }'; }

printf '%-8s %12s %14s %7s %14s %7s %12s %7s\n' size "cp ms" "engine ms" ratio "engine/proc" ratio "korcmd ms" ratio
for spec in "1K 1 2000" "1M 1024 300" "256M 262144 3"; do
    read -r label kib runs <<<"$spec"
    src=$scratch/src/F$label
    head -c $((kib * 1024)) /dev/urandom >"$src"
    dst=$scratch/dst/F$label
    cp "$src" "$dst"  # warm the cache and the target's blocks alike for all three

    t_cp=$(per_run "$runs" cp "$src" "$dst")
    t_engine=$("$engine" "$runs" "$src" "$dst")
    t_proc=$(per_run "$runs" "$engine" 1 "$src" "$dst")
    export KOR_DRIVES="S=$scratch/src;T=$scratch/dst"
    t_korcmd=$(per_run "$runs" "$korcmd" /c copy "S:\\F$label" "T:\\F$label")
    unset KOR_DRIVES
    cmp -s "$src" "$dst" || { echo "copy of $label differs" >&2; exit 1; }

    printf '%-8s %12s %14s %7s %14s %7s %12s %7s\n' "$label" "$(ms "$t_cp")" \
        "$(ms "$t_engine")" "$(ratio "$t_engine" "$t_cp")" \
        "$(ms "$t_proc")" "$(ratio "$t_proc" "$t_cp")" \
        "$(ms "$t_korcmd")" "$(ratio "$t_korcmd" "$t_cp")"
done
echo "ratio = time / cp time (below 1 is faster); engine/proc = one copy_file per process, as cp"
