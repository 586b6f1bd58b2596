#!/usr/bin/env python3
"""Draws the notification panel's close button: data/ui/TrayNotificationClose.png.

Usage: gen-close-button.py OUT_PNG

An 18 x 18 light disc with a dark cross, anti-aliased by sampling each pixel
on a 4 x 4 grid; outside the disc the picture is transparent. Written with
zlib alone, so the bytes depend on nothing but this script.
"""

import math
import struct
import sys
import zlib

SIZE = 18
GRID = 4
CENTRE = SIZE / 2
RADIUS = 8.0
ARM = 4.6          # half the length of each bar of the cross, along its axis
HALF_WIDTH = 0.8   # half the width of a bar
DISC = (224, 224, 224)
CROSS = (38, 38, 38)


def in_cross(x, y):
    dx, dy = x - CENTRE, y - CENTRE
    for ax, ay in ((1, 1), (1, -1)):
        along = (dx * ax + dy * ay) / math.sqrt(2)
        across = (dx * ay - dy * ax) / math.sqrt(2)
        if abs(along) <= ARM and abs(across) <= HALF_WIDTH:
            return True
    return False


def pixel(px, py):
    disc = cross = 0
    for sy in range(GRID):
        for sx in range(GRID):
            x = px + (sx + 0.5) / GRID
            y = py + (sy + 0.5) / GRID
            if math.hypot(x - CENTRE, y - CENTRE) <= RADIUS:
                disc += 1
                cross += in_cross(x, y)
    samples = GRID * GRID
    if disc == 0:
        return (0, 0, 0, 0)
    t = cross / disc
    rgb = tuple(round(d + (c - d) * t) for d, c in zip(DISC, CROSS))
    return rgb + (round(255 * disc / samples),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, rows):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(sys.argv[1], "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
