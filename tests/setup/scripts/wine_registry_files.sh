#!/bin/sh
# The end-to-end tests read the registry from the files a prefix's wineserver wrote as it ended
# (tests/e2e/wine_registry.py) instead of starting Wine's reg: both must tell the same. Values of
# every kind the product writes, with names and data the files escape, in both views of a
# 64-bit system, the classes among them, are written with reg, then read both ways. reg runs by
# the loader QIRO_ARCH names, and so answers the reader: wine_registry_layouts checks the other
# loader's answers over files laid out as that loader writes them.
#   wine_registry_files.sh WINE_SH WORK_FOLDER
set -u
wine_sh="$1"
work="$2"
reader="$(cd "$(dirname "$0")/../../e2e" && pwd)/wine_registry.py"
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix"
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

sh "$wine_sh" boot >"$work/boot.log" 2>&1 </dev/null || { cat "$work/boot.log" >&2; exit 1; }
# One wineserver for all the writes, ended before the files are read.
wineserver -p10 >/dev/null 2>&1 </dev/null
add() {
    sh "$wine_sh" reg-add "$@" >>"$work/add.log" 2>&1 </dev/null || fail "reg add $*"
}
base='HKLM\Software\QIRO Registry Test'
# reg shows characters beyond its console's code page as "?": this one, in a key of its own, is
# checked by its text.
unicode='C:\Programme\Ünïcödé Папка ✓ 𝄞\'
for view in /reg:32 /reg:64; do
    add "$base" /v Plain /d "plain text $view" "$view"
    add "$base" /v 'Name "quoted" = sign' /d 'C:\Program Files (x86)\QIRO "Beta"\' "$view"
    add "$base Unicode" /v Unicode /d "$unicode" "$view"
    add "$base" /v Tabbed /d "$(printf 'a\tb')" "$view"
    add "$base" /ve /d 'the default value' "$view"
    add "$base" /v Expand /t REG_EXPAND_SZ /d '%ProgramFiles%\QIRO' "$view"
    add "$base" /v Multi /t REG_MULTI_SZ /d 'one\0two\0three' "$view"
    add "$base" /v Number /t REG_DWORD /d 305419896 "$view"
    add "$base" /v Bytes /t REG_BINARY /d 00ff10ab "$view"
    add "$base\\Sub\\Deeper" /v Leaf /d "deep $view" "$view"
    add 'HKLM\Software\Classes\QIRO.RegistryTest\shell\open\command' /ve /d "\"C:\\QIRO.exe\" \"%1\" $view" "$view"
done
add 'HKCU\Software\QIRO Registry Test' /v User /d 'the user''s value' /reg:64
timeout 120 wineserver -k >/dev/null 2>&1 </dev/null
timeout 120 wineserver -w >/dev/null 2>&1 </dev/null
python3 "$reader" running "$WINEPREFIX" && fail "a wineserver is said to run after it ended"

# compare ARGS...: the reader prints what reg prints, with the same exit status. Every query is
# read from the files first, while no wineserver runs, then asked of reg under one server: a
# server of its own for each query cost seconds apiece, minutes on a busy machine.
set -f # a key's "*" is a name, not a pattern
tab=$(printf '\t')
: >"$work/cases.txt"
compare() {
    (IFS="$tab" && printf '%s\n' "$*") >>"$work/cases.txt"
}
for view in /reg:32 /reg:64; do
    compare "$base" "$view"
    compare "$base" /s "$view"
    compare "$base" /v 'Name "quoted" = sign' "$view"
    compare "$base" /v Multi "$view"
    compare "$base" /v 'No Such Value' "$view"
    compare "$base\\Sub" "$view"
    compare 'HKLM\Software\Classes\QIRO.RegistryTest' /s "$view"
    compare 'HKLM\Software\Classes\QIRO.RegistryTest\shell\open' "$view"
    # A class only Wine's own setup wrote: how the 32-bit view reaches it depends on the loader.
    compare 'HKLM\Software\Classes\.txt' "$view"
    compare 'HKLM\Software\QIRO Registry Test\No Such Key' "$view"
