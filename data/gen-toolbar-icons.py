#!/usr/bin/env python3
"""Writes the browser toolbar's pictures (16x16 RGBA PNG), our own artwork:
the product icon logged on ("tb-kelvanor", a gold key on a blue disc) and
logged off ("tb-qv_disabled", the same in greys), the match button with no
match ("tb-login", a person), the button pictures ("tb-logins", "tb-save",
"tb-generate", "tb-edit", "tb-bookmarks", "tb-home"), the synchronise button
("tb-sync", two arrows on a circle) and the nine frames of its animation
("tb-progress0" ... "tb-progress8", a bright arc turning round the circle).

Usage: gen-toolbar-icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

from kvpng import png

SIZE = 16
SAMPLES = 4
SCALE = 32 / SIZE  # the shapes are drawn on a 32-unit grid


def coverage(test, x, y):
    hits = sum(test((x + (i + 0.5) / SAMPLES) * SCALE, (y + (j + 0.5) / SAMPLES) * SCALE)
               for i in range(SAMPLES) for j in range(SAMPLES))
    return hits / (SAMPLES * SAMPLES)


def picture(layers):
    """layers: (shape test, (r, g, b)) from the bottom up; alpha is their union."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            colour = [0.0, 0.0, 0.0]
            alpha = 0.0
            for test, rgb in layers:
                c = coverage(test, x, y)
                if c == 0:
                    continue
                colour = [a * (1 - c) + b * c for a, b in zip(colour, rgb)] if alpha else list(rgb)
                alpha = max(alpha, c)
            row += [round(v) for v in colour] + [round(255 * alpha)]
        rows.append(row)
    return png(SIZE, SIZE, rows)


def disc(x, y):
    return (x - 16) ** 2 + (y - 16) ** 2 <= 15 ** 2


def key(x, y):
    ring = 2.5 <= math.hypot(x - 11, y - 16) <= 5.5
    shaft = 15.5 <= x <= 26 and 14.5 <= y <= 17.5
    teeth = (20 <= x <= 22 or 24 <= x <= 26) and 17.5 <= y <= 21
    return ring or shaft or teeth


def person(x, y):
    head = math.hypot(x - 16, y - 10) <= 6
    body = (x - 16) ** 2 / 121 + (y - 30) ** 2 / 100 <= 1 and y <= 30
    return head or body


def page(x, y):
    return 6 <= x <= 26 and 3 <= y <= 29


def lines(x, y):
    return 10 <= x <= 22 and any(abs(y - r) <= 1 for r in (10, 16, 22))


def floppy(x, y):
    return 4 <= x <= 28 and 4 <= y <= 28 and not (9 <= x <= 23 and 4 <= y <= 12)


def dice(x, y):
    return any(math.hypot(x - cx, y - cy) <= 2.6 for cx, cy in ((10, 10), (22, 10), (16, 16), (10, 22), (22, 22)))


def pencil(x, y):
    u = ((x - 16) + (y - 16)) / math.sqrt(2)
    v = ((x - 16) - (y - 16)) / math.sqrt(2)
    return abs(v) <= 3.5 and -13 <= u <= 11 and not (u < -9 and abs(v) > (u + 13))


def ribbon(x, y):
    return 8 <= x <= 24 and 3 <= y <= 29 and not (y > 21 and abs(x - 16) < (y - 21))


def house(x, y):
    roof = y >= 4 and y <= 15 and abs(x - 16) <= (y - 4) * 1.1
    walls = 8 <= x <= 24 and 15 <= y <= 28 and not (14 <= x <= 18 and y >= 21)
    return roof or walls


def arc_ring(x, y):
    return 8.5 <= math.hypot(x - 16, y - 16) <= 12.5


def arrows(x, y):
    if not arc_ring(x, y):
        # the two arrow heads, at the top right and the bottom left
        return (abs(x - 24) + abs(y - 8) <= 5 and x <= 24) or (abs(x - 8) + abs(y - 24) <= 5 and x >= 8)
    angle = math.degrees(math.atan2(y - 16, x - 16)) % 360
    return not (40 <= angle <= 80 or 220 <= angle <= 260)


def arc(frame):
    start = frame * 40

    def test(x, y):
        if not arc_ring(x, y):
            return False
        angle = (math.degrees(math.atan2(y - 16, x - 16)) - start) % 360
        return angle <= 90
    return test


BLUE = (28, 80, 160)
GOLD = (240, 190, 40)
GREY = (150, 150, 150)
LIGHT = (220, 220, 220)
DARK = (60, 60, 60)
GREEN = (40, 150, 70)


def main():
    folder = sys.argv[1]
    pictures = {
        "tb-kelvanor": [(disc, BLUE), (key, GOLD)],
        "tb-qv_disabled": [(disc, GREY), (key, LIGHT)],
        "tb-login": [(person, DARK)],
        "tb-logins": [(disc, BLUE), (key, (250, 250, 250))],
        "tb-save": [(floppy, BLUE)],
        "tb-generate": [(page, DARK), (dice, (250, 250, 250))],
        "tb-edit": [(page, LIGHT), (lines, GREY), (pencil, GOLD)],
        "tb-bookmarks": [(ribbon, (200, 40, 40))],
        "tb-home": [(house, DARK)],
        "tb-sync": [(arrows, GREEN)],
    }
    for frame in range(9):
        pictures["tb-progress%d" % frame] = [(arc_ring, LIGHT), (arc(frame), GREEN)]
    for name, layers in pictures.items():
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(picture(layers))


if __name__ == "__main__":
    main()
