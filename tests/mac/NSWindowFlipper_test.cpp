// The window flip's end state and duration, on the run loop's injected clock.

#include <gtest/gtest.h>

#include "NSWindowFlipper.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

class NSWindowFlipperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RunLoop::Current().SetClock(clock);
        Application::ResetShared();
    }
    void TearDown() override
    {
        Event::SetCurrentModifierFlags(0);
        Application::ResetShared();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
    }
    void Advance(platform::RunLoop::Duration d)
    {
        clock.Advance(d);
        platform::RunLoop::Current().RunInMode(platform::kDefaultMode, clock.Now());
    }
    platform::ManualClock clock;
};

TEST_F(NSWindowFlipperTest, TheFromWindowGivesWayAfterTheDurationTheModifiersSet)
{
    struct Case
    {
        const char* name;
        ModifierFlags flags;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        {"no modifier", 0, 500ms},
        {"shift", kShiftKeyMask, 1000ms},
        {"shift and control", kShiftKeyMask | kControlKeyMask, 4000ms},
        {"control alone", kControlKeyMask, 500ms},
        {"shift and option", kShiftKeyMask | kAlternateKeyMask, 1000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window from(Rect(100, 100, 400, 300), kWindowTitled);
        Window to(Rect(0, 0, 600, 500), kWindowTitled);
        from.MakeKeyAndOrderFront();
        const Size size = to.Frame().size;
        Event::SetCurrentModifierFlags(c.flags);
        NSWindowFlipToWindow(from, to, 0.5, true);
        // Read at the call: a change afterwards does not count.
        Event::SetCurrentModifierFlags(0);
        EXPECT_EQ(NSWindowMidpoint(to), NSWindowMidpoint(from));

        Advance(c.expected - 1ms);
        EXPECT_TRUE(from.IsVisible());
        EXPECT_FALSE(to.IsVisible());
        Advance(1ms);
        EXPECT_FALSE(from.IsVisible());
        EXPECT_TRUE(to.IsVisible());
        EXPECT_TRUE(to.IsKeyWindow());
        EXPECT_EQ(to.AlphaValue(), 1);
        EXPECT_FALSE(from.IsClosed());
        EXPECT_EQ(to.Frame().size, size);
    }
}

TEST_F(NSWindowFlipperTest, DurationsAndMidpoints)
{
    EXPECT_EQ(NSWindowFlipDuration(0.5, 0), 0.5);
    EXPECT_EQ(NSWindowFlipDuration(0.5, kShiftKeyMask), 1.0);
    EXPECT_EQ(NSWindowFlipDuration(0.5, kShiftKeyMask | kControlKeyMask), 4.0);
    EXPECT_EQ(NSWindowFlipDuration(0.5, kControlKeyMask), 0.5);

    Window w(Rect(10, 20, 100, 50), kWindowBorderless);
    EXPECT_EQ(NSWindowMidpoint(w), Point(60, 45));
    NSWindowSetMidpoint(w, Point(200, 200));
    EXPECT_EQ(w.Frame(), Rect(150, 175, 100, 50));
}

TEST_F(NSWindowFlipperTest, AWindowGoneBeforeTheEndIsLeftAlone)
{
    auto from = std::make_unique<Window>(Rect(100, 100, 400, 300), kWindowTitled);
    Window to(Rect(0, 0, 200, 100), kWindowTitled);
    from->MakeKeyAndOrderFront();
    NSWindowFlipToWindow(*from, to, 0.25, false);
    from.reset();
    Advance(250ms);
    EXPECT_TRUE(to.IsVisible());
    EXPECT_TRUE(to.IsKeyWindow());
}

} // namespace
