#!/bin/sh
# Runs Windows programs under Wine for the build and the tests.
#   wine.sh start              start a persistent wineserver and boot the prefix (made on first use)
#   wine.sh stop               stop the wineserver and everything it runs
#   wine.sh run PROG ARGS...   run PROG under `timeout`
#   wine.sh run-xvfb PROG ...  the same on a virtual X display, for programs that show windows
# WINEPREFIX must be set; QIRO_TEST_TIMEOUT (seconds, default 900) bounds every run.
set -u
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installers when the prefix is made, and no menu entries for shortcuts.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
limit="${QIRO_TEST_TIMEOUT:-900}"

mode="$1"
shift
case "$mode" in
start)
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 </dev/null
    timeout 600 wineboot >/dev/null 2>&1 </dev/null
    ;;
stop)
    wineserver -k >/dev/null 2>&1 </dev/null
    exit 0
    ;;
run)
    exec timeout --kill-after=10 "$limit" wine "$@"
    ;;
run-xvfb)
    exec timeout --kill-after=10 "$limit" xvfb-run -a wine "$@"
    ;;
*)
    echo "usage: wine.sh start|stop|run|run-xvfb ..." >&2
    exit 2
    ;;
esac
