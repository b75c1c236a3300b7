#!/bin/sh
# The shell tree's children of a folder against the host's own listing: the script makes a
# folder with sub-folders, files, a hidden (dot) folder and names with spaces and non-ASCII
# letters; the test program writes the children the tree shows; they must be exactly the
# sub-folders `find` lists without the dot folders.
#   shelltree_children.sh WINE_SH TEST_EXE NAME
# WINEPREFIX must be set (as for cmake/wine.sh). The folder is made on the prefix's drive C:
# (as C:\NAME), where Windows programs keep their folders.
set -u
wine_sh="$1"
test_exe="$2"
name="$3"

out_abs="$WINEPREFIX/drive_c/$name"
rm -rf "$out_abs"
mkdir -p "$out_abs" || exit 1
for d in Alpha beta "Gamma folder" "Ünïcode Ordner" "New folder (2)" zeta/inner .dotted .config/sub 123; do
    mkdir -p "$out_abs/$d" || exit 1
done
: >"$out_abs/file.txt"
: >"$out_abs/.hidden-file"
: >"$out_abs/archive.zip"
win_dir="C:\\$name"
QIRO_SHELLTREE_DIR="$win_dir" sh "$wine_sh" gtest "$test_exe" --gtest_also_run_disabled_tests \
    --gtest_filter='ShellTreeView.DISABLED_WritesTheChildrenOfAFolder' || exit 1
[ -f "$out_abs/children.txt" ] || { echo "the test program wrote no children.txt" >&2; exit 1; }
expected="$(find "$out_abs" -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\n' | LC_ALL=C sort)"
shown="$(LC_ALL=C sort "$out_abs/children.txt")"
if [ "$expected" != "$shown" ]; then
    echo "the tree shows other children than find lists" >&2
    echo "--- find:" >&2; echo "$expected" >&2
    echo "--- tree:" >&2; echo "$shown" >&2
    exit 1
fi
rm -rf "$out_abs"
echo "shell tree: the children of a folder are exactly the sub-folders find lists"
