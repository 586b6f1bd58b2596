// Splitters: the 2-point bar, and the tracking loop that takes the events
// queued for it and reports each drag step to its notify listeners and as a
// mouse event.

#include <gtest/gtest.h>

#include "NativeTest.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-ui-splitter.h"

using namespace platform::ui;
using kvtest::Seen;

namespace {

/** Records notices and answers them; may shrink or refuse steps. */
struct NotifyLog : CZotReferenceCountingT<NotifyLog, IZotUISplitterNotifyDelegate>
{
    bool Invoke(IZotUIElement*, CZotUITableLayout::EnSplitterNotifyCode code, int* step) override
    {
        codes.push_back(int(code));
        if (step) {
            steps.push_back(*step);
            if (limit && *step > *limit)
                *step = *limit;
            return !refuse;
        }
        return true;
    }
    std::vector<int> codes;
    std::vector<int> steps;
    std::optional<int> limit;
    bool refuse = false;
};

/** Accepts the press as the table layout's splitter handler does. */
struct Acceptor : CZotReferenceCountingT<Acceptor, IZotUIEventDelegate>
{
    bool Invoke(CZotUIEvent* e) override
    {
        if (e->m_nKind == 4 && e->m_nButton == 1 && e->m_bPressed)
            e->m_bReply = accept;
        return false;
    }
    bool accept = true;
};

class ZotUISplitterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::ResetShared();
        window.MakeKeyAndOrderFront();
    }
    void TearDown() override { Application::ResetShared(); }

    /** A splitter laid out in a cell 4 points wide (vertical) or high, with its listeners. */
    CRefCountingPtr<CZotUISplitter> Make(bool vertical)
    {
        CRefCountingPtr<CZotUISplitter> s(new CZotUISplitter(vertical));
        s->SplitterNotify(log);
        s->GetAnyEventSink().AddListener(CRefCountingPtr<IZotUIEventDelegate>(acceptor));
        kvtest::Record(s, &seen, "s", false);
        EXPECT_TRUE(s->Initialize(window.ContentViewPtr(), true));
        s->UpdateLayout(vertical ? ZotRect(100, 0, 104, 200) : ZotRect(0, 100, 300, 104), true);
        return s;
    }
    /** The bar's centre in the window's base coordinates. */
    static Point Centre(const CZotUISplitter& s)
    {
        const View& v = *s.SplitterView();
        const Rect r = v.ConvertRectToView(v.Bounds(), nullptr);
        return Point(r.MidX(), r.MidY());
    }
    void Queue(EventType type, Point inWindow) { App().PostEvent(Event::Mouse(type, &window, inWindow)); }
    /** The mouse events fired: kind, pressed, x, y. */
    std::vector<std::array<int, 4>> Moves() const
    {
        std::vector<std::array<int, 4>> out;
        for (const Seen& s : seen)
            out.push_back({s.kind, s.pressed, s.x, s.y});
        return out;
    }

    Window window{Rect(100, 100, 300, 200), kWindowTitled};
    CRefCountingPtr<NotifyLog> log{new NotifyLog};
    CRefCountingPtr<Acceptor> acceptor{new Acceptor};
    std::vector<Seen> seen;
};

TEST_F(ZotUISplitterTest, TheBarIsTwoPointsThickAtTheCellsEdge)
{
    CRefCountingPtr<CZotUISplitter> vertical = Make(true);
    EXPECT_EQ(vertical->SplitterView()->Frame(), Rect(0, 0, 2, 200));
    EXPECT_EQ(vertical->BackgroundView()->Frame(), Rect(100, 0, 2, 200));
    EXPECT_EQ(vertical->GetView(), nullptr);
    CRefCountingPtr<CZotUISplitter> horizontal = Make(false);
    EXPECT_EQ(horizontal->BackgroundView()->Frame(), Rect(0, 100, 300, 2));

    // Hidden with a hidden parent; the cursor over the bar says which way it moves.
    vertical->UpdateLayout(ZotRect(100, 0, 104, 200), false);
    EXPECT_TRUE(vertical->SplitterView()->IsHidden());
    vertical->SplitterView()->ResetCursorRects();
    ASSERT_EQ(vertical->SplitterView()->CursorRects().size(), 1u);
    EXPECT_EQ(vertical->SplitterView()->CursorRects()[0].second, Cursor::ResizeLeftRight());
}

