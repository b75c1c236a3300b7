#!/bin/sh
# The processor time an idle wizard costs: setup.exe is started in a Wine prefix of its own on
# a virtual display, its language dialog answered, and then left alone on the welcome page.
# After it has settled, the processor time of its process (user and system, all threads) and
# of the prefix's wineserver over 10 seconds are printed, with the share of one core and the
# number of times the program's threads were woken. A figure, not a test.
#   bench/idle_wizard_bench.sh [BUILD_DIR]     (default: build beside this folder)
# QIRO_BENCH_SECONDS changes the 10 seconds.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
seconds=${QIRO_BENCH_SECONDS:-10}
wine_sh="$repo/cmake/wine.sh"
[ -f "$build/setup.exe" ] || { echo "build setup first: cmake --build $build --target setup" >&2; exit 1; }

work="$build/idle-wizard-bench"
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home"
export WINEPREFIX="$work/wineprefix"
sh "$wine_sh" start >/dev/null
DISPLAY=":$(head -n 1 "$WINEPREFIX/.qiro-display")"
export DISPLAY
(QIRO_TEST_TIMEOUT=$((seconds + 120)) sh "$wine_sh" run "$build/setup.exe" >"$work/setup.log" 2>&1 || true) &
trap 'sh "$wine_sh" stop >/dev/null 2>&1' EXIT

# Waits up to a minute for a visible window whose name matches; prints its id.
window_named() {
    tries=0
    while [ $tries -lt 120 ]; do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.5
        tries=$((tries + 1))
    done
    echo "no window named $1 showed" >&2
    exit 1
}

dialog=$(window_named '^Select Language$')
sleep 1
xdotool mousemove --window "$dialog" 98 75 click 1 # its OK button
wizard=$(window_named ' Setup$')
xdotool mousemove 0 0 # the pointer away from the wizard: no hover, no tracking
sleep 3

# The Linux process that shows the wizard (the first process found by name may be one that
# hands over and ends), and the prefix's wineserver.
program=$(xdotool getwindowpid "$wizard" 2>/dev/null || true)
[ -n "$program" ] && [ -d "/proc/$program" ] || { echo "the wizard's process was not found" >&2; exit 1; }
server=$(for dir in /proc/[0-9]*; do
    [ "$(readlink "$dir/exe" 2>/dev/null | sed 's|.*/||')" = wineserver ] || continue
    { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "${dir#/proc/}"
done | head -n 1)

# Clock ticks of user and system time (fields 14 and 15 of /proc/PID/stat).
ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# Context switches of all the threads of a process.
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/_ctxt_switches/ { n += $2 } END { print n + 0 }'; }

hz=$(getconf CLK_TCK)
p0=$(ticks "$program")
w0=$(wakes "$program")
s0=0
[ -n "$server" ] && s0=$(ticks "$server")
sleep "$seconds"
p1=$(ticks "$program")
w1=$(wakes "$program")
s1=0
[ -n "$server" ] && s1=$(ticks "$server")

awk -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v w=$((w1 - w0)) -v hz="$hz" -v t="$seconds" 'BEGIN {
    printf "idle wizard over %d s: setup.exe %.2f s of processor time (%.2f %% of a core), %d wake-ups (%.0f/s)\n",
        t, p / hz, 100 * p / hz / t, w, w / t
    printf "the prefix'"'"'s wineserver meanwhile: %.2f s (%.2f %% of a core)\n", s / hz, 100 * s / hz / t
}'
