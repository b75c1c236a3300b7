#!/bin/sh
# The checks that need a drive without room and a folder nobody may write into, on the real
# thing: a tmpfs of 1 MiB with half of it filled, and a folder made immutable (then even the
# administrator gets "Operation not permitted", which Wine reads as access denied), both in
# the build folder that the tests' prefix reaches as Y:; and an empty tmpfs of 64 MiB for a
# run to fill, a drive of its own (F:), since Setup installs into no folder below a mount. Runs the engine's and the folder
# page's tests that ask for them. Needs root (mount, chattr); everything is undone on the
# way out, a failure too.
#   drive_conditions.sh WINE_SH SETUP_TESTS WIZARD_TESTS
# WINEPREFIX and QIRO_HOST_FOLDER must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
setup_tests="$2"
wizard_tests="$3"
base="$QIRO_HOST_FOLDER/drive-conditions"
half="$base/half-full"
filled="$base/to-fill"
locked="$base/locked"

undo() {
    chattr -i "$locked" 2>/dev/null
    rm -f "$WINEPREFIX/dosdevices/f:"
    for drive in "$half" "$filled"; do
        if mountpoint -q "$drive" 2>/dev/null; then umount "$drive" || umount -l "$drive"; fi
    done
    rm -rf "$base"
}
trap undo EXIT
undo
mkdir -p "$half" "$filled" "$locked" || exit 1
mount -t tmpfs -o size=1m tmpfs "$half" || { echo "cannot mount a tmpfs: this test needs root" >&2; exit 1; }
mount -t tmpfs -o size=64m tmpfs "$filled" || { echo "cannot mount a tmpfs: this test needs root" >&2; exit 1; }
head -c 524288 /dev/zero >"$half/Half.bin" || exit 1
ln -s "$filled" "$WINEPREFIX/dosdevices/f:" || exit 1
chattr +i "$locked" || { echo "cannot make $locked immutable: this test needs root" >&2; exit 1; }

QIRO_HALF_FULL_FOLDER=$(sh "$wine_sh" winpath "$half") || exit 1
QIRO_TO_FILL_FOLDER='F:\'
QIRO_LOCKED_FOLDER=$(sh "$wine_sh" winpath "$locked") || exit 1
export QIRO_HALF_FULL_FOLDER QIRO_TO_FILL_FOLDER QIRO_LOCKED_FOLDER
sh "$wine_sh" gtest "$setup_tests" --gtest_also_run_disabled_tests --gtest_filter='TSpaceTest.DISABLED_*' || exit 1
sh "$wine_sh" gtest "$wizard_tests" --gtest_also_run_disabled_tests \
    --gtest_filter='TProductPagesTest.DISABLED_TheFolderPageRefusesAFullDriveAndALockedFolder' || exit 1
