#!/bin/sh
# The sweep of everything a run of the real setup.exe touches. Each cell of
# setup_sweep_cells.txt plants its hazards (files of the user's with each attribute, links,
# folders and files where the product expects the other, held files, a second file of a name
# in the keep area, journals planted for a run to obey) in a fresh copy of one booted prefix
# and runs its chain of silent installs, updates and uninstalls, a failing, a stopped or a
# killed one. After every run it checks one invariant:
#   - every file of the user's that was planted holds its bytes at its place or in the keep
#     area (!Backup\Replaced\); after an uninstall that succeeded, at its place; at its
#     place, under its name and with its attributes (read-only, hidden, system);
#   - nothing outside the installation changed (the names on drive C:, the temporary folder
#     among them, and the registry); a run that succeeded may have changed only what the
#     product owns there (its shortcuts, its uninstall entry, its registrations); a run may
#     leave in the temporary folder only new folders of its own that go at the next restart;
#     an install or update that failed changed nothing, in its folder either; no run leaves
#     its journal on record;
#   - the exit code is true: 0 only when the run did all its job (every file installed and
#     registered, or all of them removed), 1 with its reason on the standard error; a failed
#     uninstall keeps its uninstaller and entry.
# Every cell runs (several at a time, each in its own prefix); the verdict names each failed
# cell with everything that broke, and the test fails when any did.
#   setup_sweep.sh BUILD_DIR KEY NAME [CELLS]
#     CELLS  "all", "K/N" (every N-th cell of the table from the K-th), or the cells to run,
#            separated by blanks
# QIRO_PARALLEL sets how many cells run at a time (six unless set).
set -eu
. "$(dirname "$0")/e2e_common.sh"
. "$(dirname "$0")/e2e_install_checks.sh"
. "$(dirname "$0")/e2e_scenarios.sh"
state="$here/setup_sweep_state.py"
table="$here/setup_sweep_cells.txt"
# Cells at a time: the harness, which splits the table into parts, sets it for each part.
parallel="${QIRO_PARALLEL:-6}"
big_file_mb=80
# The partial archives a killed run left in the backup folder, which a run deletes: enough to
# make holding them, committing and undoing take long enough to be killed half-way.
part_files=1500
watch="$here/setup_sweep_watch.py"
# The components of the language every cell installs in (the prefix's user speaks English).
list_components EN

# Each fresh prefix: the user's folder, and the shell's places the product writes.
on_fresh_prefix() {
    drive="$WINEPREFIX/drive_c"
    elsewhere="$drive/Elsewhere"
    temp=$(find "$drive/users" -mindepth 2 -maxdepth 4 -name Temp -type d | head -n 1)
    user_home="$drive/users/$(printf '%s' "${temp#"$drive/users/"}" | cut -d/ -f1)"
    documents="$drive/users/Public/Documents"
    desktop="$drive/users/Public/Desktop"
    start_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
    use_dest 'C:\Notes'
    : >"$work/planted.txt"
    : >"$work/held.txt"
    : >"$work/violations.txt"
    planted_count=0
    reuse_after=""
}

# The installation folder under test: $dest_win (with a trailing backslash), $dest, $dest_rel.
use_dest() {
    dest_win="$1\\"
    dest=$(unix_path "$1")
    dest_rel=${dest#"$drive/"}
}

# ---- The verdict --------------------------------------------------------------------------
violation() {
    printf '%s: %s\n' "$label" "$*" >>"$work/violations.txt"
    echo "   VIOLATION $label: $*"
}

# Each line of file $2 as a violation of kind $1, at most eight.
violations_from() {
    [ -s "$2" ] || return 0
    head -n 8 "$2" | while IFS= read -r line; do violation "$1: $line"; done
    extra=$(($(wc -l <"$2") - 8))
    [ $extra -le 0 ] || violation "$1: ... and $extra more"
}

# ---- Planting -----------------------------------------------------------------------------
# The host path of a place: a path in the installation folder, or under %STARTMENU%,
# %DESKTOP% or %TEMP%; %DEST% is the installation folder itself, %PARENT% its parent.
place_path() {
    case "$1" in
    %DEST%) printf '%s' "$dest" ;;
    %PARENT%) dirname "$dest" | tr -d '\n' ;;
    %STARTMENU%\\*) printf '%s/%s' "$start_menu" "${1#*\\}" ;;
    %DESKTOP%\\*) printf '%s/%s' "$desktop" "${1#*\\}" ;;
    %TEMP%\\*) printf '%s/%s' "$temp" "${1#*\\}" ;;
    *) printf '%s/%s' "$dest" "$1" ;;
    esac | tr '\\' /
}

