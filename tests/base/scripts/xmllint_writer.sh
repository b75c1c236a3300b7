#!/bin/sh
# Checks the XML writers' output with an outside parser: runs the sample-writing test
# under Wine into a host folder, then has xmllint (Debian package libxml2-utils) parse
# every file it wrote.
#   xmllint_writer.sh WINE_SH TEST_EXE OUT_DIR
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
out_dir="$3"

if ! command -v xmllint >/dev/null 2>&1; then
    echo "xmllint is missing: install the Debian package libxml2-utils" >&2
    exit 1
fi

rm -rf "$out_dir"
mkdir -p "$out_dir" || exit 1
out_abs="$(cd "$out_dir" && pwd)"
QIRO_XMLLINT_OUT="$(sh "$wine_sh" winpath "$out_abs")" \
    sh "$wine_sh" gtest "$test_exe" --gtest_filter='TORBXMLWriter.WritesWellFormedSampleDocuments' || exit 1

checked=0
failed=0
for file in "$out_abs"/*.xml; do
    [ -e "$file" ] || continue
    checked=$((checked + 1))
    if ! xmllint --noout "$file"; then
        echo "not well-formed: $file" >&2
        failed=$((failed + 1))
    fi
done
if [ "$checked" -lt 15 ]; then
    echo "expected at least 15 sample documents, found $checked" >&2
    exit 1
fi
echo "$((checked - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
