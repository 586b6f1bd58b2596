// Input from the X server (driven with xdotool) reaches the model as its
// own events, dispatched by the model's loops.

#include "GtkFixture.h"
#include "ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Keeps a copy of the events its handlers get, of whatever type and in arrival order, so a test
// can turn the loop first and check counts, contents and order afterwards.
class Recorder : public View
{
public:
    using View::View;
    // Off unless a test asks for keys; ShowWithKeyView sets it before making the view first
    // responder.
    bool acceptsKeys = false;
    std::vector<Event> events;
    std::function<void(const Event&)> onDown;

    bool AcceptsFirstResponder() override { return acceptsKeys; }
    bool AcceptsFirstMouse(const Event&) override { return true; }
    void MouseDown(const Event& e) override
    {
        // Recorded before onDown runs, because onDown may turn a loop of its own and not return
        // until the button is released.
        events.push_back(e);
        if (onDown)
            onDown(e);
    }
    void MouseUp(const Event& e) override { events.push_back(e); }
    void MouseDragged(const Event& e) override { events.push_back(e); }
    void MouseEntered(const Event& e) override { events.push_back(e); }
    void MouseExited(const Event& e) override { events.push_back(e); }
    void KeyDown(const Event& e) override { events.push_back(e); }
    void KeyUp(const Event& e) override { events.push_back(e); }

    // Returns copies in arrival order, empty when there are none, so a result stays valid while
    // the loop adds more events. Check the size before indexing.
    std::vector<Event> OfType(EventType t) const
    {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.type == t)
                out.push_back(e);
        return out;
    }
    // The null source view stands for the window's base coordinates. With the view at (50, 40) and
    // 100 high, a click at (80, 60) gives (30, 20), or (30, 80) when the view is flipped.
    Point InView(const Event& e) const { return ConvertPointFromView(e.locationInWindow, nullptr); }
};

class GtkInputTest : public kvtest::GtkTest
{
protected:
    // Takes head by value and returns the joined list, so the caller's list is unchanged and calls
    // can be chained to build a longer xdotool script.
    std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& point)
    {
        head.insert(head.end(), point.begin(), point.end());
        return head;
    }
    /** Shows the window with a view filling it that is first responder and takes keys. */
    std::shared_ptr<Recorder> ShowWithKeyView(Window& w)
    {
        auto view = std::make_shared<Recorder>(Rect(Point{}, w.ContentRect().size));
        view->acceptsKeys = true;
        w.ContentView()->AddSubview(view);
        ShowAndWait(w);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning the view cannot do.
        EXPECT_TRUE(w.MakeFirstResponder(view.get()));
        realiser().Sync();
        return view;
    }
};

TEST_F(GtkInputTest, ClickReachesTheViewAtTheSamePoint)
{
    // Each pass builds its own window and view, so the event counts start from zero for both
    // orientations.
    for (bool flipped : {false, true})
    {
        SCOPED_TRACE(flipped ? "flipped" : "unflipped");
        Window w(Rect(200, 200, 300, 200), kWindowBorderless);
        auto view = std::make_shared<Recorder>(Rect(50, 40, 200, 100));
        view->SetFlipped(flipped);
        w.ContentView()->AddSubview(view);
        ShowAndWait(w);

        // (30, 20) in the unflipped view is 20 above its bottom edge; in the
        // flipped one the same pixel is 80 below its top.
        const Point target{80, 60};
        Xdotool(Args({"mousemove", "--sync"}, XPoint(w, target)));
        Xdotool({"click", "1"});
        // Waits for the release, which follows the press, so the press is already recorded when it
        // ends. The ASSERT after it stops the test before the list is indexed if no press came.
        RunUntil([&] { return view->OfType(EventType::LeftMouseUp).size() == 1; });
        ASSERT_EQ(view->OfType(EventType::LeftMouseDown).size(), 1u);
        const Event down = view->OfType(EventType::LeftMouseDown)[0];
        EXPECT_EQ(view->InView(down), flipped ? Point(30, 80) : Point(30, 20));
        EXPECT_EQ(down.window, &w);
        EXPECT_EQ(down.clickCount, 1);

        // Away from the first click, so the next two count afresh.
        Xdotool(Args({"mousemove", "--sync"}, XPoint(w, Point{target.x + 20, target.y})));
        Xdotool({"click", "--repeat", "2", "--delay", "40", "1"});
        // One release from the first click and two from the pair make three; the last press is
        // then the second of the pair and must count 2.
        RunUntil([&] { return view->OfType(EventType::LeftMouseUp).size() == 3; });
        EXPECT_EQ(view->OfType(EventType::LeftMouseDown).back().clickCount, 2);
    }
}

