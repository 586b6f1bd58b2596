#pragma once
// The progress and stop interface that every long-running file and network
// operation receives, the scoped busy counter, and the owner of one platform
// reference released by a given function.

#include <atomic>
#include <cstdint>

#include "zot-error.h"
#include "zot-string.h"

/**
 * Receives the progress of a long operation, carries the request to stop
 * it, and takes its log lines.
 *
 * The stop request crosses threads: any thread may call cbSetStop; the
 * worker sees it at its next check point through cbShouldStop. The name of
 * the requester is stored before the request is published, so a worker that
 * sees the request also sees who made it. m_bCountBytes and m_nBytesDone
 * belong to the thread that runs the transfer.
 */
class ICopyProgress
{
public:
    ICopyProgress() = default;
    ICopyProgress(const ICopyProgress&) = delete;
    ICopyProgress& operator=(const ICopyProgress&) = delete;
    virtual ~ICopyProgress() = default;

    /**
     * Reports the running total of bytes moved so far.
     * @param final  the socket layer passes true for bytes sent and false for
     *               bytes received; the local copy and every other caller
     *               pass false
     * @return true to go on; false stops the operation at once. It then
     *         fails without touching err and errText: the implementation sets
     *         the kind and the text of the stop itself.
     */
    virtual bool cbCopyProgress(bool final, int64_t bytes, ZotTermErr& err, CStringW& errText) = 0;

    /**
     * Whether a requested stop is to be acted on now.
     * @return true with kind 13 and "stopped by " + the requester when a stop
     *         was requested and no ignoring section is open (the counter is
     *         exactly 0); otherwise false with err and errText untouched
     */
    virtual bool cbShouldStop(ZotTermErr& err, CStringW& errText) const
    {
        if (m_nIgnoreStop.load(std::memory_order_acquire) != 0 || !m_bStop.load(std::memory_order_acquire))
            return false;
        err = ZotErrStopped;
        errText = CStringW(u"stopped by ") + CStringW(m_sStoppedBy.GetString(), m_sStoppedBy.GetLength());
        return true;
    }
    /** Clears the request, the source-change stop, the upload path and the
     *  ignore counter before the next run. */
    virtual void cbResetStop()
    {
        m_sUploadSrcPath.Empty();
        m_bStopBySrcChange.store(false);
        m_bStop.store(false);
        m_nIgnoreStop.store(0);
        m_sStoppedBy.Empty();
    }
    /** Requests a stop on behalf of who (kept as 8-bit text: characters
     *  above U+00FF become "?"); the ignore counter is left as it is. */
    virtual void cbSetStop(const CStringW& who)
    {
        m_sUploadSrcPath.Empty();
        m_bStopBySrcChange.store(false);
        m_sStoppedBy = CStringA(who.GetString(), who.GetLength());
        m_bStop.store(true, std::memory_order_release);
    }
    /** Opens a section during which a requested stop is not reported. */
    virtual void cbIgnoreStop() { m_nIgnoreStop.fetch_add(1); }
    /** Closes such a section; the counter has no lower bound. */
    virtual void cbUnIgnoreStop() { m_nIgnoreStop.fetch_sub(1); }
    /** True while a stop was requested and an ignoring section is open; the
     *  socket layer then shortens its time-outs. */
    virtual bool cbIsIgnoringStop() { return m_bStop.load(std::memory_order_acquire) && m_nIgnoreStop.load() > 0; }
    /** Told that a local file changed; the job progress overrides it to stop
     *  an upload of that file. Does nothing here. */
    virtual void cbSetStopBySourceFileChange(const CStringW& /*path*/) {}
    /** Writes a log line at the given level (1 to 4). Does nothing here;
     *  the job and account progress objects write their logs. */
    virtual void cbFsLog(int /*level*/, const CStringW& /*text*/) {}
    /** Keeps the value of the server's second-factor channel header. */
    virtual void cbSetAltChannel(const CStringA& value) { m_sAltChannel = value; }

    /**
     * cbCopyProgress, unless the upload's source file changed: then false
     * with kind 6 and "File upload canceled by source file change during
     * upload", without calling it.
     */
    bool ProgressCombo(bool final, int64_t bytes, ZotTermErr& err, CStringW& errText)
    {
        if (m_bStopBySrcChange.load()) {
            err = ZotErrGeneral;
            errText = u"File upload canceled by source file change during upload";
            return false;
        }
        return cbCopyProgress(final, bytes, err, errText);
    }
    /** The same for an optional progress object: true when there is none. */
    static bool ProgressCombo(ICopyProgress* progress, bool final, int64_t bytes, ZotTermErr& err,
                              CStringW& errText)
    {
        return progress ? progress->ProgressCombo(final, bytes, err, errText) : true;
    }

    /** While true, the socket layer counts every byte sent or received into
     *  m_nBytesDone and reports progress. */
    bool m_bCountBytes = false;
    int64_t m_nBytesDone = 0;
    /** The local file whose content is being uploaded. */
    CStringW m_sUploadSrcPath;
    std::atomic<bool> m_bStopBySrcChange{false};
    CStringA m_sAltChannel;
    std::atomic<bool> m_bStop{false};
    std::atomic<int32_t> m_nIgnoreStop{0};
    CStringA m_sStoppedBy;
};

/**
 * Marks, for as long as it lives, that some work is running: adds 1 to the
 * caller's counter when made and subtracts 1 when it ends, atomically, so
 * that any thread may read the counter.
 */
class CAutoCounter
{
public:
    explicit CAutoCounter(int32_t* counter) noexcept : m_pCounter(counter)
    {
        __atomic_add_fetch(m_pCounter, 1, __ATOMIC_SEQ_CST);
    }
    ~CAutoCounter() { __atomic_sub_fetch(m_pCounter, 1, __ATOMIC_SEQ_CST); }
    CAutoCounter(const CAutoCounter&) = delete;
    CAutoCounter& operator=(const CAutoCounter&) = delete;

private:
    int32_t* m_pCounter;
};

/**
 * The sole owner of one platform reference (a pointer) obtained under a
 * create or copy rule, released with Release when the owner lets go of it.
 * Null means empty.
 */
template <typename T, void (*Release)(T)>
class CFAutoPtr
{
public:
    explicit CFAutoPtr(T ref = nullptr) noexcept : m_ref(ref) {}
    ~CFAutoPtr() { release(); }
    CFAutoPtr(const CFAutoPtr&) = delete;
    CFAutoPtr& operator=(const CFAutoPtr&) = delete;

    /** Releases a held reference; the owner is empty afterwards. */
    void release() noexcept
    {
        if (m_ref) {
            T ref = m_ref;
            m_ref = nullptr;
            Release(ref);
        }
    }
    /** Releases a held reference, then holds ref. */
    void attach(T ref) noexcept
    {
        if (ref == m_ref)
            return;
        release();
        m_ref = ref;
    }
    /** The address of the held reference, for an out-parameter. It does not
     *  release what is held, so use it on an empty owner only. */
    T* operator&() noexcept { return &m_ref; }
    explicit operator bool() const noexcept { return m_ref != nullptr; }
    operator T() const noexcept { return m_ref; }

private:
    T m_ref;
};
