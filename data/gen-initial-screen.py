#!/usr/bin/env python3
"""Writes the first-run screen's pictures (RGBA PNG), our own artwork:
the recommended choice's button ("fs_button_rec", hovered "_on", pressed
"_press": a rounded teal panel), the other choice's button
("fs_container_button", ..._on, ..._press: a rounded slate panel), the back
button ("fs_goback", ..._on, ..._press: a small panel with a left arrow),
and the choices' pictures ("fs_omnia", a cloud over two linked devices;
"fs_desktop", a screen on its stand).

Usage: gen-initial-screen.py OUTPUT_FOLDER
"""
import math
import os
import sys

from kvpng import png

SAMPLES = 3


def picture(width, height, layers):
    """layers: (shape test in pixel units, (r, g, b, a)) from the bottom up."""
    rows = []
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    for y in range(height):
        row = []
        for x in range(width):
            colour = [0.0, 0.0, 0.0]
            alpha = 0.0
            for test, rgba in layers:
                hits = sum(test(x + dx, y + dy) for dx in offsets for dy in offsets)
                c = hits / (SAMPLES * SAMPLES) * rgba[3]
                if c == 0:
                    continue
                # Over-compositing of the layer on what lies below.
                out = c + alpha * (1 - c)
                colour = [(v * c + w * alpha * (1 - c)) / out for v, w in zip(rgba[:3], colour)]
                alpha = out
            row += [round(v) for v in colour] + [round(255 * alpha)]
        rows.append(row)
    return png(width, height, rows)


def rounded(x0, y0, x1, y1, r):
    def test(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return test


def panel(width, height, fill, edge, radius):
    outer = rounded(0.5, 0.5, width - 0.5, height - 0.5, radius)
    inner = rounded(2.5, 2.5, width - 2.5, height - 2.5, radius - 2)
    return [(outer, edge), (inner, fill)]


def arrow(x, y):
    head = 8 <= x <= 20 and abs(y - 16) <= (x - 8) * 0.75
    shaft = 14 <= x <= 26 and abs(y - 16) <= 2
    return head or shaft


def cloud(x, y):
    return (math.hypot(x - 30, y - 30) <= 13 or math.hypot(x - 48, y - 26) <= 16 or
            math.hypot(x - 62, y - 34) <= 10 or (30 <= x <= 62 and 30 <= y <= 44))


def devices(x, y):
    laptop = (14 <= x <= 38 and 52 <= y <= 68) and not (17 <= x <= 35 and 55 <= y <= 65)
    base = 10 <= x <= 42 and 68 <= y <= 72
    phone = (52 <= x <= 66 and 50 <= y <= 74) and not (55 <= x <= 63 and 53 <= y <= 69)
    link = 42 <= x <= 52 and abs(y - 62) <= 1
    return laptop or base or phone or link


def screen(x, y):
    frame = (8 <= x <= 72 and 10 <= y <= 54) and not (12 <= x <= 68 and 14 <= y <= 50)
    stand = 35 <= x <= 45 and 54 <= y <= 64
    foot = 24 <= x <= 56 and 64 <= y <= 69
    return frame or stand or foot


def glass(x, y):
    return 12 <= x <= 68 and 14 <= y <= 50


def lock(x, y):
    body = 31 <= x <= 49 and 30 <= y <= 44
    shackle = 5 <= math.hypot(x - 40, y - 30) <= 8 and y <= 30
    return body or shackle


def main():
    out = sys.argv[1]
    white = (255, 255, 255, 1)
    files = {}
    for suffix, fill, edge in (("", (44, 122, 123, 1), (70, 160, 160, 1)),
                               ("_on", (54, 144, 145, 1), (120, 205, 205, 1)),
                               ("_press", (32, 96, 97, 1), (70, 160, 160, 1))):
        files["fs_button_rec" + suffix] = picture(270, 250, panel(270, 250, fill, edge, 14))
    for suffix, fill, edge in (("", (78, 82, 86, 1), (104, 110, 116, 1)),
                               ("_on", (92, 97, 102, 1), (150, 158, 166, 1)),
                               ("_press", (64, 67, 70, 1), (104, 110, 116, 1))):
        files["fs_container_button" + suffix] = picture(270, 250, panel(270, 250, fill, edge, 14))
    for suffix, fill, edge in (("", (78, 82, 86, 1), (104, 110, 116, 1)),
                               ("_on", (92, 97, 102, 1), (150, 158, 166, 1)),
                               ("_press", (64, 67, 70, 1), (104, 110, 116, 1))):
        files["fs_goback" + suffix] = picture(96, 32, panel(96, 32, fill, edge, 8) + [(arrow, white)])
    files["fs_omnia"] = picture(80, 80, [(cloud, (235, 245, 250, 1)), (devices, white)])
    files["fs_desktop"] = picture(80, 80, [(glass, (60, 110, 150, 1)), (screen, white), (lock, (250, 205, 80, 1))])
    for name, data in files.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
