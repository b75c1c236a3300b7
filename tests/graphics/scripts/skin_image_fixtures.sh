#!/bin/sh
# Skin image streams against an independent reader and writer: Python writes fixtures straight
# from the format's layout, the test executable loads them under Wine and saves an image and a
# set, and Python inflates and compares what was saved.
#   skin_image_fixtures.sh WINE_SH TEST_EXE OUT_DIR
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
out_dir="$3"
script="$(dirname "$0")/skin_image_fixtures.py"

rm -rf "$out_dir"
mkdir -p "$out_dir" || exit 1
out_abs="$(cd "$out_dir" && pwd)"
python3 "$script" write "$out_abs" || exit 1
QIRO_SKINIMG_FIXTURES="$(sh "$wine_sh" winpath "$out_abs")" \
    sh "$wine_sh" gtest "$test_exe" --gtest_also_run_disabled_tests --gtest_filter='SkinImageFixtures.*' || exit 1
python3 "$script" check "$out_abs"
