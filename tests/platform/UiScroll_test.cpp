#include "ui/Application.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

TEST_F(UiTest, ScrollViewContentAndFrameSizesAreInverse)
{
    struct Case
    {
        bool h, v;
        BorderType border;
        Size content;
    };
    const Case cases[] = {
        {false, false, BorderType::NoBorder, {200, 100}},
        {true, false, BorderType::NoBorder, {200, 100 - kScrollerWidth}},
        {false, true, BorderType::LineBorder, {200 - kScrollerWidth - 2, 98}},
        {true, true, BorderType::BezelBorder, {200 - kScrollerWidth - 2, 100 - kScrollerWidth - 2}},
        {true, true, BorderType::GrooveBorder, {200 - kScrollerWidth - 4, 100 - kScrollerWidth - 4}},
    };
    for (const Case& c : cases)
    {
        const Size content = ScrollView::ContentSizeForFrameSize({200, 100}, c.h, c.v, c.border);
        EXPECT_EQ(content, c.content) << c.h << c.v << static_cast<int>(c.border);
        EXPECT_EQ(ScrollView::FrameSizeForContentSize(content, c.h, c.v, c.border), (Size{200, 100}));
    }
    // Nothing goes below zero.
    EXPECT_EQ(ScrollView::ContentSizeForFrameSize({10, 10}, true, true, BorderType::NoBorder), (Size{0, 0}));
}

TEST_F(UiTest, ScrollersHideWhenTheDocumentFitsAndShowTheKnob)
{
    struct Case
    {
        Size document;
        bool vShown, hShown;
        double vKnob;
    };
    // A 100 x 100 view: a scroller shown takes 15 from the other direction.
    const Case cases[] = {
        {{100, 100}, false, false, 1},
        {{85, 400}, true, false, 0.25},
        {{80, 101}, true, false, 100.0 / 101},
        // The vertical one takes width the document then lacks: both show.
        {{90, 101}, true, true, 85.0 / 101},
        // Tall enough to need the vertical one, which then makes the width not fit.
        {{95, 200}, true, true, 85.0 / 200},
        {{200, 80}, false, true, 1},
    };
    for (const Case& c : cases)
    {
        ScrollView sv(Rect(0, 0, 100, 100));
        sv.SetHasVerticalScroller(true);
        sv.SetHasHorizontalScroller(true);
        sv.SetAutohidesScrollers(true);
        sv.SetDocumentView(std::make_shared<View>(Rect(Point{0, 0}, c.document)));
        SCOPED_TRACE(std::to_string(c.document.width) + "x" + std::to_string(c.document.height));
        EXPECT_EQ(!sv.VerticalScroller()->IsHidden(), c.vShown);
        EXPECT_EQ(!sv.HorizontalScroller()->IsHidden(), c.hShown);
        EXPECT_DOUBLE_EQ(sv.VerticalScroller()->KnobProportion(), c.vKnob);
        EXPECT_EQ(sv.ContentSize(), ScrollView::ContentSizeForFrameSize({100, 100}, c.hShown, c.vShown,
                                                                        BorderType::NoBorder));
    }

    // The document growing later brings the scroller back; scrolling stays within the limits.
    ScrollView sv(Rect(0, 0, 100, 100));
    sv.SetHasVerticalScroller(true);
    sv.SetAutohidesScrollers(true);
    auto doc = std::make_shared<View>(Rect(0, 0, 100, 50));
    doc->SetFlipped(true);
    sv.SetDocumentView(doc);
    EXPECT_TRUE(sv.VerticalScroller()->IsHidden());
    doc->SetFrameSize({85, 300});
    EXPECT_FALSE(sv.VerticalScroller()->IsHidden());
    sv.ScrollToPoint({0, 1000});
    EXPECT_EQ(sv.ScrollPosition(), (Point{0, 200}));
    EXPECT_DOUBLE_EQ(sv.VerticalScroller()->Value(), 1);
    EXPECT_EQ(sv.DocumentVisibleRect(), (Rect{0, 200, 85, 100}));
    EXPECT_TRUE(sv.ScrollRectToVisible(Rect(0, 20, 10, 10)));
    EXPECT_EQ(sv.ScrollPosition(), (Point{0, 20}));
    EXPECT_FALSE(sv.ScrollRectToVisible(Rect(0, 30, 10, 10)));
    doc->SetFrameSize({85, 60});
    EXPECT_TRUE(sv.VerticalScroller()->IsHidden());
    EXPECT_EQ(sv.ScrollPosition(), (Point{0, 0}));
}

namespace {

// A view that logs the wheel events reaching it.
class WheelLog : public View
{
public:
    using View::View;
    void ScrollWheel(const Event& e) override { deltas.push_back(e.deltaY); }
    std::vector<double> deltas;
};

} // namespace

TEST_F(UiTest, WheelScrollsWhereItCanAndGoesToTheOuterViewWhereItCannot)
{
    Window w(Rect(0, 0, 300, 300), kWindowTitled);
    auto outer = std::make_shared<WheelLog>(Rect(0, 0, 300, 300));
    w.SetContentView(outer);
    auto inner = std::make_shared<ScrollView>(Rect(50, 50, 100, 100));
    inner->SetHasVerticalScroller(true);
    inner->SetAutohidesScrollers(true);
    auto doc = std::make_shared<View>(Rect(0, 0, 85, 80));
    doc->SetFlipped(true);
    inner->SetDocumentView(doc);
    outer->AddSubview(inner);
    w.MakeKeyAndOrderFront();

    // Fits: the scroller is hidden and the outer view gets the wheel.
    app().SendEvent(Event::Scroll(&w, {100, 100}, 0, -3));
    EXPECT_EQ(outer->deltas, (std::vector<double>{-3}));

    // Taller than the view: it scrolls itself, three lines down.
    doc->SetFrameSize({85, 400});
    app().SendEvent(Event::Scroll(&w, {100, 100}, 0, -3));
    EXPECT_EQ(outer->deltas.size(), 1u);
    EXPECT_DOUBLE_EQ(inner->ScrollPosition().y, 3 * kScrollLineHeight);
    // A sideways wheel has no horizontal scroller to move.
    app().SendEvent(Event::Scroll(&w, {100, 100}, 2, 0));
    EXPECT_EQ(outer->deltas.size(), 2u);
}
