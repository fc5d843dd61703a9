#!/usr/bin/env bash
# The host search against find (and fd where installed) on one generated tree.
#
#   bench/search.sh [-d DIRS] [-f FILES] [-m MATCHES] [-r RUNS] [-k KAV] [-t TMPDIR] [-T TREE] [-c] [-K] [-u]
#
# Makes a tree under a temporary directory (or uses TREE, made by an earlier -K
# run), checks that every tool finds the same set of directories, then times RUNS
# runs of each (after one warm-up run) and prints the median and best time, the
# peak memory and kav's ratio to each other tool. -c drops the kernel's caches
# (page cache, dentries and inodes) before every run instead of warming them
# (needs root). -K keeps the tree. -u: the text tree,
# a third of its directory names beyond ASCII, and the question ÉTÉ instead of
# TARGET. kav keeps its directory listings in a folder of the run (rows kav,
# first), never in the user's cache. See bench/README.md.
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
cold=0
given_tree=""
text=0
while getopts "d:f:m:r:k:t:T:cKu" opt; do
    case $opt in
        d) dirs=$OPTARG ;;
        f) files=$OPTARG ;;
        m) matches=$OPTARG ;;
        r) runs=$OPTARG ;;
        k) kav=$OPTARG ;;
        t) tmp=$OPTARG ;;
        T) given_tree=$OPTARG ;;
        c) cold=1 ;;
        K) keep=1 ;;
        u) text=1 ;;
        *) sed -n '2,11p' "$0"; exit 2 ;;
    esac
done

work=$(mktemp -d "$tmp/kav-bench.XXXXXX")
cleanup() {
    if [ -n "$given_tree" ] || [ "$keep" = 0 ]; then rm -rf "$work"; else echo "tree kept in $work/tree"; fi
}
trap cleanup EXIT

# kav: the given binary, else build/kav (built when missing).
if [ -z "$kav" ]; then
    kav="$repo/build/kav"
    if [ ! -x "$kav" ]; then
        echo "building kav in $repo/build ..."
        # g++ 12 gives false -Wrestrict warnings on some string code at -O3.
        cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAV_TESTS=OFF \
            -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
        cmake --build "$repo/build" --target kav >/dev/null
    fi
fi
[ -x "$kav" ] || { echo "no kav binary at $kav" >&2; exit 1; }

