#include "QVFloatModalLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/UiFixture.h"
#include "ui/ActiveApplication.h"
#include "ui/Application.h"

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

// A view that records the input it gets.
class Recorder : public View
{
public:
    explicit Recorder(Rect r) : View(r) {}
    bool AcceptsFirstResponder() override { return true; }
    void MouseDown(const Event&) override { seen.push_back("down"); }
    void MouseUp(const Event&) override { seen.push_back("up"); }
    void KeyDown(const Event& e) override { seen.push_back("key " + e.characters); }
    std::vector<std::string> seen;
};

class KeyDelegate : public QVFloatModalLoopDelegate
{
public:
    bool onKeyDown(const Event& e) override
    {
        offered.push_back(e.characters);
        return e.characters == "a";
    }
    std::vector<std::string> offered;
};

/**
 * A pop-up under a toolbar button, and the loop run over them with a script
 * of steps: each step runs on its own loop pass once the loop has handled
 * what the step before queued, and after the timers that the clock's
 * advance made due.
 */
class FloatLoopTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The scripted desktop, whichever realisation is attached.
        display_ = GetActiveApplicationSource();
        SetActiveApplicationSource(nullptr);
        ReportActiveApplication(kBrowser);

        toolbar = std::make_unique<Window>(Rect(100, 500, 400, 40), kWindowBorderless);
        toolbar->SetContentView(std::make_shared<View>(Rect(0, 0, 400, 40)));
        button = std::make_shared<Recorder>(Rect(20, 5, 30, 30));
        toolbar->ContentView()->AddSubview(button);
        toolbar->OrderFront();

        popup = std::make_unique<Window>(Rect(100, 300, 200, 200), kWindowBorderless);
        popup->SetLevel(kPopUpMenuWindowLevel);
        popup->SetContentView(std::make_shared<View>(Rect(0, 0, 200, 200)));
        list = std::make_shared<Recorder>(Rect(10, 10, 180, 180));
        popup->ContentView()->AddSubview(list);
        popup->OrderFront();

        closer.SetHandler("closePopup:", [this](const Args&) {
            ++closes;
            closedAt = clock.Now();
            popup->OrderOut();
            keepOn = false;
            return 0;
        });
    }
    void TearDown() override
    {
        popup.reset();
        toolbar.reset();
        ReportActiveApplication(0);
        SetActiveApplicationSource(display_);
        UiTest::TearDown();
    }

    /** Runs the loop over the steps; it returns when the loop does. */
    void Track(std::vector<std::function<void()>> steps)
    {
        steps_ = std::move(steps);
        next_ = 0;
        ScheduleNext();
        startedAt = clock.Now();
        QVFloatModalLoop::track(*popup, *button, &closer, "closePopup:", &keepOn, list.get(), delegate);
        stepsLeft = steps_.size() - next_;
        // The step scheduled last finds nothing left to do and ends the chain.
        steps_.clear();
        RunReady(kModalPanelRunLoopMode);
    }
    std::function<void()> Move(Point screen)
    {
        return [this, screen] { app().PostEvent(Event::Mouse(EventType::MouseMoved, nullptr, screen, 0)); };
    }
    std::function<void()> Wait(RunLoop::Duration d)
    {
        return [this, d] { clock.Advance(d); };
    }
    /** Ends a loop that nothing else ends (the close method's work). */
    std::function<void()> End()
    {
        return [this] {
            keepOn = false;
            clock.Advance(100ms);
        };
    }

    static constexpr int kBrowser = 1111;
    const Point insidePopup{150, 350};
    const Point onButton{135, 520};
    const Point outside{700, 700};

    std::unique_ptr<Window> toolbar;
    std::shared_ptr<Recorder> button;
    std::unique_ptr<Window> popup;
    std::shared_ptr<Recorder> list;
    Responder closer;
    KeyDelegate delegate;
    bool keepOn = false;
    int closes = 0;
    RunLoop::TimePoint startedAt, closedAt;
    std::size_t stepsLeft = 0;