done
compare 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v 'ProgramFilesDir (x86)' /reg:64
compare 'HKCU\Software\QIRO Registry Test' /reg:64
compare 'HKEY_CURRENT_USER\Software\QIRO Registry Test' /v User /reg:64
# ask TOOL: each case's output and exit status as TOOL tells them, in $work/TOOL.N and .N.code.
ask() {
    n=0
    while IFS= read -r line; do
        n=$((n + 1))
        IFS="$tab"
        # shellcheck disable=SC2086 # the case's arguments, split at the tabs
        set -- $line
        IFS=" $tab
"
        code=0
        if [ "$tool" = read ]; then
            python3 "$reader" query "$WINEPREFIX" "$@" >"$work/read.$n" 2>&1 </dev/null || code=$?
        else
            sh "$wine_sh" reg-query "$@" >"$work/reg.$n" 2>&1 </dev/null || code=$?
        fi
        echo "$code" >"$work/$tool.$n.code"
    done <"$work/cases.txt"
}
tool=read ask
wineserver -p10 >/dev/null 2>&1 </dev/null
tool=reg ask
timeout 120 wineserver -k >/dev/null 2>&1 </dev/null
timeout 120 wineserver -w >/dev/null 2>&1 </dev/null
n=0
while IFS= read -r line; do
    n=$((n + 1))
    what=$(printf '%s' "$line" | tr '\t' ' ')
    read_code=$(cat "$work/read.$n.code")
    reg_code=$(cat "$work/reg.$n.code")
    [ "$read_code" = "$reg_code" ] || fail "$what: the reader's exit status $read_code, reg's $reg_code"
    # reg's output ends with blank lines the shell's $(...) drops; so do the callers.
    if [ "$(cat "$work/read.$n")" != "$(cat "$work/reg.$n")" ]; then
        fail "$what: the reader printed otherwise than reg:"
        diff "$work/reg.$n" "$work/read.$n" >&2
    fi
done <"$work/cases.txt"
set +f
for view in /reg:32 /reg:64; do
    line=$(python3 "$reader" query "$WINEPREFIX" "$base Unicode" /v Unicode "$view" | sed -n 's/^    Unicode    REG_SZ    //p')
    [ "$line" = "$unicode" ] || fail "the reader read \"$line\", not \"$unicode\" ($view)"
done

# While it loads or writes the registry files, a wineserver works in the prefix instead of its
# own folder, and the files may be half-written: a wineserver working there runs. A program of
# another name working there is no server.
stand_in() {
    (cd "$WINEPREFIX" && exec "$1" 60) </dev/null >/dev/null 2>&1 &
    stand_in_pid=$!
    tries=0
    while [ "$(readlink "/proc/$stand_in_pid/exe")" != "$1" ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
}
cp "$(command -v sleep)" "$work/wineserver64"
stand_in "$work/wineserver64"
python3 "$reader" running "$WINEPREFIX" || fail "a wineserver working in the prefix is not seen"
kill "$stand_in_pid"
wait "$stand_in_pid" 2>/dev/null
cp "$(command -v sleep)" "$work/notepad"
stand_in "$work/notepad"
python3 "$reader" running "$WINEPREFIX" && fail "another program working in the prefix is taken for a wineserver"
kill "$stand_in_pid"
wait "$stand_in_pid" 2>/dev/null

# While a wineserver runs, the files may be behind it: the reader must say that one runs.
wineserver -p10 >/dev/null 2>&1 </dev/null
python3 "$reader" running "$WINEPREFIX" || fail "the running wineserver is not seen"
timeout 120 wineserver -k >/dev/null 2>&1 </dev/null
timeout 120 wineserver -w >/dev/null 2>&1 </dev/null

[ $failed = 1 ] || { echo "passed"; rm -rf "$work"; }
exit $failed
