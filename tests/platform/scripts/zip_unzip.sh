#!/bin/sh
# Checks the zip writer's output with outside readers: runs the sample-writing test under
# Wine into a host folder, then has Info-ZIP's unzip test the archive and zipinfo list its
# names, methods and dates, and compares every entry with the source file written beside it.
# Tools: Debian package unzip.
#   zip_unzip.sh WINE_SH TEST_EXE OUT_DIR
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
out_dir="$3"
# Names are UTF-8 in the archive; unzip shows them as such only under a UTF-8 locale.
export LC_ALL=C.UTF-8

for tool in unzip zipinfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is missing: install the Debian package unzip" >&2
        exit 1
    fi
done

rm -rf "$out_dir"
mkdir -p "$out_dir" || exit 1
out_abs="$(cd "$out_dir" && pwd)"
QIRO_ZIP_OUT="$(sh "$wine_sh" winpath "$out_abs")" \
    sh "$wine_sh" gtest "$test_exe" --gtest_filter='TZipFile.WritesSampleArchiveForOutsideCheck' || exit 1

archive="$out_abs/sample.zip"
failed=0
fail() {
    echo "$*" >&2
    failed=$((failed + 1))
}

unzip -t "$archive" || fail "unzip -t rejected the archive"

# Entry name, method as zipinfo shows it, source file; in the order the test adds them
# (its failed add between the second and third entry must not show).
expected="Program/QIRO.exe|defN|QIRO.exe
Profiles/Jürgen Müller/QIRO.ini|defN|profile.ini
Program/System/noise.bin|stor|noise.bin
Program/empty.txt|defN|empty.txt"

names="$(printf '%s\n' "$expected" | cut -d'|' -f1)"
[ "$(unzip -Z1 "$archive")" = "$names" ] || fail "names differ: $(unzip -Z1 "$archive" | tr '\n' ';')"

printf '%s\n' "$expected" | while IFS='|' read -r name method source; do
    line="$(zipinfo -T "$archive" "$name")"
    case "$line" in
    *" $method "*) ;;
    *) echo "method of $name is not $method: $line" >&2; exit 1 ;;
    esac
    # DOS times count in steps of two seconds, in local time.
    seconds=$(date -r "$out_abs/$source" +%s)
    want="$(date -d "@$((seconds - seconds % 2))" +%Y%m%d.%H%M%S)"
    case "$line" in
    *" $want "*) ;;
    *) echo "date of $name is not $want: $line" >&2; exit 1 ;;
    esac
    unzip -p "$archive" "$name" | cmp -s - "$out_abs/$source" || { echo "content of $name differs" >&2; exit 1; }
done || fail "an entry differs from its source"

echo "$failed check(s) failed"
[ "$failed" -eq 0 ]
