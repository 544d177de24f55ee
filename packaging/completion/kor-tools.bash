# Bash completion for the KOR tools: appxfer, xferfix, storykit, korcmd and
# korset. Installed once per program name (the others are links to this
# file), so that bash-completion loads it for whichever is typed first.
#
# Drive letters come from KOR_DRIVES (unset: only C:, the working folder).
# Application names (A:DEMO for A:\DEMO.!ap, and folders beginning with _)
# are read from the first volume of each drive when that volume is a folder;
# disk images are not opened, so their applications are not offered.

# The letters KOR_DRIVES maps, one "A:" a line, in its order.
_kor_drives() {
    if [[ ! -v KOR_DRIVES ]]; then
        printf 'C:\n'
        return
    fi
    local entry
    local -a entries
    IFS=';' read -ra entries <<<"$KOR_DRIVES"
    for entry in "${entries[@]}"; do
        [[ $entry == [A-Za-z]=?* ]] && printf '%s:\n' "${entry:0:1}"
    done | tr 'a-z' 'A-Z'
}

# The host folder of the first volume of drive $1 ("A"); nothing when the
# drive is unmapped or that volume is no folder.
_kor_drive_folder() {
    local letter=$1 entry path
    if [[ ! -v KOR_DRIVES ]]; then
        [[ $letter == [Cc] ]] && printf '%s\n' "$PWD"
        return
    fi
    local -a entries
    IFS=';' read -ra entries <<<"$KOR_DRIVES"
    for entry in "${entries[@]}"; do
        [[ ${entry:0:1} == "${letter^^}" || ${entry:0:1} == "${letter,,}" ]] || continue
        [[ ${entry:1:1} == '=' ]] || continue
        path=${entry:2}
        path=${path%%|*}
        [[ -d $path ]] && printf '%s\n' "$path"
        return
    done
}

# The applications on every mapped folder drive, as "A:DEMO".
_kor_applications() {
    local drive folder dir name
    local -a letters
    mapfile -t letters < <(_kor_drives)
    for drive in "${letters[@]}"; do
        folder=$(_kor_drive_folder "${drive:0:1}")
        [[ -n $folder ]] || continue
        for dir in "$folder"/*/; do
            [[ -d $dir ]] || continue
            name=${dir%/}
            name=${name##*/}
            case ${name,,} in
                *.!ap) printf '%s%s\n' "$drive" "${name:0:${#name}-4}" ;;
                _*) printf '%s%s\n' "$drive" "$name" ;;
            esac
        done
    done
}

# COMPREPLY: those of the words in $2... that begin with $1, the letters
# compared without case (drive letters and DOS names are typed either way).
_kor_offer() {
    local cur=$1 word
    shift
    COMPREPLY=()
    for word in "$@"; do
        [[ ${word,,} == "${cur,,}"* ]] && COMPREPLY+=("$word")
    done
    # Bash splits "A:DE" at the colon: offer only the part after it.
    if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
        local prefix=${cur%"${cur##*:}"} i
        for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=${COMPREPLY[i]:${#prefix}}; done
    fi
    return 0
}

_kor_complete_korset() {
    local cur=$1 at=$2
    shift 2
    local -a words=("$@")
    if ((at == 1)); then
        _kor_offer "$cur" list check make --help --version
        return
    fi
    local command=${words[1]} operands=0 i
    [[ ${words[at - 1]} == --size ]] && { _kor_offer "$cur" 360k 720k 1200k 1440k 2880k; return; }
    for ((i = 2; i < at; i++)); do
        [[ ${words[i]} == --size ]] && { ((i++)); continue; }
        [[ ${words[i]} == -* ]] || ((operands++))
    done
    local -a options=()
    case $command in
        list) options=(--json) ;;
        check) options=(--size) ;;
        make) options=(--force --dry-run --size) ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        _kor_offer "$cur" "${options[@]}"
    elif ((operands == 0)); then
        _kor_offer "$cur" "${_kor_apps[@]}"
    elif [[ $command == make ]] && ((operands == 1)); then
        _kor_offer "$cur" "${_kor_letters[@]}"
    else
        COMPREPLY=()
    fi
}

_kor_complete() {
    # The words from the line itself, split at blanks only, so that "A:DEMO"
    # stays one word whatever COMP_WORDBREAKS holds.
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -ra words <<<"$line"
    [[ $line == *[[:blank:]] || ${#words[@]} -eq 0 ]] && words+=("")
    local at=$((${#words[@]} - 1)) cur=${words[-1]}
    local program=${words[0]##*/}
    # Names are read once per completion, as lines (a name may hold any byte but a line feed).
    local -a _kor_letters _kor_apps
    mapfile -t _kor_letters < <(_kor_drives)
    mapfile -t _kor_apps < <(_kor_applications)
    case $program in
        korset) _kor_complete_korset "$cur" "$at" "${words[@]}" ;;
        appxfer)
            if ((at == 1)); then
                _kor_offer "$cur" --help --version TAPE: "${_kor_apps[@]}"
            elif ((at == 2)); then
                _kor_offer "$cur" "${_kor_letters[@]}"
            else
                COMPREPLY=()
            fi ;;
        storykit)
            ((at == 1)) && _kor_offer "$cur" --help --version copyoff "${_kor_letters[@]}" || COMPREPLY=() ;;
        korcmd)
            case $at in
                1) _kor_offer "$cur" /c --help --version ;;
                2) _kor_offer "$cur" copy ;;
                3 | 4) _kor_offer "$cur" "${_kor_letters[@]}" ;;
                *) COMPREPLY=() ;;
            esac ;;
        xferfix)
            ((at == 1)) && _kor_offer "$cur" --help --version "${_kor_letters[@]}" ||
                { ((at == 2)) && _kor_offer "$cur" "${_kor_letters[@]}" || COMPREPLY=(); } ;;
        *) COMPREPLY=() ;;
    esac
    return 0
}

complete -F _kor_complete appxfer xferfix storykit korcmd korset
