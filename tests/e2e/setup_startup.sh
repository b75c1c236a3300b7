#!/bin/sh
# How the real setup.exe starts, each scenario in a fresh Wine prefix (a copy of one booted
# prefix) on a virtual display of its own: a command line it cannot read whole is refused (a
# line typed as it stands, tabs and quotes included; the uninstaller's too), a failing silent
# run names its reason without a stack, the elevated copy's error reaches the caller, one run
# of the product at a time (silent or with the wizard, setup or uninstall, two uninstalls of
# one installation), a folder with a comma, and the exit code of a wizard closed after a
# refused folder. Every scenario runs even when one fails; the test fails when any did.
#   setup_startup.sh BUILD_DIR KEY NAME SCENARIOS
#     SCENARIOS  "all", "K/N" (every N-th scenario from the K-th, in the order below), or the
#                scenarios to run, separated by blanks (names as below, without "scenario_")
set -eu
. "$(dirname "$0")/e2e_common.sh"
. "$(dirname "$0")/e2e_install_checks.sh"
. "$(dirname "$0")/e2e_scenarios.sh"

shot_prefix=startup
. "$(dirname "$0")/e2e_wizard_display.sh"

apps_win='C:\Apps\QIRO'
running_text='Setup or uninstall of QIRO is running already. Let it finish, then start again.'

install_into() {
    begin "install into $1"
    run_program "$setup_exe" "/AUTO=$1" /SILENT
    expect_exit 0
}

# The text of the error box a run showed (it also goes to the debugger's output, which the
# run's log catches).
shown_in() {
    sed -n 's/.*dispatch_exception "Setup: \(.*\)\\n"$/\1/p' "$work/$1.log" | tr -d '\r' | sed 's/\\"/"/g; s/\\\\/\\/g'
}

# ---- Text beside "/AUTO" that belongs to no switch --------------------------------------
# A folder with a blank, not quoted, reaches the program as two words; a blank after "=" cuts
# the folder off. Neither installs anywhere.
scenario_stray_words() {
    fresh_prefix stray-words
    before=$(snapshot)
    begin "AUTO with an unquoted blank"
    run_program "$setup_exe" '/AUTO=C:\Program' 'Files\X' /SILENT
    expect_exit 1
    grep -aq '^Setup: The command line ".*" holds "Files\\X", which belongs to no switch: a folder with blanks is written in quotes' \
        "$work/$step.log" || fail "the reason is not on the standard error"
    begin "AUTO with a blank after ="
    run_program "$setup_exe" '/AUTO=' 'C:\X' /SILENT
    expect_exit 1
    grep -aq '^Setup: The command line ".*" holds "C:\\X", which belongs to no switch' "$work/$step.log" ||
        fail "the reason is not on the standard error"
    [ "$(snapshot)" = "$before" ] || fail "a refused run changed files"
    reg_key_absent "$uninstall_key" || fail "a refused run wrote the uninstall entry"
}

# ---- Command lines typed as they stand -------------------------------------------------
# A batch file hands the program its line exactly as written: a tab stays a tab, quotes stay
# where they are. setup.exe is copied into the prefix for it; the batch ends with its exit
# code. $run_env may hold more environment settings for the run.
run_typed() {
    printf '@C:\\setup.exe %s\r\n@exit /b %%errorlevel%%\r\n' "$1" >"$WINEPREFIX/drive_c/typed.bat"
    code=0
    # shellcheck disable=SC2086 # run_env is a list of settings
    env $run_env QIRO_WINEDEBUG=-all,warn+seh,err+winediag QIRO_TEST_TIMEOUT="$(scaled "$run_limit")" sh "$wine_sh" run cmd /c 'C:\typed.bat' \
        >"$work/$step.log" 2>&1 </dev/null || code=$?
    wait_for_wine
    shown=$(shown_in "$step")
}

# A silent run says its reason on the standard error, never a stack: no line of the run's
# output but Wine's own trace (where the debugger's output shows) names a module and an
# offset ("setup.exe+000EA0C8").
expect_no_stack() {
    stack=$(grep -avE '^[0-9a-f]{4}:(trace|warn|err|fixme):' "$work/$step.log" |
        grep -aE '[A-Za-z0-9_]\.(exe|dll)\+[0-9A-Fa-f]{8}' | head -n 3 || true)
    [ -z "$stack" ] || fail "the standard error holds a stack: $stack"
}

