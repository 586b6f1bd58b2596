#include "zot-thread.h"

#include <gtest/gtest.h>

#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-trace.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvtest::AssertCapture;


// A routine that runs until its gate opens, then records that it ended.
struct Gated
{
    ZotEvent gate;
    std::atomic<int> runs{0};
    Gated() { gate.CreateEvent(u"gate", true, false); }
    void Open()
    {
        CStringW msg;
        gate.SetEvent(msg);
    }
    static uint32_t Routine(void* param)
    {
        auto* self = static_cast<Gated*>(param);
        CStringW msg;
        self->gate.WaitForEvent(ZOT_INFINITE, msg);
        self->runs.fetch_add(1);
        return 7;
    }
};

uint32_t Quick(void* param)
{
    static_cast<std::atomic<int>*>(param)->fetch_add(1);
    return 0;
}

} // namespace

TEST(ZotThread, NeverStartedThreadIsEmpty)
{
    ZotThread thread;
    EXPECT_FALSE(thread.IsValid());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.WaitForThread(0));
    EXPECT_TRUE(thread.WaitForThread(ZOT_INFINITE));
    EXPECT_TRUE(thread.MsgWaitForThread());
    EXPECT_TRUE(thread.ReleaseThread());
    EXPECT_EQ(thread.GetThreadIx(), 0);
}

TEST(ZotThread, RunningFinishedAndReleased)
{
    Gated work;
    ZotThread thread;
    CStringW msg;
    ASSERT_TRUE(thread.CreateThread(&Gated::Routine, &work, 0, msg));
    EXPECT_TRUE(thread.IsValid());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.WaitForThread(0));
    EXPECT_FALSE(thread.WaitForThread(3));

    work.Open();
    EXPECT_TRUE(thread.WaitForThread(ZOT_INFINITE));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsValid());
    EXPECT_TRUE(thread.WaitForThread(0));
    EXPECT_EQ(work.runs.load(), 1);

    EXPECT_TRUE(thread.ReleaseThread());
    EXPECT_FALSE(thread.IsValid());
    EXPECT_TRUE(thread.WaitForThread(0));
}

TEST(ZotThread, SecondStartWhileRunningFailsAndNumbersFollowOn)
{
    AssertCapture asserts;
    Gated first;
    ZotThread thread;
    CStringW msg;
    ASSERT_TRUE(thread.CreateThread(&Gated::Routine, &first, 5, msg));
    const int firstIx = thread.GetThreadIx();
    EXPECT_GE(firstIx, 1);

    Gated second;
    CStringW again;
    EXPECT_FALSE(thread.CreateThread(&Gated::Routine, &second, 0, again));
    EXPECT_EQ(again, u"thread has started already");
    EXPECT_EQ(asserts.Count(), 1);
    EXPECT_TRUE(thread.IsRunning()); // the running thread is left alone
    EXPECT_EQ(thread.GetThreadIx(), firstIx);

    first.Open();
    ASSERT_TRUE(thread.WaitForThread(ZOT_INFINITE));
    // Starting over a finished thread is reported, then goes ahead.
    second.Open();
    CStringW third;
    ASSERT_TRUE(thread.CreateThread(&Gated::Routine, &second, 0, third));
    EXPECT_EQ(asserts.Count(), 2);
    EXPECT_EQ(thread.GetThreadIx(), firstIx + 1);
    EXPECT_TRUE(thread.WaitForThread(ZOT_INFINITE));
    EXPECT_EQ(first.runs.load(), 1);
    EXPECT_EQ(second.runs.load(), 1);
}

TEST(ZotThread, NullRoutineIsRefused)
{
    AssertCapture asserts;
    ZotThread thread;
    CStringW msg;
    EXPECT_FALSE(thread.CreateThread(nullptr, nullptr, 0, msg));
    EXPECT_EQ(msg, u"no thread routine");
    EXPECT_EQ(asserts.Count(), 1);
    EXPECT_FALSE(thread.IsValid());
    EXPECT_EQ(thread.GetThreadIx(), 0);
}

TEST(ZotThread, ThreadNeverWaitsForItself)
{
    struct SelfWait
    {
        ZotThread thread;
        std::atomic<int> results{-1};
        static uint32_t Routine(void* param)
        {
            auto* self = static_cast<SelfWait*>(param);
            int bits = 0;
            bits |= self->thread.WaitForThread(ZOT_INFINITE) ? 1 : 0;
            bits |= self->thread.WaitForThread(0) ? 2 : 0;
            bits |= self->thread.MsgWaitForThread() ? 4 : 0;
            self->results.store(bits);
            return 0;
        }
    } self;
    CStringW msg;
    ASSERT_TRUE(self.thread.CreateThread(&SelfWait::Routine, &self, 0, msg));
    ASSERT_TRUE(self.thread.WaitForThread(ZOT_INFINITE));
    EXPECT_EQ(self.results.load(), 0); // every wait answered false at once
}

