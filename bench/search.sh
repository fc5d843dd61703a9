#!/usr/bin/env bash
# The host search against find (and fd where installed) on one generated tree.
#
#   bench/search.sh [-d DIRS] [-f FILES] [-m MATCHES] [-r RUNS] [-k KAV] [-t TMPDIR] [-K]
#
# Makes a tree under a temporary directory, checks that every tool finds the same
# set of directories, then times RUNS runs of each (after one warm-up run) and
# prints the median time, the peak memory and kav's ratio to each other tool.
# -K keeps the tree. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
dirs=100000
files=400000
matches=300
runs=5
kav=""
tmp="${TMPDIR:-/tmp}"
keep=0
while getopts "d:f:m:r:k:t:K" opt; do
    case $opt in
        d) dirs=$OPTARG ;;
        f) files=$OPTARG ;;
        m) matches=$OPTARG ;;
        r) runs=$OPTARG ;;
        k) kav=$OPTARG ;;
        t) tmp=$OPTARG ;;
        K) keep=1 ;;
        *) sed -n '2,12p' "$0"; exit 2 ;;
    esac
done

work=$(mktemp -d "$tmp/kav-bench.XXXXXX")
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$work"; else echo "tree kept in $work/tree"; fi; }
trap cleanup EXIT

# kav: the given binary, else build/kav (built when missing).
if [ -z "$kav" ]; then
    kav="$repo/build/kav"
    if [ ! -x "$kav" ]; then
        echo "building kav in $repo/build ..."
        cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAV_TESTS=OFF >/dev/null
        cmake --build "$repo/build" --target kav >/dev/null
    fi
fi
[ -x "$kav" ] || { echo "no kav binary at $kav" >&2; exit 1; }

c++ -std=c++20 -O2 -o "$work/floor" "$here/floor.cpp"
tree="$work/tree"
echo "generating $dirs directories and $files files under $tree ..."
"$work/floor" generate "$tree" "$dirs" "$files" "$matches"

fd_tool=""
for candidate in fdfind fd; do
    if command -v "$candidate" >/dev/null 2>&1; then fd_tool=$candidate; break; fi
done

# The same question to every tool: directories named TARGET or TARGET.anything,
# any case, on the tree's own file system, links not followed, hidden included.
cmd_kav=(env "KAV_DRIVES=C=$tree" "$kav" C: TARGET)
cmd_find=(find "$tree" -xdev -type d "(" -iname target -o -iname "target.*" ")")
cmd_fd=("$fd_tool" --unrestricted --type d --ignore-case --one-file-system '^target(\..*)?$' "$tree")
cmd_floor=("$work/floor" "$tree")
run() { local -n cmd="cmd_$1"; "${cmd[@]}" </dev/null 2>/dev/null; }

tools=(kav find)
[ -n "$fd_tool" ] && tools+=(fd)

# Same answers first (as sorted sets; a trailing / from fd is dropped).
for t in "${tools[@]}"; do
    run "$t" | sed 's:/$::' | sort >"$work/answer.$t"
done
count=$(wc -l <"$work/answer.kav")
for t in "${tools[@]}"; do
    if ! cmp -s "$work/answer.kav" "$work/answer.$t"; then
        echo "kav and $t disagree:" >&2
        diff "$work/answer.kav" "$work/answer.$t" | head -20 >&2
        exit 1
    fi
done
[ "$count" -gt 0 ] || { echo "no directory found by any tool: nothing to compare" >&2; exit 1; }
echo "all tools find the same $count directories"

have_time=0
[ -x /usr/bin/time ] && have_time=1

# One timed run: wall microseconds and peak resident kilobytes.
measure() {
    local -n cmd="cmd_$1"
    local start end kb
    start=$(date +%s%N)
    if [ "$have_time" = 1 ]; then
        /usr/bin/time -f %M -o "$work/mem" "${cmd[@]}" </dev/null >/dev/null 2>/dev/null || true
        end=$(date +%s%N)
        kb=$(tail -1 "$work/mem")
    else
        "${cmd[@]}" </dev/null >/dev/null 2>/dev/null &
        local pid=$! peak=0 now
        while kill -0 "$pid" 2>/dev/null; do
            now=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
            [ "${now:-0}" -gt "$peak" ] && peak=$now
            sleep 0.005
        done
        wait "$pid" || true
        end=$(date +%s%N)
        kb=$peak
    fi
    echo "$(( (end - start) / 1000 )) $kb"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf "\n%-6s %12s %12s\n" tool "median s" "peak KiB"
declare -A med mem
for t in "${tools[@]}" floor; do
    measure "$t" >/dev/null  # warm-up
    : >"$work/times.$t"
    : >"$work/mems.$t"
    for ((i = 0; i < runs; i++)); do
        read -r us kb < <(measure "$t")
        echo "$us" >>"$work/times.$t"
        echo "$kb" >>"$work/mems.$t"
    done
    med[$t]=$(median <"$work/times.$t")
    mem[$t]=$(sort -n "$work/mems.$t" | tail -1)
    printf "%-6s %12.3f %12s\n" "$t" "$(awk -v us="${med[$t]}" 'BEGIN {print us / 1e6}')" "${mem[$t]}"
done

echo
for t in "${tools[@]}" floor; do
    [ "$t" = kav ] && continue
    printf "kav / %-5s time %.2f  memory %.2f\n" "$t" \
        "$(awk -v a="${med[kav]}" -v b="${med[$t]}" 'BEGIN {print a / b}')" \
        "$(awk -v a="${mem[kav]}" -v b="${mem[$t]}" 'BEGIN {print (b > 0 ? a / b : 0)}')"
done
