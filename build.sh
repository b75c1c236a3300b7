#!/usr/bin/env bash
# One command for everything a newcomer needs on Debian 12:
#   ./build.sh run    install what is missing, build, and run the program
#   ./build.sh test   install what is missing, build, and run every test under Wine
# The build is i686 (the product, a 32-bit program) where the machine runs 32-bit programs and
# x86_64 where it does not. QIRO_ARCH chooses one by hand, QIRO_BUILD_DIR the build folder and
# QIRO_CMAKE_ARGS adds CMake settings; `./build.sh compile` only builds (CI's second build);
# `./build.sh check` runs the house rules' checks (banned patterns, the checker's own test, format)
# and reports every failure before it fails.
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR="${QIRO_BUILD_DIR:-build}"
PACKAGES=(cmake ninja-build g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          gcc-mingw-w64-x86-64-posix mingw-w64 wine wine64 wine32:i386
          xvfb xauth fonts-wine googletest lzma-dev libz-mingw-w64-dev python3 xz-utils libxml2-utils liblnk-utils unzip
          imagemagick pngcheck unicode-data xdotool x11-utils clang-format)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
    local package
    for package in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || echo "$package"
    done
}

install_packages() {
    local missing log
    missing="$(missing_packages)"
    [ -z "$missing" ] && return 0
    echo "Installing: $(echo $missing)"
    log="$(mktemp)"
    if ! {
        dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${PACKAGES[@]}"
    } >"$log" 2>&1; then
        cat "$log"
        echo "Package installation failed." >&2
        exit 1
    fi
    rm -f "$log"
}

# Python itself goes first on PATH: a version manager's wrapper in its place finds the
# interpreter anew on every call, which costs more than a second each time, and the build and
# the test scripts call Python hundreds of times.
prefer_python_itself() {
    local interpreter
    interpreter="$(python3 -c 'import sys; print(sys.executable)')"
    PATH="$(dirname "$interpreter"):$PATH"
    export PATH
}

# Sets ARCH: the one asked for, else the one this machine runs, and says which and why.
choose_arch() {
    local probe
    probe="$(sh cmake/wine.sh machine)"
    if [ -n "${QIRO_ARCH:-}" ]; then
        ARCH="$QIRO_ARCH"
        echo "Building for $ARCH: asked for by QIRO_ARCH ($(echo "$probe" | sed -n 2p))."
    else
        ARCH="$(echo "$probe" | sed -n 1p)"
        echo "Building for $ARCH: $(echo "$probe" | sed -n 2p)."
    fi
}

build() {
    choose_arch
    # shellcheck disable=SC2086 # QIRO_CMAKE_ARGS is a list of settings
    cmake -S . -B "$BUILD_DIR" -G Ninja -DQIRO_ARCH="$ARCH" ${QIRO_CMAKE_ARGS:-} >/dev/null
    cmake --build "$BUILD_DIR" -j "$(nproc)"
}