# A tab between two switches separates them as a blank does: the run is silent, and installs.
scenario_typed_tab() {
    fresh_prefix typed-tab
    cp "$setup_exe" "$WINEPREFIX/drive_c/setup.exe"
    run_limit=90
    begin "a tab between the switches"
    run_typed "/AUTO=C:\\Tabbed$(printf '\t')/SILENT"
    expect_exit 0
    [ -f "$WINEPREFIX/drive_c/Tabbed/QIRO.exe" ] || fail "the product is not in C:\\Tabbed"
    run_limit=300
}

# Each a line typed at the prompt that cannot be read whole: refused with exit code 1 and its
# reason as the last line on the standard error, nothing touched, no wizard left waiting.
scenario_typed_refusals() {
    fresh_prefix typed-refusals
    cp "$setup_exe" "$WINEPREFIX/drive_c/setup.exe"
    run_limit=90
    : >"$WINEPREFIX/drive_c/typed.bat"
    before=$(snapshot)
    n=0
    while IFS='|' read -r line reason; do
        n=$((n + 1))
        begin "refused line $n"
        echo "   $line"
        run_typed "$line"
        expect_exit 1
        # A line whose quote is never closed is named without quotes around it: they would close it.
        case $reason in
        "holds a quote that is never closed"*) expect_stderr "The command line $line $reason" ;;
        *) expect_stderr "The command line \"$line\" $reason" ;;
        esac
        [ "$(snapshot)" = "$before" ] || fail "the refused run changed files"
    done <<'LINES'
/AUTO= /SILENT|gives the switch "AUTO" an empty folder: write the folder after "=", or /AUTO alone for the default folder.
/AUTO="" /SILENT|gives the switch "AUTO" an empty folder: write the folder after "=", or /AUTO alone for the default folder.
/AUTO="C:\Quoted /SILENT|holds a quote that is never closed: a folder with blanks is written between two quotes, as /AUTO="C:\Program Files\QIRO".
/AUTO=C:\One /AUTO=C:\Two /SILENT|gives the switch "AUTO" more than once: name one folder, once.
/AUTO C:\Later later /SILENT|holds "later", which belongs to no switch: a folder with blanks is written in quotes, as /AUTO="C:\Program Files\QIRO", and nothing stands between "=" and the folder.
LINES
    run_limit=300
}

# ---- The uninstaller refuses stray words --------------------------------------------------
# The installation's uninstaller with a word after its switches: refused, the command line
# quoted as typed.
uninstall_with_stray_word() {
    begin "uninstall with a stray word"
    run_program "$apps_win\\Uninstall.exe" /AUTO /SILENT later
    expect_exit 1
    expect_stderr 'The command line "/AUTO /SILENT later" holds "later", which belongs to no switch: a folder with blanks is written in quotes, as /AUTO="C:\Program Files\QIRO", and nothing stands between "=" and the folder.'
}

scenario_uninstall_stray_words() {
    fresh_prefix uninstall-stray-words
    install_into "$apps_win"
    dest="$WINEPREFIX/drive_c/Apps/QIRO"
    uninstall_with_stray_word
    [ -f "$dest/QIRO.exe" ] && [ -f "$dest/Uninstall.exe" ] || fail "the refused uninstall removed files"
    reg_key_exists "$uninstall_key" || fail "the refused uninstall removed the uninstall entry"
}

# ---- A failing silent run says the reason, not the stack ---------------------------------
# A folder stands where the configuration file must go.
scenario_failure_without_stack() {
    fresh_prefix failure-without-stack
    mkdir -p "$WINEPREFIX/drive_c/Notes/QIRO.ini"
    begin "install over a folder named like a file"
    run_program "$setup_exe" '/AUTO=C:\Notes' /SILENT
    expect_exit 1
    # The last line the run wrote is its reason, naming the file.
    last=$(grep -avE '^[0-9a-f]{4}:(trace|warn|err|fixme):' "$work/$step.log" | tr -d '\r' | grep -av '^$' | tail -n 1)
    case "$last" in
    'Setup: '*'C:\Notes\QIRO.ini'*) ;;
    *) fail "the last line on the standard error is \"$last\"" ;;
    esac
    expect_no_stack
}

# ---- Two uninstalls of one installation --------------------------------------------------
# The host process of a Windows program of this scenario's prefix whose command line matches.
prefix_process() {
    for pid in $(pgrep -f "$1" 2>/dev/null); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
            echo "$pid"
            return 0
        fi
    done
    return 1
}

