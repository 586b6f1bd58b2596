/*
 * Checks locks, scoped lock holders, events and the wait over several events, first on one thread
 * with exact expected results and then under many threads. Most event tests walk a table of cases,
 * building fresh events for each row and comparing the return value, index, error code and message
 * text. Claims that a lock is free are tested from a second thread, because the owner of a
 * recursive lock could enter it again even if it were still held. The stress tests at the end
 * share events, locks and counters between threads, and read the totals only after every thread
 * has been joined.
 */
#include "zot-lock.h"

#include <gtest/gtest.h>

#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-trace.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvtest::AssertCapture;


// True when fn finishes in a generous while: guards tests that would hang on
// a lock that was left held, without measuring anything.
template <class Fn>
bool FinishesOnOtherThread(Fn fn)
{
    // The explicit async policy forces a separate thread. With a deferred launch, wait_for would
    // report deferred instead of ready and fn would not run at all.
    auto done = std::async(std::launch::async, fn);
    return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

} // namespace

// ---- critical sections ------------------------------------------------------

TEST(ZotCriticalSection, RecursiveLockIsFreeAfterBalancedUnlocks)
{
    CZotCriticalSection cs;
    cs.Lock();
    cs.Lock();
    cs.Unlock();
    cs.Unlock();
    // Two locks need two unlocks. Had one level been left over, this thread could still lock
    // again, so only another thread can show that the section is free.
    EXPECT_TRUE(FinishesOnOtherThread([&] {
        cs.Lock();
        cs.Unlock();
    }));
}

TEST(ZotCriticalSection, AutoLockHoldsForItsScope)
{
    // CAutoLockT needs no more from its type than Lock and Unlock, so a plain recorder can stand
    // in for a lock and show the exact order of calls.
    struct Recorder
    {
        std::vector<char> calls;
        void Lock() { calls.push_back('L'); }
        void Unlock() { calls.push_back('U'); }
    } recorder;
    {
        CAutoLockT<Recorder> lock(recorder);
        EXPECT_EQ(recorder.calls, std::vector<char>({'L'}));
    }
    EXPECT_EQ(recorder.calls, std::vector<char>({'L', 'U'}));

    CZotCriticalSection cs;
    {
        // Both holders enter the same section on one thread, which works only because it is
        // recursive. They are destroyed in reverse order, inner first, and the second release
        // frees the section.
        CAutoLockT<CZotCriticalSection> outer(cs);
        CAutoLockT<CZotCriticalSection> inner(cs);
    }
    EXPECT_TRUE(FinishesOnOtherThread([&] { CAutoLockT<CZotCriticalSection> other(cs); }));
}

TEST(XwAutoCriticalSection, CountsLocksAndIgnoresUnbalancedUnlock)
{
    AssertCapture asserts;
    XwAutoCriticalSection cs("test");
    cs.Lock();
    cs.Lock();
    EXPECT_EQ(cs.GetLockCount(), 2);
    cs.Unlock();
    cs.Unlock();
    EXPECT_EQ(cs.GetLockCount(), 0);
    EXPECT_EQ(asserts.Count(), 0);

    cs.Unlock(); // one too many: reported, nothing released
    EXPECT_EQ(asserts.Count(), 1);
    // The assertion text carries the failed condition, so rewording that condition in the lock
    // breaks this expectation.
    EXPECT_TRUE(asserts.Mentions(u"m_nLockCount >= 1"));
    EXPECT_EQ(cs.GetLockCount(), 0);
    EXPECT_TRUE(FinishesOnOtherThread([&] {
        cs.Lock();
        cs.Unlock();
    }));
}

