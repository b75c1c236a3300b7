#!/bin/sh
# Packs a folder into an IPK5 package at build time: ipk5.exe under Wine, in a prefix of the
# build folder made on first use. Wine's output goes to a log shown only on failure, so that
# no Wine process keeps the build tool's output pipes open.
#   ipk5_pack.sh WINE_SH IPK5_EXE PREFIX OUT.ipk5 DIR      (absolute paths)
set -eu
wine_sh="$1"
ipk5="$2"
export WINEPREFIX="$3"
out="$4"
dir="$5"
log="$out.log"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

win() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() {
    cat "$log" >&2
    echo "ipk5_pack: $1" >&2
    exit 1
}

mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    sh "$wine_sh" boot "$ipk5" >"$log" 2>&1 </dev/null || fail "cannot make the Wine prefix $WINEPREFIX"
fi
rm -f "$out"
sh "$wine_sh" run "$ipk5" pack "$(win "$out")" "$(win "$dir")" >"$log" 2>&1 </dev/null || fail "cannot pack $dir"
[ -s "$out" ] || fail "no package written to $out"
rm -f "$log"
