/*
 * Drives windows, views, menus and the application with synthesised input and direct calls, and
 * compares the outcome with values worked out by hand. A typical test builds a Window on the
 * stack, hangs views on its content view, orders it in and sends events through app(). LogView
 * instances of one test write to a single shared list, so the order of calls across different
 * views is checked as well as their content. Positions sent through SendMouse and SendClick are
 * screen positions, while the logged ones are in the receiving view's own coordinates. Delegates
 * and handlers are mostly locals of the test passed by address, so several tests detach them
 * before they end.
 */
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/View.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

namespace {

// A view that logs what reaches it.
class LogView : public View
{
public:
    // The log is held by reference and not copied, so views given the same vector interleave their
    // entries in one sequence.
    LogView(std::string name, Rect frame, std::vector<std::string>& log, bool flipped = false)
        : View(frame), name_(std::move(name)), log_(log)
    {
        SetFlipped(flipped);
    }
    // The question is logged before the answer is given, so a view that refuses leaves an
    // "accepts" entry with no "become" after it.
    bool AcceptsFirstResponder() override
    {
        log_.push_back(name_ + ".accepts");
        return accepts;
    }
    bool BecomeFirstResponder() override
    {
        log_.push_back(name_ + ".become");
        return become;
    }
    // Logged even when the answer is no: a "resign" entry means the view was asked, not that it
    // gave up the role.
    bool ResignFirstResponder() override
    {
        log_.push_back(name_ + ".resign");
        return resign;
    }
    void MouseDown(const Event& e) override { Log("down", e); }
    void MouseUp(const Event& e) override { Log("up", e); }
    void MouseDragged(const Event& e) override { Log("drag", e); }
    void RightMouseDown(const Event& e) override
    {
        if (takesRight)
            Log("rdown", e);
        else
            View::RightMouseDown(e);
    }
    void OtherMouseDown(const Event& e) override { Log("odown", e); }
    // Only the vertical delta is logged, cut to a whole number, so a delta of -3 reads "v.scroll
    // -3".
    void ScrollWheel(const Event& e) override
    {
        log_.push_back(name_ + ".scroll " + std::to_string(static_cast<int>(e.deltaY)));
    }
    // With keys off nothing is logged and the base class handles the event, which hands it on to
    // the next responder.
    void KeyDown(const Event& e) override
    {
        if (keys)
            log_.push_back(name_ + ".key " + e.characters);
        else
            View::KeyDown(e);
    }
    // The area's user info goes into the entry because one view can own several areas; B1 and B2
    // on the same view are told apart only by it.
    void MouseEntered(const Event& e) override { log_.push_back(name_ + ".enter " + e.trackingArea->UserInfo()); }
    void MouseExited(const Event& e) override { log_.push_back(name_ + ".exit " + e.trackingArea->UserInfo()); }

    // These are read at the moment of each call, so a test can change a view's answers between two
    // steps.
    bool accepts = true, become = true, resign = true, keys = true, takesRight = true;

private:
    // Converts from window coordinates (a null view stands for the window) into this view's own,
    // honouring its flip, and then cuts towards zero. A point outside the view is logged as it
    // falls, so a drag can give negative numbers such as "290,-90".
    void Log(const char* what, const Event& e)
    {
        const Point p = ConvertPointFromView(e.locationInWindow, nullptr);
        log_.push_back(name_ + "." + what + " " + std::to_string(static_cast<int>(p.x)) + "," +
                       std::to_string(static_cast<int>(p.y)));
    }
    std::string name_;
    std::vector<std::string>& log_;
};

// One row of the conversion table: the two flips, a point in inner's coordinates and the window
// point it has to match in both directions.
struct Conversion
{
    const char* name;
    bool outerFlipped, innerFlipped;
    Point inInner;
    Point inWindow;
};

} // namespace

