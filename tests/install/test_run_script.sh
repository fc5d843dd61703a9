#!/usr/bin/env bash
# The ./run script in a folder of its own, with cmake and ninja stood in for by
# small scripts that say what they do: the first run builds kav, then kavcfg,
# shows the configure and build progress on standard error and kav's output
# alone on standard output, and offers the settings file when there is none;
# a later run builds quietly; ./run --init runs kavcfg init; a failed build is
# shown and stops the run.
set -u
source_dir="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # description, command...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

mkdir -p "$work/tree" "$work/bin" "$work/home" "$work/here"
# No settings file of the user's own: the offer depends on there being none.
export HOME="$work/home"
unset XDG_CONFIG_HOME
cd "$work/here"
cp "$source_dir/run" "$work/tree/run"
cat >"$work/bin/cmake" <<'SCRIPT'
#!/usr/bin/env bash
while [ $# -gt 0 ]; do [ "$1" = -B ] && build="$2"; shift; done
mkdir -p "$build" && : >"$build/build.ninja"
echo "-- Configuring done"
SCRIPT
# ninja -C BUILD TARGET...: each target a script that says its name and words;
# every call is written to BUILD/ninja.log.
cat >"$work/bin/ninja" <<'SCRIPT'
#!/usr/bin/env bash
build="$2"
shift 2
echo "$*" >>"$build/ninja.log"
[ -f "$build/../fail" ] && { echo "FAILED: kav.cpp.o"; exit 1; }
work=
for target in "$@"; do
  [ -x "$build/$target" ] && continue
  work=1
  echo "[1/2] Building CXX object $target.cpp.o"
  printf '#!/bin/sh\necho "%s $*"\n' "$(tr a-z A-Z <<<"$target")" >"$build/$target" && chmod +x "$build/$target"
  echo "[2/2] Linking CXX executable $target"
done
[ -n "$work" ] || echo "ninja: no work to do."
SCRIPT
chmod +x "$work/bin/cmake" "$work/bin/ninja"
export PATH="$work/bin:$PATH"

out=$("$work/tree/run" --version 2>"$work/err"); rc=$?
check "first run: exit 0" test "$rc" -eq 0
check "first run: kav's output alone on standard output" test "$out" = "KAV --version"
check "first run: the configure on standard error" grep -q "Configuring done" "$work/err"
check "first run: the build's progress on standard error" grep -q "\[2/2\] Linking CXX executable kav$" "$work/err"
check "first run: kav built first, then kavcfg" test "$(cat "$work/tree/build/ninja.log")" = "$(printf 'kav\nkavcfg')"
check "first run: the settings file offered" grep -q "./run --init writes one" "$work/err"

out=$("$work/tree/run" a b 2>"$work/err"); rc=$?
check "later run: exit 0" test "$rc" -eq 0
check "later run: kav's output" test "$out" = "KAV a b"
check "later run: nothing on standard error" test ! -s "$work/err"
check "later run: kav and kavcfg brought up to date" test "$(tail -n 1 "$work/tree/build/ninja.log")" = "kav kavcfg"

out=$("$work/tree/run" --init --force 2>"$work/err"); rc=$?
check "--init: exit 0" test "$rc" -eq 0
check "--init: kavcfg init runs with the words that follow" test "$out" = "KAVCFG init --force"
check "--init: nothing on standard error" test ! -s "$work/err"

# A first build where a settings file is there already offers nothing.
rm -rf "$work/tree/build"
mkdir -p "$HOME/.config/kav" && : >"$HOME/.config/kav/MOL.CFG"
out=$("$work/tree/run" x 2>"$work/err"); rc=$?
check "first run with settings: kav's output" test "$out" = "KAV x"
check "first run with settings: nothing offered" bash -c '! grep -q "run --init" "$1"' _ "$work/err"

touch "$work/tree/fail"
out=$("$work/tree/run" a 2>"$work/err"); rc=$?
check "failed build: exit 1" test "$rc" -eq 1
check "failed build: kav not run" test -z "$out"
check "failed build: the failure shown" grep -q "FAILED: kav.cpp.o" "$work/err"

[ "$fail" -eq 0 ] && echo "run test passed"
exit "$fail"
