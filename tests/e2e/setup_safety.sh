#!/bin/sh
# The safety rules of the real setup.exe, each proved on its own in a fresh Wine prefix (a
# copy of one booted prefix per scenario): nothing outside the installation is ever touched,
# nothing of the user's is replaced without a copy, and every failure is reported to the
# caller. Every scenario runs even when one fails; the test fails when any did.
#   setup_safety.sh BUILD_DIR KEY NAME SCENARIOS
#     SCENARIOS  "all", "K/N" (every N-th scenario from the K-th, in the order below), or the
#                scenarios to run, separated by blanks (names as below, without "scenario_")
set -eu
. "$(dirname "$0")/e2e_common.sh"
. "$(dirname "$0")/e2e_install_checks.sh"
. "$(dirname "$0")/e2e_scenarios.sh"
craft="$here/craft_uninstall_list.py"

apps_win='C:\Apps\QIRO'
# The system's reason for a folder nobody may write into, as Wine words it.
access_denied='Access denied'

# Each fresh prefix: its Temp folder.
on_fresh_prefix() {
    temp=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -name Temp -type d | head -n 1)
}

# A silent install of the product into $1 (a Windows path) that must succeed.
install_into() {
    begin "install into $1"
    run_program "$setup_exe" "/AUTO=$1" /SILENT
    expect_exit 0
}

# The installation's "Uninstall.dat", crafted by craft_uninstall_list.py with the arguments.
craft_list() {
    python3 "$craft" "$dest/Uninstall.dat" "$key" "$@" >"$work/craft.log" 2>&1 || fail "cannot craft the list: $*"
}

# A silent uninstall of the installation in $dest_win, started as a user starts it.
uninstall() {
    run_program "${dest_win}Uninstall.exe" /AUTO /SILENT
}

# ---- A fresh install keeps a copy of the user's files it replaces ------------------------
# The user's own folder $1 (a host path) with a "Readme.txt" and a "Help\Manual.txt" of the
# same names as the product's, and a letter the product does not know.
user_folder() {
    mkdir -p "$1/Help"
    printf 'my own readme\r\n' >"$1/Readme.txt"
    printf 'my own manual\r\n' >"$1/Help/Manual.txt"
    printf 'my own letter\r\n' >"$1/Letter.txt"
}

