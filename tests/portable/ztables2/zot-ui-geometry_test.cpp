#include "zot-ui-geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(ZotRect, IntegerAccessTruncatesTowardZero)
{
    struct Case
    {
        double x, y, w, h;
        int left, top, right, bottom, width, height;
    };
    const Case cases[] = {
        {10, 20, 100, 50, 10, 20, 110, 70, 100, 50},
        {0, 0, 0.5, 0.9, 0, 0, 0, 0, 0, 0},
        {0, 0, -0.5, -0.9, 0, 0, 0, 0, 0, 0},
        {1.7, -1.7, 2.6, 2.6, 1, -1, 4, 0, 2, 2},
        {-3.5, -0.2, 1.0, 0.1, -3, 0, -2, 0, 1, 0},
        {1e12, -1e12, 1, 1, INT_MAX, INT_MIN, INT_MAX, INT_MIN, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        const ZotRect r(platform::ui::Rect(c.x, c.y, c.w, c.h));
        EXPECT_EQ(r.Left(), c.left);
        EXPECT_EQ(r.Top(), c.top);
        EXPECT_EQ(r.Right(), c.right);
        EXPECT_EQ(r.Bottom(), c.bottom);
        EXPECT_EQ(r.Width(), c.width);
        EXPECT_EQ(r.Height(), c.height);
    }
}

TEST(ZotRect, EdgesMoveAsDocumented)
{
    ZotRect r(10, 20, 110, 70);
    EXPECT_EQ(r.CenterPoint().X(), 60);
    EXPECT_EQ(r.CenterPoint().Y(), 45);

    r.SetLeft(30);
    EXPECT_EQ(r.Left(), 30);
    EXPECT_EQ(r.Right(), 110);
    EXPECT_EQ(r.Width(), 80);
    r.SetTop(0);
    EXPECT_EQ(r.Top(), 0);
    EXPECT_EQ(r.Bottom(), 70);

    r.SetRight(50);
    r.SetBottom(5);
    EXPECT_EQ(r.Width(), 20);
    EXPECT_EQ(r.Height(), 5);

    r.OffsetRect(-40, 3);
    EXPECT_TRUE(r.EqualRect(ZotRect(-10, 3, 10, 8)));
    EXPECT_FALSE(r != ZotRect(-10, 3, 10, 8));
    EXPECT_TRUE(r.PtInRect({-10, 3}));
    EXPECT_FALSE(r.PtInRect({10, 3}));
    EXPECT_EQ(r.TopLeft().X(), -10);

    EXPECT_TRUE(ZotRect(5, 5, 5, 9).IsRectEmpty());
    EXPECT_TRUE(ZotRect(5, 5, 4, 9).IsRectEmpty());
    EXPECT_FALSE(ZotRect(5, 5, 6, 6).IsRectEmpty());
    // An odd width has its centre truncated toward zero.
    EXPECT_EQ(ZotRect(-3, 0, 0, 1).CenterPoint().X(), -1);
}

TEST(ZotSize, ArithmeticAndEquality)
{
    ZotSize s(10.5, -2.5);
    EXPECT_EQ(s.Width(), 10);
    EXPECT_EQ(s.Height(), -2);
    s.AddWidth(0.5);
    s.AddHeight(3);
    EXPECT_EQ(s.Width(), 11);
    s -= ZotSize(1, 0.5);
    EXPECT_TRUE(s == ZotSize(10.0, 0.0));
    EXPECT_TRUE(ZotSize(1, 2) != ZotSize(1, 2.5));

    ZotPoint p(5.9, -5.9);
    p -= ZotPoint(1, 1);
    EXPECT_EQ(p.X(), 4);
    EXPECT_EQ(p.Y(), -6);
    const ZotPoint d = ZotPoint(3, 3) - ZotPoint(4.5, 1);
    EXPECT_EQ(d.X(), -1);
    EXPECT_EQ(d.Y(), 2);
}

} // namespace
