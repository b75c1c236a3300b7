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

# Client sizes at 96 DPI: the language dialog's, the wizard's, and the language dialog's OK
# button (its middle).
lang_w=220 lang_h=75 ok_x=95 ok_y=53
wizard_w=640 wizard_h=480

# n (a length at 96 DPI) at the display's DPI, rounded as the forms round it.
scaled() {
    echo $((($1 * dpi + 48) / 96))
}

shots="$build/screenshots"
mkdir -p "$shots"
rm -f "$shots/display-scale-$dpi-"*.png

# ---- The display ------------------------------------------------------------------------
# Large enough for the wizard at 200 %; no window manager (xdotool gives a window the keyboard).
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 </dev/null &
xvfb=$!
trap 'timeout 60 wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
tries=0
while [ ! -s "$work/display" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# Any crash of a Windows program in a step's log fails the step, whatever its exit code.
no_crash() {
    ! grep -Eq 'Unhandled (page fault|exception|stack overflow|illegal instruction)|stopped on fault' \
        "$work/$step.log" || fail "the program crashed"
}

# The visible window whose title is $1, within 90 seconds; sets $found.
window_named() {
    found=""
    tries=0
    while [ -z "$found" ] && [ $tries -lt 180 ]; do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$found" ] || sleep 0.5
        tries=$((tries + 1))
    done
    [ -n "$found" ] || fail "no window \"$1\" showed"
}

# The picture of a window once it has stopped changing (two pictures 0.5 s apart agree).
settled_picture() {
    import -window "$1" "$work/a.png" 2>/dev/null || fail "cannot take a picture of window $1"
    tries=0
    while [ $tries -lt 40 ]; do
        sleep 0.5
        import -window "$1" "$work/b.png" 2>/dev/null || fail "cannot take a picture of window $1"
        cmp -s "$work/a.png" "$work/b.png" && break
        mv "$work/b.png" "$work/a.png"
        tries=$((tries + 1))
    done
    mv "$work/a.png" "$2"
}

size_of() {
    xwininfo -id "$1" | sed -n "s/^ *$2: //p"
}

# ---- The prefix at the display's scale ----------------------------------------------------
begin prefix
make_prefix win10
wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >>"$work/prefix.log" 2>&1 \
    </dev/null || fail "cannot set LogPixels"
timeout 120 wineserver -w

# ---- Every control of the library, made at the display's DPI -------------------------------
begin controls
code=0
QIRO_SCREEN_DPI="$dpi" QIRO_TEST_TIMEOUT="$run_limit" sh "$wine_sh" gtest "$build/ui_tests.exe" \
    --gtest_also_run_disabled_tests '--gtest_filter=ControlsAtTheScreensDpi.*' >"$work/$step.log" 2>&1 </dev/null ||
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
rm -f "$work/$step.code"
(code=0
    QIRO_TEST_TIMEOUT="$run_limit" sh "$wine_sh" run "$setup_exe" >"$work/$step.log" 2>&1 </dev/null || code=$?
    echo $code >"$work/$step.code") &
window_named '^Select Language$'
dialog=$found
settled_picture "$dialog" "$shots/display-scale-$dpi-language.png"
dialog_w=$(size_of "$dialog" Width)
dialog_h=$(size_of "$dialog" Height)
# The frame Wine draws (no window manager): as wide on the left as on the right, the caption on top.
frame=$(((dialog_w - $(scaled $lang_w)) / 2))
caption=$((dialog_h - $(scaled $lang_h) - frame))
[ "$frame" -ge 0 ] && [ "$caption" -gt 0 ] ||
    fail "the language dialog is ${dialog_w}x$dialog_h, too small for a client of $(scaled $lang_w)x$(scaled $lang_h)"
xdotool mousemove --window "$dialog" $(($(scaled $ok_x) + frame)) $(($(scaled $ok_y) + caption)) click 1

wid=""
tries=0
while [ -z "$wid" ] && [ $tries -lt 180 ]; do
    for w in $(xdotool search --onlyvisible --classname '^setup\.exe$' 2>/dev/null); do
        [ "$(size_of "$w" Width)" -gt "$dialog_w" ] && wid=$w
    done
    [ -n "$wid" ] || sleep 0.5
    tries=$((tries + 1))
done
[ -n "$wid" ] || fail "no wizard showed after the language dialog"
settled_picture "$wid" "$shots/display-scale-$dpi-welcome.png"
# The wizard's window holds its client at the display's DPI and a frame of a few pixels around
# it (the caption on top); the language dialog's client is not exact enough to compare with.
wizard_outer_w=$(size_of "$wid" Width)
wizard_outer_h=$(size_of "$wid" Height)
extra_w=$((wizard_outer_w - $(scaled $wizard_w)))
extra_h=$((wizard_outer_h - $(scaled $wizard_h)))
[ "$extra_w" -ge 0 ] && [ "$extra_w" -le "$(scaled 20)" ] && [ "$extra_h" -ge 0 ] && [ "$extra_h" -le "$(scaled 60)" ] ||
    fail "the wizard is ${wizard_outer_w}x$wizard_outer_h: not a client of $(scaled $wizard_w)x$(scaled $wizard_h) in its frame"

# Closed on its first page the wizard ends without an error.
# The close box at the caption's right end (no window manager: Wine draws the caption).
xdotool mousemove --window "$wid" $((wizard_outer_w - $(scaled 14))) $(scaled 10) click 1
tries=0
while [ ! -f "$work/$step.code" ] && [ $tries -lt 120 ]; do
    sleep 0.5
    tries=$((tries + 1))
done
[ -f "$work/$step.code" ] || fail "the wizard did not close"
no_crash
[ "$(cat "$work/$step.code")" = 0 ] || fail "exit code $(cat "$work/$step.code")"

rm -rf "$work"
echo "$name: all checks passed"
