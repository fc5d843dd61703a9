# kav for zsh: run kav, and after G change into the directory it chose.
# kav writes that directory to the file named by KAV_CWD_FILE and leaves the
# file empty on every other way out.
kav() {
    local kav_cwd_file kav_status kav_dir
    kav_cwd_file=$(mktemp "${TMPDIR:-/tmp}/kav.XXXXXX") || { command kav "$@"; return; }
    KAV_CWD_FILE=$kav_cwd_file command kav "$@"
    kav_status=$?
    if [[ -s $kav_cwd_file ]]; then
        kav_dir=$(cat -- "$kav_cwd_file"; printf x)
        kav_dir=${kav_dir%x}
        kav_dir=${kav_dir%$'\n'}
        [[ -d $kav_dir ]] && cd -- "$kav_dir"
    fi
    rm -f -- "$kav_cwd_file"
    return $kav_status
}