TEST_F(ZotUISplitterTest, EachDragStepIsMeasuredFromTheBarsCentre)
{
    CRefCountingPtr<CZotUISplitter> s = Make(true);
    const Point c = Centre(*s);
    Queue(EventType::LeftMouseDragged, Point(c.x + 30, c.y));
    // Nothing moved the bar: the same place gives the same step.
    Queue(EventType::LeftMouseDragged, Point(c.x + 30, c.y + 7));
    Queue(EventType::LeftMouseUp, Point(c.x + 30, c.y));
    s->StartTracking(ZotPoint());

    EXPECT_EQ(log->codes, (std::vector<int>{1, 0, 0, 2}));
    EXPECT_EQ(log->steps, (std::vector<int>{30, 30}));
    EXPECT_EQ(Moves(), (std::vector<std::array<int, 4>>{{4, 1, 0, 0}, {2, 1, 30, 0}, {2, 1, 30, 0}, {4, 0, 0, 0}}));
    EXPECT_EQ(Cursor::Current()->GetKind(), Cursor::Kind::Arrow);
    EXPECT_EQ(App().QueuedEvents(), 0u);
}

TEST_F(ZotUISplitterTest, NotifyListenersMayShrinkOrRefuseASteps)
{
    CRefCountingPtr<CZotUISplitter> s = Make(true);
    const Point c = Centre(*s);
    log->limit = 10;
    Queue(EventType::LeftMouseDragged, Point(c.x + 30, c.y));
    Queue(EventType::LeftMouseDragged, Point(c.x - 5, c.y));
    Queue(EventType::LeftMouseUp, c);
    s->StartTracking(ZotPoint());
    EXPECT_EQ(Moves(), (std::vector<std::array<int, 4>>{{4, 1, 0, 0}, {2, 1, 10, 0}, {2, 1, -5, 0}, {4, 0, 0, 0}}));

    seen.clear();
    log->refuse = true;
    Queue(EventType::LeftMouseDragged, Point(c.x + 30, c.y));
    Queue(EventType::LeftMouseUp, c);
    s->StartTracking(ZotPoint());
    EXPECT_EQ(Moves(), (std::vector<std::array<int, 4>>{{4, 1, 0, 0}, {4, 0, 0, 0}}));
}

TEST_F(ZotUISplitterTest, AMouseMoveEndsTheDragLikeARelease)
{
    CRefCountingPtr<CZotUISplitter> s = Make(true);
    const Point c = Centre(*s);
    Queue(EventType::MouseMoved, c);
    Queue(EventType::LeftMouseDragged, Point(c.x + 30, c.y));
    s->StartTracking(ZotPoint());
    EXPECT_EQ(log->codes, (std::vector<int>{1, 2}));
    EXPECT_EQ(Moves(), (std::vector<std::array<int, 4>>{{4, 1, 0, 0}, {4, 0, 0, 0}}));
    // The drag after the end stays queued.
    EXPECT_EQ(App().QueuedEvents(), 1u);
}

TEST_F(ZotUISplitterTest, AHorizontalSplitterReportsADownwardDragAsAPositiveStep)
{
    CRefCountingPtr<CZotUISplitter> s = Make(false);
    const Point c = Centre(*s);
    // Window base coordinates grow upwards: down is a smaller y.
    Queue(EventType::LeftMouseDragged, Point(c.x + 50, c.y - 20));
    Queue(EventType::LeftMouseUp, c);
    s->StartTracking(ZotPoint());
    EXPECT_EQ(Moves(), (std::vector<std::array<int, 4>>{{4, 1, 0, 0}, {2, 1, 0, 20}, {4, 0, 0, 0}}));
}

TEST_F(ZotUISplitterTest, WithoutAnAcceptedPressOnlyTheStartIsTold)
{
    CRefCountingPtr<CZotUISplitter> s = Make(true);
    acceptor->accept = false;
    Queue(EventType::LeftMouseUp, Centre(*s));
    s->StartTracking(ZotPoint());
    EXPECT_EQ(log->codes, (std::vector<int>{1}));
    EXPECT_EQ(Moves(), (std::vector<std::array<int, 4>>{{4, 1, 0, 0}}));
    EXPECT_EQ(App().QueuedEvents(), 1u);

    // A disabled bar does nothing at all.
    s->SplitterView()->SetEnabled(false);
    s->StartTracking(ZotPoint());
    EXPECT_EQ(log->codes.size(), 1u);
}

TEST_F(ZotUISplitterTest, APressOnTheBarStartsTracking)
{
    CRefCountingPtr<CZotUISplitter> s = Make(true);
    const Point c = Centre(*s);
    Queue(EventType::LeftMouseDragged, Point(c.x + 12, c.y));
    Queue(EventType::LeftMouseUp, c);
    App().SendEvent(Event::Mouse(EventType::LeftMouseDown, &window, c));
    EXPECT_EQ(log->codes, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(log->steps, (std::vector<int>{12}));
}

} // namespace