// The window point is found by walking outwards, turning y round at each flipped view. With both
// flipped, the far corner (30, 10) has x = 50 + 10 + 30 = 90; outer's top is at 140, inner's top
// lies 20 below it at 120, and 10 further down is 110.
TEST_F(UiTest, ConvertsPointsBetweenFlippedAndUnflippedViews)
{
    // The content view is 400 x 300. outer sits at (50, 40) with size 200 x 100;
    // inner sits at (10, 20) in outer with size 30 x 10. A flipped outer
    // counts 20 down from its top edge (window y 140), so inner spans y 110..120.
    const Conversion cases[] = {
        {"neither flipped", false, false, {0, 0}, {60, 60}},
        {"neither flipped, far corner", false, false, {30, 10}, {90, 70}},
        {"inner flipped", false, true, {0, 0}, {60, 70}},
        {"inner flipped, far corner", false, true, {30, 10}, {90, 60}},
        {"outer flipped", true, false, {0, 0}, {60, 110}},
        {"outer flipped, far corner", true, false, {30, 10}, {90, 120}},
        {"both flipped", true, true, {0, 0}, {60, 120}},
        {"both flipped, far corner", true, true, {30, 10}, {90, 110}},
    };
    for (const Conversion& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Window and views are built afresh for each row, so no flip setting carries over.
        Window w(Rect(100, 100, 400, 300), kWindowTitled);
        std::vector<std::string> log;
        auto outer = std::make_shared<LogView>("outer", Rect(50, 40, 200, 100), log, c.outerFlipped);
        auto inner = std::make_shared<LogView>("inner", Rect(10, 20, 30, 10), log, c.innerFlipped);
        w.ContentView()->AddSubview(outer);
        outer->AddSubview(inner);

        const Point p = inner->ConvertPointToView(c.inInner, nullptr);
        EXPECT_DOUBLE_EQ(p.x, c.inWindow.x);
        EXPECT_DOUBLE_EQ(p.y, c.inWindow.y);
        // The way back starts from the table's window point, not from p, so a mistake made equally
        // in both directions cannot cancel out.
        const Point back = inner->ConvertPointFromView(c.inWindow, nullptr);
        EXPECT_DOUBLE_EQ(back.x, c.inInner.x);
        EXPECT_DOUBLE_EQ(back.y, c.inInner.y);
        // View to view goes through the window and back.
        const Point inOuter = inner->ConvertPointToView(c.inInner, outer.get());
        EXPECT_EQ(outer->ConvertPointToView(inOuter, nullptr), c.inWindow);
        // A rectangle keeps its size and lands on the same spot whichever way y runs.
        const Rect r = inner->ConvertRectToView(inner->Bounds(), nullptr);
        // Unflipped, inner's lower edge is at 40 + 20 = 60. In a flipped outer it is at 140 - 20 -
        // 10 = 110, hence the offset of 50. Inner's own flip changes only how points inside it are
        // counted, not where its rectangle lies.
        EXPECT_EQ(r, Rect(60, 60, 30, 10).Offset(0, c.outerFlipped ? 50 : 0));
        // The screen is the window's base moved by the window's origin.
        EXPECT_EQ(w.ConvertPointToScreen(p), (Point{p.x + 100, p.y + 100}));
    }
}

// The second screen starts at y -200, so its middle is at -200 + 512 = 312 and positions on it may
// be negative. A title bar adds 22 to the frame's height and leaves the origin alone, which is why
// the point (10, 10) maps to (2010, 10) with no correction for the bar.
TEST_F(UiTest, ScreensAndWindowsKeepUpwardCoordinates)
{
    app().SetScreens({Screen{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1057), 1},
                      Screen{Rect(1920, -200, 1280, 1024), Rect(1920, -200, 1280, 1024), 2}});
    Window left(Rect(100, 100, 300, 200), kWindowTitled);
    Window right(Rect(2000, 0, 300, 200), kWindowTitled);
    EXPECT_EQ(app().ScreenForRect(left.Frame()).frame, Rect(0, 0, 1920, 1080));
    // The frame runs from x 2000 to 2300 and so lies wholly on the second screen, which begins at
    // 1920; the scale factor of 2 identifies that screen.
    EXPECT_EQ(app().ScreenForRect(right.Frame()).backingScaleFactor, 2);
    // The title bar sits above the content.
    EXPECT_EQ(right.Frame(), Rect(2000, 0, 300, 222));
    EXPECT_EQ(right.ContentRect(), Rect(2000, 0, 300, 200));
    EXPECT_EQ(right.ConvertPointToScreen({10, 10}), (Point{2010, 10}));
    // Horizontally the window lands exactly on the screen's middle, but vertically it is placed
    // higher, so y is only compared as greater.
    right.Center();
    EXPECT_EQ(right.Frame().MidX(), 1920 + 640);
    EXPECT_GT(right.Frame().MidY(), -200 + 512); // above the middle
}

