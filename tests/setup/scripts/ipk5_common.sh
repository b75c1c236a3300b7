# Shared by the package tool's test scripts, sourced after `set -eu` with the script's
# arguments: IPK5_EXE KEY. Gives $ipk5, $key, $here (this folder), a temporary folder
# $tmp removed on exit, and the helpers below.
ipk5="$1"
key="$2"
here=$(cd "$(dirname "$0")" && pwd)
wine_sh="$here/../../../cmake/wine.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The Windows name of a host path, through Wine's Z: drive.
win() { printf 'Z:%s' "$1" | tr / '\\'; }
# Runs the tool under Wine with the given arguments.
tool() { sh "$wine_sh" run "$ipk5" "$@"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
