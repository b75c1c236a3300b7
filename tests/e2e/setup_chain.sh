#!/bin/sh
# The real setup.exe end to end in one fresh Wine prefix: runs that must change nothing (the
# wizard left waiting, a damaged package, failed relaunches), then a silent install, a silent update over
# it and a silent uninstall through the uninstaller's temporary copy, each checked from
# outside: files against the staged product, "QIRO.ini" and "Uninstall.dat" decoded by
# independent readers, the registry through `reg query`, shortcuts through lnkinfo, the
# backup through unzip, and what the product's helpers recorded.
#   setup_chain.sh BUILD_DIR KEY NAME OS LANGUAGE START
#     OS        win7 (the prefix as Wine makes it) or win10
#     LANGUAGE  en or de: the user's language, which chooses the installer's language
#     START     direct, or elevated: the administrator check is forced to "no", so that the
#               install goes through the relaunch with "runas" and "SKIPUAC"
set -eu
. "$(dirname "$0")/e2e_common.sh"
. "$(dirname "$0")/e2e_install_checks.sh"
os="$4"
language="$5"
start="$6"

# Wine takes the user's language from the locale; the host need not have that locale.
case "$language" in
en) family=EN lng=English.lng user_locale="" own_folder_refusal='Cannot install into "%s": choose a folder of its own for the program.'
    cannot_update='Cannot install update into "%s": no installation was found there.' ;;
de) family=DE lng=German.lng user_locale="LC_ALL=de_DE.UTF-8"
    own_folder_refusal='Die Installation in "%s" ist nicht möglich: Wählen Sie einen eigenen Ordner für das Programm.'
    cannot_update='Das Update kann nicht in "%s" installiert werden: Dort wurde keine Installation gefunden.' ;;
*) fail "unknown language $language" ;;
esac
case "$start" in
direct) elevation="" ;;
elevated) elevation="QIRO_SETUP_NOT_ADMIN=1" ;;
*) fail "unknown start $start" ;;
esac

# Runs the installer as the user; run_with_start also the way START says.
run_setup() {
    run_env=$user_locale
    run_program "$@"
    run_env=""
}
run_with_start() {
    run_env="$user_locale $elevation"
    run_program "$@"
    run_env=""
}

# ---- The prefix -------------------------------------------------------------------------
begin prefix
make_prefix "$os"
program_files=$(program_files_x86)
[ -n "$program_files" ] || fail "no ProgramFilesDir (x86) in the registry"
dest_win="$program_files\\QIRO\\"
dest=$(unix_path "$dest_win")
# Wine's common desktop and common programs folder.
desktop="$WINEPREFIX/drive_c/users/Public/Desktop"
programs="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"

nothing_written() {
    [ ! -e "$dest" ] || fail "the run wrote into $dest"
    reg_key_absent "$uninstall_key" || fail "the run wrote the uninstall entry"
}

# ---- Runs that must change nothing ------------------------------------------------------
# Without switches the wizard waits for the user, and nothing is written before the user goes
# on: the run is ended after a while (without a display it cannot even show its window).
begin "no switches"
run_limit=20
run_setup "$setup_exe"
run_limit=300
stop_wine
[ "$code" != 0 ] || fail "the wizard ended by itself"
nothing_written

begin "damaged SETUP package"
python3 "$here/flip_resource_byte.py" "$setup_exe" "$build/packages/setup.ipk5" "$work/setup-damaged.exe" \
    >"$work/$step.log" || fail "cannot damage a copy of setup.exe"
run_setup "$work/setup-damaged.exe" /AUTO /SILENT
expect_exit 1
expect_shown "Package was corrupted"
expect_stderr "Package was corrupted"
nothing_written

# The product package is checked while running programs close, before anything is touched.
begin "damaged PRODUCT package"
python3 "$here/flip_resource_byte.py" "$setup_exe" "$build/packages/product.ipk5" "$work/product-damaged.exe" \
    >"$work/$step.log" || fail "cannot damage a copy of setup.exe"
run_setup "$work/product-damaged.exe" /AUTO /SILENT
expect_exit 1
expect_stderr "Package was corrupted"
nothing_written

