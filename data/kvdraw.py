"""Drawing our own pictures: shapes are tests on coordinates, and a picture
is their union, sampled SAMPLES x SAMPLES times a pixel and written as RGBA
PNG. Shared by the generators of the programs' pictures."""
from kvpng import png

SAMPLES = 4


def picture(width, height, layers, unit=1.0):
    """layers: (shape test on unit coordinates, (r, g, b)) from the bottom up; alpha is their union.

    A pixel is unit units wide: shapes are drawn on a grid of width * unit units."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            colour = [0.0, 0.0, 0.0]
            alpha = 0.0
            for test, rgb in layers:
                hits = sum(test((x + (i + 0.5) / SAMPLES) * unit, (y + (j + 0.5) / SAMPLES) * unit)
                           for i in range(SAMPLES) for j in range(SAMPLES))
                c = hits / (SAMPLES * SAMPLES)
                if c == 0:
                    continue
                rgb = rgb(x * unit, y * unit) if callable(rgb) else rgb
                for k in range(3):
                    colour[k] = colour[k] * (1 - c) + rgb[k] * c
                alpha = alpha + c * (1 - alpha)
            if alpha == 0:
                row += [0, 0, 0, 0]
            else:
                # blended over black: undone for the straight alpha of PNG
                row += [min(255, round(v / alpha)) for v in colour] + [round(alpha * 255)]
        rows.append(row)
    return png(width, height, rows)


def rounded_rect(x0, y0, x1, y1, r):
    def test(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return test
