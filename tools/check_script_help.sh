#!/usr/bin/env bash
# Every script under tools/ and samples/ answers --help: usage on standard
# output, nothing on standard error, status 0, and nothing made or changed
# (no build folder named --help, no package installed, no build started).
# Usage: bash tools/check_script_help.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=$scratch/out
err=$scratch/err
failed=0
before=$(ls -A "$root")
while IFS= read -r script; do
    name=${script#"$root"/}
    # Sourced by the guide scripts, never run.
    [ "$name" = samples/guide/lib.sh ] && continue
    work=$scratch/cwd
    rm -rf "$work"
    mkdir "$work"
    status=0
    (cd "$work" && timeout 20 bash "$script" --help) >"$out" 2>"$err" || status=$?
    problem=""
    [ "$status" = 0 ] || problem="exit status $status"
    grep -q 'Usage:' "$out" || problem="$problem; no Usage: line"
    [ ! -s "$err" ] || problem="$problem; standard error: $(head -c 200 "$err")"
    [ -z "$(ls -A "$work")" ] || problem="$problem; made $(ls -A "$work")"
    if [ -n "$problem" ]; then
        echo "$name --help: ${problem#; }"
        failed=1
    fi
done < <(find "$root/tools" "$root/samples" -name '*.sh' -type f | sort)
[ "$(ls -A "$root")" = "$before" ] || { echo "the source tree's top level changed"; failed=1; }
exit $failed
