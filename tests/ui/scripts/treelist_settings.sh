#!/bin/sh
# The tree list's column settings against Python's struct module: the test program writes an
# INI file, the script decodes every record and writes a damaged one, and the test program
# reads that back, refusing or clamping what is out of range.
#   treelist_settings.sh WINE_SH TEST_EXE OUT_DIR PYTHON
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
out_dir="$3"
python="$4"
script="$(dirname "$0")/treelist_settings.py"

rm -rf "$out_dir"
mkdir -p "$out_dir" || exit 1
out_abs="$(cd "$out_dir" && pwd)"
win_dir="$(sh "$wine_sh" winpath "$out_abs")"
QIRO_TREELIST_DIR="$win_dir" sh "$wine_sh" gtest "$test_exe" --gtest_also_run_disabled_tests \
    --gtest_filter='TreeListColumnsOutside.DISABLED_WritesSettings' || exit 1
[ -s "$out_abs/written.ini" ] || { echo "the test program wrote no written.ini" >&2; exit 1; }
"$python" "$script" "$out_abs/written.ini" "$out_abs/damaged.ini" || exit 1
QIRO_TREELIST_DIR="$win_dir" sh "$wine_sh" gtest "$test_exe" --gtest_also_run_disabled_tests \
    --gtest_filter='TreeListColumnsOutside.DISABLED_ReadsDamagedSettings' || exit 1
echo "tree list settings: Python decodes what the columns write, and the columns refuse what is damaged"
