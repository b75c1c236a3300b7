#!/bin/sh
# Checks PNG files that the image code saved: the test loads each PNG fixture and saves it
# again into OUT_DIR (as NAME.png, beside a copy of the fixture as NAME.orig.png); pngcheck
# (Debian package pngcheck) must find each well-formed, and ImageMagick must decode the
# same 8-bit BGRA pixels from the saved file as from the original.
#   check_saved_png.sh WINE_SH TEST_EXE OUT_DIR
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
out_dir="$3"

for tool in /usr/bin/pngcheck /usr/bin/convert; do
    if [ ! -x "$tool" ]; then
        echo "$tool is missing (Debian packages pngcheck, imagemagick)" >&2
        exit 1
    fi
done

rm -rf "$out_dir"
mkdir -p "$out_dir" || exit 1
out_abs="$(cd "$out_dir" && pwd)"
QIRO_IMAGES_OUT="$(sh "$wine_sh" winpath "$out_abs")" \
    sh "$wine_sh" gtest "$test_exe" --gtest_filter='TORBImageSave.WritesPngFilesForOutsideCheck' || exit 1

checked=0
failed=0
for orig in "$out_abs"/*.orig.png; do
    [ -e "$orig" ] || continue
    saved="${orig%.orig.png}.png"
    checked=$((checked + 1))
    if ! /usr/bin/pngcheck -q "$saved"; then
        echo "pngcheck refuses $saved" >&2
        failed=$((failed + 1))
        continue
    fi
    /usr/bin/convert "$orig" -depth 8 "bgra:$orig.bgra" && /usr/bin/convert "$saved" -depth 8 "bgra:$saved.bgra"
    if ! cmp -s "$orig.bgra" "$saved.bgra"; then
        echo "pixels differ: $saved" >&2
        failed=$((failed + 1))
    fi
done
if [ "$checked" -lt 4 ]; then
    echo "expected at least 4 saved PNG files, found $checked" >&2
    exit 1
fi
echo "$((checked - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