# Folders that are not the product's own are refused before anything is touched.
for refused in 'C:\' 'C:\windows' 'C:\users'; do
    begin "install into $refused"
    before=$(find "$WINEPREFIX/drive_c" | LC_ALL=C sort | md5sum)
    run_setup "$setup_exe" "/AUTO=$refused" /SILENT
    expect_exit 1
    # The switches are read before a language is chosen: their errors are in the language the
    # run would choose, the user's.
    expect_stderr "$(printf "$own_folder_refusal" "$refused")"
    [ "$(find "$WINEPREFIX/drive_c" | LC_ALL=C sort | md5sum)" = "$before" ] || fail "the refused run changed files"
    nothing_written
done

if [ -n "$elevation" ]; then
    # The parent has no rights, so the error can only come from its elevated child, and
    # only the child's exit code makes the parent fail.
    begin "elevated child fails"
    run_with_start "$setup_exe" /AUTO /UPDATE /SILENT
    expect_exit 1
    # Refused before a language is chosen: in the language the run would choose. Nothing is
    # installed there, so there is no version to name: the refusal names the folder.
    # shellcheck disable=SC2059 # the refusal's words are the format
    expect_shown "$(printf "$cannot_update" "${dest_win%\\}")"
    nothing_written

    begin "child without rights"
    run_with_start "$setup_exe" /SKIPUAC=0 /AUTO /SILENT
    expect_exit 1
    expect_shown "Administrator rights are required to process this operation."
    nothing_written
fi

# ---- Silent install ---------------------------------------------------------------------
begin install
touch "$work/before-install"
date_before=$(date +%Y%m%d)
run_with_start "$setup_exe" /AUTO /SILENT
date_after=$(date +%Y%m%d)
expect_exit 0
expect_shown ""

list_components "$family"
expected_files QIRO.ini Uninstall.dat Uninstall.exe Zentrix.log >"$work/expected.txt"
files_under "$dest" >"$work/installed.txt"
diff "$work/expected.txt" "$work/installed.txt" >&2 || fail "the installed files differ from the expected ones"
check_components

version_id=$(setting ProductVersionId)
ini "$dest/QIRO.ini" >"$work/config.txt"
grep -Eq '^System/ID=\{[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}\}$' "$work/config.txt" || fail "QIRO.ini has no ID"
printf 'System/DefaultLang=%s\nSystem/UserMode=1\nSystem/Version=%s\n' "$lng" "$version_id" >"$work/expected.txt"
grep -v '^System/ID=' "$work/config.txt" >"$work/config-rest.txt" || true
diff "$work/expected.txt" "$work/config-rest.txt" >&2 || fail "QIRO.ini differs"

# Uninstall.dat holds exactly "Uninstall.ini": the options of the run (none in a silent run)
# and the [Uninstall] list, which names the components (relative to the installation, in
# script order), then the data file and the uninstaller, the folder the list was written for,
# and the digest of each listed file as the run wrote it (not the data file's own, which holds
# them). Lines are compared sorted: the list's keys are its indexes.
python3 "$inspect" package "$dest/Uninstall.dat" "$key" >"$work/dat.txt" || fail "Uninstall.dat cannot be decoded"
[ "$(cut -f2 "$work/dat.txt")" = "Uninstall.ini" ] || fail "Uninstall.dat holds: $(cat "$work/dat.txt")"
python3 "$inspect" package-ini "$dest/Uninstall.dat" "$key" Uninstall.ini >"$work/list.txt" ||
    fail "Uninstall.ini cannot be read"
{
    count=$(($(wc -l <"$work/components.txt") + 2))
    echo "Uninstall/Count=$count"
    echo "Installation/Folder=$dest_win"
    { cut -f1 "$work/components.txt"; echo Uninstall.dat; echo Uninstall.exe; } | awk '{ print "Uninstall/" NR - 1 "=" $0 }'
    n=0
    { cut -f1 "$work/components.txt"; echo Uninstall.dat; echo Uninstall.exe; } | while IFS= read -r listed; do
        [ "$listed" = Uninstall.dat ] ||
            echo "Written/$n=$(md5sum <"$dest/$(printf '%s' "$listed" | tr '\\' /)" | cut -d' ' -f1)"
        n=$((n + 1))
    done
} >"$work/expected.txt"
LC_ALL=C sort "$work/expected.txt" >"$work/expected-sorted.txt"
LC_ALL=C sort "$work/list.txt" >"$work/list-sorted.txt"
diff "$work/expected-sorted.txt" "$work/list-sorted.txt" >&2 || fail "the uninstall list differs"

