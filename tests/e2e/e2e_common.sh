# Shared by the end-to-end scripts, sourced after `set -eu` with the script's first three
# arguments: BUILD_DIR KEY NAME.
#   BUILD_DIR  the build folder: setup.exe and the staged packages (packages/product,
#              packages/setup) it was built from
#   KEY        the package key
#   NAME       the scenario's name: its work folder is BUILD_DIR/e2e/NAME, made afresh
# Every scenario has its own Wine prefix in its work folder, without a persistent wineserver,
# so that `wineserver -w` waits for the processes a run starts on its own (the uninstaller's
# temporary copy). HOME points into the work folder too: the prefix's user folders link to
# HOME, and nothing a test writes may reach the real one.
build="$1"
key="$2"
name="$3"
here=$(cd "$(dirname "$0")" && pwd)
setup_exe="$build/setup.exe"
product="$build/packages/product"
script="$build/packages/setup/Install.xml"
work="$build/e2e/$name"
inspect="$here/e2e_read.py"
registry="$here/wine_registry.py"
# The interpreter itself, not a wrapper that finds it anew on every call.
python=$(python3 -c 'import sys; print(sys.executable)')
wine_sh="$here/../../cmake/wine.sh"

rm -rf "$work" 2>/dev/null || true
mkdir -p "$work/home"
export HOME="$work/home"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
run_limit=300

# How many times as long as on a quiet machine of eight cores a step may take here. A step's
# time limit only stops a run that hangs, so it must hold a slow machine's run too: the factor
# grows as the cores this script may use shrink and as the load on them grows (read once, at
# its start). The harness may set it instead (QIRO_TIME_FACTOR, a whole number).
machine_time_factor() {
    cores=$(nproc 2>/dev/null || echo 1)
    load=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo 0)
    awk -v cores="$cores" -v load="$load" 'BEGIN {
        f = 8 / cores; busy = load / cores; if (busy > f) f = busy
        f = int(f + 0.999); if (f < 1) f = 1; if (f > 8) f = 8
        print f }'
}
time_factor="${QIRO_TIME_FACTOR:-$(machine_time_factor)}"
echo "== $name: a step may take $time_factor times as long as on a quiet machine"
# $1 seconds on a quiet machine, as this machine may take them.
scaled() {
    echo $(($1 * time_factor))
}

step="start"
fail() {
    echo "FAILED [$name, $step]: $*" >&2
    if [ -f "$work/$step.log" ]; then
        echo "--- $work/$step.log:" >&2
        tail -n 20 "$work/$step.log" >&2
    fi
    exit 1
}
begin() {
    step="$1"
    echo "== $name: $step"
}

# Ends every Wine process of the current prefix and waits until its wineserver has gone. The
# wineserver writes the prefix's registry as it ends, and a program started while it is still
# going would talk to a dying server: nothing may use or remove the prefix before it is gone.
stop_wine() {
    [ -d "$WINEPREFIX" ] || return 0
    timeout "$(scaled 120)" wineserver -k >/dev/null 2>&1 </dev/null || true
    timeout "$(scaled 120)" wineserver -w >/dev/null 2>&1 </dev/null || true
}

# Removes a folder that held prefixes, once the current prefix's Wine has ended. A leftover is
# reported, never the test's verdict: the verdict is what the test checked.
remove_work_folder() {
    stop_wine
    rm -rf "$1" 2>/dev/null || { sleep 1 && rm -rf "$1" 2>/dev/null; } ||
        echo "note: $1 was not removed wholly; left: $(find "$1" 2>/dev/null | head -n 5 | tr '\n' ' ')" >&2
}

# Every way out of a script, a failed check too, ends its prefix's Wine first, then runs the
# steps the script added with at_exit, the last added first (what was set up last is undone
# first; the virtual display goes last). A subshell does not inherit the trap: one that adds
# steps of its own starts with own_exit_steps.
exit_steps=""
at_exit() {
    exit_steps="$1; $exit_steps"
}
end_steps() {
    stop_wine
    eval "$exit_steps"
}
trap end_steps EXIT
own_exit_steps() {
    exit_steps=""
    trap end_steps EXIT
}

# The script's last step, once every check has passed.
passed() {
    remove_work_folder "$work"
    echo "$name: all checks passed"
}

# A prefix of its own at $2, copied from the booted prefix $1: the system's libraries, most of a
# prefix's size and never written by a run, are hard links to the booted one's; every other
# file is a copy of its own.
copy_prefix() {
    cp -al "$1" "$2" || return 1
    find "$2" -type f ! -path '*/drive_c/windows/system32/*' ! -path '*/drive_c/windows/syswow64/*' \
        ! -path '*/drive_c/windows/winsxs/*' -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv "$f.own" "$f"; done' sh {} +
}

# The prefix e2e_template.sh booted once for the whole test run, cut off from the host as every
# test prefix is (QIRO_HOST_FOLDER): a copy of it costs far less than a boot of its own.
booted_template="$build/e2e/template"