// A press picks its view by position, and the drag and release that follow stay with that view
// wherever the pointer goes. Only the left presses change the first responder; the right and
// middle ones leave no "accepts" entry.
TEST_F(UiTest, ClickReachesTheDeepestViewAndReleaseTheViewThatTookThePress)
{
    std::vector<std::string> log;
    Window w(Rect(0, 0, 400, 300), kWindowTitled);
    auto outer = std::make_shared<LogView>("outer", Rect(0, 0, 200, 200), log, true);
    auto inner = std::make_shared<LogView>("inner", Rect(10, 10, 50, 50), log);
    auto hidden = std::make_shared<LogView>("hidden", Rect(0, 0, 400, 300), log);
    auto sibling = std::make_shared<LogView>("sibling", Rect(250, 0, 100, 100), log);
    outer->AddSubview(inner);
    w.ContentView()->AddSubview(outer);
    w.ContentView()->AddSubview(sibling);
    w.ContentView()->AddSubview(hidden);
    // hidden was added last and covers the content view, so it would take the clicks if hidden
    // views were still hit.
    hidden->SetHidden(true);
    w.MakeKeyAndOrderFront();

    // outer is flipped: inner spans y 10..60 from outer's top, which is y 140..190 in the window.
    app().SendMouse(EventType::LeftMouseDown, {20, 150});
    // The pointer is over sibling by now, but inner still gets the event. In outer y is 200 - 50 =
    // 150, and unflipped inner counts up from its lower edge at 60, giving 60 - 150 = -90; x is
    // 300 - 10 = 290.
    app().SendMouse(EventType::LeftMouseDragged, {300, 50});
    app().SendMouse(EventType::LeftMouseUp, {300, 50});
    // For a click the new view is asked whether it accepts before the old one is asked to resign,
    // so "sibling.accepts" comes ahead of "inner.resign".
    app().SendClick({300, 50});
    // In outer this is y 200 - 100 = 100, beyond inner's 10..60, so outer itself takes the press.
    app().SendMouse(EventType::RightMouseDown, {100, 100});
    app().SendMouse(EventType::RightMouseUp, {100, 100});
    app().SendMouse(EventType::OtherMouseDown, {20, 150});
    app().SendMouse(EventType::OtherMouseUp, {20, 150});

    const std::vector<std::string> expected = {
        "inner.accepts", "inner.become", "inner.down 10,10",
        "inner.drag 290,-90", "inner.up 290,-90",
        "sibling.accepts", "inner.resign", "sibling.become", "sibling.down 50,50", "sibling.up 50,50",
        "outer.rdown 100,100",
        "inner.odown 10,10"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(w.FirstResponder(), sibling.get());
    // Each press above was paired with its release, so no button is left marked as down, and the
    // location is that of the last event sent.
    EXPECT_EQ(Event::PressedMouseButtons(), 0u);
    EXPECT_EQ(Event::MouseLocation(), (Point{20, 150}));
}

TEST_F(UiTest, ClickOutsideAnyViewOrWindowGoesNowhere)
{
    std::vector<std::string> log;
    Window w(Rect(0, 0, 100, 100), kWindowTitled);
    auto v = std::make_shared<LogView>("v", Rect(0, 0, 50, 50), log);
    w.ContentView()->AddSubview(v);
    w.MakeKeyAndOrderFront();
    app().SendClick({500, 500}); // no window there
    app().SendClick({75, 75});   // the content view only
    EXPECT_TRUE(log.empty());
    // The point clicked next lies inside v; it reaches nothing because the window is no longer on
    // screen.
    w.OrderOut();
    app().SendClick({10, 10});
    EXPECT_TRUE(log.empty());
}

TEST_F(UiTest, FirstClickOnAnInactiveWindowOnlyActivatesIt)
{
    std::vector<std::string> log;
    Window a(Rect(0, 0, 100, 100), kWindowTitled);
    Window b(Rect(200, 0, 100, 100), kWindowTitled);
    auto v = std::make_shared<LogView>("v", Rect(0, 0, 100, 100), log);
    b.ContentView()->AddSubview(v);
    // b has to be on screen without being key for its first click to count as the activating one,
    // so a is made key after it.
    b.OrderFront();
    a.MakeKeyAndOrderFront();
    app().SendClick({250, 50});
    EXPECT_TRUE(b.IsKeyWindow());
    EXPECT_TRUE(log.empty());
    app().SendClick({250, 50});
    // The second click also logs the first responder change and the press; only the last entry is
    // compared. Screen x 250 is 50 in b, whose origin is at 200.
    EXPECT_EQ(log.back(), "v.up 50,50");
}

// The window is only ordered front and no first responder is set: the position alone decides. The
// second event, at (80, 80), misses the 50 x 50 view and leaves no entry.
TEST_F(UiTest, ScrollWheelGoesToTheViewUnderTheMouse)
{
    std::vector<std::string> log;
    Window w(Rect(0, 0, 100, 100), kWindowBorderless);
    auto v = std::make_shared<LogView>("v", Rect(0, 0, 50, 50), log);
    w.ContentView()->AddSubview(v);
    w.OrderFront();
    app().SendEvent(Event::Scroll(&w, {10, 10}, 0, -3));
    app().SendEvent(Event::Scroll(&w, {80, 80}, 0, 5));
    EXPECT_EQ(log, (std::vector<std::string>{"v.scroll -3"}));
}

// In window x, A covers 0..100, B1 covers 50..100 and B2 covers 50..150. At 60 the pointer is in
// all three, since b overlapping a does not end a's area; at 120 only B2 remains.
TEST_F(UiTest, TrackingAreasEnterAndExitInOrder)
{
    std::vector<std::string> log;
    Window w(Rect(0, 0, 300, 100), kWindowTitled);
    auto a = std::make_shared<LogView>("a", Rect(0, 0, 100, 100), log);
    auto b = std::make_shared<LogView>("b", Rect(50, 0, 100, 100), log);
    w.ContentView()->AddSubview(a);
    w.ContentView()->AddSubview(b);
    a->AddTrackingArea(std::make_shared<TrackingArea>(Rect(0, 0, 100, 100), kTrackingMouseEnteredAndExited | kTrackingActiveAlways, a.get(), "A"));
    b->AddTrackingArea(std::make_shared<TrackingArea>(Rect(0, 0, 50, 100), kTrackingMouseEnteredAndExited | kTrackingActiveAlways, b.get(), "B1"));
    b->AddTrackingArea(std::make_shared<TrackingArea>(Rect(0, 0, 100, 100), kTrackingInVisibleRect | kTrackingMouseEnteredAndExited, b.get(), "B2"));
    w.MakeKeyAndOrderFront();

    struct Step { double x; std::vector<std::string> events; };
    const Step steps[] = {
        {10, {"a.enter A"}},
        {60, {"b.enter B1", "b.enter B2"}},
        {120, {"a.exit A", "b.exit B1"}},
        {200, {"b.exit B2"}},
        {60, {"a.enter A", "b.enter B1", "b.enter B2"}},
        {60, {}},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.x);
        // Clearing before each move leaves only that step's events to compare, and so the repeated
        // move to 60 must log nothing.
        log.clear();
        app().SendMouse(EventType::MouseMoved, {s.x, 50});
        EXPECT_EQ(log, s.events);
    }
    // The last position, x 60, lies in A, B1 and B2 together.
    EXPECT_EQ(w.AreasInside().size(), 3u);
}

