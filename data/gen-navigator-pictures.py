#!/usr/bin/env python3
"""Writes the pictures of the navigator's rows (16x16 RGBA PNG), our own
artwork, beside the login picture of gen-login-picture.py: "bookmarks" a red
ribbon with a notched tail, "identities" a blue card with a head and two
text lines, "contacts" a green address book with rings on its spine and a
person on its cover, "safenotes" a yellow note with a folded corner and
dark lines. The category rows and the items of each kind show them.

Usage: gen-navigator-pictures.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvdraw import picture, rounded_rect  # noqa: E402

SIZE = 16
LIGHT = (244, 246, 250)
DARK = (60, 60, 66)


def bookmark():
    def ribbon(x, y):
        if not (4 <= x <= 12 and 1 <= y <= 15):
            return False
        # the tail's notch: a V cut up from the bottom edge
        return y <= 11 + 4 * abs(x - 8) / 4
    return picture(SIZE, SIZE, [(ribbon, (196, 58, 48))])


def identity():
    card = rounded_rect(0.5, 3, 15.5, 13, 1.5)

    def head(x, y):
        return (x - 5) ** 2 + (y - 6.6) ** 2 <= 1.7 ** 2 or \
            (y >= 9 and ((x - 5) / 2.8) ** 2 + ((y - 11.6) / 2.6) ** 2 <= 1 and y <= 11.5)

    def lines(x, y):
        return 8.5 <= x <= 13.5 and (5.5 <= y <= 6.7 or 8.5 <= y <= 9.7)
    return picture(SIZE, SIZE, [(card, (62, 104, 160)), (head, LIGHT), (lines, LIGHT)])


def contact():
    book = rounded_rect(3, 1, 14, 15, 1.2)

    def rings(x, y):
        return 1.5 <= x <= 4.5 and any(abs(y - c) <= 0.7 for c in (4, 8, 12))

    def person(x, y):
        return (x - 9) ** 2 + (y - 6) ** 2 <= 2 ** 2 or \
            (((x - 9) / 3.4) ** 2 + ((y - 12.5) / 3.2) ** 2 <= 1 and y <= 12.5)
    return picture(SIZE, SIZE, [(book, (58, 138, 88)), (person, LIGHT), (rings, DARK)])


def safenote():
    def page(x, y):
        # the top right corner folded over along a diagonal
        return 2 <= x <= 14 and 1 <= y <= 15 and (x - 10) - (y - 1) <= 0

    def fold(x, y):
        # the flap: the corner's triangle under the diagonal
        return 10 <= x <= 14 and y <= 5 and (x - 10) <= (y - 1)

    def lines(x, y):
        return 4 <= x <= 12 and any(abs(y - c) <= 0.5 for c in (7, 9.5, 12))
    return picture(SIZE, SIZE, [(page, (240, 204, 72)), (fold, (204, 164, 48)), (lines, DARK)])


def main():
    folder = sys.argv[1]
    pictures = {
        "bookmarks": bookmark(),
        "identities": identity(),
        "contacts": contact(),
        "safenotes": safenote(),
    }
    for name, data in pictures.items():
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
