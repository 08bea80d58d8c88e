#!/usr/bin/env python3
"""Draws the game UI's sprites into the PNG files beside this script (run from anywhere; the PNGs
are kept in the repository, so this runs only when a picture is meant to change).

UiAtlas.png: 64-pixel cells, eight to a row, named in CELLS (row 0 is the top row). The scenes cut
it with rects measured from the bottom left: cell (column c, row r) is [64c, 512 - 64(r + 1), 64, 64].
Digits.png: the cash counter's strip, the digits 0 (bottom) to 9 (top) in seven segments, each in
a tenth of the height; a wheel shows the strip's whole width, so each digit is drawn as wide as the
band is tall times the wheel's own aspect.
Pattern.png: a seamless tile that the settings screen scrolls behind its panel.
ShopChest.png, ShopBoostPack.png: the pictures of the shop's cash chest and boost pack, which the
project names as the image loader's icons of the trunk settings' items.
CurrencyPremium.png, CurrencyCash.png: the currency icons of the trunk opening's amount cards, the
atlas's premium and cash cells on their own (the trunk settings name them by currency kind).
The pictures are square with sides a power of two.

Shapes are white or light where the scenes tint them (panels, buttons, bars) and coloured where
they are icons. Edges are smoothed by 4x4 supersampling."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersamples per pixel edge


def write_png(path, width, height, pixels):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixels[y * width + x])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [(0, 0, 0, 0)] * (width * height)

    def blend(self, x, y, rgba, coverage):
        if coverage <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = rgba
        a = a * coverage / 255.0
        dr, dg, db, da = self.px[y * self.w + x]
        da /= 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        mix = lambda s, d: int(round((s * a + d * da * (1 - a)) / oa))
        self.px[y * self.w + x] = (mix(r, dr), mix(g, dg), mix(b, db), int(round(oa * 255)))

    def shape(self, inside, rgba, box):
        """Fills where inside(x, y) holds (x, y in pixels, y down) within box = (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = box
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                self.blend(x, y, rgba, hits / (SS * SS))

    def round_rect(self, x0, y0, x1, y1, radius, rgba):
        def inside(x, y):
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
        self.shape(inside, rgba, (x0, y0, x1, y1))

    def circle(self, cx, cy, radius, rgba):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2, rgba,
                   (cx - radius, cy - radius, cx + radius, cy + radius))

    def polygon(self, points, rgba):
        def inside(x, y):
            odd = False
            j = len(points) - 1
            for i in range(len(points)):
                (xi, yi), (xj, yj) = points[i], points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    odd = not odd
                j = i
            return odd
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape(inside, rgba, (min(xs), min(ys), max(xs), max(ys)))


WHITE = (255, 255, 255, 255)
EDGE = (205, 210, 220, 255)
DARK = (40, 44, 56, 255)
GOLD = (248, 196, 40, 255)
GOLD_DARK = (176, 120, 20, 255)
GREEN = (70, 170, 80, 255)
GREEN_DARK = (30, 110, 50, 255)
RED = (225, 60, 50, 255)
BLUE = (70, 150, 235, 255)
BLUE_DARK = (30, 80, 170, 255)
BROWN = (150, 90, 45, 255)
BROWN_DARK = (95, 55, 25, 255)


def panel(c, x, y):
    # A white card with a light rim: 16-pixel nine-slice borders.
    c.round_rect(x + 1, y + 1, x + 63, y + 63, 14, EDGE)
    c.round_rect(x + 4, y + 4, x + 60, y + 60, 11, WHITE)


def button(c, x, y):
    # A raised button: a darker lip below, 20-pixel borders.
    c.round_rect(x + 1, y + 5, x + 63, y + 63, 18, EDGE)
    c.round_rect(x + 1, y + 1, x + 63, y + 57, 18, WHITE)


def bar(c, x, y):
    c.round_rect(x + 2, y + 20, x + 62, y + 44, 12, WHITE)


def badge(c, x, y):
    c.circle(x + 32, y + 32, 28, WHITE)
    c.circle(x + 32, y + 32, 23, RED)


def cash(c, x, y):
    c.round_rect(x + 4, y + 14, x + 60, y + 50, 6, GREEN_DARK)
    c.round_rect(x + 8, y + 18, x + 56, y + 46, 4, GREEN)
    c.circle(x + 32, y + 32, 10, GREEN_DARK)
    c.circle(x + 32, y + 32, 6, GREEN)


def premium(c, x, y):
    c.polygon([(x + 32, y + 58), (x + 6, y + 26), (x + 16, y + 10), (x + 48, y + 10), (x + 58, y + 26)], BLUE_DARK)
    c.polygon([(x + 32, y + 50), (x + 13, y + 26), (x + 20, y + 15), (x + 44, y + 15), (x + 51, y + 26)], BLUE)


def trunk(c, x, y):
    c.round_rect(x + 6, y + 14, x + 58, y + 56, 6, BROWN_DARK)
    c.round_rect(x + 10, y + 18, x + 54, y + 52, 4, BROWN)
    c.round_rect(x + 6, y + 28, x + 58, y + 33, 1, BROWN_DARK)
    c.round_rect(x + 27, y + 24, x + 37, y + 38, 2, GOLD)


