#!/bin/sh
# The default skins' generator run twice, in two processes with different hash seeds, writes
# the same bytes both times.
#   default_skins_deterministic.sh PYTHON GENERATOR OUT_DIR
set -u
python="$1"
generator="$2"
out_dir="$3"

rm -rf "$out_dir"
mkdir -p "$out_dir/first" "$out_dir/second" || exit 1
PYTHONHASHSEED=1 "$python" -B "$generator" "$out_dir/first" || exit 1
PYTHONHASHSEED=2 "$python" -B "$generator" "$out_dir/second" || exit 1
count=0
for file in "$out_dir/first"/*; do
    name="$(basename "$file")"
    [ -s "$file" ] || { echo "$name is empty" >&2; exit 1; }
    cmp "$file" "$out_dir/second/$name" || { echo "$name differs between two runs" >&2; exit 1; }
    count=$((count + 1))
done
[ "$count" -eq 4 ] || { echo "expected 4 files, found $count" >&2; exit 1; }
echo "default skins: $count files, the same bytes in both runs"
