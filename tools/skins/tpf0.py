"""Writer of the platform's binary component stream ("TPF0") as far as skins need it: one
object whose properties are short values and one collection of items.

Values are built by the functions below as ready bytes (kind byte and payload), so that a
skin table can say exactly which kind each property is stored with."""
import struct

VA_LIST = 1
VA_INT8 = 2
VA_INT16 = 3
VA_INT32 = 4
VA_STRING = 6
VA_IDENT = 7
VA_FALSE = 8
VA_TRUE = 9
VA_BINARY = 10
VA_SET = 11
VA_COLLECTION = 14


def short_string(text):
    data = text.encode("utf-8")
    if len(data) > 255:
        raise ValueError(f"short string too long: {text!r}")
    return bytes([len(data)]) + data


def string_value(text):
    """ASCII text up to 255 characters, as the stream writer stores it."""
    data = text.encode("ascii")
    if len(data) > 255:
        raise ValueError(f"string too long: {text!r}")
    return bytes([VA_STRING, len(data)]) + data


def int_value(number):
    """The smallest integer kind that holds the number, as the stream writer picks it."""
    if -128 <= number <= 127:
        return bytes([VA_INT8]) + struct.pack("<b", number)
    if -32768 <= number <= 32767:
        return bytes([VA_INT16]) + struct.pack("<h", number)
    return bytes([VA_INT32]) + struct.pack("<i", number)


def int32_value(number):
    return bytes([VA_INT32]) + struct.pack("<i", number)


def ident_value(name):
    return bytes([VA_IDENT]) + short_string(name)


def set_value(names):
    return bytes([VA_SET]) + b"".join(short_string(n) for n in names) + bytes([0])


def binary_value(data):
    return bytes([VA_BINARY]) + struct.pack("<i", len(data)) + bytes(data)


def alpha_color_value(argb):
    """An alpha colour as its identifier: "x" and eight hexadecimal digits AARRGGBB."""
    return ident_value("x%08X" % (argb & 0xFFFFFFFF))


def collection_stream(class_name, object_name, property_name, items):
    """One object holding one collection. items: a list of property lists, each a list of
    (name, value bytes) in the order they are written."""
    out = bytearray(b"TPF0")
    out += short_string(class_name) + short_string(object_name)
    out += short_string(property_name) + bytes([VA_COLLECTION])
    for props in items:
        out += bytes([VA_LIST])
        for name, value in props:
            out += short_string(name) + value
        out += bytes([0])
    out += bytes([0])  # end of the items
    out += bytes([0, 0])  # end of the properties, no child objects
    return bytes(out)