# A fresh prefix at $WINEPREFIX; "win10" makes it report Windows 10 (to programs that declare
# it). Copied from the booted template where there is one for this host folder, else booted.
make_prefix() {
    if [ -n "${QIRO_HOST_FOLDER:-}" ] && [ "$(cat "$booted_template/booted" 2>/dev/null)" = "$QIRO_HOST_FOLDER" ]; then
        copy_prefix "$booted_template/prefix" "$WINEPREFIX" >"$work/prefix.log" 2>&1 ||
            fail "cannot copy the booted Wine prefix"
    else
        sh "$wine_sh" boot >"$work/prefix.log" 2>&1 </dev/null || fail "cannot make the Wine prefix"
    fi
    if [ "${1:-}" = win10 ]; then
        wine_reg_add 'HKCU\Software\Wine' /v Version /d win10 /reg:64 >>"$work/prefix.log" 2>&1 </dev/null ||
            fail "cannot set the prefix to Windows 10"
    fi
    stop_wine
}

# Runs a Windows program under timeout with the arguments given and waits until every process
# it started has ended; $run_env may hold more environment settings ("NAME=VALUE ...") for the
# run. Sets $code to its exit code and $shown to the text of the error box the installer
# showed (it also goes to the debugger's output, which this run's log catches); empty when it
# showed none.
run_env=""
run_program() {
    code=0
    # shellcheck disable=SC2086 # run_env is a list of settings
    env $run_env QIRO_WINEDEBUG=-all,warn+seh,err+winediag QIRO_TEST_TIMEOUT="$(scaled "$run_limit")" sh "$wine_sh" run "$@" \
        >"$work/$step.log" 2>&1 </dev/null || code=$?
    release_held
    wait_for_wine
    # Wine's trace escapes quotes and backslashes.
    shown=$(sed -n 's/.*dispatch_exception "Setup: \(.*\)\\n"$/\1/p' "$work/$step.log" | tr -d '\r' |
        sed 's/\\"/"/g; s/\\\\/\\/g')
}

held_pids=""
# Lets go of the files hold_file holds: `wine.sh run` runs the holder under `timeout`, which
# passes the signal on to it.
release_held() {
    [ -n "$held_pids" ] || return 0
    for pid in $held_pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $held_pids; do wait "$pid" 2>/dev/null || true; done
    held_pids=""
}

# Waits until every Wine process of the prefix has ended. One of ours still running after the
# bound has hung: the test fails with where each thread of our programs waits. When only
# Wine's own processes (those in C:\windows) stay, our programs have all ended and the run's
# outcome stands: a busy machine has once kept a Wine service from ending, which is Wine's
# affair. They are named and ended, and the test goes on.
wait_for_wine() {
    timeout "$(scaled 120)" wineserver -w && return 0
    printf 'bt all\nquit\n' | QIRO_TEST_TIMEOUT="$(scaled 120)" sh "$wine_sh" run winedbg >"$work/$step.threads" 2>&1 || true
    staying=$(sed -n 's/^Backtracing for thread .* in process .* (\(.*\)).*/\1/p' "$work/$step.threads" | tr -d '\r' |
        grep -v -i '\\winedbg\.exe$' | sort -u)
    if [ -n "$staying" ] && ! printf '%s\n' "$staying" | grep -q -v -i '^C:\\windows\\'; then
        printf "note: [%s, %s] only Wine's own processes stayed, ended now: %s\n" "$name" "$step" \
            "$(printf '%s\n' "$staying" | tr '\n' ' ')" >&2
        stop_wine
        return 0
    fi
    echo "--- where the programs still running wait:" >&2
    awk '/^Backtracing for thread/ { keep = ($0 !~ /\(C:\\windows\\/) } keep' "$work/$step.threads" >&2
    [ -n "$staying" ] || printf '(winedbg named no process: %s)\n' "$(head -c 300 "$work/$step.threads" | tr '\n' ' ')" >&2
    fail "Wine processes did not end$(wine_said)"
}

# What Wine itself said in the log of the run of $step (a crash, a module it could not load),
# for a run that gave no reason of its own: "; Wine said: ..." or nothing.
wine_said() {
    said=$(grep -a -E '^wine: |^[0-9a-f]{4}:err:|Unhandled (page fault|exception|stack overflow)' "$work/$step.log" \
        2>/dev/null | tr -d '\r' | head -n 3 | tr '\n' ' ')
    [ -z "$said" ] || printf '; Wine said: %s' "${said% }"
}

expect_exit() {
    [ "$code" = "$1" ] || fail "exit code $code, expected $1 (error shown: \"$shown\")$(wine_said)"
}

expect_shown() {
    [ "$shown" = "$1" ] || fail "the error box showed \"$shown\", expected \"$1\""
}

