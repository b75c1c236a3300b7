#!/bin/sh
# Times setup.exe's silent install of a 64 MiB product made of real binaries: Wine's own
# 32-bit DLLs, taken in name order until 64 MiB are reached. Builds its own setup.exe around
# that product (the build setting QIRO_PRODUCT_DIR), installs it three times into fresh
# folders of one fresh Wine prefix and prints seconds and MB/s per run. A figure, not a test.
#   bench/setup_bench.sh [BUILD_DIR]        (default: build-bench beside this folder)
# The install's fixed costs are part of the figure: Wine starting the process, and the wait of
# at least two seconds in which the installer closes running copies of the player.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
mkdir -p "$build"
build=$(cd "$build" && pwd)
dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
target_bytes=$((64 * 1024 * 1024))
product="$build/bench-product"

# ---- The product ----
rm -rf "$product"
mkdir -p "$product/System"
total=0
for dll in $(find "$dlls" -maxdepth 1 -name '*.dll' -type f | LC_ALL=C sort); do
    [ "$total" -ge "$target_bytes" ] && break
    size=$(stat -c %s "$dll")
    remaining=$((target_bytes - total))
    if [ "$size" -le "$remaining" ]; then
        cp "$dll" "$product/System/"
    else
        head -c "$remaining" "$dll" >"$product/System/$(basename "$dll")" # the last one cut to size
        size=$remaining
    fi
    total=$((total + size))
done
[ "$total" -eq "$target_bytes" ] || { echo "only $total bytes of DLLs in $dlls" >&2; exit 1; }
echo "product: $(find "$product" -type f | wc -l) files, $total bytes"

# ---- setup.exe around it ----
cmake -S "$repo" -B "$build" -G Ninja -DQIRO_PRODUCT_DIR="$product" -DQIRO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target setup >/dev/null
echo "setup.exe: $(stat -c %s "$build/setup.exe") bytes"

# ---- The installs ----
export WINEPREFIX="$build/bench-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
rm -rf "$WINEPREFIX"
timeout 600 wineboot -i >/dev/null 2>&1 </dev/null
timeout 120 wineserver -w
for run in 1 2 3; do
    start=$(date +%s.%N)
    timeout 600 wine "$build/setup.exe" "/AUTO=C:\\Bench$run" /SILENT </dev/null ||
        { echo "run $run: setup.exe failed" >&2; exit 1; }
    end=$(date +%s.%N)
    installed=$(find "$WINEPREFIX/drive_c/Bench$run/System" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
    [ "$installed" -eq "$total" ] || { echo "run $run installed $installed bytes, not $total" >&2; exit 1; }
    awk -v s="$start" -v e="$end" -v b="$total" -v r="$run" \
        'BEGIN { t = e - s; printf "run %d: %.2f s, %.1f MB/s\n", r, t, b / 1048576 / t }'
done
timeout 120 wineserver -k || true
rm -rf "$WINEPREFIX" # three installations of the product
