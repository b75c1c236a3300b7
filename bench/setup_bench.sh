#!/bin/sh
# Our silent install, update and uninstall side by side with an NSIS installer (solid LZMA)
# of the same payload, and the raw LZMA decode of that payload, for products of 16, 64 and
# 256 MiB made of real binaries (Wine's 32-bit DLLs in name order, the last one cut to size).
# For each size it builds setup.exe around the product (the build setting QIRO_PRODUCT_DIR)
# and an NSIS installer of the same folder, then alternates the two in one fresh Wine prefix,
# each run into a fresh folder (the update installs the same product again over it: ours then
# writes the backup archive of the old files first), and prints the wall time and the peak working set (VmHWM of
# the Wine process) of every step, then per step every run, the slowest, the medians and the
# ratios ours / NSIS (of the slowest runs: the goals hold for every run). A figure, not a
# test: it never fails on speed.
#   bench/setup_bench.sh [BUILD_DIR]     (default: build-bench beside this folder)
# Settings: QIRO_BENCH_SIZES (MiB, default "16 64 256"), QIRO_BENCH_RUNS (default 3),
# QIRO_BENCH_SOURCE (the source tree to build, default this one: to measure another commit),
# QIRO_BENCH_REUSE (set: the installers of an earlier run in BUILD_DIR are measured again),
# QIRO_BENCH_TRACE (Wine debug channels, e.g. +timestamp,+pid,+process,+loaddll: every step
# writes its trace to BUILD_DIR/traces/STEP-SIZE-RUN.log, to find where a slow run waited).
# Needs makensis (Debian package nsis), installed here with apt-get when it is missing.
# Our install includes the wait of at least two seconds in which it closes running copies of
# the player (an update too); "ours - 2 s" takes it off.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
source_tree=$(cd "${QIRO_BENCH_SOURCE:-$repo}" && pwd)
build=${1:-$repo/build-bench}
mkdir -p "$build"
build=$(cd "$build" && pwd)
sizes=${QIRO_BENCH_SIZES:-16 64 256}
runs=${QIRO_BENCH_RUNS:-3}
dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
wine_sh="$repo/cmake/wine.sh"
peak="python3 $here/wine_peak.py"

if ! command -v makensis >/dev/null 2>&1; then
    echo "installing nsis" >&2
    apt-get install -y nsis >/dev/null || { echo "cannot install nsis" >&2; exit 1; }
fi
arch=$(sh "$wine_sh" machine | head -n 1)
case "$arch" in
x86_64) nsis_target=amd64-unicode ;;
*) nsis_target=x86-unicode ;;
esac

# ---- Products, installers and the raw decode ----------------------------------------------
# product SIZE_MIB DIR: the DLLs in name order up to SIZE_MIB MiB under DIR/System.
make_product() {
    target_bytes=$(($1 * 1024 * 1024))
    [ -f "$2.made" ] && return # kept from an earlier run: the packages need not be made again
    rm -rf "$2"
    mkdir -p "$2/System"
    total=0
    for dll in $(find "$dlls" -maxdepth 1 -name '*.dll' -type f | LC_ALL=C sort); do
        [ "$total" -ge "$target_bytes" ] && break
        dll_bytes=$(stat -c %s "$dll")
        remaining=$((target_bytes - total))
        if [ "$dll_bytes" -le "$remaining" ]; then
            cp "$dll" "$2/System/"
        else
            head -c "$remaining" "$dll" >"$2/System/$(basename "$dll")"
            dll_bytes=$remaining
        fi
        total=$((total + dll_bytes))
    done
    [ "$total" -eq "$target_bytes" ] || { echo "only $total bytes of DLLs in $dlls" >&2; exit 1; }
    touch "$2.made"
}

# nsis_installer DIR OUT: a silent installer of DIR's files with an uninstaller and an
# uninstall entry, as ours makes.
nsis_installer() {
    cat >"$build/bench.nsi" <<EOF
Unicode true
Target $nsis_target
SetCompressor /SOLID lzma
SilentInstall silent
SilentUnInstall silent
RequestExecutionLevel admin
Name "NSIS bench"
OutFile "$2"
InstallDir "C:\\NsisBench"
Section
  SetOutPath "\$INSTDIR"
  File /r "$1/*"
  WriteUninstaller "\$INSTDIR\\uninst.exe"
  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NsisBench" "DisplayName" "NSIS bench"
  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NsisBench" "UninstallString" "\$INSTDIR\\uninst.exe"
SectionEnd
Section Uninstall
  RMDir /r "\$INSTDIR"
  DeleteRegKey HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NsisBench"
SectionEnd
EOF
    makensis -V1 "$build/bench.nsi" >/dev/null
}

