#!/usr/bin/env python3
"""Draws a portrait for every cabbie and a picture for every district of the game's master data
into the PNG files beside this script (run from anywhere; the PNGs are kept in the repository, so
this runs only when a picture is meant to change).

Cabbies/<art name>.png: the portrait the image loader finds under Images/Cabbies/ (a cabbie's
"artName", or the default art of cabbieArtDefaults.json for a cabbie without one).
Portraits/<alt art name>.png: the second portrait kind under Images/Portraits/ ("altArtName" or the
default alternative).
Districts/<image name>.png: a district's picture under Images/Districts/ (its "imageName").
Content/Game/project.json lists each PNG as a texture resource under that path.

Every picture is 128 x 128 pixels, drawn on a 100-unit square so the shapes read at card size:
large, flat, high-contrast forms with a dark outline colour. A definition without a look of its
own here gets a generic one (and the script says so), so new data never lacks a picture. Edges
are smoothed by 3x3 supersampling."""
import json
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "MasterData")
SIZE = 128
SS = 3  # supersamples per pixel edge
UNIT = SIZE / 100.0

INK = (38, 32, 44, 255)
WHITE = (255, 255, 255, 255)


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
    """Shapes in units of a 100-wide square, y down."""

    def __init__(self):
        self.px = [(0, 0, 0, 0)] * (SIZE * SIZE)

    def blend(self, x, y, rgba, coverage):
        r, g, b, a = rgba
        a = a * coverage / 255.0
        dr, dg, db, da = self.px[y * SIZE + x]
        da /= 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        mix = lambda s, d: int(round((s * a + d * da * (1 - a)) / oa))
        self.px[y * SIZE + x] = (mix(r, dr), mix(g, dg), mix(b, db), int(round(oa * 255)))

    def shape(self, inside, rgba, box):
        """Fills where inside(u, v) holds, within box = (u0, v0, u1, v1) in units."""
        x0, y0 = int(max(0, box[0] * UNIT - 1)), int(max(0, box[1] * UNIT - 1))
        x1, y1 = int(min(SIZE, math.ceil(box[2] * UNIT + 1))), int(min(SIZE, math.ceil(box[3] * UNIT + 1)))
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside((x + (sx + 0.5) / SS) / UNIT, (y + (sy + 0.5) / SS) / UNIT):
                            hits += 1
                if hits:
                    self.blend(x, y, rgba, hits / (SS * SS))

    def rect(self, u0, v0, u1, v1, rgba):
        self.shape(lambda u, v: u0 <= u <= u1 and v0 <= v <= v1, rgba, (u0, v0, u1, v1))

    def round_rect(self, u0, v0, u1, v1, radius, rgba):
        def inside(u, v):
            cu = min(max(u, u0 + radius), u1 - radius)
            cv = min(max(v, v0 + radius), v1 - radius)
            return u0 <= u <= u1 and v0 <= v <= v1 and (u - cu) ** 2 + (v - cv) ** 2 <= radius ** 2
        self.shape(inside, rgba, (u0, v0, u1, v1))

    def ellipse(self, cu, cv, ru, rv, rgba, clip=None):
        def inside(u, v):
            if clip is not None and not clip(u, v):
                return False
            return ((u - cu) / ru) ** 2 + ((v - cv) / rv) ** 2 <= 1
        self.shape(inside, rgba, (cu - ru, cv - rv, cu + ru, cv + rv))

    def circle(self, cu, cv, r, rgba):
        self.ellipse(cu, cv, r, r, rgba)

    def ring(self, cu, cv, r, width, rgba):
        self.shape(lambda u, v: (r - width) ** 2 <= (u - cu) ** 2 + (v - cv) ** 2 <= r ** 2, rgba,
                   (cu - r, cv - r, cu + r, cv + r))

    def polygon(self, points, rgba):
        def inside(u, v):
            hit = False
            j = len(points) - 1
            for i in range(len(points)):
                (ui, vi), (uj, vj) = points[i], points[j]
                if (vi > v) != (vj > v) and u < (uj - ui) * (v - vi) / (vj - vi) + ui:
                    hit = not hit
                j = i
            return hit
        us = [p[0] for p in points]
        vs = [p[1] for p in points]
        self.shape(inside, rgba, (min(us), min(vs), max(us), max(vs)))

    def line(self, u0, v0, u1, v1, width, rgba):
        du, dv = u1 - u0, v1 - v0
        length = math.hypot(du, dv) or 1.0
        nu, nv = -dv / length * width / 2, du / length * width / 2
        self.polygon([(u0 + nu, v0 + nv), (u1 + nu, v1 + nv), (u1 - nu, v1 - nv), (u0 - nu, v0 - nv)], rgba)

    def save(self, path):
        write_png(path, SIZE, SIZE, self.px)


