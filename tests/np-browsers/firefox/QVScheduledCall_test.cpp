// Calls scheduled under a key for the next turn of the run loop, on a manual
// clock: the latest request of a key wins, keys are independent, a handler
// may schedule again under its own key, releasing the table stops what is
// pending, and a tick the timer service holds back runs nothing.

#include "QVScheduledCall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "QvAfx.h"

using namespace std::chrono_literals;

namespace {

class ScheduledCallTest : public ::testing::Test
{
protected:
    ScheduledCallTest() : m_loop(platform::RunLoop::Current()) { m_loop.SetClock(m_clock); }
    ~ScheduledCallTest() override { m_loop.SetClock(platform::SteadyClock::Instance()); }

    /** One turn of the run loop (the first iteration that runs anything), after moving time on. */
    void Turn(std::chrono::milliseconds by = 0ms)
    {
        m_clock.Advance(by);
        m_loop.RunInMode(platform::kDefaultMode, m_clock.Now(), true);
    }
    std::function<void()> Record(const std::string& what)
    {
        return [this, what] { m_ran.push_back(what); };
    }

    platform::ManualClock m_clock;
    platform::RunLoop& m_loop;
    std::vector<std::string> m_ran;
};

TEST_F(ScheduledCallTest, TheLatestRequestOfAKeyRunsOnceOnTheNextTurn)
{
    QVScheduledCalls calls;
    calls.scheduleCallWithKey("runPasscard", Record("login 1"));
    calls.scheduleCallWithKey("runForm", Record("form"));
    calls.scheduleCallWithKey("runPasscard", Record("login 2"));
    calls.scheduleCallWithKey("runUrl", Record("url"));
    EXPECT_TRUE(m_ran.empty()) << "nothing runs before the run loop turns";
    Turn();
    EXPECT_EQ(m_ran, (std::vector<std::string>{"form", "login 2", "url"}));
    for (const char* key : {"runPasscard", "runForm", "runUrl"})
        EXPECT_FALSE(calls.table().isPending(key)) << key;
    m_ran.clear();
    Turn(100ms);
    EXPECT_TRUE(m_ran.empty()) << "a call runs once";
}

TEST_F(ScheduledCallTest, AHandlerThatSchedulesItsOwnKeyAgainRunsAgainOnALaterTurn)
{
    QVScheduledCalls calls;
    int runs = 0;
    std::function<void()> again = [&] {
        // The handler's work takes time, as real work does: a timer the run
        // loop would still find due in this turn must not run in it.
        m_clock.Advance(1ms);
        if (++runs < 3)
            calls.scheduleCallWithKey("runIdentity", again);
    };
    calls.scheduleCallWithKey("runIdentity", again);
    for (int turn = 1; turn <= 3; ++turn) {
        Turn();
        EXPECT_EQ(runs, turn) << "one run per turn";
        EXPECT_EQ(calls.table().isPending("runIdentity"), turn < 3) << "turn " << turn;
    }
    Turn(1s);
    EXPECT_EQ(runs, 3);
}

TEST_F(ScheduledCallTest, ReleasingThePendingCallsStopsThem)
{
    {
        QVScheduledCalls calls;
        calls.scheduleCallWithKey("runPasscard", Record("login"));
        calls.scheduleCallWithKey("runUrl", Record("url"));
    }
    Turn();
    Turn(1s);
    EXPECT_TRUE(m_ran.empty());

    // A call taken out of the table by hand is released there and never runs.
    QVScheduledCalls calls;
    calls.scheduleCallWithKey("runForm", Record("form"));
    EXPECT_NE(calls.popScheduledCallWithKey("runForm"), nullptr);
    EXPECT_EQ(calls.popScheduledCallWithKey("runForm"), nullptr);
    Turn();
    EXPECT_TRUE(m_ran.empty());
}

TEST_F(ScheduledCallTest, AHandlerMayEndTheTableItRunsFrom)
{
    auto calls = std::make_unique<QVScheduledCalls>();
    calls->scheduleCallWithKey("runUrl", [&] {
        calls->scheduleCallWithKey("runUrl", Record("replacement"));
        calls.reset();
        m_ran.push_back("first");
    });
    calls->scheduleCallWithKey("runForm", [&] { m_ran.push_back("form"); });
    Turn();
    Turn(1s);
    EXPECT_EQ(m_ran, std::vector<std::string>{"first"});
}

TEST_F(ScheduledCallTest, ATickHeldBackByTheTimerServiceRunsNoHandler)
{
    QVScheduledCalls calls;
    calls.scheduleCallWithKey("runPasscard", Record("process-wide"));
    ++g_nBlockTimers;
    Turn();
    Turn(CQvTimer::kBlockedRetryMs * 1ms);
    EXPECT_TRUE(m_ran.empty());
    EXPECT_TRUE(calls.table().isPending("runPasscard"));
    --g_nBlockTimers;
    Turn(CQvTimer::kBlockedRetryMs * 1ms);
    EXPECT_EQ(m_ran, std::vector<std::string>{"process-wide"});

    m_ran.clear();
    {
        CQvBlockThreadTimers block(true);
        calls.scheduleCallWithKey("runForm", Record("this thread"));
        Turn();
        EXPECT_TRUE(m_ran.empty());
    }
    Turn(CQvTimer::kBlockedRetryMs * 1ms);
    EXPECT_EQ(m_ran, std::vector<std::string>{"this thread"});
    EXPECT_FALSE(calls.table().isPending("runForm"));
}

} // namespace
