#!/usr/bin/env bash
# Whole transfers with appxfer against cp -a of the same application
# directory, all timed in this run on one scratch disk, as pairs (appxfer,
# then cp -a, each into a fresh target), RUNS pairs (default 5) per case; a
# case's figure is the median of its pairs' ratios:
#   - 5,000 small files (1 KiB) and 4 large files (64 MiB), in machine mode 1
#     (the copy engine), each against cp -a;
#   - 10,000 small files against 5,000 (median times), for how the cost grows;
#   - machine mode 0 (every file through the command processor, korcmd) on
#     500 files against cp -a, and as a cost per file beside mode 1's.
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
runs=${RUNS:-5}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/c" "$scratch/t"
cd "$scratch/c"

now_ns() { date +%s%N; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Nanoseconds of one transfer of application $1 in mode $2 into a fresh target.
time_appxfer() {
    local name=$1 mode=$2 start end
    rm -rf "$scratch/t/$name.!ap"
    start=$(now_ns)
    # Through a pipe, as a script or a terminal reads it: a file on the
    # scratch disk would add a metadata update per "Copy" line to the time.
    KOR_DRIVES="C=$scratch/c;T=$scratch/t" KOR_MACHINE_MODE=$mode "$appxfer" "C:$name" T: </dev/null |
        cat >"$scratch/out" || true
    end=$(now_ns)
    if ! grep -q "^Running time" "$scratch/out" || grep -q "^Q" "$scratch/out"; then
        cat "$scratch/out" >&2
        exit 1
    fi
    echo $((end - start))
}

time_cp() {
    local name=$1 start end
    rm -rf "$scratch/t/$name.!ap"
    start=$(now_ns)
    cp -a "$scratch/c/$name.!ap" "$scratch/t/$name.!ap"
    end=$(now_ns)
    echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# "median appxfer ns, median cp ns, median ratio" of $runs pairs.
pairs() {
    local name=$1 mode=$2 x c xs="" cs="" rs=""
    for ((i = 0; i < runs; i++)); do
        x=$(time_appxfer "$name" "$mode")
        c=$(time_cp "$name")
        xs+="$x"$'\n'
        cs+="$c"$'\n'
        rs+="$(ratio "$x" "$c")"$'\n'
    done
    echo "$(printf '%s' "$xs" | median) $(printf '%s' "$cs" | median) $(printf '%s' "$rs" | median)"
}

"$maker" --application SMALL5K 5000 1024 "$scratch/c"
"$maker" --application SMALL10K 10000 1024 "$scratch/c"
"$maker" --application LARGE 4 $((64 * 1024 * 1024)) "$scratch/c"
"$maker" --application MODE0 500 1024 "$scratch/c"

printf '%-28s %12s %12s %8s\n' application "appxfer ms" "cp -a ms" ratio
for app in "SMALL5K 1 5,000 files of 1 KiB" "LARGE 1 4 files of 64 MiB" "MODE0 0 500 files, mode 0"; do
    read -r name mode label <<<"$app"
    read -r t_x t_cp r <<<"$(pairs "$name" "$mode")"
    cmp -s "$scratch/c/$name.!ap/S0._ST" "$scratch/t/$name.!ap/S0._ST" || { echo "copy of $name differs" >&2; exit 1; }
    printf '%-28s %12s %12s %8s\n' "$label" "$(ms "$t_x")" "$(ms "$t_cp")" "$r"
    [ "$name" = SMALL5K ] && t_5k=$t_x && c_5k=$t_cp
    [ "$name" = MODE0 ] && t_m0=$t_x
done
read -r t_10k c_10k _ <<<"$(pairs SMALL10K 1)"
printf '%-28s %12s %12s %8s   (cp -a: %s)\n' "10,000 files of 1 KiB" "$(ms "$t_10k")" "(5,000)" \
    "$(ratio "$t_10k" "$t_5k")" "$(ratio "$c_10k" "$c_5k")"
read -r t_m1 _ _ <<<"$(pairs MODE0 1)"
printf 'per file, 500 files: mode 0 (korcmd) %s ms, mode 1 (copy engine) %s ms\n' \
    "$(awk -v a="$t_m0" 'BEGIN { printf "%.3f", a / 500 / 1e6 }')" "$(awk -v a="$t_m1" 'BEGIN { printf "%.3f", a / 500 / 1e6 }')"
echo "ratio = median over $runs pairs of appxfer time / cp -a time of the same directory;"
echo "the 10,000-file row: median time / the 5,000-file median time, and the same for cp -a"
