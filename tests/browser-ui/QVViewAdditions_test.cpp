/*
 * Checks the view helpers on small trees built by hand: finding a view by class name, drawing a
 * view into an image, and cutting a screen rectangle out of a window's picture. The image tests
 * read the recorded drawing operations instead of pixels, so colours, paths and rectangles can be
 * compared exactly. QVRoundedRectView is their subject because it records a single fill, which
 * makes the expected operation count one.
 */
#include "QVViewAdditions.h"

#include <gtest/gtest.h>

#include <memory>

#include "QVImageAdditions.h"
#include "QVRoundedRectView.h"
#include "platform/UiFixture.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Window.h"

using namespace platform::ui;

TEST_F(UiTest, ChildViewWithNamePrefersShallowerViewsAndFindsSubclasses)
{
    // root ─┬─ first (NSView) ── inner (NSView) ── deep (NSButton)
    //       ├─ box (NSBox) ── popUp (NSPopUpButton)
    //       └─ bar (a program's own class, derived from NSBox)
    auto root = std::make_shared<View>(Rect(0, 0, 400, 300));
    auto first = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto inner = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto deep = std::make_shared<Button>(Rect(0, 0, 20, 20));
    auto box = std::make_shared<Box>(Rect(100, 0, 100, 100));
    auto popUp = std::make_shared<PopUpButton>(Rect(0, 0, 80, 20), false);
    auto bar = std::make_shared<View>(Rect(200, 0, 100, 30));
    // The object is a plain View in C++. Its class name and the registration below are what make
    // the lookup treat it as a kind of NSBox.
    bar->SetClassName("QVTestToolbarView");
    QVRegisterViewClass("QVTestToolbarView", "NSBox");
    root->AddSubview(first);
    first->AddSubview(inner);
    inner->AddSubview(deep);
    root->AddSubview(box);
    box->AddSubview(popUp);
    root->AddSubview(bar);

    struct Case
    {
        const char* name;
        View* found;
    };
    // The pop-up button lies two levels below the root and the plain button three, so the pop-up
    // wins for "NSButton". The box and the bar both match "NSBox" on the same level, where the one
    // added first wins.
    const Case cases[] = {
        {"NSButton", popUp.get()},     // a subclass one level up beats the exact class deeper down
        {"NSControl", popUp.get()},
        {"NSPopUpButton", popUp.get()},
        {"NSBox", box.get()},
        {"QVTestToolbarView", bar.get()},
        {"NSView", root.get()},        // the receiver itself comes first
        {"NSTextField", nullptr},
        {"NoSuchClass", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(childViewWithName(*root, c.name), c.found);
    }
    // The search stays below its receiver: the pop-up button is outside this branch, so the deeper
    // button is found.
    EXPECT_EQ(childViewWithName(*first, "NSButton"), deep.get());
}

TEST_F(UiTest, RoundedRectViewFillsItsOwnRectangleInWhite)
{
    // Placed away from its superview's corner, as the pop-ups place it: the
    // fill still covers the view itself.
    auto view = std::make_shared<QVRoundedRectView>(Rect(30, 40, 120, 80));
    auto list = imageSnapshot(*view)->Picture();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->ops.size(), 1u);
    const DrawOp& fill = list->ops[0];
    EXPECT_EQ(fill.kind, DrawOp::Kind::Fill);
    EXPECT_EQ(fill.color, Color::White());
    // The path is in the view's own coordinates, so it starts at 0, 0 and not at the view's
    // position of 30, 40.
    EXPECT_EQ(fill.path.Bounds(), Rect(0, 0, 120, 80));
    // A plain rectangle can be drawn with a move, three lines and a close, which is five segments.
    EXPECT_GT(fill.path.Segments().size(), 5u) << "rounded corners are curves";
}

TEST_F(UiTest, ImageSnapshotDrawsAHiddenViewAndLeavesItHidden)
{
    auto view = std::make_shared<QVRoundedRectView>(Rect(0, 0, 60, 20));
    // The snapshot must draw the view in spite of this flag and must leave the flag set
    // afterwards.
    view->SetHidden(true);
    const auto image = imageSnapshot(*view);
    EXPECT_EQ(image->GetSize(), Size(60, 20));
    ASSERT_TRUE(image->Picture());
    EXPECT_EQ(image->Picture()->ops.size(), 1u);
    EXPECT_TRUE(view->IsHidden());
}

TEST_F(UiTest, CaptureImageForWindowCropsTheWindowsPicture)
{
    // The window's origin is subtracted to get from screen to window coordinates: 250, 160 becomes
    // 50, 60. In the second case the request covers x 150 to 250 and the window starts at 200, so
    // only 50 points overlap, and they land at x 50 in the image.
    Window w(Rect(200, 100, 300, 200), kWindowBorderless);
    w.SetBackgroundColor(Color::Black());
    auto content = std::make_shared<View>(Rect(0, 0, 300, 200));
    auto card = std::make_shared<QVRoundedRectView>(Rect(50, 60, 100, 40));
    content->AddSubview(card);
    w.SetContentView(content);

    struct Case
    {
        const char* name;
        Rect screen;
        Rect from; // the part of the window's picture, window coordinates
        Rect to;   // where it lands in the image
    };
    const Case cases[] = {
        {"inside", Rect(250, 160, 100, 40), Rect(50, 60, 100, 40), Rect(0, 0, 100, 40)},
        {"over the left edge", Rect(150, 100, 100, 50), Rect(0, 0, 50, 50), Rect(50, 0, 50, 50)},
        {"beyond the window", Rect(600, 600, 10, 10), Rect(), Rect()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto image = captureImageForWindow(w, c.screen);
        // The image has the requested size even where the window covers only part of it or none.
        EXPECT_EQ(image->GetSize(), c.screen.size);
        ASSERT_TRUE(image->Picture());
        const auto& ops = image->Picture()->ops;
        // Without an overlap nothing is drawn, so the checks below would read an operation that
        // does not exist.
        if (c.from.IsEmpty())
        {
            EXPECT_TRUE(ops.empty());
            continue;
        }
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].kind, DrawOp::Kind::Image);
        EXPECT_EQ(ops[0].fromRect, c.from);
        EXPECT_EQ(ops[0].rect, c.to);
        // The operation refers to the picture of the whole window; the cropping lies only in its
        // source rectangle.
        EXPECT_EQ(ops[0].image->GetSize(), w.Frame().size);
    }
}
