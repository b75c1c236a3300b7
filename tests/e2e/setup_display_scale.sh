#!/bin/sh
# The real setup.exe on a display scaled the way Windows scales it: "LogPixels" under
# HKCU\Control Panel\Desktop (120 at 125 %, 144 at 150 %, 192 at 200 %) in a fresh prefix, on a
# screen of ordinary size (1920 x 1080). Every control of the library is made at that DPI, and
# the folder browser shows its buttons whole (the UI tests' display-scale tests, with their
# pictures); a silent install must succeed; a plain start must show the language dialog, then
# the wizard and from its folder page the folder browser, each scaled and wholly on the screen
# (the browser centred on the wizard), pictured under screenshots/ as display-scale-DPI-*.png.
# At 200 % the header's picture is drawn pixel for pixel from its art. A second start while the
# wizard runs is refused in the language of its user.
#   setup_display_scale.sh BUILD_DIR KEY NAME DPI
set -eu
. "$(dirname "$0")/e2e_common.sh"
dpi="$4"

# An ordinary screen: at 200 % the wizard takes nearly all of its height.
screen_width=1920
screen_height=1080
screen=${screen_width}x$screen_height
shot_prefix="display-scale-$dpi"
. "$(dirname "$0")/e2e_wizard_display.sh"
rm -f "$shots/$shot_prefix-"*.png

# Window $1 ($2 names it) lies wholly on the screen.
on_screen() {
    lies_within "$1" "$2" $screen_width $screen_height "the ${screen} screen"
}

# At 200 %, the client's top left $3 x $4 (at 96 DPI) of the wizard's picture $1 is the top
# left of its art $2, pixel for pixel; $5... names it.
drawn_from_art() {
    [ "$dpi" = 192 ] || return 0
    shown=$1
    art=$2
    width=$3
    height=$4
    shift 4
    /usr/bin/convert "$shown" -crop "$(px "$width")x$(px "$height")+$frame_x+$frame_y" +repage \
        "$work/shown.png"
    /usr/bin/convert "$build/wizard-art/$art" -crop "$(px "$width")x$(px "$height")+0+0" +repage "$work/art.png"
    differing=$(compare -metric AE -fuzz 3% "$work/shown.png" "$work/art.png" null: 2>&1) || true
    [ "$differing" = 0 ] || fail "the $* differs from its art in $differing pixels"
}

# The centre of window $1, as "x y".
centre_of() {
    echo $(($(size_of "$1" 'Absolute upper-left X') + $(size_of "$1" Width) / 2)) \
        $(($(size_of "$1" 'Absolute upper-left Y') + $(size_of "$1" Height) / 2))
}

# Any crash of a Windows program in a step's log (or the log of the program started as $1)
# fails the step, whatever its exit code.
no_crash() {
    ! grep -Eq 'Unhandled (page fault|exception|stack overflow|illegal instruction)|stopped on fault' \
        "$work/${1:-$step}.log" || fail "the program crashed"
}

# ---- The prefix at the display's scale ----------------------------------------------------
begin prefix
make_prefix win10
wine_reg_add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /reg:64 >>"$work/prefix.log" 2>&1 \
    </dev/null || fail "cannot set LogPixels"
timeout "$(scaled 120)" wineserver -w

# ---- Every control of the library, made at the display's DPI -------------------------------
# Each test is named: the runner fails a run that did not run every one of them.
dpi_tests="ControlsAtTheScreensDpi.DISABLED_EveryControlIsMadeOnAFormAlreadyAtTheScreensDpi"
dpi_tests="$dpi_tests:ControlsAtTheScreensDpi.DISABLED_AFormBuiltInCodeIsScaledToItsMonitorWhenShown"
dpi_tests="$dpi_tests:ControlsAtTheScreensDpi.DISABLED_ANewFontIsEightPointsInPixelsOfTheScreensDpi"
dpi_tests="$dpi_tests:FolderBrowserAtTheScreensDpi.DISABLED_ButtonsFollowTheDialogsScaleAndShowTheirCaptionsWhole"
begin controls
code=0
QIRO_SCREEN_DPI="$dpi" QIRO_TEST_TIMEOUT="$(scaled "$run_limit")" sh "$wine_sh" gtest "$build/ui_tests.exe" \
    --gtest_also_run_disabled_tests "--gtest_filter=$dpi_tests" >"$work/$step.log" 2>&1 </dev/null ||
    code=$?