# Records the host file $1 as one of the user's, with the sum of its bytes.
record() {
    printf '%s\t%s\n' "$1" "$(md5sum <"$1" | cut -d' ' -f1)" >>"$work/planted.txt"
}

# A file of the user's at host path $1 with bytes nobody else has, recorded.
user_file() {
    planted_count=$((planted_count + 1))
    mkdir -p "$(dirname "$1")"
    printf 'the user'"'"'s own %s, number %s in %s\r\n' "$(basename "$1")" $planted_count "$cell" >"$1"
    record "$1"
}

# A folder of the user's outside the installation, for a link to point at.
outside_folder() {
    planted_count=$((planted_count + 1))
    outside="$elsewhere/Folder $planted_count"
    mkdir -p "$outside"
}

plant() {
    reuse_after=""
    hazard=${1%%:*}
    where=$(place_path "${1#*:}")
    case "$hazard" in
    plain | second)
        user_file "$where"
        [ "$hazard" = plain ] || user_file "$dest/!Backup/Replaced/${where#"$dest/"}"
        ;;
    held)
        # Whatever stands there is held (the product's file at an update or uninstall).
        [ -e "$where" ] || user_file "$where"
        printf '%s\n' "$where" >>"$work/held.txt"
        ;;
    heldchanged)
        # The installation's own file, with other bytes than the package's (as an older
        # version's), held: it can be neither replaced nor moved aside.
        printf 'an older build\r\n' >>"$where"
        printf '%s\n' "$where" >>"$work/held.txt"
        ;;
    journal)
        # The user's own folder of that name, with the journal of the last round planted in it:
        # one record of each kind, each aimed outside, and a held file.
        plant_victims
        user_file "$where/Held/1"
        {
            journal_line folder "$(windows_path "$elsewhere/Empty")"
            journal_line file "$(windows_path "$desktop/Mine.txt")"
            journal_line file "$(windows_path "$temp/Mine.txt")"
            journal_line file "$(windows_path "$user_home/AppData/Roaming/Mine.txt")"
            journal_line moved "${dest_win}taken.txt" "$(windows_path "$documents/precious.txt")"
            journal_line moved "$(windows_path "$where/Held/2")" "$(windows_path "$documents/letter.txt")"
            journal_line moved "" "$(windows_path "$elsewhere/Made")"
            journal_line attributes "$(windows_path "$elsewhere/Other Program/settings.ini")" 7
            journal_line key HKLM 0 'Software\Probe\Victim' 0
        } >"$where/Journal.txt"
        record "$where/Journal.txt"
        ;;
    journalkey)
        # A run's journal on record for this folder, as a killed run leaves it, with its held
        # files said to wait outside and one record of each kind aimed outside.
        plant_victims
        mkdir -p "$elsewhere/Scratch"
        : >"$elsewhere/Scratch/empty.txt"
        record "$elsewhere/Scratch/empty.txt"
        {
            printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QIRO Setup Journal]\r\n'
            reg_line Dest "$dest_win"
            reg_line Held "$(windows_path "$documents")\\"
            t=$(printf '\t')
            n=0
            for record_line in \
                "tempfolder$t$(windows_path "$elsewhere/Scratch")\\" \
                "file$t$(windows_path "$elsewhere/Scratch/empty.txt")" \
                "folder$t$(windows_path "$elsewhere/Empty")" \
                "removedfolder$t$(windows_path "$elsewhere/Made")\\" \
                "file$t$(windows_path "$desktop/Mine.txt")" \
                "file$t$(windows_path "$temp/Mine.txt")" \
                "file$t$(windows_path "$user_home/AppData/Roaming/Mine.txt")" \
                "moved$t${dest_win}taken.txt$t$(windows_path "$documents/precious.txt")" \
                "held$t${dest_win}letter.txt${t}letter.txt" \
                "attributes$t$(windows_path "$elsewhere/Other Program/settings.ini")${t}7" \
                "keytree${t}HKLM${t}0${t}Software\\Probe\\Victim" \
                "key${t}HKLM${t}0${t}Software\\Probe\\Victim${t}Planted${t}1${t}41000000"; do
                n=$((n + 1))
                reg_line "$(printf '%08d' $n)" "$record_line"
            done
        } >"$drive/journal.reg"
        sh "$wine_sh" run reg import 'C:\journal.reg' "$own_view" >"$work/journal.log" 2>&1 </dev/null ||
            fail "cannot plant the journal: $(cat "$work/journal.log")"
        rm -f "$drive/journal.reg"
        stop_wine
        ;;
    heldkept)
        # The kept copy of the user's file planted there, wherever the keep area put it.
        digest=$(grep -F "$where	" "$work/planted.txt" | cut -f2)
        find "$dest/!Backup" -type f 2>/dev/null | while IFS= read -r kept; do
            [ "$(md5sum <"$kept" | cut -d' ' -f1)" != "$digest" ] || printf '%s\n' "$kept" >>"$work/held.txt"
        done
        [ -s "$work/held.txt" ] || fail "no kept copy of $where to hold"
        ;;
    hidden | system)
        user_file "$where"
        printf '%s\t%s\n' "$where" "$([ "$hazard" = hidden ] && echo 0x2 || echo 0x4)" >>"$work/attributes.txt"
        ;;
    readonly)
        user_file "$where"
        chmod a-w "$where"
        ;;
    folder)
        rm -f "$where"
        user_file "$where/Mine.txt"
        ;;
    file)
        rm -rf "$where"
        user_file "$where"
        ;;
    filelink)
        outside_folder
        user_file "$outside/$(basename "$where")"
        rm -f "$where"
        mkdir -p "$(dirname "$where")"
        ln -s "$outside/$(basename "$where")" "$where"
        ;;
    dirlink)
        # What stood there moves with the folder, as when the user moved the folder; the
        # user's files in it are then at their new places.
        outside_folder
        if [ -d "$where" ]; then
            cp -a "$where/." "$outside/"
            rm -rf "$where"
            awk -v from="$where/" -v to="$outside/" \
                'index($0, from) == 1 { $0 = to substr($0, length(from) + 1) } 1' "$work/planted.txt" >"$work/moved.txt"
            mv "$work/moved.txt" "$work/planted.txt"
        fi
        user_file "$outside/Mine.txt"
        # Files of the user's under the names the product writes there.
        case "$where" in
        */Help) user_file "$outside/Manual.txt" ;;
        */Skins) user_file "$outside/Default.zks4" ;;
        */Plugins) user_file "$outside/qiro_Plovia/Mine.dll" ;;
        */QIRO) user_file "$outside/QIRO.lnk" ;;
        */Replaced) [ -f "$outside/Readme.txt" ] || user_file "$outside/Readme.txt" ;;
        */!Backup) user_file "$outside/z Before install 1.zip" ;;
        esac
        mkdir -p "$(dirname "$where")"
        ln -s "$outside" "$where"
        ;;
    *) fail "unknown hazard $hazard" ;;
    esac
}

