#!/usr/bin/env python3
"""Writes the UI kit's sprites (RGBA PNGs) next to this script: a rounded panel, a rounded button,
a progress bar track and fill, and a trunk placeholder icon. The files are kept in the repository;
run this only when a picture is meant to change."""
import os
import struct
import zlib


def write_png(path, width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def rounded(size, radius, fill, edge=None, edge_width=0):
    """A square of `size` pixels with corners of `radius`, an optional darker rim; sliced by 9-slice borders."""
    def pixel(x, y):
        # Distance into the nearest corner circle, 0 inside the straight parts.
        cx = min(max(x + 0.5, radius), size - radius)
        cy = min(max(y + 0.5, radius), size - radius)
        d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
        if d > radius:
            return (0, 0, 0, 0)
        alpha = 255 if d <= radius - 1 else int(255 * (radius - d))
        inner = min(x, y, size - 1 - x, size - 1 - y)
        colour = edge if edge is not None and (d > radius - edge_width or inner < edge_width) else fill
        return (*colour, alpha)
    return pixel


def trunk_icon(x, y):
    # A chest: a brown box with a darker lid line and a gold lock.
    if not (8 <= x < 56 and 12 <= y < 52):
        return (0, 0, 0, 0)
    if 28 <= x < 36 and 26 <= y < 36:
        return (240, 200, 60, 255)
    if 30 <= y < 33:
        return (90, 50, 25, 255)
    return (150, 90, 45, 255)


here = os.path.dirname(os.path.abspath(__file__))
write_png(os.path.join(here, "Panel.png"), 48, 48, rounded(48, 12, (250, 246, 236), (120, 96, 70), 3))
write_png(os.path.join(here, "Button.png"), 48, 48, rounded(48, 14, (255, 196, 40), (196, 128, 20), 3))
write_png(os.path.join(here, "BarTrack.png"), 24, 24, rounded(24, 8, (70, 60, 55)))
write_png(os.path.join(here, "BarFill.png"), 24, 24, rounded(24, 8, (90, 200, 90)))
write_png(os.path.join(here, "TrunkIcon.png"), 64, 64, trunk_icon)