def shade(rgba, f):
    r, g, b, a = rgba
    k = lambda c: max(0, min(255, int(round(c * f if f < 1 else c + (255 - c) * (f - 1)))))
    return (k(r), k(g), k(b), a)


def hex_colour(text):
    text = text.lstrip("#")
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), 255)


# ---- cabbies -------------------------------------------------------------------------------------

# A look per cabbie id: backdrop, skin, hair colour and style, cap colour, jacket, extras.
CABBIE_LOOKS = {
    "ann": dict(backdrop="#F2A541", skin="#F1C7A5", hair="#B5472C", style="bun", cap="#2F8F5B",
                jacket="#2F8F5B", shirt="#FFFFFF", extras=["earrings", "smile"]),
    "bo": dict(backdrop="#4F86C6", skin="#8D5A3B", hair="#1E1A1D", style="short", cap="#F6C90E",
               jacket="#C0392B", shirt="#F4F1E8", extras=["beard", "smile"]),
    "cy": dict(backdrop="#7E57C2", skin="#E8B48F", hair="#D9D4CF", style="side", cap="#3B3B58",
               jacket="#3B3B58", shirt="#F6C90E", extras=["glasses", "moustache"]),
}
GENERIC_LOOK = dict(backdrop="#9AA5B1", skin="#E0B894", hair="#5B4636", style="short", cap="#F6C90E",
                    jacket="#56606B", shirt="#FFFFFF", extras=["smile"])