TEST_F(UiTest, CursorRectsChooseTheCursor)
{
    std::vector<std::string> log;
    Window w(Rect(0, 0, 300, 100), kWindowTitled);
    auto v = std::make_shared<LogView>("v", Rect(0, 0, 100, 100), log);
    v->AddCursorRect(Rect(0, 0, 50, 100), Cursor::PointingHand());
    w.ContentView()->AddSubview(v);
    v->SetToolTip("Drag to resize");
    w.MakeKeyAndOrderFront();
    app().SendMouse(EventType::MouseMoved, {10, 10});
    // Cursor rects are rebuilt when the window finds them invalid: the ones
    // added by hand are dropped then, so views add them in ResetCursorRects.
    EXPECT_EQ(Cursor::Current()->GetKind(), Cursor::Kind::Arrow);

    class CursorView : public View
    {
    public:
        using View::View;
        // Adding the rect here lets it survive a rebuild, because the window gets it again each
        // time it asks. With the view at x 150 it covers 150..200 in the window, so 160 shows the
        // resize cursor and 220 the arrow.
        void ResetCursorRects() override { AddCursorRect(Rect(0, 0, 50, 100), Cursor::ResizeLeftRight()); }
    };
    auto c = std::make_shared<CursorView>(Rect(150, 0, 100, 100));
    w.ContentView()->AddSubview(c);
    app().SendMouse(EventType::MouseMoved, {160, 10});
    EXPECT_EQ(Cursor::Current()->GetKind(), Cursor::Kind::ResizeLeftRight);
    app().SendMouse(EventType::MouseMoved, {220, 10});
    EXPECT_EQ(Cursor::Current()->GetKind(), Cursor::Kind::Arrow);
    // The view's rect is unchanged, but a hidden view no longer affects the cursor at the same
    // point.
    c->SetHidden(true);
    app().SendMouse(EventType::MouseMoved, {160, 10});
    EXPECT_EQ(Cursor::Current()->GetKind(), Cursor::Kind::Arrow);
    EXPECT_EQ(v->ToolTip(), "Drag to resize");
}

