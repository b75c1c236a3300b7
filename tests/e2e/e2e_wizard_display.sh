# What the scripts that drive the wizard like a user share, sourced after e2e_common.sh: a
# virtual display of their own (no window manager: xdotool gives a window the keyboard
# itself), the program started in the background, its windows found, settled pictures of
# them, clicks and keys, and its exit code. Set before sourcing, when they differ from the
# defaults:
#   shot_prefix  the pictures' name prefix (required); they go to $shots
#   shots        the pictures' folder (default: the build folder's screenshots/)
#   screen       the display's size, WIDTHxHEIGHT (default 1280x1024)
#   work_area    the part of it a taskbar leaves to windows, "LEFT,TOP,RIGHT,BOTTOM" (default
#                the whole display), as a window manager announces it to Wine
#   dpi          the display's scale as Windows keeps it, "LogPixels" (default 96); points
#                and sizes below are given at 96 DPI and px scales them
#   user_locale  settings put in the program's environment (default none)
# The waits below are said as a quiet machine takes them; each is stretched by the time factor
# (e2e_common.sh).
shots="${shots:-$build/screenshots}"
dpi="${dpi:-96}"
user_locale="${user_locale:-}"
mkdir -p "$shots"

# -noreset: the work area is a property of the display's root window, which the display would
# drop when its last client (the one that set it) leaves.
Xvfb -displayfd 3 -noreset -screen 0 "${screen:-1280x1024}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 </dev/null &
xvfb=$!
at_exit 'kill $xvfb 2>/dev/null || true'
tries=0
while [ ! -s "$work/display" ] && [ $tries -lt $((100 * time_factor)) ]; do
    sleep 0.1
    tries=$((tries + 1))
done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
if [ -n "${work_area:-}" ]; then
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$work_area" || fail "cannot set the work area"
fi

# n (a length at 96 DPI) at the display's DPI, rounded as the forms round it.
px() {
    echo $((($1 * dpi + 48) / 96))
}

size_of() {
    xwininfo -id "$1" | sed -n "s/^ *$2: //p"
}

# Window $1 ($2 names it) lies wholly inside the area from (0,0) to ($3,$4), which $5 names.
lies_within() {
    x=$(size_of "$1" 'Absolute upper-left X')
    y=$(size_of "$1" 'Absolute upper-left Y')
    w=$(size_of "$1" Width)
    h=$(size_of "$1" Height)
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$3" ] && [ $((y + h)) -le "$4" ] ||
        fail "the $2 lies at ($x,$y), ${w}x$h: not wholly on $5"
}

# The frame Wine draws around window $1 (no window manager) whose client is $2 x $3 at 96 DPI:
# as wide on the left as on the right, the caption on top. Sets $frame_x and $frame_y, the
# client's place in the window.
measure_frame() {
    frame_x=$((($(size_of "$1" Width) - $(px "$2")) / 2))
    frame_y=$(($(size_of "$1" Height) - $(px "$3") - frame_x))
    [ "$frame_x" -ge 0 ] && [ "$frame_y" -gt 0 ] ||
        fail "window $1 is $(size_of "$1" Width)x$(size_of "$1" Height), too small for a client of $(px "$2")x$(px "$3")"
}

# Starts a Windows program in the background as the user, with the settings of $run_env and
# $user_locale; its output lands in $work/TAG.log and its exit code in $work/TAG.code, TAG
# being the step's name unless given with --as (for programs that run side by side). The
# background shell keeps "set -e": a failing exit code is caught, or the shell would end before
# writing it.
start_program() {
    tag="$step"
    if [ "$1" = --as ]; then
        tag="$2"
        shift 2
    fi
    rm -f "$work/$tag.code"
    # shellcheck disable=SC2086 # run_env and user_locale are lists of settings
    (code=0
        env $run_env $user_locale QIRO_WINEDEBUG=-all,warn+seh,err+winediag QIRO_TEST_TIMEOUT="$(scaled "$run_limit")" sh "$wine_sh" run "$@" \
            >"$work/$tag.log" 2>&1 </dev/null || code=$?
        echo $code >"$work/$tag.code") &
}

# The X window of the widest visible top-level window of a program (by its executable's
# name), within 90 seconds; sets $wid, and once it is the wizard (client 640 x 480), the frame
# around it.
find_window() {
    wid=""
    tries=0
    while [ -z "$wid" ] && [ $tries -lt $((180 * time_factor)) ]; do
        for w in $(xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null); do
            width=$(size_of "$w" Width)
            if [ -z "$wid" ] || [ "$width" -gt "$best" ]; then
                wid=$w
                best=$width
            fi
        done
        [ -n "$wid" ] || sleep 0.5
        tries=$((tries + 1))
    done
    [ -n "$wid" ] || fail "no window of $1 showed"
    [ "$best" -lt "$(px 640)" ] || measure_frame "$wid" 640 480
}

# The visible window whose title matches $1, within $2 seconds (90 unless given); sets $found,
# empty when none showed.
window_named() {
    found=""
    tries=0
    while [ -z "$found" ] && [ $tries -lt $((${2:-90} * 2 * time_factor)) ]; do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$found" ] || sleep 0.5
        tries=$((tries + 1))
    done
}

