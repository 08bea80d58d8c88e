#!/usr/bin/env python3
"""Writes the font target's seeds that carry real font bytes: a stored dynamic Font (the layout of
Fuzz/Seeds/TextRendering_Font/dynamic-no-bytes) whose font data is a small TrueType font made
here from the format's tables (head, hhea, maxp, hmtx, cmap format 4, loca, glyf, name, post):
a box glyph for every printable ASCII character, an empty space. Each seed lays out a text in
rich-text markup (the target's layout input: a length byte, then the text). Run it again after
changing it; the seeds are checked in.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "Seeds", "TextRendering_Font")


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def box_glyph(x0, y0, x1, y1):
    # One contour of four on-curve points, coordinates as 16-bit deltas.
    points = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    data = struct.pack(">hhhhh", 1, x0, y0, x1, y1) + struct.pack(">HH", 3, 0) + bytes([1] * 4)
    px = py = 0
    xs, ys = b"", b""
    for x, y in points:
        xs += struct.pack(">h", x - px)
        ys += struct.pack(">h", y - py)
        px, py = x, y
    data += xs + ys
    return data + b"\0" * (-len(data) % 4)


def font():
    glyphs = [box_glyph(50, 0, 450, 700), b""]  # .notdef, space
    glyphs += [box_glyph(50, 0, 500 + (c % 7) * 10, 700) for c in range(0x21, 0x7F)]
    count = len(glyphs)
    glyf = b"".join(glyphs)
    offsets = [0]
    for g in glyphs:
        offsets.append(offsets[-1] + len(g))
    loca = struct.pack(">%dH" % len(offsets), *[o // 2 for o in offsets])
    hmtx = b"".join(struct.pack(">Hh", 500 if i == 0 else 250 if i == 1 else 600, 50 if i != 1 else 0) for i in range(count))

    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                       0, 0, 560, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 560, 1, 0, 0, 0, 0, 0, 0, 0, count)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, count, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)

    # cmap: one format 4 subtable (Windows, Unicode BMP): space, 0x21..0x7E, the final segment.
    segments = [(0x20, 0x20, 1 - 0x20), (0x21, 0x7E, 2 - 0x21), (0xFFFF, 0xFFFF, 1)]
    seg = len(segments)
    search = 2 * (1 << (seg.bit_length() - 1))
    sub = struct.pack(">HHHH", seg * 2, search, (seg.bit_length() - 1), seg * 2 - search)
    sub += b"".join(struct.pack(">H", e) for _, e, _ in segments) + struct.pack(">H", 0)
    sub += b"".join(struct.pack(">H", s) for s, _, _ in segments)
    sub += b"".join(struct.pack(">H", d & 0xFFFF) for _, _, d in segments)
    sub += b"\0\0" * seg
    sub = struct.pack(">HHH", 4, 6 + len(sub), 0) + sub
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub

    names = [(1, "Seed Sans"), (2, "Regular"), (4, "Seed Sans Regular"), (6, "SeedSans-Regular")]
    strings = b""
    records = b""
    for nid, text in names:
        raw = text.encode("utf-16-be")
        records += struct.pack(">HHHHHH", 3, 1, 0x409, nid, len(raw), len(strings))
        strings += raw
    name = struct.pack(">HHH", 0, len(names), 6 + len(records)) + records + strings

    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)

    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx,
              b"loca": loca, b"maxp": maxp, b"name": name, b"post": post}
    n = len(tables)
    search = 16 * (1 << (n.bit_length() - 1))
    directory = struct.pack(">IHHHH", 0x00010000, n, search, n.bit_length() - 1, n * 16 - search)
    offset = 12 + 16 * n
    body = b""
    for tag in sorted(tables):
        data = tables[tag]
        directory += tag + struct.pack(">III", checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    whole = directory + body
    adjust = (0xB1B0AFBA - checksum(whole)) & 0xFFFFFFFF
    at = whole.index(head) + 8
    return whole[:at] + struct.pack(">I", adjust) + whole[at + 4:]


def seed(text, ttf):
    with open(os.path.join(OUT, "dynamic-no-bytes"), "rb") as f:
        base = f.read()
    data_at = 0x45  # the font data's count, behind the pixel scale (kind byte included)
    assert base[data_at:data_at + 4] == b"\0\0\0\0"
    stored = base[:data_at] + struct.pack("<I", len(ttf)) + ttf + base[data_at + 4:]
    markup = text.encode("utf-8")
    return bytes([stored[0] | 2, len(markup)]) + markup + stored[1:]


if __name__ == "__main__":
    ttf = font()
    texts = {
        "dynamic-font-markup": "Taxi <b>fare</b>\tA V\n<size=20>12</size> <color=#ff8000aa>cab</color> <i><b>x</b></i>",
        "dynamic-font-quads": "<material=1>m</material><quad material=1 size=20 x=0.5 y=0 width=0.5 height=1>"
                              "<color=red>fare</color> <size=0>z</size> <b>open",
    }
    for name, text in texts.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(seed(text, ttf))