// Here the current first responder is asked to resign before the candidate is asked to accept, so
// a refusal by the candidate comes too late to keep the old one. A refusal to resign ends the
// attempt before the candidate is asked at all.
TEST_F(UiTest, KeysReachTheFirstResponderWhoseChangesAndRefusalsComeInOrder)
{
    std::vector<std::string> log;
    Window w(Rect(0, 0, 300, 100), kWindowTitled);
    auto a = std::make_shared<LogView>("a", Rect(0, 0, 100, 100), log);
    auto b = std::make_shared<LogView>("b", Rect(100, 0, 100, 100), log);
    auto c = std::make_shared<LogView>("c", Rect(200, 0, 100, 100), log);
    w.ContentView()->AddSubview(a);
    w.ContentView()->AddSubview(b);
    w.ContentView()->AddSubview(c);
    w.MakeKeyAndOrderFront();

    EXPECT_TRUE(w.MakeFirstResponder(a.get()));
    app().SendKey("x");
    b->accepts = false;
    EXPECT_FALSE(w.MakeFirstResponder(b.get())); // a resigns, b refuses: the window takes over
    // a has already resigned when b refuses, so the role falls to the window and does not return
    // to a.
    EXPECT_EQ(w.FirstResponder(), &w);
    EXPECT_TRUE(w.MakeFirstResponder(c.get()));
    c->resign = false;
    EXPECT_FALSE(w.MakeFirstResponder(a.get())); // c keeps it
    app().SendKey("y");
    c->keys = false; // c passes keys on: superview (content view), then window
    // No entry is expected for this key: c hands it on, and neither the content view nor the
    // window writes to the log.
    app().SendKey("z");

    const std::vector<std::string> expected = {
        "a.accepts", "a.become", "a.key x",
        "a.resign", "b.accepts",
        "c.accepts", "c.become",
        "c.resign",
        "c.key y"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(w.FirstResponder(), c.get());

    // A first responder that leaves the window leaves the window first responder.
    c->RemoveFromSuperview();
    // c still answers no to resigning, but once it is out of the window that answer cannot keep it
    // in the role.
    EXPECT_EQ(w.FirstResponder(), &w);
}

// The lookup order runs from the first responder through its superviews to the window, the
// window's delegate, the application and its delegate. The table lists it backwards, so the
// implementers of earlier rounds stay in place and each new one has to win over them.
TEST_F(UiTest, ActionWithoutTargetReachesTheFirstImplementer)
{
    Window w(Rect(0, 0, 300, 100), kWindowTitled);
    WindowDelegate delegate;
    w.SetDelegate(&delegate);
    ApplicationDelegate appDelegate;
    app().SetDelegate(&appDelegate);
    std::vector<std::string> log;
    auto field = std::make_shared<LogView>("field", Rect(0, 0, 100, 100), log);
    auto box = std::make_shared<View>(Rect(0, 0, 200, 100));
    box->AddSubview(field);
    w.ContentView()->AddSubview(box);
    w.MakeKeyAndOrderFront();
    w.MakeFirstResponder(field.get());

    Responder* who = nullptr;
    // Each handler remembers the responder it was installed on, which shows who answered and not
    // merely that someone did.
    auto handle = [&](Responder& r) { r.SetAction("copy:", [&who, &r](Responder*) { who = &r; }); };
    struct Case { const char* name; Responder* implementer; };
    const Case cases[] = {{"application delegate", &appDelegate}, {"application", &app()},
                          {"window delegate", &delegate}, {"window", &w},
                          {"superview", box.get()}, {"first responder", field.get()}};
    // Each round adds an implementer closer to the first responder; it wins.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        handle(*c.implementer);
        // Cleared so that an answer from the round before cannot satisfy this round's check.
        who = nullptr;
        EXPECT_TRUE(app().SendAction("copy:", nullptr, nullptr));
        EXPECT_EQ(who, c.implementer);
    }
    // A target is used as given; one that does not implement the action gets nothing.
    Responder target;
    // The chain is full of implementers of "copy:" at this point, so the false result shows that
    // an explicit target is not replaced by a search.
    EXPECT_FALSE(app().SendAction("copy:", &target, nullptr));
    EXPECT_FALSE(app().SendAction("paste:", nullptr, nullptr));
    // Messages to nothing answer zero.
    EXPECT_EQ(Send(nullptr, "copy:"), 0);
    EXPECT_EQ(Send(&target, "copy:"), 0);
    // Both delegates are locals: w was declared before its delegate and is destroyed after it, and
    // the application is not owned by this test. Neither may keep the pointer.
    w.SetDelegate(nullptr);
    app().SetDelegate(nullptr);
}

// An item is enabled when some responder on the chain implements its action and that responder's
// validator, if it has one, does not object. An item with a submenu is enabled without any action,
// while the plain heading is not.
TEST_F(UiTest, MenuValidationAlongTheChainDisablesItems)
{
    Window w(Rect(0, 0, 300, 100), kWindowTitled);
    w.MakeKeyAndOrderFront();
    std::vector<std::string> log;
    auto field = std::make_shared<LogView>("field", Rect(0, 0, 100, 100), log);
    w.ContentView()->AddSubview(field);
    w.MakeFirstResponder(field.get());
    field->SetAction("copy:", [](Responder*) {});
    field->SetAction("cut:", [](Responder*) {});
    // Refuses only "cut:". The delete item is found on the window, so this validator does not
    // decide it.
    field->SetValidator([](MenuItem& item) { return item.Action() != "cut:"; });
    w.SetAction("delete:", [](Responder*) {});

    Menu menu("Edit");
    auto copy = menu.AddItem("Copy", "copy:", "c");
    auto cut = menu.AddItem("Cut", "cut:", "x");
    auto del = menu.AddItem("Delete", "delete:");
    auto paste = menu.AddItem("Paste", "paste:", "v");
    auto none = menu.AddItem("Heading", "");
    auto sub = menu.AddItem("More", "");
    sub->SetSubmenu(std::make_shared<Menu>("More"));
    menu.Update();
    EXPECT_TRUE(copy->IsEnabled());
    EXPECT_FALSE(cut->IsEnabled());   // the receiver says no
    EXPECT_TRUE(del->IsEnabled());    // the window implements it, no opinion
    EXPECT_FALSE(paste->IsEnabled()); // nobody implements it
    EXPECT_FALSE(none->IsEnabled());
    EXPECT_TRUE(sub->IsEnabled());

    // Without autoenabling the flags are the owner's.
    menu.SetAutoenablesItems(false);
    // "paste:" has no implementer, so the flag can survive the following update only because
    // autoenabling is off.
    paste->SetEnabled(true);
    menu.Update();
    EXPECT_TRUE(paste->IsEnabled());
    menu.SetAutoenablesItems(true);

    // A key equivalent runs only an enabled item.
    int copies = 0;
    // Counts only calls whose sender is the copy item itself, so the final 1 also shows that the
    // item is passed as the sender.
    field->SetAction("copy:", [&](Responder* sender) { copies += sender == copy.get(); });
    EXPECT_TRUE(menu.PerformKeyEquivalent(Event::Key(EventType::KeyDown, &w, "c", 8, kCommandKeyMask)));
    // The cut item matches the key but was disabled by validation, so it does not run; the next
    // line has the right letter without the Command modifier and matches nothing.
    EXPECT_FALSE(menu.PerformKeyEquivalent(Event::Key(EventType::KeyDown, &w, "x", 7, kCommandKeyMask)));
    EXPECT_FALSE(menu.PerformKeyEquivalent(Event::Key(EventType::KeyDown, &w, "c", 8, 0)));
    EXPECT_EQ(copies, 1);
}

