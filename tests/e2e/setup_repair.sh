#!/bin/sh
# Setup run again repairs an installation whose list of installed files does not add up. The
# uninstaller refuses such a list, removes nothing and says how to repair it; an install over it
# (with /NOBACKUP, which still keeps a copy of every file it replaces) succeeds, says on the
# standard error that it set the list aside, and writes a sound list; the uninstaller then
# removes the product and leaves the user's own file in the folder.
#   setup_repair.sh BUILD_DIR KEY NAME
set -eu
. "$(dirname "$0")/e2e_common.sh"
. "$(dirname "$0")/e2e_install_checks.sh"
craft="$here/craft_uninstall_list.py"
apps_win='C:\Apps\QIRO'
dest_win="$apps_win\\"

begin prefix
make_prefix
dest=$(unix_path "$dest_win")
list_components EN

begin install
run_program "$setup_exe" "/AUTO=$apps_win" /SILENT
expect_exit 0
[ -f "$dest/QIRO.exe" ] || fail "the product was not installed"
printf 'my own letter\r\n' >"$dest/Letter.txt"

begin "damage the list"
python3 "$craft" "$dest/Uninstall.dat" "$key" count 999 >"$work/$step.log" 2>&1 || fail "cannot damage the list"

begin "uninstall over the damaged list"
run_program "${dest_win}Uninstall.exe" /AUTO /SILENT
expect_exit 1
expect_stderr "The list of installed files in \"$apps_win\" is damaged. Run Setup again to repair the installation, then uninstall it."
[ -f "$dest/QIRO.exe" ] && reg_key_exists "$uninstall_key" || fail "the refused uninstall removed something"

begin "Setup again over the damaged list"
run_program "$setup_exe" "/AUTO=$apps_win" /SILENT /NOBACKUP
expect_exit 0
expect_stderr "The list of installed files in \"$apps_win\" was damaged and has been set aside: Setup wrote a new one and kept a copy of every file it replaced in the backup archive."
check_components
[ "$(cat "$dest/Letter.txt")" = "$(printf 'my own letter\r\n')" ] || fail "the user's letter was touched"
set -- "$dest/!Backup/"*.zip
[ $# = 1 ] && [ -f "$1" ] || fail "no single backup archive of the replaced files: $*"
unzip -Z1 "$1" | tr -d '\r' | LC_ALL=C sort >"$work/archived.txt"
cut -f1 "$work/components.txt" | tr '\\' / | sed 's|^|Program/|' | LC_ALL=C sort >"$work/replaced.txt"
diff "$work/replaced.txt" "$work/archived.txt" >&2 || fail "the archive does not hold exactly the replaced files"
# The new list adds up: "Count" and the keys 0 to Count-1 beside it.
python3 "$inspect" package-ini "$dest/Uninstall.dat" "$key" Uninstall.ini >"$work/list.txt" || fail "unreadable list"
count=$(sed -n 's/^Uninstall\/Count=//p' "$work/list.txt" | tr -d '\r')
entries=$(grep -c '^Uninstall/[0-9][0-9]*=' "$work/list.txt" || true)
[ -n "$count" ] && [ "$count" -gt 0 ] && [ "$count" = "$entries" ] || fail "the new list does not add up: Count=$count, $entries entries"
grep -q "^Uninstall/$((count - 1))=" "$work/list.txt" || fail "the new list lacks its last key"

begin "uninstall after the repair"
run_program "${dest_win}Uninstall.exe" /AUTO /SILENT
expect_exit 0
while IFS="$(printf '\t')" read -r target source; do
    [ ! -e "$dest/$(printf '%s' "$target" | tr '\\' /)" ] || fail "$target is still there"
done <"$work/components.txt"
[ ! -e "$dest/Uninstall.exe" ] && [ ! -e "$dest/Uninstall.dat" ] || fail "the uninstaller's files are still there"
reg_key_absent "$uninstall_key" || fail "the uninstall entry is still there"
[ "$(cat "$dest/Letter.txt")" = "$(printf 'my own letter\r\n')" ] || fail "the user's letter went with the product"

passed
