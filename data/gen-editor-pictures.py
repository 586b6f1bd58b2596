#!/usr/bin/env python3
"""Writes the main window's own pictures (RGBA PNG), our own artwork:
the padlock beside the password field ("PasswordRequest", 48x48, a gold
padlock with a steel shackle and a dark keyhole) and the buttons under the
navigator's tree (24x22: "TreeButtonAdd" a plus, "TreeButtonRemove" a
minus, "TreeButtonAction" a gear), dark grey glyphs on a transparent ground,
and two toolbar items: "logoff" (16x16, a toolbar button's picture above
its label) a door standing open with a red arrow leaving through it, "sync"
(32x32, the square the Sync button draws it in, dimmed when disabled) two
green arrows chasing each other round a circle.

Usage: gen-editor-pictures.py OUTPUT_FOLDER
"""
import math
import os
import sys

from kvdraw import picture, rounded_rect



def padlock():
    """The padlock: a shackle (a thick arch), a body with a vertical sheen, a keyhole."""
    def shackle(x, y):
        cx, cy = 24, 19
        d = math.hypot(x - cx, y - cy)
        arch = y <= cy and 8.5 <= d <= 13
        legs = cy < y <= 24 and (11 <= x <= 15.5 or 32.5 <= x <= 37)
        return arch or legs

    body = rounded_rect(6, 22, 42, 45, 4)

    def gold(x, y):
        t = (x - 6) / 36
        shade = 1.0 - 0.35 * abs(t - 0.35)
        return (round(232 * shade), round(178 * shade), round(52 * shade))

    def keyhole(x, y):
        return (x - 24) ** 2 + (y - 31) ** 2 <= 3.6 ** 2 or (22.6 <= x <= 25.4 and 31 <= y <= 39)

    return picture(48, 48, [(shackle, (178, 184, 194)), (body, gold), (keyhole, (58, 44, 24))])


INK = (72, 72, 76)


def plus(x, y):
    return (10.5 <= x <= 13.5 and 5 <= y <= 17) or (6 <= x <= 18 and 9.5 <= y <= 12.5)


def minus(x, y):
    return 6 <= x <= 18 and 9.5 <= y <= 12.5


def gear(x, y):
    cx, cy = 12, 11
    d = math.hypot(x - cx, y - cy)
    if d <= 2.2:
        return False  # the hub's hole
    if d <= 5.2:
        return True
    angle = math.atan2(y - cy, x - cx)
    tooth = (angle / (2 * math.pi / 8)) % 1.0
    return d <= 7.2 and (tooth < 0.22 or tooth > 0.78)


def door_frame(x, y):
    outer = 5 <= x <= 21 and 3 <= y <= 29
    inner = 7.5 <= x <= 18.5 and 5.5 <= y <= 29
    return outer and not inner


def door_leaf(x, y):
    # the open leaf, hinged on the left post and turned towards the viewer
    if not (7.5 <= x <= 14):
        return False
    slant = (x - 7.5) * 0.35
    return 5.5 + slant <= y <= 29 - slant


def leaving_arrow(x, y):
    shaft = 13 <= x <= 23 and 14.5 <= y <= 17.5
    head = x >= 22 and abs(y - 16) <= 29 - x
    return shaft or head


def scaled(test, factor):
    """The shape drawn on a 32-unit grid, at factor of its size."""
    return lambda x, y: test(x / factor, y / factor)


def logoff():
    # 16x16, the size of the bar's other button pictures: with its label under it the button fits the bar
    layers = [(door_frame, (84, 84, 90)), (door_leaf, (150, 120, 86)), (leaving_arrow, (200, 52, 44))]
    return picture(16, 16, [(scaled(test, 16 / 32), rgb) for test, rgb in layers])


def sync_ring(x, y):
    return 8.5 <= math.hypot(x - 16, y - 16) <= 12


def triangle(a, b, c):
    def test(x, y):
        def side(p, q):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
        s1, s2, s3 = side(a, b), side(b, c), side(c, a)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return test


def ring_point(radius, degrees):
    return (16 + radius * math.cos(math.radians(degrees)), 16 + radius * math.sin(math.radians(degrees)))


def arrow_head(start):
    """A head whose base stands across the ring at that angle and whose tip points on round it."""
    return triangle(ring_point(5.5, start), ring_point(15, start), ring_point(10.25, start + 32))


SYNC_HEADS = (arrow_head(292), arrow_head(112))


def sync_arrows(x, y):
    if sync_ring(x, y):
        # each arrow's tail stops short of the other's head
        angle = math.degrees(math.atan2(y - 16, x - 16)) % 360
        if not (292 <= angle <= 350 or 112 <= angle <= 170):
            return True
    return any(head(x, y) for head in SYNC_HEADS)


def main():
    folder = sys.argv[1]
    pictures = {
        "PasswordRequest": padlock(),
        "TreeButtonAdd": picture(24, 22, [(plus, INK)]),
        "TreeButtonRemove": picture(24, 22, [(minus, INK)]),
        "TreeButtonAction": picture(24, 22, [(gear, INK)]),
        "logoff": logoff(),
        "sync": picture(32, 32, [(sync_arrows, (40, 150, 70))]),
    }
    for name, data in pictures.items():
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