TEST_F(UiTest, AChosenEntryActsAfterItsDelegateFilledTheMenuAfresh)
{
    // A delegate that builds its menu anew at every update, as a command set does, and reorders it.
    struct Refill : MenuDelegate
    {
        // The parity of this counter sets the order of the next fill: even gives tags 100, 101,
        // 102 and odd gives 102, 101, 100.
        int fills = 0;
        void MenuNeedsUpdate(Menu& m) override
        {
            m.RemoveAllItems();
            const char* titles[] = {"Edit Values", "Passwords As Stars", "Details"};
            for (int i = 0; i < 3; ++i) {
                const int at = fills % 2 == 0 ? i : 2 - i;
                // The three entries share one action, so the tag is what identifies an entry
                // across refills.
                m.AddItem(titles[at], "toggle:")->SetTag(100 + at);
            }
            ++fills;
        }
    };
    Window w(Rect(0, 0, 300, 100), kWindowTitled);
    w.MakeKeyAndOrderFront();
    std::vector<long> chosen;
    w.SetAction("toggle:", [&](Responder* sender) { chosen.push_back(static_cast<MenuItem*>(sender)->Tag()); });
    Refill refill;
    Menu menu("View");
    menu.SetDelegate(&refill);
    menu.Update();
    // The middle entry has tag 101 in either order; this confirms that the first fill took place.
    ASSERT_EQ(menu.ItemAt(1)->Tag(), 101);
    // Chosen at its place, the entry is performed as it stands after the update (which lets go of the
    // entry chosen and puts the others in new places), found by its tag.
    EXPECT_TRUE(menu.PerformActionForItemAt(0));
    // The menu was reversed while tag 100 was being performed, so place 0 now holds 102. Choosing
    // it refills in the first order, where place 0 is 100 again; the expected 102 shows that the
    // tag is followed and not the place.
    ASSERT_EQ(menu.ItemAt(0)->Tag(), 102);
    EXPECT_TRUE(menu.PerformActionForItemAt(0));
    EXPECT_EQ(chosen, (std::vector<long>{100, 102}));
}

// Level comes first and recency only orders windows within a level. Ordering a window front does
// not make it key: a goes above b here while b keeps the keyboard.
TEST_F(UiTest, WindowsOrderByLevelAndRecencyAndKeyFollowsClosing)
{
    Window a(Rect(0, 0, 100, 100), kWindowTitled);
    Window b(Rect(0, 0, 100, 100), kWindowTitled);
    Window panel(Rect(0, 0, 100, 100), kWindowTitled | kWindowNonactivatingPanel, true);
    Window menuWindow(Rect(0, 0, 100, 100), kWindowBorderless);
    panel.SetLevel(kFloatingWindowLevel);
    menuWindow.SetLevel(kPopUpMenuWindowLevel);
    std::vector<std::string> log;
    // Limited to notifications about a, so those of b, such as its becoming key when a closes, do
    // not appear in the log.
    auto observe = platform::NotificationCenter::Default().AddObserver(
        "", &a, [&](const platform::Notification& n) { log.push_back(n.name); });

    a.MakeKeyAndOrderFront();
    b.MakeKeyAndOrderFront();
    panel.OrderFront();
    menuWindow.OrderFront();
    a.OrderFront();
    EXPECT_EQ(app().OrderedWindows(), (std::vector<Window*>{&menuWindow, &panel, &a, &b}));
    EXPECT_TRUE(b.IsKeyWindow());
    EXPECT_FALSE(menuWindow.CanBecomeKeyWindow());
    a.OrderWindow(WindowOrdering::Below, &b);
    EXPECT_EQ(app().OrderedWindows(), (std::vector<Window*>{&menuWindow, &panel, &b, &a}));

    // Closing the key window passes the key to the main one, then to the front one.
    a.MakeKeyWindow();
    // b is already the main window, since a was only made key again, so a logs no further change
    // of main. On closing, a announces the close first and gives up key after that.
    b.MakeMainWindow();
    a.Close();
    EXPECT_TRUE(b.IsKeyWindow());
    EXPECT_FALSE(a.IsVisible());
    EXPECT_EQ(log, (std::vector<std::string>{kWindowDidBecomeKeyNotification, kWindowDidBecomeMainNotification,
                                             kWindowDidResignKeyNotification, kWindowDidResignMainNotification,
                                             kWindowDidBecomeKeyNotification, kWindowWillCloseNotification,
                                             kWindowDidResignKeyNotification}));
    platform::NotificationCenter::Default().RemoveObserver(observe);
    // Every window stays listed, the hidden ones after the visible ones.
    EXPECT_EQ(app().Windows().back(), &a);
}

