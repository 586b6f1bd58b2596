/*
 * Runs account synchronisations one at a time and turns the callbacks of the running context into
 * a status word, a busy flag, notifications and calls on the registered tray view. Requests pass
 * through scheduleSyncWithParameters; one that meets a running synchronisation waits in
 * m_scheduled until SyncStop hands it on. The callbacks set m_status first and then post work for
 * the view and most services to the run loop, since they come from the context's worker. A batch
 * run bypasses the queue, drives the loop itself until the worker has ended, and judges its result
 * from m_status.
 */
#include "SyncTimerController.h"

#include <chrono>
#include <thread>

#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvBuildObjectCache.h"
#include "QvSharedData.h"
#include "synclock.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

// Not owned: whoever registers a view must register null before destroying it, because posted work
// looks the pointer up when it runs.
QVTrayIconView* g_trayIconView = nullptr;
std::unique_ptr<QVSyncTimerController> g_controller;

// Going through a duration of double keeps fractions of a second, as far as the clock's resolution
// allows.
platform::Clock::Duration Seconds(double s)
{
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}

/** The online context as the controller drives it. */
class OnlineSyncContext final : public QVSyncContext
{
public:
    OnlineSyncContext() : m_ctx(new CQvSyncCtx()) {}

    void SetDelegate(SyncTimerController* controller) override { m_ctx->SetDelegate(controller); }
    void SetOneTimeCode(const CStringW& code) override { m_ctx->m_sOneTimeCode = code; }
    void Run(EnSyncCommand command, const CStringW& login, const CStringW& password, bool overrideLocks) override
    {
        m_ctx->Run(command, login, password, overrideLocks);
    }
    void ResolveConflicts(int method) override
    {
        m_ctx->ResolveConflicts(static_cast<XwEnResolutionMethod>(method));
    }
    void StartSync() override { m_ctx->StartSync(); }
    bool WorkerAlive() override
    {
        // Either sign is enough. The second one is a global and not tied to this context, so it
        // can hold the answer at true after this context's own thread has ended.
        return m_ctx->m_thread.IsRunning() || __atomic_load_n(&g_bQVOWorkerIsRunning, __ATOMIC_ACQUIRE) > 0;
    }
    // Builds a new copy on each call, so a caller that tests several values should take one
    // outcome and use it throughout, as SyncStop and SyncError do.
    SyncOutcome Outcome() override
    {
        SyncOutcome o;
        CSyncJob& job = m_ctx->m_job;
        o.automatic = m_ctx->m_bAutomatic;
        o.phase = m_ctx->m_nPhase;
        o.conflicts = job.m_stats[VM_CONFLICT];
        o.errors = job.m_stats[VM_ERROR];
        o.changed = job.m_stats[VM_CHANGED];
        o.lockedByOther = job.m_bLockedByOther;
        o.needsCode = m_ctx->m_bNeedOneTimeCode;
        o.errorTitle = m_ctx->m_sErrorTitle;
        o.errorText = m_ctx->m_sErrorText;
        o.altAuthChannel = QvUtf8ToUnicode(m_ctx->m_sAltChannel);
        o.localUpdates = static_cast<uint64_t>(job.m_nLeftUpdates);
        o.remoteUpdates = static_cast<uint64_t>(job.m_nRightUpdates);
        // The report is built when either the statistics or the job's own counters show a problem;
        // otherwise the field keeps its default.
        if (o.conflicts > 0 || o.errors > 0 || job.m_nErrors > 0 || job.m_nConflicts > 0)
            o.errorsAndConflicts = QvSyncReportErrorsAndConflicts(*m_ctx);
        return o;
    }

private:
    CRefCountingPtr<CQvSyncCtx> m_ctx;
};

} // namespace

std::unique_ptr<QVSyncContext> QvMakeOnlineSyncContext()
{
    return std::make_unique<OnlineSyncContext>();
}

void QvRegisterTrayIconView(QVTrayIconView* view)
{
    g_trayIconView = view;
}

QVTrayIconView* QvTrayIconView()
{
    return g_trayIconView;
}

