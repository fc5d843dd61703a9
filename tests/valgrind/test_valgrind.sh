#!/usr/bin/env bash
# Memory errors and leaks of whole runs under valgrind: the real program in its
# printing form over a small tree, and one whole simulated-PC run that launches
# programs, deletes a tree and writes the list file.
#   test_valgrind.sh VALGRIND KAV_BINARY TEST_BINARY
set -u
valgrind=$1 kav=$2 tests=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/Work/src" "$work/tree/other/work.old" "$work/tree/deep/a/b/c/work"
mkdir -p "$work/tree/odd name/work"
check() {
    "$valgrind" --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --show-leak-kinds=definite,indirect "$@"
}

status=0
# Printing form: standard output is a file, so the found paths are printed.
KAV_DRIVES="C=$work/tree" check "$kav" 'C:work' >"$work/out" 2>"$work/err"
rc=$?
if [ "$rc" -ne 0 ]; then
    echo "kav under valgrind: exit $rc"; cat "$work/err"; status=1
fi
expected=$(printf '%s\n' "$work/tree/Work" "$work/tree/deep/a/b/c/work" "$work/tree/odd name/work" \
    "$work/tree/other/work.old" | sort)
if [ "$(sort "$work/out")" != "$expected" ]; then
    echo "kav printed:"; cat "$work/out"; echo "expected:"; echo "$expected"; status=1
fi

# Nothing found: exit code 1, no valgrind error.
KAV_DRIVES="C=$work/tree" check "$kav" 'C:nothing-here' >"$work/out" 2>"$work/err"
rc=$?
if [ "$rc" -ne 1 ]; then
    echo "kav (nothing found) under valgrind: exit $rc"; cat "$work/err"; status=1
fi

# One whole simulated-PC run with launches on every medium.
check "$tests" --gtest_filter='PcFaults.LaunchesWithFailingMediaAndGreedyPrograms:PcFaults.UndeletableFile*' \
    >"$work/gtest" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then
    echo "scenario under valgrind: exit $rc"; tail -40 "$work/gtest"; status=1
fi
exit $status