// A child is ordered and hidden along with its parent, and it moves by the same distance instead
// of to the same place.
TEST_F(UiTest, ChildWindowsStayAboveAndMoveWithTheirParent)
{
    Window parent(Rect(100, 100, 300, 200), kWindowTitled);
    Window child(Rect(150, 150, 50, 50), kWindowBorderless);
    Window other(Rect(0, 0, 100, 100), kWindowTitled);
    parent.OrderFront();
    child.OrderFront();
    parent.AddChildWindow(&child, WindowOrdering::Above);
    other.OrderFront();
    // Bringing only the parent forward also lifts the child over other, and the child stays
    // directly above its parent.
    parent.OrderFront();
    EXPECT_EQ(app().OrderedWindows(), (std::vector<Window*>{&child, &parent, &other}));
    parent.SetFrameOrigin({120, 90});
    // The parent moved by (+20, -10), so the child goes from (150, 150) to (170, 140).
    EXPECT_EQ(child.Frame().origin, (Point{170, 140}));
    parent.OrderOut();
    EXPECT_FALSE(child.IsVisible());
    child.SetForeignParent(0x3a00007);
    EXPECT_EQ(child.ForeignParent(), 0x3a00007u);
    parent.RemoveChildWindow(&child);
    EXPECT_EQ(child.ParentWindow(), nullptr);
}

