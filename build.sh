#!/usr/bin/env bash
# One command for everything a newcomer needs on Debian 12:
#   ./build.sh run    install what is missing, build, and run the program
#   ./build.sh test   install what is missing, build, and run every test under Wine
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR="${QIRO_BUILD_DIR:-build}"
PACKAGES=(cmake ninja-build g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64 wine wine64 wine32:i386
          xvfb xauth googletest lzma-dev libz-mingw-w64-dev python3 xz-utils libxml2-utils liblnk-utils unzip)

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

build() {
    cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
    cmake --build "$BUILD_DIR" -j "$(nproc)"
}

run_program() {
    export WINEPREFIX="$PWD/$BUILD_DIR/wineprefix"
    sh cmake/wine.sh start
    trap 'sh cmake/wine.sh stop' EXIT
    # Until the installer itself is built, the program to run is the quick base test set.
    sh cmake/wine.sh run "$BUILD_DIR/base_tests.exe" --gtest_filter='-*Stress*'
}

run_tests() {
    cd "$BUILD_DIR"
    ctest --output-on-failure -j "$(nproc)"
}

case "${1:-}" in
run)
    install_packages
    build
    run_program
    ;;
test)
    install_packages
    build
    run_tests
    ;;
*)
    echo "usage: ./build.sh run|test" >&2
    exit 2
    ;;
esac
