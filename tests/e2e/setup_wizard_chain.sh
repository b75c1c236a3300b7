#!/bin/sh
# The real setup.exe end to end through its wizard, driven like a user on a virtual display:
# keys and clicks from xdotool, a picture of every page. An interactive install, an update
# over it (the wizard started again) and the uninstall started exactly as Windows starts it,
# from the registered "UninstallString"; after each, the same outside checks as the silent
# chain: files, "QIRO.ini", the uninstall entry, shortcuts, the backup, what the helpers and
# the finish action did, and what stays after the uninstall.
#   setup_wizard_chain.sh BUILD_DIR KEY NAME THEME LANGUAGE [DPI]
#     THEME     light or dark: the user's app mode, set before the wizard starts
#     LANGUAGE  en or ru: the user's language (Russian also brings the extras page)
#     DPI       the display's scale as Windows keeps it ("LogPixels": 96 at 100 %, the
#               default, 144 at 150 %); other than 96, the pictures go to screenshots/DPIdpi/
set -eu
. "$(dirname "$0")/e2e_common.sh"
. "$(dirname "$0")/e2e_install_checks.sh"
theme="$4"
language="$5"
dpi="${6:-96}"

case "$language" in
en) lng=English.lng family=EN user_locale="" ;;
ru) lng=Russian.lng family=RU user_locale="LC_ALL=ru_RU.UTF-8" ;;
*) fail "unknown language $language" ;;
esac
case "$theme" in
light) light=1 ;;
dark) light=0 ;;
*) fail "unknown theme $theme" ;;
esac

shots="$build/screenshots"
[ "$dpi" = 96 ] || shots="$shots/${dpi}dpi"
shot_prefix="wizard-e2e-$theme-$language"
# The largest wizard here, at 200 %, is 1280 x 960 within its frame.
screen=1600x1200
. "$(dirname "$0")/e2e_wizard_display.sh"
rm -f "$shots/$shot_prefix-"*.png

# ---- Driving the wizard -----------------------------------------------------------------
# Types a folder into the folder page's path edit, in place of what it holds.
type_folder() {
    click 200 147
    key End shift+Home
    xdotool type --delay 20 "$1"
    sleep 0.5
}

# The licence's accept box sits at the bottom left of the page; checking it shows a notice
# with one OK button, which Enter presses.
accept_licence() {
    click 34 406
    find_box
    [ -n "$box" ] || fail "checking the licence box showed no notice"
    settled_picture "$box" "$shots/$shot_prefix-licence-notice.png"
    keys_to "$box" Return
    sleep 0.5
}

# ---- The prefix -------------------------------------------------------------------------
begin prefix
make_prefix win10
if [ "$dpi" != 96 ]; then
    wine_reg_add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /reg:64 >>"$work/prefix.log" 2>&1 \
        </dev/null || fail "cannot set LogPixels"
fi
wine_reg_add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' /v AppsUseLightTheme \
    /t REG_DWORD /d $light /reg:64 >>"$work/prefix.log" 2>&1 </dev/null || fail "cannot set the app mode"
program_files=$(program_files_x86)
[ -n "$program_files" ] || fail "no ProgramFilesDir (x86) in the registry"
dest_win="$program_files\\QIRO\\"
dest=$(unix_path "$dest_win")
desktop="$WINEPREFIX/drive_c/users/Public/Desktop"
programs="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
temp=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -name Temp -type d | head -n 1)

# ---- A refused folder, then an install that fails ---------------------------------------
# The folder page checks the folder when Next is pressed: Windows' own folder is refused in a
# box, and the wizard stays on the page with its buttons. Then a folder under a file: the run
# fails, the finish page lists the error, and the program ends with 1, leaving nothing behind.
begin refusal
start_program "$setup_exe"
answer_language_dialog refusal
find_window setup.exe
key Return
accept_licence
key Return
shot refusal-setup
header_of "$picture" "$work/setup-header.png"
type_folder 'C:\windows'
key Return
find_box
[ -n "$box" ] || fail "the refused folder showed no box"
settled_picture "$box" "$shots/$shot_prefix-refusal-box.png"
keys_to "$box" Return
sleep 0.5
shot refusal-after-box
header_of "$picture" "$work/after-header.png"
[ "$(compare -metric AE "$work/setup-header.png" "$work/after-header.png" null: 2>&1)" = 0 ] ||
    fail "the wizard left the folder page after the refusal"
# Back stands left of Next in the footer only where it can be used.
[ "$(pixel 444 459)" != "$(pixel 376 459)" ] || fail "no Back button after the refusal"
printf 'not a folder' >"$WINEPREFIX/drive_c/qiro-blocked"
type_folder 'C:\qiro-blocked\QIRO'
key Return
if [ "$language" = ru ]; then
    key Return