TEST(XwAutoCriticalSection, UnlockFromAnotherThreadLeavesTheHolderAlone)
{
    AssertCapture asserts;
    XwAutoCriticalSection cs;
    cs.Lock();
    // Starts at a value that is neither 0 nor 1, so the later check for 0 proves that the thread
    // stored what it read.
    int otherSees = -1;
    std::thread other([&] {
        // The count is seen from the calling thread: 0 here, although the main thread holds the
        // lock once at this moment.
        otherSees = cs.GetLockCount();
        // A thread that is not the holder must get one assertion and change nothing. The count of
        // 1 read after the join shows that the main thread still owns its level.
        cs.Unlock();
    });
    other.join();
    EXPECT_EQ(otherSees, 0);
    EXPECT_EQ(asserts.Count(), 1);
    EXPECT_EQ(cs.GetLockCount(), 1);
    cs.Unlock();
    EXPECT_EQ(cs.GetLockCount(), 0);
    EXPECT_EQ(asserts.Count(), 1);
}

TEST(XwCritSecLock, LocksOnceAndReleasesWhatItHolds)
{
    AssertCapture asserts;
    XwAutoCriticalSection cs;
    {
        XwCritSecLock idle(cs, false); // destroyed without locking: unlocks nothing
        EXPECT_FALSE(idle.IsHeld());
    }
    EXPECT_EQ(asserts.Count(), 0);
    {
        XwCritSecLock lock(cs, false);
        lock.Lock();
        lock.Lock(); // already held: not locked again
        EXPECT_EQ(cs.GetLockCount(), 1);
        lock.Unlock();
        EXPECT_EQ(cs.GetLockCount(), 0);
        lock.Unlock(); // not held: nothing
        // Locked again so that the destructor has something to release at the end of the block.
        lock.Lock();
        // Without the second argument the holder locks at once, taking the count from 1 to 2. At
        // the end of the block nested goes first, then lock, so the count runs 2, 1, 0.
        XwCritSecLock nested(cs);
        EXPECT_EQ(cs.GetLockCount(), 2);
    }
    EXPECT_EQ(cs.GetLockCount(), 0);
    EXPECT_EQ(asserts.Count(), 0);
    EXPECT_TRUE(FinishesOnOtherThread([&] { XwCritSecLock other(cs); }));
}

// ---- events -----------------------------------------------------------------

