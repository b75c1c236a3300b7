#!/bin/sh
# The package tools of the two architectures' builds pack the demo's staged folders into the
# same bytes: no field of the format follows the pointer size.
#   ipk5_same_bytes.sh PACK_SH WINE_SH OTHER_IPK5 OUR_IPK5 STAGE_DIR WORK_DIR
# STAGE_DIR holds the staged "product" and "setup" folders and the packages this build packed.
set -eu
pack_sh="$1"
wine_sh="$2"
other="$3"
ours="$4"
stage="$5"
work="$6"

rm -rf "$work"
mkdir -p "$work"
for tool in "$ours" "$other"; do
    [ -f "$tool" ] || { echo "FAILED: no package tool at $tool" >&2; exit 1; }
done
if [ "$(od -An -t x2 -j "$(od -An -t u4 -j 60 -N 4 "$ours" | tr -d ' ')" -N 6 "$ours")" = \
     "$(od -An -t x2 -j "$(od -An -t u4 -j 60 -N 4 "$other" | tr -d ' ')" -N 6 "$other")" ]; then
    echo "FAILED: both package tools are built for the same architecture" >&2
    exit 1
fi
for package in product setup; do
    sh "$pack_sh" "$wine_sh" "$ours" "$work/prefix" "$work/ours-$package.ipk5" "$stage/$package"
    sh "$pack_sh" "$wine_sh" "$other" "$work/prefix" "$work/other-$package.ipk5" "$stage/$package"
    cmp "$work/ours-$package.ipk5" "$work/other-$package.ipk5" ||
        { echo "FAILED: the $package package differs between the two builds' tools" >&2; exit 1; }
    echo "$package: $(wc -c <"$work/ours-$package.ipk5") bytes, the same from both tools"
done
rm -rf "$work"