def boost(c, x, y):
    c.polygon([(x + 38, y + 4), (x + 12, y + 36), (x + 30, y + 36), (x + 24, y + 60), (x + 52, y + 26), (x + 34, y + 26)], GOLD_DARK)
    c.polygon([(x + 36, y + 10), (x + 16, y + 33), (x + 33, y + 33), (x + 28, y + 52), (x + 48, y + 29), (x + 31, y + 29)], GOLD)


def districts(c, x, y):
    c.round_rect(x + 6, y + 24, x + 28, y + 58, 2, DARK)
    c.round_rect(x + 32, y + 8, x + 58, y + 58, 2, DARK)
    for wy in range(14, 54, 10):
        c.round_rect(x + 37, y + wy, x + 43, y + wy + 5, 1, GOLD)
        c.round_rect(x + 47, y + wy, x + 53, y + wy + 5, 1, GOLD)
    for wy in range(30, 54, 10):
        c.round_rect(x + 11, y + wy, x + 23, y + wy + 5, 1, GOLD)


def cabbies(c, x, y):
    c.circle(x + 32, y + 24, 12, DARK)
    c.round_rect(x + 12, y + 40, x + 52, y + 62, 10, DARK)
    c.round_rect(x + 18, y + 8, x + 46, y + 16, 3, GOLD)


def shop(c, x, y):
    c.round_rect(x + 10, y + 22, x + 54, y + 60, 5, DARK)
    c.shape(lambda px, py: 9 <= math.hypot(px - (x + 32), py - (y + 22)) <= 14 and py <= y + 22, DARK, (x + 10, y + 4, x + 54, y + 24))


def home(c, x, y):
    c.polygon([(x + 32, y + 6), (x + 4, y + 32), (x + 60, y + 32)], DARK)
    c.round_rect(x + 12, y + 30, x + 52, y + 60, 2, DARK)
    c.round_rect(x + 27, y + 42, x + 37, y + 60, 1, GOLD)


def glow(c, x, y):
    # A soft round light, for highlights behind icons.
    for r in range(30, 0, -2):
        c.circle(x + 32, y + 32, r, (255, 255, 255, int(40 * (1 - r / 31.0)) + 8))


def gear(c, x, y):
    # The settings entry: a cog of eight teeth around a ring.
    cx, cy = x + 32, y + 32
    for i in range(8):
        a = i * math.pi / 4
        px, py = math.cos(a), math.sin(a)
        qx, qy = -py, px
        c.polygon([(cx + px * 16 + qx * 6, cy + py * 16 + qy * 6), (cx + px * 28 + qx * 5, cy + py * 28 + qy * 5),
                   (cx + px * 28 - qx * 5, cy + py * 28 - qy * 5), (cx + px * 16 - qx * 6, cy + py * 16 - qy * 6)], WHITE)
    c.circle(cx, cy, 20, WHITE)
    c.circle(cx, cy, 8, DARK)


def close(c, x, y):
    # A cross in a round button.
    c.circle(x + 32, y + 32, 28, WHITE)
    for sign in (1, -1):
        c.polygon([(x + 32 - 14, y + 32 - 14 * sign - 4 * sign), (x + 32 - 14 - 4, y + 32 - 14 * sign),
                   (x + 32 + 14, y + 32 + 14 * sign + 4 * sign), (x + 32 + 14 + 4, y + 32 + 14 * sign)], DARK)


def star(c, x, y):
    # The prestige: a five-pointed star.
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        r = 29 if i % 2 == 0 else 12
        pts.append((x + 32 + r * math.cos(a), y + 34 + r * math.sin(a)))
    c.polygon(pts, GOLD_DARK)
    c.polygon([(x + 32 + (px - x - 32) * 0.78, y + 34 + (py - y - 34) * 0.78) for px, py in pts], GOLD)


def knob(c, x, y):
    # A slider's handle.
    c.circle(x + 32, y + 32, 26, EDGE)
    c.circle(x + 32, y + 32, 22, WHITE)


def check(c, x, y):
    # A toggle's tick.
    c.polygon([(x + 8, y + 34), (x + 18, y + 24), (x + 28, y + 36), (x + 48, y + 10), (x + 58, y + 20), (x + 28, y + 54)], WHITE)


def speaker(c, x, y):
    # Sound: a speaker with two waves.
    c.round_rect(x + 6, y + 24, x + 18, y + 40, 2, WHITE)
    c.polygon([(x + 16, y + 24), (x + 32, y + 10), (x + 32, y + 54), (x + 16, y + 40)], WHITE)
    for r in (14, 22):
        c.shape(lambda px, py, r=r: r - 3 <= math.hypot(px - x - 32, py - y - 32) <= r and px > x + 36
                and abs(py - y - 32) < (px - x - 32) * 1.2, WHITE, (x + 32, y + 4, x + 60, y + 60))


