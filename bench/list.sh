#!/usr/bin/env bash
# The list of every directory of a big tree, in a real terminal: `kav '*'` in
# a tmux pane of its own, each step timed from its key until the screen shows
# it done, and kav's memory. See bench/README.md.
#
#   bench/list.sh [-s DIRS] [-k KAV] [-t TMPDIR] [-T TREE] [-m "kept off first"]
#
# Generates the tree (bench/scale.cpp; or reads TREE, made by `scale generate`,
# and writes nothing into it), leaves it two seconds, builds a kept file with
# one search (and times one that finds only the directories named target),
# then starts kav in tmux (80 x 25) once a mode: kept (the kept file), off
# (KAV_CACHE=off), first (no kept file yet). Each run times the list
# appearing: from the start of kav to the position text on the screen, so the
# search and the list, the screen read every 100 ms so as not to slow the
# search. The first mode's run goes on with Down, PgDn, End, Ctrl+End,
# Ctrl+Home, a sort by path, a sort by date, a sort by path again (from date
# order) and KAV.LST written, the screen read every 10 ms (capture-pane); a
# step's time runs from its key sent to the start of the capture that showed it
# done, with kav's processor time (user + system of all its threads) and page
# faults over the step (from /proc/PID/stat). Down times the rig itself: a key that costs
# kav nothing. Memory: kav's RssAnon sampled every 10 ms (its peak so far after
# each step) and the kernel's VmHWM; bytes a match beyond the paths are (peak - the paths' bytes)
# / matches, the paths' bytes counted from KAV.LST (a path's length + 1) both
# as the list keeps them (in the drive's form, "C:/" and the path below the
# drive's root) and in full.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
size=1000000
kav="$repo/build/kav"
tmp="${TMPDIR:-/tmp}"
tree=""
modes="kept off"
while getopts "s:k:t:T:m:" opt; do
    case $opt in
        s) size=$OPTARG ;;
        k) kav=$OPTARG ;;
        t) tmp=$OPTARG ;;
        T) tree=$OPTARG ;;
        m) modes=$OPTARG ;;
        *) sed -n '2,25p' "$0"; exit 2 ;;
    esac
done
[ -x "$kav" ] || { echo "no kav binary at $kav (give one with -k)" >&2; exit 1; }
kav=$(cd "$(dirname "$kav")" && pwd)/$(basename "$kav")
kavcfg=$(dirname "$kav")/kavcfg
[ -x "$kavcfg" ] || { echo "no kavcfg beside $kav" >&2; exit 1; }
command -v tmux >/dev/null || { echo "needs tmux" >&2; exit 1; }

work=$(mktemp -d "$tmp/kav-list.XXXXXX")
socket="kav-list-$$"
tmx() { tmux -u -L "$socket" -f /dev/null "$@" 2>/dev/null; }
cleanup() {
    tmx kill-server
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
    rm -rf "$work"
}
trap cleanup EXIT
if [ -z "$tree" ]; then
    c++ -std=c++20 -O2 -pthread -I "$repo/src" -o "$work/scale" "$here/scale.cpp"
    tree="$work/tree"
    echo "generating: scale generate $tree $size 1"
    "$work/scale" generate "$tree" "$size" 1
    sleep 2
fi
tree=$(cd "$tree" && pwd)
mkdir -p "$work/here" "$work/home" "$work/config/kav" "$work/cache"
XDG_CONFIG_HOME="$work/config" "$kavcfg" init >/dev/null || exit 1

cols=80
rows=25
ticks=$(getconf CLK_TCK)
# A sleep without a process: a read that times out on a pipe nobody writes.
exec {never}<> <(:)
pause() { read -r -t "$1" -u "$never" || true; }
# The time in microseconds, in `now_us`.
now() { local t=$EPOCHREALTIME; now_us=$((10#${t/./})); }

# kav's environment: its own home, settings, kept file and drive C.
environment() {
    local mode=$1
    printf '%q ' HOME="$work/home" XDG_CONFIG_HOME="$work/config" TERM=xterm-256color LANG=C.UTF-8 \
        LC_ALL=C.UTF-8 PATH="$(dirname "$kav"):/usr/bin:/bin" KAV_DRIVES="C=$tree"
    case $mode in
        kept) printf '%q ' XDG_CACHE_HOME="$work/cache" ;;
        first) printf '%q ' XDG_CACHE_HOME="$work/cache-first" ;;
        off) printf '%q ' XDG_CACHE_HOME="$work/cache-off" KAV_CACHE=off ;;
    esac
}

