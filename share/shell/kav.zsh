# kav for zsh: run kav, and after G change into the directory it chose.
# kav writes that directory, exactly and with no line end, to the file named by
# KAV_CWD_FILE after G and leaves the file alone on every other way out.
#
# kav runs under a small sh that owns the file while kav runs: it outlives an
# interrupt (Ctrl+C), removes the file when kav ended without G, and removes it
# on a hang-up (the terminal closed), when no shell is left to read it. So a
# file that is still there and empty belongs to a kav that is stopped (Ctrl+Z).
# zsh then moves the rest of this function into a copy of itself, where a cd
# would be lost: the copy leaves the file alone, and this shell settles it
# before a later prompt, once that kav has ended (after fg).
typeset -ga _kav_pending
_kav_pending=()
typeset -g _kav_run='
    trap : INT QUIT
    trap '\''rm -f -- "$KAV_CWD_FILE"; exit 129'\'' HUP
    trap '\''rm -f -- "$KAV_CWD_FILE"; exit 143'\'' TERM
    kav "$@"
    kav_status=$?
    [ -s "$KAV_CWD_FILE" ] || rm -f -- "$KAV_CWD_FILE"
    exit "$kav_status"'

kav() {
    local kav_cwd_file kav_status kav_depth=$ZSH_SUBSHELL
    kav_cwd_file=$(mktemp "${TMPDIR:-/tmp}/kav.XXXXXX") || { command kav "$@"; return; }
    _kav_pending+=("$kav_cwd_file")
    KAV_CWD_FILE=$kav_cwd_file command sh -c "$_kav_run" kav "$@"
    kav_status=$?
    # The copy zsh made of a stopped function: the shell settles the file.
    (( ZSH_SUBSHELL == kav_depth )) || return $kav_status
    _kav_settle
    return $kav_status
}

# Settles the file of every kav run that has ended: changes into the directory
# written after G, then removes the file. A file still empty waits for its kav,
# unless no job is left that could write it.
_kav_settle() {
    local kav_last=$? kav_file kav_dir
    local -a kav_keep
    (( ${#_kav_pending} )) || return $kav_last
    zmodload -i zsh/parameter 2>/dev/null
    for kav_file in "${_kav_pending[@]}"; do
        if [[ -s $kav_file ]]; then
            # Exactly the file's bytes: a name may end in or hold line ends.
            kav_dir=$(cat -- "$kav_file"; printf x)
            kav_dir=${kav_dir%x}
            rm -f -- "$kav_file"
            [[ -d $kav_dir ]] && cd -- "$kav_dir"
        elif [[ -e $kav_file ]] && (( ${#jobstates} )); then
            kav_keep+=("$kav_file")
        else
            rm -f -- "$kav_file"
        fi
    done
    _kav_pending=("${kav_keep[@]}")
    return $kav_last
}

autoload -Uz add-zsh-hook && add-zsh-hook precmd _kav_settle

# Alt+K: pick a directory below this one with kav --pick and go there. The word
# under the cursor is the mask (*WORD* unless it holds * or ?; a step before a
# slash is where the search starts); an empty word lists every directory below
# here. After a pick the word leaves the line and the prompt is drawn anew; Esc
# leaves the line as it was. KAV_NO_KEY_BINDING=1 (set before this file is
# read) leaves Alt+K alone.
_kav_key_argument() {
    local word=$1 base head
    case $word in
        '') print -rn -- .; return ;;
        . | .. | */. | */..) print -rn -- "$word"; return ;;
    esac
    base=${word##*/}
    head=${word%"$base"}
    case $base in
        *[*?]*) ;;
        ?*) base="*$base*" ;;
    esac
    case $head in
        /* | ./* | ../*) ;;
        *) head=./$head ;;
    esac
    print -rn -- "$head$base"
}

_kav_key_pick() {
    local left=$LBUFFER right=$RBUFFER word_left word_right dir kav_hook
    word_left=${left##*[[:blank:]]}
    word_right=${right%%[[:blank:]]*}
    # The path as printed, every byte of it: the x keeps line ends at its end.
    dir=$(command kav --pick -- "$(_kav_key_argument "$word_left$word_right")" < /dev/tty && printf x)
    if (( $? != 0 )); then
        zle redisplay
        return 0
    fi
    dir=${dir%?x}
    if ! builtin cd -- "$dir"; then
        zle redisplay
        return 0
    fi
    LBUFFER=${left%"$word_left"}
    RBUFFER=${right#"$word_right"}
    # The prompt as a new command line would have it.
    for kav_hook in precmd $precmd_functions; do
        (( $+functions[$kav_hook] )) && $kav_hook
    done
    zle reset-prompt
}

if [[ ${KAV_NO_KEY_BINDING:-0} != 1 ]]; then
    zle -N _kav_key_pick
    bindkey -M emacs '\ek' _kav_key_pick
    bindkey -M viins '\ek' _kav_key_pick
fi
