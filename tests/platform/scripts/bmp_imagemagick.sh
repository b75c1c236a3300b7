#!/bin/sh
# Checks the bitmap writer's files with an outside reader: runs the sample-writing test under
# Wine into a host folder, then has ImageMagick's convert read every file and compares its
# pixels with the picture (each channel within 8, for the 5- and 6-bit formats).
# Tools: Debian package imagemagick (/usr/bin/convert).
#   bmp_imagemagick.sh WINE_SH TEST_EXE OUT_DIR
# WINEPREFIX and QIRO_HOST_FOLDER must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
out_dir="$3"

[ -x /usr/bin/convert ] || { echo "/usr/bin/convert is missing: install the Debian package imagemagick" >&2; exit 1; }

rm -rf "$out_dir"
mkdir -p "$out_dir" || exit 1
out_abs="$(cd "$out_dir" && pwd)"
QIRO_BMP_OUT="$(sh "$wine_sh" winpath "$out_abs")" \
    sh "$wine_sh" gtest "$test_exe" --gtest_filter='BitmapFile.WritesSamplesForOutsideCheck' || exit 1

# Row 0: red, lime, blue, white; row 1: black, yellow, fuchsia, grey 128 (one bit: black and
# white alternating).
picture="FF0000 00FF00 0000FF FFFFFF 000000 FFFF00 FF00FF 808080"
mono="000000 FFFFFF 000000 FFFFFF 000000 FFFFFF 000000 FFFFFF"

failed=0
for name in w1 w4 w8 w15 w16 w24 w32; do
    file="$out_abs/$name.bmp"
    [ -f "$file" ] || { echo "$name.bmp was not written" >&2; failed=$((failed + 1)); continue; }
    want="$picture"
    [ "$name" = w1 ] && want="$mono"
    got="$(/usr/bin/convert "$file" -alpha off -depth 8 txt:- 2>&1 | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr '\n' ' ')"
    if ! python3 - "$want" "$got" <<'PY'
import sys
want, got = sys.argv[1].split(), sys.argv[2].split()
if len(want) != len(got):
    sys.exit(f"{len(got)} pixels read, {len(want)} expected")
for i, (w, g) in enumerate(zip(want, got)):
    for c in range(3):
        if abs(int(w[2 * c:2 * c + 2], 16) - int(g[2 * c:2 * c + 2], 16)) > 8:
            sys.exit(f"pixel {i}: {g} instead of {w}")
PY
    then
        echo "$name.bmp: ImageMagick reads $got" >&2
        failed=$((failed + 1))
    fi
done
echo "$failed file(s) failed"
[ "$failed" -eq 0 ]
