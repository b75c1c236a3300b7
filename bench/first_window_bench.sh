#!/bin/sh
# The time from process start to our first painted window, beside the time from start to the
# first painted window of an NSIS installer with one licence page, and their ratio. A plain
# start of ours first asks for the language (class TSetupLanguageDialog); the wizard's first
# page follows only after the user's answer, so QIRO_WIZARD_CLASS=TWizardForm times it only
# when something answers the dialog. Both are started, watched and ended by first_window.exe in one Wine prefix, in turn,
# QIRO_BENCH_RUNS times (default 5); the medians are printed. A figure, not a test.
#   bench/first_window_bench.sh [BUILD_DIR]     (default: build beside this folder)
# Needs makensis (Debian package nsis), installed here with apt-get when it is missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
runs=${QIRO_BENCH_RUNS:-5}
wine_sh="$repo/cmake/wine.sh"
watch="$build/first_window.exe"
[ -f "$watch" ] || { echo "build first_window first: cmake --build $build --target first_window" >&2; exit 1; }
[ -f "$build/setup.exe" ] || { echo "build setup first: cmake --build $build --target setup" >&2; exit 1; }

if ! command -v makensis >/dev/null 2>&1; then
    echo "installing nsis" >&2
    apt-get install -y nsis >/dev/null || { echo "cannot install nsis" >&2; exit 1; }
fi
case "$(sh "$wine_sh" machine | head -n 1)" in
x86_64) nsis_target=amd64-unicode ;;
*) nsis_target=x86-unicode ;;
esac

work="$build/first-window-bench"
mkdir -p "$work"
printf 'The licence of the benchmark product.\r\n' >"$work/licence.txt"
cat >"$work/licence.nsi" <<EOF
Unicode true
Target $nsis_target
RequestExecutionLevel user
Name "NSIS bench"
OutFile "$work/nsis-licence.exe"
InstallDir "\$TEMP\\NsisBench"
LicenseData "$work/licence.txt"
Page license
Section
SectionEnd
EOF
makensis -V1 "$work/licence.nsi" >/dev/null

export WINEPREFIX="$work/wineprefix"
sh "$wine_sh" start
trap 'sh "$wine_sh" stop' EXIT
# ms OUTPUT-FILE [/class=NAME] PROGRAM: one measured start, appended to OUTPUT-FILE.
measure() {
    out=$1
    shift
    timeout 120 sh "$wine_sh" run "$watch" "$@" | tr -d '\r' >>"$out"
}
: >"$work/ours.txt"
: >"$work/nsis.txt"
for _ in $(seq "$runs"); do
    measure "$work/ours.txt" "/class=${QIRO_WIZARD_CLASS:-TSetupLanguageDialog}" "$build/setup.exe"
    measure "$work/nsis.txt" "$work/nsis-licence.exe"
done
for side in ours nsis; do
    [ -s "$work/$side.txt" ] || { echo "no window of $side was ever painted" >&2; exit 1; }
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ours=$(median "$work/ours.txt")
nsis=$(median "$work/nsis.txt")
echo "first painted window, median of $runs (ms): ours $ours, NSIS $nsis"
awk -v o="$ours" -v n="$nsis" 'BEGIN { printf "ratio ours / NSIS: %.2f\n", o / n }'
