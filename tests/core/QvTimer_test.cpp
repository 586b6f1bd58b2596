// One-shot timers on the thread's run loop with a manual clock: the
// per-second cap, restarting and single ticks, ticks of other timers, and
// process-wide and per-thread blocking (a blocked tick comes back later).

#include "QvTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "QvAfx.h"
#include "QvPrompts.h"

using namespace std::chrono_literals;

namespace {

// The calling thread's own run loop on a manual clock for the test's length,
// and a fixed wall clock for the per-second count.
class QvTimerTest : public ::testing::Test
{
protected:
    QvTimerTest() : m_loop(platform::RunLoop::Current()), m_scope(nullptr, &m_wall) { m_loop.SetClock(m_clock); }
    ~QvTimerTest() override { m_loop.SetClock(platform::SteadyClock::Instance()); }

    // Moves the run loop's time on and runs what became due.
    void Advance(std::chrono::milliseconds by)
    {
        m_clock.Advance(by);
        m_loop.RunInMode(platform::kDefaultMode, m_clock.Now());
    }

    platform::ManualClock m_clock;
    platform::RunLoop& m_loop;
    CQvManualClock m_wall;
    CQvPromptScope m_scope;
};

// A target that does its work (counts) whenever its timer says so.
class Counter : public CQvTimerObject
{
public:
    void OnTimer(uint64_t tickId) override
    {
        ++ticks;
        CQvTimerRestart restart;
        bool fire = false;
        mine = timer.OnTimerEx(tickId, restart, fire);
        if (!fire)
            return;
        ++fired;
        if (single)
            restart.ResetTimerToRestart();
    }

