#!/bin/sh
# Runs Windows programs under Wine for the build and the tests.
#   wine.sh machine            prints the build this machine runs: i686 where it runs 32-bit
#                              programs, else x86_64; then, on a second line, why
#   wine.sh start              starts one virtual X display, a persistent wineserver on it and
#                              boots the prefix (made on first use), with a disc drive R:
#   wine.sh stop               stops the wineserver, everything it runs, and the display
#   wine.sh session MODE ARGS...
#                              runs `wine.sh MODE ARGS...` in a session of its own: the prefix
#                              booted as `start` boots it, on a display of its own, with a
#                              wineserver that ends soon after the session's last program (so
#                              that nothing outlives a killed session for long); both end with it
#   wine.sh boot [PROG]        makes or updates the prefix, without a persistent wineserver,
#                              with the loader that fits PROG when given
#   wine.sh winpath PATH       prints the Windows name of a host path below QIRO_HOST_FOLDER
#   wine.sh run PROG ARGS...   runs PROG under `timeout` with the loader that fits it
#   wine.sh reg-add ARGS...    `reg add ARGS /f`, tried again when Wine could not run it
#   wine.sh reg-query ARGS...  `reg query ARGS`, its output without carriage returns; exit 0
#                              when found, 1 when reg said it is not there (told by its exit
#                              code, never by its words), 2 when reg never answered (tried
#                              again as reg-add is)
#                              Both take the registry view as /reg:32 or /reg:64 and refuse a
#                              call without one (exit 2): reg without it sees the view of its own
#                              loader, so the same call would mean another key on another machine.
#   wine.sh gtest PROG ARGS... runs a GoogleTest program; passes only on GoogleTest's own
#                              summary with no failure and no skipped test, never on the exit code alone (under
#                              Wine a crashed process can exit 0); a filter of whole names
#                              (no wildcard) must run each test it names, and a share of
#                              the tests (GTEST_TOTAL_SHARDS) only its share
# WINEPREFIX must be set but for `machine`. QIRO_TEST_TIMEOUT (seconds, default 900) bounds
# every run. QIRO_ARCH (i686 or x86_64) names the build whose loader runs Wine's own programs
# (reg, wineboot, explorer); a program file is run by the loader of its own kind.
# QIRO_HOST_FOLDER, when set, is the one host folder a prefix made by `start` or `boot` can
# reach, as drive Y:: such a prefix maps no drive to the host's root (Wine's Z:) and links no
# user folder into the host's home, so that a test can never write outside the build folder.
set -u
wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64

# The machine is asked, not guessed from its name: a kernel without 32-bit support refuses
# to start Wine's 32-bit loader ("Exec format error").
machine_arch() {
    if [ -x "$wine32" ] && "$wine32" --version >/dev/null 2>&1; then
        echo i686
        echo "this machine runs 32-bit programs"
    else
        echo x86_64
        echo "this machine cannot run Wine's 32-bit loader"
    fi
}

# The PE machine field of a program file: 014c (i386) or 8664 (x86_64); empty otherwise.
pe_machine() {
    [ -f "$1" ] || return 0
    offset=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
    [ -n "$offset" ] || return 0
    od -An -t x2 -j $((offset + 4)) -N 2 "$1" 2>/dev/null | tr -d ' '
}

# Sets $loader for PROG: a program file by its own kind, Wine's own programs by QIRO_ARCH.
choose_loader() {
    case "$(pe_machine "$1")" in
    8664) arch=x86_64 ;;
    014c) arch=i686 ;;
    *) arch="${QIRO_ARCH:-$(machine_arch | head -n 1)}" ;;
    esac
    if [ "$arch" = x86_64 ]; then
        loader="$wine64"
        export WINELOADER="$wine64"
    else
        loader="$wine32"
        unset WINELOADER
    fi
}

# A program started while no wineserver runs for the prefix starts one itself, and when that
# server cannot start it ends at once with the server's exit code and prints nothing: a test
# would take that for the program's own failure. So the server is started here first, where
# a failed start is told apart and tried again. 0: started; 2: one runs already. Its output
# goes nowhere, since it would keep the caller's open for as long as it lives. Whether this
# call started the server is kept in $server_started.
start_wineserver() {
    server_started=no
    for try in 1 2 3; do
        code=0
        wineserver >/dev/null 2>&1 </dev/null || code=$?
        case $code in
        0)
            server_started=yes
            return 0
            ;;
        2) return 0 ;;
        esac
        echo "wine.sh: the wineserver did not start (exit code $code, try $try)" >&2
        timeout 60 wineserver -w >/dev/null 2>&1 </dev/null || true
    done
    return 1
}

