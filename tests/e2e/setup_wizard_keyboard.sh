#!/bin/sh
# A whole install through the real setup.exe by keyboard alone, at 150 % (144 dpi, unless
# given): real key presses from xdotool (Tab, Shift+Tab, the arrows, Space, Enter, Esc and the
# Alt accelerators), no mouse. The language dialog's OK is reached with Tab and pressed with
# Enter; the licence is accepted with its accelerator and with Space, and Tab comes back round
# to its text; Back is pressed by Enter; Esc asks the stop question; the folder page's Browse
# is reached by Tab and opens the folder browser on Space; the mode radios are one Tab stop
# whose arrows choose; after Enter on a page a control shows the focus; the finish page's link
# is reached by Tab and opened by Enter. Each step is checked where a person sees it: the part
# of the window that must change (or come back), a box that must show, the link the system's
# browser was given, the folder the install went to. Then the installation is checked from
# outside as the other chains check it.
#   setup_wizard_keyboard.sh BUILD_DIR KEY NAME [DPI]
set -eu
. "$(dirname "$0")/e2e_common.sh"
. "$(dirname "$0")/e2e_install_checks.sh"
dpi="${4:-144}"
shot_prefix="wizard-keyboard"
# The wizard at 200 % is 1280 x 960 within its frame.
screen=1600x1200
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

# Takes the picture $1 after a step; fails with $3 unless the area $2 ("X Y W H") changed
# since the last picture.
expect_changed() {
    previous=$picture
    shot "$1"
    # shellcheck disable=SC2086 # the area is four numbers
    ! same_area "$previous" "$picture" $2 || fail "$3"
}

# Client areas (at 96 dpi) that show where the keyboard is: the top of the licence text (its
# frame shows the focus), Browse at the right end of the folder's edit, the folder's text, the
# Next button and the finish page's link.
licence_text="28 89 584 40"
browse_button="500 137 100 21"
folder_text="62 139 430 17"
next_button="511 447 121 25"
finish_link="210 452 410 24"

begin prefix
make_prefix win10
program_files=$(program_files_x86)
[ -n "$program_files" ] || fail "no ProgramFilesDir (x86) in the registry"
dest_win="$program_files\\QIRO\\"
dest=$(unix_path "$dest_win")
wine_reg_add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /reg:64 >>"$work/prefix.log" 2>&1 \
    </dev/null || fail "cannot set LogPixels"
# The system's browser is a script that notes the link it is given.
printf '#!/bin/sh\necho "$1" >>"%s/opened.txt"\n' "$work" >"$work/browser.sh"
chmod +x "$work/browser.sh"
wine_reg_add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/browser.sh" /reg:64 >>"$work/prefix.log" 2>&1 \
    </dev/null || fail "cannot set the browser"
timeout 120 wineserver -w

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
# The licence text has the focus. The accelerator checks the box, whose check shows the
# notice; Esc answers it. Space on the box, which the accelerator focused, unchecks it.
key alt+a
answer_box "the licence's accelerator" licence-notice-accelerator Escape
shot licence-accepted
key space
shot licence-declined
# With the box unchecked Next is disabled: the cycle is the text and the box. Shift+Tab enters
# the text (its frame shows the focus), Tab leaves it again for the box, and Space checks it.
key shift+Tab
expect_changed licence-text-focused "$licence_text" "Shift+Tab from the box did not reach the licence text"
key Tab
expect_changed licence-box-focused "$licence_text" "Tab did not leave the licence text"
key space
answer_box "Space after Tab out of the licence text" licence-notice-space Escape
shot licence-accepted-again
# Checked, the box lets Next into the cycle: Tab goes to Next and round to the text again.
key Tab
expect_changed licence-next-focused "$next_button" "Tab from the box did not reach Next"
key Tab
expect_changed licence-text-again "$licence_text" "Tab did not come round to the licence text"
# Enter in the text presses Next; the text goes with its page, and Next takes the focus.
key Return
expect_new_page setup "Enter on the accepted licence did not go on"
setup_picture=$picture
# Back by keyboard: Shift+Tab from Next to it, and Enter presses it; the accelerator of Next
# on the licence page (whose box stays checked) comes back.
key shift+Tab
shot setup-back-focused
key Return
expect_new_page licence-again "Enter on the focused Back did not go back"
key alt+n
shot setup-again
same_page "$setup_picture" "$picture" || fail "Alt+N on the licence page did not go on"
# Esc asks the stop question, as the close box does; its Cancel (Esc) keeps the wizard.
key Escape
answer_box "Esc on the folder page" stop-question Escape
# From Next, Tab comes to the folder's text and then to Browse, which shows the focus; Space
# opens the folder browser, whose Esc cancels it.
key Tab
shot setup-text-focused
key Tab
expect_changed setup-browse-focused "$browse_button" "Tab from the folder's text did not reach Browse"
key space
answer_box "Space on Browse" folder-browser Escape
# The mode radios are one stop: Tab from Browse comes to the checked one (the normal mode), and
# Up chooses the portable mode, which moves the folder; Down chooses the normal one again.
key Tab
shot setup-radio-focused
radio_picture=$picture
key Up
expect_changed setup-portable "$folder_text" "Up on the checked mode radio did not choose the portable mode"
key Down
shot setup-normal-again
# shellcheck disable=SC2086 # the area is four numbers
same_area "$radio_picture" "$picture" $folder_text || fail "Down did not choose the normal mode again"
# Enter (the focus on a radio) presses Next: on the next page Next shows the focus, which Tab
# then moves on.
key Return
expect_new_page integration "Enter on the folder page did not go on"
key Tab
expect_changed integration-tabbed "$next_button" "after Enter on the folder page Next did not show the focus"
key Return
expect_new_page ready "Enter on the integration page did not go on"
key Return
# The run, then the finish page, where Finish shows the focus; Tab takes it to the link, which
# Enter opens in the system's browser; Shift+Tab goes back to Finish, which Enter presses.
wait_for_finish
shot finish
finish_picture=$picture
key Tab
expect_changed finish-link-focused "$finish_link" "Tab on the finish page did not reach the link"
# shellcheck disable=SC2086 # the area is four numbers
! same_area "$finish_picture" "$picture" $next_button || fail "Finish did not show the focus on the finish page"
key Return
tries=0
while ! grep -qx 'https://qiro.example/' "$work/opened.txt" 2>/dev/null && [ $tries -lt 40 ]; do
    sleep 0.25
    tries=$((tries + 1))
done
grep -qx 'https://qiro.example/' "$work/opened.txt" 2>/dev/null || fail "Enter on the link opened no browser"
key shift+Tab Return
wait_program

list_components EN
expected_files QIRO.ini Uninstall.dat Uninstall.exe Zentrix.log >"$work/expected.txt"
files_under "$dest" >"$work/installed.txt"
diff "$work/expected.txt" "$work/installed.txt" >&2 || fail "the installed files differ from the expected ones"
check_components
check_uninstall_entry

passed
