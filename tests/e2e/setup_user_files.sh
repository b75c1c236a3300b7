#!/bin/sh
# Nothing of the user's is lost on any path of the real setup.exe, each case in a fresh Wine
# prefix (a copy of one booted prefix per scenario): the user's files that an install replaces
# come back with the uninstall or a failed install, another program's uninstaller is one of
# those, a ".bak" of the user's stays, empty folders of the user's stay, a failed install keeps
# another installation's shortcuts, no walk or delete goes through a link, and an update over a
# linked "!Backup" is refused unchanged. Every scenario runs even when one fails; the test fails
# when any did.
#   setup_user_files.sh BUILD_DIR KEY NAME SCENARIOS
#     SCENARIOS  "all", "K/N" (every N-th scenario from the K-th, in the order below), or the
#                scenarios to run, separated by blanks (names as below, without "scenario_")
set -eu
. "$(dirname "$0")/e2e_common.sh"
. "$(dirname "$0")/e2e_install_checks.sh"
. "$(dirname "$0")/e2e_scenarios.sh"

apps_win='C:\Apps\QIRO'

# Each fresh prefix: where the user's files are.
on_fresh_prefix() {
    notes="$WINEPREFIX/drive_c/Notes"
    dest_win='C:\Notes\'
}

# A silent run of setup.exe into $1 (a Windows path).
install_into() {
    begin "install into $1"
    run_program "$setup_exe" "/AUTO=$1" /SILENT
}

# A silent uninstall of the installation in $dest_win, started as a user starts it.
uninstall() {
    begin "uninstall"
    run_program "${dest_win}Uninstall.exe" /AUTO /SILENT
}

# A silent install into C:\Notes and its uninstall, both succeeding, leave the user's files
# there exactly as they were and nothing of the product.
install_and_uninstall_leave_all_as_before() {
    keep_original
    install_into 'C:\Notes'
    expect_exit 0
    uninstall
    expect_exit 0
    expect_as_before
    expect_not_installed
}

# The user's folder $notes with a "Readme.txt" and a "Help\Manual.txt" of the same names as
# the product's, and a letter the product does not know; a copy goes to $work/original.
user_folder() {
    mkdir -p "$notes/Help"
    printf 'my own readme\r\n' >"$notes/Readme.txt"
    printf 'my own manual\r\n' >"$notes/Help/Manual.txt"
    printf 'my own letter\r\n' >"$notes/Letter.txt"
}
keep_original() { cp -a "$notes" "$work/original"; }

# The folder holds again exactly what it held before the install (files, contents, folders),
# apart from the backups and the logs of their calls that the demo's stand-in programs write
# beside themselves ("Zentrix.log", "System\qiro_menu32.log").
expect_as_before() {
    set -- '!Backup' '*.log' System
    excludes=""
    for pattern in "$@"; do excludes="$excludes -x $pattern"; done
    # shellcheck disable=SC2086 # the exclusions are separate arguments
    diff -r $excludes "$work/original" "$notes" >"$work/diff.txt" 2>&1 ||
        fail "the folder differs from what the user had: $(tr '\n' ' ' <"$work/diff.txt")"
}

expect_not_installed() {
    [ ! -e "$notes/QIRO.exe" ] || fail "the product's QIRO.exe is still there"
    reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
}

# ---- The uninstall puts the user's replaced files back ----------------------------------
scenario_uninstall_puts_back() {
    fresh_prefix uninstall-puts-back
    user_folder
    keep_original
    install_into 'C:\Notes'
    expect_exit 0
    cmp -s "$notes/Readme.txt" "$product/Readme.txt" || fail "the product's Readme.txt was not installed"
    uninstall
    expect_exit 0
    [ ! -e "$notes/!Backup" ] || fail "the backups are still there"
    expect_as_before
    expect_not_installed
}

