#!/usr/bin/env python3
"""An independent writer and reader of the binary component stream ("TPF0"), written from
its layout alone, for checking the program's own reader and writer from outside.

    component_stream.py write FILE   writes the sample stream
    component_stream.py check FILE   reads FILE and compares it with the sample

Layout: "TPF0", then one object: an optional prefix byte 0xF0 | flags (1 inherited, 2 child
position, 4 inline; with 2 an integer value follows), the class name and the object name as
short strings (length byte, UTF-8), the properties (name as short string, then a value) up to a
0 byte, the child objects up to a 0 byte. A value is a kind byte and its payload; lists and
collections run to a 0 byte; a collection item is an optional integer value (its order), the
byte 1, its properties and a 0 byte. Numbers are little-endian.

The sample must stay equal to Sample() in tests/platform/ComponentStream.Tests.cpp.
"""
import math
import struct
import sys

NULL, LIST, INT8, INT16, INT32, EXTENDED, STRING, IDENT, FALSE, TRUE, BINARY, SET, LSTRING, NIL, \
    COLLECTION, SINGLE, CURRENCY, DATE, WSTRING, INT64, UTF8STRING, DOUBLE = range(22)

INHERITED, CHILDPOS, INLINE = 1, 2, 4


def pattern(size):
    return bytes((i * 7 + 3) & 0xFF for i in range(size))


# An object: (flags, child position, class name, name, [(property, value)], [children]).
# A value: (kind, payload); payloads: int, float, str, [names], bytes, [values], or for a
# collection [(order or None, [(property, value)])].
WIDE_TEXT = "Gr\u00fc\u00dfe \u2713 \U0001F600"
SAMPLE = (0, 0, "TORBRootResourceCollectionImpl", "", [
    ("Items", (COLLECTION, [
        (None, [("ID", (STRING, "Common.Colors.Text")),
                ("ResourceClassName", (STRING, "TORBResourceColor")),
                ("Resource.Value", (IDENT, "xFF000000"))]),
        (3, [("ID", (STRING, "Common.Fonts.Bold")),
             ("ResourceClassName", (STRING, "TORBResourceFont")),
             ("Resource.ID", (STRING, "Common.Fonts.Default")),
             ("Resource.Style", (SET, ["fsBold"]))]),
        (70000, [("ID", (STRING, "Popup.Margins.Borders")),
                 ("Resource.Left", (INT8, 2)),
                 ("Resource.Data", (BINARY, pattern(300))),
                 ("Resource.Scalable", (FALSE, None))]),
        (None, []),
    ])),
    ("Int8", (INT8, -128)),
    ("Int16", (INT16, 32767)),
    ("Int32", (INT32, -2147483648)),
    ("Int64", (INT64, 0x123456789ABCDEF0)),
    ("Short", (STRING, "Buttons.Colors.Text")),
    ("Long", (LSTRING, "q" * 300)),
    ("Wide", (WSTRING, WIDE_TEXT)),
    ("Utf8", (UTF8STRING, WIDE_TEXT)),
    ("EmptyWide", (WSTRING, "")),
    ("Ident", (IDENT, "clWindowText")),
    ("No", (FALSE, None)),
    ("Yes", (TRUE, None)),
    ("Nothing", (NIL, None)),
    ("Null", (NULL, None)),
    ("Style", (SET, ["fsBold", "fsItalic"])),
    ("NoStyle", (SET, [])),
    ("Data", (BINARY, pattern(1000))),
    ("EmptyData", (BINARY, b"")),
    ("List", (LIST, [(INT8, 1), (STRING, "two"), (LIST, [(TRUE, None), (LIST, [])]), (COLLECTION, [])])),
    ("Ext", (EXTENDED, -1234.5625)),
    ("ExtTiny", (EXTENDED, 5e-324)),
    ("ExtBig", (EXTENDED, 1.7976931348623157e308)),
    ("Single", (SINGLE, 0.15625)),
    ("Double", (DOUBLE, 3.141592653589793)),
    ("Currency", (CURRENCY, 12345678)),
    ("Date", (DATE, 45000.25)),
], [
    (CHILDPOS, 2, "TORBButton", "Next", [("Caption", (WSTRING, "Weiter >")), ("Tag", (INT16, 1000))], []),
    (INHERITED | INLINE, 0, "TFrame", "Header", [], [
        (0, 0, "TLabel", "Title", [("Caption", (UTF8STRING, "\u00dcber"))], []),
    ]),
])


