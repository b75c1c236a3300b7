#!/usr/bin/env python3
"""Writes the light and dark test skins (component streams) and two drag cursors that the
UI test program carries as its own resources, so that the root collection is tested against
real module resources."""
import struct
import sys


def short_string(text):
    data = text.encode("utf-8")
    return bytes([len(data)]) + data


def string_value(text):
    data = text.encode("ascii")
    return bytes([6, len(data)]) + data


def int_value(number):
    return bytes([4]) + struct.pack("<i", number)


def skin(items):
    out = bytearray(b"TPF0")
    out += short_string("TORBResourceCollection") + short_string("DefaultSkin")
    out += short_string("Items") + bytes([14])
    for item_id, class_name, props in items:
        out += bytes([1])
        out += short_string("ID") + string_value(item_id)
        out += short_string("ResourceClassName") + string_value(class_name)
        for name, value in props:
            out += short_string("Resource." + name) + value
        out += bytes([0])
    out += bytes([0])  # end of the items
    out += bytes([0, 0])  # end of the properties, no child objects
    return bytes(out)


def cursor(pattern_row):
    header = struct.pack("<HHH", 0, 2, 1)
    image = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, 0, 0, 0, 0, 0)
    image += bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image += pattern_row * 32  # XOR mask
    image += bytes(4) * 32  # AND mask: every pixel drawn
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 1, len(image), 6 + 16)
    return header + entry + image


def main(folder):
    light = [("Buttons.Colors.Text", "TORBResourceColor", [("Value", int_value(0x7F112233))])]
    dark = [("Buttons.Colors.Text", "TORBResourceColor", [("Value", int_value(0x7F445566))])]
    files = {
        "test_skin.bin": skin(light),
        "test_skin_dark.bin": skin(dark),
        "draglink.cur": cursor(b"\xAA\xAA\xAA\xAA"),
        "dragremove.cur": cursor(b"\x0F\x0F\x0F\x0F"),
    }
    for name, data in files.items():
        with open(f"{folder}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
