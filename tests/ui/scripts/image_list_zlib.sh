#!/bin/sh
# The compressed image-list data against Python's zlib: the test program writes it, the script
# checks the header and inflates it, and the test program loads the inflated bytes through the
# platform's own image-list reader and compares the images.
#   image_list_zlib.sh WINE_SH TEST_EXE OUT_DIR PYTHON
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
out_dir="$3"
python="$4"
script="$(dirname "$0")/image_list_zlib.py"

rm -rf "$out_dir"
mkdir -p "$out_dir" || exit 1
out_abs="$(cd "$out_dir" && pwd)"
win_dir="$(sh "$wine_sh" winpath "$out_abs")"
QIRO_IMAGE_LIST_DIR="$win_dir" sh "$wine_sh" gtest "$test_exe" --gtest_also_run_disabled_tests \
    --gtest_filter='ImageListOutside.DISABLED_WritesFormData' || exit 1
[ -s "$out_abs/licz.bin" ] || { echo "the test program wrote no licz.bin" >&2; exit 1; }
"$python" "$script" "$out_abs/licz.bin" "$out_abs/inflated.bin" || exit 1
QIRO_IMAGE_LIST_DIR="$win_dir" sh "$wine_sh" gtest "$test_exe" --gtest_also_run_disabled_tests \
    --gtest_filter='ImageListOutside.DISABLED_LoadsTheInflatedData' || exit 1
echo "image list: Python's zlib inflates what the list writes, and the platform reads it"
