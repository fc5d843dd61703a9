# kav for zsh: run kav, and after G change into the directory it chose.
# kav writes that directory, exactly and with no line end, to the file named by
# KAV_CWD_FILE after G and leaves the file alone on every other way out.
kav() {
    local kav_cwd_file kav_status kav_dir
    kav_cwd_file=$(mktemp "${TMPDIR:-/tmp}/kav.XXXXXX") || { command kav "$@"; return; }
    {
        # kav runs in a subshell that outlives an interrupt (Ctrl+C), so zsh
        # goes on with this function.
        (trap : INT QUIT; KAV_CWD_FILE=$kav_cwd_file command kav "$@"; exit $?)
        kav_status=$?
        if [[ -s $kav_cwd_file ]]; then
            # Exactly the file's bytes: a name may end in or hold line ends.
            kav_dir=$(cat -- "$kav_cwd_file"; printf x)
            kav_dir=${kav_dir%x}
            [[ -d $kav_dir ]] && cd -- "$kav_dir"
        fi
    } always {
        rm -f -- "$kav_cwd_file"
    }
    return $kav_status
}