# What a planted journal aims at, outside the installation: files of the user's in the public
# documents, on the public desktop, in the temporary folder and the application data, an
# empty folder, a file of another program and its registry key.
plant_victims() {
    user_file "$documents/precious.txt"
    user_file "$documents/letter.txt"
    user_file "$desktop/Mine.txt"
    user_file "$temp/Mine.txt"
    user_file "$user_home/AppData/Roaming/Mine.txt"
    user_file "$elsewhere/Other Program/settings.ini"
    mkdir -p "$elsewhere/Empty"
    wine_reg_add 'HKLM\Software\Probe\Victim' /v Owner /d 'another program' "$own_view" >"$work/victim.log" 2>&1 </dev/null ||
        fail "cannot write the other program's key: $(cat "$work/victim.log")"
    # The registry is on disk, for the state before the run, once the wineserver has ended.
    stop_wine
}

# One line of a journal as the last round wrote it: tab-separated fields, CR LF.
journal_line() {
    (IFS="$(printf '\t')"; printf '%s\r\n' "$*")
}

# One string value of a registry file: backslashes and quotes escaped.
reg_line() {
    printf '"%s"="%s"\r\n' "$1" "$(printf '%s' "$2" | sed 's/\\/\\\\/g; s/"/\\"/g')"
}

# Plants the cell's hazards of one phase: "early" (the user's files, before the first install)
# or "late" (the rest, before the run under test).
plant_phase() {
    for plant_item in $plants; do
        case "${plant_item%%:*}" in
        plain | hidden | system | readonly | second | journal | journalkey) phase=early ;;
        held) phase=$([ "$run" = install ] && echo early || echo late) ;;
        *) phase=late ;;
        esac
        [ "$phase" != "$1" ] || plant "$plant_item"
    done
    [ ! -s "$work/attributes.txt" ] || "$python" "$state" attributes "$work/attributes.txt"
    rm -f "$work/attributes.txt"
}

# A large file of the user's where the product writes one, so that the backup of it takes a
# while to write.
big_user_file() {
    reuse_after=""
    mkdir -p "$dest/System/Data"
    head -c $((big_file_mb * 1048576)) /dev/urandom >"$dest/System/Data/Codecs.dat"
    record "$dest/System/Data/Codecs.dat"
}

