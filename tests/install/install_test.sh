#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets: the
# programs run, the manual pages render, the shell functions parse, and a
# settings file written by kavcfg is the one kav reads.
set -u
build="$1"
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
fail=0
check() {  # description, command...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAILED: install"; exit 1; }

check "kav installed" test -x "$prefix/bin/kav"
check "kavcfg installed" test -x "$prefix/bin/kavcfg"
usage=$(cd "$work" && "$prefix/bin/kav" </dev/null 2>&1); rc=$?
check "kav without arguments exits 0" test "$rc" -eq 0
check "kav prints its usage" grep -q "Format is KAV" <<<"$usage"

for page in kav kavcfg; do
  check "$page.1 installed" test -f "$prefix/share/man/man1/$page.1"
  if command -v man >/dev/null 2>&1; then
    out=$(MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>&1)
    check "man -l $page.1 renders" grep -q "NAME" <<<"$out"
    check "man -l $page.1 has no warnings" bash -c '! grep -qi warning <<<"$1"' _ "$out"
  fi
done

shells="$prefix/share/kav/shell"
check "bash function parses" bash -n "$shells/kav.bash"
if command -v zsh >/dev/null 2>&1; then check "zsh function parses" zsh -n "$shells/kav.zsh"
else check "zsh function installed" test -f "$shells/kav.zsh"; fi
if command -v fish >/dev/null 2>&1; then check "fish function parses" fish -n "$shells/kav.fish"
else check "fish function installed" test -f "$shells/kav.fish"; fi

# A settings file from kavcfg is found in the current directory and read.
mkdir -p "$work/tree/alpha/target" "$work/tree/beta"
check "kavcfg init" "$prefix/bin/kavcfg" --file "$work/MOL.CFG" init
check "kavcfg set" "$prefix/bin/kavcfg" --file "$work/MOL.CFG" set excluded-drives Q
check "settings file is 1200 bytes" test "$(stat -c %s "$work/MOL.CFG")" -eq 1200
out=$(cd "$work" && KAV_DRIVES="C=$work" "$prefix/bin/kav" C: target </dev/null 2>&1); rc=$?
check "kav finds the directory" grep -qx "$work/tree/alpha/target" <<<"$out"
check "kav used the settings file" bash -c '! grep -q "Config file was not found" <<<"$1"' _ "$out"
check "kav read the excluded drives" grep -q "Excluded drives=\[Q\]" <<<"$out"
check "kav exit code 0" test "$rc" -eq 0

# A damaged settings file stops kav with exit code 1.
printf 'NOT-A-CONFIG' | dd of="$work/MOL.CFG" conv=notrunc status=none
out=$(cd "$work" && KAV_DRIVES="C=$work" "$prefix/bin/kav" C: target </dev/null 2>&1); rc=$?
check "corrupt settings: exit 1" test "$rc" -eq 1
check "corrupt settings: message" grep -q "is corrupt" <<<"$out"

[ "$fail" -eq 0 ] && echo "install test passed"
exit "$fail"