# The product was installed into the user's folder $1 and the one backup archive there holds
# the user's files it replaced; the letter is untouched.
expect_user_files_kept() {
    cmp -s "$1/Readme.txt" "$product/Readme.txt" || fail "the product's Readme.txt was not installed"
    [ "$(cat "$1/Letter.txt")" = "$(printf 'my own letter\r\n')" ] || fail "the user's Letter.txt was touched"
    set -- "$1/!Backup/"*.zip
    [ $# = 1 ] && [ -f "$1" ] || fail "no single backup archive of the user's files: $*"
    unzip -t "$1" >"$work/unzip.txt" 2>&1 || fail "unzip -t rejects the backup"
    [ "$(unzip -p "$1" Program/Readme.txt)" = "$(printf 'my own readme\r\n')" ] || fail "the user's Readme.txt is not kept"
    [ "$(unzip -p "$1" Program/Help/Manual.txt)" = "$(printf 'my own manual\r\n')" ] ||
        fail "the user's Help\\Manual.txt is not kept"
}

scenario_same_named_files() {
    fresh_prefix same-named-files
    notes="$WINEPREFIX/drive_c/Notes"
    user_folder "$notes"
    install_into 'C:\Notes'
    expect_user_files_kept "$notes"
}

# A stale uninstall entry (its installation long gone) points at the user's folder: "/AUTO"
# without a folder installs there, as over a fresh folder, and keeps the same copies.
scenario_stale_entry() {
    fresh_prefix stale-entry
    notes="$WINEPREFIX/drive_c/Notes"
    user_folder "$notes"
    begin "stale uninstall entry"
    entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QIRO'
    {
        wine_reg_add "$entry" /v DisplayName /d QIRO /reg:32 &&
            wine_reg_add "$entry" /v InstallPath /d 'C:\Notes\' /reg:32 &&
            wine_reg_add "$entry" /v UninstallString /d '"C:\Notes\Uninstall.exe"' /reg:32
    } >"$work/$step.log" 2>&1 </dev/null || fail "cannot write the stale entry"
    begin "install where the stale entry points"
    run_program "$setup_exe" /AUTO /SILENT
    expect_exit 0
    [ -f "$notes/Uninstall.exe" ] || fail "the install did not go where the stale entry points"
    expect_user_files_kept "$notes"
}

# ---- A silent uninstall ends with the outcome of its temporary copy ---------------------
scenario_uninstall_exit_code() {
    fresh_prefix uninstall-exit-code
    install_into "$apps_win"
    dest_win="$apps_win\\"
    dest=$(unix_path "$dest_win")
    begin "uninstall with a file in use"
    hold_file "${dest_win}Readme.txt"
    uninstall
    expect_exit 1
    expect_stderr "Cannot remove \"${dest_win}Readme.txt\""
    reg_key_exists "$uninstall_key" || fail "the uninstall entry went while a file is left"
    # The uninstaller's data held by a viewer (others may read it, but neither delete nor move
    # it): the entry and the uninstaller stay with it, for another run.
    begin "uninstall with its data held"
    hold_file "${dest_win}Uninstall.dat" read
    uninstall
    expect_exit 1
    expect_stderr "Cannot remove \"${dest_win}Uninstall.dat\""
    reg_key_exists "$uninstall_key" || fail "the uninstall entry went while the data is left"
    [ -f "$dest/Uninstall.exe" ] && [ -f "$dest/Uninstall.dat" ] || fail "the uninstaller or its data went alone"
    begin "uninstall once the data is free"
    uninstall
    expect_exit 0
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
    [ ! -e "$dest/Uninstall.exe" ] && [ ! -e "$dest/Uninstall.dat" ] || fail "the uninstaller stays"
}

# ---- A list that does not add up is an error, never an empty uninstall ------------------
scenario_damaged_counts() {
    fresh_prefix damaged-counts
    install_into "$apps_win"
    dest_win="$apps_win\\"
    dest=$(unix_path "$dest_win")
    cp "$dest/Uninstall.dat" "$work/Uninstall.dat"
    for count in -1 0 abc 999; do
        begin "uninstall with Count=$count"
        cp "$work/Uninstall.dat" "$dest/Uninstall.dat"
        craft_list count "$count"
        uninstall
        expect_exit 1
        expect_stderr "The list of installed files in \"$apps_win\" is damaged. Run Setup again to repair the installation, then uninstall it."
        [ -f "$dest/QIRO.exe" ] && [ -f "$dest/Readme.txt" ] || fail "the product's files went"
        reg_key_exists "$uninstall_key" || fail "the uninstall entry went"
    done
}

# ---- "/AUTO" quoted as a whole, and one that cannot be read ------------------------------
scenario_quoted_switch() {
    fresh_prefix quoted-switch
    begin "quoted AUTO with blanks"
    # One argument with a blank: Wine quotes it as a whole on the command line.
    run_program "$setup_exe" '/AUTO=C:\Program Files\My QIRO' /SILENT
    expect_exit 0
    [ -f "$WINEPREFIX/drive_c/Program Files/My QIRO/QIRO.exe" ] || fail "the product is not in C:\\Program Files\\My QIRO"
    begin "unreadable AUTO"
    before=$(snapshot)
    run_limit=60
    run_program "$setup_exe" '/AUTO C:\Elsewhere' /SILENT
    run_limit=300
    expect_exit 1
    grep -aq '^Setup: Cannot read the switch "AUTO"' "$work/$step.log" || fail "no reason on the standard error"
    [ "$(snapshot)" = "$before" ] || fail "the refused run changed files"
}

# ---- Crafted entries that resolve outside the installation ------------------------------
scenario_crafted_entries() {
    fresh_prefix crafted-entries
    install_into "$apps_win"
    dest_win="$apps_win\\"
    dest=$(unix_path "$dest_win")
    apps="$WINEPREFIX/drive_c/Apps"
    printf 'victim 1\r\n' >"$apps/victim1.txt"
    printf 'victim 2\r\n' >"$apps/victim2.txt"
    crafted='...\victim1.txt'
    blanks='.. \victim2.txt'
    craft_list add "$crafted" "$blanks"
    install_into "$apps_win" # an update over the crafted list
    [ -f "$apps/victim1.txt" ] && [ -f "$apps/victim2.txt" ] || fail "the update deleted a file outside the installation"
    craft_list add "$crafted" "$blanks"
    begin "uninstall over the crafted list"
    uninstall
    expect_exit 0
    [ -f "$apps/victim1.txt" ] && [ -f "$apps/victim2.txt" ] || fail "the uninstall deleted a file outside the installation"
    [ ! -e "$dest/QIRO.exe" ] || fail "the product is still there"
}

# ---- Links inside the installation are never followed -----------------------------------
scenario_links() {
    fresh_prefix links
    install_into "$apps_win"
    dest_win="$apps_win\\"
    dest=$(unix_path "$dest_win")
    outside="$WINEPREFIX/drive_c/Outside"
    mkdir -p "$outside"
    printf 'not ours\r\n' >"$outside/abs.txt"
    printf 'not ours either\r\n' >"$outside/target.txt"
    ln -s ../../Outside "$dest/Link"
    ln -s ../../Outside/target.txt "$dest/FileLink.txt"
    craft_list add 'Link\abs.txt' 'FileLink.txt'
    # Files of the installation's list that are reached through a link lie elsewhere now: the
    # update says so and changes nothing.
    begin "update with links"
    run_program "$setup_exe" "/AUTO=$apps_win" /SILENT
    expect_exit 1
    expect_stderr "Setup leaves \"${dest_win}Link\\abs.txt\" alone: it is reached through the link \"${dest_win}Link\", and what that points to is not this installation's. Nothing was changed."
    [ -f "$outside/abs.txt" ] && [ -f "$outside/target.txt" ] || fail "the update deleted a file through a link"
    if [ -d "$dest/!Backup" ]; then
        for archive in "$dest/!Backup/"*.zip; do
            unzip -Z1 "$archive" | grep -q 'abs\.txt' && fail "the backup followed the link"
        done
    fi
    craft_list add 'Link\abs.txt' 'FileLink.txt'
    begin "uninstall with links"
    uninstall
    expect_exit 0
    [ -f "$outside/abs.txt" ] && [ -f "$outside/target.txt" ] || fail "the uninstall deleted a file through a link"
    # Wine deletes a file's symbolic link by deleting its target: a listed file link stays.
    [ -L "$dest/FileLink.txt" ] || fail "the listed file link is gone"
    [ ! -e "$dest/QIRO.exe" ] || fail "the product is still there"
}

# ---- Protected folders under other names ------------------------------------------------
scenario_destinations() {
    fresh_prefix destinations
    ln -s windows "$WINEPREFIX/drive_c/winlink"
    for refused in '\\?\C:\windows' 'C:\winlink' '\\.\C:\windows' 'C:\windows\Temp' 'C:\Apps\C:\windows' \
        'C:\Apps\NUL' 'C:\Apps\QIRO.' 'C:\Apps\a*b'; do
        begin "install into $refused"
        before=$(snapshot)
        run_program "$setup_exe" "/AUTO=$refused" /SILENT
        expect_exit 1
        # The folder is named as the system reads it ("\\?\C:\windows" as "C:\windows").
        grep -aq '^Setup: Cannot install into "' "$work/$step.log" || fail "no refusal on the standard error"
        [ "$(snapshot)" = "$before" ] || fail "the refused run changed files"
        reg_key_absent "$uninstall_key" || fail "the refused run wrote the uninstall entry"
    done
}

# ---- An update killed while it writes its backup ----------------------------------------
scenario_killed_backup() {
    fresh_prefix killed-backup
    install_into "$apps_win"
    dest_win="$apps_win\\"
    dest=$(unix_path "$dest_win")
    # A large listed file makes the archive take long enough to be caught half-written.
    head -c 200000000 /dev/urandom >"$dest/Readme.txt"
    begin "update killed while archiving"
    QIRO_TEST_TIMEOUT="$(scaled 300)" sh "$wine_sh" run "$setup_exe" "/AUTO=$apps_win" /SILENT >"$work/$step.log" 2>&1 &
    timeout "$(scaled 120)" sh -c "until [ -n \"\$(find '$dest/!Backup' -type f -size +1M 2>/dev/null)\" ]; do sleep 0.1; done" ||
        fail "the update wrote no archive"
    stop_wine
    wait || true
    for archive in "$dest/!Backup/"*.zip; do
        [ -f "$archive" ] || continue
        unzip -tq "$archive" >/dev/null 2>&1 || fail "a broken archive looks complete: $(basename "$archive")"
    done
    begin "Setup again after the kill"
    run_program "$setup_exe" "/AUTO=$apps_win" /SILENT
    expect_exit 0
    # The archives and their parts: the large file written here is no longer the one the install
    # wrote, so the update keeps it as the user's in "Replaced\", which is no archive.
    find "$dest/!Backup" -maxdepth 1 -type f >"$work/backups.txt"
    grep -q '\.zip$' "$work/backups.txt" || fail "no backup archive after the re-run"
    while read -r archive; do
        case "$archive" in
        *.zip) unzip -tq "$archive" >/dev/null 2>&1 || fail "a broken archive stays: $(basename "$archive")" ;;
        *) fail "an incomplete archive stays: $(basename "$archive")" ;;
        esac
    done <"$work/backups.txt"
}

# ---- A drive that is not there, or cannot be written to ----------------------------------
# Refused before anything changes, naming the drive: one no letter is given to, and one of a
# disc (Wine's drive type "cdrom", on a folder of the host).
scenario_missing_drives() {
    fresh_prefix missing-drives
    mkdir -p "$work/disc"
    ln -s "$work/disc" "$WINEPREFIX/dosdevices/r:"
    wine_reg_add 'HKLM\Software\Wine\Drives' /v r: /d cdrom /reg:64 >"$work/drives.log" 2>&1 </dev/null ||
        fail "cannot make R: a disc drive"
    stop_wine
    while IFS='|' read -r folder reason; do
        expect_refused_install "$folder" "$reason"
        [ -z "$(ls -A "$work/disc")" ] || fail "the refused run wrote onto the disc"
        reg_key_absent "$uninstall_key" || fail "the refused run wrote the uninstall entry"
    done <<'FOLDERS'
Q:\x|the drive "Q:" cannot be reached by Setup; if it is a network drive, connect it for all users or name its share (\\server\share).
q:\Apps\QIRO|the drive "q:" cannot be reached by Setup; if it is a network drive, connect it for all users or name its share (\\server\share).
R:\QIRO|the drive "R:" cannot be written to.
FOLDERS
}