# ---- Another program's uninstaller is the user's file too --------------------------------
scenario_foreign_uninstaller() {
    fresh_prefix foreign-uninstaller
    mkdir -p "$notes"
    printf 'their uninstaller\r\n' >"$notes/Uninstall.exe"
    printf 'their uninstall data\r\n' >"$notes/Uninstall.dat"
    keep_original
    install_into 'C:\Notes'
    expect_exit 0
    cmp -s "$notes/Uninstall.exe" "$setup_exe" || fail "Uninstall.exe is not the product's"
    set -- "$notes/!Backup/"*.zip
    [ -f "$1" ] || fail "no backup archive"
    [ "$(unzip -p "$1" Program/Uninstall.exe)" = "$(printf 'their uninstaller\r\n')" ] ||
        fail "the other program's Uninstall.exe is not in the backup"
    [ "$(unzip -p "$1" Program/Uninstall.dat)" = "$(printf 'their uninstall data\r\n')" ] ||
        fail "the other program's Uninstall.dat is not in the backup"
    uninstall
    expect_exit 0
    expect_as_before
    expect_not_installed
}

# ---- Empty folders of the user's stay -----------------------------------------------------
scenario_empty_folders() {
    fresh_prefix empty-folders
    mkdir -p "$notes/Empty" "$notes/Photos/2020"
    install_and_uninstall_leave_all_as_before
}

# ---- The user's own ".bak" files stay -----------------------------------------------------
scenario_own_bak_files() {
    fresh_prefix own-bak-files
    mkdir -p "$notes/Help"
    printf 'my own backup\r\n' >"$notes/Readme.txt.bak"
    printf 'my own manual backup\r\n' >"$notes/Help/Manual.txt.bak"
    install_and_uninstall_leave_all_as_before
}

# A fresh install that meets the user's file in use: it fails, and the user's ".bak" beside it
# is untouched.
scenario_own_bak_failed_install() {
    fresh_prefix own-bak-failed-install
    user_folder
    printf 'my own backup\r\n' >"$notes/Readme.txt.bak"
    keep_original
    begin "install with the user's Readme.txt in use"
    hold_file 'C:\Notes\Readme.txt' read
    install_into 'C:\Notes'
    expect_exit 1
    stop_wine
    wait || true
    expect_as_before
    expect_not_installed
}

# ---- A backup that fails leaves no archive that looks complete -------------------------
# The user's Help\Manual.txt cannot be read: the archive breaks off, and no part of it takes
# the name of a backup.
scenario_partial_archive() {
    fresh_prefix partial-archive
    user_folder
    keep_original
    begin "install with the user's Help\\Manual.txt unreadable"
    hold_file 'C:\Notes\Help\Manual.txt'
    install_into 'C:\Notes'
    expect_exit 1
    stop_wine
    wait || true
    for archive in "$notes/!Backup/"*; do
        [ ! -e "$archive" ] || fail "a broken-off backup is left: $(basename "$archive")"
    done
    expect_as_before
    expect_not_installed
}

# ---- A failed fresh install puts everything back ----------------------------------------
# $1 $2: what is in the way (a folder named Uninstall.exe or QIRO.ini, a file named Help); $3:
# the scenario's work folder.
failed_install() {
    fresh_prefix "$3"
    user_folder
    case "$1" in
    file) rm -rf "$notes/Help" && printf 'a file named Help\r\n' >"$notes/$2" ;;
    *) mkdir -p "$notes/$2" ;;
    esac
    keep_original
    install_into 'C:\Notes'
    expect_exit 1
    expect_as_before
    expect_not_installed
}
scenario_failed_install_uninstaller() { failed_install folder Uninstall.exe failed-install-uninstaller; }
scenario_failed_install_config() { failed_install folder QIRO.ini failed-install-config; }
scenario_failed_install_help() { failed_install file Help failed-install-help; }

