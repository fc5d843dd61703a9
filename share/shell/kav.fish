# kav for fish: run kav, and after G change into the directory it chose.
# kav writes that directory to the file named by KAV_CWD_FILE and leaves the
# file empty on every other way out.
function kav --description 'find directories by name and go there'
    set -l kav_cwd_file (mktemp (set -q TMPDIR; and echo $TMPDIR; or echo /tmp)/kav.XXXXXX)
    or begin
        command kav $argv
        return $status
    end
    env KAV_CWD_FILE=$kav_cwd_file kav $argv
    set -l kav_status $status
    if test -s $kav_cwd_file
        set -l kav_dir (string collect < $kav_cwd_file | string replace -r '\n$' '')
        test -d "$kav_dir"; and cd -- "$kav_dir"
    end
    rm -f -- $kav_cwd_file
    return $kav_status
end
