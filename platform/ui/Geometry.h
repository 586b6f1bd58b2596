#pragma once
// Points, sizes and rectangles in points, as the windowing code measures
// them. A rectangle's origin is its corner of least x and least y; whether
// that corner is at the top or the bottom depends on the coordinate system
// it is given in (screens and windows grow upwards, flipped views downwards).

#include <algorithm>
#include <cmath>

namespace platform::ui {

struct Point
{
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size
{
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect
{
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double MinX() const { return origin.x; }
    double MinY() const { return origin.y; }
    double MaxX() const { return origin.x + size.width; }
    double MaxY() const { return origin.y + size.height; }
    double MidX() const { return origin.x + size.width / 2; }
    double MidY() const { return origin.y + size.height / 2; }
    double Width() const { return size.width; }
    double Height() const { return size.height; }
    bool IsEmpty() const { return !(size.width > 0) || !(size.height > 0); }

    /** Half-open: the maximum edges are outside, as a mouse hit test wants. */
    bool Contains(Point p) const
    {
        return p.x >= MinX() && p.x < MaxX() && p.y >= MinY() && p.y < MaxY();
    }
    bool Contains(const Rect& r) const
    {
        return !r.IsEmpty() && r.MinX() >= MinX() && r.MaxX() <= MaxX() && r.MinY() >= MinY() &&
               r.MaxY() <= MaxY();
    }
    bool Intersects(const Rect& r) const { return !Intersection(r).IsEmpty(); }
    Rect Intersection(const Rect& r) const
    {
        const double x0 = std::max(MinX(), r.MinX()), y0 = std::max(MinY(), r.MinY());
        const double x1 = std::min(MaxX(), r.MaxX()), y1 = std::min(MaxY(), r.MaxY());
        if (x1 <= x0 || y1 <= y0)
            return Rect();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    /** The smallest rectangle holding both; an empty side is ignored. */
    Rect Union(const Rect& r) const
    {
        if (IsEmpty())
            return r;
        if (r.IsEmpty())
            return *this;
        const double x0 = std::min(MinX(), r.MinX()), y0 = std::min(MinY(), r.MinY());
        return Rect(x0, y0, std::max(MaxX(), r.MaxX()) - x0, std::max(MaxY(), r.MaxY()) - y0);
    }
    Rect Inset(double dx, double dy) const
    {
        return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
    }
    Rect Offset(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

/**
 * An affine map: x' = a x + c y + tx, y' = b x + d y + ty. Concat(t) applies
 * t first and then this map, as a drawing state's translate or scale does.
 */
struct AffineTransform
{
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    Point Apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    /** The bounding box of the mapped corners. */
    Rect Apply(const Rect& r) const
    {
        const Point p[4] = {Apply(r.origin), Apply(Point{r.MaxX(), r.MinY()}), Apply(Point{r.MinX(), r.MaxY()}),
                            Apply(Point{r.MaxX(), r.MaxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const Point& q : p)
        {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    /** This map after t: the result maps p to this(t(p)). */
    AffineTransform Concat(const AffineTransform& t) const
    {
        return {a * t.a + c * t.b, b * t.a + d * t.b, a * t.c + c * t.d, b * t.c + d * t.d,
                a * t.tx + c * t.ty + tx, b * t.tx + d * t.ty + ty};
    }
    /** The inverse map; a singular map inverts to the identity. */
    AffineTransform Inverted() const
    {
        const double det = a * d - b * c;
        if (det == 0)
            return {};
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

} // namespace platform::ui