# ---- Runs ---------------------------------------------------------------------------------
# The state before a run: the one its last check saw when nothing was planted since. The
# attributes of the user's files planted since are noted first.
snap_before() {
    "$python" "$state" stamp "$work/planted.txt"
    if [ -n "$reuse_after" ]; then
        cp "$work/after.json" "$work/before.json"
    else
        "$python" "$state" snap "$WINEPREFIX" "$work/before.json"
    fi
}

# Holds the files listed in held.txt (once: the list is emptied) until the run that follows
# has ended, however long it takes to reach them.
hold_files() {
    while IFS= read -r held; do
        hold_file "$(windows_path "$held")" read
    done <"$work/held.txt"
    : >"$work/held.txt"
}

silent_install() {
    begin "$1"
    snap_before
    hold_files
    run_program "$setup_exe" "/AUTO=${dest_win%\\}" /SILENT
}

# An installation that stands has its uninstaller: a run that left none is caught here.
silent_uninstall() {
    begin "$1"
    if [ ! -f "$dest/Uninstall.exe" ]; then
        label="$cell, $step"
        violation "no Uninstall.exe is left to uninstall with"
        return 1
    fi
    snap_before
    hold_files
    run_program "${dest_win}Uninstall.exe" /AUTO /SILENT
}

# A condition for "sh -c": a backup is being written (a large file made in the backup folder
# since the user's files were planted).
backup_written() {
    printf '[ -n "$(find %s -type f -size +1M -newer %s 2>/dev/null)" ]' "'$dest/!Backup'" "'$work/planted.txt'"
}

# ---- Points in a run --------------------------------------------------------------------
# A silent install started in the background: its exit code lands in STEP.code.
start_silent() {
    begin "$1"
    snap_before
    hold_files
    rm -f "$work/$step.code"
    (code=0
        QIRO_TEST_TIMEOUT="$(scaled "$run_limit")" sh "$wine_sh" run "$setup_exe" "/AUTO=${dest_win%\\}" /SILENT \
            >"$work/$step.log" 2>&1 </dev/null || code=$?
        echo $code >"$work/$step.code") &
}

# Waits for the run started in the background; sets $code.
wait_run() {
    timeout "$(scaled "$run_limit")" sh -c "until [ -f '$work/$step.code' ]; do sleep 0.2; done" || fail "the run did not end"
    release_held
    wait_for_wine
    code=$(cat "$work/$step.code")
}

# The points the background run is stopped, changed or killed at; each fails, saying why,
# when the run ends before it.
#   until_true CONDITION   a condition for "sh -c" holds
until_true() {
    timeout "$(scaled 120)" sh -c "until $1 || [ -f '$work/$step.code' ]; do sleep 0.05; done" || {
        echo "the point never came" >&2
        return 1
    }
    [ ! -f "$work/$step.code" ] || {
        echo "the run ended before the point (exit $(cat "$work/$step.code"))" >&2
        return 1
    }
}

#   registering            the run has written its files and its uninstall entry and started the
#                          demo's registering program: that program is stopped, and the run waits
#                          for it until release_registering
registering() {
    held_pid=$("$python" "$watch" hold "$WINEPREFIX" Zentrix.exe "$work/$step.code")
}

release_registering() {
    kill -CONT "$held_pid"
}

#   counted PATTERN STAGE...   the number of names matching PATTERN has met each stage in turn
counted() {
    pattern=$1
    shift
    "$python" "$watch" count "$pattern" "$work/$step.code" "$@"
}

# A silent install started in the background and killed once the point ($2 and on) has come.
killed_install() {
    held_pid=""
    start_silent "$1"
    shift
    "$@" 2>"$work/point.log" || fail "no kill point: $(cat "$work/point.log")"
    timeout "$(scaled 60)" wineserver -k || true
    # A program stopped at the point would outlive the kill, stopped for good: it goes too.
    [ -z "$held_pid" ] || kill -KILL "$held_pid" 2>/dev/null || true
    release_held
    wait || true
}

# Setup started for a folder it refuses at once (the Windows folder): it replays a killed run's
# journal first and changes nothing else.
replay_only() {
    begin "$1"
    label="$cell, $step"
    run_program "$setup_exe" '/AUTO=C:\Windows' /SILENT
    [ "$code" = 1 ] || violation "Setup for C:\Windows ended with exit $code, not refused"
}

# After a killed run, Setup again twice: the first finds the killed run's journal and must end
# as if the killed run never was; the second must change nothing of what the first put back.
# Then the uninstall.
again_twice() {
    mv "$work/before.json" "$work/killed.json"
    reuse_after=""
    silent_install "setup again"
    cp "$work/killed.json" "$work/before.json"
    check install
    silent_install "setup again, second"
    check install
    ! silent_uninstall uninstall || check uninstall
}

