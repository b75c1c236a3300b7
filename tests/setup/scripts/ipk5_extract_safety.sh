#!/bin/sh
# The package tool on hostile or damaged packages: names that would leave the target
# folder, names that land on one file, damaged and short packages. Each must fail with a
# message on stderr, a non-zero exit code and nothing written. Packages are made here
# with xz, so a sound one also shows that our reader takes another encoder's output.
#   ipk5_extract_safety.sh IPK5_EXE KEY      (WINEPREFIX set, as for every Wine run)
set -eu
. "$(dirname "$0")/ipk5_common.sh"
make_package() { python3 "$here/ipk5_package.py" write "$@" || fail "cannot write test package"; }

# expect_failure PKG CODE TEXT: extract into a fresh folder must exit with CODE, say TEXT
# on stderr and leave no file anywhere under $tmp/zone.
expect_failure() {
    rm -rf "$tmp/zone" && mkdir -p "$tmp/zone/inner"
    set +e
    tool extract "$(win "$1")" "$(win "$tmp/zone/inner/out")" >"$tmp/stdout" 2>"$tmp/stderr"
    code=$?
    set -e
    [ "$code" = "$2" ] || fail "$1: exit code $code, expected $2 ($(cat "$tmp/stderr"))"
    grep -qF "$3" "$tmp/stderr" || fail "$1: stderr lacks \"$3\": $(cat "$tmp/stderr")"
    [ -z "$(find "$tmp/zone" -mindepth 1 ! -name inner)" ] || fail "$1: wrote $(find "$tmp/zone" -mindepth 1)"
}

printf 'payload one\n' >"$tmp/one"
printf 'payload two, longer\n' >"$tmp/two"

# A sound package from xz extracts, with its nested name.
make_package "$tmp/good.ipk5" "$key" 'Good\Nested\file.txt='"$tmp/one" 'b.txt='"$tmp/two"
tool extract "$(win "$tmp/good.ipk5")" "$(win "$tmp/good")" || fail "sound package"
cmp "$tmp/one" "$tmp/good/Good/Nested/file.txt" && cmp "$tmp/two" "$tmp/good/b.txt" || fail "sound package contents"

# Names that are absolute, climb out, or have parts Windows would change or take for a
# device; a sound entry before them is not written either.
for name in '..\evil.txt' '..\..\evil.txt' 'a\..\..\evil.txt' 'a/../../evil.txt' '..' 'C:\evil.txt' \
    'Z:evil.txt' '\evil.txt' '/evil.txt' '\\server\share\evil.txt' 'b.txt:stream' '' \
    '...\evil.txt' '.. \evil.txt' 'a\\b' 'a\.\b' 'dir.\x' 'CON' 'sub\nul.txt' 'com1.log' \
    'evil.txt{NUL}.ignored' 'tab{TAB}name.txt'; do
    make_package "$tmp/bad.ipk5" "$key" 'first.txt='"$tmp/one" "$name=$tmp/two"
    expect_failure "$tmp/bad.ipk5" 1 'refused'
done

# Names that land on one file or put a file where a folder must go.
make_package "$tmp/case.ipk5" "$key" 'Readme.txt='"$tmp/one" 'README.TXT='"$tmp/two"
expect_failure "$tmp/case.ipk5" 1 'collides with "Readme.txt"'
make_package "$tmp/umlaut.ipk5" "$key" 'Ärger\x='"$tmp/one" 'äRGER\X='"$tmp/two"
expect_failure "$tmp/umlaut.ipk5" 1 'collides with'
make_package "$tmp/folder.ipk5" "$key" 'a='"$tmp/one" 'a\b='"$tmp/two"
expect_failure "$tmp/folder.ipk5" 1 'collides with the file "a"'
make_package "$tmp/folder2.ipk5" "$key" 'a\b='"$tmp/one" 'A='"$tmp/two"
expect_failure "$tmp/folder2.ipk5" 1 'collides with the folder'

# The tool's own pack keeps both spellings from a case-sensitive folder; extract refuses.
mkdir -p "$tmp/cased"
printf 'upper\n' >"$tmp/cased/NOTES.txt"
printf 'lower case\n' >"$tmp/cased/notes.txt"
tool pack "$(win "$tmp/cased.ipk5")" "$(win "$tmp/cased")" || fail "pack of a cased folder"
[ "$(tool list "$(win "$tmp/cased.ipk5")" | wc -l)" = 2 ] || fail "both spellings listed"
expect_failure "$tmp/cased.ipk5" 1 'collides with "NOTES.txt": both name one file'

# Damaged packages: a flipped payload byte, a short header, no package at all.
python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[30] ^= 0x40; open(sys.argv[2], "wb").write(b)' \
    "$tmp/good.ipk5" "$tmp/flipped.ipk5"
expect_failure "$tmp/flipped.ipk5" 1 'Package was corrupted'
head -c 7 "$tmp/good.ipk5" >"$tmp/short.ipk5"
expect_failure "$tmp/short.ipk5" 1 'Stream read error'
expect_failure "$tmp/missing.ipk5" 1 'Cannot open file'

# Bad arguments.
set +e
tool pack "$(win "$tmp/x.ipk5")" >/dev/null 2>"$tmp/stderr"
[ $? = 2 ] && grep -q usage "$tmp/stderr" || fail "usage error"
tool pack "$(win "$tmp/x.ipk5")" "$(win "$tmp/cased")" --level 12 >/dev/null 2>"$tmp/stderr"
[ $? = 1 ] && grep -q level "$tmp/stderr" || fail "bad level"
set -e
echo "ipk5 extract safety: all checks passed"
