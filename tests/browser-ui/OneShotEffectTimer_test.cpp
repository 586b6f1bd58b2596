/*
 * Drives OneShotEffectTimer with the fixture's hand-moved clock and compares the messages it sends
 * with an expected list. Listener builds a delegate that logs its calls, Ticks advances time by
 * one interval and runs what became due, and the tests then read the log. No real time passes, so
 * the percentages are exact and repeatable.
 */
#include "OneShotEffectTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/UiFixture.h"

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

/** A delegate that answers to the messages it is given and records the calls. */
std::shared_ptr<Responder> Listener(std::vector<std::string>& calls, const std::vector<std::string>& answers)
{
    auto d = std::make_shared<Responder>();
    for (const std::string& sel : answers)
        d->SetHandler(sel, [&calls, sel](const Args& args) {
            // The name is captured by value because the answers list may be a temporary that ends
            // with the call, while the log is captured by reference and must outlive the delegate.
            std::string call = sel;
            if (!args.empty())
                call += " " + std::to_string(std::lround(Arg<float>(args, 0, -1) * 100));
            calls.push_back(call);
            return 0;
        });
    return d;
}

const std::vector<std::string> kAll = {"oneShotHasReached:", "oneShotHasReachedInverse:", "oneShotComplete"};

class OneShotTest : public UiTest
{
protected:
    /** Moves the clock one tick at a time and runs what became due in the default mode. */
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            clock.Advance(std::chrono::duration_cast<RunLoop::Duration>(
                std::chrono::duration<double>(double(OneShotEffectTimer::kTickInterval))));
            RunReady();
        }
    }
};

} // namespace

TEST_F(OneShotTest, ReportsProgressEachTickThenItsEnd)
{
    std::vector<std::string> calls;
    auto timer = OneShotEffectTimer::oneShotWithTime(0.04, Listener(calls, kAll));
    // A tick is about 16.7 ms, so 16.7/40 gives 42 with inverse 58, and 33.3/40 gives 83 with
    // inverse 17.
    Ticks(3);
    // Two ticks fall within 40 ms, the third after.
    EXPECT_EQ(calls, (std::vector<std::string>{"oneShotHasReached: 42", "oneShotHasReachedInverse: 58",
                                               "oneShotHasReached: 83", "oneShotHasReachedInverse: 17",
                                               "oneShotComplete"}));
    EXPECT_FALSE(timer->isRunning());
    Ticks(3);
    EXPECT_EQ(calls.size(), 5u) << "an ended effect stays quiet";
}

TEST_F(OneShotTest, ALengthOfZeroCompletesOnTheFirstTickWithoutProgress)
{
    std::vector<std::string> calls;
    auto timer = OneShotEffectTimer::oneShotWithTime(0, Listener(calls, kAll));
    RunReady();
    EXPECT_TRUE(calls.empty()) << "nothing before the first tick";
    Ticks(1);
    EXPECT_EQ(calls, std::vector<std::string>{"oneShotComplete"});
}

TEST_F(OneShotTest, ADelegateGetsOnlyTheMessagesItAnswers)
{
    std::vector<std::string> calls;
    auto timer = OneShotEffectTimer::oneShotWithTime(0.05, Listener(calls, {"oneShotComplete"}));
    // Five ticks make about 83 ms, well past the 50 ms length.
    Ticks(5);
    EXPECT_EQ(calls, std::vector<std::string>{"oneShotComplete"});
}

TEST_F(OneShotTest, TicksOnlyInTheDefaultModeAndStopWhenFreed)
{
    std::vector<std::string> calls;
    auto timer = OneShotEffectTimer::oneShotWithTime(1, Listener(calls, kAll));
    clock.Advance(100ms);
    RunReady(kModalPanelRunLoopMode);
    EXPECT_TRUE(calls.empty());
    timer.reset();
    // A hundred ticks are about 1.7 s, beyond the full length of one second, so a surviving timer
    // would have reported.
    Ticks(100);
    EXPECT_TRUE(calls.empty());
}

TEST_F(OneShotTest, TheDelegateMayFreeTheTimerFromItsEnd)
{
    std::unique_ptr<OneShotEffectTimer> timer;
    auto d = std::make_shared<Responder>();
    int ends = 0;
    // The reset destroys the timer while its own call to the delegate is still running, so the
    // timer must not touch its members afterwards.
    d->SetHandler("oneShotComplete", [&](const Args&) {
        ++ends;
        timer.reset();
        return 0;
    });
    timer = OneShotEffectTimer::oneShotWithTime(0, d);
    Ticks(2);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(timer, nullptr);
}
