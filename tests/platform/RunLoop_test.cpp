#include "runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using platform::kAnyMode;
using platform::kDefaultMode;
using platform::ManualClock;
using platform::RunLoop;

namespace {

// A loop on a manual clock; RunReady() runs one pass without waiting.
struct ManualLoop
{
    ManualClock clock;
    RunLoop loop;
    ManualLoop() { loop.SetClock(clock); }
    RunLoop::RunResult RunReady(const std::string& mode = kDefaultMode)
    {
        return loop.RunInMode(mode, clock.Now());
    }
};

// Upper bound for waits on other threads; never asserted on, only keeps a
// broken wake-up from hanging the suite.
constexpr auto kPatience = 30s;

} // namespace

TEST(RunLoopTest, TimersFireInDueOrderAsTheClockAdvances)
{
    ManualLoop m;
    std::vector<std::string> fired;
    struct Case { int delayMs; const char* label; };
    // Registration order differs from due order; "c1" and "c2" share a due time.
    const Case timers[] = {{30, "c1"}, {10, "a"}, {50, "e"}, {30, "c2"}, {20, "b"}};
    for (const Case& c : timers)
        m.loop.AddTimer(std::chrono::milliseconds(c.delayMs), [&fired, c] { fired.push_back(c.label); });

    struct Step { int advanceMs; std::vector<std::string> expected; };
    const Step steps[] = {
        {0, {}},
        {9, {}},
        {1, {"a"}},
        {25, {"a", "b", "c1", "c2"}},
        {14, {"a", "b", "c1", "c2"}},
        {1, {"a", "b", "c1", "c2", "e"}},
        {1000, {"a", "b", "c1", "c2", "e"}},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.advanceMs);
        m.clock.Advance(std::chrono::milliseconds(s.advanceMs));
        EXPECT_EQ(m.RunReady(), RunLoop::RunResult::TimedOut);
        EXPECT_EQ(fired, s.expected);
    }
}

TEST(RunLoopTest, RepeatingTimerSkipsMissedPeriodsAndCancelsItself)
{
    ManualLoop m;
    int count = 0;
    platform::TimerId id = 0;
    id = m.loop.AddTimer(10ms, [&] {
        if (++count == 4)
        {
            EXPECT_TRUE(m.loop.CancelTimer(id)); // a repeating timer is pending while it fires
        }
    }, 10ms);

    struct Step { int advanceMs; int expected; };
    const Step steps[] = {
        {5, 0}, {5, 1}, {5, 1}, {5, 2},
        {35, 3},  // three periods passed: fires once, not three times
        {4, 3},   // next slot is at 60, not 45
        {1, 4},   // cancelled itself here
        {100, 4},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.advanceMs);
        m.clock.Advance(std::chrono::milliseconds(s.advanceMs));
        m.RunReady();
        EXPECT_EQ(count, s.expected);
    }
    EXPECT_FALSE(m.loop.CancelTimer(id));
}

TEST(RunLoopTest, CancelledTimersAndDelayedTasksNeverFire)
{
    ManualLoop m;
    std::vector<std::string> fired;
    auto record = [&fired](const char* s) { return [&fired, s] { fired.push_back(s); }; };

    const platform::TimerId gone = m.loop.AddTimer(10ms, record("gone"));
    const platform::TimerId delayed = m.loop.PostDelayed(record("delayed"), 10ms);
    platform::TimerId victim = 0;
    // Both due in the same pass: the first cancels the second before it runs.
    m.loop.AddTimer(20ms, [&] { fired.push_back("killer"); EXPECT_TRUE(m.loop.CancelTimer(victim)); });
    victim = m.loop.AddTimer(20ms, record("victim"));
    const platform::TimerId once = m.loop.AddTimer(5ms, record("once"));
    // A delay or period past the clock's range means "never", not a wrap into the past.
    m.loop.AddTimer(RunLoop::Duration::max(), record("never"));
    m.loop.AddTimer(1ms, record("huge-period"), RunLoop::Duration::max());

    EXPECT_TRUE(m.loop.CancelTimer(gone));
    EXPECT_FALSE(m.loop.CancelTimer(gone));
    EXPECT_TRUE(m.loop.CancelTimer(delayed));
    EXPECT_FALSE(m.loop.CancelTimer(0));

    m.clock.Advance(30ms);
    m.RunReady();
    EXPECT_EQ(fired, (std::vector<std::string>{"huge-period", "once", "killer"}));
    m.clock.Advance(24h);
    m.RunReady();
    EXPECT_EQ(fired, (std::vector<std::string>{"huge-period", "once", "killer"}));
    EXPECT_FALSE(m.loop.CancelTimer(once)); // a fired one-shot is no longer pending
}