# The uninstall entry, its date the local one of the install.
check_uninstall_entry
[ "$install_date" = "$date_before" ] || [ "$install_date" = "$date_after" ] || fail "InstallDate is $install_date"

# Shortcuts: on Windows 8 and later only those to programs.
{
    printf '%s\t%s\n' "$desktop/QIRO.lnk" "${dest_win}QIRO.exe"
    printf '%s\t%s\n' "$programs/QIRO/QIRO.lnk" "${dest_win}QIRO.exe"
    printf '%s\t%s\n' "$programs/QIRO/Uninstall QIRO.lnk" "${dest_win}Uninstall.exe"
    [ "$os" = win7 ] && printf '%s\t%s\n' "$programs/QIRO/QIRO Manual.lnk" "${dest_win}Help\\Manual.txt"
} | LC_ALL=C sort >"$work/expected-links.txt"
check_links "$work/expected-links.txt" "$work/before-install"

# The integration helper ran once, with every integration the unattended defaults ask for.
printf '/REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2\r\n' >"$work/expected.txt"
cmp -s "$work/expected.txt" "$dest/Zentrix.log" || fail "Zentrix.exe recorded: $(cat "$dest/Zentrix.log")"
check_registrations

# ---- Silent update ----------------------------------------------------------------------
begin update
# What the update must carry over or leave alone: a user's file, an integration choice in
# the configuration, and a shortcut the user removed.
mkdir -p "$dest/Playlists"
printf 'track01.flac\r\n' >"$dest/Playlists/Mine.m3u"
python3 - "$dest/QIRO.ini" <<'EOF'
import sys
with open(sys.argv[1], "ab") as f:
    f.write("[Integration]\r\nShortcutDesktop=0\r\n".encode("utf-16-le"))
EOF
rm "$desktop/QIRO.lnk"
old_id=$(grep '^System/ID=' "$work/config.txt")
# The installation's own files: what its uninstall list names, and its configuration.
{ cut -f1 "$work/components.txt" | tr '\\' /; printf '%s\n' QIRO.ini Uninstall.dat Uninstall.exe; } |
    sed 's|^|Program/|' | LC_ALL=C sort >"$work/before-update.txt"
touch "$work/before-update"
run_with_start "$setup_exe" /AUTO /SILENT
expect_exit 0
expect_shown ""

# One backup archive of everything the installation held.
ls "$dest/!Backup" >"$work/backups.txt"
[ "$(wc -l <"$work/backups.txt")" = 1 ] || fail "backups: $(cat "$work/backups.txt")"
backup_name=$(cat "$work/backups.txt")
pattern="^z Before install $(setting ProductVersion | sed 's/\./\\./g') \[[0-9]{4}\.[0-9]{2}\.[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2}\]\.zip$"
printf '%s\n' "$backup_name" | grep -Eq "$pattern" || fail "the backup is named \"$backup_name\""
backup="$dest/!Backup/$backup_name"
unzip -t "$backup" >"$work/unzip.txt" 2>&1 || fail "unzip -t rejects the backup: $(tail -n 3 "$work/unzip.txt")"
unzip -Z1 "$backup" | LC_ALL=C sort >"$work/archived.txt"
diff "$work/before-update.txt" "$work/archived.txt" >&2 || fail "the backup does not hold the installation"
[ "$(cat "$dest/Playlists/Mine.m3u")" = "$(printf 'track01.flac\r\n')" ] || fail "the user's file did not stay"

# The product again; the old files went into the backup, the user's stay where they were. No
# integration and no shortcut step ran: the helper has no new record and the removed shortcut
# stays removed.
expected_files QIRO.ini Uninstall.dat Uninstall.exe "!Backup/$backup_name" Playlists/Mine.m3u Zentrix.log \
    >"$work/expected.txt"