TEST(ZotThread, ReleasedThreadRunsOn)
{
    auto work = std::make_unique<Gated>();
    ZotEvent ended;
    ended.CreateEvent(nullptr, true, false);
    struct Param
    {
        Gated* work;
        ZotEvent* ended;
    } param{work.get(), &ended};
    ZotThread thread;
    CStringW msg;
    ASSERT_TRUE(thread.CreateThread(
        [](void* p) -> uint32_t {
            auto* param = static_cast<Param*>(p);
            Gated::Routine(param->work);
            CStringW m;
            param->ended->SetEvent(m);
            return 0;
        },
        &param, 0, msg));
    thread.ReleaseThread();
    EXPECT_FALSE(thread.IsValid());
    work->Open();
    EXPECT_TRUE(ended.WaitForEvent(ZOT_INFINITE, msg));
    EXPECT_EQ(work->runs.load(), 1);
}

namespace {

std::atomic<int> g_pumpCalls{0};
std::atomic<Gated*> g_pumpOpens{nullptr};

void TestPump(unsigned maxWaitMs)
{
    EXPECT_EQ(maxWaitMs, 50u);
    if (g_pumpCalls.fetch_add(1) == 2)
        g_pumpOpens.load()->Open();
}

} // namespace

TEST(ZotThread, MessageWaitServesTheEventPump)
{
    // Without a pump the wait only pauses until the thread ends.
    {
        Gated work;
        ZotThread thread;
        CStringW msg;
        ASSERT_TRUE(thread.CreateThread(&Gated::Routine, &work, 0, msg));
        work.Open();
        EXPECT_TRUE(thread.MsgWaitForThread());
    }
    // With a pump, the wait keeps handing it the time; here the third event
    // dispatched is what lets the thread end.
    {
        Gated work;
        g_pumpCalls = 0;
        g_pumpOpens = &work;
        ZotSetUiEventPump(&TestPump);
        ZotThread thread;
        CStringW msg;
        ASSERT_TRUE(thread.CreateThread(&Gated::Routine, &work, 0, msg));
        EXPECT_TRUE(thread.MsgWaitForThread());
        ZotSetUiEventPump(nullptr);
        EXPECT_GE(g_pumpCalls.load(), 3);
        EXPECT_EQ(work.runs.load(), 1);
    }
}

TEST(ZotThread, HandleStartsOnItsOwn)
{
    std::atomic<int> runs{0};
    auto handle = ZotThreadHandle::NewThreadWithRoutine(&Quick, &runs);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->Wait(ZOT_INFINITE, false));
    EXPECT_FALSE(handle->IsRunning());
    EXPECT_EQ(runs.load(), 1);

    // Without a shared owner the thread would have nothing to hold on to.
    ZotThreadHandle unowned(&Quick);
    EXPECT_EQ(unowned.StartWithParam(&runs), EINVAL);
    EXPECT_FALSE(unowned.IsRunning());
    EXPECT_TRUE(unowned.Wait(0, false));
    EXPECT_EQ(runs.load(), 1);
}

// ---- owner classes ----------------------------------------------------------

namespace {

// Runs until asked to stop, counting its loops.
class Worker : public ZotThreadImpl<Worker>
{
public:
    Worker() { m_wake.CreateEvent(nullptr, false, false); }
    ~Worker() override { Stop(); }

    void Stop()
    {
        m_quit.store(true);
        CStringW msg;
        m_wake.SetEvent(msg);
        StopWaitRelease();
    }

    uint32_t Run()
    {
        ++m_runs;
        while (!m_quit.load()) {
            CStringW msg;
            m_wake.WaitForEvent(ZOT_INFINITE, msg);
        }
        m_sawStopRequest = IsStopRequested();
        return 42;
    }

    std::atomic<bool> m_quit{false};
    std::atomic<int> m_runs{0};
    bool m_sawStopRequest = false;
    ZotEvent m_wake;
};

// Ends on the template's own stop request.
class Poller : public ZotThreadImpl<Poller>
{
public:
    ~Poller() override { StopWaitRelease(); }
    uint32_t Run()
    {
        while (!IsStopRequested())
            m_loops.fetch_add(1);
        return 0;
    }
    std::atomic<long> m_loops{0};
};

} // namespace

TEST(ZotThreadImpl, StopWaitReleaseWithoutStartReturnsAtOnce)
{
    Worker worker;
    worker.StopWaitRelease();
    EXPECT_FALSE(worker.IsValid());
    EXPECT_TRUE(worker.IsStopRequested());
}