def draw_cabbie(look, silhouette=False):
    c = Canvas()
    col = {k: hex_colour(v) for k, v in look.items() if isinstance(v, str) and v.startswith("#")}
    back = col["backdrop"]
    c.round_rect(0, 0, 100, 100, 14, back)
    c.circle(50, 44, 40, shade(back, 1.25))
    if silhouette:
        dark = shade(back, 0.45)
        c.ellipse(50, 104, 42, 30, dark)
        c.ellipse(50, 47, 21, 25, dark)
        c.round_rect(26, 18, 74, 34, 8, dark)
        c.rect(22, 31, 78, 36, dark)
        # A question mark on the face: an open ring, a stem and a dot.
        light = shade(back, 1.35)
        def hook(u, v):
            d = math.hypot(u - 50, v - 42)
            angle = math.degrees(math.atan2(v - 42, u - 50))
            return 4 <= d <= 8.5 and not (60 < angle < 170)
        c.shape(hook, light, (40, 32, 60, 52))
        c.rect(47.8, 49, 52.2, 56, light)
        c.circle(50, 61, 2.6, light)
        return c
    skin, hair, cap, jacket, shirt = col["skin"], col["hair"], col["cap"], col["jacket"], col["shirt"]
    style, extras = look["style"], look["extras"]
    # Hair behind the head.
    if style == "bun":
        c.ellipse(50, 52, 27, 30, hair)
        c.circle(50, 17, 10, hair)
    # Body: shoulders, collar, neck.
    c.ellipse(50, 104, 44, 32, INK)
    c.ellipse(50, 104, 42, 30, jacket)
    c.polygon([(40, 74), (60, 74), (50, 92)], shirt)
    c.line(40, 74, 50, 92, 2.2, shade(jacket, 0.6))
    c.line(60, 74, 50, 92, 2.2, shade(jacket, 0.6))
    c.rect(43, 62, 57, 78, shade(skin, 0.85))
    # Head and ears.
    c.circle(28.5, 50, 5, shade(skin, 0.9))
    c.circle(71.5, 50, 5, shade(skin, 0.9))
    c.ellipse(50, 49, 21, 24, INK)
    c.ellipse(50, 49, 19.5, 22.5, skin)
    c.ellipse(40, 58, 4, 2.5, shade((235, 120, 110, 255), 1.0)[:3] + (70,))
    c.ellipse(60, 58, 4, 2.5, (235, 120, 110, 70))
    # Hair at the sides and front.
    if style == "bun":
        c.ellipse(31, 46, 4, 11, hair)
        c.ellipse(69, 46, 4, 11, hair)
    elif style == "short":
        c.ellipse(31.5, 44, 3.5, 7, hair)
        c.ellipse(68.5, 44, 3.5, 7, hair)
    elif style == "side":
        c.ellipse(31, 46, 4.5, 9, hair)
        c.ellipse(69, 46, 4.5, 9, hair)
    # Eyes and brows.
    for side in (-1, 1):
        ex = 50 + side * 8.5
        c.ellipse(ex, 49, 3.2, 3.6, WHITE)
        c.circle(ex + 0.6, 49.5, 2.1, INK)
        c.circle(ex + 1.2, 48.6, 0.7, WHITE)
        c.line(ex - 4, 43.5 - side * 0.2, ex + 4, 43.0 + side * 0.2, 1.8, shade(hair, 0.8) if style != "side" else INK)
    c.ellipse(50, 56, 2.4, 2.0, shade(skin, 0.8))  # nose
    if "glasses" in extras:
        for side in (-1, 1):
            c.ring(50 + side * 8.5, 49.5, 6, 1.3, INK)
        c.line(47.5, 48.5, 52.5, 48.5, 1.2, INK)
    if "beard" in extras:
        c.ellipse(50, 63, 17, 10, hair, clip=lambda u, v: v > 59)
        c.ellipse(50, 64, 6, 2.5, skin)
    if "moustache" in extras:
        c.ellipse(45.5, 60.5, 5, 2.2, hair)
        c.ellipse(54.5, 60.5, 5, 2.2, hair)
    if "smile" in extras:
        c.ellipse(50, 61.5, 6, 4, (120, 40, 50, 255), clip=lambda u, v: v > 61.5)
        c.ellipse(50, 61.5, 4.2, 1.6, (255, 255, 255, 230), clip=lambda u, v: v > 61.5)
    elif "moustache" not in extras:
        c.line(46, 63, 54, 63, 1.5, INK)
    if "earrings" in extras:
        c.circle(28.5, 56, 2, (246, 201, 14, 255))
        c.circle(71.5, 56, 2, (246, 201, 14, 255))
    # The cab cap: crown, checker band and visor.
    c.ellipse(50, 30, 23, 13, INK, clip=lambda u, v: v < 33)
    c.ellipse(50, 30, 21.5, 11.5, cap, clip=lambda u, v: v < 33)
    c.rect(28.5, 29, 71.5, 35, INK)
    for i in range(10):
        for row in range(2):
            colour = (250, 250, 250, 255) if (i + row) % 2 == 0 else (30, 30, 30, 255)
            c.rect(29.5 + i * 4.1, 29.7 + row * 2.5, 29.5 + (i + 1) * 4.1, 29.7 + (row + 1) * 2.5, colour)
    c.ellipse(50, 36, 20, 3.6, shade(cap, 0.55))
    c.circle(50, 24, 3, (246, 201, 14, 255))
    return c


# ---- districts -----------------------------------------------------------------------------------

def sky(c, top, bottom):
    for i in range(10):
        t = i / 9.0
        colour = tuple(int(round(top[k] + (bottom[k] - top[k]) * t)) for k in range(3)) + (255,)
        c.rect(0, i * 10, 100, i * 10 + 10.5, colour)


