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
The document panes' toolbar buttons (16x16): "save" a floppy disk, "mail" an
envelope, "go_login" a person with a green arrow, "go_fill" a form with a
pencil, "go_to" a green disc with a white arrow. "ed-header-bg" (256x64) the
document header's band, a dark warm brown under the white title.

Usage: gen-editor-pictures.py OUTPUT_FOLDER
"""
import math
import os
import sys

from kvdraw import picture, rounded_rect
from kvpng import png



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


# ---- the document panes' toolbar buttons (16x16, drawn on a 32-unit grid) ---------------

def floppy_body(x, y):
    return rounded_rect(4, 4, 28, 28, 3)(x, y)


def floppy_shutter(x, y):
    return 9 <= x <= 23 and 4 <= y <= 12 and not (18 <= x <= 21 and 6 <= y <= 10)


def floppy_label(x, y):
    return 8 <= x <= 24 and 16.5 <= y <= 28


def label_lines(x, y):
    return 10 <= x <= 22 and any(abs(y - line) <= 0.8 for line in (20, 24))


def envelope(x, y):
    return 3 <= x <= 29 and 7 <= y <= 25


def envelope_folds(x, y):
    if not envelope(x, y):
        return False
    edge = 3 <= x <= 4.5 or 27.5 <= x <= 29 or 7 <= y <= 8.5 or 23.5 <= y <= 25
    flap = abs(y - (7 + abs(x - 16) * -0.77 + 12.3)) <= 0.9 and y <= 19.5
    return edge or flap


def head(x, y):
    return math.hypot(x - 12, y - 9) <= 5


def shoulders(x, y):
    return y >= 16 and y <= 29 and math.hypot(x - 12, y - 29) <= 10.5


def right_arrow(x0, y0, length, thickness):
    """An arrow pointing right, its tail at (x0, y0)."""
    def test(x, y):
        shaft = x0 <= x <= x0 + length - thickness and abs(y - y0) <= thickness / 2
        tip = x0 + length - 2 * thickness <= x <= x0 + length and abs(y - y0) <= x0 + length - x
        return shaft or tip
    return test


def sheet(x, y):
    return 5 <= x <= 23 and 3 <= y <= 29 and not (x > 18 and y < 3 + (x - 18))


def sheet_inside(x, y):
    return 6.5 <= x <= 21.5 and 4.5 <= y <= 27.5 and not (x > 17 and y < 4.5 + (x - 17))


def sheet_lines(x, y):
    return 8.5 <= x <= 19.5 and any(abs(y - line) <= 0.8 for line in (9, 13, 17, 21))


def pencil_body(x, y):
    # a pencil lying from the lower left up to the upper right
    u = (x - y) / math.sqrt(2)       # across the pencil
    v = (x + y) / math.sqrt(2)       # along it
    return abs(u + 0.7) <= 2.4 and 22 <= v <= 40


def pencil_tip(x, y):
    u = (x - y) / math.sqrt(2)
    v = (x + y) / math.sqrt(2)
    return 17 <= v < 22 and abs(u + 0.7) <= (v - 17) * 0.48


def disc(x, y):
    return math.hypot(x - 16, y - 16) <= 13


def go_arrow(x, y):
    return right_arrow(8, 16, 16, 5)(x, y)


def toolbar_button(layers):
    return picture(16, 16, [(scaled(test, 16 / 32), rgb) for test, rgb in layers])


def save_picture():
    return toolbar_button([(floppy_body, (44, 78, 140)), (floppy_shutter, (196, 202, 212)),
                           (floppy_label, (246, 246, 240)), (label_lines, (140, 146, 160))])


def mail_picture():
    return toolbar_button([(envelope, (250, 246, 232)), (envelope_folds, (150, 120, 70))])


def go_login_picture():
    return toolbar_button([(head, (70, 110, 170)), (shoulders, (70, 110, 170)),
                           (right_arrow(15, 22, 15, 4), (40, 150, 70))])


def go_fill_picture():
    return toolbar_button([(sheet, (120, 120, 126)), (sheet_inside, (250, 250, 246)), (sheet_lines, (140, 146, 160)),
                           (pencil_body, (230, 160, 40)), (pencil_tip, (90, 70, 50))])


def go_to_picture():
    return toolbar_button([(disc, (40, 150, 70)), (go_arrow, (255, 255, 255))])


# ---- the document header's background --------------------------------------------------

# Top and bottom of the header's band: the warm browns of the window's other
# dark areas. Both are dark enough that the header's white title keeps a
# contrast of at least 7:1 wherever it lies in the band.
HEADER_TOP = (94, 82, 71)
HEADER_BOTTOM = (74, 64, 55)


def header_background():
    """ed-header-bg: a vertical band, stretched over the header by the window (256x64).

    Wide enough that the smoothing of the stretch leaves no lighter seam at its two ends."""
    width, height = 256, 64
    rows = []
    for y in range(height):
        t = y / (height - 1)
        rgb = [round(a + (b - a) * t) for a, b in zip(HEADER_TOP, HEADER_BOTTOM)]
        rows.append((rgb + [255]) * width)
    return png(width, height, rows)


def main():
    folder = sys.argv[1]
    pictures = {
        "PasswordRequest": padlock(),
        "TreeButtonAdd": picture(24, 22, [(plus, INK)]),
        "TreeButtonRemove": picture(24, 22, [(minus, INK)]),
        "TreeButtonAction": picture(24, 22, [(gear, INK)]),
        "logoff": logoff(),
        "sync": picture(32, 32, [(sync_arrows, (40, 150, 70))]),
        "save": save_picture(),
        "mail": mail_picture(),
        "go_login": go_login_picture(),
        "go_fill": go_fill_picture(),
        "go_to": go_to_picture(),
        "ed-header-bg": header_background(),
    }
    for name, data in pictures.items():
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
