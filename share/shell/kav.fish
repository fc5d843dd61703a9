# kav for fish: run kav, and after G change into the directory it chose.
# kav writes that directory, exactly and with no line end, to the file named by
# KAV_CWD_FILE after G and leaves the file alone on every other way out.
function kav --description 'find directories by name and go there'
    set -l kav_cwd_file (mktemp (set -q TMPDIR; and echo $TMPDIR; or echo /tmp)/kav.XXXXXX)
    or begin
        command kav $argv
        return $status
    end
    # kav runs under a shell that outlives an interrupt (Ctrl+C): fish would
    # abandon this function when kav itself ended by one, leaving the file.
    env KAV_CWD_FILE=$kav_cwd_file sh -c 'trap : INT QUIT; kav "$@"; exit $?' kav $argv
    set -l kav_status $status
    if test -s $kav_cwd_file
        # Exactly the file's bytes, as one name: it may end in or hold line ends.
        set -l kav_dir (string collect --no-trim-newlines < $kav_cwd_file)
        test -d "$kav_dir"; and cd -- "$kav_dir"
    end
    rm -f -- $kav_cwd_file
    return $kav_status
end
