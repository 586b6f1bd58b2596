#include "zot-thread.h"

#include <cerrno>
#include <chrono>
#include <pthread.h>

#include "zot-string-num.h"
#include "zot-trace.h"

namespace {

// The process-wide sequence behind the thread numbers.
std::atomic<int> g_CurrThreadIx{0};

std::atomic<ZotUiEventPump> g_uiEventPump{nullptr};

// The handle whose routine the calling thread runs, so that a wait from the
// thread itself is recognised.
thread_local const ZotThreadHandle* t_currentHandle = nullptr;

// How long a message-processing wait lets the application handle events
// between two checks.
constexpr unsigned kPumpSliceMs = 50;

// What the new thread receives: its own reference to the handle.
struct ThreadStart
{
    std::shared_ptr<ZotThreadHandle> handle;
    void* param;
};

} // namespace

void ZotSetUiEventPump(ZotUiEventPump pump)
{
    g_uiEventPump.store(pump, std::memory_order_release);
}

// ---- ZotThreadHandle --------------------------------------------------------

ZotThreadHandle::ZotThreadHandle(ZotThreadRoutine routine) : m_routine(routine) {}

std::shared_ptr<ZotThreadHandle> ZotThreadHandle::NewThreadWithRoutine(ZotThreadRoutine routine, void* param)
{
    auto handle = std::make_shared<ZotThreadHandle>(routine);
    if (handle->StartWithParam(param) != 0)
        return nullptr;
    return handle;
}

int ZotThreadHandle::StartWithParam(void* param)
{
    // The new thread keeps its own reference, so the handle outlives every
    // owner that lets go while the routine runs.
    std::shared_ptr<ZotThreadHandle> self = weak_from_this().lock();
    if (!self)
        return EINVAL;
    SetIsRunning(true);
    auto* start = new ThreadStart{self, param};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &ZotThreadHandle::ThreadProc, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        SetIsRunning(false);
    }
    return rc;
}

void* ZotThreadHandle::ThreadProc(void* start)
{
    std::unique_ptr<ThreadStart> own(static_cast<ThreadStart*>(start));
    ZotThreadHandle* self = own->handle.get();
    t_currentHandle = self;
    if (self->m_routine)
        self->m_routine(own->param);
    t_currentHandle = nullptr;
    self->SetIsRunning(false);
    // own lets go of this thread's reference last: the handle outlives the
    // notification even when every owner has already released it.
    return nullptr;
}

void ZotThreadHandle::SetIsRunning(bool running)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bRunning.store(running, std::memory_order_release);
    }
    if (!running)
        m_ended.notify_all();
}

bool ZotThreadHandle::Wait(uint32_t ms, bool processMessages)
{
    // A thread never waits for itself.
    if (t_currentHandle == this)
        return false;

    const auto notRunning = [this] { return !m_bRunning.load(std::memory_order_acquire); };
    if (!processMessages) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (ms == ZOT_INFINITE) {
            m_ended.wait(lock, notRunning);
            return true;
        }
        return m_ended.wait_for(lock, std::chrono::milliseconds(ms), notRunning);
    }

    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (notRunning())
            return true;
        if (ms != ZOT_INFINITE && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ms))
            return false;
        if (ZotUiEventPump pump = g_uiEventPump.load(std::memory_order_acquire)) {
            pump(kPumpSliceMs);
        }
        else {
            // No event queue to serve yet: pause, but wake as soon as the
            // thread ends.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ended.wait_for(lock, std::chrono::milliseconds(kPumpSliceMs), notRunning);
        }
    }
}

// ---- ZotThread --------------------------------------------------------------

bool ZotThread::CreateThread(ZotThreadRoutine routine, void* param, int priority, CStringW& msg)
{
    (void)priority;
    if (m_handle) {
        if (m_handle->IsRunning()) {
            msg = u"thread has started already";
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!IsRunning()", 0);
            return false;
        }
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_handle == nullptr", 0);
        ReleaseThread();
    }
    if (!routine) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pThreadProc", 0);
        msg = u"no thread routine";
        return false;
    }

    // The number is taken before the thread starts, so a routine that reads
    // its owner's number never races with this write.
    const int previousIx = m_nThreadIx;
    m_nThreadIx = g_CurrThreadIx.fetch_add(1, std::memory_order_relaxed) + 1;
    m_handle = std::make_shared<ZotThreadHandle>(routine);
    const int rc = m_handle->StartWithParam(param);
    if (rc != 0) {
        m_handle.reset();
        m_nThreadIx = previousIx;
        ZotTermErr scratch;
        msg = CStringW(u"CreateThread: ") + GetSysErr(unsigned(rc), scratch);
        return false;
    }
    return true;
}

bool ZotThread::WaitForThread(uint32_t ms) const
{
    if (!m_handle)
        return true;
    return m_handle->Wait(ms, false);
}

bool ZotThread::MsgWaitForThread() const
{
    if (!m_handle)
        return true;
    return m_handle->Wait(ZOT_INFINITE, true);
}

bool ZotThread::ReleaseThread()
{
    m_handle.reset();
    return true;
}