# The demo: setup.exe installs the demo product into a fresh Wine prefix kept in the build
# folder, then we show where it went, what it wrote and its uninstall entry. With a display
# (DISPLAY set) it shows its wizard and the user installs through it; without one it installs
# silently (/AUTO /SILENT).
run_program() {
    local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QIRO'
    local code=0 install_path dest
    export WINEPREFIX="$PWD/$BUILD_DIR/demo-prefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export QIRO_DEMO_LOGS=  # the stand-in programs leave no logs in the installation
    export QIRO_ARCH="$ARCH"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    echo "Making a fresh Wine prefix in $WINEPREFIX ..."
    sh cmake/wine.sh boot
    if [ -n "${DISPLAY:-}" ]; then
        echo "Running: setup.exe (the wizard, on display $DISPLAY)"
        QIRO_TEST_TIMEOUT=86400 sh cmake/wine.sh run "$BUILD_DIR/setup.exe" </dev/null || code=$?
    else
        echo "Running: setup.exe /AUTO /SILENT (no display for the wizard)"
        QIRO_TEST_TIMEOUT=300 sh cmake/wine.sh run "$BUILD_DIR/setup.exe" /AUTO /SILENT </dev/null || code=$?
    fi
    timeout 120 wineserver -w || true
    if [ "$code" -ne 0 ]; then
        echo "setup.exe failed with exit code $code" >&2
        exit 1
    fi
    # No entry is no failure: the query then ends with 1, which pipefail would pass on.
    install_path="$({ sh cmake/wine.sh reg-query "$key" /v InstallPath /reg:32 2>/dev/null || true; } |
        sed -n 's/^    InstallPath    REG_SZ    //p')"
    if [ -z "$install_path" ]; then
        echo "Nothing was installed (the wizard was closed before its run)."
        return 0
    fi
    dest="$WINEPREFIX/drive_c/$(printf '%s' "${install_path#?:\\}" | tr '\\' /)"
    echo
    echo "QIRO was installed into $install_path"
    echo "  (on this machine: $dest)"
    echo
    echo "Files installed (bytes, name):"
    (cd "$dest" && find . -type f -printf '%12s  %P\n' | LC_ALL=C sort -k2)
    echo
    echo "Uninstall entry ($key, 32-bit registry view):"
    sh cmake/wine.sh reg-query "$key" /reg:32 2>/dev/null | sed -n 's/^    /  /p'
    timeout 120 wineserver -w || true
}

# At least four tests at a time: the end-to-end tests spend much of their time waiting for Wine
# and for the programs they drive, which on a machine of two cores left them idle half the run.
# The whole run has a budget: QIRO_TEST_DEADLINE (seconds since 1970, as `date +%s` prints;
# CI sets it from its own limit), else an hour from now. What still runs then is stopped and
# named by ctest as a timeout, and what never started is named here: a slow machine fails
# saying what it did not finish, instead of being cut off without a word.
run_tests() {
    local jobs deadline stop code=0 not_started
    jobs=$(nproc)
    [ "$jobs" -ge 4 ] || jobs=4
    deadline="${QIRO_TEST_DEADLINE:-$(($(date +%s) + 3600))}"
    # ctest takes a time of day; one already past would mean the same time tomorrow.
    [ "$deadline" -ge $(($(date +%s) + 60)) ] || deadline=$(($(date +%s) + 60))
    stop=$(date -d "@$deadline" +%H:%M:%S)
    echo "Running the tests until $stop at the latest."
    cd "$BUILD_DIR"
    ctest --output-on-failure -j "$jobs" --stop-time "$stop" || code=$?
    not_started=$(comm -23 <(ctest -N | sed -n 's/^ *Test *#[0-9]*: //p' | LC_ALL=C sort) \
        <(sed -n 's/^[0-9]*\/[0-9]* Testing: //p' Testing/Temporary/LastTest.log | LC_ALL=C sort))
    if [ -n "$not_started" ]; then
        echo "Not started before $stop, the end of the tests' time:" $not_started >&2
        [ "$code" -ne 0 ] || code=1
        # The shared prefix's persistent wineserver and display still go.
        if printf '%s\n' "$not_started" | grep -qx wine_stop; then
            ctest -R '^wine_stop$' >/dev/null || true
        fi
    fi
    return "$code"
}

case "${1:-}" in
run)
    install_packages
    prefer_python_itself
    build
    run_program
    ;;
test)
    install_packages
    prefer_python_itself
    build
    run_tests
    ;;
compile)
    install_packages
    prefer_python_itself
    build
    ;;
check)
    install_packages
    # Every check runs and reports all it finds; the step fails afterwards if any did.
    failed=()
    python3 tools/checks/check_patterns.py || failed+=("banned patterns")
    python3 tools/checks/test_check_patterns.py >/dev/null || failed+=("the pattern checker's own test")
    sh tools/checks/check_format.sh || failed+=("format")
    if [ "${#failed[@]}" -gt 0 ]; then
        echo "check failed: $(IFS=,; echo "${failed[*]}" | sed 's/,/, /g')" >&2
        exit 1
    fi
    ;;
*)
    echo "usage: ./build.sh run|test|compile|check" >&2
    exit 2
    ;;
esac
