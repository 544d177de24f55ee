#!/usr/bin/env bash
# Fuzzes the DOSBox configuration reader for a bounded time, seeded with
# configurations as users write them. Fails on any finding; the input that
# found it is kept in BUILD_DIR/fuzz/artifacts/.
# Usage: fuzz/run_dosbox_conf_fuzz.sh BUILD_DIR SECONDS
set -euo pipefail

usage="usage: $0 BUILD_DIR SECONDS"
build=${1:?$usage}
seconds=${2:?$usage}
bin=$build/fuzz/dosbox_conf_fuzz
if [ ! -x "$bin" ]; then
    echo "$bin is not built (configure with CXX=clang++ -DKOR_FUZZ=ON)" >&2
    exit 1
fi

corpus=$(mktemp -d)
log=$corpus.log
trap 'rm -rf "$corpus" "$log"' EXIT
artifacts=$build/fuzz/artifacts
mkdir -p "$artifacts"

printf '[sdl]\nfullscreen=false\n\n[autoexec]\n# start\nmount c ~/dos\nimgmount a d1.img "d 2.img" -t floppy\nc:\n' >"$corpus/plain"
printf '[AutoExec]\r\n@mount C: "/srv/my dos" -t dir -label X\r\nmount -u c\r\nmount d cd -t cdrom -freesize 10\r\n' >"$corpus/crlf"
printf '[autoexec]\nimgmount d hd.img -size 512,63,16,142 -t hdd -fs fat\nimgmount 0 boot.img -t floppy\nmount e "~/x\n' >"$corpus/hdd"

"$bin" -max_total_time="$seconds" -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/dosbox_conf-" -print_final_stats=1 "$corpus" 2>"$log" || {
    tail -n 60 "$log" >&2
    echo "dosbox_conf_fuzz: finding; see $artifacts" >&2
    exit 1
}
grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^#[0-9]+.*DONE' "$log" || true
echo "dosbox conf fuzzer: no findings"
