#!/usr/bin/env bash
# kav's search at scale: trees of a developer's disk's shape, side by side with
# find, fd (where installed) and the floors of any walk. See bench/README.md.
#
#   bench/scale.sh [-s "100000 1000000"] [-k KAV] [-t TMPDIR] [-K] [-T TREE] [-r ROWS] [-n NAME]
#
# For each size: generates the tree (bench/scale.cpp), leaves it two seconds
# (kav keeps a listing only when read two seconds after its directory's last
# change), then runs each row once after one warm-up run and prints wall time,
# processor time (user + system), peak resident memory (/usr/bin/time) and
# peak anonymous memory (RssAnon of /proc/PID/status, sampled every 2 ms),
# with the load average before and after. -K keeps the trees. -T measures a
# tree made before (one size; it is neither generated nor removed). -r runs
# only the rows named (say "first kav off": a tree of ten million directories
# takes minutes a row for the others). -n searches for NAME instead of
# `target` (about one directory in a thousand): "cache*" finds ten at a
# million directories, a hundred at ten million.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
sizes="100000 1000000"
kav=""
tmp="${TMPDIR:-/tmp}"
keep=0
given=""
only=""
name=target
while getopts "s:k:t:KT:r:n:" opt; do
    case $opt in
        s) sizes=$OPTARG ;;
        k) kav=$OPTARG ;;
        t) tmp=$OPTARG ;;
        K) keep=1 ;;
        T) given=$OPTARG; sizes=given ;;
        r) only=$OPTARG ;;
        n) name=$OPTARG ;;
        *) sed -n '2,19p' "$0"; exit 2 ;;
    esac
done
[ -n "$kav" ] || kav="$repo/build/kav"
[ -x "$kav" ] || { echo "no kav binary at $kav (give one with -k)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 1; }

work=$(mktemp -d "$tmp/kav-scale.XXXXXX")
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$work"; else echo "trees kept in $work"; fi; }
trap cleanup EXIT
c++ -std=c++20 -O2 -pthread -I "$here/../src" -o "$work/scale" "$here/scale.cpp"

fd_tool=""
for candidate in fdfind fd; do
    if command -v "$candidate" >/dev/null 2>&1; then fd_tool=$candidate; break; fi
done

# One run: "wall cpu rss_kib anon_kib" on standard output. The anonymous
# memory is sampled about every two milliseconds with the shell's own
# builtins (a sample that started a process of its own each time came every
# twenty or so and missed the short peaks of a run of a few seconds).
measure() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" </dev/null >"$work/out" 2>/dev/null &
    local pid=$! peak=0 child="" key value unit tick
    exec {tick}<> <(:)
    while kill -0 "$pid" 2>/dev/null; do
        if [ -z "$child" ]; then
            read -r child _ 2>/dev/null <"/proc/$pid/task/$pid/children"
        fi
        if [ -n "$child" ]; then
            while read -r key value unit; do
                if [ "$key" = "RssAnon:" ]; then
                    [ "$value" -gt "$peak" ] && peak=$value
                    break
                fi
            done 2>/dev/null <"/proc/$child/status"
        fi
        read -r -t 0.002 -u "$tick" _ || true
    done
    exec {tick}<&-
    wait "$pid" || true
    awk -v anon="$peak" '{printf "%s %.2f %s %s\n", $1, $2 + $3, $4, anon}' "$work/time"
}

printf "%s processors; kav %s\n" "$(nproc)" "$kav"
for size in $sizes; do
    if [ -n "$given" ]; then
        tree=$given
        echo
        echo "tree: $tree"
    else
        tree="$work/tree-$size"
        echo
        echo "generating: $work/scale generate $tree $size 1"
        start=$(date +%s)
        "$work/scale" generate "$tree" "$size" 1
        echo "generated in $(( $(date +%s) - start )) s"
        sleep 2
    fi
    cache="$work/cache-$size"
    declare -a rows=(first kav off find)
    [ -n "$fd_tool" ] && rows+=(fd)
    rows+=(floor1 floor2 statx2)
    [ -n "$only" ] && read -r -a rows <<<"$only"
    echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    printf "%-7s %10s %10s %10s %10s %8s\n" row "wall s" "cpu s" "rss KiB" "anon KiB" found
    for row in "${rows[@]}"; do
        case $row in
            first) cmd=(env "XDG_CACHE_HOME=$cache-first" "KAV_DRIVES=C=$tree" "$kav" C: "$name") ;;
            kav) cmd=(env "XDG_CACHE_HOME=$cache" "KAV_DRIVES=C=$tree" "$kav" C: "$name") ;;
            off) cmd=(env KAV_CACHE=off "KAV_DRIVES=C=$tree" "$kav" C: "$name") ;;
            find) cmd=(find "$tree" -xdev -type d "(" -iname "$name" -o -iname "$name.*" ")") ;;
            fd) cmd=("$fd_tool" --unrestricted --type d --ignore-case --one-file-system --glob "{$name,$name.*}" "$tree") ;;
            floor1) cmd=("$work/scale" floor "$tree" 1) ;;
            floor2) cmd=("$work/scale" floor "$tree" 2) ;;
            statx2) cmd=("$work/scale" statx "$tree" 2) ;;
        esac
        [ "$row" = first ] && rm -rf "$cache-first"
        "${cmd[@]}" </dev/null >/dev/null 2>&1 || true  # warm-up (and, for kav, the kept listings)
        [ "$row" = first ] && rm -rf "$cache-first"
        read -r wall cpu rss anon < <(measure "${cmd[@]}")
        case $row in
            floor*|statx*) read -r found secs <"$work/out"; [ "$row" = statx2 ] && wall=$secs ;;
            *) found=$(wc -l <"$work/out") ;;
        esac
        printf "%-7s %10s %10s %10s %10s %8s\n" "$row" "$wall" "$cpu" "$rss" "$anon" "$found"
    done
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "kept file: $(cat "$cache"/kav/dirs-* 2>/dev/null | wc -c) bytes"
    rm -rf "$cache" "$cache-first"
    [ "$keep" = 1 ] || [ -n "$given" ] || rm -rf "$tree"
done