# The first uninstall's temporary copy is held still (SIGSTOP to its Wine process) the moment
# it appears, before it could take the guard itself; a second uninstall meanwhile must be
# refused by the guard, never by the copy's files in use. Then the first one goes on.
# While a Wine program starts it holds, for a moment, a lock every other program of the prefix
# takes as it starts (the display devices'): a copy stopped right then would hold the second
# uninstall still for good. So while the second has not ended, the copy goes on for a moment
# every few seconds; it may take the guard over meanwhile, which refuses the second as well.
scenario_two_uninstalls() {
    fresh_prefix two-uninstalls
    install_into "$apps_win"
    dest="$WINEPREFIX/drive_c/Apps/QIRO"
    begin "the first uninstall"
    start_program --as first "$apps_win\\Uninstall.exe" /AUTO /SILENT
    copy=""
    tries=0
    while [ -z "$copy" ] && [ $tries -lt $((1200 * time_factor)) ]; do
        copy=$(prefix_process 'Temp.QIRO Setup \{[-0-9A-F]+\}.Uninstall\.exe' || true)
        tries=$((tries + 1))
        [ -n "$copy" ] || sleep 0.05
    done
    [ -n "$copy" ] || fail "the first uninstall started no temporary copy"
    kill -STOP "$copy"
    begin "a second uninstall meanwhile"
    start_program --as second "$apps_win\\Uninstall.exe" /AUTO /SILENT
    ended=no
    for _ in $(seq 40); do
        timeout 3 sh -c "until [ -f '$work/second.code' ]; do sleep 0.2; done" && ended=yes && break
        kill -CONT "$copy" && sleep 0.05 && kill -STOP "$copy"
    done
    kill -CONT "$copy"
    [ "$ended" = yes ] || fail "the second uninstall did not end"
    last=$(grep -a '^Setup: ' "$work/second.log" | tr -d '\r' | tail -n 1)
    [ "$(cat "$work/second.code")" = 1 ] || fail "the second uninstall ended with $(cat "$work/second.code") (\"$last\")"
    [ "$last" = "Setup: $running_text" ] || fail "the second uninstall said \"$last\""
    begin "the first uninstall goes on"
    wait_program --as first 0
    [ ! -e "$dest/QIRO.exe" ] || fail "the first uninstall left the product"
    reg_key_absent "$uninstall_key" || fail "the first uninstall left its entry"
}

# ---- The elevated copy's error reaches the caller ---------------------------------------
scenario_elevated_error() {
    fresh_prefix elevated-error
    run_env="QIRO_SETUP_NOT_ADMIN=1"
    expect_refused_install 'C:\windows' "choose a folder of its own for the program."
    # The parent never holds the guard against its own elevated copy, nor the uninstaller
    # against its temporary copy.
    install_into "$apps_win"
    [ -f "$WINEPREFIX/drive_c/Apps/QIRO/QIRO.exe" ] || fail "the elevated install did not install"
    # The elevated copy's refusal quotes the line the user typed, not the switch it was started with.
    uninstall_with_stray_word
    begin "elevated uninstall"
    run_program "$apps_win\\Uninstall.exe" /AUTO /SILENT
    expect_exit 0
    [ ! -e "$WINEPREFIX/drive_c/Apps/QIRO/QIRO.exe" ] || fail "the elevated uninstall left the product"
    run_env=""
}

# ---- Two silent runs at once ------------------------------------------------------------
# An update that takes long (a large listed file to back up) is running; a second silent
# install, into another folder, ends at once with the reason and touches nothing.
scenario_two_silent_runs() {
    fresh_prefix two-silent-runs
    install_into "$apps_win"
    dest="$WINEPREFIX/drive_c/Apps/QIRO"
    head -c 200000000 /dev/urandom >"$dest/Readme.txt"
    begin "a long update"
    start_program --as update "$setup_exe" "/AUTO=$apps_win" /SILENT
    timeout "$(scaled 120)" sh -c "until [ -n \"\$(find '$dest/!Backup' -type f -size +1M 2>/dev/null)\" ]; do sleep 0.1; done" ||
        fail "the update wrote no archive"
    begin "a second install meanwhile"
    start_program --as second "$setup_exe" '/AUTO=C:\Other\QIRO' /SILENT
    wait_program --as second 1
    last=$(grep -a '^Setup: ' "$work/second.log" | tr -d '\r' | tail -n 1)
    [ "$last" = "Setup: $running_text" ] || fail "the second run said \"$last\""
    [ ! -e "$WINEPREFIX/drive_c/Other" ] || fail "the second run wrote C:\\Other"
    begin "the update goes on"
    wait_program --as update 0
    timeout "$(scaled 120)" wineserver -w || true
}