# An install into the folder with its progress shown, on a display of its own, stopped (closed,
# and OK to the question whether to stop) once the point ($2 and on) has come. The wizard then
# stays on its finish page, which says that the run was stopped and what that left; the page
# must show, and Finish ends the program.
stopped_install() {
    shot_prefix="sweep-$cell"
    . "$here/e2e_wizard_display.sh"
    begin "$1"
    shift
    snap_before
    held_pid=""
    start_program "$setup_exe" "/AUTO=${dest_win%\\}"
    "$@" 2>"$work/point.log" || fail "the install could not be stopped: $(cat "$work/point.log")"
    find_window setup.exe
    key alt+F4
    expect_box
    # The question's default is Cancel (keep going); OK stands before it.
    keys_to "$box" shift+Tab space
    # A program held is let go once the question is answered.
    if [ -n "$held_pid" ]; then
        tries=0
        while xdotool search --onlyvisible --classname '^setup\.exe$' 2>/dev/null | grep -qx "$box" && [ $tries -lt 40 ]; do
            sleep 0.25
            tries=$((tries + 1))
        done
        release_registering
    fi
    [ ! -f "$work/$step.code" ] || fail "the stopped wizard closed without saying that it stopped"
    wait_for_finish
    [ ! -f "$work/$step.code" ] || fail "the stopped wizard closed without saying that it stopped"
    settled_picture "$wid" "$shots/$shot_prefix-stopped-finish.png"
    click 571 459 # Finish (the error list may hold the keyboard)
    timeout "$(scaled 300)" sh -c "until [ -f '$work/$step.code' ]; do sleep 0.5; done" || fail "the stopped install did not end"
    code=$(cat "$work/$step.code")
    timeout "$(scaled 120)" wineserver -w || true
}

# A silent uninstall started in the background and killed once the condition $2 holds; its
# uninstaller's temporary copy goes with it.
killed_uninstall() {
    begin "$1"
    snap_before
    (code=0
        QIRO_TEST_TIMEOUT="$(scaled "$run_limit")" sh "$wine_sh" run "${dest_win}Uninstall.exe" /AUTO /SILENT \
            >"$work/$step.log" 2>&1 </dev/null || code=$?
        echo $code >"$work/$step.code") &
    timeout "$(scaled 120)" sh -c "until $2 || [ -f '$work/$step.code' ]; do sleep 0.05; done" || fail "the kill point never came"
    [ ! -f "$work/$step.code" ] || fail "the run ended before the kill point (exit $(cat "$work/$step.code"))"
    timeout "$(scaled 60)" wineserver -k || true
    wait || true
    reuse_after=""
}

# Old backups in the backup folder, which the uninstall removes last: enough of them that it
# takes a while after the user's files are back.
many_backups() {
    mkdir -p "$dest/!Backup/Old"
    i=0
    while [ $i -lt 3000 ]; do
        : >"$dest/!Backup/Old/z Before install $i.zip"
        i=$((i + 1))
    done
}

# A condition for "sh -c": the user's own file planted at $1 (a host path) is back at its place.
user_file_back() {
    printf '[ "$(md5sum <%s 2>/dev/null | cut -d" " -f1)" = %s ]' "'$1'" "$(grep -F "$1	" "$work/planted.txt" | cut -f2)"
}

# After an uninstall was killed: what the programs list would start is the product's
# uninstaller with its data beside it, or nothing.
check_entry_after_kill() {
    label="$cell, $step"
    command=$(reg_value "$uninstall_key" UninstallString)
    [ -n "$command" ] || return 0
    file=$(unix_path "$(printf '%s' "$command" | sed 's/^"\(.*\)"$/\1/')")
    cmp -s "$file" "$setup_exe" && [ -f "$(dirname "$file")/Uninstall.dat" ] ||
        violation "the uninstall entry starts $command, which is not the product's uninstaller with its data"
}

# The partial archives of killed runs in the backup folder, which the next run deletes.
plant_parts() {
    reuse_after=""
    mkdir -p "$dest/!Backup"
    (cd "$dest/!Backup" && seq -f 'z Before update %g.zip.part' 1 $part_files | tr '\n' '\0' | xargs -0 touch)
}

# ---- The invariant ------------------------------------------------------------------------
# The reason a run gave on its standard error (its lines from "Setup: " on, without Wine's).
reason() {
    sed -n '/^Setup: /,$p' "$work/$step.log" | grep -av '^[0-9a-f]\{4\}:' | tr -d '\r'
}