SyncControllerServices QvProgramSyncServices()
{
    // The controller tests each of these for being set before it calls it, so a caller building
    // its own set may leave members empty.
    SyncControllerServices s;
    s.masterPassword = [] { return g_pSharedData != nullptr ? g_pSharedData->GetMasterPassword() : CStringW(); };
    s.accountCredentials = [](const CStringW& mp, CStringW& login, CStringW& password) {
        // An account found with an empty login counts as having no credentials.
        return QVMacSettings::QVOAccountWithMasterPassword(mp, &login, &password, nullptr) && !login.IsEmpty();
    };
    s.checkMasterPassword = [](const CStringW& mp) { return static_cast<int>(g_Settings.IsThisMasterPassword(mp)); };
    s.ensureUptodate = [] { QVMacSettings::sharedInstance().ensureUptodate(false); };
    s.syncStatusChanged = [] {
        QVMacSettings::sharedInstance().settingsChanged();
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedSyncStatus);
    };
    s.syncComplete = [](int result, const CStringW& error, uint64_t local, uint64_t remote, const CStringW& alt) {
        QVUserInfo extra;
        extra["altAuthChannel"] = std::string(QvUnicodeToUtf8(alt).GetString());
        QVNotification::SharedInstance().NotifySyncComplete(result, QvUnicodeToUtf8(error).GetString(), local, remote,
                                                           &extra);
    };
    s.syncProgress = [](double progress) { QVNotification::SharedInstance().NotifySyncProgress(progress); };
    // Nobody hears the progress here, and keep is true: the cache is not emptied first, and only
    // the changes are written.
    s.rebuildItemCache = [] { QvBuildObjectCache(nullptr, 0, 100, true); };
    s.syncBusy = [] { return QvGetSyncBusy() != 0; };
    s.setSyncBusy = [](bool busy) { QvSetSyncBusy(busy ? 1 : 0); };
    s.runLockHeld = [] { return XwJobRunLockHeld(u"Kelvanor Online"); };
    return s;
}

// ---- the controller ---------------------------------------------------------------------------

QVSyncTimerController& QVSyncTimerController::getInstance()
{
    // Built on first use unless SetInstance has put one in place. No lock guards this, so the
    // first call must not race with another.
    if (!g_controller)
        g_controller = std::make_unique<QVSyncTimerController>(QvMakeOnlineSyncContext(), QvProgramSyncServices());
    return *g_controller;
}

void QVSyncTimerController::SetInstance(std::unique_ptr<QVSyncTimerController> controller)
{
    // Replacing a controller destroys the former one, which waits for its worker to end, and
    // references taken from getInstance before are then dangling. After a null the next
    // getInstance builds a new controller.
    g_controller = std::move(controller);
}

QVSyncTimerController::QVSyncTimerController(std::unique_ptr<QVSyncContext> context, SyncControllerServices services,
                                             platform::RunLoop* loop)
    : m_ctx(std::move(context)), m_services(std::move(services)),
      m_loop(loop != nullptr ? loop : (platform::RunLoop::Main() ? platform::RunLoop::Main() : &platform::RunLoop::Current()))
{
    // The context gets a plain pointer to this object, which is why the destructor must not return
    // while the worker is alive.
    m_ctx->SetDelegate(this);
}