# ---- An update while the uninstaller runs, and a second wizard --------------------------
scenario_update_during_uninstall() {
    fresh_prefix update-during-uninstall
    install_into "$apps_win"
    dest="$WINEPREFIX/drive_c/Apps/QIRO"
    begin "the uninstaller's wizard"
    start_program --as uninstaller "$apps_win\\Uninstall.exe"
    find_language_dialog
    begin "a silent update meanwhile"
    start_program --as update "$setup_exe" "/AUTO=$apps_win" /SILENT
    wait_program --as update 1
    last=$(grep -a '^Setup: ' "$work/update.log" | tr -d '\r' | tail -n 1)
    [ "$last" = "Setup: $running_text" ] || fail "the update said \"$last\""
    begin "a setup wizard meanwhile"
    start_program --as wizard "$setup_exe"
    window_named '^Setup$' 60
    box="$found"
    # The box comes before the language dialog: had the wizard gone on to that dialog, no box
    # would show until a language was chosen.
    [ -n "$box" ] || fail "the second wizard showed no box"
    keys_to "$box" Return
    wait_program --as wizard 1
    [ "$(shown_in wizard)" = "$running_text" ] || fail "the second wizard's box said \"$(shown_in wizard)\""
    [ -f "$dest/QIRO.exe" ] && [ -f "$dest/Uninstall.dat" ] || fail "the installation was touched"
    reg_key_exists "$uninstall_key" || fail "the uninstall entry went"
    # The uninstaller's run ends without letting its guard go: the guard is free again.
    stop_wine
    begin "uninstall afterwards"
    run_program "$apps_win\\Uninstall.exe" /AUTO /SILENT
    expect_exit 0
    [ ! -e "$dest/QIRO.exe" ] || fail "the uninstall left the product"
}