TEST_F(GtkInputTest, TrackingLoopGetsDragsAndOneReleaseWhileCommonTimersFire)
{
    Window w(Rect(100, 100, 300, 200), kWindowBorderless);
    auto view = std::make_shared<Recorder>(Rect(0, 0, 300, 200));
    w.ContentView()->AddSubview(view);
    ShowAndWait(w);

    std::vector<Event> tracked;
    bool tracking = false, done = false, timerFiredWhileTracking = false;
    // Runs inside MouseDown, nested in the RunUntil below, whose predicate cannot see done until
    // this loop ends. The locals captured by reference outlive it as long as that wait does.
    view->onDown = [&](const Event&) {
        // Stores the value of tracking at the moment it fires. Were the timer held back until the
        // tracking loop had ended, it would store false and the last check would fail; the
        // script's 0.3 s pause after the press leaves it time.
        app().PerformAfterDelay([&] { timerFiredWhileTracking = tracking; }, std::chrono::milliseconds(50),
                                CommonModes());
        tracking = true;
        const EventMask mask = EventMaskFor(EventType::LeftMouseDragged) | EventMaskFor(EventType::LeftMouseUp);
        for (;;)
        {
            // The deadline is taken afresh on each pass, so 20 seconds bounds the wait for one
            // event, not the whole drag. No event by then ends the loop without a release.
            auto e = app().NextEvent(mask, std::chrono::steady_clock::now() + std::chrono::seconds(20),
                                     kEventTrackingRunLoopMode);
            if (!e)
                break;
            tracked.push_back(*e);
            if (e->type == EventType::LeftMouseUp)
                break;
        }
        tracking = false;
        done = true;
    };

    // Press inside, move, and let go outside the window: the release still
    // comes to the loop.
    const Point outside{500, 400}; // screen point, right of the window
    // One xdotool process carries out the whole chain, so the button stays down across both moves,
    // with pauses that let the loop take each step.
    std::vector<std::string> script = Args({"mousemove", "--sync"}, XPoint(w, Point{20, 20}));
    for (const std::string& s : std::vector<std::string>{"mousedown", "1", "sleep", "0.3"})
        script.push_back(s);
    script = Args(script, {"mousemove", "--sync"});
    script = Args(script, XPoint(w, Point{100, 50}));
    script = Args(script, {"sleep", "0.1", "mousemove", "--sync"});
    script = Args(script, XPoint(outside));
    script = Args(script, {"sleep", "0.1", "mouseup", "1"});
    // Not waited for here: the drag has to arrive while the tracking loop is running, so the loop
    // must turn alongside the script. The child is collected once done is set.
    ChildProcess xdotool = StartXdotool(script);
    RunUntil([&] { return done; });
    ExitStatus status;
    std::string error;
    ASSERT_TRUE(xdotool.Wait(status, error)) << error;

    ASSERT_FALSE(tracked.empty());
    EXPECT_EQ(tracked.back().type, EventType::LeftMouseUp);
    std::size_t ups = 0, drags = 0;
    for (const Event& e : tracked)
    {
        ups += e.type == EventType::LeftMouseUp;
        drags += e.type == EventType::LeftMouseDragged;
    }
    EXPECT_EQ(ups, 1u);
    // The script moves twice with the button down, once inside the window and once out of it, so
    // at least two drags are due; the server may report more.
    EXPECT_GE(drags, 2u);
    // The release is still given in this window's coordinates, although it lies outside: screen
    // (500, 400) is (400, 300) from the window's origin at (100, 100), beyond its 300 by 200 size.
    EXPECT_EQ(w.ConvertPointToScreen(tracked.back().locationInWindow), outside);
    EXPECT_TRUE(timerFiredWhileTracking);
    // The loop took the release: the view's own handler saw only the press.
    RunFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(view->OfType(EventType::LeftMouseUp).empty());
}

