/*
 * Drives animations with the fixture's clock: a test advances the time, runs the ready timers and
 * checks the state, without real waiting. Delegates either record the callbacks or override the
 * curve and the start. The view test applies the same ticks to frames and opacity.
 */
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/View.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

struct Recorder : AnimationDelegate
{
    std::vector<std::string> log;
    int restarts = 0;
    void AnimationDidReachProgressMark(Animation&, double mark) override
    {
        // Rounded tenths give stable text: 0.2 is logged as "mark 2", 1.0 as "mark 10".
        log.push_back("mark " + std::to_string(static_cast<int>(std::lround(mark * 10))));
    }
    void AnimationDidEnd(Animation& a) override
    {
        log.push_back("end");
        // With restarts at 1 the first end starts a second run from inside the callback; a later
        // end would not.
        if (restarts-- > 0)
            a.StartAnimation();
    }
    void AnimationDidStop(Animation&) override { log.push_back("stop"); }
};

} // namespace

TEST_F(UiTest, AnimationReportsProgressMarksOverTimerTicksAndMayLoop)
{
    // The shape of the status item's synchronisation animation.
    Animation anim(2.0, AnimationCurve::Linear);
    anim.SetFrameRate(2.01);
    anim.SetBlockingMode(AnimationBlockingMode::Nonblocking);
    Recorder rec;
    rec.restarts = 1;
    anim.SetDelegate(&rec);
    // Added out of order and with 0.4 twice; the marks are kept sorted and unique.
    for (double m : {1.0, 0.2, 0.4, 0.6, 0.8, 0.4})
        anim.AddProgressMark(m);
    EXPECT_EQ(anim.ProgressMarks(), (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0}));

    anim.StartAnimation();
    EXPECT_TRUE(anim.IsAnimating());
    struct Step { std::chrono::milliseconds advance; std::vector<std::string> log; };
    const Step steps[] = {
        {400ms, {}},                              // no frame yet (one every 0.4975 s)
        {100ms, {"mark 2"}},                      // 0.5 s: progress 0.25
        {500ms, {"mark 2", "mark 4"}},            // 1.0 s
        {1000ms, {"mark 2", "mark 4", "mark 6", "mark 8", "mark 10", "end"}}, // 2.0 s: ends and starts over
        {1000ms, {"mark 2", "mark 4", "mark 6", "mark 8", "mark 10", "end", "mark 2", "mark 4"}},
    };
    for (const Step& s : steps)
    {
        // One step may pass several marks: from 1.0 s to 2.0 s the marks 0.6, 0.8 and 1.0 are all
        // reported in order, before the end.
        clock.Advance(s.advance);
        RunReady(kModalPanelRunLoopMode); // common modes: it runs inside modal loops too
        EXPECT_EQ(rec.log, s.log);
    }
    anim.StopAnimation();
    EXPECT_FALSE(anim.IsAnimating());
    EXPECT_EQ(rec.log.back(), "stop");
    EXPECT_NEAR(anim.CurrentProgress(), 0.5, 0.01);
    // Time passing after the stop must add nothing to the log.
    clock.Advance(5s);
    RunReady();
    EXPECT_EQ(rec.log.back(), "stop");
}

TEST_F(UiTest, AnimationCurvesAndDelegateValues)
{
    struct Case { AnimationCurve curve; double progress; double value; };
    // The eased values follow cosine and sine: at 0.5, EaseIn gives about 0.293 and EaseOut about
    // 0.707.
    const Case cases[] = {{AnimationCurve::Linear, 0.25, 0.25}, {AnimationCurve::EaseInOut, 0.5, 0.5},
                          {AnimationCurve::EaseInOut, 0.25, (1 - std::cos(M_PI / 4)) / 2},
                          {AnimationCurve::EaseIn, 0.5, 1 - std::cos(M_PI / 4)},
                          {AnimationCurve::EaseOut, 0.5, std::sin(M_PI / 4)}, {AnimationCurve::EaseOut, 1, 1}};
    for (const Case& c : cases)
    {
        Animation a(1, c.curve);
        a.SetCurrentProgress(c.progress);
        EXPECT_NEAR(a.CurrentValue(), c.value, 1e-12);
    }
    struct Fixed : AnimationDelegate
    {
        // The delegate's value replaces the curve's: 0.5 cubed is exactly 0.125, hence the exact
        // comparison below.
        std::optional<double> ValueForProgress(Animation&, double p) override { return p * p * p; }
        bool AnimationShouldStart(Animation&) override { return false; }
    } fixed;
    Animation a(1, AnimationCurve::Linear);
    a.SetDelegate(&fixed);
    a.SetCurrentProgress(0.5);
    EXPECT_EQ(a.CurrentValue(), 0.125);
    a.StartAnimation(); // refused by the delegate
    EXPECT_FALSE(a.IsAnimating());
}

TEST_F(UiTest, ViewAnimationMovesAndFadesViews)
{
    auto button = std::make_shared<View>(Rect(10, 10, 80, 20));
    auto label = std::make_shared<View>(Rect(10, 40, 80, 20));
    // Without a start frame the view's current one is used; without an end frame it stays in
    // place.
    ViewAnimation anim({{button, std::nullopt, Rect(10, 50, 80, 20), ViewAnimationEffect::None},
                        {label, std::nullopt, std::nullopt, ViewAnimationEffect::FadeOut}});
    anim.SetDuration(0.3);
    anim.SetCurve(AnimationCurve::Linear);
    anim.SetFrameRate(10);
    anim.StartAnimation();
    clock.Advance(100ms);
    RunReady();
    // One frame at 0.1 s of 0.3 s is a third of the way: 40 / 3 moved, a third of the opacity
    // gone.
    EXPECT_NEAR(button->Frame().MinY(), 10 + 40.0 / 3, 1e-9);
    EXPECT_NEAR(label->AlphaValue(), 2.0 / 3, 1e-9);
    EXPECT_FALSE(label->IsHidden());
    // This overshoots the duration, at 0.4 s; the end frame must still be met exactly, and the
    // faded view becomes hidden.
    clock.Advance(300ms);
    RunReady();
    EXPECT_EQ(button->Frame(), Rect(10, 50, 80, 20));
    EXPECT_TRUE(label->IsHidden());
    EXPECT_EQ(label->Frame(), Rect(10, 40, 80, 20));
    EXPECT_FALSE(anim.IsAnimating());
}