# raw_decode PACKAGE: seconds xz takes to decode the package's LZMA stream (unscrambled,
# with its size in an .lzma header) to nowhere; best of three.
raw_decode() {
    python3 - "$1" "$build/payload.lzma" "$(sed -n 's/^QIRO_PACKAGE_KEY:STRING=//p' "$build/CMakeCache.txt")" <<'EOF'
import struct, sys
raw = open(sys.argv[1], "rb").read()
key = sys.argv[3].encode("ascii")
payload = raw[12:]
stream = (key * (len(payload) // len(key) + 1))[:len(payload)]
plain = (int.from_bytes(payload, "little") ^ int.from_bytes(stream, "little")).to_bytes(len(payload), "little")
size = struct.unpack_from("<I", raw, 8)[0]
open(sys.argv[2], "wb").write(plain[:5] + struct.pack("<Q", size) + plain[5:])
EOF
    best=""
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        xz --format=lzma -dc "$build/payload.lzma" >/dev/null
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.3f", b }')
    done
    rm -f "$build/payload.lzma"
    echo "$best"
}

for size in $sizes; do
    make_product "$size" "$build/product-$size"
    if [ -n "${QIRO_BENCH_REUSE:-}" ] && [ -f "$build/setup-$size.exe" ] && [ -f "$build/nsis-$size.exe" ]; then
        continue
    fi
    cmake -S "$source_tree" -B "$build/cmake" -G Ninja -DQIRO_ARCH="$arch" -DQIRO_PRODUCT_DIR="$build/product-$size" \
        -DQIRO_BUILD_TESTS=OFF -DQIRO_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build/cmake" --target setup >/dev/null
    cp "$build/cmake/setup.exe" "$build/setup-$size.exe"
    cp "$build/cmake/packages/product.ipk5" "$build/product-$size.ipk5"
    cp "$build/cmake/CMakeCache.txt" "$build/CMakeCache.txt"
    nsis_installer "$build/product-$size" "$build/nsis-$size.exe"
done
for size in $sizes; do
    ours_bytes=$(stat -c %s "$build/setup-$size.exe")
    nsis_bytes=$(stat -c %s "$build/nsis-$size.exe")
    echo "$size MiB: setup.exe $ours_bytes bytes, NSIS $nsis_bytes bytes (ratio $(awk -v o="$ours_bytes" -v n="$nsis_bytes" 'BEGIN { printf "%.2f", o / n }'))," \
        "raw decode $(raw_decode "$build/product-$size.ipk5") s (xz)"
done

# ---- The runs ---------------------------------------------------------------------------
export WINEPREFIX="$build/prefix"
export QIRO_ARCH="$arch"
export QIRO_TEST_TIMEOUT=900
results="$build/results.txt"
: >"$results"
# measure NAME SIZE PATTERN PROGRAM ARGS...: one timed step, recorded as "NAME SIZE s KiB".
measure() {
    name=$1 size=$2 pattern=$3
    shift 3
    log=/dev/null
    if [ -n "${QIRO_BENCH_TRACE:-}" ]; then
        log="$build/traces/$name-$size-$run.log"
        mkdir -p "$build/traces"
    fi
    line=$(QIRO_WINEDEBUG=${QIRO_BENCH_TRACE:-} $peak "$pattern" sh "$wine_sh" run "$@" 2>"$log") ||
        { echo "$name $size failed" >&2; exit 1; }
    echo "$name $size $line" >>"$results"
    printf '  %-16s %7s s %8s KiB\n' "$name" $line
}
win() { printf 'C:\\%s' "$1"; }
check_installed() {
    installed=$(find "$WINEPREFIX/drive_c/$1" -type f -path '*System*' -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
    [ "$installed" -eq "$(($2 * 1024 * 1024))" ] || { echo "$1: $installed bytes installed" >&2; exit 1; }
}
ours() {
    exe="$build/setup-$size.exe"
    measure ours-install "$size" "setup-$size.exe" "$exe" "/AUTO=$(win "Ours$size-$run")" /SILENT
    check_installed "Ours$size-$run" "$size"
    measure ours-update "$size" "setup-$size.exe" "$exe" "/AUTO=$(win "Ours$size-$run")" /SILENT
    check_installed "Ours$size-$run" "$size"
    measure ours-uninstall "$size" "uninstall.exe" "$WINEPREFIX/drive_c/Ours$size-$run/Uninstall.exe" /AUTO /SILENT
}
nsis() {
    exe="$build/nsis-$size.exe"
    measure nsis-install "$size" "nsis-$size.exe" "$exe" /S "/D=$(win "Nsis$size-$run")"
    check_installed "Nsis$size-$run" "$size"
    measure nsis-update "$size" "nsis-$size.exe" "$exe" /S "/D=$(win "Nsis$size-$run")"
    measure nsis-uninstall "$size" "uninst.exe" "$WINEPREFIX/drive_c/Nsis$size-$run/uninst.exe" /S \
        "_?=$(win "Nsis$size-$run")"
}

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One persistent wineserver, so that no step pays for starting one; no display, so that an
# error box fails at once instead of waiting for a click.
unset DISPLAY
wineserver -p >/dev/null 2>&1 </dev/null || true
sh "$wine_sh" boot >/dev/null 2>&1
# Windows keeps its services running. Wine ends a prefix's services with its last program and
# starts them again for the next one; meanwhile the first window of the next program starts
# explorer.exe /desktop, which then waits about 10 s for the RPC service (Wine's trace: "ole:
# start_rpcss Failed to start RpcSs service") while the program waits for the desktop, so a
# step, ours or NSIS's, took 10 s longer when it came too soon after the previous one. One
# idle program held for the whole run keeps the services up: the steps measure the installers.
keeper_pipe="$build/keeper.pipe"
rm -f "$keeper_pipe"
mkfifo "$keeper_pipe"
QIRO_TEST_TIMEOUT=86400 sh "$wine_sh" run cmd /c "set /p keep=" <"$keeper_pipe" >/dev/null 2>&1 &
keeper=$!
exec 9>"$keeper_pipe" # the keeper reads until this end closes
# A fresh prefix is slow for its first programs (seconds each) while its services settle:
# untimed installs and uninstalls of both kinds first.
first=${sizes%% *}
for _ in 1 2; do
    sh "$wine_sh" run "$build/nsis-$first.exe" /S "/D=C:\\Warmup" >/dev/null 2>&1 </dev/null || true
    sh "$wine_sh" run "$WINEPREFIX/drive_c/Warmup/uninst.exe" /S "_?=C:\\Warmup" >/dev/null 2>&1 </dev/null || true
    sh "$wine_sh" run "$build/setup-$first.exe" "/AUTO=C:\\Warmup" /SILENT >/dev/null 2>&1 </dev/null || true
    rm -rf "$WINEPREFIX/drive_c/Warmup"
done
for size in $sizes; do
    echo "$size MiB"
    run=1
    while [ "$run" -le "$runs" ]; do
        if [ $((run % 2)) -eq 1 ]; then ours; nsis; else nsis; ours; fi
        rm -rf "$WINEPREFIX/drive_c/Ours$size-$run" "$WINEPREFIX/drive_c/Nsis$size-$run"
        run=$((run + 1))
    done
done
exec 9>&-
wineserver -k >/dev/null 2>&1 || true # ends the keeper with the rest of the prefix
wait "$keeper" 2>/dev/null || true
rm -f "$keeper_pipe"

# ---- Every run, the slowest, the medians and the ratios ------------------------------------
# The goals are about every run, so the slowest counts; the medians are printed beside it.
echo
echo "every run, slowest and median (s, peak working set MiB); ratio = ours / NSIS"
for size in $sizes; do
    for step in install update uninstall; do
        awk -v size="$size" -v step="$step" '
            function median(a, n,   i, j, t, b) {
                for (i = 1; i <= n; i++) b[i] = a[i]
                for (i = 2; i <= n; i++) for (j = i; j > 1 && b[j - 1] > b[j]; j--) { t = b[j]; b[j] = b[j - 1]; b[j - 1] = t }
                return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2
            }
            function largest(a, n,   i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] > m) m = a[i]; return m }
            function runs(a, n,   i, t) { t = ""; for (i = 1; i <= n; i++) t = t sprintf(" %.2f", a[i]); return t }
            $2 == size && $1 == "ours-" step { ot[++on] = $3; om[on] = $4 / 1024 }
            $2 == size && $1 == "nsis-" step { nt[++nn] = $3; nm[nn] = $4 / 1024 }
            END {
                o = largest(ot, on); n = largest(nt, nn); omem = largest(om, on); nmem = largest(nm, nn)
                printf "%4d MiB %-9s ours runs%s s | NSIS runs%s s\n", size, step, runs(ot, on), runs(nt, nn)
                printf "              slowest ours %6.2f s %6.1f MiB | NSIS %6.2f s %6.1f MiB | time %.2f, memory %.2f", \
                    o, omem, n, nmem, o / n, omem / nmem
                if (step != "uninstall") printf " | ours - 2 s: %.2f", (o - 2) / n
                printf "\n"
                printf "              median  ours %6.2f s | NSIS %6.2f s | time %.2f\n", \
                    median(ot, on), median(nt, nn), median(ot, on) / median(nt, nn)
            }' "$results"
    done
done