private:
    void ScheduleNext()
    {
        // On the next pass (after the loop took what this step queued), a
        // zero-delay timer: it fires after the timers that were due before
        // it, such as the close timer once the clock has moved past it.
        RunLoop::Current().Post(
            [this] {
                RunLoop::Current().AddTimer(
                    0ms,
                    [this] {
                        if (next_ >= steps_.size())
                            return;
                        steps_[next_++]();
                        ScheduleNext();
                    },
                    0ms, {kAnyMode});
            },
            {kAnyMode});
    }

    ActiveApplicationSource* display_ = nullptr;
    std::vector<std::function<void()>> steps_;
    std::size_t next_ = 0;
};

} // namespace

TEST_F(FloatLoopTest, PointerOutsideBothForTheDelayCloses)
{
    bool openAfterMost = false;
    Track({Move(insidePopup), Wait(2s), Move(outside), Wait(700ms), [&] { openAfterMost = keepOn; }, Wait(50ms),
           End()});
    EXPECT_TRUE(openAfterMost);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(closedAt - startedAt, 2750ms);
    EXPECT_FALSE(keepOn);
    EXPECT_TRUE(popup->AcceptsMouseMovedEvents());
    EXPECT_EQ(popup->FirstResponder(), list.get());
}

TEST_F(FloatLoopTest, ComingBackWithinTheDelayKeepsThePopUp)
{
    struct Case
    {
        const char* name;
        Point back;
    };
    for (const Case& c : {Case{"onto the button", onButton}, Case{"into the pop-up", insidePopup}})
    {
        SCOPED_TRACE(c.name);
        closes = 0;
        Track({Move(outside), Wait(700ms), Move(c.back), Wait(5s), Move(c.back), Wait(5s), End()});
        EXPECT_EQ(closes, 0);
        // Leaving again starts a new delay.
        Track({Move(outside), Wait(700ms), Move(c.back), Move(outside), Wait(700ms), Wait(100ms), End()});
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(FloatLoopTest, AClickOutsideClosesAndThenReachesItsTarget)
{
    const Event clickOnButton = Event::Mouse(EventType::LeftMouseDown, toolbar.get(), Point{35, 20});
    const Event clickInPopUp = Event::Mouse(EventType::LeftMouseDown, popup.get(), Point{50, 50});
    Track({[&] { app().PostEvent(clickInPopUp); }, [&] { app().PostEvent(clickOnButton); }, Wait(1s), End()});
    EXPECT_FALSE(keepOn);
    EXPECT_EQ(stepsLeft, 2u) << "the loop ended with the click";
    EXPECT_EQ(list->seen, std::vector<std::string>{"down"});
    EXPECT_TRUE(button->seen.empty());
    // The click is still queued: the program's own loop hands it to the button.
    std::optional<Event> e = app().NextEvent(kAnyEventMask, clock.Now(), kDefaultMode);
    ASSERT_TRUE(e);
    app().SendEvent(*e);
    EXPECT_EQ(button->seen, std::vector<std::string>{"down"});
}

TEST_F(FloatLoopTest, DeactivationEndsTheLoopAndStaysQueued)
{
    Track({[&] { app().SetActive(false); }, Wait(1s), End()});
    EXPECT_EQ(stepsLeft, 2u);
    std::optional<Event> e = app().NextEvent(kAnyEventMask, clock.Now(), kDefaultMode);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, EventType::AppKitDefined);
    EXPECT_EQ(e->subtype, kAppKitApplicationDeactivated);
}

TEST_F(FloatLoopTest, AThirdProgramBecomingActiveCloses)
{
    struct Case
    {
        const char* name;
        int active;
        bool closes;
    };
    const Case cases[] = {
        {"this program", int(getpid()), false},
        {"the browser again", kBrowser, false},
        {"a third program", 2222, true},
        {"no program", 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReportActiveApplication(kBrowser);
        // The change is seen after a pass without events; the steps after it
        // run only while the loop still runs.
        Track({[&] { ReportActiveApplication(c.active); }, Wait(100ms), Wait(100ms), End()});
        EXPECT_EQ(stepsLeft, c.closes ? 2u : 0u);
        EXPECT_EQ(closes, 0);
    }
}

TEST_F(FloatLoopTest, KeysGoToTheDelegateFirst)
{
    Track({[&] { app().PostEvent(Event::Key(EventType::KeyDown, popup.get(), "a")); },
           [&] { app().PostEvent(Event::Key(EventType::KeyDown, popup.get(), "b")); }, End()});
    EXPECT_EQ(delegate.offered, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list->seen, std::vector<std::string>{"key b"});
}
