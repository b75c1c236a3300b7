"""Reads and writes IPK5 packages without the program's code, for the tool's tests.

The LZMA coding is done by xz, so a package read here checks our encoder against an
independent decoder, and a package written here checks our decoder against an
independent encoder (xz writes an end marker, which a reader that knows the size
must tolerate).

  python3 ipk5_package.py check PKG KEY SRC_DIR    decode PKG, verify it, compare with SRC_DIR
  python3 ipk5_package.py write PKG KEY NAME=FILE...  write a package with the given entries
"""
import os
import struct
import subprocess
import sys

HEADER = 12


def crc32(data):
    """CRC-32, polynomial 0x04C11DB7, most significant bit first, initial 0, no final XOR."""
    table = []
    for i in range(256):
        c = i << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
        table.append(c)
    crc = 0
    for b in data:
        crc = table[((crc >> 24) ^ b) & 0xFF] ^ ((crc << 8) & 0xFFFFFFFF)
    return crc


def scramble(data, key):
    k = key.encode("ascii")
    return bytes(b ^ k[j % len(k)] for j, b in enumerate(data))


def fail(message):
    print("ipk5_package: " + message, file=sys.stderr)
    sys.exit(1)


def decode(path, key):
    raw = open(path, "rb").read()
    if raw[:4] != b"IPK5":
        fail("signature is %r" % raw[:4])
    crc, size = struct.unpack_from("<II", raw, 4)
    payload = scramble(raw[HEADER:], key)
    if payload[0] != 0x5D:
        fail("unscrambled properties byte is 0x%02X, not 0x5D" % payload[0])
    lzma_alone = payload[:5] + struct.pack("<Q", size) + payload[5:]
    block = subprocess.run(["xz", "--format=lzma", "-dc"], input=lzma_alone, stdout=subprocess.PIPE, check=True).stdout
    if len(block) != size:
        fail("block is %d bytes, the header says %d" % (len(block), size))
    if crc32(block) != crc:
        fail("block CRC 0x%08X, the header says 0x%08X" % (crc32(block), crc))
    (length,) = struct.unpack_from("<i", block, size - 4)
    pos = size - 4 - length
    (count,) = struct.unpack_from("<i", block, pos)
    pos += 4
    entries = []
    for _ in range(count):
        (n,) = struct.unpack_from("<H", block, pos)
        name = block[pos + 2:pos + 2 + 2 * n].decode("utf-16-le")
        pos += 2 + 2 * n
        offset, length_ = struct.unpack_from("<qq", block, pos)
        pos += 16
        entries.append((name, block[offset:offset + length_]))
    if pos != size - 4:
        fail("table ends at %d, not at %d" % (pos, size - 4))
    return entries


def check(path, key, src):
    entries = decode(path, key)
    expected = {}
    for folder, _, files in os.walk(src):
        for f in files:
            full = os.path.join(folder, f)
            expected[os.path.relpath(full, src).replace("/", "\\")] = open(full, "rb").read()
    got = dict(entries)
    if len(got) != len(entries):
        fail("duplicate names in the table")
    if sorted(got) != sorted(expected):
        fail("names differ: %r vs %r" % (sorted(got), sorted(expected)))
    for name, content in expected.items():
        if got[name] != content:
            fail("contents of %s differ" % name)
    print("%d entries verified" % len(entries))


def write(path, key, entries):
    contents, table = b"", struct.pack("<i", len(entries))
    for entry in entries:
        name, _, source = entry.partition("=")
        # A shell argument cannot hold a NUL: "{NUL}" and "{TAB}" stand for control characters.
        name = name.replace("{NUL}", "\0").replace("{TAB}", "\t")
        data = open(source, "rb").read()
        encoded = name.encode("utf-16-le")
        table += struct.pack("<H", len(encoded) // 2) + encoded + struct.pack("<qq", len(contents), len(data))
        contents += data
    block = contents + table + struct.pack("<i", len(table))
    packed = subprocess.run(["xz", "--format=lzma", "-c", "-6"], input=block, stdout=subprocess.PIPE, check=True).stdout
    # xz writes 5 property bytes, an 8-byte size (unknown), then the data.
    raw = b"IPK5" + struct.pack("<II", crc32(block), len(block)) + scramble(packed[:5] + packed[13:], key)
    open(path, "wb").write(raw)


if __name__ == "__main__":
    if len(sys.argv) >= 5 and sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) >= 4 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        fail(__doc__)
