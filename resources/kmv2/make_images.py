#!/usr/bin/env python3
"""Draws the camera application's icon and bitmaps into images/.

Run it after changing a drawing below; the files it writes are kept in the tree.

  kmv2.ico      the program icon (32 x 32 and 16 x 16, 32 bits with alpha): a camera head on a
                microscope tube, looking at a stained cell
  zoom_in.bmp   the zoom-in button ("P"): a magnifier with a plus
  zoom_out.bmp  the zoom-out button ("M"): a magnifier with a minus
  rotate.bmp    the rotate button: a half-turn arrow around a dot
  about.bmp     the About box's picture: a field of stained cells seen through the eyepiece
  enhance_toolbar.bmp  the Enhance window's twelve toolbar pictures (24 x 21): colour balance,
                the white, grey and black eye droppers, undo, transfer, save, print, full image,
                histogram, about, help
  viewer_toolbar.bmp   the zoom viewer's: zoom, pan, fit, actual size, print, save, transfer
  arrow_down.bmp, arrow_up.bmp  the arrows at the Enhance window's tone sliders
  eyedropper.cur, pan.cur, zoom_in.cur, zoom_out.cur  cursors (32 x 32 with their hot spots)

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


def icon_image(c):
    """One image of an .ico or .cur file: 32 bits with alpha, then its transparency mask."""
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
    return header + xor + bytes(mask)


def write_ico(path, canvases):
    images = [(c, icon_image(c)) for c in canvases]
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


def write_cur(path, canvas, hot):
    """A one-image .cur file (32 bits with alpha and its mask), hot spot (x, y)."""
    c = canvas
    data = icon_image(c)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 2, 1))
        f.write(struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, hot[0], hot[1], len(data), 22))
        f.write(data)


def strip(pictures, w, h):
    """Pictures side by side on one canvas (a toolbar's bitmap)."""
    c = Canvas(w * len(pictures), h)
    for i, p in enumerate(pictures):
        for y in range(h):
            for x in range(w):
                c.px[y][x + i * w] = list(p.px[y][x])
    return c


WHITE = (255, 255, 255, 1.0)
GREY = (128, 128, 128, 1.0)
RED = (220, 40, 40, 1.0)
GREEN = (40, 170, 60, 1.0)
BLUE = (40, 80, 220, 1.0)
PAPER = (250, 250, 246, 1.0)


def dropper(c, tip, ox=0, oy=0, s=1.0):
    """An eye dropper lying from the top right to its tip at the bottom left."""
    c.line(ox + 4 * s, oy + 17 * s, ox + 13 * s, oy + 8 * s, 3.4 * s, INK)
    c.line(ox + 4.6 * s, oy + 16.4 * s, ox + 12.4 * s, oy + 8.6 * s, 1.6 * s, tip)
    c.line(ox + 12 * s, oy + 9 * s, ox + 16 * s, oy + 5 * s, 4.4 * s, INK)
    c.circle(ox + 17.5 * s, oy + 3.5 * s, 2.6 * s, (90, 96, 110, 1.0))
    c.line(ox + 2.5 * s, oy + 18.5 * s, ox + 4 * s, oy + 17 * s, 1.6 * s, INK)


def tool_balance():
    c = Canvas(24, 21)
    c.circle(9.5, 8, 5, (230, 60, 60, 0.8))
    c.circle(14.5, 8, 5, (60, 190, 80, 0.8))
    c.circle(12, 12.5, 5, (60, 100, 235, 0.8))
    return c


def tool_dropper(tip):
    c = Canvas(24, 21)
    dropper(c, tip, 4, -1)
    # A drop of the colour it picks.
    c.circle(5, 16, 3.6, INK)
    c.circle(5, 16, 2.5, tip)
    return c


def tool_undo():
    c = Canvas(24, 21)
    cx, cy, r = 12, 11, 6
    for i in range(40):
        a0 = math.pi * (-0.4 + 1.3 * i / 40)
        a1 = math.pi * (-0.4 + 1.3 * (i + 1) / 40)
        c.line(cx + r * math.cos(a0), cy - r * math.sin(a0), cx + r * math.cos(a1), cy - r * math.sin(a1), 2.0, INK)
    end = math.pi * 0.9
    ex, ey = cx + r * math.cos(end), cy - r * math.sin(end)
    c.polygon([(ex - 3.5, ey - 1), (ex + 3, ey - 1), (ex - 0.5, ey + 4)], INK)
    return c


def tool_transfer():
    c = Canvas(24, 21)
    c.rect(11, 5, 21, 17, PAPER)
    c.rect(11, 5, 21, 6.2, INK)
    c.rect(11, 15.8, 21, 17, INK)
    c.rect(11, 5, 12.2, 17, INK)
    c.rect(19.8, 5, 21, 17, INK)
    c.line(3, 11, 12, 11, 2.2, BODY)
    c.polygon([(11, 7), (16, 11), (11, 15)], BODY)
    return c


def tool_save():
    c = Canvas(24, 21)
    c.rect(5, 2, 19, 18, BODY, 1)
    c.rect(8, 2, 16, 8, PAPER)
    c.rect(13, 3, 15, 7, INK)
    c.rect(7, 11, 17, 17, (220, 224, 232, 1.0))
    return c


def tool_print():
    c = Canvas(24, 21)
    c.rect(7, 2, 17, 9, PAPER)
    c.rect(7, 2, 17, 3, GREY)
    c.rect(3, 8, 21, 15, (110, 114, 124, 1.0), 1.5)
    c.rect(7, 13, 17, 19, PAPER)
    c.line(9, 15.5, 15, 15.5, 1, GREY)
    c.circle(18.5, 10.5, 0.9, GREEN)
    return c


def tool_full_image():
    c = Canvas(24, 21)
    c.rect(4, 3, 20, 17, GLASS)
    c.rect(4, 3, 20, 4.2, INK)
    c.rect(4, 15.8, 20, 17, INK)
    c.rect(4, 3, 5.2, 17, INK)
    c.rect(18.8, 3, 20, 17, INK)
    c.circle(12, 10, 3.5, STAIN)
    c.circle(12.5, 9.5, 1.4, NUCLEUS)
    return c


def tool_histogram():
    c = Canvas(24, 21)
    for i, hgt in enumerate((4, 8, 13, 15, 11, 7, 5, 3)):
        c.rect(3 + 2.25 * i, 18 - hgt, 4.9 + 2.25 * i, 18, BODY)
    c.rect(2, 18, 22, 19, INK)
    return c


def tool_about():
    c = Canvas(24, 21)
    c.circle(12, 10.5, 7.5, BODY)
    c.circle(12, 6.5, 1.3, WHITE)
    c.rect(11, 9, 13, 15, WHITE)
    return c


def tool_help():
    c = Canvas(24, 21)
    c.circle(12, 10.5, 7.5, BODY_LIGHT)
    c.ring(12, 9, 2.8, 1.5, WHITE)
    c.rect(6, 9, 12, 13, BODY_LIGHT)
    c.line(12, 11.5, 12, 13.5, 1.5, WHITE)
    c.circle(12, 15.5, 1, WHITE)
    return c


def tool_zoom():
    c = Canvas(24, 21)
    for x, y in ((0, 0),):
        c.line(14.5, 13.5, 20, 19, 3.2, INK)
        c.circle(10, 9, 6.2, GLASS)
        c.ring(10, 9, 6.2, 1.8, INK)
        c.line(7, 9, 13, 9, 1.8, INK)
        c.line(10, 6, 10, 12, 1.8, INK)
    return c


def four_arrows(c, cx, cy, r, colour, width):
    c.line(cx - r, cy, cx + r, cy, width, colour)
    c.line(cx, cy - r, cx, cy + r, width, colour)
    a = width * 1.8
    c.polygon([(cx - r - a, cy), (cx - r + a, cy - a), (cx - r + a, cy + a)], colour)
    c.polygon([(cx + r + a, cy), (cx + r - a, cy - a), (cx + r - a, cy + a)], colour)
    c.polygon([(cx, cy - r - a), (cx - a, cy - r + a), (cx + a, cy - r + a)], colour)
    c.polygon([(cx, cy + r + a), (cx - a, cy + r - a), (cx + a, cy + r - a)], colour)


def tool_pan():
    c = Canvas(24, 21)
    four_arrows(c, 12, 10.5, 6, INK, 1.6)
    return c


def tool_fit():
    c = Canvas(24, 21)
    c.rect(3, 2, 21, 19, GLASS)
    for (x0, y0, x1, y1) in ((3, 2, 21, 3.2), (3, 17.8, 21, 19), (3, 2, 4.2, 19), (19.8, 2, 21, 19)):
        c.rect(x0, y0, x1, y1, INK)
    for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        tx, ty = 12 + sx * 2, 10.5 + sy * 1.8
        c.line(12 + sx * 6.5, 10.5 + sy * 5.5, tx, ty, 1.5, BODY)
        c.polygon([(tx, ty), (tx + sx * 3.2, ty), (tx, ty + sy * 3.2)], BODY)
    return c


def tool_actual():
    c = Canvas(24, 21)
    c.rect(4, 5, 6, 16, INK)
    c.polygon([(4, 5), (6, 5), (3, 8), (3, 7)], INK)
    c.rect(10.5, 7, 12.5, 9, INK)
    c.rect(10.5, 12, 12.5, 14, INK)
    c.rect(17, 5, 19, 16, INK)
    c.polygon([(17, 5), (19, 5), (16, 8), (16, 7)], INK)
    return c


def arrow(right):
    c = Canvas(12, 12)
    if right:
        c.polygon([(3, 1.5), (10, 6), (3, 10.5)], INK)
    else:
        c.polygon([(9, 1.5), (2, 6), (9, 10.5)], INK)
    return c


def cursor_dropper():
    c = Canvas(32, 32)
    # White outline first, so the cursor shows on dark pictures.
    c.line(2, 29, 13, 18, 5.5, WHITE)
    c.line(12, 19, 22, 9, 7.5, WHITE)
    c.circle(24.5, 6.5, 5, WHITE)
    c.line(2, 29, 13, 18, 3.2, INK)
    c.line(3, 28, 12.5, 18.5, 1.2, GLASS)
    c.line(12, 19, 22, 9, 5, INK)
    c.circle(24.5, 6.5, 3.4, (90, 96, 110, 1.0))
    return c


def cursor_pan():
    c = Canvas(32, 32)
    four_arrows(c, 15, 15, 10, WHITE, 4.2)
    four_arrows(c, 15, 15, 10, INK, 2.0)
    return c


def cursor_zoom(plus):
    c = Canvas(32, 32)
    c.line(17, 17, 27, 27, 6, WHITE)
    c.circle(11, 11, 9.5, WHITE)
    c.line(17, 17, 27, 27, 3.6, INK)
    c.circle(11, 11, 7.5, GLASS)
    c.ring(11, 11, 7.5, 2.0, INK)
    c.line(7, 11, 15, 11, 2.0, INK)
    if plus:
        c.line(11, 7, 11, 15, 2.0, INK)
    return c


def enhance_images():
    tools = [tool_balance(), tool_dropper(WHITE), tool_dropper(GREY), tool_dropper(INK), tool_undo(), tool_transfer(),
             tool_save(), tool_print(), tool_full_image(), tool_histogram(), tool_about(), tool_help()]
    write_bmp(os.path.join(OUT, "enhance_toolbar.bmp"), strip(tools, 24, 21), BUTTON_BG)
    viewer = [tool_zoom(), tool_pan(), tool_fit(), tool_actual(), tool_print(), tool_save(), tool_transfer()]
    write_bmp(os.path.join(OUT, "viewer_toolbar.bmp"), strip(viewer, 24, 21), BUTTON_BG)
    write_bmp(os.path.join(OUT, "arrow_down.bmp"), arrow(False), BUTTON_BG)
    write_bmp(os.path.join(OUT, "arrow_up.bmp"), arrow(True), BUTTON_BG)
    write_cur(os.path.join(OUT, "eyedropper.cur"), cursor_dropper(), (2, 29))
    write_cur(os.path.join(OUT, "pan.cur"), cursor_pan(), (15, 15))
    write_cur(os.path.join(OUT, "zoom_in.cur"), cursor_zoom(True), (11, 11))
    write_cur(os.path.join(OUT, "zoom_out.cur"), cursor_zoom(False), (11, 11))


def main():
    os.makedirs(OUT, exist_ok=True)
    write_ico(os.path.join(OUT, "kmv2.ico"), [icon(32), icon(16)])
    write_bmp(os.path.join(OUT, "zoom_in.bmp"), magnifier(True), BUTTON_BG)
    write_bmp(os.path.join(OUT, "zoom_out.bmp"), magnifier(False), BUTTON_BG)
    write_bmp(os.path.join(OUT, "rotate.bmp"), rotate(), BUTTON_BG)
    write_bmp(os.path.join(OUT, "about.bmp"), about(), (0, 0, 0))
    enhance_images()


if __name__ == "__main__":
    main()