# ---- Writing ----

def short(text):
    data = text.encode("utf-8")
    assert len(data) <= 255
    return bytes([len(data)]) + data


def extended(value):
    """80-bit: 64-bit mantissa with its explicit top bit, then sign and a 15-bit exponent (bias 16383)."""
    sign = 0x8000 if math.copysign(1.0, value) < 0 else 0
    if value == 0:
        return struct.pack("<QH", 0, sign)
    fraction, exponent = math.frexp(abs(value))  # value = fraction * 2**exponent, fraction in [0.5, 1)
    return struct.pack("<QH", int(fraction * 2 ** 64), sign | (exponent - 1 + 16383))


def integer(value):
    for kind, fmt in ((INT8, "<b"), (INT16, "<h"), (INT32, "<i")):
        try:
            return bytes([kind]) + struct.pack(fmt, value)
        except struct.error:
            pass
    raise ValueError(value)


def value_bytes(value):
    kind, payload = value
    out = bytes([kind])
    if kind in (NULL, FALSE, TRUE, NIL):
        return out
    if kind == INT8:
        return out + struct.pack("<b", payload)
    if kind == INT16:
        return out + struct.pack("<h", payload)
    if kind == INT32:
        return out + struct.pack("<i", payload)
    if kind in (INT64, CURRENCY):
        return out + struct.pack("<q", payload)
    if kind == EXTENDED:
        return out + extended(payload)
    if kind == SINGLE:
        return out + struct.pack("<f", payload)
    if kind in (DOUBLE, DATE):
        return out + struct.pack("<d", payload)
    if kind == STRING:
        data = payload.encode("ascii")
        return out + bytes([len(data)]) + data
    if kind == LSTRING:
        data = payload.encode("ascii")
        return out + struct.pack("<i", len(data)) + data
    if kind == UTF8STRING:
        data = payload.encode("utf-8")
        return out + struct.pack("<i", len(data)) + data
    if kind == WSTRING:
        data = payload.encode("utf-16-le")
        return out + struct.pack("<i", len(data) // 2) + data
    if kind == IDENT:
        return out + short(payload)
    if kind == SET:
        return out + b"".join(short(name) for name in payload) + b"\0"
    if kind == BINARY:
        return out + struct.pack("<i", len(payload)) + payload
    if kind == LIST:
        return out + b"".join(value_bytes(v) for v in payload) + b"\0"
    if kind == COLLECTION:
        for order, properties in payload:
            if order is not None:
                out += integer(order)
            out += bytes([LIST]) + properties_bytes(properties)
        return out + b"\0"
    raise ValueError(kind)


def properties_bytes(properties):
    return b"".join(short(name) + value_bytes(value) for name, value in properties) + b"\0"


def object_bytes(obj):
    flags, child_pos, class_name, name, properties, children = obj
    out = b""
    if flags:
        out += bytes([0xF0 | flags])
        if flags & CHILDPOS:
            out += integer(child_pos)
    out += short(class_name) + short(name) + properties_bytes(properties)
    return out + b"".join(object_bytes(child) for child in children) + b"\0"


def stream_bytes(obj):
    return b"TPF0" + object_bytes(obj)


# ---- Reading ----

class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, count):
        if count < 0 or self.pos + count > len(self.data):
            raise ValueError("stream ends early at %d" % self.pos)
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def byte(self):
        return self.take(1)[0]

    def peek(self):
        return self.data[self.pos]

    def short(self):
        return self.take(self.byte()).decode("utf-8")

    def end_of_list(self):
        if self.peek() != 0:
            return False
        self.pos += 1
        return True

    def extended(self):
        mantissa, top = struct.unpack("<QH", self.take(10))
        exponent = top & 0x7FFF
        value = math.ldexp(mantissa, (exponent or 1) - 16383 - 63)
        return -value if top & 0x8000 else value

    def value(self):
        kind = self.byte()
        if kind in (NULL, FALSE, TRUE, NIL):
            return (kind, None)
        simple = {INT8: "<b", INT16: "<h", INT32: "<i", INT64: "<q", CURRENCY: "<q", SINGLE: "<f",
                  DOUBLE: "<d", DATE: "<d"}
        if kind in simple:
            return (kind, self.unpack(simple[kind]))
        if kind == EXTENDED:
            return (kind, self.extended())
        if kind == STRING:
            return (kind, self.take(self.byte()).decode("ascii"))
        if kind == LSTRING:
            return (kind, self.take(self.unpack("<i")).decode("ascii"))
        if kind == UTF8STRING:
            return (kind, self.take(self.unpack("<i")).decode("utf-8"))
        if kind == WSTRING:
            return (kind, self.take(2 * self.unpack("<i")).decode("utf-16-le"))
        if kind == IDENT:
            return (kind, self.short())
        if kind == SET:
            names = []
            while True:
                name = self.short()
                if not name:
                    return (kind, names)
                names.append(name)
        if kind == BINARY:
            return (kind, self.take(self.unpack("<i")))
        if kind == LIST:
            values = []
            while not self.end_of_list():
                values.append(self.value())
            return (kind, values)
        if kind == COLLECTION:
            items = []
            while not self.end_of_list():
                order = None
                if self.peek() in (INT8, INT16, INT32):
                    order = self.value()[1]
                if self.byte() != LIST:
                    raise ValueError("collection item without its list mark at %d" % (self.pos - 1))
                items.append((order, self.properties()))
            return (kind, items)
        raise ValueError("unknown value kind %d at %d" % (kind, self.pos - 1))

    def properties(self):
        props = []
        while not self.end_of_list():
            name = self.short()
            props.append((name, self.value()))
        return props

    def object(self):
        flags, child_pos = 0, 0
        if self.peek() & 0xF0 == 0xF0:
            flags = self.byte() & 0x0F
            if flags & CHILDPOS:
                child_pos = self.value()[1]
        class_name = self.short()
        name = self.short()
        props = self.properties()
        children = []
        while not self.end_of_list():
            children.append(self.object())
        return (flags, child_pos, class_name, name, props, children)

    def stream(self):
        if self.take(4) != b"TPF0":
            raise ValueError("no TPF0 signature")
        obj = self.object()
        if self.pos != len(self.data):
            raise ValueError("%d bytes after the object" % (len(self.data) - self.pos))
        return obj


