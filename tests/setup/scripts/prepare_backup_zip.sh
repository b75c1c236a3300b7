#!/bin/sh
# Checks the backup archive that an update makes with readers from outside Windows: the
# install preparation runs over an installation of version 5.40 under Wine, then unzip
# (Debian's unzip) must test the archive as sound and zipinfo must list exactly the
# installation's files under "Program/", each compressed with Deflate.
#   prepare_backup_zip.sh WINE_SH TEST_EXE
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"

for tool in unzip zipinfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool not found: install Debian's unzip" >&2
        exit 1
    fi
done

# A folder on the prefix's drive C:, so that its Windows name is known without asking Wine.
work="$(mktemp -d "$WINEPREFIX/drive_c/qiro-zip.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
export QIRO_PREPARE_ARCHIVE_OUT="C:\\$(basename "$work")"

sh "$wine_sh" gtest "$test_exe" \
    --gtest_filter='TPrepareTest.AnUpdateArchivesTheInstallationThenDeletesWhatTheNewVersionDoesNotKeep' \
    >"$work/run.log" 2>&1
archive="$work/update-5400.zip"
if ! grep -q '^\[  PASSED  \] 1 test\.' "$work/run.log" || [ ! -f "$archive" ]; then
    echo "the test program did not make the archive:" >&2
    cat "$work/run.log" >&2
    exit 1
fi

if ! unzip -t "$archive" >"$work/test.txt" 2>&1; then
    echo "unzip finds the archive damaged:" >&2
    cat "$work/test.txt" >&2
    exit 1
fi

sort >"$work/expected.txt" <<'EOF'
Program/Docs/Guide/Start.txt
Program/Docs/Readme.txt
Program/Icons/qiro.ico
Program/Plugins/Alpha/alpha.dll
Program/QIRO.exe
Program/QIRO.ini
Program/Skins/Modern.zks4
Program/Skins/Night.zks4
Program/System/Data/table.dat
Program/System/Encoders/lame.exe
Program/libwebp.dll
EOF
zipinfo -1 "$archive" | sort >"$work/actual.txt"
if ! cmp -s "$work/expected.txt" "$work/actual.txt"; then
    echo "the archive does not hold the expected entries:" >&2
    diff "$work/expected.txt" "$work/actual.txt" >&2
    exit 1
fi

# Long listing: one line per entry whose seventh column is the method ("defN", "defX", ...).
not_deflated="$(zipinfo -l "$archive" | awk 'NF >= 10 && $1 ~ /^[-d]/ && $7 !~ /^def/ { print $NF }')"
if [ -n "$not_deflated" ]; then
    echo "entries not compressed with Deflate: $not_deflated" >&2
    zipinfo -l "$archive" >&2
    exit 1
fi
echo "backup archive sound, $(wc -l <"$work/actual.txt") entries as expected"
