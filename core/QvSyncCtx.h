#pragma once
// The synchronisation of the data folder with the online account: one job
// of the engine, "Kelvanor Online", between the data folder (left) and the
// account's storage over WebDAV (right). CQvSyncCtx builds the job for each
// run, runs the analysis and then, when nothing forbids it, the
// synchronisation on a background thread of its own, answers the engine's
// callbacks as the job's progress sink, merges the usage history after a
// successful run and reports to its delegate, the menu-bar application's
// synchronisation controller.

#include <atomic>
#include <cstdint>

#include "syncjob.h"
#include "syncpost.h"
#include "zot-copyprogress.h"
#include "zot-error.h"
#include "zot-ptr.h"
#include "zot-string.h"
#include "zot-thread.h"
#include "zot-ui-events.h"

/** Who asked for a run. */
enum EnSyncCommand : int32_t
{
    SYNC_CMD_AUTOMATIC = 3,
    SYNC_CMD_BY_USER = 4,
};

/**
 * What the context calls on the menu-bar application's synchronisation
 * controller, which implements it. Every call runs on the thread that
 * reports: SyncStart on the thread that starts a phase, the others on the
 * context's background thread; the controller hands whatever touches the
 * screen to the main thread.
 */
class SyncTimerController : public IZotReference
{
public:
    /** A phase (analysis or synchronisation) has started. */
    virtual void SyncStart() = 0;
    /** Every run ends with it, before the outcome below. */
    virtual void SyncStop() = 0;
    /** The run stopped with an error (the context's title and text). */
    virtual void SyncError() = 0;
    /** An automatic run that had nothing to report ended. */
    virtual void SyncFinish() = 0;
    /** The percentage of the current phase. */
    virtual void SyncProgress(int percent) = 0;
    /** The run stopped after its analysis (errors or unresolved conflicts). */
    virtual void ShowAnalysisResults(const char16_t* summary) = 0;
    /** The run synchronised. */
    virtual void ShowSyncResults(const char16_t* summary) = 0;

protected:
    ~SyncTimerController() = default;
};

/** Background threads of contexts alive in this process. */
extern int32_t g_bQVOWorkerIsRunning;
/** Analyses and synchronisations of contexts in progress in this process. */
extern int32_t g_bQVOSyncInProgress;

/**
 * The online-account synchronisation context. Reference counted: made with
 * a count of 0, deleted by the last Release; a running phase holds a
 * reference, so the context outlives its thread.
 *
 * Run, StartSync and ResolveConflicts are called on one thread (the main
 * thread); each phase runs on the context's thread, which is joined before
 * the next phase starts.
 */
class CQvSyncCtx : public CIUnknownSimpleImpl<CQvSyncCtx, IUnknown, IID_Null>, public CbJobProgress
{
public:
    /** Phases of one run. */
    enum EnPhase : int32_t
    {
        PHASE_IDLE = 0,
        PHASE_PREPARING = 1,
        PHASE_ANALYSING = 2,
        PHASE_ANALYSED = 3, // stopped before synchronising
        PHASE_SYNCHRONISING = 4,
        PHASE_DONE = 5,
        PHASE_ERROR = 6,
    };

    /** Holds the file-system library until destruction. owner is not kept. */
    explicit CQvSyncCtx(IUnknown* owner = nullptr);
    ~CQvSyncCtx() override;

    /** Keeps the controller and binds the four event sinks to its
     *  adapters. A second call is reported and changes nothing. */
    void SetDelegate(SyncTimerController* controller);

    /**
     * Starts a run: the job is built from the login and password and the
     * analysis starts on the context's thread. Returns at once. Without a
     * data folder the run ends at once with only the stop callback.
     */
    void Run(EnSyncCommand command, const CStringW& login, const CStringW& password, bool overrideLocks);
    /** Starts the synchronisation phase of the analysed job. */
    void StartSync();
    /** Resolves every conflict of the analysed tree by method; call
     *  StartSync afterwards. Waits for a phase that is still ending. */
    void ResolveConflicts(XwEnResolutionMethod method);
    /**
     * The decision after the analysis: false with kind 13 and "stopped by
     * user" on a stop request, or with kind 13 and "too many changes" when
     * the analysis counted errors or unresolved conflicts (the run then
     * stops in PHASE_ANALYSED and reports the analysis).
     */
    bool ShouldSyncAfterAnalyze(ZotTermErr& err, CStringW& errText);