def differences(got, want, path="root"):
    """Lists where got differs from want (floats compared exactly, after a float32 round for Single)."""
    if type(got) is not type(want):
        return ["%s: %r is not %r" % (path, got, want)]
    if isinstance(want, (tuple, list)):
        if len(got) != len(want):
            return ["%s: %d entries, expected %d" % (path, len(got), len(want))]
        found = []
        for index, (g, w) in enumerate(zip(got, want)):
            found += differences(g, w, "%s[%d]" % (path, index))
        return found
    if isinstance(want, float) and math.isnan(want):
        return [] if math.isnan(got) else ["%s: %r is not NaN" % (path, got)]
    return [] if got == want else ["%s: %r is not %r" % (path, got, want)]


def main(argv):
    if len(argv) != 3 or argv[1] not in ("write", "check"):
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "write":
        with open(argv[2], "wb") as f:
            f.write(stream_bytes(SAMPLE))
        return 0
    with open(argv[2], "rb") as f:
        data = f.read()
    try:
        got = Reader(data).stream()
    except (ValueError, UnicodeDecodeError, IndexError) as error:
        print("cannot read %s: %s" % (argv[2], error), file=sys.stderr)
        return 1
    found = differences(got, SAMPLE)
    for line in found:
        print(line, file=sys.stderr)
    print("%s: %d difference(s) from the sample" % (argv[2], len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
