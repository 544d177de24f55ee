#!/usr/bin/env bash
# Fuzzes the installer's CONFIG.SYS pre-scan and update pass for a bounded
# time, seeded with the start-up files of the installer's tests. Fails on
# any finding; the input that found it is kept in BUILD_DIR/fuzz/artifacts/.
# Usage: fuzz/run_config_fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
# shellcheck source=fuzz/fuzz_lib.sh
. "$(dirname "$0")/fuzz_lib.sh"
fuzz_setup "$1"
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
fuzz_build config_update_fuzz
corpus="$work/corpus"
mkdir -p "$corpus"
# The first byte of an input chooses the run (see the target): all options
# in install mode under OS/2, in the DOS box, copying, and answering N.
for file in "$root"/storykit/testdata/*.sys; do
    for flags in 2f 4f 2e 3e af 0f; do
        seed=$corpus/$(basename "$file").$flags
        printf "\\x$flags" >"$seed"
        cat "$file" >>"$seed"
    done
done
fuzz_run config_update_fuzz "$corpus" "$seconds" 4096
echo "config fuzzer: no findings"
