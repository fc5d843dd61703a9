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
