#!/usr/bin/env bash
# Fuzzes the installer's CONFIG.SYS pre-scan and update pass for a bounded
# time, seeded with the start-up files of the installer's tests. Fails on
# any finding; the input that found it is kept in BUILD_DIR/fuzz/artifacts/.
# Usage: fuzz/run_config_fuzz.sh BUILD_DIR SECONDS
set -euo pipefail

usage="usage: $0 BUILD_DIR SECONDS"
build=${1:?$usage}
seconds=${2:?$usage}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$build/fuzz/config_update_fuzz
if [ ! -x "$bin" ]; then
    echo "$bin is not built (configure with CXX=clang++ -DKOR_FUZZ=ON)" >&2
    exit 1
fi

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
artifacts=$build/fuzz/artifacts
mkdir -p "$artifacts"

# The first byte of an input chooses the run (see the target): all options
# in install mode under OS/2, in the DOS box, copying, and answering N.
for file in "$root"/storykit/testdata/*.sys; do
    for flags in 2f 4f 2e 3e af 0f; do
        seed=$corpus/$(basename "$file").$flags
        printf "\\x$flags" >"$seed"
        cat "$file" >>"$seed"
    done
done

# The fuzzer's own progress lines go to a log; only a finding shows them.
log=$corpus.log
trap 'rm -rf "$corpus" "$log"' EXIT
"$bin" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/config_update-" -print_final_stats=1 "$corpus" 2>"$log" || {
    tail -n 60 "$log" >&2
    echo "config_update_fuzz: finding; see $artifacts" >&2
    exit 1
}
grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^#[0-9]+.*DONE' "$log" || true
echo "config fuzzer: no findings"