files_under "$dest" >"$work/installed.txt"
diff "$work/expected.txt" "$work/installed.txt" >&2 || fail "the updated files differ from the expected ones"
check_components
[ -z "$(find "$WINEPREFIX/drive_c" -name '*.lnk' -newer "$work/before-update")" ] || fail "the update made shortcuts"

ini "$dest/QIRO.ini" >"$work/config.txt"
grep -qx 'Integration/ShortcutDesktop=0' "$work/config.txt" || fail "the integration choice was not carried over"
grep -qx "System/Version=$version_id" "$work/config.txt" || fail "QIRO.ini has no version"
[ "$(grep '^System/ID=' "$work/config.txt")" != "$old_id" ] || fail "the update kept the old ID"
reg_values "$uninstall_key" | grep -qxF "InstallPath=$dest_win" || fail "the update lost the uninstall entry"
check_registrations

# ---- The uninstaller -------------------------------------------------------------------
# A copy in the temporary folder refuses to run without being told where the product is.
begin "uninstaller in the temporary folder without PATH"
temp=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -name Temp -type d)
[ -d "$temp" ] || fail "no single temporary folder: $temp"
cp "$dest/Uninstall.exe" "$dest/Uninstall.dat" "$temp/"
run_setup "$(windows_path "$temp/Uninstall.exe")" /AUTO /SILENT
expect_exit 1
expect_shown "Cannot start the Uninstaller"
[ -f "$dest/QIRO.exe" ] && reg_key_exists "$uninstall_key" || fail "the refused uninstaller removed something"
rm "$temp/Uninstall.exe" "$temp/Uninstall.dat"

# ---- Silent uninstall -------------------------------------------------------------------
begin uninstall
appdata=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming' -type d | grep -v /Public/ | head -n 1)
mkdir -p "$appdata/QIRO" "$dest/Playlists"
printf 'library\r\n' >"$appdata/QIRO/Library.db"
printf 'track02.flac\r\n' >"$dest/Playlists/Mine.m3u"
run_setup "${dest_win}Uninstall.exe" /AUTO /SILENT
expect_exit 0
expect_shown ""

# The work was done by the copy in a new folder of the temporary folder, which the uninstaller
# the user started removes once the copy has ended: nothing is left there for the next
# restart, where the user could have put anything under its name by then.
copy=$(find "$temp" -mindepth 2 -maxdepth 2 -path "$temp/QIRO Setup {*}/Uninstall.*")
[ -z "$copy" ] || fail "the uninstall left its copy in the temporary folder: $copy"

# Gone: the product's files, the backups (an unattended uninstall removes them), the
# uninstall entry, the registrations and the shortcuts. Kept: the user's files and profile,
# and what the helpers wrote while the uninstaller called them.
files_under "$dest" >"$work/left.txt"
printf '%s\n' Playlists/Mine.m3u System/qiro_menu32.log Zentrix.log | LC_ALL=C sort >"$work/expected.txt"
diff "$work/expected.txt" "$work/left.txt" >&2 || fail "the uninstall left other files"
[ ! -e "$dest/!Backup" ] || fail "the backups are still there"
[ -f "$appdata/QIRO/Library.db" ] || fail "the user's profile was removed"
printf '/REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2\r\n/REG=U\r\n' >"$work/expected.txt"
cmp -s "$work/expected.txt" "$dest/Zentrix.log" || fail "Zentrix.exe recorded: $(cat "$dest/Zentrix.log")"
printf 'DllUnregisterServer\r\n' >"$work/expected.txt"
cmp -s "$work/expected.txt" "$dest/System/qiro_menu32.log" ||
    fail "the shell menu library recorded: $(cat "$dest/System/qiro_menu32.log")"
reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
check_no_registrations
[ ! -e "$desktop/QIRO.lnk" ] && [ ! -e "$programs/QIRO" ] || fail "shortcuts are still there"