# The "Select Language" dialog a plain start shows first, within 90 seconds; sets $dialog.
find_language_dialog() {
    window_named '^Select Language$'
    dialog="$found"
    [ -n "$dialog" ] || fail "no language dialog showed"
}

# Waits until the language dialog is gone; fails with $1 when it stays.
language_dialog_gone() {
    tries=0
    while xdotool search --onlyvisible --name '^Select Language$' >/dev/null 2>&1 && [ $tries -lt $((40 * time_factor)) ]; do
        sleep 0.25
        tries=$((tries + 1))
    done
    ! xdotool search --onlyvisible --name '^Select Language$' >/dev/null 2>&1 || fail "$1"
}

# The language dialog (client 220 x 75), its choice made from the user's language, pictured
# as $1 and answered with a click on its OK button; then it must go.
answer_language_dialog() {
    find_language_dialog
    settled_picture "$dialog" "$shots/$shot_prefix-$1-language.png"
    measure_frame "$dialog" 220 75
    xdotool mousemove --window "$dialog" $(($(px 95) + frame_x)) $(($(px 53) + frame_y)) click 1
    language_dialog_gone "OK did not close the language dialog"
}

# Another visible window of the program (setup.exe unless named) than $wid (a box), within 10
# seconds; sets $box, empty when none showed.
find_box() {
    box=""
    tries=0
    while [ -z "$box" ] && [ $tries -lt $((40 * time_factor)) ]; do
        for w in $(xdotool search --onlyvisible --classname "^${1:-setup\.exe}\$" 2>/dev/null); do
            [ "$w" = "$wid" ] || box=$w
        done
        [ -n "$box" ] || sleep 0.25
        tries=$((tries + 1))
    done
}

# As find_box, and fails when no box showed.
expect_box() {
    find_box "$@"
    [ -n "$box" ] || fail "no box showed"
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

page=0
shot() {
    page=$((page + 1))
    picture="$shots/$shot_prefix-$(printf '%02d' $page)-$1.png"
    settled_picture "$wid" "$picture"
}

# The colour of a pixel of the last picture, at client point x y.
pixel() {
    /usr/bin/convert "$picture" -format "%[pixel:p{$(($(px "$1") + frame_x)),$(($(px "$2") + frame_y))}]" info:
}

# The header of a picture (where the page's title stands), for comparing pages.
header_of() {
    /usr/bin/convert "$1" -crop "$(px 480)x$(px 50)+$(($(px 147) + frame_x))+$frame_y" +repage "$2"
}

# Whether two pictures agree within the client rectangle X Y W H (at 96 dpi).
same_area() {
    area="$(px "$5")x$(px "$6")+$(($(px "$3") + frame_x))+$(($(px "$4") + frame_y))"
    /usr/bin/convert "$1" -crop "$area" +repage "$work/a1.png"
    /usr/bin/convert "$2" -crop "$area" +repage "$work/a2.png"
    [ "$(compare -metric AE "$work/a1.png" "$work/a2.png" null: 2>&1)" = 0 ]
}

# Whether two pictures' headers are the same page.
same_page() {
    header_of "$1" "$work/h1.png"
    header_of "$2" "$work/h2.png"
    [ "$(compare -metric AE "$work/h1.png" "$work/h2.png" null: 2>&1)" = 0 ]
}

# A page with the side picture (welcome and finish) shows it at the client's left edge,
# where every other page shows its background, as at the far right.
side_page_shown() {
    [ "$(pixel 20 250)" != "$(pixel 630 250)" ]
}

# Waits, taking pictures, until the running page has given way to the finish page.
wait_for_finish() {
    tries=0
    while [ $tries -lt $((240 * time_factor)) ]; do
        settled_picture "$wid" "$work/running.png"
        picture="$work/running.png"
        side_page_shown && return 0
        tries=$((tries + 1))
    done
    fail "the finish page did not show"
}

# Keys to a window, as a user types them with the window in front.
keys_to() {
    target=$1
    shift
    xdotool windowfocus "$target" 2>/dev/null || true
    sleep 0.3
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.3
    done
}

key() {
    keys_to "$wid" "$@"
}

# A click at client point x y of the wizard.
click() {
    xdotool mousemove --window "$wid" $(($(px "$1") + frame_x)) $(($(px "$2") + frame_y)) click 1
}

# Both boxes of the uninstall wizard's options page ticked: "Remove the backups" by a click
# (it takes the focus), then "Remove the settings", which stands below it as far down as the
# backups' box has lines in the language, by Tab.
tick_both_uninstall_boxes() {
    click 50 111
    key Tab space
}

# Waits for the background program (started as TAG when given with --as) and checks its exit
# code (0 unless given).
wait_program() {
    tag="$step"
    if [ "${1:-}" = --as ]; then
        tag="$2"
        shift 2
    fi
    tries=0
    while [ ! -f "$work/$tag.code" ] && [ $tries -lt $((480 * time_factor)) ]; do
        sleep 0.5
        tries=$((tries + 1))
    done
    [ -f "$work/$tag.code" ] || fail "$tag did not end"
    [ "$(cat "$work/$tag.code")" = "${1:-0}" ] || fail "$tag ended with $(cat "$work/$tag.code"), expected ${1:-0}"
}