TEST(ZotEvent, WaitsFollowTheResetMode)
{
    // Each step: 'S' set, 'R' reset, or a 0 ms wait expecting the result.
    struct Case
    {
        const char* name;
        bool manual;
        bool initial;
        const char* steps; // 'S' set, 'R' reset, 'w' wait succeeds, 'x' wait times out
    };
    // Read a row left to right. For "xSwx" on an automatic event, the first wait times out, the
    // set lets one wait through and that wait consumes the signal, so the last one times out
    // again. In "xSwwRx" the manual event satisfies both waits and is cleared only by the reset.
    const Case cases[] = {
        {"manual created signalled satisfies every wait", true, true, "wwww"},
        {"automatic created signalled satisfies one wait", false, true, "wx"},
        {"automatic created clear", false, false, "xSwx"},
        {"manual created clear", true, false, "xSwwRx"},
        {"setting a signalled automatic event changes nothing", false, false, "SSwx"},
        {"setting a signalled manual event changes nothing", true, true, "SwRx"},
        {"reset of automatic", false, true, "Rx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZotEvent event;
        ASSERT_TRUE(event.CreateEvent(u"ev", c.manual, c.initial));
        EXPECT_TRUE(event.IsOpen());
        for (const char* s = c.steps; *s; ++s) {
            SCOPED_TRACE(std::string("step ") + *s + " at " + std::to_string(s - c.steps));
            // A new message for every step, so a time-out text can't be left over from an earlier
            // wait.
            CStringW msg;
            switch (*s) {
            case 'S':
                EXPECT_TRUE(event.SetEvent(msg));
                break;
            case 'R':
                event.ResetEvent();
                break;
            case 'w':
                EXPECT_TRUE(event.WaitForEvent(0, msg));
                // The flag describes the latest wait: in "xSwx" the first step sets it and the
                // successful wait must clear it again.
                EXPECT_FALSE(event.IsTimedOut());
                break;
            case 'x':
                EXPECT_FALSE(event.WaitForEvent(0, msg));
                EXPECT_TRUE(event.IsTimedOut());
                EXPECT_EQ(msg, u"WaitForEvent: Timeout");
                break;
            }
        }
    }
}

TEST(ZotEvent, ClosedEventsFailAtOnce)
{
    AssertCapture asserts;
    ZotEvent never;
    EXPECT_FALSE(never.IsOpen());
    ZotTermErr err;
    CStringW msg;
    EXPECT_FALSE(never.SetEvent(err, msg));
    EXPECT_EQ(err, ZotErrGeneral);
    EXPECT_EQ(msg, u"cannot set closed event");
    EXPECT_EQ(asserts.Count(), 1);

    struct Case
    {
        const char* name;
        uint32_t ms;
    };
    // The row without a limit matters most: a closed event can never be signalled, so a wait that
    // really blocked would hang the test.
    const Case waits[] = {{"no wait", 0}, {"short", 5}, {"without limit", ZOT_INFINITE}};
    for (const auto& c : waits) {
        SCOPED_TRACE(c.name);
        CStringW waitMsg;
        EXPECT_FALSE(never.WaitForEvent(c.ms, waitMsg));
        EXPECT_EQ(waitMsg, u"cannot wait for closed event");
    }

    // Closed after use, and created again.
    ZotEvent event;
    event.CreateEvent(u"a", true, true);
    event.Close();
    EXPECT_FALSE(event.IsOpen());
    CStringW closedMsg;
    EXPECT_FALSE(event.WaitForEvent(0, closedMsg));
    EXPECT_EQ(closedMsg, u"cannot wait for closed event");
    // The first life of the event was manual, this one is automatic and signalled. One wait
    // succeeding and the next failing shows that the old mode did not survive.
    EXPECT_TRUE(event.CreateEvent(u"b", false, true));
    CStringW reopenedMsg;
    EXPECT_TRUE(event.WaitForEvent(0, reopenedMsg));
    EXPECT_FALSE(event.WaitForEvent(0, reopenedMsg));
    event.Close();
    event.Close(); // closing twice is harmless
}

TEST(ZotEvent, SetFromAnotherThreadEndsWaits)
{
    struct Case
    {
        const char* name;
        bool manual;
        uint32_t ms;
    };
    const Case cases[] = {
        {"automatic, without limit", false, ZOT_INFINITE},
        {"manual, without limit", true, ZOT_INFINITE},
        {"automatic, long limit", false, 60000},
        {"manual, long limit", true, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZotEvent event;
        event.CreateEvent(nullptr, c.manual, false);
        // The set may come before or after the main thread starts to wait. Both orders must pass,
        // because a signal set early stays until a wait takes it.
        std::thread setter([&] {
            CStringW msg;
            EXPECT_TRUE(event.SetEvent(msg));
        });
        CStringW msg;
        EXPECT_TRUE(event.WaitForEvent(c.ms, msg));
        EXPECT_FALSE(event.IsTimedOut());
        setter.join();
        // Only the manual event stays signalled after the wait.
        EXPECT_EQ(event.WaitForEvent(0, msg), c.manual);
    }
}

TEST(ZotEvent, TimedLockAndRealTime)
{
    timespec now{};
    EXPECT_EQ(ZotEvent::GetRealTime(&now), 0);
    // The bound is over 47 years in seconds, so a clock that counts from system start would fail
    // here.
    EXPECT_GT(now.tv_sec, 1500000000);
    // The nanoseconds must stay within one second, since POSIX timed locks reject a deadline
    // outside that range with EINVAL.
    EXPECT_GE(now.tv_nsec, 0);
    EXPECT_LT(now.tv_nsec, 1000000000);

    {
        AssertCapture asserts;
        EXPECT_EQ(ZotEvent::GetRealTime(nullptr), EINVAL);
        EXPECT_EQ(asserts.Count(), 1);
    }

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    EXPECT_EQ(ZotEvent::MutexTimedlock(nullptr, &now), EINVAL);
    EXPECT_EQ(ZotEvent::MutexTimedlock(&mutex, nullptr), EINVAL);
    // A free mutex is taken even when the deadline has passed.
    timespec past{1, 0};
    // On success this thread owns the mutex and keeps it until the unlock at the end, which is
    // what makes the next attempt time out.
    EXPECT_EQ(ZotEvent::MutexTimedlock(&mutex, &past), 0);
    // Held by another thread: gives up at the deadline.
    int rc = -1;
    std::thread other([&] {
        timespec soon{};
        // The deadline is the current time, so it has been reached by the time of the attempt and
        // the thread gives up without a noticeable delay.
        ZotEvent::GetRealTime(&soon);
        rc = ZotEvent::MutexTimedlock(&mutex, &soon);
    });
    other.join();
    EXPECT_EQ(rc, ETIMEDOUT);
    // The unlock has to come from the thread that took the mutex, and before the destroy, because
    // destroying a locked mutex is undefined.
    pthread_mutex_unlock(&mutex);
    pthread_mutex_destroy(&mutex);
}

// ---- several events ---------------------------------------------------------

namespace {

// A minimal stand-in for the compact array the callers pass.
struct EventList
{
    // Pointers only, not owned: the events must outlive the list.
    std::vector<ZotEvent*> items;
    // The size is narrowed to 16 bits, which holds the largest list used here, 500. A list of
    // 65536 would read as empty.
    uint16_t GetSize() const { return uint16_t(items.size()); }
    ZotEvent* operator[](int i) const { return items[size_t(i)]; }
};

} // namespace

TEST(XwWaitForMultipleEvents, TakesTheFirstSignalledInOrder)
{
    struct Case
    {
        const char* name;
        const char* states; // per event: 's' signalled, '-' clear, 'c' closed, 'n' null
        uint32_t ms;
        bool ok;
        int index;
        const char16_t* msg; // expected on failure
    };
    // A time-out is no error: with nothing signalled the call succeeds and leaves index -1. Order
    // decides the rest: "-ss" gives 1, the lower of the two, and "-cs" fails because the closed
    // event is reached before the signalled one.
    const Case cases[] = {
        {"only the third signalled", "--s", 0, true, 2, nullptr},
        {"only the third signalled, short wait", "--s", 2, true, 2, nullptr},
        {"first of two signalled", "-ss", 0, true, 1, nullptr},
        {"none signalled", "---", 0, true, -1, nullptr},
        {"empty list", "", 0, true, -1, nullptr},
        {"empty list without limit", "", ZOT_INFINITE, true, -1, nullptr},
        {"closed event before a signalled one", "-cs", 0, false, -1,
         u"multi wait error: cannot wait for closed event"},
        {"null event", "n", 0, false, -1, u"multi wait error: cannot wait for closed event"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = std::char_traits<char>::length(c.states);
        // Sized once and never grown, because the list keeps the addresses of the elements.
        std::vector<ZotEvent> events(n);
        EventList list;
        for (size_t i = 0; i < n; ++i) {
            // An event marked 'c' is simply never created, which is how it counts as closed. For
            // 'n' the list gets a null pointer instead of the element's address.
            if (c.states[i] != 'c' && c.states[i] != 'n')
                events[i].CreateEvent(nullptr, false, c.states[i] == 's');
            list.items.push_back(c.states[i] == 'n' ? nullptr : &events[i]);
        }
        // A value no case expects, so even a result of -1 must have been written by the call.
        int index = 99;
        ZotTermErr err;
        CStringW msg;
        EXPECT_EQ(XwWaitForMultipleEvents(list, c.ms, index, err, msg), c.ok);
        if (c.ok) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(err, ZotErrNone);
        }
        else {
            EXPECT_EQ(err, ZotErrGeneral);
            EXPECT_EQ(msg, c.msg);
        }
    }
}

TEST(XwWaitForMultipleEvents, LimitsTheNumberOfEvents)
{
    struct Case
    {
        size_t count;
        bool ok;
    };
    // The first two rows sit on either side of the limit: 127 events are accepted, 128 are
    // refused.
    const Case cases[] = {{127, true}, {128, false}, {500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<ZotEvent> events(c.count);
        EventList list;
        for (auto& e : events) {
            e.CreateEvent(nullptr, true, false);
            list.items.push_back(&e);
        }
        // Creates the last event a second time, now signalled. With 127 events the answer must be
        // index 126, which proves that the whole list is looked at.
        events.back().CreateEvent(nullptr, true, true);
        int index = 99;
        ZotTermErr err;
        CStringW msg;
        EXPECT_EQ(XwWaitForMultipleEvents(list, 0, index, err, msg), c.ok);
        if (c.ok) {
            EXPECT_EQ(index, int(c.count) - 1);
        }
        else {
            EXPECT_EQ(err, ZotErrGeneral);
            EXPECT_EQ(msg, u"too many handles to wait for");
        }
    }
}

// ---- many threads -----------------------------------------------------------

TEST(ZotLockStress, RecursiveSectionsKeepCountsExact)
{
    constexpr int kThreads = 12;
    constexpr int kRounds = 3000;
    CZotCriticalSection cs;
    XwAutoCriticalSection xw("stress");
    // Neither counter is atomic: plain is protected by cs alone and counted by xw alone, so a lock
    // that let two threads in could lose updates and lower the totals.
    long plain = 0;
    long counted = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                {
                    CAutoLockT<CZotCriticalSection> outer(cs);
                    CAutoLockT<CZotCriticalSection> inner(cs);
                    const long seen = plain;
                    // Yielding between the read and the write widens the window in which a broken
                    // lock would lose an update. Adding t makes the threads yield in different
                    // rounds.
                    if ((i + t) % 7 == 0)
                        std::this_thread::yield();
                    plain = seen + 1;
                }
                // Odd rounds lock in the constructor, even rounds in the Lock call below. Both
                // must end up holding one level, so that nested brings the count to exactly 2.
                XwCritSecLock lock(xw, (i & 1) != 0);
                lock.Lock();
                XwCritSecLock nested(xw);
                if (xw.GetLockCount() != 2)
                    ADD_FAILURE() << "lock count " << xw.GetLockCount();
                ++counted;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // 12 threads with 3000 rounds each make 36000.
    EXPECT_EQ(plain, long(kThreads) * kRounds);
    EXPECT_EQ(counted, long(kThreads) * kRounds);
}

TEST(ZotLockStress, AutomaticEventHandsEachTokenToOneWaiter)
{
    // The producer hands out one token at a time; consumers poll with
    // different time-outs, and exactly one of them takes each token.
    constexpr int kConsumers = 8;
    constexpr int kTokens = 1500;
    ZotEvent work;
    ZotEvent done;
    ZotEvent stop;
    work.CreateEvent(u"work", false, false);
    done.CreateEvent(u"done", false, false);
    // Manual, unlike the other two, since one set has to be seen by all eight consumers.
    stop.CreateEvent(u"stop", true, false);
    std::atomic<int> taken{0};
    // Each consumer writes only its own slot and the sum is taken after the joins, so plain
    // integers are enough.
    std::vector<int> perConsumer(kConsumers, 0);
    const uint32_t timeouts[] = {0, 1, 2, 5};

    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&, c] {
            // Even consumers use the wait for several events with 0 or 2 ms, odd ones the single
            // wait with 1 or 5 ms.
            const uint32_t ms = timeouts[c % 4];
            for (;;) {
                CStringW msg;
                if (c % 2 == 0) {
                    ZotEvent* both[] = {&work};
                    int index = -1;
                    ZotTermErr err;
                    // The work event is shared by every consumer: a time-out
                    // must still read as a time-out, not as a failure.
                    if (!XwWaitForMultipleEvents(both, 1, ms, index, err, msg))
                        ADD_FAILURE() << kvtest::Printable(msg);
                    if (index == 0) {
                        ++perConsumer[size_t(c)];
                        // Counted before done is set: the producer compares taken with i + 1 as
                        // soon as it wakes, and would read the old value if the order were
                        // reversed.
                        taken.fetch_add(1);
                        done.SetEvent(msg);
                        continue;
                    }
                }
                else if (work.WaitForEvent(ms, msg)) {
                    ++perConsumer[size_t(c)];
                    taken.fetch_add(1);
                    done.SetEvent(msg);
                    continue;
                }
                CStringW stopMsg;
                // Looked at only after a wait that found no token. The producer sets stop after
                // the last token has been acknowledged, so leaving here loses none.
                if (stop.WaitForEvent(0, stopMsg))
                    return;
            }
        });
    }
    for (int i = 0; i < kTokens; ++i) {
        CStringW msg;
        ASSERT_TRUE(work.SetEvent(msg));
        // Waiting for the acknowledgement keeps one token in flight. Two sets without a wait
        // between them would merge into one signal, and a token would vanish.
        ASSERT_TRUE(done.WaitForEvent(ZOT_INFINITE, msg)) << kvtest::Printable(msg);
        ASSERT_EQ(taken.load(), i + 1);
    }
    CStringW msg;
    stop.SetEvent(msg);
    for (auto& t : consumers)
        t.join();
    int sum = 0;
    for (int n : perConsumer)
        sum += n;
    EXPECT_EQ(sum, kTokens);
    EXPECT_EQ(taken.load(), kTokens);
    // No token may be left over once all consumers have gone.
    EXPECT_FALSE(work.WaitForEvent(0, msg));
}

