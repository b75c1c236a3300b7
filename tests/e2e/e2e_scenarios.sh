# What the scripts made of independent scenarios share, sourced after e2e_common.sh: one booted
# prefix as a template, a fresh copy of it and a work folder of its own for each scenario, and
# the runner that runs every scenario asked for even when one fails. A script that needs more
# set up in each fresh prefix defines on_fresh_prefix, which fresh_prefix then calls.
root="$work"
# The tests' program that holds a file open, as a running program or a viewer does.
lock_holder="$build/file_lock_holder.exe"
[ -f "$lock_holder" ] || fail "no $lock_holder: build the tests' helper programs first"

begin template
export WINEPREFIX="$root/template"
make_prefix

# A scenario's own prefix, copied from the booted one, and its own work folder.
fresh_prefix() {
    work="$root/$1"
    mkdir -p "$work"
    export WINEPREFIX="$work/prefix"
    # The system's libraries, most of a prefix's size and never written by a run, are hard
    # links to the template's; every other file is a copy of its own.
    cp -al "$root/template" "$WINEPREFIX"
    find "$WINEPREFIX" -type f ! -path '*/drive_c/windows/system32/*' ! -path '*/drive_c/windows/syswow64/*' \
        ! -path '*/drive_c/windows/winsxs/*' -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv "$f.own" "$f"; done' sh {} +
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

# Runs scenario_NAME for each name in $1 ("all": every name in $2), each in a shell of its own
# that ends the prefix's Wine processes after it, however it ends; the work folder of one that
# passed is removed. Fails, after all have run, naming those that failed.
run_scenarios() {
    scenarios="$1"
    [ "$scenarios" != all ] || scenarios="$2"
    failed=""
    for scenario in $scenarios; do
        set +e
        (
            set -e
            trap stop_wine EXIT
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
