#!/usr/bin/env python3
"""Writes the login and safenote editors' own pictures (RGBA PNG, 16x16), our
own artwork in the manner of the identity editor's: the eye of a password
row's show-password button ("show_password"), and the title icons of a
login ("logins_title", a key), a bookmark ("bookmarks_title", a ribbon) and
a safenote ("safenotes_title", a sheet with lines under a padlock).

Usage: gen-login-editor-pictures.py OUTPUT_FOLDER
"""
import importlib.util
import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _here)
_spec = importlib.util.spec_from_file_location("identity_pictures", os.path.join(_here, "gen-identity-pictures.py"))
_shapes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_shapes)

picture = _shapes.picture
rect, rounded_rect, disc, ring, polygon, segment = (_shapes.rect, _shapes.rounded_rect, _shapes.disc,
                                                    _shapes.ring, _shapes.polygon, _shapes.segment)
union, minus = _shapes.union, _shapes.minus
INK = _shapes.INK


def eye():
    """An open eye, on a 16-unit grid: an almond outline, the iris and its pupil."""
    def lens(r):
        a, b = disc(8, 14, r), disc(8, 2, r)
        return lambda x, y: a(x, y) and b(x, y)
    inside = lens(7.7)
    iris = disc(8, 8, 2.7)
    return [(minus(lens(9.2), inside), INK), (inside, (252, 252, 252)),
            (lambda x, y: iris(x, y) and inside(x, y), (70, 110, 170)), (disc(8, 8, 1.2), (24, 24, 28))]


def key():
    """A key lying from the upper left to the lower right, on a 16-unit grid."""
    bow = minus(disc(4.5, 5, 3.6), disc(4.5, 5, 1.5))
    blade = segment(6.8, 7.3, 14, 14.5, 1.1)
    bits = union(segment(11, 11.5, 12.8, 9.7, 0.9), segment(13, 13.5, 14.6, 11.9, 0.9))
    return [(union(bow, blade, bits), (214, 160, 40))]


def ribbon():
    """A bookmark ribbon with a notched foot, on a 16-unit grid."""
    return [(polygon([(4, 1), (12, 1), (12, 15), (8, 11.2), (4, 15)]), (200, 60, 52))]


def safenote():
    """A sheet with written lines and a small padlock at its corner, on a 16-unit grid."""
    sheet = minus(rect(2, 1, 12, 15), rect(3.2, 2.2, 10.8, 13.8))
    lines = union(rect(4.5, 4.5, 9.5, 5.3), rect(4.5, 7, 9.5, 7.8), rect(4.5, 9.5, 7.5, 10.3))
    shackle = minus(ring(12, 10, 1.6, 2.6), rect(0, 10, 16, 16))
    body = rounded_rect(9, 10, 15, 15.5, 0.8)
    return [(sheet, INK), (rect(3.2, 2.2, 10.8, 13.8), (252, 252, 248)), (lines, (150, 150, 156)),
            (shackle, (150, 156, 168)), (body, (232, 178, 52))]


def main():
    folder = sys.argv[1]
    pictures = {
        "show_password": picture(16, 16, eye()),
        "logins_title": picture(16, 16, key()),
        "bookmarks_title": picture(16, 16, ribbon()),
        "safenotes_title": picture(16, 16, safenote()),
    }
    for name, data in pictures.items():
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
