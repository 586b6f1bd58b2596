#pragma once
// The toolkit's geometry: rectangles, sizes and points held in the UI
// layer's double-precision records and read as integers truncated toward
// zero; coordinates grow right and down. Also the interface through which a
// container hands its sizing and placement to a layout.

#include <cmath>
#include <climits>

#include "ui/Geometry.h"
#include "zot-string.h"

/** Truncates toward zero; values beyond the int range saturate, NaN is 0. */
inline int ZotTruncate(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

class ZotPoint
{
public:
    ZotPoint() = default;
    ZotPoint(double x, double y) : m_pt{x, y} {}
    ZotPoint(const platform::ui::Point& p) : m_pt(p) {}

    int X() const { return ZotTruncate(m_pt.x); }
    int Y() const { return ZotTruncate(m_pt.y); }
    ZotPoint operator-(const ZotPoint& o) const { return ZotPoint(m_pt.x - o.m_pt.x, m_pt.y - o.m_pt.y); }
    ZotPoint& operator-=(const ZotPoint& o)
    {
        m_pt.x -= o.m_pt.x;
        m_pt.y -= o.m_pt.y;
        return *this;
    }
    const platform::ui::Point& Native() const { return m_pt; }

private:
    platform::ui::Point m_pt;
};

class ZotSize
{
public:
    ZotSize() = default;
    ZotSize(double w, double h) : m_sz{w, h} {}
    ZotSize(const platform::ui::Size& s) : m_sz(s) {}

    int Width() const { return ZotTruncate(m_sz.width); }
    int Height() const { return ZotTruncate(m_sz.height); }
    void SetWidth(double w) { m_sz.width = w; }
    void SetHeight(double h) { m_sz.height = h; }
    void AddWidth(double n) { m_sz.width += n; }
    void AddHeight(double n) { m_sz.height += n; }
    ZotSize& operator-=(const ZotSize& o)
    {
        m_sz.width -= o.m_sz.width;
        m_sz.height -= o.m_sz.height;
        return *this;
    }
    bool operator==(const ZotSize& o) const { return m_sz == o.m_sz; }
    bool operator!=(const ZotSize& o) const { return !(m_sz == o.m_sz); }
    const platform::ui::Size& Native() const { return m_sz; }

private:
    platform::ui::Size m_sz;
};

/** left = x, top = y, right = x + width, bottom = y + height. */
class ZotRect
{
public:
    ZotRect() = default;
    ZotRect(int left, int top, int right, int bottom) { SetRect(left, top, right, bottom); }
    ZotRect(const platform::ui::Rect& r) : m_rc(r) {}

    int Left() const { return ZotTruncate(m_rc.origin.x); }
    int Top() const { return ZotTruncate(m_rc.origin.y); }
    int Right() const { return ZotTruncate(m_rc.origin.x + m_rc.size.width); }
    int Bottom() const { return ZotTruncate(m_rc.origin.y + m_rc.size.height); }
    int Width() const { return ZotTruncate(m_rc.size.width); }
    int Height() const { return ZotTruncate(m_rc.size.height); }

    /** Moves the left edge; the right edge stays. */
    void SetLeft(double l)
    {
        const int d = ZotTruncate(l - m_rc.origin.x);
        m_rc.origin.x = l;
        m_rc.size.width -= d;
    }
    /** Moves the top edge; the bottom edge stays. */
    void SetTop(double t)
    {
        const int d = ZotTruncate(t - m_rc.origin.y);
        m_rc.origin.y = t;
        m_rc.size.height -= d;
    }
    void SetRight(double r) { m_rc.size.width = r - m_rc.origin.x; }
    void SetBottom(double b) { m_rc.size.height = b - m_rc.origin.y; }
    void SetWidth(double w) { m_rc.size.width = w; }
    void SetHeight(double h) { m_rc.size.height = h; }
    void SetRect(int left, int top, int right, int bottom)
    {
        m_rc = platform::ui::Rect(left, top, double(right) - left, double(bottom) - top);
    }
    void OffsetRect(double dx, double dy) { m_rc = m_rc.Offset(dx, dy); }
    /** Width or height 0 or less. */
    bool IsRectEmpty() const { return m_rc.IsEmpty(); }
    bool PtInRect(const platform::ui::Point& p) const { return m_rc.Contains(p); }
    bool EqualRect(const ZotRect& o) const { return m_rc == o.m_rc; }
    bool operator!=(const ZotRect& o) const { return !EqualRect(o); }
    ZotSize Size() const { return ZotSize(m_rc.size); }
    ZotPoint CenterPoint() const
    {
        return ZotPoint(ZotTruncate(m_rc.origin.x + m_rc.size.width / 2),
                        ZotTruncate(m_rc.origin.y + m_rc.size.height / 2));
    }
    ZotPoint TopLeft() const { return ZotPoint(m_rc.origin); }
    const platform::ui::Rect& Native() const { return m_rc; }

private:
    platform::ui::Rect m_rc;
};

class IZotUIContainer;

/**
 * Sizing and placement of a container's children, delegated by the
 * container. Never deleted through this interface: the container refers to
 * its layout manager, which it holds as a member or does not own.
 */
class IZotUILayoutManager
{
public:
    virtual bool GetPreferredSize(IZotUIContainer* container, ZotSize& size) = 0;
    virtual ZotSize GetMinSize(IZotUIContainer* container) = 0;
    virtual bool AdjustSize(IZotUIContainer* container, ZotSize& size) = 0;
    virtual void UpdateLayout(IZotUIContainer* container, const ZotRect& rect, bool show, bool mirror) = 0;
    virtual bool NeedsViewAreaChangeNotications() = 0;
    virtual void OnChangeViewArea(IZotUIContainer* container, const ZotRect& oldArea, const ZotRect& newArea,
                                  const ZotRect& bounds) = 0;
    virtual void Reset() = 0;
    virtual CStringW ToString(IZotUIContainer* container) = 0;

protected:
    ~IZotUILayoutManager() = default;
};
