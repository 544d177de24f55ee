#!/usr/bin/env bash
# Runs the programs' bash completion as bash runs it: the script sourced,
# each command line handed to the completion function the way bash's
# `complete` registered it, and the offered words compared with what a user
# should see. Then once more through bash-completion's own loader, which
# must find the script under every program's name in a completions folder.
# Usage: bash completion_test.sh SCRIPT
set -uo pipefail

script=$1
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Drives: C: a folder with three applications and a plain folder, A: a set
# of two folders (the first holding GAME), B: a diskette image (not opened).
mkdir -p "$tmp/c/DEMO.!ap" "$tmp/c/toys.!AP" "$tmp/c/_X" "$tmp/c/NOTAPP" "$tmp/a1/GAME.!ap" "$tmp/a2/LATER.!ap"
: >"$tmp/c/FILE.!ap"
: >"$tmp/b.img"
drives="C=$tmp/c;a=$tmp/a1|$tmp/a2;B=$tmp/b.img"

# What bash would offer for LINE (completed at its end), sorted, blank-separated.
offered() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    local program=${line%% *} function
    function=$(complete -p "$program" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    [[ -n $function ]] || { echo "(no completion for $program)"; return; }
    COMPREPLY=()
    "$function" "$program" "" ""
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local line=$1 want=$2 got
    got=$(offered "$line")
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line': offered '$got', expected '$want'"
        ((failures++))
    fi
}

(
    # shellcheck source=kor-tools.bash
    source "$script"
    failures=0
    export KOR_DRIVES=$drives
    for program in appxfer xferfix storykit korcmd korset; do
        complete -p "$program" | grep -q -- "-F _kor_complete" || { echo "FAIL: $program has no completion"; ((failures++)); }
    done
    expect "korset " "--help --version check list make"
    expect "korset m" "make"
    expect "korset make -" "--dry-run --force --size"
    expect "korset list -" "--json"
    expect "korset check --j" ""
    expect "korset make --size " "1200k 1440k 2880k 360k 720k"
    expect "korset list " "A:GAME C:DEMO C:_X C:toys"
    expect "korset list --json c:" "DEMO _X toys"
    expect "korset check --size 1440k C:D" "DEMO"
    expect "korset make --size 1440k C:DEMO " "A: B: C:"
    expect "korset make C:DEMO A: " ""
    expect "appxfer " "--help --version A:GAME C:DEMO C:_X C:toys TAPE:"
    expect "appxfer A:GAME " "A: B: C:"
    expect "storykit " "--help --version A: B: C: copyoff"
    expect "korcmd " "--help --version /c"
    expect "korcmd /c " "copy"
    expect "korcmd /c copy A" "A:"
    expect "xferfix " "--help --version A: B: C:"
    # Unset, C: is the working folder; set but empty, there is no drive.
    unset KOR_DRIVES
    cd "$tmp/c" && expect "korset list " "C:DEMO C:_X C:toys"
    export KOR_DRIVES=
    expect "korset list " ""
    exit $failures
)
failures=$?

# bash-completion loads a command's completion from a file named after it.
if [[ -r /usr/share/bash-completion/bash_completion ]]; then
    mkdir -p "$tmp/user/completions"
    cp "$script" "$tmp/user/completions/appxfer"
    for program in xferfix storykit korcmd korset; do ln -s appxfer "$tmp/user/completions/$program"; done
    for program in appxfer korset korcmd; do
        loaded=$(BASH_COMPLETION_USER_DIR=$tmp/user bash --norc -c '
            source /usr/share/bash-completion/bash_completion
            __load_completion "$1" && complete -p "$1"' _ "$program" 2>&1)
        if [[ $loaded != *"-F _kor_complete"* ]]; then
            echo "FAIL: bash-completion did not load $program's completion: $loaded"
            ((failures++))
        fi
    done
else
    echo "FAIL: bash-completion is not installed (bash tools/install_deps.sh installs it)"
    ((failures++))
fi

((failures == 0)) && echo "completion: every case passed"
exit $((failures > 0))