# A server that a short command of ours started ends as soon as that command has: a program
# started in that moment connects to the closing server and dies with "Connection reset by
# peer" before it runs. So the command waits for its own server to end before it returns;
# one that met a server already running leaves it to whoever started it.
end_own_wineserver() {
    [ "$server_started" = yes ] || return 0
    timeout 60 wineserver -w >/dev/null 2>&1 </dev/null || true
}

mode="${1:-}"
[ $# -gt 0 ] && shift
if [ "$mode" = machine ]; then
    machine_arch
    exit 0
fi

: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"
export WINEPREFIX
# QIRO_WINEDEBUG lets a test read a channel of Wine's trace; otherwise Wine says only why it
# could not run a program as asked (no display, no driver), which would else end it unexplained.
export WINEDEBUG="${QIRO_WINEDEBUG:--all,err+winediag}"
# The demo's stand-in programs record how they are called only when asked: the tests read
# those logs; the demo (build.sh run) sets it empty and leaves no log behind.
export QIRO_DEMO_LOGS="${QIRO_DEMO_LOGS-1}"
# No Mono or Gecko installers when the prefix is made, and no menu entries for shortcuts.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
# A program that crashes ends at once with its exception code: Wine would start its debugger
# for it, which on a busy machine can wait for good and keep the run from ever ending. Wine
# still says what happened ("Unhandled page fault ..."). Only the debugger asked for by name
# (`wine.sh run winedbg`, to see where a hung program waits) starts.
case "$mode ${1:-}" in
"run winedbg" | "run winedbg.exe") ;;
*) WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d" ;;
esac
limit="${QIRO_TEST_TIMEOUT:-900}"
display_file="$WINEPREFIX/.qiro-display"

# Every process of a run uses the display that `start` made, so that windows can be created.
if [ -s "$display_file" ]; then
    DISPLAY=":$(head -n 1 "$display_file")"
    export DISPLAY
fi

start_display() {
    rm -f "$display_file"
    # Xvfb picks a free display and writes its number to fd 3.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file.new" >/dev/null 2>&1 </dev/null &
    echo $! >"$WINEPREFIX/.qiro-xvfb.pid"
    tries=0
    while [ ! -s "$display_file.new" ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -s "$display_file.new" ] || { echo "Xvfb did not start" >&2; exit 1; }
    mv "$display_file.new" "$display_file"
    DISPLAY=":$(head -n 1 "$display_file")"
    export DISPLAY
}

# Cuts the prefix off the host but for QIRO_HOST_FOLDER (drive Y:).
isolate() {
    [ -n "${QIRO_HOST_FOLDER:-}" ] || return 0
    rm -f "$WINEPREFIX/dosdevices/z:"
    ln -sfn "$QIRO_HOST_FOLDER" "$WINEPREFIX/dosdevices/y:"
    # A server the tests reach by name: each share of "\\server" is a folder of the build folder.
    mkdir -p "$QIRO_HOST_FOLDER/unc-server" "$WINEPREFIX/dosdevices/unc"
    ln -sfn "$QIRO_HOST_FOLDER/unc-server" "$WINEPREFIX/dosdevices/unc/server"
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        [ -L "$link" ] || continue
        rm -f "$link"
        mkdir -p "$link"
    done
}

# A 32-bit program in a 64-bit prefix sees HKLM\Software through Wow6432Node and the classes by
# Wine's rules of sharing; a 64-bit one sees the keys themselves. reg, run by the loader QIRO_ARCH
# names, would take its own kind's view: every call names the view it means instead. Wine's own
# settings (drives, the debugger, the display driver) are read in the 64-bit view.
require_view() {
    for arg; do
        case "$arg" in /reg:32 | /REG:32 | /reg:64 | /REG:64) return 0 ;; esac
    done
    echo "wine.sh: reg $* names no registry view (/reg:32 or /reg:64)" >&2
    return 1
}

# One value into the prefix's registry with Wine's reg. On a busy machine a command right after
# the previous one ended can meet the wineserver that is just going away and fail at once, so a
# failed write is tried again (after that server has gone) before it counts.
reg_add() {
    require_view "$@" || return 2
    for try in 1 2 3; do
        start_wineserver || return 1
        if timeout 120 "$loader" reg add "$@" /f >/dev/null 2>&1 </dev/null; then
            end_own_wineserver
            return 0
        fi
        echo "wine.sh: reg add $* failed (try $try)" >&2
        timeout 60 wineserver -w >/dev/null 2>&1 </dev/null || true
    done
    return 1
}