QVSyncTimerController::~QVSyncTimerController()
{
    *m_alive = false;
    stopRepeatingTimer();
    // The context's worker calls back into this object: it must have ended.
    while (m_ctx->WorkerAlive())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void QVSyncTimerController::OnMain(std::function<void()> fn)
{
    // A posted closure can outlive the controller. The flag set to false stops it while the
    // destructor is still waiting, and the failed lock stops it afterwards. Posting for any mode
    // lets it run also while a batch run drives the loop in the default mode.
    std::weak_ptr<bool> alive = m_alive;
    m_loop->Post(
        [alive, fn = std::move(fn)] {
            if (auto a = alive.lock(); a && *a)
                fn();
        },
        {platform::kAnyMode});
}

void QVSyncTimerController::ToView(std::function<void(QVTrayIconView&)> fn)
{
    // Tested when the call is made, not when the posted work runs: a batch run posts nothing to
    // the view from here.
    if (m_batchSync)
        return;
    OnMain([fn = std::move(fn)] {
        if (QVTrayIconView* view = QvTrayIconView())
            fn(*view);
    });
}

void QVSyncTimerController::AnnounceStatusChange()
{
    // Uses OnMain and not ToView, so status changes of batch runs are announced too.
    OnMain([this] {
        if (m_services.syncStatusChanged)
            m_services.syncStatusChanged();
    });
}

void QVSyncTimerController::SetBusy(bool busy)
{
    if (m_services.setSyncBusy)
        m_services.setSyncBusy(busy);
}

bool QVSyncTimerController::IsSyncRunning() const
{
    return __atomic_load_n(&g_bQVOWorkerIsRunning, __ATOMIC_ACQUIRE) > 0 ||
           __atomic_load_n(&g_bQVOSyncInProgress, __ATOMIC_ACQUIRE) > 0 ||
           (m_services.syncBusy && m_services.syncBusy());
}

CStringW QVSyncTimerController::altAuthChannel()
{
    return m_ctx->Outcome().altAuthChannel;
}

// ---- requests ---------------------------------------------------------------------------------

void QVSyncTimerController::scheduleSyncWithParameters(const SyncParameters& params)
{
    SyncParameters merged = params;
    // A waiting request for the same login and password is merged: a user's request followed by
    // one from the timer still runs as the user's, and overrideLocks stays set once either asked
    // for it. The newer choice for conflicts wins if it has one. A request with another login or
    // password replaces the waiting one.
    if (m_scheduled && m_scheduled->login == params.login && m_scheduled->password == params.password) {
        merged.byUser = m_scheduled->byUser || params.byUser;
        merged.overrideLocks = m_scheduled->overrideLocks || params.overrideLocks;
        if (!merged.autoResolveConflicts)
            merged.autoResolveConflicts = m_scheduled->autoResolveConflicts;
    }
    m_scheduled = merged;
    if (IsSyncRunning()) {
        m_runNextSyncOnStop = true;
        return;
    }
    runScheduledSync();
}

void QVSyncTimerController::runScheduledSync()
{
    if (!m_scheduled)
        return;
    // The timer must not fire during the run; SyncStop arms it again.
    stopRepeatingTimer();
    m_runNextSyncOnStop = false;
    // Copied and cleared before the run starts, so that a request arriving during the run waits as
    // a new one instead of merging with the one under way.
    const SyncParameters p = *m_scheduled;
    m_scheduled.reset();
    m_nextRunAutoResolve = p.autoResolveConflicts;
    {
        // ShowSyncResults reads this under the same mutex when it tests the password against the
        // synchronised data.
        std::lock_guard<std::mutex> g(m_mutex);
        m_masterPassword = p.masterPassword;
    }
    if (!p.otp.IsEmpty())
        m_ctx->SetOneTimeCode(p.otp);
    if (p.autoResolveConflicts) {
        // Settling conflicts does not go through Run, so the login, password and overrideLocks of
        // the request are not passed on here.
        m_ctx->ResolveConflicts(*p.autoResolveConflicts);
        m_ctx->StartSync();
        return;
    }
    m_ctx->Run(p.byUser ? SYNC_CMD_BY_USER : SYNC_CMD_AUTOMATIC, p.login, p.password, p.overrideLocks);
}

void QVSyncTimerController::startRepeatingTimerWithFirstTimeInterval(double seconds)
{
    stopRepeatingTimer();
    m_timer = m_loop->AddTimer(Seconds(seconds), [this] {
        // Zeroed before the run, because runScheduledSync calls stopRepeatingTimer, which would
        // otherwise cancel the timer that is just firing.
        m_timer = 0;
        runSyncOnTimer();
    });
}

void QVSyncTimerController::stopRepeatingTimer()
{
    if (m_timer != 0)
        m_loop->CancelTimer(m_timer);
    m_timer = 0;
}

void QVSyncTimerController::runSyncOnTimer()
{
    if (m_services.syncBusy && m_services.syncBusy())
        return;
    const CStringW mp = m_services.masterPassword ? m_services.masterPassword() : CStringW();
    if (mp.IsEmpty())
        return;
    CStringW login, password;
    if (!m_services.accountCredentials || !m_services.accountCredentials(mp, login, password) || login.IsEmpty())
        return;
    SyncParameters p;
    p.login = login;
    p.password = password;
    p.masterPassword = mp;
    scheduleSyncWithParameters(p);
}

bool QVSyncTimerController::runSyncBatchModeWithLogin(const CStringW& login, const CStringW& password,
                                                      const CStringW& otp, bool overrideLocks)
{
    // Another process's run: wait for it. Its flag without its run lock is
    // a dead process's; the second look covers a run between setting its
    // flag and taking the lock.
    int freeLooks = 0;
    while (m_services.syncBusy && m_services.syncBusy()) {
        const bool held = m_services.runLockHeld && m_services.runLockHeld();
        // Only two looks in a row with the lock free end the wait. Free, held, free, free leaves
        // the loop at the fourth look, since the held one sets the count back to 0.
        if (!held && ++freeLooks >= 2) {
            SetBusy(false);
            break;
        }
        if (held)
            freeLooks = 0;
        m_loop->RunInMode(platform::kDefaultMode, m_loop->GetClock().Now() + std::chrono::milliseconds(500));
    }

    // Set before Run, because the worker's callbacks test it from the start. The status is reset
    // as well, so that the result cannot come from an earlier run.
    m_batchSync = true;
    m_batchAnnounced = false;
    m_status = kSyncStatusStopped;
    // Passed on even when empty, unlike in runScheduledSync, so a code from an earlier run is
    // replaced.
    m_ctx->SetOneTimeCode(otp);
    m_ctx->Run(SYNC_CMD_AUTOMATIC, login, password, overrideLocks);
    // The loop has to run during the wait, or the work the callbacks post through OnMain would
    // stay undelivered.
    while (m_ctx->WorkerAlive())
        m_loop->RunInMode(platform::kDefaultMode, m_loop->GetClock().Now() + std::chrono::milliseconds(50), true);
    // What the worker handed over last.
    m_loop->RunInMode(platform::kDefaultMode, m_loop->GetClock().Now());
    // A run that ended without telling its outcome (its worker ended early,
    // or the run stopped before it began) is a failure: its callers must
    // never take it for a synchronisation that went through.
    if (m_status == kSyncStatusRunning || !m_batchAnnounced) {
        // Set before the notification, which takes its result number from m_status.
        m_status = kSyncStatusStoppedWithError;
        notifySyncCompleteWithError(CLocalizedString(1824));
        m_loop->RunInMode(platform::kDefaultMode, m_loop->GetClock().Now());
    }
    const uint32_t status = m_status;
    // Cleared only after the loop has delivered the posted work: SyncStop's last closure tests the
    // flag when it runs and would otherwise arm the timer for a batch run.
    m_batchSync = false;
    // Covers a worker that ended without reaching SyncStop, which would leave the busy flag set.
    SetBusy(false);
    return (status & kSyncStatusFailureBits) == 0;
}

void QVSyncTimerController::notifySyncCompleteWithError(const CStringW& text)
{
    if (m_batchSync)
        m_batchAnnounced = true;
    // Tells of success too, with an empty text. Outcome and status are taken now and not in the
    // closure, so a run starting before delivery cannot change them; callers must therefore have
    // set m_status already.
    const SyncOutcome o = m_ctx->Outcome();
    const int result = static_cast<int>(m_status.load());
    OnMain([this, result, text, o] {
        if (m_services.syncComplete)
            m_services.syncComplete(result, text, o.localUpdates, o.remoteUpdates, o.altAuthChannel);
    });
}

// ---- callbacks --------------------------------------------------------------------------------

void QVSyncTimerController::SyncStart()
{
    m_status = kSyncStatusRunning;
    // A run that is not automatic starts the count of lock stops afresh, see SyncError.
    if (!m_ctx->Outcome().automatic)
        m_locksCounter = 0;
    SetBusy(true);
    ToView([](QVTrayIconView& v) { v.startTrayAnimation(); });
    AnnounceStatusChange();
}

void QVSyncTimerController::SyncStop()
{
    SetBusy(false);
    const SyncOutcome o = m_ctx->Outcome();
    uint32_t status = kSyncStatusStopped;
    bool notify = false;
    // After a run that was told how to settle conflicts, those still counted are not reported as
    // open.
    if (!m_nextRunAutoResolve && o.conflicts > 0) {
        status |= kSyncStatusConflicts;
        notify = true;
    }
    if (o.errors > 0)
        status |= kSyncStatusErrors;
    m_status = status;
    if (m_services.ensureUptodate)
        OnMain([this] { m_services.ensureUptodate(); });
    if (!m_batchSync) {
        OnMain([this, notify] {
            QVTrayIconView* view = QvTrayIconView();
            if (view != nullptr)
                view->stopTrayAnimation();
            // A waiting request takes precedence over the conflict notice. Without a view the copy
            // goes back to scheduleSyncWithParameters after the delay and merges there with the
            // request if m_scheduled still holds it.
            if (m_runNextSyncOnStop && m_scheduled) {
                const SyncParameters copy = *m_scheduled;
                if (view != nullptr)
                    view->scheduleSyncWithParameters(copy, kRequeueDelay);
                else
                    m_loop->PostDelayed([this, copy] { scheduleSyncWithParameters(copy); }, Seconds(kRequeueDelay));
            } else if (notify && view != nullptr) {
                view->showGrowlNotification(1, nullptr);
                view->updateSyncStatus(m_status);
            }
        });
    }
    AnnounceStatusChange();
    // If a waiting request was handed on above, its run stops this timer again in
    // runScheduledSync.
    OnMain([this] {
        if (!m_batchSync)
            startRepeatingTimerWithFirstTimeInterval(kRunInterval);
    });
}

void QVSyncTimerController::SyncError()
{
    const SyncOutcome o = m_ctx->Outcome();
    uint32_t status = kSyncStatusStoppedWithError;
    bool notify;
    if (o.lockedByOther) {
        status |= kSyncStatusLockedByOther;
        notify = true;
        // The timer's runs stay quiet about the first two lock stops: the
        // next run usually finds the other computer done. A batch run is
        // one run of its own whose caller must hear of the lock (it may
        // offer to override it), so its stop is always the error, and it
        // does not count among the timer's.
        if (!m_batchSync && ++m_locksCounter <= 2 && o.automatic) {
            status = kSyncStatusStopped;
            notify = false;
        }
    } else {
        m_locksCounter = 0;
        notify = true;
    }
    if (!m_nextRunAutoResolve && o.conflicts > 0)
        status |= kSyncStatusConflicts;
    if (o.errors > 0)
        status |= kSyncStatusErrors;
    // No notification here, because the click action is run directly at the end.
    if (o.needsCode) {
        status |= kSyncStatusNeedsCode;
        notify = false;
    }
    m_status = status;
    CStringW message;
    message.Format(u"%s. \n%s", o.errorTitle.GetString(), o.errorText.GetString());
    ToView([notify, message, status](QVTrayIconView& v) {
        if (notify)
            v.showGrowlNotification(1, &message);
        v.updateSyncStatus(status);
    });
    // Sent for the quiet lock stops as well: there the text names the error while the result is
    // that of a plain stop.
    notifySyncCompleteWithError(message);
    // Posted after updateSyncStatus, so the view has the new status before it acts as if its
    // notification had been clicked.
    if (status & kSyncStatusNeedsCode)
        ToView([](QVTrayIconView& v) { v.notificationClicked(); });
}

void QVSyncTimerController::SyncFinish()
{
    notifySyncCompleteWithError(CStringW());
}

void QVSyncTimerController::SyncProgress(int percent)
{
    const int32_t phase = m_ctx->Outcome().phase;
    // Analysis fills the first quarter and the later phases the rest: 40 percent gives 10 during
    // analysis and 55 after it.
    const double overall = phase <= CQvSyncCtx::PHASE_ANALYSED ? percent * 0.25 : percent * 0.75 + 25;
    OnMain([this, overall] {
        if (m_services.syncProgress)
            m_services.syncProgress(overall);
    });
}

void QVSyncTimerController::ShowAnalysisResults(const char16_t* summary)
{
    // Read once, so the kind of notification and the status shown agree even if m_status changes
    // before the view is called.
    const uint32_t status = m_status;
    ToView([status](QVTrayIconView& v) {
        v.showGrowlNotification((status & kSyncStatusFailureBits) != 0 ? 1 : 0, nullptr);
        v.updateSyncStatus(status);
    });
    // A batch run that stops at its analysis (errors or conflicts to settle)
    // ends here: its caller hears the outcome as from any other end, not
    // only from the exit status.
    if (m_batchSync)
        notifySyncCompleteWithError(summary != nullptr ? CStringW(summary) : CStringW());
}

void QVSyncTimerController::ShowSyncResults(const char16_t* /*summary*/)
{
    CStringW mp;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        mp = m_masterPassword;
    }
    // An empty password skips the test. One that opens none or only some of the protected items
    // turns a finished run into a failure, so this has to come before the notification and the
    // status copy below.
    if (!mp.IsEmpty() && m_services.checkMasterPassword) {
        const int fit = m_services.checkMasterPassword(mp);
        if (fit == eMasterPasswordWrong || fit == eMasterPasswordMixed)
            m_status |= kSyncStatusMasterPasswordChanged | kSyncStatusErrors;
    }
    // Done before the outcome is announced, so that listeners find the changed items already in
    // the cache.
    if (m_ctx->Outcome().changed > 0 && m_services.rebuildItemCache)
        m_services.rebuildItemCache();
    notifySyncCompleteWithError(CStringW());
    const uint32_t status = m_status;
    // Posts through OnMain because ToView would drop it in a batch run: a failed batch run does
    // reach the view, a successful one stays silent.
    if ((status & kSyncStatusFailureBits) != 0 || !m_batchSync) {
        OnMain([status] {
            if (QVTrayIconView* v = QvTrayIconView()) {
                v->showGrowlNotification((status & kSyncStatusFailureBits) != 0 ? 1 : 0, nullptr);
                v->updateSyncStatus(status);
            }
        });
    }
}
