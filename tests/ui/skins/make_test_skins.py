#!/usr/bin/env python3
"""Writes the light and dark test skins (component streams) and two drag cursors that the
UI test program carries as its own resources, so that the root collection is tested against
real module resources."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "skins"))
from tpf0 import collection_stream, int32_value, string_value  # noqa: E402


def int_value(number):
    return int32_value(number)


def skin(items):
    props = []
    for item_id, class_name, resource in items:
        item = [("ID", string_value(item_id)), ("ResourceClassName", string_value(class_name))]
        item += [("Resource." + name, value) for name, value in resource]
        props.append(item)
    return collection_stream("TORBResourceCollection", "DefaultSkin", "Items", props)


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