# Drive LETTER: of the scenario's prefix, a file system of its own of SIZE mounted as its root,
# as a second disk is ($drive_folder); every one mounted is unmounted when the scenario ends.
# Needs root.
mount_drive() {
    drive_folder="$work/drive-$1"
    mkdir -p "$drive_folder"
    mount -t tmpfs -o "size=$2" tmpfs "$drive_folder" || fail "cannot mount a tmpfs: this scenario needs root"
    at_exit "umount \"$drive_folder\" || umount -l \"$drive_folder\""
    ln -s "$drive_folder" "$WINEPREFIX/dosdevices/$1:"
}

# ---- A drive without room, a folder Setup may not write into -----------------------------
# Refused before anything changes, saying what is missing: a drive of 1 MiB (a tmpfs) has no
# room for the install (the space needed and free named), and nobody may write into a folder
# made immutable, not even the administrator (Wine reads "Operation not permitted" as access
# denied): the folder chosen, the one that refused and the system's reason are named, not a
# sub-folder the install would make. Neither run leaves a trace, its trial folder neither.
scenario_full_drive() {
    fresh_prefix full-drive
    mount_drive t 1m
    small="$drive_folder"
    for folder in 'T:\QIRO' 'T:\Apps\QIRO'; do
        begin "install into $folder on a drive without room"
        before=$(snapshot)
        run_program "$setup_exe" "/AUTO=$folder" /SILENT
        expect_exit 1
        last=$(grep -a '^Setup: ' "$work/$step.log" | tr -d '\r' | tail -n 1)
        case "$last" in
        "Setup: Cannot install into \"$folder\": it needs "*' MB, and the drive "T:" has only 1.0 MB free.') ;;
        *) fail "standard error holds \"$last\"$(wine_said)" ;;
        esac
        [ "$(snapshot)" = "$before" ] || fail "the refused run changed files"
        [ -z "$(ls -A "$small")" ] || fail "the refused run wrote onto the drive: $(ls -A "$small")"
        reg_key_absent "$uninstall_key" || fail "the refused run wrote the uninstall entry"
    done
}

scenario_locked_folder() {
    fresh_prefix locked-folder
    locked="$WINEPREFIX/drive_c/Locked"
    mkdir -p "$locked"
    printf 'my own letter\r\n' >"$locked/Letter.txt"
    chattr +i "$locked" || fail "cannot make C:\\Locked immutable: this scenario needs root"
    at_exit "chattr -i \"$locked\""
    while IFS='|' read -r folder refusing; do
        expect_refused_install "$folder" "Setup may not write into \"$refusing\" ($access_denied)."
        reg_key_absent "$uninstall_key" || fail "the refused run wrote the uninstall entry"
    done <<'FOLDERS'
C:\Locked\QIRO|C:\Locked
C:\Locked|C:\Locked
C:\Locked\Apps\QIRO|C:\Locked
FOLDERS
}

# ---- An installation on a second drive --------------------------------------------------
# The uninstaller that the user started waits in its own file for its temporary copy, which
# renames that file, in use, into a folder of the run's own at the root of its drive (never
# off the drive): it goes from there at the next restart, and the uninstall ends well. A text
# file of the user's named QIRO.lnk on the public desktop, on drive C:, is held on its own
# drive too: the install onto the second drive goes through, and the uninstall puts it back.
scenario_second_drive() {
    fresh_prefix second-drive
    mount_drive t 512m
    second="$drive_folder"
    public_desktop="$WINEPREFIX/drive_c/users/Public/Desktop"
    mkdir -p "$public_desktop"
    printf 'my own note\r\n' >"$public_desktop/QIRO.lnk"
    install_into 'T:\QIRO'
    begin "uninstall from the second drive"
    run_program 'T:\QIRO\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    # What the demo's stand-in helpers logged of their calls stays, as on drive C:.
    left=$(cd "$second/QIRO" 2>/dev/null && find . -type f ! -name '*.log' | sort | tr '\n' ' ')
    [ -z "$left" ] || fail "the uninstall left $left"
    aside=$(find "$second" -mindepth 2 -maxdepth 2 -path "$second/QIRO Setup {*}/*" -type f)
    [ "$(echo "$aside" | grep -c .)" = 1 ] || fail "the uninstaller in use is not in one folder of the run's own on T: ($aside)"
    aside_win="T:\\${aside#"$second"/}"
    aside_win=$(printf '%s' "$aside_win" | tr / '\\')
    pending_deletion "$aside_win" || fail "$aside_win does not go at the next restart"
    pending_deletion "${aside_win%\\*}" || fail "${aside_win%\\*} does not go at the next restart"
    # Without pages to say it, the silent run says that files wait for the restart.
    grep -aqF 'Setup: Some files in use are removed when Windows starts next time.' "$work/$step.log" ||
        fail "the silent uninstall does not say that files wait for the restart: $(grep -a '^Setup: ' "$work/$step.log")"
    [ "$(cat "$public_desktop/QIRO.lnk")" = "$(printf 'my own note\r\n')" ] || fail "the user's QIRO.lnk on the public desktop is not back"
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
}

# ---- The temporary folder is a link that leads nowhere -----------------------------------
# The uninstall just ended could not copy itself into the temporary folder: its words name the
# folder and say that nothing was changed, and the installation in $dest stands with its entry.
expect_copy_refused() {
    expect_exit 1
    grep -aqF "The uninstaller cannot copy itself into the temporary folder \"$(windows_path "$temp")\"" "$work/$step.log" &&
        grep -aqF 'Nothing was changed.' "$work/$step.log" ||
        fail "the reason does not name the folder and say that nothing changed: $(grep -a -A3 '^Setup: ' "$work/$step.log")"
    [ -f "$dest/QIRO.exe" ] && [ -f "$dest/Uninstall.exe" ] || fail "the failed uninstall removed files"
    reg_key_exists "$uninstall_key" || fail "the failed uninstall removed the uninstall entry"
}

scenario_dangling_temp() {
    fresh_prefix dangling-temp
    install_into "$apps_win"
    dest_win="$apps_win\\"
    dest=$(unix_path "$apps_win")
    mv "$temp" "$temp.away"
    ln -s "$WINEPREFIX/drive_c/Nowhere" "$temp"
    begin "uninstall with the temporary folder a link to nowhere"
    uninstall
    rm "$temp"
    mv "$temp.away" "$temp"
    expect_copy_refused
}

# ---- The temporary folder full -----------------------------------------------------------
# A temporary folder of 1 MiB (a tmpfs) has no room for the uninstaller's copy: the uninstall
# names the folder and says that nothing was changed, and no part of the copy stays there.
# Before, "Stream write error. Disk full." said neither.
scenario_full_temp() {
    fresh_prefix full-temp
    install_into "$apps_win"
    dest_win="$apps_win\\"
    dest=$(unix_path "$apps_win")
    mount -t tmpfs -o size=1m tmpfs "$temp" || fail "cannot mount a tmpfs: this scenario needs root"
    at_exit "umount \"$temp\" || umount -l \"$temp\""
    begin "uninstall with a full temporary folder"
    uninstall
    expect_copy_refused
    left=$(find "$temp" -mindepth 1 | head -n 3)
    [ -z "$left" ] || fail "the failed copy left $left"
}

