/*
 * Builds recursive locking and waitable events on pthread mutexes and condition variables. The
 * counting lock records its holder beside the mutex, so a release can be checked against the
 * calling thread before anything changes; the scoped lock adds a flag of its own and takes at most
 * one level. An event is a flag guarded by a mutex, with a condition variable that exists only
 * while the event is open. Setters change the flag and wake waiters, and waiters recheck it under
 * the same mutex before they return. Waiting on several events is a plain loop over the single
 * wait.
 */
#include "zot-lock.h"

#include <cerrno>

#include "zot-string-num.h"
#include "zot-trace.h"

// ---- CZotCriticalSection ----------------------------------------------------

CZotCriticalSection::CZotCriticalSection()
{
    pthread_mutexattr_init(&m_attr);
    // A default mutex may deadlock when its holder locks it again; the recursive type counts the
    // levels instead.
    pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &m_attr);
}

CZotCriticalSection::~CZotCriticalSection()
{
    // The order of these two calls is free: a mutex does not depend on its attributes object once
    // initialised.
    pthread_mutexattr_destroy(&m_attr);
    pthread_mutex_destroy(&m_mutex);
}

void CZotCriticalSection::Lock()
{
    pthread_mutex_lock(&m_mutex);
}

void CZotCriticalSection::Unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

// ---- XwAutoCriticalSection --------------------------------------------------

XwAutoCriticalSection::XwAutoCriticalSection(const char* name) : m_name(name)
{
    pthread_mutexattr_init(&m_attr);
    pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &m_attr);
}

XwAutoCriticalSection::~XwAutoCriticalSection()
{
    pthread_mutex_destroy(&m_mutex);
    pthread_mutexattr_destroy(&m_attr);
}

void XwAutoCriticalSection::Lock()
{
    pthread_mutex_lock(&m_mutex);
    // The count is touched only after the mutex is held, so it can be a plain int. Two nested
    // calls take it from 0 to 1 to 2, and the owner is recorded only on the first.
    if (m_nLockCount++ == 0) {
        m_owner.store(pthread_self(), std::memory_order_relaxed);
        m_held.store(true, std::memory_order_relaxed);
    }
}

int XwAutoCriticalSection::GetLockCount() const
{
    // Only the holder may read the count: another thread sees 0.
    if (!m_held.load(std::memory_order_relaxed) ||
        !pthread_equal(m_owner.load(std::memory_order_relaxed), pthread_self()))
        return 0;
    return m_nLockCount;
}

void XwAutoCriticalSection::Unlock()
{
    // A thread that does not hold the lock must neither touch the holder's
    // count nor release the mutex under it.
    if (GetLockCount() < 1) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_nLockCount >= 1", 0);
        return;
    }
    // The holder mark must be cleared while the mutex is still held. Cleared afterwards, it could
    // wipe out the mark that the next holder has just set.
    if (--m_nLockCount == 0)
        m_held.store(false, std::memory_order_relaxed);
    pthread_mutex_unlock(&m_mutex);
}

// ---- XwCritSecLock ----------------------------------------------------------

XwCritSecLock::XwCritSecLock(XwAutoCriticalSection& section, bool lockNow) : m_section(section)
{
    if (lockNow)
        Lock();
}

void XwCritSecLock::Lock()
{
    // Repeated calls on one object take a single level, so the one release in the destructor
    // balances them.
    if (m_bHeld)
        return;
    m_section.Lock();
    m_bHeld = true;
}

void XwCritSecLock::Unlock()
{
    if (!m_bHeld)
        return;
    m_bHeld = false;
    m_section.Unlock();
}

// ---- ZotEvent ---------------------------------------------------------------

ZotEvent::ZotEvent()
{
    // The mutex lives as long as the object, so opening and closing can lock it even while the
    // event is closed.
    pthread_mutex_init(&m_mutex, nullptr);
}

