#!/usr/bin/env python3
"""Writes the demo's PNG textures into Content/Textures (run from anywhere; the files are kept in
the repository, so this runs only when a texture is meant to change)."""
import os
import struct
import zlib


def write_png(path, width, height, pixel, alpha=False):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def facade(x, y):
    # Windows in a grid on a plaster wall: 4 x 4 windows per tile.
    cx, cy = x % 16, y % 16
    if 3 <= cx <= 12 and 4 <= cy <= 12:
        return (60, 90, 130) if cy > 6 else (150, 180, 210)
    return (200, 190, 170)


def asphalt(x, y):
    # A dashed centre line along the street's length.
    if 30 <= x <= 33 and (y // 8) % 2 == 0:
        return (235, 235, 235)
    return (70, 70, 75)


def drop(x, y):
    # A round drop of water: white, opaque in the middle and fading smoothly to nothing at the
    # rim, so a particle reads as a drop and not as a square.
    r = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5 / 16.0
    a = max(0.0, 1.0 - r) ** 1.5 if r < 1.0 else 0.0
    return (255, 255, 255, int(round(255 * min(1.0, a * 1.6))))


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Textures")
os.makedirs(here, exist_ok=True)
write_png(os.path.join(here, "Facade.png"), 64, 64, facade)
write_png(os.path.join(here, "Street.png"), 64, 64, asphalt)
write_png(os.path.join(here, "Drop.png"), 32, 32, drop, alpha=True)
