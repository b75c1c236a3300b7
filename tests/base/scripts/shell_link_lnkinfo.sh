#!/bin/sh
# Checks a shortcut written by the library with a reader from outside Windows: lnkinfo
# (Debian's liblnk-utils) must find the target as the link's local path.
#   shell_link_lnkinfo.sh WINE_SH TEST_EXE
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"

if ! command -v lnkinfo >/dev/null 2>&1; then
    echo "lnkinfo not found: install Debian's liblnk-utils" >&2
    exit 1
fi

# A folder on the prefix's drive C:, so that its Windows name is known without asking Wine.
work="$(mktemp -d "$WINEPREFIX/drive_c/qiro-lnk.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Target Folder"
: >"$work/Target Folder/Player.exe"
name="$(basename "$work")"
export QIRO_LINK_FILE="C:\\$name\\Player.lnk"
export QIRO_LINK_TARGET="C:\\$name\\Target Folder\\Player.exe"

sh "$wine_sh" gtest "$test_exe" --gtest_also_run_disabled_tests --gtest_filter='TShellFixture.DISABLED_LinkForOutsideReader' >"$work/run.log" 2>&1
if ! grep -q '^\[  PASSED  \] 1 test\.' "$work/run.log"; then
    echo "the test program did not write the shortcut:" >&2
    cat "$work/run.log" >&2
    exit 1
fi

if ! lnkinfo "$work/Player.lnk" >"$work/info.txt" 2>&1; then
    echo "lnkinfo cannot read the shortcut:" >&2
    cat "$work/info.txt" >&2
    exit 1
fi
# The line reads "<tab>Local path<tabs>: C:\...\Player.exe"; Windows names ignore case.
actual="$(sed -n 's/^[[:space:]]*Local path[[:space:]]*: //p' "$work/info.txt" | head -n 1)"
lower() { printf '%s' "$1" | tr '[:upper:]' '[:lower:]'; }
if [ "$(lower "$actual")" != "$(lower "$QIRO_LINK_TARGET")" ]; then
    echo "the shortcut points at \"$actual\", not at \"$QIRO_LINK_TARGET\":" >&2
    cat "$work/info.txt" >&2
    exit 1
fi
echo "shortcut points at $QIRO_LINK_TARGET"
