# kav for fish: run kav, and after G change into the directory it chose.
# kav writes that directory, exactly and with no line end, to the file named by
# KAV_CWD_FILE after G and leaves the file alone on every other way out.
#
# kav runs under a small sh that owns the file while kav runs: it outlives an
# interrupt (Ctrl+C), removes the file when kav ended without G, and removes it
# on a hang-up (the terminal closed), when no shell is left to read it. So a
# file that is still there and empty belongs to a kav that is stopped (Ctrl+Z):
# fish goes on with this function then, and the file is settled before a later
# prompt, once that kav has ended (after fg).
set -g _kav_pending
set -g _kav_run '
    trap : INT QUIT
    trap '\''rm -f -- "$KAV_CWD_FILE"; exit 129'\'' HUP
    trap '\''rm -f -- "$KAV_CWD_FILE"; exit 143'\'' TERM
    kav "$@"
    kav_status=$?
    [ -s "$KAV_CWD_FILE" ] || rm -f -- "$KAV_CWD_FILE"
    exit "$kav_status"'

function kav --description 'find directories by name and go there'
    set -l kav_cwd_file (mktemp (set -q TMPDIR; and echo $TMPDIR; or echo /tmp)/kav.XXXXXX)
    or begin
        command kav $argv
        return $status
    end
    set -ga _kav_pending $kav_cwd_file
    env KAV_CWD_FILE=$kav_cwd_file sh -c $_kav_run kav $argv
    set -l kav_status $status
    _kav_settle
    return $kav_status
end

# Settles the file of every kav run that has ended: changes into the directory
# written after G, then removes the file. A file still empty waits for its kav,
# unless no job is left that could write it.
function _kav_settle --on-event fish_prompt
    set -q _kav_pending[1]; or return
    set -l kav_keep
    for kav_file in $_kav_pending
        if test -s $kav_file
            # Exactly the file's bytes, as one name: it may end in or hold line ends.
            set -l kav_dir (string collect --no-trim-newlines < $kav_file)
            rm -f -- $kav_file
            test -d "$kav_dir"; and cd -- "$kav_dir"
        else if test -e $kav_file; and jobs -q
            set -a kav_keep $kav_file
        else
            rm -f -- $kav_file
        end
    end
    set -g _kav_pending $kav_keep
end

# Alt+K: pick a directory below this one with kav --pick and go there. The word
# under the cursor is the mask (*WORD* unless it holds * or ?; a step before a
# slash is where the search starts); an empty word lists every directory below
# here. After a pick the word leaves the line and the prompt is drawn anew; Esc
# leaves the line as it was. KAV_NO_KEY_BINDING=1 (set before this file is
# read) leaves Alt+K alone.
function _kav_key_argument
    set -l word $argv[1]
    if test -z "$word"
        printf '%s' .
        return
    end
    if string match -q -r '(^|/)\.\.?$' -- $word
        printf '%s' $word
        return
    end
    set -l base (string replace -r '.*/' '' -- $word)
    set -l head (string replace -r '[^/]*$' '' -- $word)
    if test -n "$base"; and not string match -q -r '[*?]' -- $base
        set base "*$base*"
    end
    if not string match -q -r '^(/|\./|\.\./)' -- "$head"
        set head "./$head"
    end
    printf '%s' "$head$base"
end

function _kav_key_pick
    set -l word (commandline -t)
    # The path as printed, every byte of it, as one word.
    set -l dir (command kav --pick -0 -- (_kav_key_argument "$word") | string split0)
    if test -n "$dir[1]"; and builtin cd -- $dir[1]
        commandline -t ''
    end
    commandline -f repaint
end

if test "$KAV_NO_KEY_BINDING" != 1
    bind \ek _kav_key_pick
    bind -M insert \ek _kav_key_pick 2>/dev/null
end