echo "kav $kav; tree $tree; $(nproc) processors"
echo "building the kept file: one search, its output to /dev/null"
now
start=$now_us
(cd "$work/here" && eval "env -i $(environment kept) \"\$kav\" '*'" </dev/null >/dev/null 2>&1)
now
echo "  $(( (now_us - start) / 1000 )) ms; kept file $(cat "$work"/cache/kav/dirs-* 2>/dev/null | wc -c) bytes"
# The same search finding few: what the walk costs without a big list.
now
start=$now_us
found=$(cd "$work/here" && eval "env -i $(environment kept) \"\$kav\" target" </dev/null 2>/dev/null | wc -l)
now
echo "kav target with the kept file, no terminal: $(( (now_us - start) / 1000 )) ms, $found found"

last_row() { tmx capture-pane -p -t list -S $((rows - 1)) -E $((rows - 1)); }
# The position text of the last row: "highlighted count", or nothing.
position() {
    local row
    row=$(last_row)
    [[ $row == "╘["* ]] || return 1
    [[ $row =~ ^╘\[\ *([0-9]+),\ *([0-9]+)\] ]] || return 1
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

pid=""
alive() { [ -n "$pid" ] && [ -e "/proc/$pid/status" ]; }
# Polls CHECK (a command) every 10 ms (or INTERVAL seconds), SECONDS at most;
# done_at is the start of the capture that saw it hold, polls how many it took.
wait_for() {
    local limit=$(( $2 * 1000000 )) start at
    now
    start=$now_us
    polls=0
    while :; do
        now
        at=$now_us
        polls=$((polls + 1))
        if eval "$1"; then done_at=$at; return 0; fi
        alive || { echo "kav ended while waiting for: $1" >&2; return 1; }
        [ $((at - start)) -lt "$limit" ] || { echo "timed out waiting for: $1" >&2; return 1; }
        pause "${3:-0.01}"
    done
}
pos_is() { [ "$(position)" = "$1" ]; }
shows() {
    local screen
    screen=$(tmx capture-pane -p -t list)
    [[ $screen == *"$1"* ]]
}
listed() { [ -n "$(position)" ] && ! shows "$1"; }

# kav's memory: the sampler keeps the peak RssAnon (KiB) in a file.
sample() {
    local peak=0 key value _
    while [ -e "/proc/$pid/status" ]; do
        while read -r key value _; do
            if [ "$key" = RssAnon: ]; then
                [ "$value" -gt "$peak" ] && { peak=$value; echo "$peak" >"$work/peak"; }
                break
            fi
        done <"/proc/$pid/status" 2>/dev/null
        pause 0.01
    done
}
# kav's processor time so far (user + system, all its threads), in ms, and
# its page faults (minor + major) so far.
cpu_ms() {
    local f
    read -r -a f <"/proc/$pid/stat" 2>/dev/null || { echo 0 0; return; }
    echo "$(( (f[13] + f[14]) * 1000 / ticks )) $(( f[9] + f[11] ))"
}
status_field() { awk -v f="$1:" '$1 == f {print $2}' "/proc/$pid/status" 2>/dev/null; }
# A step's line: name, wall ms, polls, processor ms, page faults, then kav's
# memory now.
report() {
    printf "%-30s %9s %6s %7s %8s %10s %10s %10s\n" "$1" "$2" "$3" "$4" "$5" "$(status_field RssAnon)" \
        "$(cat "$work/peak" 2>/dev/null)" "$(status_field VmHWM)"
}
# One step: KEYS sent (tmux key names), then CHECK polled; its time reported.
# A key that lands just as kav shows the list or a question is forgotten with
# the keys typed before it: where STARTED (a check that the key was taken) does
# not hold within 2 s, the keys are sent again and the time counts from then.
step() {
    local name=$1 keys=$2 check=$3 started=${4:-$3} sent again="" cpu faults cpu_now faults_now
    read -r cpu faults < <(cpu_ms)
    now
    sent=$now_us
    # shellcheck disable=SC2086
    tmx send-keys -t list $keys
    if ! wait_for "$started" 2 2>/dev/null; then
        alive || { echo "kav ended at: $name" >&2; return 1; }
        now
        sent=$now_us
        again=" (sent twice)"
        # shellcheck disable=SC2086
        tmx send-keys -t list $keys
    fi
    wait_for "$check" 120 || return 1
    read -r cpu_now faults_now < <(cpu_ms)
    report "$name$again" "$(( (done_at - sent) / 1000 ))" "$polls" "$((cpu_now - cpu))" "$((faults_now - faults))"
}
# A sort: F9, then the letter once the question shows.
sort_step() {
    tmx send-keys -t list F9
    wait_for "shows 'Enter D,or P'" 60 || return 1
    step "$1" "$2" "listed 'Sort by Date'" "shows 'Sorting in progress' || listed 'Sort by Date'"
}

run() {
    local mode=$1 full=$2 count started
    tmx kill-server
    rm -f "$work/pid" "$work/t0" "$work/peak" "$work/here/KAV.LST"
    [ "$mode" = first ] && rm -rf "$work/cache-first"
    cat >"$work/run.sh" <<EOF
cd $(printf %q "$work/here") || exit 1
echo \$\$ >$(printf %q "$work/pid")
echo \$EPOCHREALTIME >$(printf %q "$work/t0")
exec env -i $(environment "$mode") $(printf %q "$kav") '*'
EOF
    echo
    echo "mode $mode: load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
    tmx new-session -d -s list -x "$cols" -y "$rows" "bash --norc --noprofile $(printf %q "$work/run.sh")" || {
        echo "tmux did not start" >&2
        return 1
    }
    for _ in $(seq 500); do [ -s "$work/pid" ] && [ -s "$work/t0" ] && break; pause 0.01; done
    pid=$(cat "$work/pid")
    sample &
    local sampler=$!
    printf "%-30s %9s %6s %7s %8s %10s %10s %10s\n" step ms polls "cpu ms" faults "anon KiB" "peak anon" "HWM KiB"
    wait_for "[ -n \"\$(position)\" ]" 1800 0.1 || { kill "$sampler"; return 1; }
    started=$(<"$work/t0")
    report "list appears (search + list)" "$(( (done_at - 10#${started/./}) / 1000 ))" "$polls" $(cpu_ms)
    read -r _ count < <(position)
    matches=$count
    if [ "$full" = 1 ]; then
        local p
        read -r p _ < <(position)
        step "Down (the rig's own time)" Down "pos_is '$((p + 1)) $count'"
        read -r p _ < <(position)
        step "PgDn" PgDn "! pos_is '$p $count'"
        read -r p _ < <(position)
        step "End" End "! pos_is '$p $count'"
        step "Ctrl+End" C-End "pos_is '$count $count'"
        step "Ctrl+Home" C-Home "pos_is '1 $count'"
        sort_step "sort by path" p
        sort_step "sort by date" d
        sort_step "sort by path, from date order" p
        tmx send-keys -t list C-Home && wait_for "pos_is '1 $count'" 60
        # Down waits behind the writing; it shows once the file is closed.
        step "KAV.LST written" "M-t Down" "[ -e '$work/here/KAV.LST' ] && pos_is '2 $count'" \
            "[ -e '$work/here/KAV.LST' ]"
        local first last
        now
        first=$now_us
        for _ in $(seq 20); do position >/dev/null; done
        now
        last=$now_us
        echo "a poll (capture-pane of the last row) takes $(( (last - first) / 20000 )) ms, then 10 ms pass"
    fi
    local hwm anon
    hwm=$(status_field VmHWM)
    anon=$(cat "$work/peak")
    tmx send-keys -t list Escape
    wait_for "! alive" 60
    kill "$sampler" 2>/dev/null
    wait "$sampler" 2>/dev/null
    echo "matches (the position's count): $count; peak RssAnon $anon KiB; VmHWM $hwm KiB"
    if [ "$full" = 1 ]; then
        # The list keeps a path in the drive's form, "C:/" and the path below
        # the drive's root, and a drive header as "C:"; each with its NUL.
        read -r lines paths kept < <(awk -v root="$tree" '
            { n++; full += length($0) + 1
              if (index($0, root "/") == 1) kept += length($0) - length(root) + 3
              else if ($0 ~ /^[A-Z]: /) kept += 3
              else kept += length($0) + 1 }
            END { print n, full, kept }' "$work/here/KAV.LST")
        echo "KAV.LST: $lines lines, $paths bytes; the paths as the list keeps them: $kept bytes"
    fi
    if [ -n "${paths:-}" ]; then
        awk -v a="$anon" -v h="$hwm" -v p="$paths" -v k="$kept" -v n="$count" 'BEGIN {
            printf "bytes a match beyond the kept paths: %.1f (peak RssAnon), %.1f (VmHWM)\n",
                (a * 1024 - k) / n, (h * 1024 - k) / n
            printf "bytes a match beyond the full paths: %.1f (peak RssAnon), %.1f (VmHWM)\n",
                (a * 1024 - p) / n, (h * 1024 - p) / n }'
    fi
}

full=1
for mode in $modes; do
    run "$mode" "$full"
    full=0
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
