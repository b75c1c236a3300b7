#!/bin/sh
# Boots the prefix the end-to-end tests copy theirs from, once for the whole test run: a boot
# costs a Wine session that makes every system file and key, a copy costs a second.
#   e2e_template.sh BUILD_DIR [remove]
# QIRO_HOST_FOLDER names the one host folder the prefix reaches (as for cmake/wine.sh boot); the
# prefix is used only by tests run with the same one. "remove" takes it away again.
set -eu
template="$1/e2e/template"
wine_sh="$(cd "$(dirname "$0")/../.." && pwd)/cmake/wine.sh"
rm -rf "$template"
[ "${2:-}" != remove ] || exit 0
: "${QIRO_HOST_FOLDER:?QIRO_HOST_FOLDER must name the build folder}"
mkdir -p "$template/home"
# The user folders of a prefix cut off from the host are folders of its own; HOME is the
# template's all the same, so that nothing reaches the real one.
export HOME="$template/home"
export WINEPREFIX="$template/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
sh "$wine_sh" boot >"$template/boot.log" 2>&1 </dev/null || { cat "$template/boot.log" >&2; exit 1; }
timeout 120 wineserver -w || true
# Written last: a boot cut short leaves no template that the tests would take.
printf '%s\n' "$QIRO_HOST_FOLDER" >"$template/booted"
echo "booted $WINEPREFIX"