# A silent run shows no box: its error is the last line on its standard error.
expect_stderr() {
    last=$(grep -a '^Setup: ' "$work/$step.log" | tr -d '\r' | tail -n 1)
    [ "$last" = "Setup: $1" ] || fail "standard error holds \"$last\", expected \"Setup: $1\"$(wine_said)"
}

# The registry view the product's calls take where they name none (a journal record's view 0, the
# journal's own key): its loader's, so a 32-bit build's keys lie below Wow6432Node. A key a test
# plants for the product to find there is written in this view.
own_view=$([ "${QIRO_ARCH:-}" = x86_64 ] && echo /reg:64 || echo /reg:32)

# Writes one registry value of the prefix (the arguments of "reg add" without /f, the view among
# them), tried again when a busy machine makes the first try fail.
wine_reg_add() {
    sh "$wine_sh" reg-add "$@"
}

# The host path of a path on the prefix's drive C:.
unix_path() {
    printf '%s' "$1" | sed 's|^[Cc]:\\|'"$WINEPREFIX"'/drive_c/|' | tr '\\' /
}

# The Windows path of a host path in the prefix's drive C:.
windows_path() {
    printf 'C:\\%s' "${1#"$WINEPREFIX/drive_c/"}" | tr / '\\'
}

# Asks about the key $1 (the other arguments as reg takes them: a value, /s, the view) and keeps
# what reg prints for it in $reg_output. Status 0 when found, 1 when it is not there; a query
# that never answers fails the scenario, since it says nothing of the key. While no Wine runs
# for the prefix, the registry files its wineserver wrote as it ended are read: that starts no
# Wine session, which would cost seconds and carry out what Windows does at its start.
reg_query() {
    code=0
    if "$python" "$registry" running "$WINEPREFIX"; then
        reg_output=$(sh "$wine_sh" reg-query "$@" 2>"$work/reg.err") || code=$?
    else
        reg_output=$("$python" "$registry" query "$WINEPREFIX" "$@" 2>"$work/reg.err") || code=$?
    fi
    [ $code -le 1 ] || fail "$(cat "$work/reg.err")"
    return $code
}

# The data of a registry value in the 32-bit view, as `reg query` prints it; empty when absent.
reg_value() {
    reg_query "$1" /v "$2" /reg:32 || return 0
    printf '%s\n' "$reg_output" | sed -n "s/^    $2    REG_[A-Z_]*    //p"
}

# Every value of a registry key in the 32-bit view as "Name=Data" lines, sorted; nothing when
# the key is absent.
reg_values() {
    reg_query "$1" /reg:32 || return 0
    printf '%s\n' "$reg_output" | sed -n 's/^    \([^ ]*\)    REG_[A-Z_]*    /\1=/p' | LC_ALL=C sort
}

reg_key_exists() {
    reg_query "$1" /reg:32
}

# The key is missing from the 32-bit view: reg itself ran and said so.
reg_key_absent() {
    ! reg_query "$1" /reg:32
}

# The 32-bit program files folder of this 64-bit system, where the product makes its home
# whichever build of the installer runs.
program_files_x86() {
    reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v 'ProgramFilesDir (x86)' /reg:64 || true
    printf '%s\n' "$reg_output" | sed -n 's/^    ProgramFilesDir (x86)    REG_SZ    //p'
}

# The folders that runs made in the temporary folder $1 for their copies there (the
# uninstaller's own, the add-on installer): each a new "QIRO Setup {GUID}", one a line, sorted.
temp_copy_folders() {
    find "$1" -mindepth 1 -maxdepth 1 -type d -name 'QIRO Setup {*}' | LC_ALL=C sort
}

# Whether Windows deletes the file or folder $1 (a Windows path) at its next start: the
# registry value PendingFileRenameOperations names it without a new name. Read from the
# registry file the wineserver wrote as it ended, since Wine carries the list out when its
# next session starts: call it after a run's wineserver ended, before any other Wine program.
pending_deletion() {
    entry=$(printf '\\??\\%s' "$1" | sed 's/\\/\\\\/g')
    grep -a '^"PendingFileRenameOperations"=' "$WINEPREFIX/system.reg" | grep -qF "$entry\\0\\0"
}

# The target of a shortcut as lnkinfo reads it (Debian's liblnk-utils).
link_target() {
    lnkinfo "$1" 2>/dev/null | sed -n 's/^[[:space:]]*Local path[[:space:]]*: //p' | head -n 1
}

# Lists the files under a folder, relative to it, sorted (bytes order).
files_under() {
    (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# Fills a folder with 21 files of the user's (20 beside each other, one in "Sub") and lists
# them, relative to it, into the list file.
make_user_files() {
    mkdir -p "$1/Sub"
    i=1
    while [ $i -le 20 ]; do
        printf 'user file %s\r\n' $i >"$1/File $i.txt"
        i=$((i + 1))
    done
    printf 'nested\r\n' >"$1/Sub/Nested.txt"
    files_under "$1" >"$2"
}
