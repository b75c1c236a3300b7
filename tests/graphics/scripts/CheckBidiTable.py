#!/usr/bin/env python3
"""Checks the compiled Bidi_Class table against DerivedBidiClass.txt for U+0000..U+FFFF.

    CheckBidiTable.py WINE_SH TEST_EXE DerivedBidiClass.txt OUT_DIR

Runs the test that prints the table (one "XXXX CLASS" line per code unit) under Wine into
OUT_DIR, reads the Unicode file on its own terms and compares every code unit.
"""
import os
import subprocess
import sys

wine_sh, test_exe, ucd_file, out_dir = sys.argv[1:5]
os.makedirs(out_dir, exist_ok=True)
out_file = os.path.join(os.path.abspath(out_dir), "bidi-table.txt")
if os.path.exists(out_file):
    os.remove(out_file)

win_dir = subprocess.run(["sh", wine_sh, "winpath", os.path.abspath(out_dir)], check=True,
                         capture_output=True, text=True).stdout.strip()
env = dict(os.environ, QIRO_BIDI_TABLE_OUT=win_dir + "\\bidi-table.txt")
run = subprocess.run(["sh", wine_sh, "gtest", test_exe, "--gtest_filter=TextLayoutBidi.*"], env=env)
if run.returncode != 0:
    sys.exit("the table test failed")

# Expected classes: every code point not listed is L, except in the ranges the "@missing"
# comment lines name (applied in file order), then the listed ranges.
short = {"Left_To_Right": "L", "Right_To_Left": "R", "Arabic_Letter": "AL",
         "European_Terminator": "ET", "Boundary_Neutral": "BN"}
expected = ["L"] * 0x10000


def assign(span, value):
    first, _, last = span.strip().partition("..")
    lo, hi = int(first, 16), int(last or first, 16)
    for cp in range(lo, min(hi, 0xFFFF) + 1):
        expected[cp] = value


with open(ucd_file, encoding="utf-8") as f:
    lines = f.read().splitlines()
for line in lines:
    if line.startswith("# @missing:"):
        span, value = line[len("# @missing:"):].split(";")
        value = value.strip()
        if value not in short:
            sys.exit("unexpected default class " + value)
        assign(span, short[value])
for line in lines:
    data = line.split("#")[0]
    if data.strip():
        span, value = data.split(";")
        assign(span, value.strip())

actual = {}
with open(out_file, encoding="ascii") as f:
    for line in f:
        unit, cls = line.split()
        actual[int(unit, 16)] = cls
if len(actual) != 0x10000:
    sys.exit(f"the table holds {len(actual)} code units, not 65536")
wrong = [cp for cp in range(0x10000) if actual[cp] != expected[cp]]
for cp in wrong[:20]:
    print(f"U+{cp:04X}: table {actual[cp]}, file {expected[cp]}", file=sys.stderr)
print(f"{0x10000 - len(wrong)} code units agree, {len(wrong)} differ")
sys.exit(1 if wrong else 0)