def frame(c):
    # Rounded corners cut from the square and a dark border, so every picture sits on the card alike.
    mask = Canvas()
    mask.round_rect(0, 0, 100, 100, 12, WHITE)
    c.px = [(r, g, b, a * m[3] // 255) for (r, g, b, a), m in zip(c.px, mask.px)]
    c.shape(lambda u, v: not (3.5 <= u <= 96.5 and 3.5 <= v <= 96.5) or
            min(u, 100 - u) < 12 and min(v, 100 - v) < 12 and (min(u, 100 - u) - 12) ** 2 + (min(v, 100 - v) - 12) ** 2 > 8.5 ** 2,
            INK, (0, 0, 100, 100))
    c.px = [(r, g, b, a * m[3] // 255) for (r, g, b, a), m in zip(c.px, mask.px)]


def draw_market():
    c = Canvas()
    sky(c, (120, 190, 240), (200, 230, 250))
    c.circle(82, 18, 8, (255, 214, 90, 255))
    c.rect(0, 72, 100, 100, (196, 160, 120, 255))
    for i in range(5):
        c.rect(i * 22, 84, i * 22 + 11, 100, (180, 140, 100, 255))
    stalls = [(6, (214, 69, 65, 255)), (38, (46, 134, 193, 255)), (70, (241, 196, 15, 255))]
    for x, colour in stalls:
        c.rect(x + 1, 50, x + 3, 80, INK)
        c.rect(x + 23, 50, x + 25, 80, INK)
        c.rect(x, 64, x + 26, 78, (139, 94, 60, 255))
        for k, fruit in enumerate([(230, 80, 60, 255), (250, 170, 40, 255), (120, 190, 70, 255)]):
            for j in range(2):
                c.circle(x + 5 + k * 8 + j * 3, 63 - j * 2, 2.8, fruit)
        for s in range(4):
            stripe = colour if s % 2 == 0 else WHITE
            c.polygon([(x - 2 + s * 7.5, 40), (x + 5.5 + s * 7.5, 40), (x + 5.5 + s * 7.5, 50), (x - 2 + s * 7.5, 50)], stripe)
        for s in range(4):
            c.circle(x + 1.75 + s * 7.5, 50, 3.75, colour if s % 2 == 0 else WHITE)
        c.line(x - 2, 40, x + 28, 40, 1.5, INK)
    frame(c)
    return c


def draw_cathedral():
    c = Canvas()
    sky(c, (70, 110, 190), (170, 200, 240))
    stone, dark = (222, 206, 176, 255), (170, 150, 120, 255)
    c.rect(0, 86, 100, 100, (110, 160, 90, 255))
    c.polygon([(44, 8), (50, -2), (56, 8)], INK)
    c.polygon([(40, 40), (50, 6), (60, 40)], dark)
    c.rect(38, 38, 62, 88, stone)
    c.rect(14, 50, 38, 88, shade(stone, 0.92))
    c.rect(62, 50, 86, 88, shade(stone, 0.92))
    c.polygon([(12, 52), (26, 36), (40, 52)], dark)
    c.polygon([(60, 52), (74, 36), (88, 52)], dark)
    c.circle(50, 50, 8, INK)
    c.circle(50, 50, 6.8, (60, 90, 170, 255))
    for k in range(8):
        a = k * math.pi / 4
        c.line(50, 50, 50 + 6.5 * math.cos(a), 50 + 6.5 * math.sin(a), 1.1, (240, 200, 80, 255))
    c.circle(50, 50, 2, (200, 60, 60, 255))
    c.round_rect(44, 68, 56, 88, 6, (90, 60, 40, 255))
    for x in (20, 72):
        c.round_rect(x, 60, x + 8, 74, 4, (60, 90, 170, 255))
    c.line(50, -2, 50, 10, 1.4, (240, 200, 80, 255))
    c.line(46.5, 2, 53.5, 2, 1.4, (240, 200, 80, 255))
    frame(c)
    return c


def draw_piers():
    c = Canvas()
    sky(c, (250, 170, 120), (255, 220, 170))
    c.circle(70, 40, 12, (255, 240, 200, 255))
    for i in range(5):
        c.rect(0, 48 + i * 11, 100, 59 + i * 11, (40 + i * 6, 110 + i * 8, 170 + i * 10, 255))
    for i in range(6):
        c.line(8 + i * 16, 60 + (i % 3) * 10, 16 + i * 16, 60 + (i % 3) * 10, 1.5, (220, 240, 255, 200))
    wood = (133, 87, 55, 255)
    c.polygon([(0, 66), (62, 58), (62, 64), (0, 74)], wood)
    for x in (8, 22, 36, 50, 60):
        y = 66 - x * 0.13
        c.rect(x - 1.8, y, x + 1.8, y + 22, shade(wood, 0.7))
    # A boat at the pier.
    c.polygon([(58, 72), (94, 72), (88, 82), (64, 82)], (200, 60, 50, 255))
    c.rect(58, 70, 94, 73, WHITE)
    c.rect(74, 50, 76, 72, INK)
    c.polygon([(76, 50), (76, 68), (90, 68)], WHITE)
    # Gulls.
    for x, y in ((20, 22), (32, 16)):
        c.line(x - 5, y - 2, x, y + 1, 1.4, INK)
        c.line(x, y + 1, x + 5, y - 2, 1.4, INK)
    frame(c)
    return c


def draw_warehouses():
    c = Canvas()
    sky(c, (140, 170, 200), (210, 222, 232))
    c.rect(0, 84, 100, 100, (90, 90, 96, 255))
    brick = (176, 84, 56, 255)
    for x, w, h in ((4, 40, 40), (48, 48, 32)):
        top = 84 - h
        c.rect(x, top, x + w, 84, brick)
        teeth = 3
        tw = w / teeth
        for t in range(teeth):
            c.polygon([(x + t * tw, top), (x + t * tw, top - 9), (x + (t + 1) * tw, top)], shade(brick, 0.75))
            c.rect(x + t * tw, top - 9, x + t * tw + 1.5, top, (120, 170, 200, 255))
        for row in range(int(h / 6)):
            c.rect(x, top + 3 + row * 6, x + w, top + 3.6 + row * 6, shade(brick, 0.8))
        c.rect(x + w / 2 - 7, 66, x + w / 2 + 7, 84, (70, 70, 78, 255))
        for k in range(4):
            c.rect(x + w / 2 - 7, 68 + k * 4, x + w / 2 + 7, 68.8 + k * 4, (100, 100, 110, 255))
    # A crane over the yard.
    yellow = (246, 190, 20, 255)
    c.rect(86, 12, 89, 84, yellow)
    c.rect(40, 12, 96, 15, yellow)
    c.line(87.5, 4, 96, 13.5, 1.4, INK)
    c.line(87.5, 4, 44, 13.5, 1.4, INK)
    c.line(56, 15, 56, 36, 0.9, INK)
    c.rect(51, 36, 61, 44, (52, 120, 170, 255))
    frame(c)
    return c


def draw_generic_district():
    c = Canvas()
    sky(c, (150, 190, 220), (220, 235, 245))
    c.rect(0, 80, 100, 100, (120, 150, 100, 255))
    for x, h, colour in ((8, 34, (200, 120, 90, 255)), (34, 48, (120, 140, 180, 255)), (62, 40, (220, 190, 120, 255))):
        c.rect(x, 82 - h, x + 24, 82, colour)
        for row in range(int(h / 10)):
            for col in range(3):
                c.rect(x + 3 + col * 7, 86 - h + row * 10, x + 7 + col * 7, 91 - h + row * 10, (250, 240, 200, 255))
    frame(c)
    return c


DISTRICT_LOOKS = {"market": draw_market, "cathedral": draw_cathedral, "piers": draw_piers, "warehouses": draw_warehouses}


def definitions(folder):
    path = os.path.join(DATA, folder)
    for name in sorted(os.listdir(path)):
        if name.endswith(".json"):
            with open(os.path.join(path, name)) as f:
                yield name[:-5], json.load(f)


def main():
    with open(os.path.join(DATA, "Common", "cabbieArtDefaults.json")) as f:
        defaults = json.load(f)
    written = []

    def save(canvas, folder, name):
        os.makedirs(os.path.join(HERE, folder), exist_ok=True)
        canvas.save(os.path.join(HERE, folder, name + ".png"))
        written.append(folder + "/" + name + ".png")

    for cid, d in definitions("cabbieDefinitions"):
        look = CABBIE_LOOKS.get(cid)
        if look is None:
            print("make_portraits: no look of its own for the cabbie %s; it gets the generic one" % cid)
            look = GENERIC_LOOK
        if d.get("artName"):
            save(draw_cabbie(look), "Cabbies", d["artName"])
        if d.get("altArtName"):
            save(draw_cabbie(look), "Portraits", d["altArtName"])
    save(draw_cabbie(GENERIC_LOOK, silhouette=True), "Cabbies", defaults["artName"])
    save(draw_cabbie(dict(GENERIC_LOOK, backdrop="#C9B79C"), silhouette=True), "Portraits", defaults["altArtName"])
    for did, d in definitions("districtDefinitions"):
        draw = DISTRICT_LOOKS.get(did)
        if draw is None:
            print("make_portraits: no look of its own for the district %s; it gets the generic one" % did)
            draw = draw_generic_district
        save(draw(), "Districts", d["imageName"])
    for w in written:
        print("wrote", w)


if __name__ == "__main__":
    main()