# What reg prints beside the key's values is in the user's language, so whether it found the
# key is told by its exit code alone: cmd turns reg's 1 ("not there") into 73, which no failed
# start of Wine gives, so that a reg that never ran is told apart and asked again.
reg_query() {
    require_view "$@" || return 2
    err=$(mktemp)
    out=""
    code=0
    for try in 1 2 3; do
        start_wineserver || break
        code=0
        out=$(timeout 120 "$loader" cmd /c reg query "$@" '&' if errorlevel 1 if not errorlevel 2 exit 73 \
            2>"$err" </dev/null) || code=$?
        case $code in
        0 | 73)
            rm -f "$err"
            end_own_wineserver
            [ $code = 0 ] || return 1
            printf '%s\n' "$out" | tr -d '\r'
            return 0
            ;;
        esac
        timeout 60 wineserver -w >/dev/null 2>&1 </dev/null || true
    done
    echo "wine.sh: reg query $* did not answer (exit code $code): $out$(cat "$err")" >&2
    rm -f "$err"
    return 2
}

boot() {
    choose_loader "${1:-wineboot}"
    timeout 600 "$loader" wineboot -i >/dev/null 2>&1 </dev/null || return 1
    isolate
    # A crash must end the process at once with a failure, not wait on Wine's crash dialog.
    reg_add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /reg:64 || return 1
    # The virtual display has no window manager: a managed window that hides or goes waits two
    # seconds for a withdrawn state nobody sets. Unmanaged windows hide at once.
    reg_add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /reg:64 || return 1
    # Wine draws the caption's buttons with Marlett, which the isolated prefix does not find in
    # Wine's own font folder: without it the close button shows the letter "r" in every picture.
    marlett=/usr/share/wine/fonts/marlett.ttf
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    if [ -f "$marlett" ] && [ ! -f "$fonts/marlett.ttf" ]; then
        mkdir -p "$fonts" && cp "$marlett" "$fonts/" || return 1
    fi
}

# The prefix booted (made on first use) on a display of its own, with a disc drive R: when the
# prefix has a host folder. Leaves no wineserver running.
prepare() {
    mkdir -p "$WINEPREFIX"
    start_display
    # One wineserver for the boot's programs, instead of one each; it ends soon after a boot
    # that is cut short.
    wineserver -p30 >/dev/null 2>&1 </dev/null
    boot || return 1
    # The tests' prefix has a disc drive, R:, which cannot be written to: Wine reports it as a
    # read-only volume. It lies on a folder of the build folder.
    if [ -n "${QIRO_HOST_FOLDER:-}" ]; then
        mkdir -p "$QIRO_HOST_FOLDER/disc-drive"
        ln -sfn "$QIRO_HOST_FOLDER/disc-drive" "$WINEPREFIX/dosdevices/r:"
        reg_add 'HKLM\Software\Wine\Drives' /v r: /d cdrom /reg:64 || return 1
    fi
    # The tests begin in the light theme, as a new prefix has it: a test cut short while it had
    # switched to the dark one (a crash) would else leave every later run of this prefix dark.
    reg_add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' /v AppsUseLightTheme \
        /t REG_DWORD /d 1 /reg:64 || return 1
    # Wine takes its drives when its services start: the next program starts them anew, with
    # the wineserver the caller wants.
    wineserver -k >/dev/null 2>&1 </dev/null
    timeout 120 wineserver -w >/dev/null 2>&1 </dev/null
    return 0
}

stop_display() {
    if [ -s "$WINEPREFIX/.qiro-xvfb.pid" ]; then
        kill "$(cat "$WINEPREFIX/.qiro-xvfb.pid")" 2>/dev/null
    fi
    rm -f "$WINEPREFIX/.qiro-xvfb.pid" "$display_file"
}

case "$mode" in
start)
    prepare || exit 1
    wineserver -p >/dev/null 2>&1 </dev/null
    # Wine's services start with the first program and keep its standard output and error for
    # as long as the persistent wineserver lives. Started by a test's program, they would hold
    # that test's output open, and ctest would wait for it to the end of the run: they start
    # here, with nothing to hold.
    timeout 120 "$loader" reg query 'HKCU\Software' /reg:64 >/dev/null 2>&1 </dev/null || true
    ;;
