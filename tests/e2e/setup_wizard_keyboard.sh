#!/bin/sh
# A whole install through the real setup.exe by keyboard alone: real key presses from xdotool
# (Tab, Shift+Tab, Space, Enter, Esc and the Alt accelerators), no mouse. The language dialog's
# OK is reached with Tab and pressed with Enter; the licence is read, left with Tab, accepted
# with Space (its notice answered with Esc) and with its accelerator; the folder page is left
# and come back to with Back pressed by Enter; the rest goes on with Enter to the finish page
# and Finish. Then the installation is checked from outside as the other chains check it.
#   setup_wizard_keyboard.sh BUILD_DIR KEY NAME
set -eu
. "$(dirname "$0")/e2e_common.sh"
. "$(dirname "$0")/e2e_install_checks.sh"
shot_prefix="wizard-keyboard"
. "$(dirname "$0")/e2e_wizard_display.sh"
rm -f "$shots/$shot_prefix-"*.png

# A notice box of the program over the wizard, answered with the key given.
answer_box() {
    find_box setup.exe
    [ -n "$box" ] || fail "$1 showed no box"
    settled_picture "$box" "$shots/$shot_prefix-$2.png"
    keys_to "$box" "$3"
    tries=0
    while xdotool search --onlyvisible --classname '^setup\.exe$' 2>/dev/null | grep -qvx "$wid" && [ $tries -lt 20 ]; do
        sleep 0.25
        tries=$((tries + 1))
    done
    ! xdotool search --onlyvisible --classname '^setup\.exe$' 2>/dev/null | grep -qvx "$wid" ||
        fail "the box of $1 did not answer $3"
}

# The page must have changed since the last picture (another title in the header).
expect_new_page() {
    previous=$picture
    shot "$1"
    ! same_page "$previous" "$picture" || fail "$2"
}

begin prefix
make_prefix win10
program_files=$(wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v 'ProgramFilesDir (x86)' \
    /reg:64 2>/dev/null </dev/null | tr -d '\r' | sed -n 's/^    ProgramFilesDir (x86)    REG_SZ    //p')
[ -n "$program_files" ] || fail "no ProgramFilesDir (x86) in the registry"
dest_win="$program_files\\QIRO\\"
dest=$(unix_path "$dest_win")

begin install
start_program "$setup_exe"
# The language dialog: its list has the keyboard; Tab goes on to OK, and Enter presses it.
find_language_dialog
keys_to "$dialog" Tab Return
language_dialog_gone "Enter on the focused OK did not close the language dialog"

find_window setup.exe
shot welcome
key Return
expect_new_page licence "Enter on the welcome page did not go on"
# From the accept box Shift+Tab enters the licence text and Tab must leave it again: only
# then does Space reach the box, whose check shows the notice; Esc answers it.
key alt+a
answer_box "the licence's accelerator" licence-notice-accelerator Escape
shot licence-accepted
key space
shot licence-declined
key shift+Tab Tab space
answer_box "Space after Tab out of the licence text" licence-notice-space Escape
shot licence-accepted-again
key Return
expect_new_page setup "Enter on the accepted licence did not go on"
setup_picture=$picture
# Back by keyboard: Tab round to it and Enter presses it; Enter on the licence page (whose box
# stays checked) comes back.
key shift+Tab shift+Tab
shot setup-back-focused
key Return
expect_new_page licence-again "Enter on the focused Back did not go back"
key alt+n
shot setup-again
same_page "$setup_picture" "$picture" || fail "Alt+N on the licence page did not go on"
key Return
expect_new_page integration "Enter on the folder page did not go on"
key Return
expect_new_page ready "Enter on the integration page did not go on"
key Return
# The run, then the finish page, whose Finish takes Enter.
wait_for_finish
shot finish
key Return
wait_program

list_components EN
expected_files QIRO.ini Uninstall.dat Uninstall.exe Zentrix.log >"$work/expected.txt"
files_under "$dest" >"$work/installed.txt"
diff "$work/expected.txt" "$work/installed.txt" >&2 || fail "the installed files differ from the expected ones"
check_components
check_uninstall_entry

passed
