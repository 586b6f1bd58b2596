#pragma once
// The menu-bar program's single owner of the online-account synchronisation:
// it keeps the one synchronisation context, decides when a run starts (a
// one-shot timer that re-arms itself after every run, requests of the status
// view and of other programs, the batch mode), merges requests that arrive
// while a run is in progress, answers the context's callbacks, keeps the
// synchronisation status that the status view draws and acts on, and tells
// the other programs how each run ended ("QVSyncComplete").
//
// Threads: the methods that start runs and the timer run on the main thread.
// The context calls the callbacks on its worker thread; what they change on
// the screen or announce to other programs is handed to the main loop in
// order, never waited for, because the main thread itself joins the worker
// before it resolves conflicts or starts the next run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QvSyncCtx.h"
#include "runloop/RunLoop.h"
#include "zot-string.h"

/** The synchronisation status: one whole value (1, 2 or 18) with bits. */
enum : uint32_t
{
    kSyncStatusRunning = 1,
    kSyncStatusStopped = 2,
    kSyncStatusStoppedWithError = 18,
    kSyncStatusErrors = 0x10,
    kSyncStatusConflicts = 0x20,
    kSyncStatusMasterPasswordChanged = 0x100,
    kSyncStatusLockedByOther = 0x1000,
    kSyncStatusNoCredentials = 0x10000,
    kSyncStatusNeedsCode = 0x20000,
    /** Any of these marks an unsuccessful run. */
    kSyncStatusFailureBits = 0xF0,
};

/** The parameters of one requested run. */
struct SyncParameters
{
    bool byUser = false;
    bool overrideLocks = false;
    CStringW login;
    CStringW password;
    /** Empty when none. */
    CStringW otp;
    /** The master password at the time of the request ("MP"). */
    CStringW masterPassword;
    /** A resolution method (0 newer wins, 1 data folder wins, 2 account
     *  wins): the run resolves the conflicts of the previous analysis. */
    std::optional<int> autoResolveConflicts;
};

/** What the controller reads from the context after a callback. */
struct SyncOutcome
{
    bool automatic = true;
    int32_t phase = 0;
    int conflicts = 0;
    int errors = 0;
    int changed = 0;
    bool lockedByOther = false;
    bool needsCode = false;
    CStringW errorTitle;
    CStringW errorText;
    CStringW altAuthChannel;
    uint64_t localUpdates = 0;
    uint64_t remoteUpdates = 0;
    /** The report of the items in error or in conflict. */
    CStringW errorsAndConflicts;
};

/** The context as the controller drives it; the program's is over
 *  CQvSyncCtx, tests script their own. */
class QVSyncContext
{
public:
    virtual ~QVSyncContext() = default;
    virtual void SetDelegate(SyncTimerController* controller) = 0;
    /** Sent with the next connection only. */
    virtual void SetOneTimeCode(const CStringW& code) = 0;
    virtual void Run(EnSyncCommand command, const CStringW& login, const CStringW& password, bool overrideLocks) = 0;
    virtual void ResolveConflicts(int method) = 0;
    virtual void StartSync() = 0;
    /** Whether a phase's thread still runs. */
    virtual bool WorkerAlive() = 0;
    virtual SyncOutcome Outcome() = 0;
};

/** The context of the program: the online account's. */
std::unique_ptr<QVSyncContext> QvMakeOnlineSyncContext();

/**
 * The status view as the controller reaches it; every call runs on the main
 * thread. Offered by the view of the process under the name "QVTrayIconView".
 */
class QVTrayIconView
{
public:
    virtual ~QVTrayIconView() = default;
    virtual void startTrayAnimation() = 0;
    virtual void stopTrayAnimation() = 0;
    /** kind 0: a result without action; 1: one a click acts on. */
    virtual void showGrowlNotification(int kind, const CStringW* text) = 0;
    virtual void showGrowlProgress(double percent) = 0;
    virtual void updateSyncStatus(uint32_t status) = 0;
    /** The controller's scheduleSyncWithParameters after delay seconds. */
    virtual void scheduleSyncWithParameters(const SyncParameters& params, double delay) = 0;
    /** The user's click on a notification, or on the icon in a reported state. */
    virtual void notificationClicked() = 0;
};

/** Offers view as this process's "QVTrayIconView" (null withdraws it). Main thread. */
void QvRegisterTrayIconView(QVTrayIconView* view);
QVTrayIconView* QvTrayIconView();

/** What the controller asks of the rest of the program; each may be left
 *  empty in tests (then nothing is done, or nothing is found). */
