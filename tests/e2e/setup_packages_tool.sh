#!/bin/sh
# The build's package preparation (tools/setup_packages.py) on a small product: the generated
# install script is well-formed XML (xmllint) with one component per file in name order,
# language-family folders become lang-family entries, names that XML must escape survive,
# built files and generated data are added, and a product holding "Uninstall.ini" is refused.
#   setup_packages_tool.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tool="$here/../../tools/setup_packages.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

src="$tmp/src"
mkdir -p "$src/Help" "$src/@de/Help" "$src/@FR"
printf 'readme\n' >"$src/Readme.txt"
printf 'manual\n' >"$src/Help/Manual.txt"
printf 'handbuch\n' >"$src/@de/Help/Handbuch.txt"
printf 'lisez-moi\n' >"$src/@FR/Lisez-moi.txt"
printf 'a & b\n' >"$src/Tom & \"Jerry\" <1>.txt"
printf 'built\n' >"$tmp/built.exe"

python3 "$tool" product "$tmp/product" "$src" --add "Bin\\Player.exe=$tmp/built.exe" \
    --generate "Data\\Big.dat=100000" || fail "staging the product"
cmp -s "$tmp/built.exe" "$tmp/product/Bin/Player.exe" || fail "the built file was not added"
[ "$(stat -c %s "$tmp/product/Data/Big.dat")" = 100000 ] || fail "the generated file has the wrong size"
python3 "$tool" product "$tmp/again" "$src" --generate "Data\\Big.dat=100000" || fail "staging again"
cmp -s "$tmp/product/Data/Big.dat" "$tmp/again/Data/Big.dat" || fail "generated data differs between builds"
xz -9 -c "$tmp/product/Data/Big.dat" >"$tmp/big.xz"
packed=$(stat -c %s "$tmp/big.xz")
[ "$packed" -gt 30000 ] && [ "$packed" -lt 90000 ] || fail "generated data packs to $packed of 100000 bytes"

res="$tmp/resources"
mkdir -p "$res"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<install><product><Settings/><Components/><Actions/></product></install>\n' \
    >"$res/Install.xml"
printf '[File]\r\nName=English\r\n' >"$res/English.lng"
python3 "$tool" setup "$tmp/setup" "$res" "$tmp/product" --add "Addons.exe=$tmp/built.exe" ||
    fail "staging the setup package"
cmp -s "$res/English.lng" "$tmp/setup/English.lng" || fail "the resources were not copied"
cmp -s "$tmp/built.exe" "$tmp/setup/Addons.exe" || fail "the built file was not added to the setup package"
[ ! -e "$res/Addons.exe" ] || fail "the built file was added to the resources folder itself"
xmllint --noout "$tmp/setup/Install.xml" || fail "the install script is not well-formed"
xmllint --xpath '//Components/File' "$tmp/setup/Install.xml" | tr -d '\r' | sed 's|</File>|</File>\n|g' |
    grep . >"$tmp/entries.txt"
cat >"$tmp/expected.txt" <<'EOF'
<File name="$DEST\Lisez-moi.txt" lang-family="FR">@FR\Lisez-moi.txt</File>
<File name="$DEST\Help\Handbuch.txt" lang-family="DE">@de\Help\Handbuch.txt</File>
<File name="$DEST\Bin\Player.exe">Bin\Player.exe</File>
<File name="$DEST\Data\Big.dat">Data\Big.dat</File>
<File name="$DEST\Help\Manual.txt">Help\Manual.txt</File>
<File name="$DEST\Readme.txt">Readme.txt</File>
<File name="$DEST\Tom &amp; &quot;Jerry&quot; &lt;1&gt;.txt">Tom &amp; "Jerry" &lt;1&gt;.txt</File>
EOF
diff "$tmp/expected.txt" "$tmp/entries.txt" >&2 || fail "the Components list differs"

for name in Uninstall.ini UNINSTALL.INI; do
    bad="$tmp/bad-$name"
    mkdir -p "$bad"
    printf '[Uninstall]\r\n' >"$bad/$name"
    if python3 "$tool" product "$tmp/bad-out" "$bad" 2>"$tmp/err.txt"; then
        fail "a product holding $name was accepted"
    fi
    grep -q 'uninstaller' "$tmp/err.txt" || fail "refused without saying why: $(cat "$tmp/err.txt")"
done
mkdir -p "$tmp/nested/Docs"
printf 'x\n' >"$tmp/nested/Docs/Uninstall.ini"
python3 "$tool" product "$tmp/nested-out" "$tmp/nested" || fail "a nested Uninstall.ini is harmless but was refused"
echo "setup_packages: all checks passed"