session)
    # The display goes however the session ends; a killed session's display goes with it, as
    # the child of the shell that ctest kills.
    trap 'wineserver -k >/dev/null 2>&1 </dev/null; timeout 120 wineserver -w >/dev/null 2>&1 </dev/null; stop_display' EXIT
    trap 'exit 1' INT TERM HUP
    prepare || { echo "wine.sh: the session's prefix $WINEPREFIX could not be booted" >&2; exit 1; }
    sh "$0" "$@"
    ;;
stop)
    wineserver -k >/dev/null 2>&1 </dev/null
    stop_display
    exit 0
    ;;
boot)
    mkdir -p "$WINEPREFIX"
    boot "${1:-wineboot}"
    ;;
winpath)
    case "$1" in
    "$QIRO_HOST_FOLDER"/*) printf 'Y:%s\n' "${1#"$QIRO_HOST_FOLDER"}" | tr / '\\' ;;
    *) echo "wine.sh: $1 lies outside the host folder $QIRO_HOST_FOLDER" >&2; exit 1 ;;
    esac
    ;;
run)
    choose_loader "$1"
    start_wineserver || exit 1
    exec timeout --kill-after=10 "$limit" "$loader" "$@"
    ;;
reg-add)
    choose_loader reg
    reg_add "$@"
    ;;
reg-query)
    choose_loader reg
    reg_query "$@"
    ;;
gtest)
    choose_loader "$1"
    start_wineserver || exit 1
    log=$(mktemp)
    code=0
    timeout --kill-after=10 "$limit" "$loader" "$@" </dev/null >"$log" 2>&1 || code=$?
    cat "$log"
    # Nothing at all in the log: the program ended before its first line, or the disk is full.
    if [ ! -s "$log" ]; then
        free_kib=$(df -Pk "$log" 2>/dev/null | awk 'NR == 2 { print $4 }')
        echo "wine.sh: the program printed nothing (exit code $code; ${free_kib:-unknown} KiB free for its output)" >&2
    fi
    summary_ok=yes
    grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.' "$log" || summary_ok=no
    grep -Eq '^\[  FAILED  \]' "$log" && summary_ok=no
    # A filter that matches nothing (a renamed test) passes GoogleTest with no test run.
    empty_run=no
    grep -Eq '^\[  PASSED  \] 0 tests\.' "$log" && empty_run=yes
    # A filter of whole names must run every test it names: a renamed or vanished one would
    # otherwise pass unseen beside the others.
    named=""
    for arg in "$@"; do
        case "$arg" in --gtest_filter=*) named="${arg#--gtest_filter=}" ;; esac
    done
    short_run=no
    case "$named" in
    "" | *[*?-]*) ;;
    *)
        expected=$(printf '%s\n' "$named" | tr ':' '\n' | grep -c .)
        ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -n 1)
        [ "${ran:-0}" = "$expected" ] || short_run="ran ${ran:-no} of the $expected tests the filter names"
        ;;
    esac
    # Every test runs on this machine: a skipped one is a test that checked nothing.
    skipped=no
    grep -Eq '^\[  SKIPPED \]' "$log" && skipped=yes
    # A share of the tests (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) must run only its share: a
    # program that never got the settings runs every test, in every share.
    unshared=no
    if [ "${GTEST_TOTAL_SHARDS:-1}" -gt 1 ]; then
        grep -Fq "Note: This is test shard $((${GTEST_SHARD_INDEX:-0} + 1)) of $GTEST_TOTAL_SHARDS." "$log" ||
            unshared=yes
    fi
    # Wine may end a process that crashed after its summary (a static destructor) with 0.
    crashed=no
    grep -Eq 'Unhandled (page fault|exception|stack overflow|illegal instruction)' "$log" && crashed=yes
    rm -f "$log"
    if [ "$summary_ok" = no ]; then
        echo "wine.sh: no passing GoogleTest summary (exit code $code)" >&2
        exit 1
    fi
    [ "$empty_run" = no ] || { echo "wine.sh: the run executed no test" >&2; exit 1; }
    [ "$short_run" = no ] || { echo "wine.sh: the run $short_run" >&2; exit 1; }
    [ "$skipped" = no ] || { echo "wine.sh: a test skipped" >&2; exit 1; }
    [ "$unshared" = no ] || { echo "wine.sh: the program ran every test, not the share it was given" >&2; exit 1; }
    [ "$crashed" = no ] || { echo "wine.sh: the program crashed (an unhandled exception in its log)" >&2; exit 1; }
    [ "$code" -eq 0 ] || { echo "wine.sh: exit code $code after a passing summary" >&2; exit 1; }
    ;;
*)
    echo "usage: wine.sh machine|start|stop|boot|winpath|run|gtest ..." >&2
    exit 2
    ;;
esac
