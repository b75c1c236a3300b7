# What the scripts made of independent scenarios share, sourced after e2e_common.sh: one booted
# prefix as a template, a fresh copy of it and a work folder of its own for each scenario, and
# the runner that runs every scenario asked for even when one fails. A script that needs more
# set up in each fresh prefix defines on_fresh_prefix, which fresh_prefix then calls.
root="$work"
# The tests' program that holds a file open, as a running program or a viewer does.
lock_holder="$build/file_lock_holder.exe"
[ -f "$lock_holder" ] || fail "no $lock_holder: build the tests' helper programs first"

# Holds the file $1 (a Windows path) open as a running program does ("read" as $2: others may
# still read it, but neither write, delete nor move it) until the run that follows has ended:
# run_program lets it go as soon as its program ends, however long the run took to reach the
# file, and before it waits for the prefix's other processes.
hold_file() {
    held_count=$((${held_count:-0} + 1))
    QIRO_TEST_TIMEOUT=$(scaled 1200) sh "$wine_sh" run "$lock_holder" "$1" $(($(scaled 1200) - 30)) ${2:-} \
        >"$work/holder$held_count.log" 2>&1 </dev/null &
    held_pids="$held_pids $!"
    timeout "$(scaled 60)" sh -c "until grep -q locked '$work/holder$held_count.log'; do sleep 0.2; done" ||
        fail "$1 could not be held$(sed -n 's/^/: /p' "$work/holder$held_count.log" | head -n 1)"
}

begin template
export WINEPREFIX="$root/template"
make_prefix

# A scenario's own prefix, copied from the booted one, and its own work folder.
fresh_prefix() {
    work="$root/$1"
    mkdir -p "$work"
    export WINEPREFIX="$work/prefix"
    copy_prefix "$root/template" "$WINEPREFIX" || fail "cannot copy the template prefix"
    if command -v on_fresh_prefix >/dev/null 2>&1; then on_fresh_prefix; fi
}

# A fingerprint of every name on drive C:, to tell whether a run changed anything.
snapshot() { find "$WINEPREFIX/drive_c" | LC_ALL=C sort | md5sum; }

# A silent install into $1 that is refused before anything changes, saying $2 after the
# folder's name.
expect_refused_install() {
    begin "install into $1"
    before=$(snapshot)
    run_program "$setup_exe" "/AUTO=$1" /SILENT
    expect_exit 1
    expect_stderr "Cannot install into \"$1\": $2"
    [ "$(snapshot)" = "$before" ] || fail "the refused run changed files"
}

# The scenarios asked for by $1, one a line: every scenario_NAME function of the running
# script in the order it defines them ("all"), every N-th of them from the K-th on ("K/N": the
# ctest entries split a script into N such parts, so that a scenario added to the script runs
# in one of them without being named anywhere else), or the names given.
chosen_scenarios() {
    defined=$(sed -n 's/^scenario_\([a-z0-9_]*\)() *{.*/\1/p' "$0")
    case "$1" in
    all) printf '%s\n' "$defined" ;;
    */*)
        part=${1%/*}
        parts=${1#*/}
        printf '%s\n' "$defined" | awk -v k="$part" -v n="$parts" '(NR - 1) % n == k - 1'
        ;;
    *) printf '%s\n' $1 ;;
    esac
}

# Runs each scenario asked for by $1 (see chosen_scenarios), each in a shell of its own that
# ends the prefix's Wine processes after it, however it ends; the work folder of one that
# passed is removed. Fails, after all have run, naming those that failed.
run_scenarios() {
    scenarios=$(chosen_scenarios "$1")
    [ -n "$scenarios" ] || fail "no scenario is chosen by \"$1\""
    failed=""
    for scenario in $scenarios; do
        set +e
        (
            set -e
            own_exit_steps
            "scenario_$scenario"
        )
        result=$?
        set -e
        if [ $result = 0 ]; then
            echo "== $name: $scenario passed"
            remove_work_folder "${root:?}/$(printf '%s' "$scenario" | tr _ -)"
        else
            failed="$failed $scenario"
        fi
    done
    [ -z "$failed" ] || {
        echo "$name: failed:$failed" >&2
        exit 1
    }
    work="$root"
    passed
}
