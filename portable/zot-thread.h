#pragma once
// Threads started on a routine with one parameter, with waits by time-out or
// while the application keeps handling its user-interface events, and
// ZotThreadImpl, which runs an owner class's Run on its own thread.
//
// A thread cannot be stopped from outside: its owner asks the routine to end
// (through its own flags or events) and then waits.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zot-lock.h"
#include "zot-string.h"

/** The body of a thread: one pointer-sized parameter, a 32-bit result. */
typedef uint32_t (*ZotThreadRoutine)(void* param);

/**
 * The hook that a message-processing wait calls between its checks: take
 * the next user-interface event of the application, waiting at most
 * maxWaitMs milliseconds, and dispatch it. The user-interface back end
 * registers it; until then (or after null is set) such a wait only pauses.
 */
typedef void (*ZotUiEventPump)(unsigned maxWaitMs);
void ZotSetUiEventPump(ZotUiEventPump pump);

/**
 * The object behind one started thread. Both the ZotThread that started it
 * and the running thread hold it, so it lives until the later of the two
 * lets go: dropping it never stops the thread. Made with std::make_shared.
 */
class ZotThreadHandle : public std::enable_shared_from_this<ZotThreadHandle>
{
public:
    explicit ZotThreadHandle(ZotThreadRoutine routine);
    ZotThreadHandle(const ZotThreadHandle&) = delete;
    ZotThreadHandle& operator=(const ZotThreadHandle&) = delete;

    /** A handle with the routine, started with param; null when the
     *  thread could not be started. */
    static std::shared_ptr<ZotThreadHandle> NewThreadWithRoutine(ZotThreadRoutine routine, void* param);

    /**
     * Starts the thread on the routine with param.
     * @return 0, or the system's error number when no thread could be made
     *         (the handle is then not running); EINVAL for a handle that no
     *         shared owner holds.
     */
    int StartWithParam(void* param);

    /**
     * Waits for the routine to return.
     * @param ms              ZOT_INFINITE waits without limit; 0 tests once
     * @param processMessages dispatch the application's events meanwhile
     * @return true when the routine has returned; false on time-out, and at
     *         once when called from the thread itself
     */
    bool Wait(uint32_t ms, bool processMessages);

    bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }
    void SetIsRunning(bool running);

private:
    static void* ThreadProc(void* start);

    ZotThreadRoutine m_routine;
    std::atomic<bool> m_bRunning{false};
    // Wakes waiters when the routine returns.
    std::mutex m_mutex;
    std::condition_variable m_ended;
};

/** A thread started on a routine; the owner waits for it and releases it. */
class ZotThread
{
public:
    ZotThread() = default;
    virtual ~ZotThread() { ReleaseThread(); }
    ZotThread(const ZotThread&) = delete;
    ZotThread& operator=(const ZotThread&) = delete;

    /**
     * Starts routine(param) on a new thread and gives it the next
     * process-wide thread number. The priority has no effect.
     * @return false with msg "thread has started already" while the
     *         previous thread still runs (that thread is left alone), with
     *         "no thread routine" for a null routine, or with
     *         "CreateThread: " + the system error when no thread could be
     *         made.
     */
    bool CreateThread(ZotThreadRoutine routine, void* param, int priority, CStringW& msg);

    /** A thread has been started and not released. */
    bool IsValid() const { return m_handle != nullptr; }
    /** A thread has been started, not released, and still runs. */
    bool IsRunning() const { return m_handle && m_handle->IsRunning(); }

    /**
     * Waits for the thread to end; no user-interface events are handled.
     * @return true when no thread is held or it ended within ms
     *         (ZOT_INFINITE waits without limit); false on time-out and at
     *         once when called from the thread itself
     */
    bool WaitForThread(uint32_t ms) const;
    /** Waits without limit while the application's events are dispatched
     *  (see ZotSetUiEventPump); false at once from the thread itself. */
    bool MsgWaitForThread() const;

    /** Drops the handle; the thread itself runs on. @return true */
    bool ReleaseThread();

    /** The number given by the last successful CreateThread (from 1), 0
     *  before the first. */
    int GetThreadIx() const { return m_nThreadIx; }

private:
    std::shared_ptr<ZotThreadHandle> m_handle;
    int m_nThreadIx = 0;
};

/**
 * Runs the owner's Run on its own thread. The owner derives from
 * ZotThreadImpl<Owner> and provides `uint32_t Run()`, which should end soon
 * after IsStopRequested() turns true (or on its own signal).
 *
 * The owner's destructor must end the thread itself (ask Run to end, then
 * StopWaitRelease): by the time this base destructor waits, the owner's
 * members that Run uses are already gone.
 */
template <class T>
class ZotThreadImpl : public ZotThread
{
public:
    ~ZotThreadImpl() override { ZotThreadImpl::StopWaitRelease(); }

    /** Clears the stop request and starts Run on a new thread. */
    virtual bool Start()
    {
        m_bStopRequested.store(false, std::memory_order_release);
        CStringW msg;
        return CreateThread(&ZotThreadImpl::ThreadProc, this, 0, msg);
    }

    /** Sets the stop request, waits without limit for the thread (when one
     *  is held) and releases it. */
    virtual void StopWaitRelease()
    {
        m_bStopRequested.store(true, std::memory_order_release);
        if (IsValid()) {
            WaitForThread(ZOT_INFINITE);
            ReleaseThread();
        }
    }

    bool IsStopRequested() const { return m_bStopRequested.load(std::memory_order_acquire); }

    static uint32_t ThreadProc(void* object)
    {
        return static_cast<T*>(static_cast<ZotThreadImpl*>(object))->Run();
    }

private:
    std::atomic<bool> m_bStopRequested{false};
};