# ---- Copies of the uninstaller outside the installation ---------------------------------
# The uninstaller and its data copied to C:\Copy, then the uninstaller alone (for a German
# user): each ends with exit 1 and says where the installation's own uninstaller is, and the
# installation, its shortcuts and its entry stay as they were.
scenario_stray_uninstaller() {
    fresh_prefix stray-uninstaller
    install_into "$apps_win"
    dest=$(unix_path "$apps_win")
    copy="$WINEPREFIX/drive_c/Copy"
    # The copy lies beside files of the user's under names the list holds.
    user_folder "$copy"
    cp "$dest/Uninstall.exe" "$dest/Uninstall.dat" "$copy/"
    installation_state >"$work/installation.txt"
    begin "a copy of the uninstaller with its data"
    run_program 'C:\Copy\Uninstall.exe' /AUTO /SILENT
    expect_exit 1
    expect_stderr "This is a copy of the uninstaller of the installation in \"$apps_win\". To remove QIRO, run \"$apps_win\\Uninstall.exe\". Nothing was changed."
    [ "$(installation_state)" = "$(cat "$work/installation.txt")" ] || fail "the installation changed"
    [ -f "$copy/Uninstall.exe" ] && [ -f "$copy/Uninstall.dat" ] || fail "the copies went"
    [ "$(cat "$copy/Readme.txt")" = "$(printf 'my own readme\r\n')" ] &&
        [ "$(cat "$copy/Help/Manual.txt")" = "$(printf 'my own manual\r\n')" ] || fail "the user's files beside the copy went"
    begin "a copy of the uninstaller alone"
    rm "$copy/Uninstall.dat"
    run_env="LC_ALL=de_DE.UTF-8"
    run_program 'C:\Copy\Uninstall.exe' /AUTO /SILENT
    run_env=""
    expect_exit 1
    expect_stderr "Das Deinstallationsprogramm braucht seine Datendatei \"C:\\Copy\\Uninstall.dat\", die fehlt. QIRO ist in \"$apps_win\" installiert: Um es zu entfernen, führen Sie \"$apps_win\\Uninstall.exe\" aus."
    [ "$(installation_state)" = "$(cat "$work/installation.txt")" ] || fail "the installation changed"
    [ -f "$copy/Uninstall.exe" ] || fail "the copy went"
}

# The installation's own uninstaller without its data (as an uninstall killed between its two
# files left it before, or as a user leaves it): it says how to repair the installation, and
# Setup run again and then the uninstall end clean.
scenario_uninstaller_without_data() {
    fresh_prefix uninstaller-without-data
    install_into "$apps_win"
    dest_win="$apps_win\\"
    dest=$(unix_path "$apps_win")
    rm "$dest/Uninstall.dat"
    begin "the uninstaller without its data"
    uninstall
    expect_exit 1
    expect_stderr "The uninstaller needs its data file \"$apps_win\\Uninstall.dat\", which is missing. Run Setup again to repair the installation in \"$apps_win\", then uninstall it."
    [ -f "$dest/QIRO.exe" ] && [ -f "$dest/Uninstall.exe" ] || fail "the refused uninstall removed files"
    install_into "$apps_win"
    begin "the uninstall after Setup again"
    uninstall
    expect_exit 0
    left=$(cd "$dest" && find . -type f ! -name '*.log' | sort | tr '\n' ' ')
    [ -z "$left" ] || fail "the uninstall left $left"
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
}

# ---- Another installation's uninstall data in a folder of the user's ----------------------
# The uninstaller and its data of C:\Notes copied into C:\MyStuff, which holds the user's
# files: an install there takes them for the user's, keeps them and puts them back at the
# uninstall.
scenario_another_installations_data() {
    fresh_prefix another-installations-data
    install_into 'C:\Notes'
    notes="$WINEPREFIX/drive_c/Notes"
    mine="$WINEPREFIX/drive_c/MyStuff"
    user_folder "$mine"
    cp "$notes/Uninstall.exe" "$notes/Uninstall.dat" "$mine/"
    install_into 'C:\MyStuff'
    expect_user_files_kept "$mine"
    begin "uninstall from C:\MyStuff"
    run_program 'C:\MyStuff\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    [ "$(cat "$mine/Readme.txt")" = "$(printf 'my own readme\r\n')" ] || fail "the user's Readme.txt is not back"
    [ "$(cat "$mine/Help/Manual.txt")" = "$(printf 'my own manual\r\n')" ] || fail "the user's Help\\Manual.txt is not back"
    [ -f "$notes/QIRO.exe" ] && [ -f "$notes/Uninstall.exe" ] || fail "the installation in C:\\Notes changed"
}

# ---- An installation moved by hand --------------------------------------------------------
# C:\Notes moved to C:\Moved: its uninstaller cannot tell the installation's files there from
# the user's; it removes nothing, says how to remove it (moved back), and ends with exit 1.
scenario_moved_installation() {
    fresh_prefix moved-installation
    install_into 'C:\Notes'
    mv "$WINEPREFIX/drive_c/Notes" "$WINEPREFIX/drive_c/Moved"
    moved="$WINEPREFIX/drive_c/Moved"
    begin "uninstall the moved installation"
    run_program 'C:\Moved\Uninstall.exe' /AUTO /SILENT
    expect_exit 1
    expect_stderr "The uninstaller in \"C:\\Moved\" belongs to the installation in \"C:\\Notes\", which is no longer there: it removes nothing here, where files of the same names may be yours. To remove QIRO, move the folder back to \"C:\\Notes\" and run its uninstaller there. Nothing was changed."
    [ -f "$moved/QIRO.exe" ] && [ -f "$moved/Readme.txt" ] || fail "the refused uninstall removed files"
    mv "$moved" "$WINEPREFIX/drive_c/Notes"
    begin "uninstall once moved back"
    run_program 'C:\Notes\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
}

# ---- An install killed while it writes the uninstaller's data ----------------------------
# The uninstaller the killed run wrote undoes that run before it reads its data, and says so;
# data damaged otherwise is named as the installation's damaged list, with the way out, and
# Setup run again mends it.
scenario_killed_data() {
    fresh_prefix killed-data
    dest_win='C:\Notes\'
    dest=$(unix_path "$dest_win")
    begin "install killed once it writes its data"
    QIRO_TEST_TIMEOUT="$(scaled 300)" sh "$wine_sh" run "$setup_exe" '/AUTO=C:\Notes' /SILENT >"$work/$step.log" 2>&1 &
    timeout "$(scaled 120)" sh -c "until [ -f '$dest/Uninstall.dat' ]; do sleep 0.02; done" || fail "the install wrote no data"
    stop_wine
    wait || true
    [ -f "$dest/Uninstall.exe" ] || fail "the killed install left no uninstaller"
    # Asked to remove QIRO, it finds QIRO gone once the killed run is undone: it says so and ends
    # as a removal that did its work, and the folder the killed run made goes too.
    # Started from its own folder, as a programs list may start it: that folder goes all the same.
    begin "the killed run's uninstaller"
    cd "$dest"
    uninstall
    cd - >/dev/null
    expect_exit 0
    expect_stderr "An install into \"C:\\Notes\" was stopped before it ended, and Setup has now undone it: QIRO is not installed there."
    ! grep -aq "this run" "$work/$step.log" || fail "the uninstaller spoke of \"this run\": $(cat "$work/$step.log")"
    [ ! -e "$dest" ] || fail "the killed run's folder is left: $(ls -A "$dest")"
    reg_key_absent "$uninstall_key" || fail "the killed run's uninstall entry is still there"
    install_into 'C:\Notes'
    begin "uninstall with its data cut short"
    head -c 40 "$dest/Uninstall.dat" >"$work/cut.dat"
    cp "$work/cut.dat" "$dest/Uninstall.dat"
    uninstall
    expect_exit 1
    expect_stderr "The list of installed files in \"C:\\Notes\" is damaged. Run Setup again to repair the installation, then uninstall it."
    [ -f "$dest/QIRO.exe" ] && [ -f "$dest/Uninstall.exe" ] || fail "the refused uninstall removed files"
    reg_key_exists "$uninstall_key" || fail "the refused uninstall removed the entry"
    install_into 'C:\Notes'
    begin "the uninstall after Setup again"
    uninstall
    expect_exit 0
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
}

