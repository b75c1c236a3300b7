"""A small deterministic rasteriser for skin art: shapes given by signed distance functions,
antialiased by the distance at each pixel centre, composed source-over in premultiplied
floating point and rounded to bytes at the end. Only correctly rounded operations (+ - * /
sqrt) are used, so the same input gives the same bytes everywhere."""
import math


def rgba(argb, alpha=1.0):
    """A straight colour (r, g, b, a) in 0..1 from 0xAARRGGBB, its alpha times alpha."""
    return (((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
            ((argb >> 24) & 0xFF) / 255.0 * alpha)


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def faded(color, alpha):
    return color[:3] + (color[3] * alpha,)


# ---- Shapes: each a function (x, y) -> signed distance in pixels (negative inside) -------

def rounded_rect(x0, y0, x1, y1, radius):
    """radius: one number or four (top-left, top-right, bottom-right, bottom-left)."""
    radii = radius if isinstance(radius, tuple) else (radius,) * 4
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2, (y1 - y0) / 2

    def sdf(x, y):
        px, py = x - cx, y - cy
        if px < 0:
            r = radii[0] if py < 0 else radii[3]
        else:
            r = radii[1] if py < 0 else radii[2]
        r = min(r, hx, hy)
        qx, qy = abs(px) - hx + r, abs(py) - hy + r
        outside = math.sqrt(max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2)
        return outside + min(max(qx, qy), 0.0) - r

    return sdf, (x0, y0, x1, y1)


def circle(cx, cy, r):
    def sdf(x, y):
        return math.sqrt((x - cx) ** 2 + (y - cy) ** 2) - r

    return sdf, (cx - r, cy - r, cx + r, cy + r)


def polyline(points, width):
    """A stroke along the points, width pixels wide, with round joins and caps."""
    half = width / 2

    def sdf(x, y):
        best = None
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            length2 = dx * dx + dy * dy
            t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
            ex, ey = x - (ax + t * dx), y - (ay + t * dy)
            d = math.sqrt(ex * ex + ey * ey)
            best = d if best is None else min(best, d)
        return best - half

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return sdf, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half)


def polygon(points):
    """A convex polygon, its points in either order."""
    cx = sum(p[0] for p in points) / len(points)
    cy = sum(p[1] for p in points) / len(points)
    edges = []
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        dx, dy = bx - ax, by - ay
        length = math.sqrt(dx * dx + dy * dy)
        nx, ny = dy / length, -dx / length
        if (cx - ax) * nx + (cy - ay) * ny > 0:  # the normal must point away from the inside
            nx, ny = -nx, -ny
        edges.append((ax, ay, nx, ny))

    def sdf(x, y):
        return max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges)

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return sdf, (min(xs), min(ys), max(xs), max(ys))


def outline(shape, width):
    """The band of the given width just inside the shape's edge."""
    sdf, box = shape

    def band(x, y):
        d = sdf(x, y)
        return max(d, -d - width)

    return band, box


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [(0.0, 0.0, 0.0, 0.0)] * (width * height)  # premultiplied r, g, b, a

    def fill(self, shape, color, clip=None):
        """Composes the shape over the canvas. color: a straight (r, g, b, a) or a function
        (x, y) -> that colour for gradients. clip: (x0, y0, x1, y1) in pixels."""
        sdf, (bx0, by0, bx1, by1) = shape
        x0, y0 = max(0, int(math.floor(bx0)) - 1), max(0, int(math.floor(by0)) - 1)
        x1, y1 = min(self.width, int(math.ceil(bx1)) + 1), min(self.height, int(math.ceil(by1)) + 1)
        if clip:
            x0, y0 = max(x0, clip[0]), max(y0, clip[1])
            x1, y1 = min(x1, clip[2]), min(y1, clip[3])
        for y in range(y0, y1):
            for x in range(x0, x1):
                cover = 0.5 - sdf(x + 0.5, y + 0.5)
                if cover <= 0:
                    continue
                cover = min(cover, 1.0)
                r, g, b, a = color(x + 0.5, y + 0.5) if callable(color) else color
                a *= cover
                if a <= 0:
                    continue
                i = y * self.width + x
                dr, dg, db, da = self.px[i]
                rest = 1.0 - a
                self.px[i] = (r * a + dr * rest, g * a + dg * rest, b * a + db * rest, a + da * rest)

    def fill_rect(self, x0, y0, x1, y1, color):
        self.fill(rounded_rect(x0, y0, x1, y1, 0), color)

    def pixels(self):
        """Premultiplied (b, g, r, a) bytes, rows top-down."""
        out = []
        for r, g, b, a in self.px:
            ab = int(math.floor(a * 255 + 0.5))
            if ab <= 0:
                out.append((0, 0, 0, 0))
                continue

            def q(c):
                return min(ab, int(math.floor(c * 255 + 0.5)))

            out.append((q(b), q(g), q(r), ab))
        return out

    def paste(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                self.px[(oy + y) * self.width + ox + x] = other.px[y * other.width + x]


def vertical_gradient(y0, y1, top, bottom):
    def color(x, y):
        t = 0.0 if y1 <= y0 else max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return mix(top, bottom, t)

    return color
