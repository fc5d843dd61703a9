# kav for bash: run kav, and after G change into the directory it chose.
# kav writes that directory, exactly and with no line end, to the file named by
# KAV_CWD_FILE after G and leaves the file alone on every other way out.
#
# kav runs under a small sh that owns the file while kav runs: it outlives an
# interrupt (Ctrl+C), removes the file when kav ended without G, and removes it
# on a hang-up (the terminal closed), when no shell is left to read it. So a
# file that is still there and empty belongs to a kav that is stopped (Ctrl+Z):
# bash goes on with this function then, and the file is settled before a later
# prompt, once that kav has ended (after fg).
_kav_pending=()
_kav_run='
    trap : INT QUIT
    trap '\''rm -f -- "$KAV_CWD_FILE"; exit 129'\'' HUP
    trap '\''rm -f -- "$KAV_CWD_FILE"; exit 143'\'' TERM
    kav "$@"
    kav_status=$?
    [ -s "$KAV_CWD_FILE" ] || rm -f -- "$KAV_CWD_FILE"
    exit "$kav_status"'

kav() {
    local kav_cwd_file kav_status
    kav_cwd_file=$(mktemp "${TMPDIR:-/tmp}/kav.XXXXXX") || { command kav "$@"; return; }
    _kav_pending+=("$kav_cwd_file")
    KAV_CWD_FILE=$kav_cwd_file command sh -c "$_kav_run" kav "$@"
    kav_status=$?
    _kav_settle
    if [ -e "$kav_cwd_file" ]; then
        # kav is stopped: settle its file before a later prompt.
        case ";${PROMPT_COMMAND[*]};" in
            *";_kav_settle;"*) ;;
            *) PROMPT_COMMAND="_kav_settle;${PROMPT_COMMAND:-}" ;;
        esac
    fi
    return $kav_status
}

# Settles the file of every kav run that has ended: changes into the directory
# written after G, then removes the file. A file still empty waits for its kav,
# unless no job is left that could write it.
_kav_settle() {
    local kav_last=$? kav_file kav_dir kav_jobs kav_keep=()
    [ ${#_kav_pending[@]} -gt 0 ] || return $kav_last
    kav_jobs=$(jobs -p)
    for kav_file in "${_kav_pending[@]}"; do
        if [ -s "$kav_file" ]; then
            # Exactly the file's bytes: a name may end in or hold line ends.
            kav_dir=$(cat -- "$kav_file"; printf x)
            kav_dir=${kav_dir%x}
            rm -f -- "$kav_file"
            [ -d "$kav_dir" ] && cd -- "$kav_dir"
        elif [ -e "$kav_file" ] && [ -n "$kav_jobs" ]; then
            kav_keep+=("$kav_file")
        else
            rm -f -- "$kav_file"
        fi
    done
    _kav_pending=("${kav_keep[@]}")
    return $kav_last
}

# Alt+K: pick a directory below this one with kav --pick and go there. The word
# under the cursor is the mask (*WORD* unless it holds * or ?; a step before a
# slash is where the search starts); an empty word lists every directory below
# here. After a pick the word leaves the line and the prompt is drawn anew; Esc
# leaves the line as it was. KAV_NO_KEY_BINDING=1 (set before this file is
# read) leaves Alt+K alone.
#
# The prompt is drawn anew by running an empty line: the key runs the pick,
# then the private key \C-x\C-k\C-m (accept-line after a pick, a redraw after
# Esc), then puts the line back.
_kav_key_argument() {
    local word=$1 base head
    case $word in
        '') printf '%s' .; return ;;
        . | .. | */. | */..) printf '%s' "$word"; return ;;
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
    printf '%s' "$head$base"
}

_kav_key_pick() {
    local line=$READLINE_LINE point=$READLINE_POINT left right word_left word_right dir
    left=${line:0:point}
    right=${line:point}
    word_left=${left##*[[:blank:]]}
    word_right=${right%%[[:blank:]]*}
    _kav_key_line=$line
    _kav_key_point=$point
    _kav_key_then redraw-current-line
    # The path as printed, every byte of it: the x keeps line ends at its end.
    dir=$(command kav --pick -- "$(_kav_key_argument "$word_left$word_right")" && printf x) || return 0
    dir=${dir%?x}
    builtin cd -- "$dir" || return 0
    left=${left%"$word_left"}
    _kav_key_line=$left${right#"$word_right"}
    _kav_key_point=${#left}
    READLINE_LINE=
    READLINE_POINT=0
    _kav_key_then accept-line
}

# What the private key does after the pick, in each key map the key is bound in.
_kav_key_then() {
    bind -m emacs "\"\\C-x\\C-k\\C-m\": $1"
    bind -m vi-insert "\"\\C-x\\C-k\\C-m\": $1"
}

_kav_key_restore() {
    READLINE_LINE=$_kav_key_line
    READLINE_POINT=$_kav_key_point
}

if [ "${KAV_NO_KEY_BINDING:-0}" != 1 ] && [[ $- == *i* ]]; then
    for _kav_key_map in emacs vi-insert; do
        bind -m "$_kav_key_map" -x '"\C-x\C-k\C-p": _kav_key_pick'
        bind -m "$_kav_key_map" -x '"\C-x\C-k\C-r": _kav_key_restore'
        bind -m "$_kav_key_map" '"\ek": "\C-x\C-k\C-p\C-x\C-k\C-m\C-x\C-k\C-r"'
    done
    unset _kav_key_map
    _kav_key_then redraw-current-line
fi
