# Shared by the package tool's test scripts, sourced after `set -eu` with the script's
# arguments: IPK5_EXE KEY. Gives $ipk5, $key, $here (this folder), a temporary folder
# $tmp removed on exit, and the helpers below.
ipk5="$1"
key="$2"
here=$(cd "$(dirname "$0")" && pwd)
wine_sh="$here/../../../cmake/wine.sh"
# Inside the one host folder the test prefix reaches.
tmp=$(mktemp -d "${QIRO_HOST_FOLDER:?QIRO_HOST_FOLDER must name the build folder}/ipk5-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The Windows name of a host path.
win() { sh "$wine_sh" winpath "$1"; }
# Runs the tool under Wine with the given arguments.
tool() { sh "$wine_sh" run "$ipk5" "$@"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
