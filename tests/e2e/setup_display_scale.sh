#!/bin/sh
# The real setup.exe on a display scaled the way Windows scales it: "LogPixels" under
# HKCU\Control Panel\Desktop (120 at 125 %, 144 at 150 %, 192 at 200 %) in a fresh prefix. Every
# control of the library is made at that DPI (the UI tests' display-scale test, with its
# pictures), a silent install must succeed, and a plain start must show the language dialog and
# then the wizard, both scaled, pictured under screenshots/ as display-scale-DPI-*.png.
#   setup_display_scale.sh BUILD_DIR KEY NAME DPI
set -eu
. "$(dirname "$0")/e2e_common.sh"
dpi="$4"

# Large enough for the wizard at 200 %.
screen=2560x1600
shot_prefix="display-scale-$dpi"
. "$(dirname "$0")/e2e_wizard_display.sh"
rm -f "$shots/$shot_prefix-"*.png

# Any crash of a Windows program in a step's log fails the step, whatever its exit code.
no_crash() {
    ! grep -Eq 'Unhandled (page fault|exception|stack overflow|illegal instruction)|stopped on fault' \
        "$work/$step.log" || fail "the program crashed"
}

# ---- The prefix at the display's scale ----------------------------------------------------
begin prefix
make_prefix win10
wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >>"$work/prefix.log" 2>&1 \
    </dev/null || fail "cannot set LogPixels"
timeout 120 wineserver -w

# ---- Every control of the library, made at the display's DPI -------------------------------
# Each test is named: the runner fails a run that did not run every one of them.
dpi_tests="ControlsAtTheScreensDpi.DISABLED_EveryControlIsMadeOnAFormAlreadyAtTheScreensDpi"
dpi_tests="$dpi_tests:ControlsAtTheScreensDpi.DISABLED_AFormBuiltInCodeIsScaledToItsMonitorWhenShown"
dpi_tests="$dpi_tests:ControlsAtTheScreensDpi.DISABLED_ANewFontIsEightPointsInPixelsOfTheScreensDpi"
begin controls
code=0
QIRO_SCREEN_DPI="$dpi" QIRO_TEST_TIMEOUT="$run_limit" sh "$wine_sh" gtest "$build/ui_tests.exe" \
    --gtest_also_run_disabled_tests "--gtest_filter=$dpi_tests" >"$work/$step.log" 2>&1 </dev/null ||
    code=$?
timeout 120 wineserver -w || true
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
answer_language_dialog start
find_window setup.exe
settled_picture "$wid" "$shots/$shot_prefix-welcome.png"
# The wizard's window holds its client (640 x 480 at 96 DPI) at the display's DPI in a frame
# of a few pixels, the caption on top.
[ "$frame_x" -le "$(px 10)" ] && [ "$frame_y" -le "$(px 50)" ] ||
    fail "the wizard is $(size_of "$wid" Width)x$(size_of "$wid" Height): not a client of $(px 640)x$(px 480) in its frame"
# Closed on its first page (the close box at the caption's right end, which Wine draws without
# a window manager), the wizard asks whether to stop; OK, before the default Cancel, stops it,
# and it ends without an error.
xdotool mousemove --window "$wid" $(($(size_of "$wid" Width) - frame_x - $(px 9))) $((frame_y / 2)) click 1
find_box setup.exe
[ -n "$box" ] || fail "closing the wizard asked nothing"
settled_picture "$box" "$shots/$shot_prefix-stop-question.png"
keys_to "$box" shift+Tab space
wait_program
no_crash

passed