# ---- The user's own program and their links to it -----------------------------------------
# C:\Notes holds the user's own QIRO.exe (no uninstall data), and QIRO.lnk on the user's and
# the public desktop links to it (a link as the shell makes it: the one an earlier
# installation there made, kept when that was removed). Setup into C:\Notes and then its
# uninstaller bring back the program and both links.
scenario_users_own_links() {
    fresh_prefix users-own-links
    notes="$WINEPREFIX/drive_c/Notes"
    public_desktop="$WINEPREFIX/drive_c/users/Public/Desktop"
    install_into 'C:\Notes'
    cp "$public_desktop/QIRO.lnk" "$work/users.lnk"
    begin "uninstall the earlier installation"
    run_program 'C:\Notes\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    # The user's desktop lies in the scenario's HOME.
    user_desktop=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -name Desktop ! -path '*/Public/*' | head -n 1)
    [ -n "$user_desktop" ] || fail "the prefix has no desktop of the user's"
    mkdir -p "$notes" "$(readlink -f "$user_desktop")"
    printf 'my own program\r\n' >"$notes/QIRO.exe"
    cp "$work/users.lnk" "$public_desktop/QIRO.lnk"
    cp "$work/users.lnk" "$user_desktop/QIRO.lnk"
    install_into 'C:\Notes'
    [ "$(cat "$notes/QIRO.exe")" != "$(printf 'my own program\r\n')" ] || fail "the product's QIRO.exe was not installed"
    begin "uninstall from C:\Notes"
    run_program 'C:\Notes\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    [ "$(cat "$notes/QIRO.exe")" = "$(printf 'my own program\r\n')" ] || fail "the user's QIRO.exe is not back"
    cmp -s "$public_desktop/QIRO.lnk" "$work/users.lnk" || fail "the user's QIRO.lnk on the public desktop is not back"
    cmp -s "$user_desktop/QIRO.lnk" "$work/users.lnk" || fail "the user's QIRO.lnk on their desktop is not back"
}

# ---- The user's own link to their portable program ----------------------------------------
# A portable installation in C:\Port\QIRO makes no shortcut; the user's QIRO.lnk on their and
# the public desktop links to its QIRO.exe (a link as the shell makes it: the one an earlier
# installation there made). An install into C:\Apps\QIRO keeps both links, and its uninstall
# brings them back. Before, the install took them for the product's and deleted them for good.
scenario_link_to_portable_program() {
    fresh_prefix link-to-portable-program
    public_desktop="$WINEPREFIX/drive_c/users/Public/Desktop"
    install_into 'C:\Port\QIRO'
    cp "$public_desktop/QIRO.lnk" "$work/users.lnk"
    begin "uninstall the installation that made the link"
    run_program 'C:\Port\QIRO\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    begin "portable install into C:\Port\QIRO"
    run_program "$setup_exe" '/AUTO=C:\Port\QIRO' /PORTABLE /SILENT
    expect_exit 0
    user_desktop=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -name Desktop ! -path '*/Public/*' | head -n 1)
    [ -n "$user_desktop" ] || fail "the prefix has no desktop of the user's"
    mkdir -p "$(readlink -f "$user_desktop")"
    cp "$work/users.lnk" "$public_desktop/QIRO.lnk"
    cp "$work/users.lnk" "$user_desktop/QIRO.lnk"
    install_into "$apps_win"
    begin "uninstall from $apps_win"
    run_program "$apps_win\\Uninstall.exe" /AUTO /SILENT
    expect_exit 0
    cmp -s "$public_desktop/QIRO.lnk" "$work/users.lnk" || fail "the user's QIRO.lnk on the public desktop is not back"
    cmp -s "$user_desktop/QIRO.lnk" "$work/users.lnk" || fail "the user's QIRO.lnk on their desktop is not back"
    [ -f "$WINEPREFIX/drive_c/Port/QIRO/QIRO.exe" ] || fail "the portable installation changed"
}

# ---- An older build's uninstall data, which names no folder -------------------------------
# A copy of it with the uninstaller in C:\Downloads, beside files of the user's under listed
# names, removes nothing and names the installation's uninstaller, which still removes it.
scenario_older_data_copy() {
    fresh_prefix older-data-copy
    install_into "$apps_win"
    dest_win="$apps_win\\"
    dest=$(unix_path "$apps_win")
    craft_list set Installation Folder ''
    downloads="$WINEPREFIX/drive_c/Downloads"
    user_folder "$downloads"
    cp "$dest/Uninstall.exe" "$dest/Uninstall.dat" "$downloads/"
    installation_state >"$work/installation.txt"
    begin "a copy of older data with the uninstaller in C:\Downloads"
    run_program 'C:\Downloads\Uninstall.exe' /AUTO /SILENT
    expect_exit 1
    expect_stderr "This is a copy of the uninstaller of the installation in \"$apps_win\". To remove QIRO, run \"$apps_win\\Uninstall.exe\". Nothing was changed."
    [ "$(installation_state)" = "$(cat "$work/installation.txt")" ] || fail "the installation changed"
    [ "$(cat "$downloads/Readme.txt")" = "$(printf 'my own readme\r\n')" ] &&
        [ "$(cat "$downloads/Help/Manual.txt")" = "$(printf 'my own manual\r\n')" ] || fail "the user's files beside the copy went"
    begin "the installation's own uninstaller with older data"
    uninstall
    expect_exit 0
    [ ! -e "$dest/QIRO.exe" ] && [ ! -e "$dest/Uninstall.dat" ] || fail "the installation stays"
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
}

# ---- A portable installation moved with its folder ----------------------------------------
# Installed into C:\Port\QIRO and moved to C:\Stick\QIRO (a stick that gets another letter):
# its uninstaller removes it where it now is.
scenario_moved_portable() {
    fresh_prefix moved-portable
    begin "portable install into C:\Port\QIRO"
    run_program "$setup_exe" '/AUTO=C:\Port\QIRO' /PORTABLE /SILENT
    expect_exit 0
    mkdir -p "$WINEPREFIX/drive_c/Stick"
    mv "$WINEPREFIX/drive_c/Port/QIRO" "$WINEPREFIX/drive_c/Stick/QIRO"
    stick="$WINEPREFIX/drive_c/Stick/QIRO"
    begin "uninstall the moved portable installation"
    run_program 'C:\Stick\QIRO\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    expect_no_files_left "$stick"
}

# No file but the logs is left in $1 (a host path).
expect_no_files_left() {
    left=$(cd "$1" && find . -type f ! -name '*.log' | sort | tr '\n' ' ')
    [ -z "$left" ] || fail "the uninstall left $left"
}

