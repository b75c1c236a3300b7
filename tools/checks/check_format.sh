#!/bin/sh
# The format check: every C and C++ source of the repository (or the files given) formatted
# as the repository's .clang-format says. Lists the files that differ; exit 1 when any does.
#     sh tools/checks/check_format.sh                 # the whole tree
#     sh tools/checks/check_format.sh platform/runtime/Lock.h # some files
# Format a file with `clang-format -i FILE`.
set -u
cd "$(dirname "$0")/../.." || exit 2
command -v clang-format >/dev/null 2>&1 || { echo "check_format: clang-format is missing" >&2; exit 2; }
list=$(mktemp)
trap 'rm -f "$list"' EXIT
if [ $# -gt 0 ]; then
    printf '%s\n' "$@"
else
    git ls-files '*.h' '*.hpp' '*.cpp' '*.c'
fi | xargs -r -n 20 -P "${CHECK_FORMAT_JOBS:-4}" sh -c \
    'for f; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' _ | sort >"$list"
if [ -s "$list" ]; then
    cat "$list"
    echo "check_format: $(wc -l <"$list") file(s) differ from .clang-format (clang-format -i FILE)" >&2
    exit 1
fi
echo "check_format: every file is formatted"
