"""Draws the setup wizard's artwork as PNG files, the same bytes every run:

  make_wizard_art.py OUT

  header.png, header_dark.png    640 x 53: the band above every page; the product mark sits in
                                 the left 144 pixels, the page title is written to its right
  wizard_light.png, wizard_dark.png
                                 188 x 435: the side picture of the welcome and finish pages
  Addons.png                     180 x 110: the picture in the top right corner of the extras
                                 page, on a transparent ground so that it sits on the light
                                 and the dark page alike

The sizes are the ones the pictures take at 96 DPI; each is drawn at ART_SCALE times that size,
so that at 200 % the wizard shows the art's own pixels instead of a picture stretched soft, and
smaller scales shrink it. Light and dark share one design; the colours follow the wizard's
palette (accent 0xDE8C33 in light mode, 0xAC671C in dark mode, as RGB)."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skins"))
import raster  # noqa: E402  (the skins' deterministic rasteriser)

# How many pixels of the art stand for one pixel at 96 DPI.
ART_SCALE = 2


class ScaledCanvas(raster.Canvas):
    """A canvas ART_SCALE times the given size whose shapes and colours are given in the
    coordinates of that size: the design stays the one of 96 DPI, drawn with more pixels."""

    def __init__(self, width, height):
        super().__init__(width * ART_SCALE, height * ART_SCALE)

    def fill(self, shape, color, clip=None):
        sdf, box = shape
        k = ART_SCALE

        def scaled_sdf(x, y):
            return sdf(x / k, y / k) * k

        scaled_color = (lambda x, y: color(x / k, y / k)) if callable(color) else color
        scaled_clip = tuple(c * k for c in clip) if clip else None
        super().fill((scaled_sdf, tuple(c * k for c in box)), scaled_color, scaled_clip)


THEMES = {
    "light": {
        "accent": 0xFFDE8C33,
        "accent2": 0xFF5FB0F0,
        "base": 0xFFFFFFFF,
        "band": 0xFFEEF5FC,
        "ink": 0xFF1B4F86,
    },
    "dark": {
        "accent": 0xFFAC671C,
        "accent2": 0xFF2C8AD0,
        "base": 0xFF262626,
        "band": 0xFF2E3440,
        "ink": 0xFFE6F0FA,
    },
}


def png_bytes(canvas):
    """An 8-bit RGBA PNG of the canvas (straight alpha, filter 0 on every row)."""
    rows = []
    pixels = canvas.pixels()
    for y in range(canvas.height):
        row = bytearray([0])
        for b, g, r, a in pixels[y * canvas.width:(y + 1) * canvas.width]:
            if a:
                r, g, b = (min(255, (c * 255 + a // 2) // a) for c in (r, g, b))
            row += bytes((r, g, b, a))
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
            chunk(b"IEND", b""))


def mark(canvas, cx, cy, size, theme):
    """The product mark: a ring with a play triangle, in the accent colours."""
    accent = raster.rgba(theme["accent"])
    accent2 = raster.rgba(theme["accent2"])
    canvas.fill(raster.circle(cx, cy, size), raster.vertical_gradient(cy - size, cy + size, accent2, accent))
    canvas.fill(raster.circle(cx, cy, size * 0.78), raster.rgba(theme["base"]))
    s = size * 0.42
    canvas.fill(raster.polygon([(cx - s * 0.7, cy - s), (cx + s, cy), (cx - s * 0.7, cy + s)]), accent)


def header(theme):
    width, height = 640, 53
    canvas = ScaledCanvas(width, height)
    canvas.fill_rect(0, 0, width, height, raster.rgba(theme["base"]))
    # A soft band that fades in from the title's side towards the right edge.
    band = raster.rgba(theme["band"])
    base = raster.rgba(theme["base"])
    canvas.fill(raster.rounded_rect(144, 0, width, height, 0), lambda x, y: raster.mix(base, band, (x - 144) / 496))
    for i, (x, r) in enumerate([(560, 60), (610, 38), (520, 26)]):
        canvas.fill(raster.outline(raster.circle(x, 26 + 8 * (i - 1), r), 1.5), raster.rgba(theme["accent"], 0.18))
    mark(canvas, 40, 26.5, 17, theme)
    # A short rule between the mark and the title.
    canvas.fill_rect(72, 12, 74, 41, raster.rgba(theme["accent"], 0.35))
    return canvas


def side(theme):
    width, height = 188, 435
    canvas = ScaledCanvas(width, height)
    top = raster.rgba(theme["accent2"])
    bottom = raster.rgba(theme["accent"])
    if theme is THEMES["dark"]:
        top, bottom = raster.mix(top, raster.rgba(0xFF000000), 0.35), raster.mix(bottom, raster.rgba(0xFF000000), 0.45)
    canvas.fill_rect(0, 0, width, height, raster.vertical_gradient(0, height, top, bottom))
    white = 0xFFFFFFFF
    for cx, cy, r, alpha in [(150, 70, 90, 0.10), (30, 330, 120, 0.08), (170, 400, 60, 0.12), (60, 150, 34, 0.10)]:
        canvas.fill(raster.circle(cx, cy, r), raster.rgba(white, alpha))
    for cx, cy, r in [(94, 215, 70), (94, 215, 52)]:
        canvas.fill(raster.outline(raster.circle(cx, cy, r), 2.0), raster.rgba(white, 0.55))
    s = 26
    canvas.fill(raster.polygon([(94 - s * 0.7, 215 - s), (94 + s, 215), (94 - s * 0.7, 215 + s)]), raster.rgba(white, 0.9))
    return canvas


def addons():
    """Three stacked cards, the front one with a plus: extras that join the player."""
    width, height = 180, 110
    canvas = ScaledCanvas(width, height)
    light, dark = THEMES["light"], THEMES["dark"]
    accent = raster.rgba(light["accent"])
    accent2 = raster.rgba(light["accent2"])
    for i, alpha in enumerate([0.30, 0.55]):
        x, y = 62 + 18 * i, 8 + 10 * i
        canvas.fill(raster.rounded_rect(x, y, x + 90, y + 62, 10), raster.rgba(dark["accent2"], alpha))
    x0, y0, x1, y1 = 98, 30, 172, 102
    canvas.fill(raster.rounded_rect(x0, y0, x1, y1, 12), raster.vertical_gradient(y0, y1, accent2, accent))
    cx, cy, arm, thick = (x0 + x1) / 2, (y0 + y1) / 2, 20, 5
    white = raster.rgba(0xFFFFFFFF, 0.95)
    canvas.fill(raster.rounded_rect(cx - arm, cy - thick, cx + arm, cy + thick, 3), white)
    canvas.fill(raster.rounded_rect(cx - thick, cy - arm, cx + thick, cy + arm, 3), white)
    # The product mark beside the cards: the extras belong to it.
    mark(canvas, 36, 58, 26, dict(light, base=0x00000000))
    return canvas


def main(argv):
    if len(argv) != 2:
        print("usage: make_wizard_art.py OUT", file=sys.stderr)
        return 1
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "header.png": header(THEMES["light"]),
        "header_dark.png": header(THEMES["dark"]),
        "wizard_light.png": side(THEMES["light"]),
        "wizard_dark.png": side(THEMES["dark"]),
        "Addons.png": addons(),
    }
    for name, canvas in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png_bytes(canvas))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