ZotEvent::~ZotEvent()
{
    // Only an open event has an initialised condition; destroying it in any other state would be
    // undefined.
    if (m_bOpen.load(std::memory_order_relaxed)) {
        pthread_cond_destroy(&m_cond);
        m_bOpen.store(false, std::memory_order_relaxed);
    }
    pthread_mutex_destroy(&m_mutex);
}

bool ZotEvent::CreateEvent(const char16_t* name, bool manualReset, bool initiallySignalled)
{
    pthread_mutex_lock(&m_mutex);
    m_name = name;
    // A second create keeps the condition that waiters may already use;
    // initialising it again would be undefined.
    if (!m_bOpen.load(std::memory_order_relaxed))
        pthread_cond_init(&m_cond, nullptr);
    m_bSignalled = initiallySignalled;
    m_bAutoReset = !manualReset;
    // Stored last, with release order: a thread whose IsOpen sees true also sees the initialised
    // condition.
    m_bOpen.store(true, std::memory_order_release);
    pthread_mutex_unlock(&m_mutex);
    return true;
}

bool ZotEvent::SetEvent(ZotTermErr& err, CStringW& msg)
{
    if (!IsOpen()) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_bOpen", 0);
        err = ZotErrGeneral;
        msg = u"cannot set closed event";
        return false;
    }
    bool ok = true;
    pthread_mutex_lock(&m_mutex);
    // Sets do not add up: two sets before a wait on an automatic-reset event let only one wait
    // succeed.
    if (!m_bSignalled) {
        m_bSignalled = true;
        // With automatic reset only one waiter can consume the flag, so waking more would be
        // pointless; with manual reset all of them may pass.
        const int rc = m_bAutoReset ? pthread_cond_signal(&m_cond) : pthread_cond_broadcast(&m_cond);
        if (rc != 0) {
            msg = CStringW(u"SetEvent: ") + GetSysErr(unsigned(rc), err);
            ok = false;
        }
    }
    pthread_mutex_unlock(&m_mutex);
    return ok;
}

bool ZotEvent::SetEvent(CStringW& msg)
{
    ZotTermErr scratch;
    return SetEvent(scratch, msg);
}

void ZotEvent::ResetEvent()
{
    if (!IsOpen())
        return;
    pthread_mutex_lock(&m_mutex);
    // A waiter that was woken but has not yet got the mutex back finds the flag cleared and goes
    // on waiting.
    m_bSignalled = false;
    pthread_mutex_unlock(&m_mutex);
}

bool ZotEvent::WaitForEvent(uint32_t ms, CStringW& msg)
{
    bool timedOut = false;
    return WaitForEvent(ms, msg, timedOut);
}