# ---- A folder with a comma -------------------------------------------------------------
# Windows allows a comma in a folder's name, and nothing of the installer stumbles over it:
# the command line, the uninstall list, the uninstaller's temporary copy, the finish action.
scenario_comma() {
    fresh_prefix comma
    install_into 'C:\Apps\Mine, Yours\QIRO'
    dest="$WINEPREFIX/drive_c/Apps/Mine, Yours/QIRO"
    [ -f "$dest/QIRO.exe" ] && [ -f "$dest/Uninstall.exe" ] || fail "the product is not in the folder with a comma"
    [ "$(reg_value "$uninstall_key" InstallPath)" = 'C:\Apps\Mine, Yours\QIRO\' ] || fail "the uninstall entry names another folder"
    begin "uninstall from the folder with a comma"
    run_program 'C:\Apps\Mine, Yours\QIRO\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    [ ! -e "$dest/QIRO.exe" ] || fail "the uninstall left the product"
    reg_key_absent "$uninstall_key" || fail "the uninstall left its entry"
}

# ---- The wizard closed after a refused folder --------------------------------------------
# Through the welcome page, the licence and the folder page, where the typed folder is refused
# in a box; then the wizard is closed (Alt+F4, and OK to the question whether to stop), either
# at once or after going Back. The exit code tells whether an error stands when it closes.
wizard_to_refusal() {
    start_program --as "$1" "$setup_exe"
    answer_language_dialog "$1"
    find_window 'setup\.exe'
    key Return
    # The licence's accept box, and the notice that checking it shows.
    click 34 406
    expect_box
    keys_to "$box" Return
    sleep 0.5
    key Return
    # The folder page: a bare name is not a full path (or the folder given, $2).
    click 200 147
    key End shift+Home
    xdotool type --delay 20 "${2:-QIRO}"
    sleep 0.5
    key Return
    expect_box
    settled_picture "$box" "$shots/$shot_prefix-$1-refusal.png"
    keys_to "$box" Return
    sleep 0.5
}

close_wizard() {
    key alt+F4
    expect_box
    # The question's default is Cancel (keep going); OK stands before it.
    keys_to "$box" shift+Tab space
}

scenario_wizard_exit_codes() {
    fresh_prefix wizard-exit-codes
    begin "refused, then closed"
    wizard_to_refusal refused-closed
    close_wizard
    wait_program --as refused-closed 1
    timeout "$(scaled 60)" wineserver -w || true
    begin "refused, Back, then closed"
    wizard_to_refusal refused-back-closed
    click 444 459 # Back, left of Next in the footer
    sleep 0.5
    close_wizard
    wait_program --as refused-back-closed 0
    timeout "$(scaled 60)" wineserver -w || true
}

# ---- A folder on a drive that is not there -----------------------------------------------
# Refused on the folder page as soon as Next is pressed (the box's picture shows the sentence
# that names the drive): the wizard stays there, and nothing was written.
scenario_wizard_missing_drive() {
    fresh_prefix wizard-missing-drive
    begin "a folder on a drive that is not there"
    before=$(snapshot)
    wizard_to_refusal missing-drive 'Q:\x'
    shot missing-drive-folder-page
    close_wizard
    wait_program --as missing-drive 1
    timeout "$(scaled 60)" wineserver -w || true
    [ "$(snapshot)" = "$before" ] || fail "the refused folder changed files"
}

# ---- The uninstall wizard with both boxes ticked -----------------------------------------
# The installation went into a folder of its own: the files, the folder, the shortcuts and the
# uninstall entry all go.
scenario_wizard_uninstall_everything() {
    fresh_prefix wizard-uninstall-everything
    install_into "$apps_win"
    dest="$WINEPREFIX/drive_c/Apps/QIRO"
    begin "the uninstall wizard with both boxes ticked"
    start_program "$apps_win\\Uninstall.exe"
    answer_language_dialog uninstall-everything
    find_window 'uninstall\.exe'
    tick_both_uninstall_boxes
    shot uninstall-everything-options
    key Return
    wait_for_finish
    shot uninstall-everything-finish
    key Return
    wait_program 0
    timeout "$(scaled 60)" wineserver -w || true
    [ ! -e "$dest" ] || fail "the installation's folder is still there"
    [ -z "$(find "$WINEPREFIX/drive_c" -name 'QIRO*.lnk')" ] || fail "shortcuts are still there"
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
}

# ---- The uninstall wizard of a copy of the uninstaller -------------------------------------
# The finish page of the wizard (in the uninstaller's temporary copy, whose exit code the copy
# started by the user ends with: 1, as for every finish page that lists an error) says where the
# real uninstaller is (its picture shows it), and the installation, its shortcuts and its entry
# stay as they were.
scenario_wizard_stray_uninstaller() {
    fresh_prefix wizard-stray-uninstaller
    install_into "$apps_win"
    dest="$WINEPREFIX/drive_c/Apps/QIRO"
    mkdir -p "$WINEPREFIX/drive_c/Copy"
    cp "$dest/Uninstall.exe" "$dest/Uninstall.dat" "$WINEPREFIX/drive_c/Copy/"
    installation_state >"$work/installation.txt"
    begin "the uninstall wizard of a copy"
    start_program 'C:\Copy\Uninstall.exe'
    answer_language_dialog stray
    find_window 'uninstall\.exe'
    key Return
    wait_for_finish
    shot stray-finish
    key Return
    timeout "$(scaled 60)" wineserver -w || true
    wait_program 1
    [ "$(installation_state)" = "$(cat "$work/installation.txt")" ] || fail "the installation changed"
    [ -f "$WINEPREFIX/drive_c/Copy/Uninstall.exe" ] || fail "the copy went"
}

# ---- An update killed half-way, then started again ---------------------------------------
# The update "/AUTO=<folder> /UPDATE" (with its progress shown) killed once it has moved the
# installation's configuration aside: the folder, half old and half new, is no installation to
# update. Every start undoes the killed run first, before it reads the folder: the same update
# again (also as a standard user, whose elevated copy does it) finds the installation and
# updates it, and a plain start's wizard sees the installation back before its first page.
kill_update() {
    begin "$1"
    start_program --as killed "$setup_exe" "/AUTO=$apps_win" /UPDATE
    timeout "$(scaled 120)" sh -c "until [ ! -f '$dest/QIRO.ini' ] || [ -f '$work/killed.code' ]; do sleep 0.02; done" ||
        fail "the update never moved QIRO.ini aside"
    [ ! -f "$work/killed.code" ] || fail "the update ended (exit $(cat "$work/killed.code")) before the kill"
    stop_wine
    timeout "$(scaled 60)" sh -c "until [ -f '$work/killed.code' ]; do sleep 0.2; done" || true
    [ ! -f "$dest/QIRO.ini" ] || fail "the killed update left QIRO.ini in place: nothing to replay"
}

# The installation's ID, which every install and update writes anew into its configuration.
config_id() {
    ini "$dest/QIRO.ini" | sed -n 's/^System\/ID=//p'
}

# The installation whole after the update again: every file of the package, its own
# configuration, uninstaller and data, and no journal left; and the update ran to its end (its
# configuration is not the one the replay put back). Then that is the installation's ID.
expect_installation_whole() {
    check_components
    for file in QIRO.ini Uninstall.exe Uninstall.dat; do
        [ -s "$dest/$file" ] || fail "$step: no $file in the installation"
    done
    no_journal || fail "$step: the journal is still on record"
    [ "$(config_id)" != "$installed_id" ] || fail "$step: QIRO.ini is the one before the update"
    installed_id=$(config_id)
}

scenario_killed_update() {
    fresh_prefix killed-update
    list_components EN
    install_into "$apps_win"
    dest="$WINEPREFIX/drive_c/Apps/QIRO"
    installed_id=$(config_id)
    [ -n "$installed_id" ] || fail "the install wrote no ID into QIRO.ini"
    kill_update "update killed half-way"
    begin "the same update again"
    run_program "$setup_exe" "/AUTO=$apps_win" /UPDATE
    expect_exit 0
    expect_shown ""
    expect_installation_whole
    kill_update "update killed again"
    begin "the same update again, as a standard user"
    run_env="QIRO_SETUP_NOT_ADMIN=1"
    run_program "$setup_exe" "/AUTO=$apps_win" /UPDATE
    run_env=""
    expect_exit 0
    expect_shown ""
    expect_installation_whole
    kill_update "update killed a third time"
    begin "a plain start"
    start_program "$setup_exe"
    find_language_dialog
    [ -f "$dest/QIRO.ini" ] && [ -f "$dest/Uninstall.dat" ] || fail "the wizard started on the killed run's folder"
    no_journal || fail "the wizard started with the journal on record"
    stop_wine
}

# ---- Every refusal before the run in the run's language ----------------------------------
# A command line Setup cannot read whole, and a folder on a drive that is not there, are
# refused before the run has chosen its language: each in the language the run would choose,
# the user's (as the full drive's and the locked folder's refusals after it are), ending in a
# full stop. Each row: the user's locale, the line as typed, the text ("@" stands for the line).
# One refusal: LINE typed in the user's LOCALE, with the settings MORE ("NAME=VALUE ..."); the
# run ends with 1, TEXT is the last line on its standard error, and nothing has changed.
#   expect_refusal LOCALE LINE TEXT [MORE]
expect_refusal() {
    n=$((n + 1))
    begin "refusal $n in $1${4:+ with $4}"
    echo "   $2"
    run_env="LC_ALL=$1 ${4:-}"
    run_typed "$2"
    run_env=""
    expect_exit 1
    expect_stderr "$3"
    [ "$(snapshot)" = "$before" ] || fail "the refused run changed files"
}
scenario_refusals_in_languages() {
    fresh_prefix refusals-in-languages
    cp "$setup_exe" "$WINEPREFIX/drive_c/setup.exe"
    run_limit=90
    : >"$WINEPREFIX/drive_c/typed.bat"
    before=$(snapshot)
    n=0
    while IFS='|' read -r locale line expected; do
        expect_refusal "$locale" "$line" "${expected%%@*}$line${expected#*@}"
    done <<'ROWS'
en_US.UTF-8|/AUTO /SILENT /DIR=F:\QIRO|The command line "@" holds the switch "/DIR", which Setup does not know: the switches are /AUTO, /SILENT, /NOBACKUP, /RUN, /UPDATE and /PORTABLE.
de_DE.UTF-8|/AUTO /SILENT /DIR=F:\QIRO|Die Befehlszeile "@" enthält den Schalter "/DIR", den das Setup nicht kennt: Die Schalter sind /AUTO, /SILENT, /NOBACKUP, /RUN, /UPDATE und /PORTABLE.
ru_RU.UTF-8|/AUTO /SILENT /DIR=F:\QIRO|Командная строка "@" содержит ключ "/DIR", который программе установки неизвестен: допустимые ключи — /AUTO, /SILENT, /NOBACKUP, /RUN, /UPDATE и /PORTABLE.
en_US.UTF-8|/AUTO C:\Later later /SILENT|The command line "@" holds "later", which belongs to no switch: a folder with blanks is written in quotes, as /AUTO="C:\Program Files\QIRO", and nothing stands between "=" and the folder.
de_DE.UTF-8|/AUTO C:\Later later /SILENT|Die Befehlszeile "@" enthält "later", das zu keinem Schalter gehört: Ein Ordner mit Leerzeichen wird in Anführungszeichen geschrieben, etwa /AUTO="C:\Program Files\QIRO", und zwischen "=" und dem Ordner steht nichts.
ru_RU.UTF-8|/AUTO C:\Later later /SILENT|Командная строка "@" содержит "later", что не относится ни к одному ключу: папку с пробелами пишут в кавычках, например /AUTO="C:\Program Files\QIRO", и между "=" и папкой ничего не ставят.
en_US.UTF-8|/AUTO="C:\Quoted /SILENT|The command line @ holds a quote that is never closed: a folder with blanks is written between two quotes, as /AUTO="C:\Program Files\QIRO".
de_DE.UTF-8|/AUTO="C:\Quoted /SILENT|Die Befehlszeile @ enthält ein Anführungszeichen, das nie geschlossen wird: Ein Ordner mit Leerzeichen steht zwischen zwei Anführungszeichen, etwa /AUTO="C:\Program Files\QIRO".
ru_RU.UTF-8|/AUTO="C:\Quoted /SILENT|В командной строке @ есть кавычка, которая не закрыта: папку с пробелами пишут между двумя кавычками, например /AUTO="C:\Program Files\QIRO".
en_US.UTF-8|/AUTO=C:\One /AUTO=C:\Two /SILENT|The command line "@" gives the switch "AUTO" more than once: name one folder, once.
de_DE.UTF-8|/AUTO=C:\One /AUTO=C:\Two /SILENT|Die Befehlszeile "@" nennt den Schalter "AUTO" mehr als einmal: Geben Sie genau einen Ordner an, und nur einmal.
ru_RU.UTF-8|/AUTO=C:\One /AUTO=C:\Two /SILENT|В командной строке "@" ключ "AUTO" указан больше одного раза: укажите одну папку и только один раз.
en_US.UTF-8|/AUTO= /SILENT|The command line "@" gives the switch "AUTO" an empty folder: write the folder after "=", or /AUTO alone for the default folder.
de_DE.UTF-8|/AUTO= /SILENT|Die Befehlszeile "@" gibt beim Schalter "AUTO" einen leeren Ordner an: Schreiben Sie den Ordner hinter "=", oder nur /AUTO für den vorgegebenen Ordner.
ru_RU.UTF-8|/AUTO= /SILENT|В командной строке "@" для ключа "AUTO" указана пустая папка: напишите папку после "=" или укажите только /AUTO, чтобы установить в папку по умолчанию.
en_US.UTF-8|"/AUTO" /SILENT|Cannot read the switch "AUTO" of the command line "@".
de_DE.UTF-8|"/AUTO" /SILENT|Der Schalter "AUTO" der Befehlszeile "@" kann nicht gelesen werden.
ru_RU.UTF-8|"/AUTO" /SILENT|Не удаётся прочитать ключ "AUTO" в командной строке "@".
ROWS
    # The folder on a drive that is not there: the folder, not the line, is named.
    while IFS='|' read -r locale expected; do
        expect_refusal "$locale" '/AUTO=Q:\x /SILENT' "$expected"
    done <<'ROWS'
en_US.UTF-8|Cannot install into "Q:\x": the drive "Q:" cannot be reached by Setup; if it is a network drive, connect it for all users or name its share (\\server\share).
de_DE.UTF-8|Die Installation in "Q:\x" ist nicht möglich: Das Setup kann das Laufwerk "Q:" nicht erreichen; ist es ein Netzlaufwerk, verbinden Sie es für alle Benutzer oder nennen Sie seine Freigabe (\\Server\Freigabe).
ru_RU.UTF-8|Нельзя установить в "Q:\x": программа установки не может обратиться к диску "Q:"; если это сетевой диск, подключите его для всех пользователей или укажите его общую папку (\\сервер\папка).
ROWS
    # A run with windows where none can be shown (no display, as a script's on a server): it
    # says so on its standard error and changes nothing, whatever else its line holds.
    while IFS='|' read -r locale expected; do
        expect_refusal "$locale" '/DIR=C:\x /SILENT' "$expected" DISPLAY=
    done <<'ROWS'
en_US.UTF-8|Setup cannot open its window in this session. To run it without windows, start it with /AUTO /SILENT.
de_DE.UTF-8|Das Setup kann sein Fenster in dieser Sitzung nicht öffnen. Um es ohne Fenster auszuführen, starten Sie es mit /AUTO /SILENT.
ru_RU.UTF-8|Программа установки не может открыть своё окно в этом сеансе. Чтобы выполнить её без окон, запустите её с ключами /AUTO /SILENT.
ROWS
    run_limit=300
}

# ---- A run that first undoes another run ------------------------------------------------
# An update of C:\Apps\QIRO killed half-way, and the old Readme.txt it held then taken from its
# held folder: the undoing at the next start cannot put it back.
killed_update_without_its_readme() {
    kill_update "update of $apps_win killed half-way"
    held_readme=$(find "$WINEPREFIX/drive_c" -maxdepth 1 -name 'QIRO Setup {*}' -exec find {} -type f \; |
        while IFS= read -r file; do cmp -s "$file" "$product/Readme.txt" && printf '%s\n' "$file"; done | head -n 1)
    [ -n "$held_readme" ] || fail "the killed update held no Readme.txt"
    rm -f "$held_readme"
}

# The run just ended said on its standard error that it first undid the killed update, and what
# that left: the Readme.txt it could not put back.
expect_replay_notes() {
    grep -aqF 'Setup: Setup first undid an earlier run that was stopped before it ended. These notes concern that earlier run:' \
        "$work/$step.log" || fail "$1 did not say that it undid the killed update"
    grep -aqF "Setup: Setup could not put \"$apps_win\\Readme.txt\" back: the file it held in " "$work/$step.log" ||
        fail "$1 did not name the Readme.txt the undoing could not put back"
    no_journal || fail "the killed update's journal is still on record"
}

# Then the uninstaller of a portable installation in C:\Port\QIRO, whose own data is sound: it
# undoes the killed update first, says what that left, and removes its own installation.
scenario_uninstaller_says_what_the_replay_left() {
    fresh_prefix uninstaller-replay-notes
    install_into "$apps_win"
    dest="$WINEPREFIX/drive_c/Apps/QIRO"
    begin "portable install into C:\Port\QIRO"
    run_program "$setup_exe" '/AUTO=C:\Port\QIRO' /PORTABLE /SILENT
    expect_exit 0
    killed_update_without_its_readme
    begin "the portable installation's uninstaller"
    run_program 'C:\Port\QIRO\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    expect_replay_notes "the uninstaller"
    [ -f "$dest/QIRO.ini" ] && [ -f "$dest/Uninstall.dat" ] || fail "the killed update was not undone"
    [ ! -e "$WINEPREFIX/drive_c/Port/QIRO/QIRO.exe" ] || fail "the portable installation stays"
}

# Then a silent install into the same folder (an update, which /UPDATE would show): it undoes
# the killed update first, says what that left and that this run has installed the product
# (the notes alone read as this run's), and ends well with the installation whole.
scenario_update_says_what_the_replay_left() {
    fresh_prefix update-replay-notes
    list_components EN
    install_into "$apps_win"
    dest="$WINEPREFIX/drive_c/Apps/QIRO"
    installed_id=$(config_id)
    killed_update_without_its_readme
    begin "a silent install over the installation"
    run_program "$setup_exe" "/AUTO=$apps_win" /SILENT
    expect_exit 0
    expect_replay_notes "the update"
    grep -a '^Setup: QIRO ' "$work/$step.log" | grep -aqF " is installed in \"$apps_win\"." ||
        fail "the update did not say that it installed the product$(grep -a '^Setup: ' "$work/$step.log" | head -n 5)"
    expect_installation_whole
}

# ---- The wizard after a run stopped on a disk that is not there ----------------------------
# A killed run's journal names the disk of Q:, which is not there now (unplugged): before its
# first page the wizard says in a box that the changes there wait for that disk; the box's
# picture shows it. Its pages then follow, and no journal holds up a run: the journal's records
# wait for the disk in a journal of their own.
scenario_wizard_disk_away() {
    fresh_prefix wizard-disk-away
    begin "the wizard after a run stopped on a disk that is not there"
    journal='HKLM\Software\QIRO Setup Journal'
    wine_reg_add "$journal" /v Dest /d 'Q:\QIRO\' "$own_view" >"$work/plant.log" 2>&1 </dev/null &&
        wine_reg_add "$journal" /v 00000001 /d "$(printf 'volume\tQ:\\\t\t5A170001')" "$own_view" >>"$work/plant.log" 2>&1 </dev/null &&
        wine_reg_add "$journal" /v 00000002 /d "$(printf 'removedfolder\tQ:\\QIRO\\Help\\')" "$own_view" >>"$work/plant.log" 2>&1 </dev/null ||
        fail "cannot plant the journal: $(cat "$work/plant.log")"
    start_program "$setup_exe"
    answer_language_dialog disk-away
    wid=""
    expect_box
    settled_picture "$box" "$shots/$shot_prefix-disk-away-box.png"
    [ "$(size_of "$box" Width)" -lt "$(px 640)" ] || fail "the wizard's first page came where the box should"
    [ "$(xdotool search --onlyvisible --classname '^setup\.exe$' 2>/dev/null | wc -l)" = 1 ] ||
        fail "the wizard's pages showed beside the box"
    keys_to "$box" Return
    find_window 'setup\.exe'
    shot disk-away-welcome
    close_wizard
    wait_program 0
    timeout "$(scaled 60)" wineserver -w || true
    no_journal || fail "the journal still holds up every run"
    waiting_names 'Q:\QIRO\Help' || fail "the records of Q: do not wait for it"
}

run_scenarios "${4:-all}"
