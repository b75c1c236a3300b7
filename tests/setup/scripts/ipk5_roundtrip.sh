#!/bin/sh
# The package tool against independent tools: a folder packed by ipk5 is decoded by xz
# (after undoing the scrambling in Python) and its CRC, table and contents checked; then
# ipk5 lists and extracts it, and the extracted folder must equal the source.
#   ipk5_roundtrip.sh IPK5_EXE KEY      (WINEPREFIX set, as for every Wine run)
set -eu
. "$(dirname "$0")/ipk5_common.sh"

src="$tmp/src"
mkdir -p "$src/bin/plugins" "$src/a/b/c"
printf '<install version="1"/>\n' >"$src/Install.xml"
head -c 70000 /dev/urandom >"$src/bin/plugins/Grüße – ωμέγα ✓.dll"
: >"$src/empty.txt"
seq 1 40000 | sed 's/^/row /' >"$src/a/b/c/deep.txt"
head -c 200000 /dev/urandom >"$src/a/b/random.bin"

tool pack "$(win "$tmp/out.ipk5")" "$(win "$src")" --level 4 || fail "pack"
python3 "$here/ipk5_package.py" check "$tmp/out.ipk5" "$key" "$src" || fail "independent decode"

tool list "$(win "$tmp/out.ipk5")" >"$tmp/list.txt" || fail "list"
(cd "$src" && find . -type f | sed 's|^\./||' | while IFS= read -r f; do
    printf '%s\t%s\n' "$(wc -c <"$f" | tr -d ' ')" "$(printf '%s' "$f" | tr / '\\')"
done) | sort >"$tmp/expected.txt"
sort "$tmp/list.txt" >"$tmp/listed.txt"
cmp "$tmp/expected.txt" "$tmp/listed.txt" || fail "list output differs: $(cat "$tmp/list.txt")"

tool extract "$(win "$tmp/out.ipk5")" "$(win "$tmp/extracted")" || fail "extract"
diff -r "$src" "$tmp/extracted" || fail "extracted folder differs from the source"

# An empty folder makes an empty package that lists nothing.
mkdir "$tmp/none"
tool pack "$(win "$tmp/none.ipk5")" "$(win "$tmp/none")" || fail "pack of an empty folder"
listed=$(tool list "$(win "$tmp/none.ipk5")") || fail "list of the empty package"
[ -z "$listed" ] || fail "empty package lists entries: $listed"
echo "ipk5 round trip: all checks passed"