# ---- A failed fresh install into another folder leaves the installation's shortcuts --------
# Every shortcut in the prefix, with the sum of its contents.
all_links() {
    find "$WINEPREFIX/drive_c" -name '*.lnk' | LC_ALL=C sort | while read -r link; do
        printf '%s %s\n' "$link" "$(md5sum <"$link")"
    done
}

scenario_failed_install_keeps_shortcuts() {
    fresh_prefix failed-install-keeps-shortcuts
    install_into "$apps_win"
    expect_exit 0
    all_links >"$work/links.txt"
    grep -q 'QIRO' "$work/links.txt" || fail "the installation made no shortcuts"
    # A folder named QIRO.ini stops the fresh install into the user's folder after its files
    # are written, when the old installation's shortcuts were taken away already.
    mkdir -p "$notes/QIRO.ini"
    keep_original
    install_into 'C:\Notes'
    expect_exit 1
    [ "$(all_links)" = "$(cat "$work/links.txt")" ] ||
        fail "the installation's shortcuts changed: $(all_links | tr '\n' ' ')"
    expect_as_before
}

# ---- Links inside the installation are never followed -----------------------------------
# Every name below a folder, with each file's contents' sum.
names_and_sums() {
    (cd "$1" && find . | LC_ALL=C sort | while read -r entry; do
        if [ -f "$entry" ]; then printf '%s %s\n' "$entry" "$(md5sum <"$entry")"; else printf '%s\n' "$entry"; fi
    done)
}

# The installation's "!Backup" became a link to the user's own archives, and an obsolete folder
# the update would remove a link to a plug-in of the user's. The update, which would write its
# archive through the one, is refused before it changes anything; the uninstall removes the
# product and neither follows a link nor changes what it points to.
scenario_links() {
    fresh_prefix links
    install_into "$apps_win"
    expect_exit 0
    dest_win="$apps_win\\"
    dest=$(unix_path "$dest_win")
    outside="$WINEPREFIX/drive_c/Outside"
    # The user's own archives, in a folder the installation's "!Backup" links to.
    mkdir -p "$outside/Archives" "$outside/Plugin/Empty inside"
    for n in 1 2 3 4; do
        printf 'archive %s\r\n' $n >"$outside/Archives/$n.zip"
        touch -d "2020-01-0$n" "$outside/Archives/$n.zip"
    done
    printf 'a plug-in of the user'"'"'s\r\n' >"$outside/Plugin/Mine.dll"
    rm -rf "$dest/!Backup"
    ln -s ../../Outside/Archives "$dest/!Backup"
    mkdir -p "$dest/Plugins"
    # A folder the update removes as obsolete, here a link to the user's.
    ln -s ../../../Outside/Plugin "$dest/Plugins/qiro_Plovia"
    names_and_sums "$outside" >"$work/outside.txt"
    names_and_sums "$dest" >"$work/installation.txt"
    reg_values "$uninstall_key" >"$work/entry.txt"
    before=$(snapshot)
    install_into "$apps_win"
    expect_exit 1
    expect_stderr "Setup leaves \"$apps_win\\!Backup\" alone: it is a link (a symbolic link, a junction or a file link), and what it points to is not this installation's. Nothing was changed."
    [ "$(snapshot)" = "$before" ] || fail "the refused update changed names on drive C:"
    [ "$(names_and_sums "$dest")" = "$(cat "$work/installation.txt")" ] || fail "the refused update changed the installation"
    [ "$(names_and_sums "$outside")" = "$(cat "$work/outside.txt")" ] ||
        fail "the refused update changed the user's files behind a link"
    [ "$(reg_values "$uninstall_key")" = "$(cat "$work/entry.txt")" ] || fail "the refused update changed the uninstall entry"
    uninstall
    expect_exit 0
    [ "$(names_and_sums "$outside")" = "$(cat "$work/outside.txt")" ] ||
        fail "the uninstall changed the user's files behind a link"
    [ ! -e "$dest/QIRO.exe" ] || fail "the product is still there"
}

run_scenarios "${4:-all}"