# ---- An uninstaller pointed at a folder that holds no installation ----------------------
begin "uninstaller on a folder without an installation"
run_setup "$setup_exe" /AUTO /SILENT
expect_exit 0
stranger="$WINEPREFIX/drive_c/Stranger"
mkdir -p "$stranger/!Backup"
printf 'mine\r\n' >"$stranger/QIRO.exe"
printf 'mine\r\n' >"$stranger/!Backup/Keep.zip"
cp "$dest/Uninstall.exe" "$dest/Uninstall.dat" "$temp/"
run_setup "$(windows_path "$temp/Uninstall.exe")" /AUTO /SILENT '/PATH=C:\Stranger'
expect_exit 1
expect_stderr 'No installation was found in "C:\Stranger"'
[ -f "$stranger/QIRO.exe" ] && [ -f "$stranger/!Backup/Keep.zip" ] || fail "the uninstaller removed a stranger's files"
reg_values "$uninstall_key" | grep -qxF "InstallPath=$dest_win" || fail "the real installation's entry is gone"

# ---- Updates killed part-way are completed by running Setup again -----------------------
mkdir -p "$dest/Playlists"
printf 'track03.flac\r\n' >"$dest/Playlists/Mine.m3u"
for delay in 2.2 2.7 3.2 3.8; do
    begin "update killed after ${delay}s"
    env $user_locale QIRO_TEST_TIMEOUT="$delay" sh "$wine_sh" run "$setup_exe" /AUTO /SILENT \
        >"$work/$step.log" 2>&1 </dev/null || true
    stop_wine
    begin "Setup again after the kill at ${delay}s"
    run_setup "$setup_exe" /AUTO /SILENT
    expect_exit 0
    check_components
    reg_values "$uninstall_key" | grep -qxF "InstallPath=$dest_win" || fail "no uninstall entry after the re-run"
    [ "$(cat "$dest/Playlists/Mine.m3u")" = "$(printf 'track03.flac\r\n')" ] || fail "the user's file was lost"
done
begin "uninstall after the re-runs"
run_setup "${dest_win}Uninstall.exe" /AUTO /SILENT
expect_exit 0
reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
check_no_registrations
[ ! -e "$dest/QIRO.exe" ] || fail "the product is still there"

# ---- A folder that already holds the user's files ---------------------------------------
begin "install into a folder of the user's"
data="$WINEPREFIX/drive_c/Data"
make_user_files "$data" "$work/user-files.txt"
check_user_files() {
    while read -r f; do
        [ -f "$data/$f" ] || fail "the user's file $f is gone"
    done <"$work/user-files.txt"
    [ "$(cat "$data/File 7.txt")" = "$(printf 'user file 7\r\n')" ] || fail "a user's file was changed"
}
run_setup "$setup_exe" '/AUTO=C:\Data' /SILENT
expect_exit 0
check_user_files
[ -f "$data/QIRO.exe" ] || fail "the product was not installed into C:\\Data"
begin "update in a folder of the user's"
run_setup "$setup_exe" '/AUTO=C:\Data' /SILENT
expect_exit 0
check_user_files
unzip -Z1 "$data/!Backup/"*.zip | grep -q '^Program/File ' && fail "the backup took the user's files"
begin "uninstall from a folder of the user's"
run_setup 'C:\Data\Uninstall.exe' /AUTO /SILENT
expect_exit 0
check_user_files
[ ! -e "$data/QIRO.exe" ] || fail "the product is still in C:\\Data"
check_no_registrations

# ---- A portable installation: files only -------------------------------------------------
begin "portable install"
touch "$work/before-portable"
run_setup "$setup_exe" '/AUTO=C:\Portable\QIRO' /PORTABLE /SILENT
expect_exit 0
portable="$WINEPREFIX/drive_c/Portable/QIRO"
[ -f "$portable/QIRO.exe" ] && [ -f "$portable/Uninstall.exe" ] && [ -f "$portable/Uninstall.dat" ] ||
    fail "the portable installation lacks files"
reg_key_absent "$uninstall_key" || fail "a portable installation wrote the uninstall entry"
check_no_registrations
[ ! -e "$portable/Zentrix.log" ] || fail "a portable installation ran the integration: $(cat "$portable/Zentrix.log")"
[ -z "$(find "$WINEPREFIX/drive_c" -name '*.lnk' -newer "$work/before-portable")" ] ||
    fail "a portable installation made shortcuts"

passed
