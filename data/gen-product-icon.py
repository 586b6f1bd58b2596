#!/usr/bin/env python3
"""Writes the product icon (a 64x64 RGBA PNG): a white padlock on a blue
rounded square, the picture the product's own windows and the controls it
adds to other programs' windows show.

Usage: gen-product-icon.py OUTPUT.png
"""
import sys

from kvpng import png

SIZE = 64
GROUND = (38, 92, 170)
INK = (255, 255, 255)
SAMPLES = 4  # per axis, for smooth edges


def in_ground(x, y):
    """A square of side 60 centred in the picture with corners of radius 12."""
    r, lo, hi = 12.0, 2.0, 62.0
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return lo <= x <= hi and lo <= y <= hi and (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_lock(x, y):
    """The padlock: a shackle (a half ring) over a body with a keyhole."""
    body = 17 <= x <= 47 and 30 <= y <= 52
    keyhole = ((x - 32) ** 2 + (y - 38) ** 2 <= 3.6 ** 2) or (30.5 <= x <= 33.5 and 38 <= y <= 46)
    d = ((x - 32) ** 2 + (y - 30) ** 2) ** 0.5
    shackle = y <= 30 and 8 <= d <= 13
    return (body and not keyhole) or shackle


def coverage(test, x, y):
    hits = 0
    for i in range(SAMPLES):
        for j in range(SAMPLES):
            if test(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def main():
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            ground = coverage(in_ground, x, y)
            ink = coverage(in_lock, x, y)
            colour = [round(g * (1 - ink) + i * ink) for g, i in zip(GROUND, INK)]
            row += colour + [round(255 * ground)]
        rows.append(row)
    with open(sys.argv[1], "wb") as out:
        out.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
