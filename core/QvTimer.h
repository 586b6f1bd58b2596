#pragma once
// One-shot timers over the calling thread's run loop whose ticks can be
// blocked process-wide (g_nBlockTimers, raised around synchronous calls into
// a page's script) or for one thread (CQvBlockThreadTimers).
//
// A timer fires once per Start. Its target calls OnTimerEx inside OnTimer to
// decide whether to do its work; a tick that fires hands the timer to a
// CQvTimerRestart, which starts it again when it goes out of scope, so the
// next tick comes one interval after the work has ended. A target that
// wants a single tick calls ResetTimerToRestart first.
//
// A timer belongs to the thread that starts it: it fires on that thread's
// run loop, in the default mode, and must be started, stopped and destroyed
// there.

#include <atomic>
#include <cstdint>
#include <memory>

#include "runloop/RunLoop.h"

/** Process-wide: while above 0 no timer tick does work. */
extern std::atomic<int32_t> g_nBlockTimers;

/** What a timer calls when it fires. */
class CQvTimerObject
{
public:
    virtual ~CQvTimerObject() = default;
    virtual void OnTimer(uint64_t tickId) = 0;
};

class CQvTimerRestart;

class CQvTimer
{
public:
    /** A blocked tick of a timer with interval 0 comes back after this long. */
    static constexpr uint32_t kBlockedRetryMs = 50;

    CQvTimer();
    /** Stops the timer; a pending tick never reaches the target. */
    ~CQvTimer();
    CQvTimer(const CQvTimer&) = delete;
    CQvTimer& operator=(const CQvTimer&) = delete;

    /** Stops the timer, records target, id and interval, and starts it. */
    bool Start(CQvTimerObject* target, uint64_t tickId, uint32_t intervalMs);
    /**
     * Schedules one tick on the current thread's run loop, interval
     * milliseconds from now (0: on the loop's next turn), and marks the
     * timer started. @return whether the tick was scheduled
     */
    bool Start();
    /** Cancels a pending tick; the started mark stays. @return true */
    bool Stop();
    void SetInterval(uint32_t intervalMs) { m_nInterval = intervalMs; }
    uint32_t GetInterval() const { return m_nInterval; }
    /** A tick is pending. */
    bool IsRunning() const;

    /**
     * The target's decision at a tick. fire is set when the target should
     * do its work now.
     * @return false when tickId is not this timer's (nothing else is done);
     *         true otherwise. A tick of a timer never started does nothing.
     *         A blocked tick (g_nBlockTimers, or the thread's block count)
     *         does no work and comes back one interval later (50 ms for an
     *         interval of 0). A tick beyond 1000 / interval + 2 in one
     *         wall-clock second (QvClock) does no work and leaves the timer
     *         stopped until the next Start. A firing tick with an interval
     *         hands the timer to restart; with interval 0 it stays stopped.
     */
    bool OnTimerEx(uint64_t tickId, CQvTimerRestart& restart, bool& fire, bool unused = false);

private:
    /** What the run loop's task holds: the target and the tick's id, and
     *  whether the tick is still to come. Shared so that a stopped or
     *  destroyed timer can disarm a task it can no longer cancel. */
    struct Handler
    {
        CQvTimerObject* target = nullptr;
        bool pending = false;
    };

    bool Arm(uint32_t delayMs);

    uint64_t m_nTickId = 0;
    uint32_t m_nInterval = 0;
    bool m_bStarted = false;
    int64_t m_nLastSecond = 0;
    uint32_t m_nTicksInSecond = 0;
    std::shared_ptr<Handler> m_pHandler;
    platform::RunLoop* m_pLoop = nullptr;
    platform::TimerId m_timerId = 0;
};

/** Starts the timer it holds again when it ends. */
class CQvTimerRestart
{
public:
    CQvTimerRestart() = default;
    ~CQvTimerRestart();
    CQvTimerRestart(const CQvTimerRestart&) = delete;
    CQvTimerRestart& operator=(const CQvTimerRestart&) = delete;

    void SetTimer(CQvTimer* timer) { m_pTimer = timer; }
    /** Forgets the held timer: it stays stopped. */
    void ResetTimerToRestart() { m_pTimer = nullptr; }

private:
    CQvTimer* m_pTimer = nullptr;
};

/** While it exists with block set, the calling thread's timer ticks do no work. */
class CQvBlockThreadTimers
{
public:
    explicit CQvBlockThreadTimers(bool block);
    ~CQvBlockThreadTimers();
    CQvBlockThreadTimers(const CQvBlockThreadTimers&) = delete;
    CQvBlockThreadTimers& operator=(const CQvBlockThreadTimers&) = delete;

private:
    bool m_bBlock;
};
