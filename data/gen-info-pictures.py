#!/usr/bin/env python3
"""Writes the pictures of the main window's info page (RGBA PNG), our own
artwork: "compass" (48x48) a compass with a blue ring, a white face and a
red and grey needle, the picture of the pages whose item is made in a
browser; "InfoPane_add" (48x48) a green disc with a white plus, the picture
of the pages whose item is made with the add button; "InfoPane_arrow"
(8x9) an orange triangle pointing right, beside every link; and
"InfoPane_bg" (382x235) the category page's card: a white rounded panel
with a light grey rim on a transparent ground.

Usage: gen-info-pictures.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvdraw import picture, rounded_rect  # noqa: E402

LINK = (0xCD, 0x85, 0x21)


def compass():
    cx, cy = 24, 24

    def ring(x, y):
        return math.hypot(x - cx, y - cy) <= 22

    def face(x, y):
        return math.hypot(x - cx, y - cy) <= 18

    def ticks(x, y):
        d = math.hypot(x - cx, y - cy)
        return 14 <= d <= 17.5 and (abs(x - cx) <= 1 or abs(y - cy) <= 1)

    def needle(north):
        # a slim diamond along the diagonal from bottom left to top right, split at the hub
        def test(x, y):
            u = ((x - cx) - (y - cy)) / math.sqrt(2)   # along the needle, north is positive
            v = ((x - cx) + (y - cy)) / math.sqrt(2)   # across it
            if (u >= 0) != north:
                return False
            return abs(v) <= 3.2 * (1 - abs(u) / 15) and abs(u) <= 15
        return test

    def hub(x, y):
        return math.hypot(x - cx, y - cy) <= 1.8

    return picture(48, 48, [(ring, (52, 102, 170)), (face, (250, 250, 252)), (ticks, (120, 130, 146)),
                            (needle(True), (204, 52, 44)), (needle(False), (150, 156, 166)), (hub, (60, 60, 66))])


def add():
    def disc(x, y):
        return math.hypot(x - 24, y - 24) <= 21

    def plus(x, y):
        return (20.5 <= x <= 27.5 and 11 <= y <= 37) or (11 <= x <= 37 and 20.5 <= y <= 27.5)

    return picture(48, 48, [(disc, (72, 154, 84)), (plus, (255, 255, 255))])


def arrow():
    def test(x, y):
        return 1 <= x <= 7 and abs(y - 4.5) <= (7 - x) * 3.5 / 6
    return picture(8, 9, [(test, LINK)])


def background():
    rim = rounded_rect(0.5, 0.5, 381.5, 234.5, 10)
    panel = rounded_rect(1.5, 1.5, 380.5, 233.5, 9)
    return picture(382, 235, [(rim, (214, 214, 218)), (panel, (255, 255, 255))])


def main():
    folder = sys.argv[1]
    pictures = {
        "compass": compass(),
        "InfoPane_add": add(),
        "InfoPane_arrow": arrow(),
        "InfoPane_bg": background(),
    }
    for name, data in pictures.items():
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
