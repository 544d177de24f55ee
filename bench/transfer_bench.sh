#!/usr/bin/env bash
# Whole transfers with appxfer against cp -a of the same application
# directory, all timed in this run on one scratch disk:
#   - 5,000 small files (1 KiB) and 4 large files (64 MiB), in machine mode 1
#     (the copy engine), each against cp -a;
#   - 10,000 small files against 5,000, for how the cost grows;
#   - machine mode 0 (every file through the command processor, korcmd) on
#     500 files, as a cost per file beside mode 1's.
# Each figure is the best of RUNS runs (default 3) into a fresh target.
# Builds nothing: pass a build directory with appxfer, korcmd and
# tools/make_sample_bill (any configuration with the tests, e.g. -DKOR_BENCH=ON).
# Usage: bash bench/transfer_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: transfer_bench.sh BUILD_DIR}" && pwd)
appxfer=$build/bin/appxfer
maker=$build/tools/make_sample_bill
for program in "$appxfer" "$build/bin/korcmd" "$maker"; do
    [ -x "$program" ] || { echo "missing $program" >&2; exit 2; }
done
runs=${RUNS:-3}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/c" "$scratch/t"
cd "$scratch/c"

now_ns() { date +%s%N; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Best nanoseconds of $runs runs of a transfer of application $1 in mode $2.
time_appxfer() {
    local name=$1 mode=$2 best=0 start end
    for ((i = 0; i < runs; i++)); do
        rm -rf "$scratch/t/$name.!ap"
        start=$(now_ns)
        KOR_DRIVES="C=$scratch/c;T=$scratch/t" KOR_MACHINE_MODE=$mode "$appxfer" "C:$name" T: </dev/null >"$scratch/out" || true
        end=$(now_ns)
        if ! grep -q "^Running time" "$scratch/out" || grep -q "^Q" "$scratch/out"; then
            cat "$scratch/out" >&2
            exit 1
        fi
        ((best == 0 || end - start < best)) && best=$((end - start))
    done
    echo "$best"
}

time_cp() {
    local name=$1 best=0 start end
    for ((i = 0; i < runs; i++)); do
        rm -rf "$scratch/t/$name.!ap"
        start=$(now_ns)
        cp -a "$scratch/c/$name.!ap" "$scratch/t/$name.!ap"
        end=$(now_ns)
        ((best == 0 || end - start < best)) && best=$((end - start))
    done
    echo "$best"
}

"$maker" --application SMALL5K 5000 1024 "$scratch/c"
"$maker" --application SMALL10K 10000 1024 "$scratch/c"
"$maker" --application LARGE 4 $((64 * 1024 * 1024)) "$scratch/c"
"$maker" --application MODE0 500 1024 "$scratch/c"

printf '%-28s %12s %12s %8s\n' application "appxfer ms" "cp -a ms" ratio
for app in "SMALL5K 5,000 files of 1 KiB" "LARGE 4 files of 64 MiB"; do
    read -r name label <<<"$app"
    t_x=$(time_appxfer "$name" 1)
    t_cp=$(time_cp "$name")
    cmp -s "$scratch/c/$name.!ap/S0._ST" "$scratch/t/$name.!ap/S0._ST" || { echo "copy of $name differs" >&2; exit 1; }
    printf '%-28s %12s %12s %8s\n' "$label" "$(ms "$t_x")" "$(ms "$t_cp")" "$(ratio "$t_x" "$t_cp")"
    [ "$name" = SMALL5K ] && t_5k=$t_x
done
t_10k=$(time_appxfer SMALL10K 1)
printf '%-28s %12s %12s %8s\n' "10,000 files of 1 KiB" "$(ms "$t_10k")" "(5,000)" "$(ratio "$t_10k" "$t_5k")"
t_m0=$(time_appxfer MODE0 0)
t_m1=$(time_appxfer MODE0 1)
printf 'per file, 500 files: mode 0 (korcmd) %s ms, mode 1 (copy engine) %s ms\n' \
    "$(awk -v a="$t_m0" 'BEGIN { printf "%.3f", a / 500 / 1e6 }')" "$(awk -v a="$t_m1" 'BEGIN { printf "%.3f", a / 500 / 1e6 }')"
echo "ratio = appxfer time / cp -a time of the same directory; the 10,000-file row: / the 5,000-file time"
