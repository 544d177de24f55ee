#!/usr/bin/env bash
# Runs the archival diskette image fuzzer for SECONDS (default 60) on a
# corpus of small FAT diskettes that mkfs.fat made and mcopy filled, turned
# into ImageDisk, TeleDisk and CopyQM files by LibDsk's dsktrans where it is
# installed. Fails on the first finding; a crashing input is kept under
# BUILD_DIR/fuzz/artifacts/.
# Usage: fuzz/run_archival_fuzz.sh BUILD_DIR [SECONDS]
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
if [ ! -e "$build/fuzz/archival_image_fuzz" ] && ! grep -q 'KOR_LIBDSK_LIBRARY:FILEPATH=/' "$build/CMakeCache.txt"; then
    echo "archival fuzzer skipped: no LibDsk (Debian's libdsk4-dev)"
    exit 0
fi
fuzz_build archival_image_fuzz
corpus="$build/fuzz/corpus/archival_image_fuzz"
mkdir -p "$corpus"
if command -v dsktrans >/dev/null && command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
    export MTOOLS_SKIP_CHECK=1
    printf 'a small file\r\n' >"$work/README.TXT"
    mkfs.fat -C "$work/d.img" 160 >/dev/null
    mcopy -i "$work/d.img" "$work/README.TXT" ::/
    for type in imd tele qm; do
        dsktrans -itype raw -otype "$type" "$work/d.img" "$corpus/seed.$type" >/dev/null 2>&1 || rm -f "$corpus/seed.$type"
    done
fi
fuzz_run archival_image_fuzz "$corpus" "$seconds" 400000
echo "archival fuzzer: no findings"
