#!/bin/sh
# After `wine.sh start`, the output of a program run in the prefix closes when the program ends:
# nothing Wine starts for it on the side (its services) keeps that output open, which would
# keep ctest waiting for the test that ran the program until the end of the whole run.
#   wine_start_output.sh WINE_SH      (QIRO_HOST_FOLDER set: the prefix is made below it)
set -u
wine_sh="$1"
WINEPREFIX=$(mktemp -d "${QIRO_HOST_FOLDER:?QIRO_HOST_FOLDER must name the build folder}/wine-start.XXXXXX")
export WINEPREFIX
trap 'sh "$wine_sh" stop; rm -rf "$WINEPREFIX"' EXIT
sh "$wine_sh" start || { echo "FAILED: wine.sh start" >&2; exit 1; }
# The program's output goes into a pipe; the reader ends only once every writer has let go.
if ! timeout 120 sh -c 'sh "$1" run reg query "HKCU\\Software" /reg:64 2>&1 | cat >/dev/null' sh "$wine_sh"; then
    echo "FAILED: the output of the first program after start stayed open after it ended" >&2
    exit 1
fi
echo "passed"
