#!/usr/bin/env bash
# Renders every manual page given and fails on any warning: groff with all
# warnings on, mandoc's linter, and man as lintian runs it (which also
# proves that a page with tables announces its tbl preprocessor).
# Usage: bash tools/lint_man_pages.sh PAGE...
# Exit status 0 when every page is clean, 1 on a warning, 77 (a skip for
# CTest) when neither groff nor mandoc is installed.
set -uo pipefail

if [ "${1:-}" = "--help" ]; then
    sed -n '2,7s/^# \{0,1\}//p' "$0"
    exit 0
fi
if ! command -v groff >/dev/null && ! command -v mandoc >/dev/null; then
    echo "neither groff nor mandoc is installed: nothing can render the pages" >&2
    exit 77
fi
[ $# -gt 0 ] || { echo "no pages given" >&2; exit 1; }

failed=0
complain() {
    printf '%s (%s):\n%s\n' "$1" "$2" "$3"
    failed=1
}
for page in "$@"; do
    # The preprocessors a page asks for on its first line ('\" t: tbl);
    # man and lintian run tbl only when it is asked for there.
    preprocessors=$(sed -n "1s/^'\\\\\" //p" "$page")
    tbl=()
    case $preprocessors in *t*) tbl=(-t) ;; esac
    if grep -q '^\.TS' "$page" && [ ${#tbl[@]} -eq 0 ]; then
        complain "$page" tbl "a table, but no '\\\" t' first line to ask for tbl"
    fi
    if command -v groff >/dev/null; then
        said=$(groff "${tbl[@]}" -man -ww -z "$page" 2>&1)
        [ -z "$said" ] || complain "$page" groff "$said"
    fi
    if command -v mandoc >/dev/null; then
        said=$(mandoc -Tlint -W warning "$page" 2>&1)
        [ -z "$said" ] || complain "$page" mandoc "$said"
    fi
    if command -v man >/dev/null && man --help 2>/dev/null | grep -q -- --warnings; then
        said=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$said" ] || complain "$page" man "$said"
    fi
done
exit $failed
