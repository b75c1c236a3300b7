#!/bin/sh
# The test runner (cmake/wine.sh gtest) passes a GoogleTest program only when its tests ran
# and passed and it ended cleanly: a crash after the summary (Wine may still give exit code
# 0), a filter that ran no test, a test that skipped itself and a share of the tests that ran
# them all fail the run. A program that printed nothing is named as such, with the free space,
# so that a log tells an early end from a full disk. A crash ends the program without Wine's
# debugger.
#   wine_gtest_runner.sh WINE_SH PROBE_EXE
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
probe="$2"
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0

# expect RESULT DESCRIPTION ARGS...: RESULT is pass or fail.
expect() {
    result="$1"
    what="$2"
    shift 2
    if sh "$wine_sh" gtest "$probe" "$@" >"$log" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$result" ]; then
        echo "FAILED: $what: the runner said $got, expected $result" >&2
        tail -n 15 "$log" >&2
        failed=1
    fi
}

expect pass "a clean run"
expect fail "a crash after the summary" --crash-at-exit
expect fail "a filter that ran no test" '--gtest_filter=NoSuchSuite.*'
# Both runs that must fail did print a passing summary: only the runner's own checks catch them.
sh "$wine_sh" gtest "$probe" --crash-at-exit >"$log" 2>&1
grep -q '^\[  PASSED  \] 2 tests\.' "$log" || { echo "FAILED: the crashing probe printed no summary" >&2; failed=1; }
# The crash ends the program at once: Wine says so, and its debugger (whose register dump would
# follow, and which can wait for good on a busy machine) never starts.
grep -q '^wine: Unhandled page fault' "$log" && ! grep -q '^Register dump:' "$log" ||
    { echo "FAILED: the crash did not end the program without the debugger" >&2; tail -n 8 "$log" >&2; failed=1; }
expect fail "a test that skipped itself" --skip
# GoogleTest itself calls that run a pass: only the runner's own check catches it.
grep -q '^\[  PASSED  \] 1 test\.' "$log" && grep -q '^\[  SKIPPED \] 1 test' "$log" ||
    { echo "FAILED: the skipping probe did not pass its summary with one test skipped" >&2; tail -n 8 "$log" >&2; failed=1; }
expect fail "an end before the first line" --end-silently
grep -q '^wine.sh: the program printed nothing (exit code 1; [0-9]* KiB free' "$log" ||
    { echo "FAILED: the runner did not say that the program printed nothing" >&2; tail -n 5 "$log" >&2; failed=1; }
# A share of the tests (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) runs only its share: each of
# two shares runs one of the probe's two tests, and a program that ran them all (it never got
# the settings) fails, although its summary passes.
export GTEST_TOTAL_SHARDS=2
for share in 0 1; do
    export GTEST_SHARD_INDEX=$share
    expect pass "share $share of two"
    grep -q '^\[  PASSED  \] 1 test\.' "$log" ||
        { echo "FAILED: share $share of two did not run one test" >&2; tail -n 8 "$log" >&2; failed=1; }
done
expect fail "a share that ran every test" --unshared
grep -q '^\[  PASSED  \] 2 tests\.' "$log" ||
    { echo "FAILED: the unshared probe did not pass its summary with both tests" >&2; tail -n 8 "$log" >&2; failed=1; }
unset GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX
exit $failed
