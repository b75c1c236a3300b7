# The outside checks of an installation that both end-to-end chains make, sourced after
# e2e_common.sh; the checks need $dest (the installation folder) and $dest_win (the same as
# Windows names it, with a trailing backslash).
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QIRO'
setting() { python3 "$inspect" setting "$script" "$1"; }
ini() { python3 "$inspect" ini "$1"; }
lower() { printf '%s' "$1" | tr '[:upper:]' '[:lower:]'; }

# The components the script installs for a language family, as "target<TAB>source" lines in
# $work/components.txt.
list_components() {
    python3 "$inspect" components "$script" "$1" >"$work/components.txt"
    [ -s "$work/components.txt" ] || fail "the script names no components"
}

# The components' targets and the names given, sorted as files_under sorts.
expected_files() {
    { cut -f1 "$work/components.txt" | tr '\\' /; printf '%s\n' "$@"; } | LC_ALL=C sort
}

# Every component comes from the staged product, byte for byte.
check_components() {
    while IFS="$(printf '\t')" read -r target source; do
        cmp -s "$dest/$(printf '%s' "$target" | tr '\\' /)" "$product/$(printf '%s' "$source" | tr '\\' /)" ||
            fail "$target differs from the packaged $source"
    done <"$work/components.txt"
    cmp -s "$dest/Uninstall.exe" "$setup_exe" || fail "Uninstall.exe is not a copy of setup.exe"
}

# The uninstall entry holds exactly these values; UninstallString is quoted, so that a path
# with blanks names the uninstaller and nothing else. Sets $install_date from the entry.
check_uninstall_entry() {
    reg_values "$uninstall_key" >"$work/entry.txt"
    install_date=$(sed -n 's/^InstallDate=//p' "$work/entry.txt")
    {
        echo "DisplayIcon=${dest_win}Uninstall.exe"
        echo "DisplayName=$(setting ProductName)"
        echo "DisplayVersion=$(setting ProductVersionNo)"
        echo "InstallDate=$install_date"
        echo "InstallPath=$dest_win"
        echo "NoModify=0x1"
        echo "NoRepair=0x1"
        echo "Publisher=$(setting Publisher)"
        echo "UninstallString=\"${dest_win}Uninstall.exe\""
        echo "URLInfoAbout=$(setting HomePage)"
    } | LC_ALL=C sort >"$work/expected.txt"
    diff "$work/expected.txt" "$work/entry.txt" >&2 || fail "the uninstall entry differs"
}

# The shortcuts made since the file $2 are exactly those of $1 ("link<TAB>target" lines,
# sorted), each pointing at its target as lnkinfo reads it.
check_links() {
    find "$WINEPREFIX/drive_c" -name '*.lnk' -newer "$2" | LC_ALL=C sort >"$work/links.txt"
    [ "$(cut -f1 "$1")" = "$(cat "$work/links.txt")" ] || fail "shortcuts made: $(cat "$work/links.txt")"
    while IFS="$(printf '\t')" read -r link target; do
        actual=$(link_target "$link")
        [ "$(lower "$actual")" = "$(lower "$target")" ] || fail "$link points at \"$actual\", not at \"$target\""
    done <"$1"
}

# The registrations that the product's helper and shell-menu library write for the
# installation in $dest_win, in keys of the product's own (32-bit view): its file type and the
# player in "Open with" open it, its Default Programs entry claims the file types, and the
# context menu is its shell-menu library's.
shell_menu_class='{5A7C3E10-8B2D-4F61-9C4A-2E6B1D0F3A85}'
registration_keys="HKLM\\Software\\Classes\\QIRO.AudioFile
HKLM\\Software\\Classes\\Applications\\QIRO.exe
HKLM\\Software\\QIRO
HKLM\\Software\\Classes\\CLSID\\$shell_menu_class
HKLM\\Software\\Classes\\*\\shellex\\ContextMenuHandlers\\QIRO"
check_registrations() {
    open_command="(Default)=\"${dest_win}QIRO.exe\" \"%1\""
    while IFS='|' read -r key expected; do
        [ "$(reg_values "$key")" = "$(printf '%s' "$expected" | tr ';' '\n')" ] ||
            fail "$key holds: $(reg_values "$key" | tr '\n' ';')"
    done <<REGISTRATIONS
HKLM\\Software\\Classes\\QIRO.AudioFile\\shell\\open\\command|$open_command
HKLM\\Software\\Classes\\Applications\\QIRO.exe\\shell\\open\\command|$open_command
HKLM\\Software\\QIRO\\Capabilities\\FileAssociations|.ape=QIRO.AudioFile;.flac=QIRO.AudioFile;.ofr=QIRO.AudioFile;.wv=QIRO.AudioFile
HKLM\\Software\\Classes\\CLSID\\$shell_menu_class\\InprocServer32|(Default)=${dest_win}System\\qiro_menu32.dll;ThreadingModel=Apartment
HKLM\\Software\\Classes\\*\\shellex\\ContextMenuHandlers\\QIRO|(Default)=$shell_menu_class
REGISTRATIONS
}

check_no_registrations() {
    while read -r key; do
        reg_key_absent "$key" || fail "$key is still there"
    done <<REGISTRATIONS
$registration_keys
REGISTRATIONS
}

# What the installation in $dest is made of and registered as: its files with their sums, the
# shortcuts on drive C: and its uninstall entry; for telling that a run left it as it was.
installation_state() {
    (cd "$dest" && find . -type f | LC_ALL=C sort | while read -r f; do printf '%s %s\n' "$f" "$(md5sum <"$f")"; done)
    find "$WINEPREFIX/drive_c" -name '*.lnk' | LC_ALL=C sort
    reg_values "$uninstall_key"
}

# No run's journal on record, in the view of either build.
no_journal() {
    ! reg_query 'HKLM\Software\QIRO Setup Journal' /reg:32 && ! reg_query 'HKLM\Software\QIRO Setup Journal' /reg:64
}

# A run's journal is on record, in the view of either build, and names $1 (its folder, or a
# path of one of its records).
journal_names() {
    for view in /reg:32 /reg:64; do
        reg_query 'HKLM\Software\QIRO Setup Journal' /s "$view" && printf '%s\n' "$reg_output" | grep -qiF "$1" && return 0
    done
    return 1
}

# The records of a disk that was away wait for it, in the view of either build, and name $1.
waiting_names() {
    for view in /reg:32 /reg:64; do
        reg_query 'HKLM\Software\QIRO Setup Journal (waiting)' /s "$view" && printf '%s\n' "$reg_output" | grep -qiF "$1" && return 0
    done
    return 1
}

# No records wait for a disk, in the view of either build.
no_waiting() {
    ! reg_query 'HKLM\Software\QIRO Setup Journal (waiting)' /reg:32 &&
        ! reg_query 'HKLM\Software\QIRO Setup Journal (waiting)' /reg:64
}
