#!/usr/bin/env python3
"""Checks the compressed image-list form data with Python's zlib, written from its layout alone:
"LICZ", u32 LE unpacked size U, u32 LE packed size P, then P bytes of one zlib stream that
inflates to exactly U bytes. Writes the inflated bytes for the test program to load.
    image_list_zlib.py IN OUT"""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) < 12 or data[:4] != b"LICZ":
        sys.exit("no LICZ signature")
    unpacked, packed = struct.unpack_from("<II", data, 4)
    if packed != len(data) - 12:
        sys.exit("packed size %d, but %d bytes follow the header" % (packed, len(data) - 12))
    if data[12] & 0x0F != 8 or ((data[12] << 8) | data[13]) % 31 != 0:
        sys.exit("not a zlib header")
    if data[13] >> 6 != 3:
        sys.exit("the zlib header does not say maximum compression")
    inflator = zlib.decompressobj()
    inflated = inflator.decompress(data[12:])
    if not inflator.eof or inflator.unused_data:
        sys.exit("the zlib stream does not end exactly at the end of the data")
    if len(inflated) != unpacked:
        sys.exit("inflated %d bytes, the header says %d" % (len(inflated), unpacked))
    open(sys.argv[2], "wb").write(inflated)
    print("LICZ: %d bytes inflate to %d" % (packed, unpacked))


main()
