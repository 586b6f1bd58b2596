#!/usr/bin/env python3
"""Writes the identity editor's pictures (RGBA PNG), our own artwork.

Group icons, 16x16, each in a normal form and an "_on" form for the title
and the selected row (the same drawing ringed by a thin light halo, so that
it stands out on a dark highlight as well as on the light header):
"group_person" a head and shoulders, "group_passport" a booklet with a
globe, "group_business" a briefcase, "group_address" a house, "group_card"
a card with its stripe, "group_bank" a pillared building, "group_authentication"
a key, "group_car" a car, "group_app_upload" an arrow rising from a tray,
"group_custom" a star.
Title icons, 16x16: "identities_title" an identity card, "contacts_title"
an address book.
Buttons: "phoneprefix" (24x24) a handset with a plus, "protected" and
"unprotected" (24x24) a closed and an open padlock, "copy", "edit" and
"delete" (16x16) two sheets, a pencil and a red cross. The handset and the
sheets, dark glyphs that also stand on the document header's dark band,
are ringed by the same light halo as the "_on" icons.
"ed-content-separator" (640x3) a thin grey rule fading at both ends.

Usage: gen-identity-pictures.py OUTPUT_FOLDER
"""
import math
import os
import sys

from kvdraw import picture, rounded_rect
from kvpng import png



# ---- shape helpers (coordinates in grid units) -------------------------------------------

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def polygon(points):
    def test(x, y):
        inside = False
        n = len(points)
        for i in range(n):
            x0, y0 = points[i]
            x1, y1 = points[(i + 1) % n]
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                inside = not inside
        return inside
    return test


