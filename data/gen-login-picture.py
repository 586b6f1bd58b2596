#!/usr/bin/env python3
"""Writes the generic login picture (a 16x16 RGBA PNG): a person's head and
shoulders on a transparent ground, the picture the start page and menus show
for a login without its own.

Usage: gen-login-picture.py OUTPUT.png
"""
import sys

from kvpng import png

SIZE = 16
INK = (46, 84, 140)


def alpha_at(x, y):
    """Coverage of the pixel centre (x+0.5, y+0.5) by the figure, 0..255."""
    cx, cy = x + 0.5, y + 0.5
    # the head: a disc
    if (cx - 8) ** 2 + (cy - 5.5) ** 2 <= 3.3 ** 2:
        return 255
    # the shoulders: the upper half of an ellipse resting on the bottom row
    if cy >= 10 and ((cx - 8) / 6.5) ** 2 + ((cy - 16) / 6.0) ** 2 <= 1.0:
        return 255
    return 0


def main():
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            a = alpha_at(x, y)
            row += list(INK) + [a] if a else [0, 0, 0, 0]
        rows.append(row)
    with open(sys.argv[1], "wb") as out:
        out.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