TEST(ZotLockStress, ManualEventReleasesEveryWaiter)
{
    constexpr int kRounds = 40;
    constexpr int kWaiters = 16;
    for (int round = 0; round < kRounds; ++round) {
        ZotEvent gate;
        gate.CreateEvent(u"gate", true, false);
        std::atomic<int> passed{0};
        std::vector<std::thread> waiters;
        for (int w = 0; w < kWaiters; ++w) {
            waiters.emplace_back([&, w] {
                CStringW msg;
                // Of the 16 waiters, 6 block without a limit, 5 poll with 0 ms and 5 with 3 ms.
                if (w % 3 == 0) {
                    if (gate.WaitForEvent(ZOT_INFINITE, msg))
                        passed.fetch_add(1);
                    return;
                }
                // Short and zero time-outs, retried until the gate opens.
                const uint32_t ms = w % 3 == 1 ? 0 : 3;
                ZotEvent own; // a private event: its time-out flag is this thread's
                own.CreateEvent(nullptr, true, false);
                // The private event is never set, so a result of 1 means the gate opened and -1
                // means a time-out and another try.
                ZotEvent* list[] = {&own, &gate};
                for (;;) {
                    int index = -1;
                    ZotTermErr err;
                    if (!XwWaitForMultipleEvents(list, 2, ms, index, err, msg)) {
                        ADD_FAILURE() << kvtest::Printable(msg);
                        return;
                    }
                    if (index == 1) {
                        passed.fetch_add(1);
                        return;
                    }
                }
            });
        }
        // Yielding in odd rounds only varies how many waiters are already blocked when the gate
        // opens.
        if (round % 2)
            std::this_thread::yield();
        CStringW msg;
        // Set once and never reset, so waiters that arrive late must pass as well as those already
        // blocked.
        ASSERT_TRUE(gate.SetEvent(msg));
        for (auto& t : waiters)
            t.join();
        EXPECT_EQ(passed.load(), kWaiters);
    }
}