def info(c, x, y):
    # The details of an entry: an "i" in a round blue button.
    c.circle(x + 32, y + 32, 28, WHITE)
    c.circle(x + 32, y + 32, 24, BLUE)
    c.circle(x + 32, y + 18, 5, WHITE)
    c.round_rect(x + 27, y + 27, x + 37, y + 50, 2, WHITE)


CELLS = [panel, button, bar, badge, cash, premium, trunk, boost,
         districts, cabbies, shop, home, glow, gear, close, star,
         knob, check, speaker, info]


def atlas():
    c = Canvas(512, 512)
    for i, draw in enumerate(CELLS):
        draw(c, 64 * (i % 8), 64 * (i // 8))
    return c


def pattern():
    """A tile of faint diagonal stripes and dots that repeats seamlessly: the settings screen
    scrolls it behind its panel."""
    side = 64
    c = Canvas(side, side)
    for k in (-64, 0, 64):
        c.polygon([(k + 0, 0), (k + 16, 0), (k + 80, 64), (k + 64, 64)], (255, 255, 255, 40))
    c.circle(48, 16, 5, (255, 255, 255, 60))
    c.circle(16, 48, 5, (255, 255, 255, 60))
    return c


# Which of the seven segments (a top, b top right, c bottom right, d bottom, e bottom left,
# f top left, g middle) each digit lights.
SEGMENTS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]


def digits():
    side = 256
    band = side / 10.0
    c = Canvas(side, side)
    # A wheel is about 34 x 60: the band (256 x 25.6) is drawn on it squeezed across, so shapes
    # are drawn wide here and come out upright there.
    sx = side / 34.0
    sy = band / 60.0
    for d in range(10):
        top = (9 - d) * band  # 0 at the bottom of the strip
        t = 6  # stroke, in wheel pixels
        x0, x1 = 7, 27
        y0, ym, y1 = 8, 30, 52
        parts = {
            "a": (x0, y0, x1, y0 + t), "g": (x0, ym - t / 2, x1, ym + t / 2), "d": (x0, y1 - t, x1, y1),
            "f": (x0, y0, x0 + t, ym), "b": (x1 - t, y0, x1, ym),
            "e": (x0, ym, x0 + t, y1), "c": (x1 - t, ym, x1, y1),
        }
        for s in SEGMENTS[d]:
            px0, py0, px1, py1 = parts[s]
            c.round_rect(px0 * sx, top + py0 * sy, px1 * sx, top + py1 * sy, 0.5, WHITE)
    return c


def shop_chest():
    """The shop's cash chest: an open chest full of banknotes under a gold rim (128 x 128)."""
    c = Canvas(128, 128)
    c.round_rect(14, 56, 114, 116, 10, BROWN_DARK)
    c.round_rect(20, 62, 108, 110, 7, BROWN)
    for k, x in enumerate((26, 46, 66, 86)):
        tilt = (k - 1.5) * 3
        c.polygon([(x + tilt, 34), (x + 22 + tilt, 30), (x + 24, 64), (x + 2, 66)], GREEN_DARK)
        c.polygon([(x + 3 + tilt, 37), (x + 19 + tilt, 34), (x + 21, 61), (x + 5, 63)], GREEN)
    c.round_rect(10, 54, 118, 66, 4, GOLD_DARK)
    c.round_rect(14, 56, 114, 63, 3, GOLD)
    c.round_rect(54, 72, 74, 96, 4, GOLD_DARK)
    c.round_rect(58, 76, 70, 92, 3, GOLD)
    return c


def shop_boost_pack():
    """The shop's boost pack: a gold coin stamped with the boost's bolt (128 x 128)."""
    c = Canvas(128, 128)
    c.circle(64, 64, 56, GOLD_DARK)
    c.circle(64, 64, 48, GOLD)
    c.circle(64, 64, 40, (252, 218, 96, 255))
    c.polygon([(74, 20), (40, 70), (60, 70), (52, 108), (88, 56), (68, 56)], GOLD_DARK)
    c.polygon([(72, 30), (46, 66), (63, 66), (57, 96), (82, 60), (64, 60)], WHITE)
    return c


if __name__ == "__main__":
    write_png(os.path.join(HERE, "ShopChest.png"), 128, 128, shop_chest().px)
    write_png(os.path.join(HERE, "ShopBoostPack.png"), 128, 128, shop_boost_pack().px)
    for name, draw in (("CurrencyPremium.png", premium), ("CurrencyCash.png", cash)):
        c = Canvas(64, 64)
        draw(c, 0, 0)
        write_png(os.path.join(HERE, name), 64, 64, c.px)
    a = atlas()
    write_png(os.path.join(HERE, "UiAtlas.png"), a.w, a.h, a.px)
    d = digits()
    write_png(os.path.join(HERE, "Digits.png"), d.w, d.h, d.px)
    p = pattern()
    write_png(os.path.join(HERE, "Pattern.png"), p.w, p.h, p.px)
    for i, draw in enumerate(CELLS):
        print(f"{draw.__name__}: [{64 * (i % 8)}, {512 - 64 * (i // 8 + 1)}, 64, 64]")
