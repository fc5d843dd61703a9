#!/bin/bash
# A longer fuzz campaign: builds the libFuzzer targets (clang) into build-fuzz
# and runs each target in turn for the given seconds, one process at a time.
#   fuzz/campaign.sh [seconds-per-target] [target...]
# New inputs go to build-fuzz/campaign/<target>/; the corpus in the repository
# is only read. A fault leaves its input as build-fuzz/<target>-crash-*.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shift $(( $# > 0 ? 1 : 0 ))
dir="$here/build-fuzz"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd "$here/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
if [ ! -f "$dir/build.ninja" ]; then
  CXX=clang++ cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_FUZZ=ON >/dev/null || exit 1
fi
ninja -C "$dir" -j "${KAV_JOBS:-2}" "${targets[@]}" || exit 1
status=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/campaign/$t"
  dict=()
  [ -f "$here/fuzz/dict/$t.dict" ] && dict=(-dict="$here/fuzz/dict/$t.dict")
  if "$dir/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/$t-" "${dict[@]}" "$dir/campaign/$t" "$here/fuzz/corpus/$t" >"$dir/$t.log" 2>&1; then
    echo "$t: $(grep -E 'stat::number_of_executed_units' "$dir/$t.log" | awk '{print $2}') runs," \
         "$(grep -oE 'cov: [0-9]+' "$dir/$t.log" | tail -1), no fault"
  else
    echo "$t: FAULT (see $dir/$t.log)"; tail -n 20 "$dir/$t.log"; status=1
  fi
done
exit $status
