#!/usr/bin/env bash
# The ./run script in a folder of its own, with cmake and ninja stood in for by
# small scripts that say what they do: the first run shows the configure and
# build progress on standard error and kav's output alone on standard output;
# a later run builds quietly; a failed build is shown and stops the run.
set -u
source_dir="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # description, command...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

mkdir -p "$work/tree" "$work/bin"
cp "$source_dir/run" "$work/tree/run"
cat >"$work/bin/cmake" <<'SCRIPT'
#!/usr/bin/env bash
while [ $# -gt 0 ]; do [ "$1" = -B ] && build="$2"; shift; done
mkdir -p "$build" && : >"$build/build.ninja"
echo "-- Configuring done"
SCRIPT
cat >"$work/bin/ninja" <<'SCRIPT'
#!/usr/bin/env bash
build="$2"
[ -f "$build/../fail" ] && { echo "FAILED: kav.cpp.o"; exit 1; }
if [ -x "$build/kav" ]; then echo "ninja: no work to do."; exit 0; fi
echo "[1/2] Building CXX object kav.cpp.o"
printf '#!/bin/sh\necho "KAV $*"\n' >"$build/kav" && chmod +x "$build/kav"
echo "[2/2] Linking CXX executable kav"
SCRIPT
chmod +x "$work/bin/cmake" "$work/bin/ninja"
export PATH="$work/bin:$PATH"

out=$("$work/tree/run" --version 2>"$work/err"); rc=$?
check "first run: exit 0" test "$rc" -eq 0
check "first run: kav's output alone on standard output" test "$out" = "KAV --version"
check "first run: the configure on standard error" grep -q "Configuring done" "$work/err"
check "first run: the build's progress on standard error" grep -q "\[2/2\] Linking" "$work/err"

out=$("$work/tree/run" a b 2>"$work/err"); rc=$?
check "later run: exit 0" test "$rc" -eq 0
check "later run: kav's output" test "$out" = "KAV a b"
check "later run: nothing on standard error" test ! -s "$work/err"

touch "$work/tree/fail"
out=$("$work/tree/run" a 2>"$work/err"); rc=$?
check "failed build: exit 1" test "$rc" -eq 1
check "failed build: kav not run" test -z "$out"
check "failed build: the failure shown" grep -q "FAILED: kav.cpp.o" "$work/err"

[ "$fail" -eq 0 ] && echo "run test passed"
exit "$fail"