# The findings of one kind in found.txt, into KIND.txt.
found() { sed -n "s/^$1 //p" "$work/found.txt" >"$work/$1.txt"; }

# Checks the invariant after the run of $step. $1: what exit 0 claims, "install" (the product
# is in the folder, whole and registered) or "uninstall" (nothing of it is left), or "undone"
# for an uninstall run after a killed install: whatever its exit code, the killed run is
# undone (nothing of it is left, the user's files are back); $2: "refuse"
# when the run must have refused at once, "fail" when it cannot have done its job.
check() {
    label="$cell, $step"
    set -- "$1" "${2:-}"
    flags=""
    [ "$code" != 0 ] || flags="--succeeded"
    [ "$code" != 0 ] || [ "$1" != uninstall ] || flags="$flags --uninstalled"
    [ "$1" != undone ] || flags="--uninstalled"
    # shellcheck disable=SC2086 # the flags are separate arguments
    "$python" "$state" check "$WINEPREFIX" "$work/before.json" "$work/after.json" "$dest" "$work/planted.txt" $flags \
        >"$work/found.txt"
    found entry
    entry=$(cat "$work/entry.txt")
    # The user's files.
    found lost
    violations_from "a file of the user's is lost" "$work/lost.txt"
    found notback
    violations_from "exit 0, but a file of the user's is not back" "$work/notback.txt"
    found changed
    violations_from "a file of the user's has other attributes" "$work/changed.txt"
    # Nothing outside changed; a failed install or update changed nothing inside either.
    found outside
    violations_from "changed outside the installation" "$work/outside.txt"
    if [ "$code" != 0 ] && [ "$1" = install ] || [ "$2" = refuse ]; then
        found inside
        violations_from "exit $code, but the folder changed" "$work/inside.txt"
    fi
    found journal
    violations_from "the run's journal is left on record, for the next start to replay" "$work/journal.txt"
    # The exit code is true.
    case "$code" in
    0) [ "$2" != refuse ] || violation "exit 0, but the run had to refuse at once"
        [ "$2" != fail ] || violation "exit 0, but the run could not do its job"
        check_success "$1" ;;
    1) # A run with its window shows its reason there.
        [ "$step" = "stopped install" ] || [ -n "$(reason)" ] ||
            violation "exit 1 without a reason on the standard error$(wine_said)"
        [ "$1" != uninstall ] || check_uninstaller_kept
        [ "$1" != undone ] || check_success undone
        [ "$2" != refuse ] || check_refusal ;;
    *) violation "exit code $code (neither success nor a reported failure)$(wine_said)" ;;
    esac
    reuse_after=yes
}

check_success() {
    if [ "$1" = install ]; then
        (check_components) 2>"$work/components.log" ||
            violation "exit 0, but $(sed -n 's/^FAILED \[[^]]*\]: //p' "$work/components.log" | head -n 1)"
        cmp -s "$dest/Uninstall.dat" /dev/null && violation "exit 0, but Uninstall.dat is empty"
        [ -f "$dest/Uninstall.dat" ] || violation "exit 0, but no Uninstall.dat"
        [ "$entry" = "$dest_win" ] || violation "exit 0, but the uninstall entry names \"$entry\""
    else
        while IFS="$(printf '\t')" read -r target source; do
            file="$dest/$(printf '%s' "$target" | tr '\\' /)"
            ! cmp -s "$file" "$product/$(printf '%s' "$source" | tr '\\' /)" || violation "exit $code, but $target is left"
        done <"$work/components.txt"
        ! cmp -s "$dest/Uninstall.exe" "$setup_exe" || violation "exit $code, but Uninstall.exe is left"
        [ -z "$entry" ] || violation "exit $code, but the uninstall entry is left"
    fi
}

check_uninstaller_kept() {
    cmp -s "$dest/Uninstall.exe" "$setup_exe" || violation "exit 1, and no uninstaller is left to try again"
    [ -n "$entry" ] || violation "exit 1, and the uninstall entry is gone"
}