TEST_F(GtkInputTest, PointerCrossingAWindowEntersAndExitsItsTrackingArea)
{
    // The pointer rests where the window will appear: showing it under a still
    // pointer enters the area, with no motion at all.
    Window w(Rect(300, 300, 200, 100), kWindowBorderless);
    auto view = std::make_shared<Recorder>(Rect(0, 0, 200, 100));
    auto area = std::make_shared<TrackingArea>(view->Bounds(), kTrackingMouseEnteredAndExited | kTrackingActiveAlways,
                                               view.get());
    view->AddTrackingArea(area);
    w.ContentView()->AddSubview(view);
    // (400, 350) is the middle of the window's rectangle, which spans 300 to 500 across and 300 to
    // 400 up.
    Xdotool(Args({"mousemove", "--sync"}, XPoint(Point{400, 350})));
    ShowAndWait(w);
    EXPECT_TRUE(RunUntil([&] { return view->OfType(EventType::MouseEntered).size() == 1; }));

    // Far off in one jump: no motion reaches the window out there, only its leaving.
    Xdotool(Args({"mousemove", "--sync"}, XPoint(Point{5, 5})));
    ASSERT_TRUE(RunUntil([&] { return view->OfType(EventType::MouseExited).size() == 1; }));
    EXPECT_EQ(view->OfType(EventType::MouseExited)[0].trackingArea, area.get());
    EXPECT_EQ(Event::MouseLocation(), Point(5, 5));

    // Back in and out again: one crossing each way, never doubled.
    Xdotool(Args({"mousemove", "--sync"}, XPoint(w, Point{150, 50})));
    Xdotool(Args({"mousemove", "--sync"}, XPoint(Point{900, 5})));
    ASSERT_TRUE(RunUntil([&] { return view->OfType(EventType::MouseExited).size() == 2; }));
    // Turns the loop a little longer so that a doubled crossing would have time to arrive before
    // the exact counts are checked.
    RunFor(std::chrono::milliseconds(200));
    EXPECT_EQ(view->OfType(EventType::MouseEntered).size(), 2u);
    EXPECT_EQ(view->OfType(EventType::MouseExited).size(), 2u);
}

TEST_F(GtkInputTest, KeysReachTheFirstResponder)
{
    Window w(Rect(100, 500, 200, 100), kWindowTitled);
    auto view = ShowWithKeyView(w);

    Xdotool({"type", "--delay", "20", "aB"});
    Xdotool({"key", "Return", "ctrl+k"});
    // Four presses are due: a, B, Return and k. The exact count also means that the Shift and
    // Control presses xdotool makes for B and ctrl+k must not arrive as KeyDown events.
    RunUntil([&] { return view->OfType(EventType::KeyDown).size() == 4; });
    const auto keys = view->OfType(EventType::KeyDown);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].characters, "a");
    EXPECT_EQ(keys[1].characters, "B");
    EXPECT_EQ(keys[1].charactersIgnoringModifiers, "b");
    EXPECT_TRUE(keys[1].modifierFlags & kShiftKeyMask);
    EXPECT_EQ(keys[2].characters, "\r");
    EXPECT_EQ(keys[2].keyCode, kKeyCodeReturn);
    EXPECT_EQ(keys[3].characters, "k");
    // The X Control key reaches a view as the command modifier, and the characters stay a plain
    // "k" rather than a control character.
    EXPECT_TRUE(keys[3].modifierFlags & kCommandKeyMask);
}

