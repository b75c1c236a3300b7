#!/bin/sh
# The component stream against an independent reader and writer (component_stream.py, written
# from the layout alone): the script writes the sample, the test program reads it and compares
# it with its own copy of the sample, then writes the sample itself; the script reads that
# back and compares it, and both streams must be the same bytes.
#   component_stream.sh WINE_SH TEST_EXE OUT_DIR PYTHON
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
out_dir="$3"
python="$4"
script="$(dirname "$0")/component_stream.py"

rm -rf "$out_dir"
mkdir -p "$out_dir" || exit 1
out_abs="$(cd "$out_dir" && pwd)"
"$python" "$script" write "$out_abs/python.bin" || exit 1
QIRO_COMPONENT_STREAM_DIR="$(sh "$wine_sh" winpath "$out_abs")" \
    sh "$wine_sh" gtest "$test_exe" --gtest_also_run_disabled_tests \
    --gtest_filter='ComponentStreamOutside.*' || exit 1
[ -s "$out_abs/cpp.bin" ] || { echo "the test program wrote no cpp.bin" >&2; exit 1; }
"$python" "$script" check "$out_abs/cpp.bin" || exit 1
cmp "$out_abs/python.bin" "$out_abs/cpp.bin" || { echo "the two streams differ" >&2; exit 1; }
echo "component stream: both directions agree"
