#!/usr/bin/env python3
"""Writes the park terrain's PNG textures into Content/Terrain (run from anywhere; the files are
kept in the repository, so this runs only when a texture is meant to change): the lawn and path
layers and the grass blades the terrain scatters as details."""
import os
import random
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


def speckled(base, spread, seed):
    rng = random.Random(seed)
    noise = [[rng.uniform(-1, 1) for _ in range(64)] for _ in range(64)]

    def pixel(x, y):
        n = noise[y][x]
        return tuple(max(0, min(255, int(c + n * s))) for c, s in zip(base, spread))

    return pixel


def blades(x, y):
    # Five tapering blades on a transparent ground, tips at the top of the image (row 0).
    for centre, lean, tall in ((6, -3, 30), (13, 2, 26), (18, -1, 31), (24, 3, 24), (28, -2, 28)):
        t = (31 - y) / 31.0
        if t * 31 > tall:
            continue
        half = 1.6 * (1 - t * 31 / tall) + 0.3
        if abs(x - (centre + lean * t)) <= half:
            g = int(120 + 100 * t)
            return (40 + int(40 * t), g, 30, 255)
    return (60, 130, 40, 0)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "Lawn.png"), 64, 64, speckled((86, 140, 58), (14, 22, 10), 1))
    write_png(os.path.join(here, "Path.png"), 64, 64, speckled((168, 148, 112), (18, 16, 14), 2))
    write_png(os.path.join(here, "GrassBlades.png"), 32, 32, blades, alpha=True)


if __name__ == "__main__":
    main()
