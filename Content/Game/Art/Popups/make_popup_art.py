#!/usr/bin/env python3
"""Draws the popups' pictures into the PNG files beside this script (kept in the repository; run
only when a picture is meant to change). It reuses the UI art script's canvas and PNG writer.

PopupAtlas.png: 256 x 256, 64-pixel cells (row 0 at the top); the popup scenes cut it with rects
from the bottom left: close [0, 192], star [64, 192], video [128, 192], sparkle [192, 192],
check [0, 128], ribbon [64, 128] (two cells wide), cabbie [192, 128], crown [0, 64].
ScratchCover.png: 64 x 64, the scratch card's cover; the card builds its scratch mask from this
texture's pixels, so it stays small and is its own texture.
TrunkOpen.png: 64 x 64, the opened trunk of the trunk opening screen (the screen unloads it).
AdArt.png: 256 x 128, the advertisement screen's art: a taxi billboard over the evening city (the
screen shows one of its art pictures while it waits for an advertisement)."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "UI"))
from make_ui_art import (BLUE, BROWN, BROWN_DARK, DARK, GOLD, GOLD_DARK, GREEN, RED, WHITE, Canvas,  # noqa: E402
                         write_png)

SILVER = (190, 196, 210, 255)
SILVER_DARK = (120, 128, 146, 255)
SKIN = (238, 196, 160, 255)
CAP = (40, 44, 56, 255)


def close(c, x, y):
    c.circle(x + 32, y + 32, 28, RED)
    for s in (1, -1):
        c.polygon([(x + 32 + s * 14 - 4, y + 18 - 0), (x + 32 + s * 14 + 4, y + 18 + 4), (x + 32 - s * 14 + 4, y + 46), (x + 32 - s * 14 - 4, y + 46 - 4)], WHITE)


def star(c, x, y):
    pts = []
    for i in range(10):
        r = 28 if i % 2 == 0 else 12
        a = -math.pi / 2 + i * math.pi / 5
        pts.append((x + 32 + r * math.cos(a), y + 34 + r * math.sin(a)))
    c.polygon(pts, WHITE)


def video(c, x, y):
    c.round_rect(x + 4, y + 12, x + 60, y + 52, 10, DARK)
    c.polygon([(x + 25, y + 21), (x + 25, y + 43), (x + 44, y + 32)], WHITE)


def sparkle(c, x, y):
    for r in range(26, 0, -2):
        c.circle(x + 32, y + 32, r, (255, 250, 220, int(60 * (1 - r / 27.0)) + 6))
    c.polygon([(x + 32, y + 4), (x + 36, y + 28), (x + 60, y + 32), (x + 36, y + 36), (x + 32, y + 60), (x + 28, y + 36), (x + 4, y + 32), (x + 28, y + 28)], WHITE)


def check(c, x, y):
    c.polygon([(x + 8, y + 34), (x + 16, y + 26), (x + 26, y + 36), (x + 48, y + 12), (x + 56, y + 20), (x + 26, y + 52)], WHITE)


def ribbon(c, x, y):
    c.polygon([(x + 2, y + 14), (x + 22, y + 14), (x + 14, y + 32), (x + 22, y + 50), (x + 2, y + 50)], GOLD_DARK)
    c.polygon([(x + 126, y + 14), (x + 106, y + 14), (x + 114, y + 32), (x + 106, y + 50), (x + 126, y + 50)], GOLD_DARK)
    c.round_rect(x + 14, y + 8, x + 114, y + 56, 4, GOLD)


def cabbie(c, x, y):
    # A driver's head and shoulders: the stand-in portrait while a cabbie's picture loads.
    c.round_rect(x + 10, y + 42, x + 54, y + 64, 12, BLUE)
    c.circle(x + 32, y + 28, 14, SKIN)
    c.round_rect(x + 16, y + 10, x + 48, y + 20, 4, CAP)
    c.round_rect(x + 14, y + 17, x + 50, y + 21, 2, CAP)


def crown(c, x, y):
    c.polygon([(x + 6, y + 50), (x + 6, y + 18), (x + 20, y + 32), (x + 32, y + 12), (x + 44, y + 32), (x + 58, y + 18), (x + 58, y + 50)], GOLD_DARK)
    c.polygon([(x + 10, y + 46), (x + 10, y + 26), (x + 20, y + 36), (x + 32, y + 20), (x + 44, y + 36), (x + 54, y + 26), (x + 54, y + 46)], GOLD)
    c.circle(x + 32, y + 38, 4, RED)


def atlas():
    c = Canvas(256, 256)
    for draw, (col, r) in ((close, (0, 0)), (star, (1, 0)), (video, (2, 0)), (sparkle, (3, 0)), (check, (0, 1)), (ribbon, (1, 1)),
                           (cabbie, (3, 1)), (crown, (0, 2))):
        draw(c, 64 * col, 64 * r)
    return c


def cover():
    # Silver foil with a few lighter streaks; opaque everywhere (the card scratches its alpha).
    c = Canvas(64, 64)
    c.round_rect(0, 0, 64, 64, 0.5, SILVER_DARK)
    c.round_rect(2, 2, 62, 62, 6, SILVER)
    for i in range(4):
        c.polygon([(4 + 16 * i, 60), (12 + 16 * i, 60), (24 + 16 * i, 4), (16 + 16 * i, 4)], (212, 218, 230, 255))
    return c


def trunk_open():
    c = Canvas(64, 64)
    c.polygon([(8, 30), (56, 30), (60, 8), (4, 8)], BROWN_DARK)
    c.round_rect(6, 28, 58, 58, 6, BROWN_DARK)
    c.round_rect(10, 32, 54, 54, 4, BROWN)
    c.circle(32, 26, 10, GOLD)
    c.circle(24, 22, 5, GREEN)
    c.circle(40, 21, 6, (240, 240, 250, 255))
    return c


def ad_art():
    c = Canvas(256, 128)
    c.round_rect(0, 0, 256, 128, 0.5, (40, 52, 96, 255))            # evening sky
    c.round_rect(0, 64, 256, 128, 0.5, (58, 70, 118, 255))
    for x, w, h in ((6, 30, 56), (40, 24, 40), (70, 34, 70), (182, 28, 60), (214, 36, 44)):
        c.round_rect(x, 128 - h, x + w, 128, 2, (28, 34, 60, 255))  # skyline
        for wy in range(128 - h + 8, 124, 12):
            c.round_rect(x + 6, wy, x + 10, wy + 5, 1, (250, 220, 120, 200))
    c.circle(222, 22, 12, (250, 240, 200, 255))                      # moon
    c.round_rect(92, 58, 168, 104, 10, GOLD)                         # the cab's body
    c.polygon([(106, 60), (116, 40), (146, 40), (156, 60)], GOLD)     # its cabin
    c.polygon([(112, 58), (120, 44), (130, 44), (130, 58)], (170, 210, 240, 255))
    c.polygon([(134, 58), (134, 44), (143, 44), (150, 58)], (170, 210, 240, 255))
    c.round_rect(122, 32, 140, 40, 2, DARK)                          # roof sign
    for x in range(96, 166, 12):
        c.round_rect(x, 80, x + 6, 86, 0.5, DARK)                   # the checker band
    for cx in (110, 152):
        c.circle(cx, 104, 11, DARK)
        c.circle(cx, 104, 5, SILVER)
    for cx, cy in ((40, 28), (60, 18), (196, 64)):                   # coins raining
        c.circle(cx, cy, 9, GOLD_DARK)
        c.circle(cx, cy, 7, GOLD)
    return c


if __name__ == "__main__":
    for name, pic in (("PopupAtlas.png", atlas()), ("ScratchCover.png", cover()), ("TrunkOpen.png", trunk_open()),
                      ("AdArt.png", ad_art())):
        write_png(os.path.join(HERE, name), pic.w, pic.h, pic.px)