TEST(RunLoopTest, ItemsFireOnlyInTheirModes)
{
    ManualLoop m;
    std::vector<std::string> fired;
    auto record = [&fired](const char* s) { return [&fired, s] { fired.push_back(s); }; };
    m.loop.Post(record("task-default"));
    m.loop.Post(record("task-modal"), {"modal"});
    m.loop.Post(record("task-any"), {kAnyMode});
    m.loop.Post(record("task-both"), {"modal", kDefaultMode});
    m.loop.AddTimer(1ms, record("timer-modal"), {}, {"modal"});
    m.loop.AddTimer(1ms, record("timer-default"));
    m.clock.Advance(1ms);

    struct Step { const char* mode; std::vector<std::string> expected; };
    const Step steps[] = {
        {"other", {"task-any"}},
        {"modal", {"task-any", "task-modal", "task-both", "timer-modal"}},
        {kDefaultMode, {"task-any", "task-modal", "task-both", "timer-modal", "task-default", "timer-default"}},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.mode);
        m.RunReady(s.mode);
        EXPECT_EQ(fired, s.expected);
    }
}

TEST(RunLoopTest, TasksPostedByATaskRunOnTheNextPassAndNestedRunsKeepOrder)
{
    ManualLoop m;
    std::vector<std::string> fired;
    m.loop.Post([&] {
        fired.push_back("outer");
        m.loop.Post([&] { fired.push_back("later"); });
        // A modal run inside a task sees the queue continue in order.
        EXPECT_EQ(m.loop.RunInMode("modal", m.clock.Now()), RunLoop::RunResult::TimedOut);
    });
    m.loop.Post([&] { fired.push_back("second"); }, {"modal", kDefaultMode});
    m.loop.Post([&] { fired.push_back("third"); });

    m.RunReady();
    EXPECT_EQ(fired, (std::vector<std::string>{"outer", "second", "third"}));
    m.RunReady();
    EXPECT_EQ(fired, (std::vector<std::string>{"outer", "second", "third", "later"}));
}

TEST(RunLoopTest, OtherThreadsWakeABlockedLoop)
{
    RunLoop loop;
    auto until = [&] { return loop.GetClock().Now() + kPatience; };

    // A post from another thread ends the wait.
    std::atomic<bool> ran{false};
    std::thread poster([&] { loop.Post([&] { ran = true; }); });
    EXPECT_EQ(loop.RunInMode(kDefaultMode, until(), true), RunLoop::RunResult::Handled);
    poster.join();
    EXPECT_TRUE(ran);

    // So does Stop.
    std::thread stopper([&] { loop.Stop(); });
    EXPECT_EQ(loop.RunInMode(kDefaultMode, until()), RunLoop::RunResult::Stopped);
    stopper.join();

    // A Stop before the run ends the next run; the one after that waits again.
    loop.Stop();
    EXPECT_EQ(loop.RunInMode(kDefaultMode, until()), RunLoop::RunResult::Stopped);
    EXPECT_EQ(loop.RunInMode(kDefaultMode, loop.GetClock().Now()), RunLoop::RunResult::TimedOut);
}

TEST(RunLoopTest, AdvancingAManualClockWakesALoopSleepingOnIt)
{
    ManualLoop m;
    std::atomic<bool> fired{false};
    m.loop.AddTimer(5s, [&] { fired = true; });
    std::thread advancer([&] {
        m.clock.Advance(5s);
        // If the wake-up were lost, push the run's own deadline past so the
        // test fails instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (!fired && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        if (!fired)
            m.clock.Advance(2h);
    });
    EXPECT_EQ(m.loop.RunInMode(kDefaultMode, m.clock.Now() + 1h, true), RunLoop::RunResult::Handled);
    advancer.join();
    EXPECT_TRUE(fired);
}

