#!/bin/sh
# The program's resource directory names both default skins as RCDATA and both drag cursors
# as cursor groups, beside the packages it installs.
#   default_skins_in_setup.sh OBJDUMP SETUP_EXE
set -u
objdump="$1"
exe="$2"

listing="$("$objdump" -p "$exe")" || exit 1
# The resource tree as "type name" lines: a type entry (ID 0x00000a RCDATA, 0x00000c cursor
# group) followed by the names under it.
pairs="$(printf '%s\n' "$listing" | awk '
    /^0[0-9a-f]+   Entry: ID: / { type = $4 }
    /Entry: name: / { print type, $(NF - 2) }' | tr -d ',')"
status=0
for want in "0x00000a ORBDEFAULTSKIN" "0x00000a ORBDEFAULTSKIN_DARK" "0x00000a SETUP" "0x00000a PRODUCT" \
            "0x00000c CR_DRAGLINK" "0x00000c CR_DRAGREMOVE"; do
    if ! printf '%s\n' "$pairs" | grep -qx "$want"; then
        echo "missing resource: $want" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "setup.exe carries the default skins and the drag cursors"
exit "$status"