fi
shot refusal-integration
key Return
shot refusal-ready
key Return
wait_for_finish
shot refusal-finish
click 571 459 # Finish (the error list may hold the keyboard)
wait_program 1
timeout 120 wineserver -w || true
# What the run made in the temporary folder is gone: the extras installer (it ran before the
# failure), removed, or, still running as the failed run undid it, renamed into a folder of the
# run's own at the drive's root, which goes at the next reboot; nothing in the temporary folder
# is left for the reboot, where the user could put anything under its name. The log the demo's
# stand-in for that installer writes into the temporary folder is the test's own: it goes here.
temp_copy_folders "$temp" >"$work/temp-folders.txt"
[ ! -s "$work/temp-folders.txt" ] || fail "a failed install left $(cat "$work/temp-folders.txt")"
rm -f "$temp/QIROAddons.log"
find "$WINEPREFIX/drive_c" -mindepth 1 -maxdepth 1 -type d -name 'QIRO Setup {*}' >"$work/aside-folders.txt"
while read -r folder; do
    pending_deletion "$(windows_path "$folder")" || fail "$folder is not deleted at the next reboot"
    rm -rf "$folder"
done <"$work/aside-folders.txt"
[ -f "$WINEPREFIX/drive_c/qiro-blocked" ] || fail "the blocking file is gone"
reg_key_absent "$uninstall_key" || fail "a failed install left an uninstall entry"
[ ! -e "$dest" ] || fail "a failed install left $dest"
find "$WINEPREFIX/drive_c" -newer "$WINEPREFIX/drive_c/qiro-blocked" -type d -path '*QIRO*' >"$work/left-folders.txt"
[ ! -s "$work/left-folders.txt" ] || fail "a failed install left folders: $(cat "$work/left-folders.txt")"
rm -f "$WINEPREFIX/drive_c/qiro-blocked"

# ---- Install ----------------------------------------------------------------------------
begin install
touch "$work/before-install"
start_program "$setup_exe"
answer_language_dialog install
find_window setup.exe
shot welcome
side_page_shown || fail "the welcome page shows no side picture"
key Return
shot licence
accept_licence
shot licence-accepted
key Return
shot setup
key Return
if [ "$language" = ru ]; then
    # Every extra is offered; the extensions are declined.
    shot addons
    click 66 193
    shot addons-without-extensions
    key Return
fi
shot integration
key Return
shot ready
key Return
wait_for_finish
shot finish
finish_picture="$picture"
key Return
wait_program

list_components "$family"
expected_files QIRO.ini Uninstall.dat Uninstall.exe Zentrix.log >"$work/expected.txt"
files_under "$dest" >"$work/installed.txt"
diff "$work/expected.txt" "$work/installed.txt" >&2 || fail "the installed files differ from the expected ones"
check_components

version_id=$(setting ProductVersionId)
ini "$dest/QIRO.ini" >"$work/config.txt"
for line in "System/DefaultLang=$lng" System/UserMode=1 "System/Version=$version_id"; do
    grep -qxF "$line" "$work/config.txt" || fail "QIRO.ini lacks $line: $(cat "$work/config.txt")"
done

# The same uninstall entry as a silent install writes.
check_uninstall_entry

# The integration page's boxes were left checked: both shortcuts and every integration.
{
    printf '%s\t%s\n' "$desktop/QIRO.lnk" "${dest_win}QIRO.exe"
    printf '%s\t%s\n' "$programs/QIRO/QIRO.lnk" "${dest_win}QIRO.exe"
    printf '%s\t%s\n' "$programs/QIRO/Uninstall QIRO.lnk" "${dest_win}Uninstall.exe"
} | LC_ALL=C sort >"$work/expected-links.txt"
check_links "$work/expected-links.txt" "$work/before-install"
# On Windows 10 an interactive run also opens Windows' own default-programs choice (/REG_UI).
printf '/REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2 /REG_UI\r\n' >"$work/expected.txt"
cmp -s "$work/expected.txt" "$dest/Zentrix.log" || fail "Zentrix.exe recorded: $(cat "$dest/Zentrix.log")"

# The extras installer ran silently with what the extras page kept, once.
if [ "$language" = ru ]; then
    # Started from a new folder of the temporary folder, which went when the run ended; its
    # stand-in writes its log into the temporary folder itself.
    addons_log="$temp/QIROAddons.log"
    [ -f "$addons_log" ] || fail "the extras installer did not run"
    [ -z "$(temp_copy_folders "$temp")" ] || fail "the install left its folders in the temporary folder: $(temp_copy_folders "$temp")"
    printf '/SILENT /NOEXTENSIONS /VIEWER /SHORTCUTS\r\n' >"$work/expected.txt"
    cmp -s "$work/expected.txt" "$addons_log" || fail "the extras installer recorded: $(cat "$addons_log")"
