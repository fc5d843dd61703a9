#!/usr/bin/env bash
# Builds and installs kav with the README's install commands into temporary
# folders, on a configuration that cannot see GoogleTest (an install builds no
# tests), and checks what a user gets: the programs and the finder script run,
# the manual pages render, the shell functions parse, the README's shell lines
# load them while they are installed and do nothing once they are gone, a
# settings file written by kavcfg is the one kav reads, and the README's
# uninstall removes everything the install wrote.
set -u
source_dir="$1"
build=$(mktemp -d)
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$build" "$prefix" "$work"' EXIT
fail=0
check() {  # description, command...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

# The README's commands, with this run's folders for build/ and ~/.local.
commands=$(sed -n '/^## Install/,/^#/p' "$source_dir/README.md" | grep -E '^    (cmake|ninja) ' |
           sed -e 's/#.*//' -e "s| -B build| -B \"\$build\"|; s| -C build| -C \"\$build\"|; s|--install build|--install \"\$build\"|" \
               -e "s|~/.local|\"\$prefix\"|" -e 's|-DCMAKE_BUILD_TYPE=Release|& -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|')
check "the README has the three install commands" test "$(grep -c . <<<"$commands")" -eq 3
echo "$commands"
( cd "$source_dir" && eval "$commands" ) >"$work/install.log" 2>&1 || { cat "$work/install.log"; echo "FAILED: install"; exit 1; }
check "the install built no tests" bash -c '! grep -qi gtest "$1/build.ninja"' _ "$build"

check "kav installed" test -x "$prefix/bin/kav"
check "kavcfg installed" test -x "$prefix/bin/kavcfg"
check "kav-finder installed" test -x "$prefix/bin/kav-finder"
check "kav --version" grep -qE '^kav [0-9]+\.[0-9]+ \(built ' <<<"$("$prefix/bin/kav" --version)"
check "kav --help" grep -q "Format is KAV" <<<"$("$prefix/bin/kav" --help)"
check "kavcfg --version" grep -qE '^kavcfg [0-9]+\.[0-9]+ ' <<<"$("$prefix/bin/kavcfg" --version)"
usage=$(cd "$work" && "$prefix/bin/kav" </dev/null 2>&1); rc=$?
check "kav without arguments exits 0" test "$rc" -eq 0
check "kav prints its usage" grep -q "Format is KAV" <<<"$usage"

for page in kav kavcfg kav-finder; do
  check "$page.1 installed" test -f "$prefix/share/man/man1/$page.1"
  if command -v man >/dev/null 2>&1; then
    # The page itself may speak of warnings: only what the formatter says on
    # standard error counts.
    out=$(MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>"$work/man.err")
    check "man -l $page.1 renders" grep -q "NAME" <<<"$out"
    check "man -l $page.1 has no warnings" bash -c '! grep -qi warning "$1"' _ "$work/man.err"
  fi
done

shells="$prefix/share/kav/shell"
check "bash function parses" bash -n "$shells/kav.bash"
if command -v zsh >/dev/null 2>&1; then check "zsh function parses" zsh -n "$shells/kav.zsh"
else check "zsh function installed" test -f "$shells/kav.zsh"; fi
if command -v fish >/dev/null 2>&1; then check "fish function parses" fish -n "$shells/kav.fish"
else check "fish function installed" test -f "$shells/kav.fish"; fi

# The README's start-up lines, with this run's folder for ~/.local, each in its
# shell without the user's own configuration: they load the function.
home="$work/home"
mkdir -p "$home"
startup_lines=$(sed -n '/^### Going there/,/^#/p' "$source_dir/README.md" | sed -n "s/^    echo '\(.*\)' >> .*/\1/p" |
                sed "s|~/.local|$prefix|g")
check "the README has a start-up line for each shell" test "$(grep -c . <<<"$startup_lines")" -eq 3
startup() {  # shell: its start-up line run, then what kav is
  local line
  case $1 in
    bash) line=$(grep -m1 'kav\.bash' <<<"$startup_lines"); HOME=$home bash --norc --noprofile -c "$line"$'\n''type -t kav' 2>&1 ;;
    zsh) line=$(grep -m1 'kav\.zsh' <<<"$startup_lines"); HOME=$home zsh -f -c "$line"$'\n''whence -w kav' 2>&1 ;;
    fish) line=$(grep -m1 'kav\.fish' <<<"$startup_lines"); HOME=$home fish --no-config -c "$line"$'\n''functions -q kav; and echo kav: function' 2>&1 ;;
  esac
}
start_shells=bash
for sh in zsh fish; do command -v $sh >/dev/null 2>&1 && start_shells="$start_shells $sh"; done
for sh in $start_shells; do
  out=$(startup $sh)
  check "$sh start-up line loads the function" grep -q function <<<"$out"
done

# The finder: its usage, and names that hold a line end arrive whole.
out=$("$prefix/bin/kav-finder" --help 2>&1); rc=$?
check "kav-finder --help: exit 0" test "$rc" -eq 0
check "kav-finder --help: the usage" grep -q "^usage: kav-finder" <<<"$out"
mkdir -p "$work/names/.git/objects" "$work/names/sub"
touch "$work/names/two"$'\n'"lines" "$work/names/sub/plain" "$work/names/.git/objects/a1" "$work/names/.git/HEAD"
out=$(PAGER=cat "$prefix/bin/kav-finder" "$work/names/*.*" /+ </dev/null | sort)
check "kav-finder: a name with a line end is one line, .git left out" test "$out" = \
  "$(printf '%s\n' "\$'$work/names/two\\nlines'" "$work/names/sub/plain" | sort)"
