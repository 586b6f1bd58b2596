#pragma once
// The library's synchronisation objects over POSIX threads: two recursive
// mutex classes with their scoped lock objects, and an event (manual or
// automatic reset, with timed waits) built from a mutex and a condition
// variable.
//
// In every wait here a time-out of ZOT_INFINITE (0xFFFFFFFF) milliseconds
// means to wait without limit.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <pthread.h>

#include "zot-error.h"
#include "zot-string.h"

/** The time-out that waits without limit. */
constexpr uint32_t ZOT_INFINITE = 0xFFFFFFFFu;

/**
 * A recursive mutex: the thread that holds it may lock it again and must
 * unlock it as often.
 */
class CZotCriticalSection
{
public:
    CZotCriticalSection();
    ~CZotCriticalSection();
    CZotCriticalSection(const CZotCriticalSection&) = delete;
    CZotCriticalSection& operator=(const CZotCriticalSection&) = delete;

    void Lock();
    void Unlock();

private:
    pthread_mutex_t m_mutex;
    pthread_mutexattr_t m_attr;
};

/** Holds any lock with Lock and Unlock for the life of the object. */
template <class T>
class CAutoLockT
{
public:
    explicit CAutoLockT(T& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CAutoLockT() { m_lock.Unlock(); }
    CAutoLockT(const CAutoLockT&) = delete;
    CAutoLockT& operator=(const CAutoLockT&) = delete;

private:
    T& m_lock;
};

/**
 * A recursive mutex that counts its locks, so that an unbalanced Unlock is
 * reported through the assertion routine and ignored instead of releasing
 * a lock the caller does not hold.
 */
class XwAutoCriticalSection
{
public:
    /** name is kept as passed (not copied; may be null) and never read. */
    explicit XwAutoCriticalSection(const char* name = nullptr);
    ~XwAutoCriticalSection();
    XwAutoCriticalSection(const XwAutoCriticalSection&) = delete;
    XwAutoCriticalSection& operator=(const XwAutoCriticalSection&) = delete;

    void Lock();
    /** Reported and ignored when the calling thread does not hold the lock. */
    void Unlock();

    /** How often the calling thread holds the lock (0 when another thread
     *  or nobody holds it). */
    int GetLockCount() const;

private:
    [[maybe_unused]] const char* m_name;
    int m_nLockCount = 0; // changed only by the holder
    pthread_mutex_t m_mutex;
    pthread_mutexattr_t m_attr;
    // The holder's thread, so that another thread's Unlock is recognised
    // without reading the count it does not own.
    std::atomic<pthread_t> m_owner{};
    std::atomic<bool> m_held{false};
};

/** A scoped lock on an XwAutoCriticalSection that one thread owns. */
class XwCritSecLock
{
public:
    XwCritSecLock(XwAutoCriticalSection& section, bool lockNow = true);
    ~XwCritSecLock() { Unlock(); }
    XwCritSecLock(const XwCritSecLock&) = delete;
    XwCritSecLock& operator=(const XwCritSecLock&) = delete;

    /** Locks the section unless this object already holds it. */
    void Lock();
    /** Releases the section if this object holds it. */
    void Unlock();
    bool IsHeld() const { return m_bHeld; }

private:
    XwAutoCriticalSection& m_section;
    bool m_bHeld = false;
};

/**
 * An event with manual or automatic reset. Closed from construction until
 * CreateEvent, open until Close or destruction; it can be created again
 * after a close. An event must not be closed or destroyed while another
 * thread waits on it or sets it.
 */
class ZotEvent
{
public:
    ZotEvent();
    ~ZotEvent();
    ZotEvent(const ZotEvent&) = delete;
    ZotEvent& operator=(const ZotEvent&) = delete;

    /**
     * Opens the event. With manualReset the signalled state stays until the
     * owner resets it and a set wakes every waiter; otherwise a successful
     * wait clears it and a set wakes one waiter. Creating an open event
     * again only changes its name and reset mode and its signalled state.
     * @return true
     */
    bool CreateEvent(const char16_t* name, bool manualReset, bool initiallySignalled);

    /**
     * Signals the event; an already signalled event stays as it is.
     * @return false with kind 6 and "cannot set closed event" for a closed
     *         event (also reported as a failed check), or with the system
     *         error's kind and "SetEvent: " + its text when waking failed.
     */
    bool SetEvent(ZotTermErr& err, CStringW& msg);
    bool SetEvent(CStringW& msg);

    /** Clears the signalled state of an open event. */
    void ResetEvent();

    /**
     * Waits until the event is signalled or ms milliseconds have passed.
     * @return true when the event is signalled (an automatic-reset event is
     *         then cleared); false with msg "cannot wait for closed event",
     *         "WaitForEvent: Timeout" or "WaitForEvent: MutexTimedlock
     *         Timeout" (both with IsTimedOut() true) or an error text. No
     *         error kind is set.
     */
    bool WaitForEvent(uint32_t ms, CStringW& msg);
    /** The same, also telling this call's own time-out in timedOut, which
     *  other threads waiting on the event at the same time cannot change. */
    bool WaitForEvent(uint32_t ms, CStringW& msg, bool& timedOut);

    void Close();
    bool IsOpen() const { return m_bOpen.load(std::memory_order_acquire); }
    /** Whether the last wait ended by time-out; only meaningful for the one
     *  thread that waits. */
    bool IsTimedOut() const { return m_bTimedOut.load(std::memory_order_relaxed); }

    /** The current real time; EINVAL for a null out (a failed check). */
    static int GetRealTime(struct timespec* out);
    /**
     * Locks mutex, giving up at the absolute real-time deadline.
     * @return 0 when locked, ETIMEDOUT, EINVAL for a null argument, or the
     *         lock's own error number.
     */
    static int MutexTimedlock(pthread_mutex_t* mutex, const struct timespec* deadline);

private:
    CStringW m_name;
    std::atomic<bool> m_bTimedOut{false};
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    std::atomic<bool> m_bOpen{false};
    bool m_bSignalled = false; // guarded by m_mutex
    bool m_bAutoReset = false; // guarded by m_mutex
};

/**
 * Waits on the events in list order, each with the full time-out ms, so the
 * whole call can take up to the count × ms. A null element counts as a
 * closed event.
 * @param index the position of the first event whose wait succeeded, or -1
 *              when every event timed out (or the list is empty)
 * @return true for a signalled event or when all timed out; false with
 *         kind 6 and "too many handles to wait for" for 128 or more events,
 *         or "multi wait error: " + the wait's message when a wait failed
 *         other than by time-out.
 */
bool XwWaitForMultipleEvents(ZotEvent* const* events, int count, uint32_t ms, int& index, ZotTermErr& err,
                             CStringW& msg);

/** The same over any array of event pointers with GetSize and operator[]. */
template <class EventArray>
bool XwWaitForMultipleEvents(const EventArray& events, uint32_t ms, int& index, ZotTermErr& err, CStringW& msg)
{
    constexpr int kMaxEvents = 127;
    const int count = int(events.GetSize());
    ZotEvent* list[kMaxEvents];
    if (count <= kMaxEvents) {
        for (int i = 0; i < count; ++i)
            list[i] = events[i];
    }
    return XwWaitForMultipleEvents(list, count, ms, index, err, msg);
}