fi

# The finish page's "start now" box started the player.
player=$(xdotool search --onlyvisible --classname '^qiro\.exe$' 2>/dev/null | head -n 1)
[ -n "$player" ] || fail "the finish action did not start the player"

# ---- Update -----------------------------------------------------------------------------
begin update
mkdir -p "$dest/Playlists"
printf 'track01.flac\r\n' >"$dest/Playlists/Mine.m3u"
{ cut -f1 "$work/components.txt" | tr '\\' /; printf '%s\n' QIRO.ini Uninstall.dat Uninstall.exe; } |
    sed 's|^|Program/|' | LC_ALL=C sort >"$work/before-update.txt"
touch "$work/before-update"
start_program "$setup_exe"
answer_language_dialog update
find_window setup.exe
key Return
accept_licence
key Return
shot update-setup
key Return
if [ "$language" = ru ]; then
    key Return
fi
shot update-ready
key Return
wait_for_finish
shot update-finish
# The running player was asked to close before its files were replaced.
[ -z "$(xdotool search --onlyvisible --classname '^qiro\.exe$' 2>/dev/null)" ] ||
    fail "the player still runs after the update"
key Return
wait_program

ls "$dest/!Backup" >"$work/backups.txt"
[ "$(wc -l <"$work/backups.txt")" = 1 ] || fail "backups: $(cat "$work/backups.txt")"
backup="$dest/!Backup/$(cat "$work/backups.txt")"
unzip -t "$backup" >"$work/unzip.txt" 2>&1 || fail "unzip -t rejects the backup: $(tail -n 3 "$work/unzip.txt")"
unzip -Z1 "$backup" | LC_ALL=C sort >"$work/archived.txt"
diff "$work/before-update.txt" "$work/archived.txt" >&2 || fail "the backup does not hold the installation"
check_components
[ "$(cat "$dest/Playlists/Mine.m3u")" = "$(printf 'track01.flac\r\n')" ] || fail "the user's file did not stay"
[ -z "$(find "$WINEPREFIX/drive_c" -name '*.lnk' -newer "$work/before-update")" ] || fail "the update made shortcuts"
reg_values "$uninstall_key" | grep -qxF "InstallPath=$dest_win" || fail "the update lost the uninstall entry"
# The player the update closed was started again by the finish page.
timeout 60 sh -c 'until xdotool search --onlyvisible --classname "^qiro\.exe\$" >/dev/null 2>&1; do sleep 0.5; done' ||
    fail "the finish action of the update did not start the player"

# ---- Uninstall, started as Windows starts it --------------------------------------------
begin uninstall
command=$(reg_value "$uninstall_key" UninstallString)
uninstaller=$(printf '%s' "$command" | sed 's/^"\(.*\)"$/\1/')
[ "$command" = "\"$uninstaller\"" ] || fail "UninstallString is not one quoted path: $command"
start_program "$uninstaller"
answer_language_dialog uninstall
find_window 'uninstall\.exe'
shot uninstall-options
click 50 111 # "Remove the backups"; the settings and user content stay
shot uninstall-options-backups
key Return
wait_for_finish
shot uninstall-finish
key Return
wait_program
wait_for_wine

# Gone: the product, its entry, its shortcuts and, as chosen, the backups. Kept, as chosen:
# the user's content; and what the helpers wrote while they were called.
files_under "$dest" >"$work/left.txt"
printf '%s\n' Playlists/Mine.m3u System/qiro_menu32.log Zentrix.log | LC_ALL=C sort >"$work/expected.txt"
diff "$work/expected.txt" "$work/left.txt" >&2 || fail "the uninstall left other files"
reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
[ ! -e "$desktop/QIRO.lnk" ] && [ ! -e "$programs/QIRO" ] || fail "shortcuts are still there"

# ---- Removing "the settings and user content" of a folder that held the user's files -----
# The install found 21 files of the user's in the folder: with both boxes ticked the
# uninstaller removes what the installation and the program made, never those.
begin "uninstall wizard in a folder of the user's"
data="$WINEPREFIX/drive_c/Data"
make_user_files "$data" "$work/user-files.txt"
run_program "$setup_exe" '/AUTO=C:\Data' /SILENT
[ "$code" = 0 ] || fail "the install into C:\\Data ended with $code"
start_program 'C:\Data\Uninstall.exe'
answer_language_dialog uninstall-data
find_window 'uninstall\.exe'
tick_both_uninstall_boxes
shot uninstall-options-everything
key Return
wait_for_finish
key Return
wait_program
wait_for_wine
while read -r f; do
    [ -f "$data/$f" ] || fail "the user's file $f is gone"
