#!/usr/bin/env python3
"""Draws the camera application's icon and bitmaps into images/.

Run it after changing a drawing below; the files it writes are kept in the tree.

  kmv2.ico      the program icon (32 x 32 and 16 x 16, 32 bits with alpha): a camera head on a
                microscope tube, looking at a stained cell
  zoom_in.bmp   the zoom-in button ("P"): a magnifier with a plus
  zoom_out.bmp  the zoom-out button ("M"): a magnifier with a minus
  rotate.bmp    the rotate button: a half-turn arrow around a dot
  about.bmp     the About box's picture: a field of stained cells seen through the eyepiece

Button bitmaps are 24-bit with a light grey (192, 192, 192) background, the colour that button
bitmaps map onto the button face.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "images")
SS = 4  # supersampling per axis


class Canvas:
    """RGBA floats, drawn with supersampled shapes."""

    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[list(bg) for _ in range(w)] for _ in range(h)]

    def blend(self, x, y, colour, cover):
        if cover <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = colour
        a *= cover
        p = self.px[y][x]
        out_a = a + p[3] * (1 - a)
        if out_a <= 0:
            return
        for i, c in enumerate((r, g, b)):
            p[i] = (c * a + p[i] * p[3] * (1 - a)) / out_a
        p[3] = out_a

    def fill(self, inside, colour, box=None):
        """inside(x, y) -> bool over continuous coordinates; box limits the pixels looked at."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)) + 1)):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)) + 1)):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            n += 1
                self.blend(x, y, colour, n / (SS * SS))

    def circle(self, cx, cy, r, colour):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour, (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1))

    def ring(self, cx, cy, r, width, colour):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            return r - width / 2 <= d <= r + width / 2

        self.fill(inside, colour, (cx - r - width, cy - r - width, cx + r + width, cy + r + width))

    def rect(self, x0, y0, x1, y1, colour, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            if radius <= 0:
                return True
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

        self.fill(inside, colour, (x0 - 1, y0 - 1, x1 + 1, y1 + 1))

    def line(self, ax, ay, bx, by, width, colour):
        def inside(x, y):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2

        m = width + 1
        self.fill(inside, colour, (min(ax, bx) - m, min(ay, by) - m, max(ax, bx) + m, max(ay, by) + m))

    def polygon(self, points, colour):
        def inside(x, y):
            c = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c

        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill(inside, colour, (min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1))

    def bytes_rgb(self, bg):
        """Rows bottom-up, B, G, R, each row padded to four bytes; alpha composed over bg."""
        out = bytearray()
        for y in range(self.h - 1, -1, -1):
            row = bytearray()
            for x in range(self.w):
                r, g, b, a = self.px[y][x]
                c = [round(v * a + bg_v * (1 - a)) for v, bg_v in zip((r, g, b), bg)]
                row += bytes((c[2], c[1], c[0]))
            row += b"\0" * ((4 - len(row) % 4) % 4)
            out += row
        return bytes(out)

    def bytes_bgra(self):
        out = bytearray()
        for y in range(self.h - 1, -1, -1):
            for x in range(self.w):
                r, g, b, a = self.px[y][x]
                out += bytes((round(b), round(g), round(r), round(a * 255)))
        return bytes(out)


def write_bmp(path, canvas, bg):
    pixels = canvas.bytes_rgb(bg)
    header = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)))
        f.write(header + pixels)


def write_ico(path, canvases):
    images = []
    for c in canvases:
        xor = c.bytes_bgra()
        mask_stride = ((c.w + 31) // 32) * 4
        mask = bytearray()
        for y in range(c.h - 1, -1, -1):
            bits = bytearray(mask_stride)
            for x in range(c.w):
                if c.px[y][x][3] < 0.5:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, c.w, 2 * c.h, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((c, header + xor + bytes(mask)))
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)))
        offset = 6 + 16 * len(images)
        for c, data in images:
            f.write(struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(data), offset))
            offset += len(data)
        for _, data in images:
            f.write(data)


# ---- Colours ---------------------------------------------------------------------------------
BODY = (52, 84, 128, 1.0)  # camera head, steel blue
BODY_LIGHT = (98, 138, 186, 1.0)
TUBE = (70, 74, 82, 1.0)
GLASS = (222, 236, 248, 1.0)
STAIN = (196, 58, 120, 1.0)  # a magenta stain
NUCLEUS = (86, 40, 140, 1.0)
INK = (28, 32, 40, 1.0)
BUTTON_BG = (192, 192, 192)