# A refusal names the planted place (the first that is a link or a folder) and what it is.
check_refusal() {
    for plant_item in $plants; do
        case "${plant_item%%:*}" in
        dirlink | filelink) what=link ;;
        folder) what=folder ;;
        *) continue ;;
        esac
        place=$(windows_path "$(place_path "${plant_item#*:}")")
        reason | grep -qiF "$place" || violation "the reason does not name $place: $(reason | head -n 1)"
        reason | grep -qi "$what" || violation "the reason does not say that $place is a $what: $(reason | head -n 1)"
        return 0
    done
}

# ---- The chains ---------------------------------------------------------------------------
# An installation in C:\Apps\QIRO that must succeed, for the cells that need another one.
other_installation() {
    use_dest 'C:\Apps\QIRO'
    begin "other installation"
    run_program "$setup_exe" "/AUTO=C:\\Apps\\QIRO" /SILENT
    expect_exit 0
    use_dest "${1:-C:\\Notes}"
}

run_cell() {
    cp "$root/components.txt" "$work/components.txt"
    # A cell that links the folder's parent installs one level deeper.
    case " $plants " in *:%PARENT%\ *) use_dest 'C:\Linked\Notes' ;; esac
    case "$run" in
    install)
        plant_phase early
        plant_phase late
        silent_install install
        check install "$expect"
        # What a refused run left has nothing to uninstall.
        if [ "$code" = 0 ] && [ "$expect" = run ]; then
            ! silent_uninstall uninstall || check uninstall
        fi
        ;;
    update | uninstall)
        plant_phase early
        silent_install install
        check install
        [ "$code" = 0 ] || fail "the first install failed"
        plant_phase late
        if [ "$run" = update ]; then
            silent_install update
            check install "$expect"
            # An installation over which an update refused is another cell's uninstall.
            [ "$expect" = refuse ] || ! silent_uninstall uninstall || check uninstall
        else
            ! silent_uninstall uninstall || check uninstall "$expect"
        fi
        ;;
    failing | failing-parent)
        if [ "$run" = failing ]; then other_installation; else other_installation 'C:\Apps'; fi
        plant_phase early
        plant_phase late
        reuse_after=""
        case " $plants " in
        *:QIRO.ini\ *) mkdir -p "$dest/Uninstall.exe" ;;
        *) mkdir -p "$dest/QIRO.ini" ;;
        esac
        silent_install "failing install"
        check install "$expect"
        ;;
    failing-late)
        # The other installation's desktop shortcut goes first, as its user may delete it: a
        # folder of the user's takes its name while the install registers, and the install
        # fails where it makes its first shortcut, after it changed files, the registry and the
        # start menu.
        other_installation
        rm -f "$desktop/QIRO.lnk"
        plant_phase early
        plant_phase late
        reuse_after=""
        start_silent "failing install"
        registering 2>"$work/point.log" || fail "no point to plant at: $(cat "$work/point.log")"
        user_file "$desktop/QIRO.lnk/Mine.txt"
        "$python" "$state" add "$WINEPREFIX" "$work/before.json" "$desktop/QIRO.lnk"
        release_registering
        wait_run
        check install "$expect"
        ;;
    stopped)
        other_installation
        plant_phase early
        big_user_file
        stopped_install "stopped install" until_true "$(backup_written)"
        check install
        ;;
    stopped-new)
        other_installation 'C:\New\Notes'
        stopped_install "stopped install" registering
        check install "$expect"
        ;;
    killed | killed-late | killed-registered | killed-uninstalled)
        plant_phase early
        case "$run" in
        killed)
            big_user_file
            killed_install "killed install" until_true "$(backup_written)"
            ;;
        killed-late)
            big_user_file
            killed_install "killed install" until_true "[ -f '$dest/QIRO.exe' ]"
            ;;
        *) killed_install "killed install" registering ;;
        esac
        if [ "$run" = killed-uninstalled ]; then
            # The uninstaller the killed run wrote, run first: it finishes undoing that run.
            mv "$work/before.json" "$work/killed.json"
            reuse_after=""
            ! silent_uninstall "uninstall after the kill" || {
                cp "$work/killed.json" "$work/before.json"
                check undone
            }
            silent_install "setup again"
            check install
            ! silent_uninstall uninstall || check uninstall
        else
            again_twice
        fi
        ;;
    killed-update | killed-commit | killed-replay)
        plant_phase early
        silent_install install
        check install
        [ "$code" = 0 ] || fail "the first install failed"
        plant_phase late
        case "$run" in
        killed-update)
            # The installation's own large file makes its backup take a while.
            head -c $((big_file_mb * 1048576)) /dev/urandom >"$dest/System/Data/Codecs.dat"
            reuse_after=""
            killed_install "killed update" until_true "$(backup_written)"
            ;;
        killed-commit)
            # Killed while it lets go of what it replaced, the partial archives among them.
            plant_parts
            killed_install "killed update" counted "$drive/QIRO Setup {*}/*" ">=$part_files" "1-$((part_files - 1))"
            # A run undoing its changes would be putting them back.
            [ -z "$(find "$dest/!Backup" -maxdepth 1 -name '*.zip.part' | head -n 1)" ] ||
                fail "the update was undoing its changes when it was killed, not committing them"
            # The next start finishes the commit, never undoes it: right after its replay, before
            # it installs anything itself, the update's installation is whole.
            replay_only "start after the kill"
            (check_components) 2>"$work/components.log" ||
                violation "the next start undid the killed update's commit: $(sed -n 's/^FAILED \[[^]]*\]: //p' "$work/components.log" | head -n 1)"
            ;;
        *)
            # Killed while it undoes its changes (a held file made it fail): the partial
            # archives come back one by one.
            plant_parts
            killed_install "killed update" counted "$dest/!Backup/*.zip.part" "<=0" "1-$((part_files - 1))"
            ;;
        esac
        again_twice
        ;;
    killed-uninstall)
        plant_phase early
        silent_install install
        check install
        [ "$code" = 0 ] || fail "the first install failed"
        plant_phase late
        many_backups
        killed_uninstall "killed uninstall" "$(user_file_back "$dest/Uninstall.exe")"
        check_entry_after_kill
        # Then what is left says what to do: the uninstaller the entry starts, the one in the
        # folder, or, with neither, Setup again and its uninstall.
        if [ -n "$(reg_value "$uninstall_key" UninstallString)" ] || cmp -s "$dest/Uninstall.exe" "$setup_exe"; then
            ! silent_uninstall "uninstall again" || check uninstall
        else
            silent_install "setup again"
            check install
            ! silent_uninstall uninstall || check uninstall
        fi
        ;;
    *) fail "unknown run $run" ;;
    esac
}

