#!/usr/bin/env python3
"""Checks the tree list's column settings from their layout alone, with the standard struct
module: the INI value is lower-case hexadecimal text of 7-byte records, one per column in
collection order, each '<BBhBH': draw index, sort direction - 1 (255 when not sorting), sort
position (-1 when not sorting), visible (0 or 1), width. Then writes a damaged value for the
test program to read.
    treelist_settings.py WRITTEN_INI DAMAGED_INI"""
import struct
import sys

SECTION = "Tree"
KEY = "Files.ColumnsData"
RECORD = struct.Struct("<BBhBH")

# The columns the test program set up: E moved to the front, B hidden, C 1234 wide and
# sorting first descending, A sorting second ascending, D 65535 wide.
EXPECTED = [
    (1, 0, 1, 1, 100),
    (2, 255, -1, 0, 100),
    (3, 1, 0, 1, 1234),
    (4, 255, -1, 1, 65535),
    (0, 255, -1, 1, 100),
]


def read_ini_value(path, section, key):
    data = open(path, "rb").read()
    if not data.startswith(b"\xff\xfe"):
        sys.exit("the INI file is not UTF-16 LE with a byte-order mark")
    current = None
    for line in data[2:].decode("utf-16-le").splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
        elif current == section and "=" in line:
            name, value = line.split("=", 1)
            if name == key:
                return value
    sys.exit("no %s in [%s]" % (key, section))


def main():
    text = read_ini_value(sys.argv[1], SECTION, KEY)
    if text != text.lower():
        sys.exit("the value is not lower-case hexadecimal: %r" % text)
    raw = bytes.fromhex(text)
    if len(raw) != RECORD.size * len(EXPECTED):
        sys.exit("%d bytes, expected %d records of %d" % (len(raw), len(EXPECTED), RECORD.size))
    records = [RECORD.unpack_from(raw, i * RECORD.size) for i in range(len(EXPECTED))]
    for index, (got, want) in enumerate(zip(records, EXPECTED)):
        if got != want:
            sys.exit("column %d: %r, expected %r" % (index, got, want))

    # A, B: both claim display position 1 (the second is refused); B's direction byte 4 means
    # direction 5 (refused); C: first, sorts first ascending, width 0 (clamped to 2); D:
    # position 250 and visibility 9 (both refused); E: no record (a shorter stream is one
    # written before E existed).
    damaged = b"".join([
        RECORD.pack(1, 1, 1, 1, 100),
        RECORD.pack(1, 4, 2, 1, 100),
        RECORD.pack(0, 0, 0, 1, 0),
        RECORD.pack(250, 255, -1, 9, 100),
    ])
    ini = "[%s]\r\n%s=%s\r\n" % (SECTION, KEY, damaged.hex())
    open(sys.argv[2], "wb").write(b"\xff\xfe" + ini.encode("utf-16-le"))
    print("tree list settings: %d records decode as written" % len(records))


if __name__ == "__main__":
    main()