timeout "$(scaled 120)" wineserver -w || true
[ "$code" = 0 ] || fail "the controls' test failed"

# ---- A silent install ---------------------------------------------------------------------
begin silent
run_program "$setup_exe" '/AUTO=C:\QIRO' /SILENT
no_crash
expect_exit 0
for f in QIRO.exe QIRO.ini Uninstall.exe Uninstall.dat; do
    [ -f "$WINEPREFIX/drive_c/QIRO/$f" ] || fail "the silent install did not write $f"
done

# ---- A plain start: the language dialog, then the wizard ------------------------------------
begin wizard
start_program "$setup_exe"
find_language_dialog
on_screen "$dialog" "language dialog"
answer_language_dialog start
find_window setup.exe
settled_picture "$wid" "$shots/$shot_prefix-welcome.png"
# The wizard's window holds its client (640 x 480 at 96 DPI) at the display's DPI in a frame
# of a few pixels, the caption on top.
[ "$frame_x" -le "$(px 10)" ] && [ "$frame_y" -le "$(px 50)" ] ||
    fail "the wizard is $(size_of "$wid" Width)x$(size_of "$wid" Height): not a client of $(px 640)x$(px 480) in its frame"
on_screen "$wid" wizard
# At 200 % the welcome page's side picture (188 x 435 at 96 DPI, at the client's top left) is
# the art's own pixels, not a picture stretched soft.
drawn_from_art "$shots/$shot_prefix-welcome.png" wizard_light.png 188 435 side picture

# ---- A second start meanwhile, for a Russian user ---------------------------------------------
begin "second start"
saved_locale=$user_locale
user_locale="LC_ALL=ru_RU.UTF-8"
start_program --as second "$setup_exe" '/AUTO=C:\Other\QIRO' /SILENT
user_locale=$saved_locale
wait_program --as second 1
last=$(grep -a '^Setup: ' "$work/second.log" | tr -d '\r' | tail -n 1)
[ "$last" = "Setup: Установка или удаление QIRO уже выполняется. Дождитесь завершения и запустите снова." ] ||
    fail "the second start said \"$last\""

# ---- The folder browser from the folder page ----------------------------------------------------
begin "folder browser"
key Return
click 34 406 # the licence's accept box, whose notice Enter closes
find_box
[ -n "$box" ] || fail "checking the licence box showed no notice"
keys_to "$box" Return
sleep 0.5
key Return
click 550 147 # Browse, at the right end of the folder's edit
window_named '^Choose a folder$' 60
browser="$found"
[ -n "$browser" ] || fail "Browse showed no folder browser"
settled_picture "$browser" "$shots/$shot_prefix-folder-browser.png"
on_screen "$browser" "folder browser"
read -r wizard_x wizard_y <<EOF
$(centre_of "$wid")
EOF
read -r browser_x browser_y <<EOF
$(centre_of "$browser")
EOF
dx=$((browser_x - wizard_x))
dy=$((browser_y - wizard_y))
[ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ] ||
    fail "the folder browser's centre ($browser_x,$browser_y) is not the wizard's ($wizard_x,$wizard_y)"
keys_to "$browser" Escape
sleep 0.5
settled_picture "$wid" "$shots/$shot_prefix-folder-page.png"
# So is the header's mark (the header's left 144 x 52 at 96 DPI, above the line under it).
drawn_from_art "$shots/$shot_prefix-folder-page.png" header.png 144 52 "header's mark"
# Closed on its folder page (the close box at the caption's right end, which Wine draws without
# a window manager), the wizard asks whether to stop; OK, before the default Cancel, stops it,
# and it ends without an error.
xdotool mousemove --window "$wid" $(($(size_of "$wid" Width) - frame_x - $(px 9))) $((frame_y / 2)) click 1
find_box setup.exe
[ -n "$box" ] || fail "closing the wizard asked nothing"
settled_picture "$box" "$shots/$shot_prefix-stop-question.png"
keys_to "$box" shift+Tab space
wait_program --as wizard
no_crash wizard

passed