    // ---- the job's progress sink ----
    void cbLogWLR(int level, const CStringW& text, int side) override;
    void cbLogWG(int level, const CStringW& text) override;
    void cbProgress(int percent, const CStringW& text) override;
    bool cbSyncAfterAnalyze(bool analyzed, ZotTermErr& err, CStringW& errText) override;
    bool cbAnalyzeAfterSync() override { return true; }

    // ---- state, read by the controller ----
    CRefCountingPtr<SyncTimerController> m_pDelegate;
    EnSyncCommand m_nCommand = SYNC_CMD_AUTOMATIC;
    CSyncJob m_job;
    /** The thread of the current (or last) phase. */
    ZotThread m_thread;
    CZotUISimpleEventSink m_OnStart;
    CZotUISimpleEventSink m_OnStop;
    CZotUISimpleEventSink m_OnError;
    CZotUISimpleEventSink m_OnFinish;
    bool m_bAutomatic = false;
    std::atomic<int32_t> m_nPhase{PHASE_IDLE};
    bool m_bLocalChanged = false;
    int32_t m_nProgress = 0;
    bool m_bStoppedWithError = false;
    CStringW m_sErrorTitle;
    CStringW m_sErrorText;
    /** The last analysis failed because the account asks for a one-time code. */
    bool m_bNeedOneTimeCode = false;
    /** Sent with the next connection only, then emptied. */
    CStringW m_sOneTimeCode;

protected:
    /** The data folder to synchronise; empty when there is none. */
    virtual CStringW DataFolder();

private:
    bool InitSyncJob(const CStringW& login, const CStringW& password);
    void StartPhase(bool analyse);
    static uint32_t RunPhaseThread(void* param, void (CQvSyncCtx::*phase)());
    static uint32_t AnalyzeThreadProc(void* param);
    static uint32_t SyncThreadProc(void* param);
    void DoAnalyze();
    void DoSync();
    bool RunSyncJobWorker(bool syncOnly, bool& connectionFailure, ZotTermErr& err, CStringW& errText);
    void DoAfterSync();
    void StoppedWithError(const CStringW& title, const CStringW& text);
    void OnWorkerStopped();
    void ReportProgress();
    /** The results of the analysis (stopped before synchronising) or of
     *  the synchronisation, to the delegate's matching adapter. */
    void ShowResults(bool analysis);
    CStringW ResultsSummary();

    /** The listener of an event sink: calls the delegate's adapter. */
    template <void (SyncTimerController::*Adapter)()>
    bool Forward()
    {
        if (m_pDelegate)
            (static_cast<SyncTimerController*>(m_pDelegate)->*Adapter)();
        return true;
    }
};

/**
 * Sets job up as the online job: two-way between localFolder and
 * storageAddress, its options, filters and the right side's connection
 * description (without a one-time code), progress as its sink; and the
 * engine's process-wide settings for it.
 * @return false with the job set-up's text
 */
bool QvInitKelvanorOnlineSyncJob(CSyncJob& job, const CStringW& localFolder, const CStringW& storageAddress,
                                 const CStringW& login, const CStringW& password, const CStringW& loginItemName,
                                 bool useProxy, bool useSystemHttpLibrary, CbJobProgress* progress,
                                 CStringW& errText);

/** The message shown for a failure of kind err with text; connecting tells
 *  that the failure came from connecting to the account. */
CStringW QvTranslateSyncError(bool connecting, ZotTermErr err, const CStringW& text);

/** "Sync has finished with Errors or Unresolved Conflicts" and the path of
 *  every item in error or in conflict, one a line. */
CStringW QvSyncReportErrorsAndConflicts(CQvSyncCtx& ctx);
/** Appends the paths of the items in error or in conflict below node
 *  (filtered-out items skipped; folders' contents before the folder). */
void QvSyncFillupFolderConflicts(CQvSyncCtx& ctx, SyncTreeNode* node, ZOT::CZotList<CStringW>& paths);