// On each axis the growth, 100 across and 60 up, is split equally among the parts the mask leaves
// flexible. With the left margin and the width flexible each gets 50, so x becomes 70 and the
// width 150. With three flexible parts each gets a third of 100, which is why the comparison
// allows a small tolerance.
TEST_F(UiTest, AutoresizingFollowsTheMask)
{
    struct Case { unsigned mask; Rect after; };
    // The superview grows from 200 x 100 to 300 x 160; the subview is (20, 10, 100, 50).
    const Case cases[] = {
        {kViewNotSizable, Rect(20, 10, 100, 50)},
        {kViewWidthSizable | kViewHeightSizable, Rect(20, 10, 200, 110)},
        {kViewMinXMargin | kViewMinYMargin, Rect(120, 70, 100, 50)},
        {kViewMinXMargin | kViewWidthSizable, Rect(70, 10, 150, 50)},
        {kViewMinXMargin | kViewMaxXMargin | kViewWidthSizable | kViewMaxYMargin, Rect(20 + 100.0 / 3, 10, 100 + 100.0 / 3, 50)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        auto super = std::make_shared<View>(Rect(0, 0, 200, 100));
        auto sub = std::make_shared<View>(Rect(20, 10, 100, 50));
        sub->SetAutoresizingMask(c.mask);
        super->AddSubview(sub);
        super->SetFrameSize({300, 160});
        EXPECT_NEAR(sub->Frame().MinX(), c.after.MinX(), 1e-9);
        EXPECT_NEAR(sub->Frame().MinY(), c.after.MinY(), 1e-9);
        EXPECT_NEAR(sub->Frame().Width(), c.after.Width(), 1e-9);
        EXPECT_NEAR(sub->Frame().Height(), c.after.Height(), 1e-9);
    }
}

// The script stands in for the user: while the menu is open it is asked for the choice, and the
// item it returns is performed.
TEST_F(UiTest, ContextMenuOfAViewIsAnsweredByTheScript)
{
    struct Script : ScriptedResponder
    {
        MenuItem* MenuChoice(Menu& m) override
        {
            seen = m.Title();
            // Taken during the choice, because the menu is closed again by the time the test can
            // look.
            open = m.IsOpen();
            return m.ItemAt(1);
        }
        std::string seen;
        bool open = false;
    };
    auto script = std::make_shared<Script>();
    app().SetScript(script);
    Window w(Rect(0, 0, 300, 100), kWindowTitled);
    auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto menu = std::make_shared<Menu>("Context");
    int renamed = 0;
    v->SetAction("rename:", [&](Responder*) { ++renamed; });
    menu->AddItem("Open", "open:");
    menu->AddItem("Rename", "rename:");
    v->SetMenu(menu);
    w.ContentView()->AddSubview(v);
    w.MakeKeyAndOrderFront();
    // Takes the role away from any view, so an action without a target is looked up from the
    // window onwards and misses v.
    w.MakeFirstResponder(nullptr);

    struct Delegate : MenuDelegate
    {
        void MenuWillOpen(Menu&) override { log += "open "; }
        void MenuDidClose(Menu&) override { log += "close"; }
        std::string log;
    } delegate;
    menu->SetDelegate(&delegate);
    // The rename action is v's, which is not on the chain until it is first responder.
    app().SendMouse(EventType::RightMouseDown, {10, 10});
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(script->seen, "Context");
    // Detached before the second pop-up, so the delegate's log holds one opening and one closing
    // although the menu is shown twice.
    menu->SetDelegate(nullptr);
    // With an explicit target the chain is not searched, so the same choice now reaches v.
    menu->ItemAt(1)->SetTarget(v.get());
    app().SendMouse(EventType::RightMouseDown, {10, 10});
    EXPECT_EQ(renamed, 1);
    EXPECT_TRUE(script->open);
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_EQ(delegate.log, "open close");
    EXPECT_EQ(menu->LastPopUpLocation(), (Point{10, 10}));
}

// An event keeps its place on the screen when it is given to another window. (10, 20) in a is
// (110, 120) on the screen, which is (-40, 0) from b's origin (150, 120); with no window the
// screen position itself is kept.
TEST_F(UiTest, EventsReaddressedAndScreenUpdatesHeldBack)
{
    Window a(Rect(100, 100, 100, 100), kWindowBorderless);
    Window b(Rect(150, 120, 100, 100), kWindowBorderless);
    const Event e = Event::Mouse(EventType::LeftMouseDown, &a, {10, 20});
    const Event moved = e.ReaddressedTo(&b);
    EXPECT_EQ(moved.window, &b);
    EXPECT_EQ(moved.locationInWindow, (Point{-40, 0}));
    EXPECT_EQ(moved.ReaddressedTo(nullptr).locationInWindow, (Point{110, 120}));

    a.OrderFront();
    // Gives the window something to draw, so that the held-back pass can be seen in the count.
    a.ContentView()->SetNeedsDisplay(true);
    const int passes = a.DisplayCount();
    app().DisableScreenUpdates();
    // Disabling nests: after two calls the first enable releases nothing, and the pending display
    // pass runs with the second.
    app().DisableScreenUpdates();
    app().UpdateWindows();
    app().EnableScreenUpdates();
    EXPECT_EQ(a.DisplayCount(), passes);
    app().EnableScreenUpdates();
    EXPECT_EQ(a.DisplayCount(), passes + 1);
    EXPECT_FALSE(app().ScreenUpdatesDisabled());
}

// A recognised setting decides alone, even "gtk" without a display. Otherwise a non-empty display
// selects Gtk, and an unset or empty one gives Headless. A null pointer in the table means that
// the variable is unset.
TEST_F(UiTest, RealisationFollowsTheSettingThenTheDisplay)
{
    struct Case { const char* ui; const char* display; Realisation expected; };
    const Case cases[] = {{nullptr, nullptr, Realisation::Headless}, {nullptr, "", Realisation::Headless},
                          {nullptr, ":0", Realisation::Gtk}, {"headless", ":0", Realisation::Headless},
                          {"gtk", nullptr, Realisation::Gtk}, {"other", nullptr, Realisation::Headless}};
    const char* savedUi = std::getenv("KELVANOR_UI");
    const char* savedDisplay = std::getenv("DISPLAY");
    // The values are copied because changing the environment may invalidate what getenv returned;
    // from here on the old pointers are only tested for null.
    const std::string keepUi = savedUi ? savedUi : "", keepDisplay = savedDisplay ? savedDisplay : "";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.ui ? c.ui : "-") + " " + (c.display ? c.display : "-"));
        c.ui ? setenv("KELVANOR_UI", c.ui, 1) : unsetenv("KELVANOR_UI");
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        EXPECT_EQ(ChooseRealisation(), c.expected);
    }
    // The environment belongs to the whole process, so it is put back for the tests that follow,
    // and a variable that was unset is removed again instead of being left empty.
    savedUi ? setenv("KELVANOR_UI", keepUi.c_str(), 1) : unsetenv("KELVANOR_UI");
    savedDisplay ? setenv("DISPLAY", keepDisplay.c_str(), 1) : unsetenv("DISPLAY");
}
