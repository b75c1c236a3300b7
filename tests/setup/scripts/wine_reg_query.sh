#!/bin/sh
# The registry query of the tests (cmake/wine.sh reg-query) tells a key that is there, one that
# reg says is missing, and a reg that never answered apart, whatever language reg speaks: a
# missing key under a German or Russian user is missing, not a query that failed.
#   wine_reg_query.sh WINE_SH
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0

# expect STATUS DESCRIPTION ARGS...: the query's exit status must be STATUS.
expect() {
    status="$1"
    what="$2"
    shift 2
    got=0
    sh "$wine_sh" reg-query "$@" >"$out" 2>&1 || got=$?
    if [ "$got" != "$status" ]; then
        echo "FAILED: $what: exit status $got, expected $status" >&2
        sed 's/^/    /' "$out" >&2
        failed=1
    fi
}

key='HKLM\Software\Microsoft\Windows\CurrentVersion'
for locale in C de_DE.UTF-8 ru_RU.UTF-8; do
    export LC_ALL="$locale"
    expect 0 "a value that is there ($locale)" "$key" /v ProgramFilesDir /reg:64
    grep -q '^    ProgramFilesDir    REG_SZ    C:\\Program Files$' "$out" ||
        { echo "FAILED: the value's line is not in the output ($locale)" >&2; sed 's/^/    /' "$out" >&2; failed=1; }
    expect 1 "a key that is missing ($locale)" 'HKLM\Software\QIRO Test\No Such Key' /reg:32
    expect 1 "a value that is missing ($locale)" "$key" /v 'No Such Value' /reg:64
done
unset LC_ALL
# A call that names no view would read another key under the other loader: refused, as a query
# that never answered, and so is a write.
expect 2 "a query that names no view" "$key" /v ProgramFilesDir
got=0
sh "$wine_sh" reg-add 'HKCU\Software\QIRO Test' /v Unviewed /d 1 >"$out" 2>&1 || got=$?
[ "$got" = 2 ] || { echo "FAILED: a write that names no view: exit status $got, expected 2" >&2; failed=1; }
# A prefix where Wine cannot start at all: the query never answered.
not_a_prefix=$(mktemp)
WINEPREFIX="$not_a_prefix" expect 2 "a prefix where Wine cannot start" "$key" /reg:64
rm -f "$not_a_prefix"
[ $failed = 1 ] || echo "passed"
exit $failed