done <"$work/user-files.txt"
[ ! -e "$data/QIRO.exe" ] && [ ! -e "$data/Uninstall.exe" ] || fail "the product is still in C:\\Data"
# The wizard's uninstaller waited for its temporary copy, and its folder went with it.
[ -z "$(temp_copy_folders "$temp")" ] || fail "the uninstall left its copy in the temporary folder: $(temp_copy_folders "$temp")"


# ---- The stop question left open while the run goes ------------------------------------
# A person asks to stop (Esc) as the run begins, and reads the question for long. The run waits
# at its next step while the question stands: it is not kept behind it, and the wizard shows
# nothing of an end, so that the key meant for the question reaches it. The answer decides: OK
# stops the run and undoes it (the finish page says it was stopped, Finish ends with 1, nothing
# is installed and nothing started); Cancel (Enter, the question's default) lets it go on to
# the finish page of a success, whose Finish starts QIRO.
#   scenario_stop_held ANSWER FOLDER   ANSWER ok or cancel; FOLDER the install's
scenario_stop_held() {
    begin "stop question left open, then $1"
    folder_win="$2"
    folder=$(unix_path "$folder_win")
    [ -z "$(xdotool search --onlyvisible --classname '^qiro\.exe$' 2>/dev/null)" ] ||
        fail "a player runs before the install"
    start_program "$setup_exe"
    answer_language_dialog "stop-$1"
    find_window setup.exe
    key Return
    accept_licence
    key Return
    type_folder "$folder_win"
    key Return
    if [ "$language" = ru ]; then
        key Return
    fi
    key Return
    key Return Escape # Install, and at once the stop question
    find_box
    [ -n "$box" ] || fail "Esc on the running page asked nothing"
    # A fresh install takes a few seconds; the question stands for longer.
    sleep "$(scaled 8)"
    xdotool search --onlyvisible --classname '^setup\.exe$' 2>/dev/null | grep -qx "$box" ||
        fail "the question was taken away without an answer"
    [ ! -f "$folder/Uninstall.exe" ] || fail "the run went on to its end behind the question"
    reg_query 'HKLM\Software\QIRO Setup Journal' /reg:64 || reg_query 'HKLM\Software\QIRO Setup Journal' /reg:32 ||
        fail "the run was kept behind the question"
    settled_picture "$box" "$shots/$shot_prefix-stop-$1-question.png"
    shot "stop-$1-behind-the-question"
    ! side_page_shown || fail "the finish page showed behind the open question"
    [ ! -f "$work/$step.code" ] || fail "Setup ended with $(cat "$work/$step.code") while the question stood"
    if [ "$1" = ok ]; then
        keys_to "$box" Tab Return # OK stands before Cancel, the default
    else
        keys_to "$box" Return
    fi
    wait_for_finish
    shot "stop-$1-finish"
    [ ! -f "$work/$step.code" ] || fail "the answer ended Setup with $(cat "$work/$step.code")"
    [ -z "$(xdotool search --onlyvisible --classname '^qiro\.exe$' 2>/dev/null)" ] ||
        fail "QIRO was started before Finish"
    # Its lines and the finish action's box (L1, L2, "Start QIRO now"), against a success's.
    if [ "$1" = ok ]; then
        ! same_area "$finish_picture" "$picture" 210 22 400 130 ||
            fail "OK showed the finish page of a success"
    else
        same_area "$finish_picture" "$picture" 210 22 400 130 ||
            fail "Cancel did not show the finish page of a success"
    fi
    key Return
    if [ "$1" = ok ]; then
        wait_program 1
        [ ! -e "$folder/QIRO.exe" ] && [ ! -e "$folder/Uninstall.exe" ] || fail "the stopped install left QIRO in $folder"
        ! reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QIRO' /reg:32 ||
            fail "the stopped install left its uninstall entry"
        sleep 3
        [ -z "$(xdotool search --onlyvisible --classname '^qiro\.exe$' 2>/dev/null)" ] ||
            fail "QIRO was started after the person asked to stop"
    else
        wait_program
        [ -f "$folder/QIRO.exe" ] || fail "the install is not in $folder"
        timeout 60 sh -c 'until xdotool search --onlyvisible --classname "^qiro\.exe\$" >/dev/null 2>&1; do sleep 0.5; done' ||
            fail "Finish after Cancel did not start QIRO"
    fi
}

scenario_stop_held ok 'C:\StopHeld\QIRO'
scenario_stop_held cancel 'C:\StopCancel\QIRO'

passed