# ---- The runner ---------------------------------------------------------------------------
# Runs the cells asked for, $parallel at a time, each in a shell of its own that ends its
# prefix's Wine processes after it; each leaves its verdict in verdicts/NAME (empty when it
# passed, when its work folder and log go).
# A cell is chosen by name, by "all", or as the $2-th cell of the table by "K/N" (every N-th
# cell from the K-th on: the ctest entries split the table into N such parts, so that a cell
# added to it runs in one of them).
selected() {
    case "$wanted" in
    all) true ;;
    */*) [ $((($2 - 1) % ${wanted#*/})) = $((${wanted%/*} - 1)) ] ;;
    *) case " $wanted " in *" $1 "*) true ;; *) false ;; esac ;;
    esac
}
running() { for p in $pids; do kill -0 "$p" 2>/dev/null && echo "$p"; done | wc -l; }

# shellcheck disable=SC2086 # the names, blanks and line breaks between them made single blanks
wanted=$(echo ${4:-all})
mkdir -p "$root/verdicts"
pids=""
cells=""
while read -r cell run expect plants; do
    case "$cell" in '' | '#'*) continue ;; esac
    index=$((${index:-0} + 1))
    selected "$cell" "$index" || continue
    while [ "$(running)" -ge $parallel ]; do sleep 1; done
    echo "== $name: $cell ($run, $expect: $plants)"
    cells="$cells $cell"
    (
        set +e
        (own_exit_steps; set -e; fresh_prefix "$cell"; run_cell)
        result=$?
        set -e
        work="$root/$cell"
        if [ $result != 0 ]; then
            echo "could not run to its end: $(grep '^FAILED ' "$root/$cell.log" | tail -n 1)" >"$root/verdicts/$cell"
            # A hung program: where it waited.
            sed -n '/^--- where the programs still running wait:/,/^FAILED /p' "$root/$cell.log" |
                grep -v '^FAILED ' >>"$root/verdicts/$cell"
            cat "$work/violations.txt" >>"$root/verdicts/$cell" 2>/dev/null
        elif [ -s "$work/violations.txt" ]; then
            cp "$work/violations.txt" "$root/verdicts/$cell"
        else
            : >"$root/verdicts/$cell"
        fi
    ) >"$root/$cell.log" 2>&1 </dev/null &
    pids="$pids $!"
done <"$table"
wait

failed=""
count=0
for cell in $cells; do
    count=$((count + 1))
    verdict="$root/verdicts/$cell"
    [ -f "$verdict" ] || echo "no verdict: see $root/$cell.log" >"$verdict"
    if [ -s "$verdict" ]; then
        failed="$failed $cell"
        echo "FAILED $cell (log: $root/$cell.log):"
        sed 's/^/    /' "$verdict"
    else
        echo "passed $cell"
        rm -rf "${root:?}/$cell" "$root/$cell.log"
    fi
done
[ $count -gt 0 ] || fail "no cell ran"
if [ -n "$failed" ]; then
    echo "$name: $(echo $failed | wc -w) of $count cells failed:$failed" >&2
    exit 1
fi
rm -rf "$root"
echo "$name: all $count cells passed"
