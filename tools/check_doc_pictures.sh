#!/usr/bin/env bash
# Keeps the pictures of the README and of docs/architecture.md true and
# readable:
#   1. every SVG file in docs/ (the README's and docs/architecture.svg)
#      renders with rsvg-convert (a broken file fails), into PNG files left
#      in OUT_DIR when one is given, and every picture those two pages show
#      is there;
#   2. the set's layout, docs/set-layout.svg, is drawn afresh from a real
#      set: korset makes the sample application (samples/appxfer/c) onto
#      three folder volumes of --size 32k, and tools/draw_set_layout.py
#      draws what `korset list --json` says of it; the drawing must equal
#      the checked-in file (--write puts the fresh drawing there instead).
# Usage: bash tools/check_doc_pictures.sh [--write] KORSET [OUT_DIR]
#   KORSET: the built korset program (build/bin/korset)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi
write=0
[ "${1:-}" = "--write" ] && { write=1; shift; }
[ $# -ge 1 ] || { echo "Usage: bash tools/check_doc_pictures.sh [--write] KORSET [OUT_DIR]" >&2; exit 2; }
korset=$1
case $korset in /*) ;; *) korset=$PWD/$korset ;; esac
for tool in rsvg-convert python3; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (bash tools/install_deps.sh installs it)"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=${2:-$scratch/png}
mkdir -p "$out"
failed=0

mkdir -p "$scratch/set/d1" "$scratch/set/d2" "$scratch/set/d3"
cp -R "$root/samples/appxfer/c" "$scratch/set/c"
export KOR_DRIVES="C=$scratch/set/c;A=$scratch/set/d1|$scratch/set/d2|$scratch/set/d3"
if ! (cd "$scratch/set/c" && "$korset" make --size 32k C:DEMO A: >/dev/null 2>"$scratch/make.err"); then
    echo "FAILED: korset make of the sample set: $(cat "$scratch/make.err")"
    exit 1
fi
"$korset" list --json A:DEMO | python3 "$root/tools/draw_set_layout.py" >"$scratch/set-layout.svg" || {
    echo "FAILED: drawing the set's layout"
    exit 1
}
if [ $write = 1 ]; then
    cp "$scratch/set-layout.svg" "$root/docs/set-layout.svg"
elif ! cmp -s "$scratch/set-layout.svg" "$root/docs/set-layout.svg"; then
    echo "FAILED: docs/set-layout.svg is not what the sample set draws now:"
    diff "$root/docs/set-layout.svg" "$scratch/set-layout.svg" | head -20
    echo "(bash tools/check_doc_pictures.sh --write build/bin/korset draws it afresh)"
    failed=1
fi

for svg in "$root"/docs/*.svg; do
    name=$(basename "$svg" .svg)
    if ! rsvg-convert --format=png --output="$out/$name.png" "$svg" 2>"$scratch/rsvg.err" ||
        [ ! -s "$out/$name.png" ]; then
        echo "FAILED: docs/$name.svg does not render: $(cat "$scratch/rsvg.err")"
        failed=1
    fi
done
for page in README.md docs/architecture.md; do
    for picture in $(grep -o '](\([^()]*\.svg\))' "$root/$page" | sed 's/^](//; s/)$//'); do
        [ -f "$(dirname "$root/$page")/$picture" ] || { echo "FAILED: $page shows $picture, which is missing"; failed=1; }
    done
done
[ $failed = 0 ] && echo "pictures: $(ls "$root"/docs/*.svg | wc -l) rendered, the set's layout as drawn"
exit $failed
