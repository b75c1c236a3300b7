#!/bin/sh
# Checks an install and its uninstall with readers from outside Windows. The test program
# installs a small product under Wine into a folder of the prefix's drive C: and leaves it
# there; then this script reads what it wrote: the files (cmp), "Uninstall.dat" (decoded by
# ipk5_package.py with xz), "QIRO.ini", the uninstall entry in the registry (wine reg
# query, 32-bit view) and the shortcuts (lnkinfo, Debian's liblnk-utils). The test program
# then uninstalls, and the script checks that the entry is gone and only the user's file
# is left.
#   install_outside_check.sh WINE_SH TEST_EXE KEY
# WINEPREFIX must be set (as for cmake/wine.sh).
set -u
wine_sh="$1"
test_exe="$2"
key="$3"
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"

for tool in lnkinfo python3 xz; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool not found (lnkinfo: Debian's liblnk-utils; xz: xz-utils)" >&2
        exit 1
    fi
done

entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QIROOutsideCheck'
# A folder on the prefix's drive C:, so that its Windows name is known without asking Wine.
work="$(mktemp -d "$WINEPREFIX/drive_c/qiro-outside.XXXXXX")" || exit 1
name="$(basename "$work")"
dest="$work/Install"
mkdir -p "$dest"
win_dest="C:\\$name\\Install\\"
export QIRO_OUTSIDE_DIR="C:\\$name\\Install"

# The host path of a name on the prefix's drive C:.
host_path() { printf '%s' "$1" | sed -e 's/^[Cc]://' -e 's/\\/\//g' -e "s|^|$WINEPREFIX/drive_c|"; }
lower() { printf '%s' "$1" | tr '[:upper:]' '[:lower:]'; }
cleanup() {
    if [ -f "$work/links.txt" ]; then
        while IFS= read -r link; do
            [ -n "$link" ] && rm -f "$(host_path "$link")"
        done <"$work/links.txt"
        rmdir "$(dirname "$(host_path "$(sed -n 2p "$work/links.txt")")")" 2>/dev/null
    fi
    sh "$wine_sh" run reg delete "$entry" /f /reg:32 >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
run_phase() {
    sh "$wine_sh" gtest "$test_exe" --gtest_filter="TOutsideCheck.$1" >"$work/$1.log" 2>&1
    if ! grep -q '^\[  PASSED  \] 1 test\.' "$work/$1.log"; then
        echo "the test program failed in $1:" >&2
        cat "$work/$1.log" >&2
        exit 1
    fi
}

# ---- The install -------------------------------------------------------------------------
today_before="$(date +%Y%m%d)"
run_phase InstallWritesTheRealWindowsEntry
today_after="$(date +%Y%m%d)"
tr -d '\r' <"$dest/Links.txt" >"$work/links.txt"

[ "$(cat "$dest/QIRO.exe")" = "QIRO program" ] || fail "QIRO.exe does not hold the packaged bytes"
[ "$(cat "$dest/Docs/Read me.txt")" = "Read me" ] || fail "Docs/Read me.txt does not hold the packaged bytes"
cmp -s "$dest/Uninstall.exe" "$test_exe" || fail "Uninstall.exe is not a copy of the running program"

# "Uninstall.dat" and "QIRO.ini", read by Python without the program's code.
python3 - "$here" "$dest" "$key" <<'EOF' || failures=$((failures + 1))
import re, sys
sys.path.insert(0, sys.argv[1])
import ipk5_package

dest, key = sys.argv[2], sys.argv[3]
problems = []

def text_of(data):
    if data[:2] == b"\xff\xfe":
        return data[2:].decode("utf-16-le")
    if data[:3] == b"\xef\xbb\xbf":
        return data[3:].decode("utf-8")
    return data.decode("latin-1")

def sections(text):
    result, current = {}, None
    for line in text.replace("\r\n", "\n").split("\n"):
        if line.startswith("[") and line.endswith("]"):
            current = result.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            k, _, v = line.partition("=")
            current.setdefault(k, v)
    return result

entries = ipk5_package.decode(dest + "/Uninstall.dat", key)
if [name for name, _ in entries] != ["Uninstall.ini"]:
    problems.append("Uninstall.dat holds %r" % [name for name, _ in entries])
else:
    ini = sections(text_of(entries[0][1]))
    expected = {"Count": "4", "0": "QIRO.exe", "1": "Docs\\Read me.txt", "2": "Uninstall.dat", "3": "Uninstall.exe"}
    if ini.get("Uninstall") != expected:
        problems.append("Uninstall.ini lists %r" % ini.get("Uninstall"))
    if ini.get("Integration") != {"AssociateWithFiles": "0"}:
        problems.append("Uninstall.ini has the options %r" % ini.get("Integration"))

config = sections(text_of(open(dest + "/QIRO.ini", "rb").read()))
system = config.get("System", {})
if not re.fullmatch(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", system.get("ID", "")):
    problems.append("QIRO.ini ID is %r" % system.get("ID"))
for k, v in {"DefaultLang": "English.lng", "UserMode": "1", "Version": "5200"}.items():
    if system.get(k) != v:
        problems.append("QIRO.ini %s is %r, not %r" % (k, system.get(k), v))
if config.get("Integration") != {"AssociateWithFiles": "0"}:
    problems.append("QIRO.ini [Integration] is %r" % config.get("Integration"))

for p in problems:
    print("FAILED: " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF

# The registry entry, value by value: "name|type|data".
sh "$wine_sh" reg-query "$entry" /reg:32 |
    sed -n 's/^    \([^ ]*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1|\2|\3/p' | sort >"$work/values.txt"
sort >"$work/expected.txt" <<EOF
DisplayIcon|REG_SZ|${win_dest}Uninstall.exe
DisplayName|REG_SZ|QIRO Outside Check
DisplayVersion|REG_SZ|5.2.0.1
InstallPath|REG_SZ|${win_dest}
NoModify|REG_DWORD|0x1
NoRepair|REG_DWORD|0x1
Publisher|REG_SZ|QIRO Team
URLInfoAbout|REG_SZ|https://qiro.example
UninstallString|REG_SZ|"${win_dest}Uninstall.exe"
EOF
grep -v '^InstallDate|' "$work/values.txt" >"$work/values-nodate.txt"
if ! cmp -s "$work/expected.txt" "$work/values-nodate.txt"; then
    fail "the uninstall entry differs:"
    diff "$work/expected.txt" "$work/values-nodate.txt" >&2
fi
date_value="$(sed -n 's/^InstallDate|REG_SZ|//p' "$work/values.txt")"
[ "$date_value" = "$today_before" ] || [ "$date_value" = "$today_after" ] ||
    fail "InstallDate is \"$date_value\", not today ($today_before)"

# The shortcuts, read by lnkinfo.
while IFS= read -r link; do
    [ -n "$link" ] || continue
    file="$(host_path "$link")"
    if ! lnkinfo "$file" >"$work/lnk.txt" 2>&1; then
        fail "lnkinfo cannot read $link"
        cat "$work/lnk.txt" >&2
        continue
    fi
    # The line reads "<tab>Local path<tabs>: C:\...\QIRO.exe"; Windows names ignore case.
    target="$(sed -n 's/^[[:space:]]*Local path[[:space:]]*: //p' "$work/lnk.txt" | head -n 1)"
    [ "$(lower "$target")" = "$(lower "${win_dest}QIRO.exe")" ] || fail "$link points at \"$target\""
done <"$work/links.txt"
[ "$(grep -c . "$work/links.txt")" -eq 2 ] || fail "expected two shortcuts"

# ---- The uninstall -----------------------------------------------------------------------
run_phase UninstallRemovesTheRealWindowsEntry
# reg must have run and found no key: a reg that failed to start proves nothing.
code=0
sh "$wine_sh" reg-query "$entry" /reg:32 >"$work/reg.txt" 2>&1 || code=$?
[ $code -eq 1 ] || fail "the uninstall entry is still there: $(cat "$work/reg.txt")"
left="$(cd "$dest" && find . -mindepth 1 | sort | tr '\n' ' ')"
[ "$left" = "./Playlists ./Playlists/Mine.m3u " ] || fail "the uninstall left: $left"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "install and uninstall checked from outside: files, Uninstall.dat, QIRO.ini, registry entry, shortcuts"