if [ "$cold" = 1 ]; then
    sync
    if ! { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
        echo "cannot drop the caches (not permitted here): use a tree larger than memory instead" >&2
        exit 1
    fi
fi

c++ -std=c++20 -O2 -I "$here/../src" -o "$work/floor" "$here/floor.cpp"
if [ -n "$given_tree" ]; then
    tree=$given_tree
    [ -d "$tree" ] || { echo "no tree at $tree" >&2; exit 1; }
else
    tree="$work/tree"
    echo "generating $dirs directories and $files files under $tree$([ "$text" = 1 ] && echo ", a third of the names beyond ASCII") ..."
    "$work/floor" "$([ "$text" = 1 ] && echo generate-text || echo generate)" "$tree" "$dirs" "$files" "$matches"
    # kav keeps a listing only when read two seconds after its directory changed.
    sleep 2
fi

fd_tool=""
for candidate in fdfind fd; do
    if command -v "$candidate" >/dev/null 2>&1; then fd_tool=$candidate; break; fi
done

# The same question to every tool: directories named TARGET or TARGET.anything,
# any case, on the tree's own file system, links not followed, hidden included.
# kav: a repeated search, its directory listings kept by the search before;
# first: the search that keeps them (none kept before each run); off: the plain
# walk (KAV_CACHE=off), as kav1 on one thread.
if [ "$text" = 1 ]; then
    # The text tree: a question beyond ASCII, so that every name is compared
    # as text; find needs a UTF-8 locale to fold the case of É.
    question="ÉTÉ"
    cmd_find=(env LC_ALL=C.UTF-8 find "$tree" -xdev -type d "(" -iname "été" -o -iname "été.*" ")")
    cmd_fd=("$fd_tool" --unrestricted --type d --ignore-case --one-file-system '^été(\..*)?$' "$tree")
else
    question="TARGET"
    cmd_find=(find "$tree" -xdev -type d "(" -iname target -o -iname "target.*" ")")
    cmd_fd=("$fd_tool" --unrestricted --type d --ignore-case --one-file-system '^target(\..*)?$' "$tree")
fi
cmd_kav=(env "XDG_CACHE_HOME=$work/cache" "KAV_DRIVES=C=$tree" "$kav" C: "$question")
cmd_first=(env "XDG_CACHE_HOME=$work/cache-first" "KAV_DRIVES=C=$tree" "$kav" C: "$question")
before_first() { rm -rf "$work/cache-first"; }
cmd_off=(env "KAV_CACHE=off" "KAV_DRIVES=C=$tree" "$kav" C: "$question")
cmd_kav1=(env "KAV_CACHE=off" "KAV_WALK_THREADS=1" "KAV_DRIVES=C=$tree" "$kav" C: "$question")
cmd_floor=("$work/floor" "$tree")
"$work/floor" "$tree" >"$work/floor.count"
run() { local -n cmd="cmd_$1"; "${cmd[@]}" </dev/null 2>/dev/null; }

tools=(kav first off kav1 find)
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
    if declare -F "before_$1" >/dev/null; then "before_$1"; fi
    if [ "$cold" = 1 ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    fi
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

echo "$(nproc) processors; $([ "$cold" = 1 ] && echo "caches dropped before every run" || echo "warm cache"); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "\n%-6s %12s %12s %12s\n" tool "median s" "best s" "peak KiB"
declare -A med best mem
for t in "${tools[@]}" floor; do
    [ "$cold" = 1 ] || measure "$t" >/dev/null  # warm-up
    : >"$work/times.$t"
    : >"$work/mems.$t"
    for ((i = 0; i < runs; i++)); do
        read -r us kb < <(measure "$t")
        echo "$us" >>"$work/times.$t"
        echo "$kb" >>"$work/mems.$t"
    done
    med[$t]=$(median <"$work/times.$t")
    best[$t]=$(sort -n "$work/times.$t" | head -1)
    mem[$t]=$(sort -n "$work/mems.$t" | tail -1)
    printf "%-6s %12.3f %12.3f %12s\n" "$t" "$(awk -v us="${med[$t]}" 'BEGIN {print us / 1e6}')" \
        "$(awk -v us="${best[$t]}" 'BEGIN {print us / 1e6}')" "${mem[$t]}"
done

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
kept=$(cat "$work"/cache/kav/dirs-* | wc -c)
name_bytes=$(find "$tree" -mindepth 1 -xdev -type d -printf '%f\0' | wc -c)
echo "kept listings: $kept bytes for $(cat "$work/floor.count") directories; their names $name_bytes bytes" \
    "(each with its end byte): $(awk -v k="$kept" -v n="$name_bytes" -v d="$(cat "$work/floor.count")" \
    'BEGIN {printf "%.1f", (k - n) / d}') bytes a directory besides"
echo
for t in "${tools[@]}" floor; do
    [ "$t" = kav ] && continue
    printf "kav / %-5s time %.2f (best %.2f)  memory %.2f\n" "$t" \
        "$(awk -v a="${med[kav]}" -v b="${med[$t]}" 'BEGIN {print a / b}')" \
        "$(awk -v a="${best[kav]}" -v b="${best[$t]}" 'BEGIN {print a / b}')" \
        "$(awk -v a="${mem[kav]}" -v b="${mem[$t]}" 'BEGIN {print (b > 0 ? a / b : 0)}')"
done
printf "first / off  time %.2f (best %.2f)  (keeping the listings against the plain walk)\n" \
    "$(awk -v a="${med[first]}" -v b="${med[off]}" 'BEGIN {print a / b}')" \
    "$(awk -v a="${best[first]}" -v b="${best[off]}" 'BEGIN {print a / b}')"
