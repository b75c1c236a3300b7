"""Writer of skin images ("ORBIMG32" chunk streams) and skin image sets (images joined by
"NEXT", each with its "XDPI" chunk), byte for byte as the library's own writer saves a set
that it has loaded: premultiplied pixels compressed at the fastest zlib level, the drawing
parameters, and the frame states its analyser finds.

Pixels are lists of (b, g, r, a) tuples, premultiplied, rows top-down."""
import struct
import zlib

STRETCH, TILE, CENTRE = 0, 1, 2
HORIZONTAL, VERTICAL = 0, 1

TRANSPARENT, SEMI_TRANSPARENT, OPAQUE = 0, 1, 2


def _unpremultiplied(p):
    b, g, r, a = p
    if a in (0, 255):
        return p

    def div(c):
        return min(c, a) * 255 // max(c, a) if c else 0

    return (div(b), div(g), div(r), a)


class _Scan:
    """The analyser's scan: the colour mixes while the alpha stays, the first other alpha ends it."""

    def __init__(self):
        self.reference = None
        self.color_mixed = False
        self.alpha_mixed = False

    def run(self, pixels):
        for p in pixels:
            if self.reference is None:
                self.reference = p
                continue
            if p[3] != self.reference[3]:
                self.alpha_mixed = True
                return False
            if not self.color_mixed and p != self.reference:
                self.color_mixed = True
        return True

    def state(self):
        if self.alpha_mixed:
            return SEMI_TRANSPARENT
        if self.reference is None or self.reference[3] == 0:
            return TRANSPARENT
        if not self.color_mixed:
            b, g, r, a = _unpremultiplied(self.reference)
            return b | g << 8 | r << 16 | a << 24
        return SEMI_TRANSPARENT if self.reference[3] < 255 else OPAQUE


def analyze_area(pixels, width, left, top, right, bottom):
    scan = _Scan()
    if right > left:
        for y in range(top, bottom):
            if not scan.run(pixels[y * width + left:y * width + right]):
                break
    return scan.state()


class SkinImage:
    """One image of a set: its pixels and the rules that fit a frame into a target."""

    def __init__(self, dpi, width, height, pixels, frame_count=1, layout=VERTICAL, margins=(0, 0, 0, 0),
                 content_offsets=(0, 0, 0, 0), stretch_mode=STRETCH, allow_coloration=True):
        if len(pixels) != width * height:
            raise ValueError("pixel count does not match the size")
        for b, g, r, a in pixels:
            if max(b, g, r) > a:
                raise ValueError("pixels must be premultiplied")
        self.dpi = dpi
        self.width = width
        self.height = height
        self.pixels = pixels
        self.frame_count = frame_count
        self.layout = layout
        self.margins = margins
        self.content_offsets = content_offsets
        self.stretch_mode = stretch_mode
        self.allow_coloration = allow_coloration

    def frame_rect(self, index):
        if self.layout == VERTICAL:
            h = self.height // self.frame_count
            return (0, index * h, self.width, index * h + h)
        w = self.width // self.frame_count
        return (index * w, 0, index * w + w, self.height)

    def has_alpha(self):
        if not self.pixels:
            return False
        state = analyze_area(self.pixels, self.width, 0, 0, self.width, self.height)
        if state == TRANSPARENT:
            # The reader would take a wholly transparent image for one keyed by a colour.
            raise ValueError("an image must not be wholly transparent")
        opaque = state == OPAQUE or (state > OPAQUE and state >> 24 == 255)
        return not opaque

    def frame_states(self):
        info, content = [], []
        margins = any(self.margins)
        for i in range(self.frame_count):
            left, top, right, bottom = self.frame_rect(i)
            state = TRANSPARENT
            if self.pixels:
                state = analyze_area(self.pixels, self.width, left, top, right, bottom)
            inner = state
            if margins and self.pixels and state in (SEMI_TRANSPARENT, OPAQUE):
                ml, mt, mr, mb = self.margins
                cl, ct, cr, cb = left + ml, top + mt, right - mr, bottom - mb
                cr = max(cl, min(cr, right))
                cb = max(ct, min(cb, bottom))
                cl = max(cl, left)
                ct = max(ct, top)
                inner = analyze_area(self.pixels, self.width, cl, ct, cr, cb)
            info.append(state)
            content.append(inner)
        return info, content

    def to_bytes(self):
        chunks = []
        if self.pixels:
            raw = b"".join(struct.pack("<BBBB", *p) for p in self.pixels)
            flags = (1 if self.has_alpha() else 0) | 2  # premultiplied
            packed = zlib.compress(raw, 1)
            chunks.append((b"bitz", struct.pack("<iiii", flags, self.width, self.height, len(packed)) + packed))
        chunks.append((b"draw", struct.pack("<iB", 1 if self.allow_coloration else 0, self.stretch_mode)))
        chunks.append((b"layt", struct.pack("<Bi4i4iB4i", self.layout, self.frame_count, *self.margins,
                                            *self.content_offsets, 0, 0, 0, 0, 0)))
        info, content = self.frame_states()
        chunks.append((b"ifam", struct.pack("<Bi", 0, 0) + struct.pack(f"<{len(info)}I", *info) +
                       struct.pack(f"<{len(content)}I", *content)))
        chunks.append((b"XDPI", struct.pack("<H", self.dpi)))
        out = bytearray(b"ORBIMG32") + struct.pack("<ii", 1, len(chunks))
        for name, data in chunks:
            out += name + struct.pack("<i", len(data)) + data
        return bytes(out)


def image_set_bytes(images):
    """The set's stream: the images in ascending DPI order, joined by "NEXT"."""
    ordered = sorted(images, key=lambda image: image.dpi)
    dpis = [image.dpi for image in ordered]
    if len(set(dpis)) != len(dpis) or any(d < 96 or d > 480 for d in dpis):
        raise ValueError(f"invalid DPI list {dpis}")
    return b"NEXT".join(image.to_bytes() for image in ordered)
