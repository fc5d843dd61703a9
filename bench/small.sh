#!/usr/bin/env bash
# A small search beside a whole drive's kept listings: `kav ./work` in a folder
# of about 100 directories, inside a tree whose kept file holds DIRS
# directories, against the same search with KAV_CACHE=off. See bench/README.md.
#
#   bench/small.sh [-s DIRS] [-k KAV] [-t TMPDIR] [-r RUNS] [-T TREE]
#
# Generates the tree (bench/scale.cpp; or uses TREE, made by `scale generate`),
# adds small/ (10 x 9 directories), leaves it two seconds, searches the whole
# tree twice (the kept file), then runs the small search RUNS times each way,
# in turns, and prints the median wall time and the mean processor time (user
# + system) of a call, with the kept file's size and the load average.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
size=1000000
kav="$repo/build/kav"
tmp="${TMPDIR:-/tmp}"
runs=20
tree=""
while getopts "s:k:t:r:T:" opt; do
    case $opt in
        s) size=$OPTARG ;;
        k) kav=$OPTARG ;;
        t) tmp=$OPTARG ;;
        r) runs=$OPTARG ;;
        T) tree=$OPTARG ;;
        *) sed -n '2,12p' "$0"; exit 2 ;;
    esac
done
[ -x "$kav" ] || { echo "no kav binary at $kav (give one with -k)" >&2; exit 1; }
kav=$(cd "$(dirname "$kav")" && pwd)/$(basename "$kav")

work=$(mktemp -d "$tmp/kav-small.XXXXXX")
cleanup() { rm -rf "$work"; [ -n "${small:-}" ] && rm -rf "$small"; }
trap cleanup EXIT
if [ -z "$tree" ]; then
    c++ -std=c++20 -O2 -pthread -I "$repo/src" -o "$work/scale" "$here/scale.cpp"
    tree="$work/tree"
    echo "generating: scale generate $tree $size 1"
    "$work/scale" generate "$tree" "$size" 1
fi
small="$tree/small"
rm -rf "$small"
for a in 0 1 2 3 4 5 6 7 8 9; do
    for b in 1 2 3 4 5 6 7 8 9; do mkdir -p "$small/d$a/e$b"; done
done
mkdir -p "$small/d3/e4/work"
sleep 2
cache="$work/cache"
env "XDG_CACHE_HOME=$cache" "KAV_DRIVES=C=$tree" "$kav" C: target </dev/null >/dev/null 2>&1
env "XDG_CACHE_HOME=$cache" "KAV_DRIVES=C=$tree" "$kav" C: target </dev/null >/dev/null 2>&1
echo "kept file: $(cat "$cache"/kav/dirs-* 2>/dev/null | wc -c) bytes; small: $(find "$small" -type d | wc -l) directories"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# One call: "wall cpu" appended to FILE.
one() {
    local file=$1
    shift
    local TIMEFORMAT='%3R %3U %3S'
    { time (cd "$small" && env "$@" "$kav" ./work </dev/null >"$work/out" 2>/dev/null); } 2>"$work/t"
    grep -q "/work$" "$work/out" || echo "missed the match: $*" >&2
    awk '{printf "%s %.3f\n", $1, $2 + $3}' "$work/t" >>"$file"
}
: >"$work/kept"
: >"$work/off"
for ((i = 0; i < runs; i++)); do
    one "$work/kept" "XDG_CACHE_HOME=$cache"
    one "$work/off" KAV_CACHE=off
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
summary() {
    sort -n "$1" | awk -v name="$2" '{w[NR] = $1; c += $2} END {
        printf "%-8s median wall %.3f s, mean cpu %.4f s (%d calls)\n", name, w[int((NR + 1) / 2)], c / NR, NR }'
}
summary "$work/kept" kept
summary "$work/off" off