bool ZotEvent::WaitForEvent(uint32_t ms, CStringW& msg, bool& timedOut)
{
    timedOut = false;
    if (!IsOpen()) {
        msg = u"cannot wait for closed event";
        return false;
    }
    m_bTimedOut.store(false, std::memory_order_relaxed);

    if (ms == ZOT_INFINITE) {
        pthread_mutex_lock(&m_mutex);
        // The loop is needed because a condition wait can wake without a signal, and another
        // thread may have consumed the flag first.
        while (!m_bSignalled) {
            const int rc = pthread_cond_wait(&m_cond, &m_mutex);
            if (rc != 0) {
                msg.Format(u"WaitForEvent failed: rc=%d", rc);
                break;
            }
        }
    }
    else {
        // One absolute deadline covers both getting the mutex and waiting for the signal, so the
        // two together do not get twice the time. It is real time because a condition with default
        // attributes measures against that clock.
        struct timespec deadline;
        GetRealTime(&deadline);
        deadline.tv_sec += time_t(ms / 1000);
        deadline.tv_nsec += long(ms % 1000) * 1000000L;
        // Both parts are below one second, so a single carry is enough. For 2750 ms starting at
        // 10.6 s, the sums are 12 s and 1350000000 ns, which become 13 s and 350000000 ns.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        const int lockRc = MutexTimedlock(&m_mutex, &deadline);
        if (lockRc == ETIMEDOUT) {
            timedOut = true;
            m_bTimedOut.store(true, std::memory_order_relaxed);
            msg = u"WaitForEvent: MutexTimedlock Timeout";
            return false;
        }
        if (lockRc != 0) {
            msg.Format(u"MutexTimedlock failed: rc=%d", lockRc);
            return false;
        }
        // A zero wait is a poll: the timed wait would still enter the
        // kernel and give up the processor for a deadline already passed.
        if (ms == 0 && !m_bSignalled) {
            timedOut = true;
            m_bTimedOut.store(true, std::memory_order_relaxed);
            msg = u"WaitForEvent: Timeout";
        }
        while (ms != 0 && !m_bSignalled) {
            const int rc = pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
            if (rc == ETIMEDOUT) {
                timedOut = true;
                m_bTimedOut.store(true, std::memory_order_relaxed);
                msg = u"WaitForEvent: Timeout";
                break;
            }
            if (rc != 0) {
                msg.Format(u"WaitForEvent failed: rc=%d", rc);
                break;
            }
        }
    }

    // The result comes from the flag, not from how the loop ended. An event set while a timed-out
    // waiter was getting the mutex back still counts as success, though timedOut is then true, so
    // callers must test the return value first.
    const bool signalled = m_bSignalled;
    // Cleared before the mutex is released, so no second waiter can take the same signal.
    if (signalled && m_bAutoReset)
        m_bSignalled = false;
    pthread_mutex_unlock(&m_mutex);
    return signalled;
}

void ZotEvent::Close()
{
    pthread_mutex_lock(&m_mutex);
    if (m_bOpen.load(std::memory_order_relaxed)) {
        pthread_cond_destroy(&m_cond);
        // The signalled flag is left as it is, since CreateEvent sets it anew before the event
        // opens again.
        m_bOpen.store(false, std::memory_order_release);
    }
    pthread_mutex_unlock(&m_mutex);
}

int ZotEvent::GetRealTime(struct timespec* out)
{
    if (!out) {
        ZOTASSERT(out);
        return EINVAL;
    }
    clock_gettime(CLOCK_REALTIME, out);
    return 0;
}

int ZotEvent::MutexTimedlock(pthread_mutex_t* mutex, const struct timespec* deadline)
{
    if (!mutex || !deadline)
        return EINVAL;
    // The kernel's timed lock takes the same real-time deadline and, like a
    // polling loop, still succeeds on a free mutex when the deadline has
    // passed; it just wakes when the mutex is released instead of every
    // few milliseconds.
    return pthread_mutex_timedlock(mutex, deadline);
}

// ---- several events ---------------------------------------------------------

bool XwWaitForMultipleEvents(ZotEvent* const* events, int count, uint32_t ms, int& index, ZotTermErr& err,
                             CStringW& msg)
{
    index = -1;
    // This must come before the list is read: the array overload passes an unfilled list when it
    // has more than 127 events.
    if (count >= 128) {
        err = ZotErrGeneral;
        msg = u"too many handles to wait for";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        ZotEvent* event = events[i];
        CStringW waitMsg;
        if (!event) {
            err = ZotErrGeneral;
            msg = CStringW(u"multi wait error: ") + u"cannot wait for closed event";
            return false;
        }
        // This call's own time-out, not the event's flag, which another
        // thread waiting on the same event may have changed meanwhile.
        bool timedOut = false;
        // A success ends the call at once, so later events are not waited on and keep their
        // signals. With 200 ms and only the second event set, the first wait uses up its 200 ms
        // and then index becomes 1.
        if (event->WaitForEvent(ms, waitMsg, timedOut)) {
            index = i;
            return true;
        }
        if (!timedOut) {
            err = ZotErrGeneral;
            msg = CStringW(u"multi wait error: ") + waitMsg;
            return false;
        }
    }
    return true;
}