struct SyncControllerServices
{
    /** The master password of the shared segment; empty when logged off. */
    std::function<CStringW()> masterPassword;
    /** The account's login and password read with the master password. */
    std::function<bool(const CStringW& masterPassword, CStringW& login, CStringW& password)> accountCredentials;
    /** 1 (wrong) or 3 (wrong for some items) when the password does not fit. */
    std::function<int(const CStringW& masterPassword)> checkMasterPassword;
    std::function<void()> ensureUptodate;
    /** The settings time stamp and the reason "QVSettingsChanged_SyncStatus". */
    std::function<void()> syncStatusChanged;
    std::function<void(int result, const CStringW& error, uint64_t local, uint64_t remote,
                       const CStringW& altAuthChannel)>
        syncComplete;
    std::function<void(double progress)> syncProgress;
    /** Reloads every item so that the item cache is complete again. */
    std::function<void()> rebuildItemCache;
    /** The shared synchronisation-running flag (under the shared-data lock). */
    std::function<bool()> syncBusy;
    std::function<void(bool)> setSyncBusy;
    /** Whether a run of the online job holds its run lock (any process). */
    std::function<bool()> runLockHeld;
};

/** The services of the program: the shared segment, the settings object and the hub. */
SyncControllerServices QvProgramSyncServices();

class QVSyncTimerController final : public SyncTimerController
{
public:
    static constexpr double kFirstInterval = 15;
    static constexpr double kForcedInterval = 0.01;
    static constexpr double kRunInterval = 900;
    static constexpr double kRequeueDelay = 0.1;

    /** The process's controller, made on first use on the main thread with
     *  the online context and the program's services. */
    static QVSyncTimerController& getInstance();
    /** Replaces the process's controller (tests); null drops it. */
    static void SetInstance(std::unique_ptr<QVSyncTimerController> controller);

    QVSyncTimerController(std::unique_ptr<QVSyncContext> context, SyncControllerServices services,
                          platform::RunLoop* loop = nullptr);
    ~QVSyncTimerController();
    QVSyncTimerController(const QVSyncTimerController&) = delete;
    QVSyncTimerController& operator=(const QVSyncTimerController&) = delete;

    // ---- requests (main thread) ----

    /** Merges with a waiting request for the same account, then runs now or
     *  after the run in progress stops. */
    void scheduleSyncWithParameters(const SyncParameters& params);
    void runScheduledSync();
    void startRepeatingTimerWithFirstTimeInterval(double seconds);
    void stopRepeatingTimer();
    bool hasTimer() const { return m_timer != 0; }
    void runSyncOnTimer();
    /**
     * One automatic run for the batch mode, returning when it has ended; the
     * main loop keeps running meanwhile. It first waits while another
     * process synchronises (its busy flag set and the run lock held); a flag
     * whose run lock is free was left by a dead process and is cleared.
     * @return whether the run succeeded (no failure bit, no error stop)
     */
    bool runSyncBatchModeWithLogin(const CStringW& login, const CStringW& password, const CStringW& otp,
                                   bool overrideLocks);
    void notifySyncCompleteWithError(const CStringW& text);

    // ---- state ----

    uint32_t syncStatus() const { return m_status.load(); }
    void setSyncStatus(uint32_t status) { m_status.store(status); }
    const std::optional<SyncParameters>& scheduledParams() const { return m_scheduled; }
    bool runNextSyncOnStop() const { return m_runNextSyncOnStop; }
    uint64_t locksCounter() const { return m_locksCounter; }
    CStringW altAuthChannel();
    /** Whether a run is in progress anywhere: a worker, a run of this
     *  process, or the shared flag. */
    bool IsSyncRunning() const;
    QVSyncContext& context() { return *m_ctx; }
    SyncControllerServices& services() { return m_services; }

    // ---- the context's callbacks ----

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    void SyncStart() override;
    void SyncStop() override;
    void SyncError() override;
    void SyncFinish() override;
    void SyncProgress(int percent) override;
    void ShowAnalysisResults(const char16_t* summary) override;
    void ShowSyncResults(const char16_t* summary) override;

private:
    /** Runs fn on the main loop after what was handed over before. */
    void OnMain(std::function<void()> fn);
    /** Reaches the status view, unless a batch run is in progress. */
    void ToView(std::function<void(QVTrayIconView&)> fn);
    void AnnounceStatusChange();
    void SetBusy(bool busy);

    std::unique_ptr<QVSyncContext> m_ctx;
    SyncControllerServices m_services;
    platform::RunLoop* m_loop;
    platform::TimerId m_timer = 0;
    std::atomic<uint32_t> m_status{kSyncStatusStopped};
    std::optional<SyncParameters> m_scheduled;
    std::optional<int> m_nextRunAutoResolve;
    std::atomic<bool> m_batchSync{false};
    /** The batch run's outcome was announced (any of its ends does). */
    std::atomic<bool> m_batchAnnounced{false};
    bool m_runNextSyncOnStop = false;
    std::mutex m_mutex; // guards the master password and the scheduled copy read by the worker
    CStringW m_masterPassword;
    std::atomic<uint64_t> m_locksCounter{0};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