out=$(PAGER=cat "$prefix/bin/kav-finder" --all "$work/names/*.*" /+ </dev/null)
check "kav-finder --all: .git listed" grep -qx "$work/names/.git/HEAD" <<<"$out"
# fzf gets the names NUL-separated and its choice goes whole to the pager.
mkdir -p "$work/fzf-bin"
cat >"$work/fzf-bin/fzf" <<'SCRIPT'
#!/bin/sh
case " $* " in *" --read0 "*) ;; *) exit 2 ;; esac
tr '\0' '\n' >/dev/null
printf '%s\n' "$KAV_TEST_CHOICE"
SCRIPT
cat >"$work/fzf-bin/show" <<'SCRIPT'
#!/bin/sh
printf '%s' "$1" >"$KAV_TEST_SHOWN"
SCRIPT
chmod +x "$work/fzf-bin/fzf" "$work/fzf-bin/show"
if command -v script >/dev/null 2>&1; then
  choice="$work/names/two"$'\n'"lines"
  : >"$work/shown"
  # Once chosen, the stand-in fzf is made to fail (as Esc does), ending the finder.
  KAV_TEST_CHOICE=$choice KAV_TEST_SHOWN="$work/shown" PAGER="$work/fzf-bin/show" PATH="$work/fzf-bin:$PATH" \
    script -qec "sh -c 'sh \"\$0\" \"\$1\" /+; :' '$prefix/bin/kav-finder' '$work/names/*.*'" /dev/null </dev/null >/dev/null 2>&1 &
  finder=$!
  for _ in $(seq 100); do [ -s "$work/shown" ] && break; sleep 0.1; done
  kill "$finder" 2>/dev/null; wait "$finder" 2>/dev/null
  check "kav-finder: fzf's choice goes whole to the pager" test "$(cat "$work/shown")" = "$choice"
fi

# A settings file from kavcfg is found in the current directory and read.
mkdir -p "$work/tree/alpha/target" "$work/tree/beta"
check "kavcfg init" "$prefix/bin/kavcfg" --file "$work/MOL.CFG" init
check "kavcfg set" "$prefix/bin/kavcfg" --file "$work/MOL.CFG" set excluded-drives Q
check "settings file is 1200 bytes" test "$(stat -c %s "$work/MOL.CFG")" -eq 1200
check "kavcfg init wrote the installed finder" grep -q "^finder  *$prefix/bin/kav-finder\$" \
  <<<"$("$prefix/bin/kavcfg" --file "$work/MOL.CFG" show)"

# The finder lists the files of the directory kav hands it (piped: into the pager).
mkdir -p "$work/files/a b/sub"
touch "$work/files/a b/top.txt" "$work/files/a b/sub/deep.txt"
out=$(PAGER=cat "$prefix/bin/kav-finder" "$work/files/a b/*.*" /+ </dev/null)
check "finder lists every file below" test "$(sort <<<"$out")" = "$(printf '%s\n' "$work/files/a b/sub/deep.txt" "$work/files/a b/top.txt")"
out=$(PAGER=cat "$prefix/bin/kav-finder" "$work/files/a b/*.*" /+ /SD </dev/null)
check "finder with /SD lists the directory's own files" test "$out" = "$work/files/a b/top.txt"
# -v: the drive messages, which a piped run leaves out otherwise.
out=$(cd "$work" && KAV_DRIVES="C=$work" "$prefix/bin/kav" -v C: target </dev/null 2>&1); rc=$?
check "kav finds the directory" grep -qx "$work/tree/alpha/target" <<<"$out"
check "kav used the settings file" bash -c '! grep -q "Config file was not found" <<<"$1"' _ "$out"
check "kav read the excluded drives" grep -q "Excluded drives=\[Q\]" <<<"$out"
check "kav exit code 0" test "$rc" -eq 0

# A damaged settings file stops kav with exit code 1.
printf 'NOT-A-CONFIG' | dd of="$work/MOL.CFG" conv=notrunc status=none
# -v: the drive messages, which a piped run leaves out otherwise.
out=$(cd "$work" && KAV_DRIVES="C=$work" "$prefix/bin/kav" -v C: target </dev/null 2>&1); rc=$?
check "corrupt settings: exit 1" test "$rc" -eq 1
check "corrupt settings: message" grep -q "is corrupt" <<<"$out"

# The README's uninstall removes every file the install wrote, and kav's own
# folders; the start-up lines then do nothing and say nothing.
uninstall=$(sed -n '/^### Uninstall/,/^#/p' "$source_dir/README.md" | grep -E '^    cmake ' | sed -e "s| build| \"\$build\"|")
check "the README has the uninstall command" test "$(grep -c . <<<"$uninstall")" -eq 1
( cd "$source_dir" && eval "$uninstall" ) >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; echo "FAILED: uninstall"; fail=1; }
check "uninstall left no file" test -z "$(find "$prefix" -type f)"
check "uninstall removed kav's folder" test ! -e "$prefix/share/kav"
for sh in $start_shells; do
  out=$(startup $sh)
  # (zsh's whence says "kav: none"; bash and fish say nothing)
  check "$sh start-up line without kav: no function, no message" test -z "$(grep -vx 'kav: none' <<<"$out")"
done

[ "$fail" -eq 0 ] && echo "install test passed"
exit "$fail"