TEST(ZotThreadImpl, RunsTheOwnersRunUntilStopped)
{
    Worker worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.IsStopRequested());
    EXPECT_TRUE(worker.IsValid());
    worker.Stop();
    EXPECT_FALSE(worker.IsValid());
    EXPECT_EQ(worker.m_runs.load(), 1);
    EXPECT_TRUE(worker.m_sawStopRequest);

    // Start again after a stop: the stop request is cleared.
    worker.m_quit = false;
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.IsStopRequested());
    worker.Stop();
    EXPECT_EQ(worker.m_runs.load(), 2);

    Poller poller;
    ASSERT_TRUE(poller.Start());
    poller.StopWaitRelease();
    EXPECT_FALSE(poller.IsRunning());
}

// ---- many threads -----------------------------------------------------------

TEST(ZotThreadStress, ManyThreadsStartWaitAndRestart)
{
    constexpr int kThreads = 24;
    constexpr int kRounds = 6;
    std::atomic<int> runs{0};
    std::vector<std::unique_ptr<ZotThread>> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(std::make_unique<ZotThread>());
    int lastIx = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (auto& t : threads) {
            AssertCapture quiet; // a restart over a finished thread is reported
            CStringW msg;
            ASSERT_TRUE(t->WaitForThread(ZOT_INFINITE));
            ASSERT_TRUE(t->CreateThread(&Quick, &runs, 0, msg)) << kvtest::Printable(msg);
            EXPECT_GT(t->GetThreadIx(), lastIx);
            lastIx = t->GetThreadIx();
        }
        // Poll some with zero and small time-outs, wait for the rest.
        for (size_t i = 0; i < threads.size(); ++i) {
            if (i % 3 == 0) {
                while (!threads[i]->WaitForThread(0)) {
                }
            }
            else if (i % 3 == 1) {
                while (!threads[i]->WaitForThread(1)) {
                }
            }
            else if (round % 2 == 0) {
                threads[i]->ReleaseThread();
            }
        }
    }
    for (auto& t : threads)
        EXPECT_TRUE(t->WaitForThread(ZOT_INFINITE));
    // Released threads are not waited for: let them all finish.
    while (runs.load() < kThreads * kRounds) {
        std::atomic<int> dummy{0};
        ZotThread waiter;
        CStringW msg;
        waiter.CreateThread(&Quick, &dummy, 0, msg);
        waiter.WaitForThread(ZOT_INFINITE);
    }
    EXPECT_EQ(runs.load(), kThreads * kRounds);
}

namespace {

constexpr int kRingWorkers = 8;
constexpr int kRingHops = 4000;

struct HopRing;

// One worker of a ring: waits for the token on its own automatic-reset
// event and passes it on to the next worker's.
class Hop : public ZotThreadImpl<Hop>
{
public:
    Hop() { in.CreateEvent(nullptr, false, false); }
    ~Hop() override { StopWaitRelease(); }
    uint32_t Run();

    HopRing* ring = nullptr;
    int index = 0;
    ZotEvent in;
};

struct HopRing
{
    Hop hops[kRingWorkers];
    std::atomic<int> count{0};
    ZotEvent finished;
};

uint32_t Hop::Run()
{
    // Short and zero time-outs as well as unlimited waits, alternating.
    const uint32_t timeouts[] = {0, 1, ZOT_INFINITE};
    uint32_t passes = 0;
    // The ring ends itself once the count is reached; a stop request alone
    // must not end a worker that still has to pass the last token on.
    for (;;) {
        CStringW msg;
        if (!in.WaitForEvent(timeouts[(passes++ + unsigned(index)) % 3], msg))
            continue;
        if (ring->count.load() >= kRingHops) {
            // Done: pass the token on once more so every worker ends.
            ring->finished.SetEvent(msg);
            ring->hops[(index + 1) % kRingWorkers].in.SetEvent(msg);
            break;
        }
        ring->count.fetch_add(1);
        ring->hops[(index + 1) % kRingWorkers].in.SetEvent(msg);
    }
    return 0;
}

} // namespace

TEST(ZotThreadStress, WorkersHandOffThroughEvents)
{
    HopRing ring;
    ring.finished.CreateEvent(nullptr, true, false);
    for (int i = 0; i < kRingWorkers; ++i) {
        ring.hops[i].ring = &ring;
        ring.hops[i].index = i;
    }
    for (auto& h : ring.hops)
        ASSERT_TRUE(h.Start());
    CStringW msg;
    ring.hops[0].in.SetEvent(msg);
    EXPECT_TRUE(ring.finished.WaitForEvent(ZOT_INFINITE, msg));
    // One token went round: exactly kRingHops hops, never two at once.
    EXPECT_EQ(ring.count.load(), kRingHops);
    for (auto& h : ring.hops) {
        h.StopWaitRelease();
        EXPECT_FALSE(h.IsValid());
    }
}