# ---- A copy of a portable installation's uninstaller, data and configuration -------------
# A portable installation in C:\Port\QIRO; its Uninstall.exe, Uninstall.dat and QIRO.ini (which
# gives the same Id as the data) copied into the user's folder $1 (a host path), beside the
# user's Readme.txt and Help\Manual.txt. The configuration travels with the copy and proves
# nothing: the files of the user's there are not what the installation wrote.
# With "older" as $2, the installation's data is first made as an older build wrote it
# (older_list).
portable_copy_into() {
    begin "portable install into C:\Port\QIRO"
    run_program "$setup_exe" '/AUTO=C:\Port\QIRO' /PORTABLE /SILENT
    expect_exit 0
    port="$WINEPREFIX/drive_c/Port/QIRO"
    if [ "${2:-}" = older ]; then
        dest="$port"
        older_list
    fi
    user_folder "$1"
    cp "$port/Uninstall.exe" "$port/Uninstall.dat" "$port/QIRO.ini" "$1/"
    port_files=$(cd "$port" && find . -type f -exec md5sum {} + | LC_ALL=C sort)
}

# The user's Readme.txt, Help\Manual.txt and letter in $1, as user_folder wrote them.
expect_user_files_there() {
    [ "$(cat "$1/Readme.txt")" = "$(printf 'my own readme\r\n')" ] || fail "the user's Readme.txt is not there"
    [ "$(cat "$1/Help/Manual.txt")" = "$(printf 'my own manual\r\n')" ] || fail "the user's Help\\Manual.txt is not there"
    [ "$(cat "$1/Letter.txt")" = "$(printf 'my own letter\r\n')" ] || fail "the user's Letter.txt was touched"
}

# The data of the installation in $dest as an older build wrote it: no folder recorded and no
# digest of any file (each [Written] value emptied: the helper sets values, it removes none).
older_list() {
    craft_list set Installation Folder ''
    listed=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import ipk5_package
data = ipk5_package.decode(sys.argv[2], sys.argv[3])[0][1]
text = data[2:].decode("utf-16-le") if data[:2] == b"\xff\xfe" else data.decode("utf-8-sig")
section = ""
for line in text.splitlines():
    section = line[1:-1].lower() if line.startswith("[") else section
    if section == "uninstall" and line.lower().startswith("count="):
        print(int(line.split("=", 1)[1]))' \
        "$here/../setup/scripts" "$dest/Uninstall.dat" "$key") || fail "cannot read the list's count"
    i=0
    while [ "$i" -lt "$listed" ]; do
        craft_list set Written "$i" ''
        i=$((i + 1))
    done
}

# The copy's uninstaller in C:\Downloads leaves the user's files; the installation stays whole.
# $1: the scenario's prefix; $2: "older" for an older build's data (portable_copy_into).
copy_uninstalled() {
    fresh_prefix "$1"
    downloads="$WINEPREFIX/drive_c/Downloads"
    portable_copy_into "$downloads" "${2:-}"
    begin "the copy's uninstaller in C:\Downloads"
    run_program 'C:\Downloads\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    expect_user_files_there "$downloads"
    [ "$(cd "$port" && find . -type f -exec md5sum {} + | LC_ALL=C sort)" = "$port_files" ] ||
        fail "the portable installation changed"
}

# Setup into C:\MyStuff holding such a copy takes the user's files there for theirs: it keeps
# them, and its uninstall puts them back. $1 and $2 as for copy_uninstalled.
copy_installed_over() {
    fresh_prefix "$1"
    mine="$WINEPREFIX/drive_c/MyStuff"
    portable_copy_into "$mine" "${2:-}"
    install_into 'C:\MyStuff'
    cmp -s "$mine/Readme.txt" "$product/Readme.txt" || fail "the product's Readme.txt was not installed"
    begin "uninstall from C:\MyStuff"
    run_program 'C:\MyStuff\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    expect_user_files_there "$mine"
    [ ! -e "$mine/QIRO.exe" ] || fail "the uninstall left the product's QIRO.exe"
    [ "$(cd "$port" && find . -type f -exec md5sum {} + | LC_ALL=C sort)" = "$port_files" ] ||
        fail "the portable installation changed"
}

scenario_portable_copy_uninstalled() { copy_uninstalled portable-copy-uninstalled; }
scenario_portable_copy_installed_over() { copy_installed_over portable-copy-installed-over; }

# The same with an older build's data, which records neither its folder nor what it wrote,
# copied with the configuration (which names the installation's Id): nothing vouches for the
# files beside the copy but what the copy's own program carries, and the user's are not that.
# The installation's own uninstaller, run where it is, still removes it whole: its files are
# what its program carries.
scenario_older_portable_copy_uninstalled() {
    copy_uninstalled older-portable-copy-uninstalled older
    begin "the older portable installation's own uninstaller"
    run_program 'C:\Port\QIRO\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    expect_no_files_left "$port"
}
scenario_older_portable_copy_installed_over() { copy_installed_over older-portable-copy-installed-over older; }

# Every name on the drive, and every file's contents.
drive_state() { (cd "$drive_root" && find . | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort) | md5sum; }

# ---- A drive whose root Setup may not write to ------------------------------------------
# An update into T:\QIRO, where nothing new may be made at T:'s root (a share whose root the
# user may not write to; here the root made immutable) but the installation's folder may be
# written: what the update replaces is held at the drive's root, so it is refused before it
# changes anything, naming the folder and the drive. Before, it failed half-way, naming a file
# whose folder was fine.
scenario_unwritable_root() {
    fresh_prefix unwritable-root
    mount_drive t 256m
    drive_root="$drive_folder"
    install_into 'T:\QIRO'
    chattr +i "$drive_root" || fail "cannot make T:'s root immutable: this scenario needs root"
    at_exit "chattr -i \"$drive_root\""
    files=$(drive_state)
    begin "update into T:\QIRO"
    run_program "$setup_exe" '/AUTO=T:\QIRO' /SILENT
    expect_exit 1
    grep -aq "^Setup: Setup cannot change \"T:\\\\QIRO\": it keeps each file it replaces in a folder of its own at the root of the drive \"T:\"" "$work/$step.log" ||
        fail "the refusal does not name the folder and the drive$(wine_said)"
    [ "$(drive_state)" = "$files" ] ||
        fail "the refused update changed files on T:"
    [ -f "$drive_root/QIRO/QIRO.exe" ] && [ -f "$drive_root/QIRO/Uninstall.dat" ] || fail "the installation is not whole"
    chattr -i "$drive_root"
}

# ---- An installation moved by hand, with a folder of its old name again ------------------
# C:\Notes moved to C:\Moved, then a folder of the user's made as C:\Notes: the folder cannot
# be moved back as it stands. The uninstaller removes nothing, says to rename the other folder
# first, and, once that is done and the installation is back, removes it, leaving the user's
# renamed folder alone.
scenario_moved_installation_name_taken() {
    fresh_prefix moved-installation-name-taken
    install_into 'C:\Notes'
    notes="$WINEPREFIX/drive_c/Notes"
    moved="$WINEPREFIX/drive_c/Moved"
    mv "$notes" "$moved"
    mkdir -p "$notes"
    printf 'my own letter\r\n' >"$notes/Letter.txt"
    begin "uninstall the moved installation"
    run_program 'C:\Moved\Uninstall.exe' /AUTO /SILENT
    expect_exit 1
    expect_stderr "The uninstaller in \"C:\\Moved\" belongs to the installation in \"C:\\Notes\", which is no longer there: it removes nothing here, where files of the same names may be yours. Something else has that name now. To remove QIRO, give that other folder or file another name, move this folder back to \"C:\\Notes\" and run its uninstaller there. Nothing was changed."
    [ -f "$moved/QIRO.exe" ] && [ -f "$moved/Readme.txt" ] || fail "the refused uninstall removed files"
    [ "$(ls "$notes")" = Letter.txt ] || fail "the folder of the old name changed: $(ls "$notes")"
    reg_key_exists "$uninstall_key" || fail "the refused uninstall removed the entry"
    mv "$notes" "$WINEPREFIX/drive_c/Mine"
    mv "$moved" "$notes"
    begin "uninstall once moved back"
    run_program 'C:\Notes\Uninstall.exe' /AUTO /SILENT
    expect_exit 0
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
    [ ! -e "$notes/QIRO.exe" ] || fail "the installation stays"
    [ "$(cat "$WINEPREFIX/drive_c/Mine/Letter.txt")" = "$(printf 'my own letter\r\n')" ] || fail "the user's letter changed"
}

