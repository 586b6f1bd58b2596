#!/usr/bin/env python3
"""Writes the import sheet's provider pictures (16x16 RGBA PNG, the height
of the sheet's rows), our own
artwork: "import_1Password" (a key on a dark blue disc) and "import_Safari"
(a compass on a light blue disc).

Usage: gen-import-icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

from kvpng import png

SIZE = 16
SAMPLES = 4
# The shapes are drawn on a 32-unit grid and scaled to the picture.
SCALE = 32 / SIZE


def disc(x, y):
    return (x - 16) ** 2 + (y - 16) ** 2 <= 15 ** 2


def key(x, y):
    ring = 3.0 <= math.hypot(x - 11, y - 16) <= 6.0
    shaft = 16 <= x <= 26 and 14.5 <= y <= 17.5
    teeth = (20 <= x <= 22 or 24 <= x <= 26) and 17.5 <= y <= 21
    return ring or shaft or teeth


def needle(x, y):
    # A diamond from the upper right to the lower left of the disc.
    u = ((x - 16) + (16 - y)) / math.sqrt(2)
    v = ((x - 16) - (16 - y)) / math.sqrt(2)
    return abs(u) / 11 + abs(v) / 3 <= 1


def ring(x, y):
    return 12.5 <= math.hypot(x - 16, y - 16) <= 14


def coverage(test, x, y):
    hits = sum(test((x + (i + 0.5) / SAMPLES) * SCALE, (y + (j + 0.5) / SAMPLES) * SCALE)
               for i in range(SAMPLES) for j in range(SAMPLES))
    return hits / (SAMPLES * SAMPLES)


def picture(ground, ink, mark):
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            g = coverage(disc, x, y)
            i = coverage(mark, x, y)
            row += [round(a * (1 - i) + b * i) for a, b in zip(ground, ink)] + [round(255 * g)]
        rows.append(row)
    return png(SIZE, SIZE, rows)


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "import_1Password.png"), "wb") as out:
        out.write(picture((28, 60, 120), (250, 250, 250), key))
    with open(os.path.join(folder, "import_Safari.png"), "wb") as out:
        out.write(picture((90, 170, 235), (200, 30, 30), lambda x, y: needle(x, y) or ring(x, y)))


if __name__ == "__main__":
    main()
