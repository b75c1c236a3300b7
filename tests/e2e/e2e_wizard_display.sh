# What the scripts that drive the wizard like a user share, sourced after e2e_common.sh: a
# virtual display of their own (no window manager: xdotool gives a window the keyboard
# itself), the program started in the background, its windows found, settled pictures of
# them, and its exit code. Pictures go to $shots with the prefix $shot_prefix.
shots="$build/screenshots"
mkdir -p "$shots"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 </dev/null &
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

# Starts a Windows program in the background as the user; its exit code lands in
# $work/$step.code. The background shell keeps "set -e": a failing exit code is caught, or the
# shell would end before writing it.
start_program() {
    rm -f "$work/$step.code"
    (code=0
        QIRO_TEST_TIMEOUT="$run_limit" sh "$wine_sh" run "$@" >"$work/$step.log" 2>&1 </dev/null || code=$?
        echo $code >"$work/$step.code") &
}

# The X window of the widest visible top-level window of a program (by its executable's
# name), within 90 seconds; sets $wid.
find_window() {
    wid=""
    tries=0
    while [ -z "$wid" ] && [ $tries -lt 180 ]; do
        for w in $(xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null); do
            width=$(xwininfo -id "$w" | sed -n 's/^ *Width: //p')
            if [ -z "$wid" ] || [ "$width" -gt "$best" ]; then
                wid=$w
                best=$width
            fi
        done
        [ -n "$wid" ] || sleep 0.5
        tries=$((tries + 1))
    done
    [ -n "$wid" ] || fail "no window of $1 showed"
}

# Another visible window of the program than $wid (a box), within 10 seconds; sets $box.
find_box() {
    box=""
    tries=0
    while [ -z "$box" ] && [ $tries -lt 40 ]; do
        for w in $(xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null); do
            [ "$w" = "$wid" ] || box=$w
        done
        [ -n "$box" ] || sleep 0.25
        tries=$((tries + 1))
    done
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

# The header of a picture (where the page's title stands), for comparing pages.
header_of() {
    /usr/bin/convert "$1" -crop 480x50+150+22 +repage "$2"
}

# Whether two pictures' headers are the same page.
same_page() {
    header_of "$1" "$work/h1.png"
    header_of "$2" "$work/h2.png"
    [ "$(compare -metric AE "$work/h1.png" "$work/h2.png" null: 2>&1)" = 0 ]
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

# Waits for the background program and checks its exit code (0 unless given).
wait_program() {
    tries=0
    while [ ! -f "$work/$step.code" ] && [ $tries -lt 240 ]; do
        sleep 0.5
        tries=$((tries + 1))
    done
    [ -f "$work/$step.code" ] || fail "the program did not end"
    [ "$(cat "$work/$step.code")" = "${1:-0}" ] || fail "exit code $(cat "$work/$step.code")"
}