    CQvTimer timer;
    int ticks = 0;
    int fired = 0;
    bool mine = false;
    bool single = false;
};

TEST_F(QvTimerTest, AtMostSixTicksOfAQuarterSecondInOneWallClockSecond)
{
    Counter target;
    ASSERT_TRUE(target.timer.Start(&target, 7, 250));
    EXPECT_TRUE(target.timer.IsRunning());
    Advance(249ms);
    EXPECT_EQ(target.fired, 0);
    for (int i = 0; i < 10; ++i)
        Advance(250ms);
    // The wall clock stood still: six fire, the seventh is skipped and the
    // timer stays stopped.
    EXPECT_EQ(target.fired, 6);
    EXPECT_EQ(target.ticks, 7);
    EXPECT_FALSE(target.timer.IsRunning());

    // In a new second a fresh start counts again.
    m_wall.m_now += 1;
    ASSERT_TRUE(target.timer.Start());
    Advance(250ms);
    EXPECT_EQ(target.fired, 7);
    EXPECT_TRUE(target.timer.IsRunning());
}

TEST_F(QvTimerTest, TicksAcrossSecondsAreNotCapped)
{
    Counter target;
    target.timer.Start(&target, 1, 100);
    for (int i = 0; i < 30; ++i) {
        // Five ticks a second, well under the cap of 12.
        if (i % 5 == 0)
            m_wall.m_now += 1;
        Advance(100ms);
    }
    EXPECT_EQ(target.fired, 30);
}

TEST_F(QvTimerTest, ResetTimerToRestartGivesOneTickPerStart)
{
    Counter target;
    target.single = true;
    target.timer.Start(&target, 3, 40);
    for (int i = 0; i < 5; ++i)
        Advance(40ms);
    EXPECT_EQ(target.fired, 1);
    EXPECT_FALSE(target.timer.IsRunning());
    target.timer.Start();
    for (int i = 0; i < 5; ++i)
        Advance(40ms);
    EXPECT_EQ(target.fired, 2);
}

TEST_F(QvTimerTest, IntervalZeroFiresOnceOnTheNextTurn)
{
    Counter target;
    target.timer.Start(&target, 5, 0);
    Advance(0ms);
    EXPECT_EQ(target.fired, 1);
    Advance(1000ms);
    EXPECT_EQ(target.fired, 1);
    EXPECT_FALSE(target.timer.IsRunning());
}

TEST_F(QvTimerTest, OtherTicksAndStoppedTimersDoNothing)
{
    Counter target;
    CQvTimerRestart restart;
    bool fire = true;
    // Never started: its own id is taken but nothing fires.
    EXPECT_TRUE(target.timer.OnTimerEx(0, restart, fire));
    EXPECT_FALSE(fire);
    target.timer.Start(&target, 9, 10);
    fire = true;
    EXPECT_FALSE(target.timer.OnTimerEx(8, restart, fire));
    EXPECT_FALSE(fire);

    target.timer.Stop();
    EXPECT_FALSE(target.timer.IsRunning());
    Advance(50ms);
    EXPECT_EQ(target.ticks, 0);
    EXPECT_EQ(target.timer.GetInterval(), 10u);

    // A destroyed timer's pending tick never reaches its target.
    int reached = 0;
    struct Probe : CQvTimerObject
    {
        int* reached;
        void OnTimer(uint64_t) override { ++*reached; }
    } probe;
    probe.reached = &reached;
    {
        CQvTimer doomed;
        doomed.Start(&probe, 1, 10);
    }
    Advance(50ms);
    EXPECT_EQ(reached, 0);
}

// A tick during a block does no work; the timer comes back one interval
// later and fires once the block has ended.
TEST_F(QvTimerTest, BlockedTicksComeBackAfterTheBlock)
{
    Counter target;
    target.timer.Start(&target, 2, 100);
    g_nBlockTimers.fetch_add(1);
    Advance(100ms);
    Advance(100ms);
    EXPECT_EQ(target.ticks, 2);
    EXPECT_EQ(target.fired, 0);
    EXPECT_TRUE(target.timer.IsRunning());
    g_nBlockTimers.fetch_sub(1);
    Advance(100ms);
    EXPECT_EQ(target.fired, 1);

    {
        CQvBlockThreadTimers block(true);
        EXPECT_EQ(qvtls.GetValue(QVTIX_BLOCKTIMERS), 1u);
        CQvBlockThreadTimers none(false);
        EXPECT_EQ(qvtls.GetValue(QVTIX_BLOCKTIMERS), 1u);
        Advance(100ms);
        EXPECT_EQ(target.fired, 1);
    }
    EXPECT_EQ(qvtls.GetValue(QVTIX_BLOCKTIMERS), 0u);
    Advance(100ms);
    EXPECT_EQ(target.fired, 2);

    // Interval 0 comes back after 50 ms.
    Counter once;
    once.timer.Start(&once, 4, 0);
    g_nBlockTimers.fetch_add(1);
    Advance(0ms);
    EXPECT_EQ(once.ticks, 1);
    g_nBlockTimers.fetch_sub(1);
    Advance(49ms);
    EXPECT_EQ(once.fired, 0);
    Advance(1ms);
    EXPECT_EQ(once.fired, 1);
}

// A thread's own block leaves other threads' timers alone; the process-wide
// count blocks them all.
TEST_F(QvTimerTest, ThreadBlocksStayOnTheirThread)
{
    CQvBlockThreadTimers block(true);
    auto runElsewhere = [](int& fired) {
        std::thread other([&fired] {
            platform::ManualClock clock;
            platform::RunLoop& loop = platform::RunLoop::Current();
            loop.SetClock(clock);
            Counter target;
            target.timer.Start(&target, 1, 10);
            clock.Advance(10ms);
            loop.RunInMode(platform::kDefaultMode, clock.Now());
            fired = target.fired;
            target.timer.Stop();
            loop.SetClock(platform::SteadyClock::Instance());
        });
        other.join();
    };
    int fired = -1;
    runElsewhere(fired);
    EXPECT_EQ(fired, 1);

    g_nBlockTimers.fetch_add(1);
    runElsewhere(fired);
    g_nBlockTimers.fetch_sub(1);
    EXPECT_EQ(fired, 0);
}

} // namespace