# Runs Setup silently into the folder $1 in the background, its exit code going to the file $2
# once it ends, and stops it the moment the names matching the glob $3 have met the stages that
# follow, as setup_sweep_watch.py counts them. Sets $frozen to the stopped processes; fails, with
# why in $work/point.log, when the run never got there.
frozen_silent_setup() {
    into="$1"
    code_file="$2"
    glob="$3"
    shift 3
    (code=0
        QIRO_TEST_TIMEOUT="$(scaled 300)" sh "$wine_sh" run "$setup_exe" "/AUTO=$into" /SILENT \
            >"$work/$step.log" 2>&1 </dev/null || code=$?
        echo $code >"$code_file") &
    frozen=$("$python" "$here/setup_sweep_watch.py" freeze "$WINEPREFIX" setup.exe "$glob" "$code_file" "$@" \
        2>"$work/point.log")
}

# ---- A killed update's disk away ------------------------------------------------------------
# Two disks, each with a serial number of its own, as every disk has (Wine reads a drive's from
# the file ".windows-serial" at its root): $disk as T:, and $other, not mounted. An installation
# in T:\QIRO, then its update (Setup run again over it) killed at a point that leaves work to
# undo there: once the names on the disk that match the glob $1 (below the disk's root) have
# met the stages that follow, as setup_sweep_watch.py counts them. Setup is stopped the moment
# they have and then killed, so the kill cannot come after the update has finished however fast
# the machine is. The disk as the kill left it is in $work/killed.txt.
killed_update_on_t() {
    list_components EN
    mount_drive u 64m
    other="$drive_folder"
    printf '5a170002\n' >"$other/.windows-serial"
    rm "$WINEPREFIX/dosdevices/u:"
    mount_drive t 512m
    disk="$drive_folder"
    printf '5a170001\n' >"$disk/.windows-serial"
    dest="$disk/QIRO"
    install_into 'T:\QIRO'
    pattern="$disk/$1"
    shift
    begin "update killed with work to undo on T:"
    frozen_silent_setup 'T:\QIRO' "$work/killed.code" "$pattern" "$@" ||
        fail "the update never got there: $(cat "$work/point.log")"
    for pid in $frozen; do kill -KILL "$pid" 2>/dev/null || true; done
    stop_wine
    wait || true
    held=$(find "$disk" -mindepth 2 -maxdepth 2 -path "$disk/QIRO Setup {*}/*" -type f | wc -l)
    [ "$held" -gt 0 ] || fail "the killed update held nothing at the root of T:"
    disk_state >"$work/killed.txt"
}
disk_state() { (cd "$disk" && find . -printf '%p %s\n' | LC_ALL=C sort); }