TEST_F(GtkInputTest, HeldKeyRepeatsAsMarkedKeyDowns)
{
    Window w(Rect(100, 500, 200, 100), kWindowTitled);
    auto view = ShowWithKeyView(w);

    // Held past the server's repeat delay (660 ms by default), then a key
    // typed once: only the held key's later presses are repeats, and each
    // key is released once.
    Xdotool({"keydown", "a", "sleep", "1.2", "keyup", "a", "key", "b"});
    // Waits for both releases, a's and b's; by then the repeats of the held key have been recorded
    // too.
    RunUntil([&] { return view->OfType(EventType::KeyUp).size() == 2; });
    std::vector<Event> as, bs;
    // Whatever is not "a" lands in bs, so a stray key breaks the check that bs holds exactly one
    // press.
    for (const Event& e : view->OfType(EventType::KeyDown))
        (e.characters == "a" ? as : bs).push_back(e);
    // Holding for 1.2 s with a 660 ms delay leaves about half a second of repeating, enough for
    // the first press and at least two repeats.
    ASSERT_GE(as.size(), 3u) << "the server did not repeat the held key";
    EXPECT_FALSE(as.front().isARepeat);
    for (std::size_t i = 1; i < as.size(); ++i)
        EXPECT_TRUE(as[i].isARepeat) << i;
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_FALSE(bs[0].isARepeat);
    const auto ups = view->OfType(EventType::KeyUp);
    EXPECT_EQ(ups[0].characters, "a");
    EXPECT_FALSE(ups[0].isARepeat);
    EXPECT_EQ(ups[1].characters, "b");
    // The release came after the last repeat.
    const auto& all = view->events;
    const auto firstUp = std::find_if(all.begin(), all.end(), [](const Event& e) { return e.type == EventType::KeyUp; });
    // Counts from the first release onwards, that release included, so 1 means it stands alone; a
    // repeat delivered after it would make 2.
    EXPECT_EQ(std::count_if(firstUp, all.end(), [](const Event& e) { return e.characters == "a"; }), 1);
}

TEST_F(GtkInputTest, ModalWindowKeepsClicksFromItsParent)
{
    Window parent(Rect(100, 100, 300, 200), kWindowTitled);
    auto behind = std::make_shared<Recorder>(Rect(0, 0, 300, 200));
    parent.ContentView()->AddSubview(behind);
    ShowAndWait(parent);

    Window modal(Rect(600, 500, 200, 100), kWindowTitled, true);
    auto front = std::make_shared<Recorder>(Rect(0, 0, 200, 100));
    modal.ContentView()->AddSubview(front);
    auto session = app().BeginModalSession(modal);
    realiser().Sync();

    // The parent is clicked first and the modal window second, so once the modal window's release
    // has arrived, the parent's click has had its turn and the empty check at the end means
    // something.
    Xdotool(Args({"mousemove", "--sync"}, XPoint(parent, Point{150, 100})));
    Xdotool({"click", "1"});
    Xdotool(Args({"mousemove", "--sync"}, XPoint(modal, Point{100, 50})));
    Xdotool({"click", "1"});
    // The predicate itself runs a step of the modal session on every turn, and the wait uses the
    // modal-panel mode to match.
    RunUntil(
        [&] {
            app().RunModalSession(session);
            return !front->OfType(EventType::LeftMouseUp).empty();
        },
        std::chrono::seconds(20), kModalPanelRunLoopMode);
    app().EndModalSession(session);
    EXPECT_EQ(front->OfType(EventType::LeftMouseDown).size(), 1u);
    // No event of any recorded type may reach the parent's view, not just no press.
    EXPECT_TRUE(behind->events.empty());
}

} // namespace
