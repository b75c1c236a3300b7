#!/usr/bin/env python3
"""Skin image streams written and read straight from the format's layout, without the library.

  skin_image_fixtures.py write OUT_DIR   writes the fixtures and what they must load to
  skin_image_fixtures.py check OUT_DIR   checks what the library saved from them

Fixtures: "bits.orbimg" (pixels in a "bits" chunk), "bitz.orbimg" (the same pixels as a zlib
stream in a "bitz" chunk), "kwzimg32.img" and "zadivive.img" (the two older header formats).
"expected.bgra" holds the pixels (B, G, R, A, rows top-down) and "expected.txt" the frame
parameters, one "name value..." line each.

The library's test loads every fixture, compares it with the expectation, and saves the image
as "saved.orbimg" and a set of it at 96, 144 and 192 dpi as "saved-set.bin"; "check" parses
both, inflates every "bitz" chunk with zlib and compares.
"""
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT, FRAMES = 6, 4, 3
MARGINS = (1, 0, 1, 2)
OFFSETS = (2, 3, 4, 5)
TILED = (0, 1, 1, 0)
FRAME_INFO = (2, 1, 0xFF00FF00)
CONTENT_INFO = (2, 1, 0xFF00FF00)


def pixels():
    """Premultiplied B, G, R, A bytes: frame 0 opaque pattern, frame 1 alpha ramp, frame 2 opaque green."""
    out = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            frame = x // (WIDTH // FRAMES)
            if frame == 0:
                out += bytes(((x * 40 + y * 7) & 0xFF, (y * 60) & 0xFF, 200, 255))
            elif frame == 1:
                a = 40 + 50 * y + 10 * x
                out += bytes((a // 2, a // 3, a, a))
            else:
                out += bytes((0, 255, 0, 255))
    return bytes(out)


def chunk(ident, data):
    return ident.encode("ascii") + struct.pack("<i", len(data)) + data


def rect(values):
    return struct.pack("<4i", *values)


def parameter_chunks():
    draw = struct.pack("<iB", 1 | 2, 1)  # AllowColoration, SizingMode 1; StretchMode 1 (tile)
    layt = struct.pack("<Bi", 0, FRAMES) + rect(MARGINS) + rect(OFFSETS) + struct.pack("<B", 0) + rect(TILED)
    ifam = struct.pack("<Bi", 1, 2) + struct.pack(f"<{FRAMES}I", *FRAME_INFO) + struct.pack(f"<{FRAMES}I", *CONTENT_INFO)
    return [chunk("draw", draw), chunk("layt", layt), chunk("ifam", ifam)]


def chunk_stream(chunks):
    return b"ORBIMG32" + struct.pack("<ii", 1, len(chunks)) + b"".join(chunks)


def legacy(signature, stretch_stored, trailer):
    px = pixels()
    header = struct.pack("<iBBiBiB", len(px), 1, 1, FRAMES, 1, 2, 0) + rect(MARGINS)
    header += struct.pack("<B", stretch_stored) + rect(TILED) + struct.pack("<Bii", 0, WIDTH, HEIGHT)
    assert len(header) == 58
    return signature + struct.pack("<i", 1) + header + px + trailer + rect(OFFSETS)


def write(out):
    out.mkdir(parents=True, exist_ok=True)
    px = pixels()
    bits = chunk("bits", struct.pack("<iii", 3, WIDTH, HEIGHT) + px)
    packed = zlib.compress(px, 9)
    bitz = chunk("bitz", struct.pack("<iiii", 3, WIDTH, HEIGHT, len(packed)) + packed)
    (out / "bits.orbimg").write_bytes(chunk_stream([bits] + parameter_chunks()))
    (out / "bitz.orbimg").write_bytes(chunk_stream([bitz] + parameter_chunks()))
    (out / "kwzimg32.img").write_bytes(legacy(b"KWZIMG32", 1, bytes(FRAMES)))
    (out / "zadivive.img").write_bytes(legacy(b"ZaDivIve", 2, b""))
    (out / "expected.bgra").write_bytes(px)
    lines = [
        f"width {WIDTH}",
        f"height {HEIGHT}",
        f"frames {FRAMES}",
        "stretch 1",
        "hittest 1 2",
        "margins " + " ".join(map(str, MARGINS)),
        "offsets " + " ".join(map(str, OFFSETS)),
        "tiled " + " ".join(map(str, TILED)),
        "frameinfo " + " ".join(map(str, FRAME_INFO)),
    ]
    (out / "expected.txt").write_text("\n".join(lines) + "\n")


class Failure(Exception):
    pass


def parse_image(data, pos):
    """One "ORBIMG32" stream at pos: (dict of chunk id to data, end position)."""
    if data[pos:pos + 8] != b"ORBIMG32":
        raise Failure(f"no signature at {pos}")
    version, count = struct.unpack_from("<ii", data, pos + 8)
    if version != 1:
        raise Failure(f"version {version}")
    pos += 16
    chunks = {}
    for _ in range(count):
        ident = data[pos:pos + 4].decode("ascii")
        (size,) = struct.unpack_from("<i", data, pos + 4)
        body = data[pos + 8:pos + 8 + size]
        if len(body) != size:
            raise Failure(f"chunk {ident} of {size} bytes runs past the end")
        chunks[ident] = body
        pos += 8 + size
    return chunks, pos


def check_pixels(chunks, expected, what):
    if "bitz" not in chunks:
        raise Failure(f"{what}: no bitz chunk (chunks {sorted(chunks)})")
    body = chunks["bitz"]
    flags, w, h, size = struct.unpack_from("<iiii", body)
    raw = zlib.decompress(body[16:16 + size])
    if len(raw) != w * h * 4:
        raise Failure(f"{what}: inflated {len(raw)} bytes for {w} x {h}")
    if len(body) != 16 + size:
        raise Failure(f"{what}: bitz chunk of {len(body)} bytes holds {size} compressed bytes")
    if expected is not None and raw != expected:
        raise Failure(f"{what}: pixels differ")
    return flags, w, h


def check(out):
    failures = []
    expected = (out / "expected.bgra").read_bytes()
    try:
        data = (out / "saved.orbimg").read_bytes()
        chunks, end = parse_image(data, 0)
        if end != len(data):
            raise Failure(f"saved.orbimg: {len(data) - end} bytes after the last chunk")
        flags, w, h = check_pixels(chunks, expected, "saved.orbimg")
        if (w, h) != (WIDTH, HEIGHT) or flags & 3 != 3:
            raise Failure(f"saved.orbimg: {w} x {h}, flags {flags}")
        layout, frames = struct.unpack_from("<Bi", chunks["layt"])
        if frames != FRAMES or struct.unpack_from("<4i", chunks["layt"], 5) != MARGINS:
            raise Failure("saved.orbimg: layout differs")
        info = struct.unpack_from(f"<Bi{FRAMES}I", chunks["ifam"])
        if info[2:] != FRAME_INFO:
            raise Failure(f"saved.orbimg: frame states {info[2:]}")
    except (Failure, OSError, zlib.error, KeyError, struct.error) as e:
        failures.append(str(e))
    try:
        data = (out / "saved-set.bin").read_bytes()
        pos, dpis = 0, []
        while True:
            chunks, pos = parse_image(data, pos)
            check_pixels(chunks, expected, f"image {len(dpis)} of the set")
            dpis.append(struct.unpack("<H", chunks["XDPI"])[0] if len(chunks.get("XDPI", b"")) == 2 else None)
            if data[pos:pos + 4] != b"NEXT":
                break
            pos += 4
        if pos != len(data):
            raise Failure(f"saved-set.bin: {len(data) - pos} bytes after the last image")
        if dpis != [96, 144, 192]:
            raise Failure(f"saved-set.bin: DPIs {dpis}")
    except (Failure, OSError, zlib.error, KeyError, struct.error) as e:
        failures.append(str(e))
    for f in failures:
        print("FAILED:", f, file=sys.stderr)
    print(f"{len(failures)} check(s) failed")
    return 1 if failures else 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(sys.argv[2])
    if sys.argv[1] == "write":
        write(out)
        return 0
    return check(out)


if __name__ == "__main__":
    sys.exit(main())