# The disk back, as V:; the update there then ends with the installation whole, and nothing
# waits for any disk or stays held.
update_with_the_disk_back() {
    stop_wine
    rm -f "$WINEPREFIX/dosdevices/t:"
    ln -sfn "$disk" "$WINEPREFIX/dosdevices/v:"
    begin "the update again with the disk back as V:"
    run_program "$setup_exe" '/AUTO=V:\QIRO' /SILENT
    expect_exit 0
    check_components
    for file in QIRO.ini Uninstall.exe Uninstall.dat; do
        [ -s "$dest/$file" ] || fail "no $file in the installation"
    done
    no_journal || fail "the journal is still on record"
    no_waiting || fail "records still wait for a disk"
    [ -z "$(find "$disk" -mindepth 2 -maxdepth 2 -path "$disk/QIRO Setup {*}/*")" ] ||
        fail "files stay held at the root of the disk"
    [ "$(ls -A "$other")" = .windows-serial ] || fail "the other disk holds $(ls -A "$other")"
}

# ---- A killed update's disk away, and back under another letter ---------------------------
# The killed update of T:\QIRO; then T: names no disk (unplugged), or another disk (a USB disk
# that got another letter). An install elsewhere changes nothing on that disk and goes on: the
# first names the drive once, undoes the rest of the killed run, and leaves the records of that
# disk waiting for it in a journal of their own, which blocks no run; the next says nothing of
# it. Neither disk is touched. With the disk back under another letter, the first start undoes
# the killed run there.
scenario_killed_update_disk_away() {
    fresh_prefix killed-update-disk-away
    killed_update_on_t 'QIRO Setup {*}/*' '>=1'
    # Wine's device manager reads which disk a letter names when its session starts: each
    # start below begins a session of its own, as a start after a restart would.
    said=1
    for away in "no disk" "another disk"; do
        stop_wine
        case "$away" in
        "no disk") rm -f "$WINEPREFIX/dosdevices/t:" ;;
        *) ln -sfn "$other" "$WINEPREFIX/dosdevices/t:" ;;
        esac
        begin "an install elsewhere with $away under T:"
        run_program "$setup_exe" "/AUTO=C:\\Elsewhere $said" /SILENT
        expect_exit 0
        notes=$(grep -acF 'Setup did not undo the changes of a run that was stopped on the drive "T:"' "$work/$step.log" || true)
        [ "$notes" = "$said" ] || fail "the drive T: is named $notes times, not $said$(grep -a '^Setup: ' "$work/$step.log" | head -n 5)"
        [ -f "$WINEPREFIX/drive_c/Elsewhere $said/QIRO.exe" ] || fail "the install elsewhere did not install"
        no_journal || fail "a journal still holds up every run"
        waiting_names 'T:\QIRO' || fail "no records wait for the disk of T:"
        [ "$(ls -A "$other")" = .windows-serial ] || fail "the start made $(ls -A "$other") on the other disk"
        disk_state | diff "$work/killed.txt" - >&2 || fail "the start changed the disk while it was away"
        said=0
    done
    update_with_the_disk_back
}

# ---- The disk goes while the replay runs -----------------------------------------------------
# The killed update of T:\QIRO, killed once it has held the installation's files and written
# its own, up to its uninstaller's data. At the next start (an install elsewhere) the replay is
# stopped right after it has put back the first file the killed run held, T: comes to name
# another disk (a USB disk unplugged and another one given its letter), and the replay goes on.
# It asks the disk again at each record: it stops there, names the drive once, and the records
# of that disk not yet undone wait for it: no held file is named gone, nothing is made on the
# other disk. With the disk back, the first start undoes the rest.
scenario_disk_goes_during_the_replay() {
    fresh_prefix disk-goes-during-the-replay
    killed_update_on_t 'QIRO/Uninstall.dat' '<=0' '>=1'
    held_folder=$(find "$disk" -mindepth 1 -maxdepth 1 -name 'QIRO Setup {*}' | head -n 1)
    held=$(find "$held_folder" -type f | wc -l)
    begin "an install elsewhere while T: goes during the replay"
    frozen_silent_setup 'C:\Elsewhere' "$work/replay.code" "$held_folder/*" "<=$((held - 1))" ||
        fail "the replay put nothing back: $(cat "$work/point.log")"
    ln -sfn "$other" "$WINEPREFIX/dosdevices/t:"
    for pid in $frozen; do kill -CONT "$pid" 2>/dev/null || true; done
    wait || true
    code=$(cat "$work/replay.code")
    wait_for_wine
    expect_exit 0
    notes=$(grep -acF 'Setup did not undo the changes of a run that was stopped on the drive "T:"' "$work/$step.log" || true)
    [ "$notes" = 1 ] || fail "the drive T: is named $notes times$(grep -a '^Setup: ' "$work/$step.log" | head -n 5)"
    ! grep -aqF 'is gone' "$work/$step.log" || fail "held files are named gone: $(grep -a 'is gone' "$work/$step.log" | head -n 3)"
    [ "$(ls -A "$other")" = .windows-serial ] || fail "the replay made $(ls -A "$other") on the other disk"
    no_journal || fail "a journal still holds up every run"
    waiting_names 'T:\QIRO' || fail "no records wait for the disk of T:"
    [ -f "$held_folder/1" ] || fail "the first held file left its folder while its disk was away"
    update_with_the_disk_back
}

# ---- The uninstaller killed while its copy runs ---------------------------------------------
# The uninstaller works from its copy in the temporary folder and waits for it, to remove the
# copy's folder once the copy has ended. Killed meanwhile (its copy held while it undoes the
# registrations), it leaves that folder behind: the copy still removes QIRO, and the next start
# of Setup removes the folder that no run holds any more.
scenario_killed_original_uninstaller() {
    fresh_prefix killed-original-uninstaller
    on_fresh_prefix
    dest_win="$apps_win\\"
    install_into "$apps_win"
    begin "uninstall, the uninstaller killed while its copy runs"
    (code=0
        QIRO_TEST_TIMEOUT="$(scaled 300)" sh "$wine_sh" run "${dest_win}Uninstall.exe" /AUTO /SILENT \
            >"$work/$step.log" 2>&1 </dev/null || code=$?
        echo $code >"$work/$step.code") &
    held_pid=$("$python" "$here/setup_sweep_watch.py" hold "$WINEPREFIX" Zentrix.exe "$work/$step.code" 2>"$work/point.log") ||
        fail "the uninstaller's copy never undid the registrations: $(cat "$work/point.log")"
    "$python" "$here/setup_sweep_watch.py" kill "$WINEPREFIX" "${dest_win}Uninstall.exe" >"$work/killed.txt" 2>&1 ||
        fail "the uninstaller did not wait for its copy: $(cat "$work/killed.txt")"
    kill -CONT "$held_pid"
    wait || true
    wait_for_wine
    reg_key_absent "$uninstall_key" || fail "the copy did not finish the uninstall"
    [ -n "$(find "$temp" -mindepth 1 -maxdepth 1 -type d -name 'QIRO Setup {*}')" ] ||
        fail "the kill left no folder of the copy in the temporary folder"

    begin "Setup started after the kill"
    run_program "$setup_exe" "/AUTO=$apps_win" /SILENT
    expect_exit 0
    left=$(find "$temp" -mindepth 1 -maxdepth 1 -type d -name 'QIRO Setup {*}')
    [ -z "$left" ] || fail "the killed uninstaller's copy folder stays: $left"
}

# ---- A stopped uninstall, then Setup again ---------------------------------------------------
# The shortcuts on drive C: to files of the installation in $dest_win, one "link<TAB>target"
# line each, sorted.
installed_links() {
    find "$WINEPREFIX/drive_c" -name '*.lnk' | LC_ALL=C sort | while IFS= read -r link; do
        target=$(link_target "$link")
        case "$(lower "$target")" in "$(lower "$dest_win")"*) printf '%s\t%s\n' "$link" "$target" ;; esac
    done
}

# The uninstall, its progress shown, stopped (closed, and OK to the question) while it runs the
# registering program to undo the registrations, after it has removed the shortcuts: the stop
# takes effect once that step is done. QIRO then stays installed and listed, without its
# shortcuts and registrations, and the finish page names what went and what is still there.
# Setup run again over it, silent, makes it whole: the same shortcuts and the registrations
# back. The uninstall then removes it all.
scenario_stopped_uninstall_then_setup() {
    fresh_prefix stopped-uninstall-then-setup
    shot_prefix=safety-stopped-uninstall
    own_exit_steps # the display goes with the scenario's shell
    . "$here/e2e_wizard_display.sh"
    list_components EN
    dest_win="$apps_win\\"
    dest=$(unix_path "$dest_win")
    install_into "$apps_win"
    installed_links >"$work/links.txt"
    cut -f1 "$work/links.txt" | grep -q '/Desktop/QIRO\.lnk$' &&
        cut -f1 "$work/links.txt" | grep -q '/Programs/QIRO/QIRO\.lnk$' ||
        fail "the install made no desktop and start-menu shortcuts: $(cut -f1 "$work/links.txt")"
    check_registrations

    begin "uninstall stopped after the shortcuts"
    start_program "${dest_win}Uninstall.exe" /AUTO
    held_pid=$("$python" "$here/setup_sweep_watch.py" hold "$WINEPREFIX" Zentrix.exe "$work/$step.code" 2>"$work/point.log") ||
        fail "the uninstall never undid the registrations: $(cat "$work/point.log")"
    [ -z "$(installed_links)" ] || fail "shortcuts stay while the registrations are undone: $(installed_links | cut -f1)"
    find_window 'uninstall\.exe'
    key alt+F4
    expect_box 'uninstall\.exe'
    keys_to "$box" shift+Tab space # OK, which stands before Cancel, the default
    tries=0
    while xdotool search --onlyvisible --classname '^uninstall\.exe$' 2>/dev/null | grep -qx "$box" && [ $tries -lt 40 ]; do
        sleep 0.25
        tries=$((tries + 1))
    done
    kill -CONT "$held_pid"
    wait_for_finish
    [ ! -f "$work/$step.code" ] || fail "the stopped uninstall closed without saying that it stopped"
    settled_picture "$wid" "$shots/$shot_prefix-finish.png"
    click 571 459 # Finish
    wait_program 1
    wait_for_wine
    [ -f "$dest/QIRO.exe" ] && [ -f "$dest/Uninstall.exe" ] || fail "the stopped uninstall removed the program"
    reg_key_exists "$uninstall_key" || fail "the stopped uninstall removed the uninstall entry"
    [ -z "$(installed_links)" ] || fail "the stopped uninstall left shortcuts: $(installed_links | cut -f1)"
    check_no_registrations

    begin "Setup again over what the stopped uninstall left"
    run_program "$setup_exe" "/AUTO=$apps_win" /SILENT
    expect_exit 0
    check_components
    check_uninstall_entry
    installed_links | diff "$work/links.txt" - >&2 || fail "Setup again did not make the shortcuts again"
    check_registrations

    begin "uninstall of the installation made whole"
    uninstall
    expect_exit 0
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
    [ -z "$(installed_links)" ] || fail "the uninstall left shortcuts: $(installed_links | cut -f1)"
    check_no_registrations
    [ ! -e "$dest/QIRO.exe" ] || fail "the uninstall left QIRO.exe"
}

run_scenarios "${4:-all}"
