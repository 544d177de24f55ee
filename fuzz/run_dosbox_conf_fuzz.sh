#!/usr/bin/env bash
# Fuzzes the DOSBox configuration reader for a bounded time, seeded with
# configurations as users write them. Fails on any finding; the input that
# found it is kept in BUILD_DIR/fuzz/artifacts/.
# Usage: fuzz/run_dosbox_conf_fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
# shellcheck source=fuzz/fuzz_lib.sh
. "$(dirname "$0")/fuzz_lib.sh"
fuzz_setup "$1"
seconds=${2:-60}
fuzz_build dosbox_conf_fuzz
corpus="$work/corpus"
mkdir -p "$corpus"
printf '[sdl]\nfullscreen=false\n\n[autoexec]\n# start\nmount c ~/dos\nimgmount a d1.img "d 2.img" -t floppy\nc:\n' >"$corpus/plain"
printf '[AutoExec]\r\n@mount C: "/srv/my dos" -t dir -label X\r\nmount -u c\r\nmount d cd -t cdrom -freesize 10\r\n' >"$corpus/crlf"
printf '[autoexec]\nimgmount d hd.img -size 512,63,16,142 -t hdd -fs fat\nimgmount 0 boot.img -t floppy\nmount e "~/x\n' >"$corpus/hdd"
fuzz_run dosbox_conf_fuzz "$corpus" "$seconds" 2048
echo "dosbox conf fuzzer: no findings"