def icon(size):
    c = Canvas(size, size)
    s = size / 32.0
    # Microscope tube below the camera head.
    c.rect(12 * s, 18 * s, 20 * s, 30 * s, TUBE, 1 * s)
    # Camera head: a rounded block with a lighter top face.
    c.rect(3 * s, 3 * s, 29 * s, 21 * s, BODY, 4 * s)
    c.rect(5 * s, 4.5 * s, 27 * s, 8 * s, BODY_LIGHT, 2 * s)
    # Its window onto the specimen: glass, a stained cell with its nucleus.
    c.circle(16 * s, 13 * s, 6.5 * s, GLASS)
    c.circle(15 * s, 13.5 * s, 4.2 * s, STAIN)
    c.circle(16.2 * s, 12.4 * s, 1.8 * s, NUCLEUS)
    c.ring(16 * s, 13 * s, 6.5 * s, 1.2 * s, INK)
    return c


def magnifier(plus):
    c = Canvas(20, 20)
    c.line(12.5, 12.5, 18, 18, 3.2, INK)
    c.circle(8, 8, 6.2, GLASS)
    c.ring(8, 8, 6.2, 1.8, INK)
    c.line(5, 8, 11, 8, 1.8, INK)
    if plus:
        c.line(8, 5, 8, 11, 1.8, INK)
    return c


def rotate():
    c = Canvas(20, 20)
    cx, cy, r = 10, 10, 6.5
    # A half-turn arc with an arrow head at its end.
    for i in range(60):
        a0 = math.pi * (0.05 + 1.0 * i / 60)
        a1 = math.pi * (0.05 + 1.0 * (i + 1) / 60)
        c.line(cx + r * math.cos(a0), cy - r * math.sin(a0), cx + r * math.cos(a1), cy - r * math.sin(a1), 2.0, INK)
    end = math.pi * 1.05
    ex, ey = cx + r * math.cos(end), cy - r * math.sin(end)
    c.polygon([(ex - 3.5, ey - 0.5), (ex + 3.5, ey - 0.5), (ex, ey + 4)], INK)
    c.circle(cx, cy, 1.6, STAIN)
    return c


def about():
    w, h = 332, 80
    c = Canvas(w, h, (0, 0, 0, 1.0))
    # A dark-to-steel gradient behind the field.
    for y in range(h):
        for x in range(w):
            t = x / (w - 1)
            c.px[y][x] = [18 + 40 * t, 30 + 60 * t, 56 + 90 * t, 1.0]
    # The eyepiece's round field, bright, with stained cells in it.
    fx, fy, fr = 52, 40, 32
    c.circle(fx, fy, fr + 2, (8, 10, 16, 1.0))
    c.circle(fx, fy, fr, (246, 240, 236, 1.0))
    cells = [(40, 30, 8, 0.0), (62, 27, 7, 0.6), (56, 48, 9, 1.2), (36, 50, 6, 2.0), (71, 42, 6, 2.6)]
    for x, y, r, a in cells:
        c.circle(x, y, r, (214, 96, 150, 0.85))
        c.circle(x + 1.5 * math.cos(a), y + 1.5 * math.sin(a), r * 0.42, NUCLEUS)
    c.ring(fx, fy, fr, 1.5, (40, 44, 56, 1.0))
    # A scale bar in the lower part of the field, as a measured image shows one.
    c.rect(62, 61, 78, 63, INK)
    # Light rays from the field towards the camera side of the picture.
    for i, yy in enumerate((22, 40, 58)):
        c.line(fx + fr + 6, fy + (yy - fy) * 0.3, w - 72, 30 + (yy - 22) * 0.6, 1.2, (170, 200, 235, 0.55 - 0.1 * abs(i - 1)))
    # The camera head at the right.
    c.rect(w - 72, 16, w - 16, 64, BODY, 7)
    c.rect(w - 68, 19, w - 20, 27, BODY_LIGHT, 3)
    c.circle(w - 44, 42, 13, GLASS)
    c.circle(w - 45, 43, 8.5, STAIN)
    c.circle(w - 43.5, 41.5, 3.5, NUCLEUS)
    c.ring(w - 44, 42, 13, 2.2, INK)
    return c


def main():
    os.makedirs(OUT, exist_ok=True)
    write_ico(os.path.join(OUT, "kmv2.ico"), [icon(32), icon(16)])
    write_bmp(os.path.join(OUT, "zoom_in.bmp"), magnifier(True), BUTTON_BG)
    write_bmp(os.path.join(OUT, "zoom_out.bmp"), magnifier(False), BUTTON_BG)
    write_bmp(os.path.join(OUT, "rotate.bmp"), rotate(), BUTTON_BG)
    write_bmp(os.path.join(OUT, "about.bmp"), about(), (0, 0, 0))


if __name__ == "__main__":
    main()