def segment(ax, ay, bx, by, half):
    """A thick line from a to b with round ends."""
    def test(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= half
    return test


def union(*tests):
    return lambda x, y: any(t(x, y) for t in tests)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def grown(test, by):
    """The shape widened by a band of the given width (sampled around each point)."""
    offsets = [(by * math.cos(a), by * math.sin(a)) for a in [k * math.pi / 6 for k in range(12)]]
    return lambda x, y: test(x, y) or any(test(x + dx, y + dy) for dx, dy in offsets)


def shaded(rgb, top=1.12, bottom=0.82, height=32.0):
    """A colour lighter at the top and darker at the bottom."""
    def colour(x, y):
        f = top + (bottom - top) * (y / height)
        return tuple(min(255, round(c * f)) for c in rgb)
    return colour


INK = (72, 72, 76)
HALO = (250, 250, 252)

# ---- group icons, drawn on a 32-unit grid ------------------------------------------------


def person():
    head = disc(16, 10, 6)
    shoulders = minus(disc(16, 31, 12), rect(0, 29.5, 32, 40))
    return [(union(head, shoulders), shaded((52, 110, 196)))]


def passport():
    book = rounded_rect(7, 3, 25, 29, 2)
    globe = ring(16, 15, 4.2, 6.2)
    meridian = union(rect(15.2, 9, 16.8, 21), rect(10, 14.2, 22, 15.8))
    band = rect(10, 24, 22, 25.6)
    return [(book, shaded((140, 36, 44))), (union(globe, meridian, band), (226, 186, 80))]


def briefcase():
    handle = minus(rounded_rect(11, 4, 21, 12, 3), rounded_rect(13.5, 6.5, 18.5, 12, 1.5))
    case = rounded_rect(3, 10, 29, 28, 3)
    clasp = rect(14, 16, 18, 20)
    return [(handle, (88, 58, 34)), (case, shaded((146, 96, 52))), (clasp, (226, 186, 80))]


def house():
    roof = polygon([(2, 16), (16, 3), (30, 16)])
    walls = rect(6, 15, 26, 29)
    door = rect(13.5, 20, 18.5, 29)
    return [(roof, (186, 60, 48)), (walls, shaded((232, 214, 176))), (door, (110, 72, 40))]


def card():
    body = rounded_rect(2, 7, 30, 25, 3)
    stripe = rect(2, 11, 30, 15)
    chip = rounded_rect(6, 18, 12, 22, 1)
    return [(body, shaded((46, 120, 170))), (stripe, (30, 34, 44)), (chip, (226, 186, 80))]


def bank():
    roof = polygon([(2, 11), (16, 3), (30, 11)])
    base = union(rect(3, 26, 29, 29), rect(4, 11, 28, 13))
    columns = union(*[rect(cx - 1.6, 13, cx + 1.6, 26) for cx in (8, 13.3, 18.7, 24)])
    return [(union(roof, base, columns), shaded((120, 126, 138)))]


def key():
    bow = minus(disc(10, 16, 7), disc(10, 16, 3))
    shaft = rect(15, 14.2, 30, 17.8)
    teeth = union(rect(22, 17.8, 24.5, 22), rect(27, 17.8, 29.5, 21))
    return [(union(bow, shaft, teeth), shaded((222, 170, 46)))]


def car():
    cabin = polygon([(9, 14), (12, 7), (22, 7), (25, 14)])
    body = rounded_rect(2, 13, 30, 23, 3)
    windows = union(polygon([(11.2, 13), (13.4, 9), (16.2, 9), (16.2, 13)]),
                    polygon([(17.8, 13), (17.8, 9), (20.6, 9), (22.8, 13)]))
    wheels = union(disc(9, 23, 4), disc(23, 23, 4))
    hubs = union(disc(9, 23, 1.6), disc(23, 23, 1.6))
    return [(union(cabin, body), shaded((200, 52, 48))), (windows, (200, 224, 240)), (wheels, (40, 40, 44)),
            (hubs, (170, 170, 176))]


def upload():
    tray = union(rect(4, 25, 28, 28.5), rect(4, 19, 7.5, 28.5), rect(24.5, 19, 28, 28.5))
    arrow = union(polygon([(16, 2), (26, 12), (19.5, 12), (19.5, 21), (12.5, 21), (12.5, 12), (6, 12)]))
    return [(tray, (96, 100, 108)), (arrow, shaded((58, 156, 82)))]


def star():
    points = []
    for k in range(10):
        r = 14 if k % 2 == 0 else 6
        a = -math.pi / 2 + k * math.pi / 5
        points.append((16 + r * math.cos(a), 17 + r * math.sin(a)))
    return [(polygon(points), shaded((132, 84, 190)))]


def identity_card():
    body = rounded_rect(1, 6, 31, 27, 3)
    face = union(disc(10, 14, 3.6), minus(disc(10, 25, 6.5), rect(0, 24, 32, 40)))
    lines = union(rect(17, 11, 27, 13), rect(17, 16, 27, 18), rect(17, 21, 24, 23))
    return [(body, shaded((52, 110, 196))), (union(face, lines), (236, 242, 250))]


def address_book():
    cover = rounded_rect(6, 2, 28, 30, 2)
    rings = union(*[rounded_rect(3, cy - 1.3, 9, cy + 1.3, 1.2) for cy in (8, 16, 24)])
    face = union(disc(17, 12, 3.6), minus(disc(17, 24, 6.5), rect(0, 23, 32, 40)))
    return [(cover, shaded((58, 146, 112))), (rings, (60, 60, 64)), (face, (236, 244, 240))]


def with_halo(layers):
    outline = union(*[test for test, _ in layers])
    return [(grown(outline, 1.6), HALO)] + layers


# ---- buttons ---------------------------------------------------------------------------------

def handset():
    """A telephone handset with a plus, on a 24-unit grid."""
    grip = segment(5, 13, 13, 5, 1.9)
    ear = segment(4.2, 12.2, 8.4, 16.4, 2.6)
    mouth = segment(12.2, 4.2, 16.4, 8.4, 2.6)
    plus = union(rect(17.2, 14, 19.8, 23), rect(14, 17.2, 23, 19.8))
    return [(union(grip, ear, mouth), INK), (plus, (52, 110, 196))]


def padlock(closed):
    """A gold padlock, on a 24-unit grid: the shackle down in its body, or lifted and turned aside."""
    if closed:
        arch = minus(ring(12, 9, 3.8, 6.2), rect(0, 9, 24, 24))
        legs = union(rect(5.8, 9, 8.2, 12), rect(15.8, 9, 18.2, 12))
    else:
        arch = minus(ring(17, 6, 3.8, 6.2), rect(0, 6, 24, 24))
        legs = union(rect(10.8, 6, 13.2, 12), rect(20.8, 6, 23.2, 8.5))
    body = rounded_rect(3, 11, 21, 22, 2)

    def gold(x, y):
        shade = 1.0 - 0.35 * abs((x - 3) / 18 - 0.35)
        return (round(232 * shade), round(178 * shade), round(52 * shade))

    keyhole = union(disc(12, 15.5, 1.8), rect(11.3, 15.5, 12.7, 19.5))
    return [(union(arch, legs), (150, 156, 168)), (body, gold), (keyhole, (58, 44, 24))]


def sheets():
    """Two sheets, the front one over the back one, on a 16-unit grid."""
    back = minus(rect(2, 1.5, 10.5, 11), rect(3.3, 2.8, 9.2, 9.7))
    front = rect(5.5, 5, 14, 14.5)
    inside = rect(6.8, 6.3, 12.7, 13.2)
    lines = union(rect(8, 8, 11.5, 8.9), rect(8, 10.2, 11.5, 11.1))
    return [(back, INK), (front, INK), (inside, (250, 250, 250)), (lines, (150, 150, 156))]


def pencil():
    """A pencil lying from the lower left to the upper right, on a 16-unit grid."""
    body = segment(4.5, 11.5, 11.5, 4.5, 2.0)
    eraser = segment(11.8, 4.2, 13.4, 2.6, 2.0)
    tip = polygon([(1.5, 14.5), (2.4, 10.2), (5.8, 13.6)])
    lead = polygon([(1.5, 14.5), (1.9, 12.6), (3.4, 14.1)])
    return [(body, (236, 178, 48)), (eraser, (222, 120, 132)), (tip, (238, 214, 172)), (lead, (50, 50, 54))]


def cross():
    """A red cross, on a 16-unit grid."""
    return [(union(segment(3.5, 3.5, 12.5, 12.5, 1.6), segment(12.5, 3.5, 3.5, 12.5, 1.6)), (196, 48, 44))]


def separator():
    width = 640

    def grey(x, y):
        fade = min(1.0, x / 80.0, (width - x) / 80.0)
        v = round(255 - 75 * fade)
        return (v, v, v)

    rows = []
    for y in range(3):
        row = []
        for x in range(width):
            if y == 1:
                fade = min(1.0, (x + 0.5) / 80.0, (width - x - 0.5) / 80.0)
                r, g, b = grey(x, y)
                row += [r, g, b, round(255 * max(0.0, fade))]
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    return png(width, 3, rows)


def main():
    folder = sys.argv[1]
    groups = {
        "group_person": person(),
        "group_passport": passport(),
        "group_business": briefcase(),
        "group_address": house(),
        "group_card": card(),
        "group_bank": bank(),
        "group_authentication": key(),
        "group_car": car(),
        "group_app_upload": upload(),
        "group_custom": star(),
    }
    pictures = {}
    for name, layers in groups.items():
        pictures[name] = picture(16, 16, layers, 2.0)
        pictures[name + "_on"] = picture(16, 16, with_halo(layers), 2.0)
    pictures.update({
        "identities_title": picture(16, 16, identity_card(), 2.0),
        "contacts_title": picture(16, 16, address_book(), 2.0),
        "phoneprefix": picture(24, 24, with_halo(handset())),
        "protected": picture(24, 24, padlock(True)),
        "unprotected": picture(24, 24, padlock(False)),
        "copy": picture(16, 16, with_halo(sheets())),
        "edit": picture(16, 16, pencil()),
        "delete": picture(16, 16, cross()),
        "ed-content-separator": separator(),
    })
    for name, data in pictures.items():
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
