#!/usr/bin/env python3
"""Writes the demo's sounds into Content/Sounds as 16-bit PCM WAV files (run from anywhere; the
files are kept in the repository, so this runs only when a sound is meant to change)."""
import math
import os
import struct


def write_wav(path, rate, samples):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def horn(rate, seconds):
    # Two notes a third apart, as a car horn sounds, with short fades against clicks.
    out = []
    count = int(rate * seconds)
    fade = int(rate * 0.02)
    for i in range(count):
        t = i / rate
        level = min(1.0, i / fade, (count - 1 - i) / fade)
        tone = math.sin(2 * math.pi * 392 * t) + math.sin(2 * math.pi * 494 * t)
        out.append(0.3 * level * math.copysign(min(1.0, abs(tone) * 1.5), tone))
    return out


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Sounds")
    os.makedirs(folder, exist_ok=True)
    write_wav(os.path.join(folder, "Horn.wav"), 22050, horn(22050, 0.4))


if __name__ == "__main__":
    main()