TEST(RunLoopTest, PerformOnMainHandsWorkToTheMainThread)
{
    EXPECT_EQ(RunLoop::Main(), nullptr);
    EXPECT_FALSE(platform::PerformOnMain([] {}, true));

    RunLoop& loop = RunLoop::Current();
    RunLoop::SetMain(&loop);
    EXPECT_EQ(RunLoop::Main(), &loop);

    // On the main thread itself, waiting means running at once.
    bool inline_ran = false;
    EXPECT_TRUE(platform::PerformOnMain([&] { inline_ran = true; }, true));
    EXPECT_TRUE(inline_ran);

    const std::thread::id mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    int value = 0;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        EXPECT_NE(&RunLoop::Current(), &loop);
        EXPECT_TRUE(platform::PerformOnMain([&] { ranOn = std::this_thread::get_id(); value = 42; }, true));
        // Returned only after the work ran: its writes are visible here.
        EXPECT_EQ(value, 42);
        workerDone = true;
        loop.Post([] {}, {kAnyMode}); // ends the main thread's current run

    });
    // Runs in a mode of its own: hand-over work fires in every mode.
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!workerDone && std::chrono::steady_clock::now() < giveUp)
        loop.RunInMode("modal", loop.GetClock().Now() + 1s, true);
    worker.join();
    EXPECT_EQ(ranOn, mainId);

    // Without waiting, the work is queued for the next pass.
    bool queued = false;
    EXPECT_TRUE(platform::PerformOnMain([&] { queued = true; }, false));
    EXPECT_FALSE(queued);
    loop.RunInMode(kDefaultMode, loop.GetClock().Now());
    EXPECT_TRUE(queued);

    RunLoop::SetMain(nullptr);
    EXPECT_EQ(RunLoop::Main(), nullptr);
}

TEST(RunLoopTest, DescriptorSourcesReportReadableData)
{
    struct Pipe
    {
        int fds[2];
        Pipe() { EXPECT_EQ(pipe(fds), 0); }
        ~Pipe() { close(fds[0]); close(fds[1]); }
        void Send(const char* s) { EXPECT_EQ(write(fds[1], s, 1), 1); }
    } a, b, c;

    RunLoop loop;
    std::string got;
    auto reader = [&got](int fd) {
        char ch;
        if (read(fd, &ch, 1) == 1)
            got += ch;
    };
    const platform::SourceId idA = loop.AddFdSource(a.fds[0], reader);
    platform::SourceId idB = 0;
    // c's callback removes b: when both are ready in one pass, b is not called.
    const platform::SourceId idC = loop.AddFdSource(c.fds[0], [&](int fd) {
        reader(fd);
        EXPECT_TRUE(loop.RemoveFdSource(idB));
    });
    idB = loop.AddFdSource(b.fds[0], reader);
    const platform::SourceId idModal = loop.AddFdSource(a.fds[0], [&](int) { got += "!"; }, {"modal"});

    // Data written by another thread wakes a loop blocked in poll.
    std::thread writer([&] { a.Send("x"); });
    EXPECT_EQ(loop.RunInMode(kDefaultMode, loop.GetClock().Now() + kPatience, true),
              RunLoop::RunResult::Handled);
    writer.join();
    EXPECT_EQ(got, "x");

    c.Send("c");
    b.Send("b");
    loop.RunInMode(kDefaultMode, loop.GetClock().Now());
    EXPECT_EQ(got, "xc");
    EXPECT_FALSE(loop.RemoveFdSource(idB));

    // A removed source is no longer polled.
    EXPECT_TRUE(loop.RemoveFdSource(idA));
    EXPECT_TRUE(loop.RemoveFdSource(idC));
    EXPECT_TRUE(loop.RemoveFdSource(idModal));
    a.Send("y");
    loop.RunInMode(kDefaultMode, loop.GetClock().Now());
    EXPECT_EQ(got, "xc");
}

TEST(RunLoopTest, EachThreadHasItsOwnLoop)
{
    RunLoop* mine = &RunLoop::Current();
    EXPECT_EQ(&RunLoop::Current(), mine);
    RunLoop* theirs = nullptr;
    std::thread([&] { theirs = &RunLoop::Current(); }).join();
    EXPECT_NE(theirs, mine);
}
