#!/bin/sh
# The real setup.exe at 150 % (144 dpi, unless given) on a 1280 x 720 screen above a taskbar of
# 48 pixels: a work area of 1280 x 672, smaller than the wizard at that scale (734 pixels
# high). The wizard shows whole on the work area at the largest smaller scale at which it fits,
# its Back and Next above the taskbar, where a click on Next goes on; so does the folder
# browser it opens. Light and dark, pictured under screenshots/ as wizard-small-screen-*.png.
# Closed on its folder page, the wizard asks whether to stop; OK ends it without an error.
#   setup_wizard_small_screen.sh BUILD_DIR KEY NAME [DPI]
set -eu
. "$(dirname "$0")/e2e_common.sh"
screen_dpi="${4:-144}"
dpi=$screen_dpi
screen_width=1280
screen_height=720
taskbar=48
screen=${screen_width}x$screen_height
work_area="0,0,$screen_width,$((screen_height - taskbar))"
shot_prefix="wizard-small-screen"
. "$(dirname "$0")/e2e_wizard_display.sh"
rm -f "$shots/$shot_prefix-"*.png

# Window $1 ($2 names it) lies wholly on the work area.
on_work_area() {
    lies_within "$1" "$2" $screen_width $((screen_height - taskbar)) "the work area $work_area"
}

# The whole screen as it shows now, the taskbar's strip below the work area tinted grey, as
# $shots/$shot_prefix-$1.png.
screen_picture() {
    import -window root "$work/screen.png" 2>/dev/null || fail "cannot take a picture of the screen"
    /usr/bin/convert "$work/screen.png" -fill 'rgba(160,160,160,0.6)' \
        -draw "rectangle 0,$((screen_height - taskbar)) $((screen_width - 1)),$((screen_height - 1))" \
        "$shots/$shot_prefix-$1.png"
}

begin prefix
make_prefix win10
wine_reg_add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$screen_dpi" /reg:64 >>"$work/prefix.log" 2>&1 \
    </dev/null || fail "cannot set LogPixels"

for theme in light dark; do
    begin "$theme wizard"
    [ "$theme" = light ] && light=1 || light=0
    wine_reg_add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' /v AppsUseLightTheme \
        /t REG_DWORD /d $light /reg:64 >>"$work/prefix.log" 2>&1 </dev/null || fail "cannot set the app mode"
    timeout 120 wineserver -w
    dpi=$screen_dpi
    start_program "$setup_exe"
    answer_language_dialog "$theme"
    find_window setup.exe
    # The scale the wizard took: the largest at which its client (640 x 480 at 96 dpi) leaves a
    # frame of a few pixels, as wide on the left as on the right, the caption on top.
    width=$(size_of "$wid" Width)
    height=$(size_of "$wid" Height)
    dpi=$screen_dpi
    while [ "$dpi" -ge 96 ]; do
        frame_x=$(((width - $(px 640)) / 2))
        frame_y=$((height - $(px 480) - frame_x))
        [ $((width - $(px 640))) = $((2 * frame_x)) ] && [ "$frame_x" -ge 0 ] && [ "$frame_x" -le "$(px 10)" ] &&
            [ "$frame_y" -gt 0 ] && [ "$frame_y" -le "$(px 50)" ] && break
        dpi=$((dpi - 1))
    done
    [ "$dpi" -ge 96 ] || fail "the wizard is ${width}x$height: not its layout at any scale"
    [ "$dpi" -lt "$screen_dpi" ] || fail "the wizard kept the screen's scale, too large for the work area"
    echo "the wizard shows at $dpi dpi"
    on_work_area "$wid" wizard
    settled_picture "$wid" "$work/welcome.png"
    screen_picture "$theme-welcome"
    # Next, clicked: the licence page.
    click 571 459
    sleep 1
    settled_picture "$wid" "$work/licence.png"
    ! same_page "$work/welcome.png" "$work/licence.png" || fail "a click on Next did not go on"
    click 34 406 # the accept box, whose notice Enter closes
    expect_box
    keys_to "$box" Return
    sleep 0.5
    click 571 459
    sleep 1
    settled_picture "$wid" "$work/folder.png"
    ! same_page "$work/licence.png" "$work/folder.png" || fail "a click on Next did not reach the folder page"
    screen_picture "$theme-folder-page"

    # Browse, at the right end of the folder's edit: the folder browser, on the work area too.
    click 550 147
    window_named '^Choose a folder$' 60
    browser="$found"
    [ -n "$browser" ] || fail "Browse showed no folder browser"
    settled_picture "$browser" "$work/browser.png"
    on_work_area "$browser" "folder browser"
    screen_picture "$theme-folder-browser"
    keys_to "$browser" Escape
    sleep 0.5

    # Closed, the wizard asks whether to stop; OK, before the default Cancel, ends it.
    key alt+F4
    expect_box
    keys_to "$box" shift+Tab space
    wait_program
done

passed
