#include "QvSyncCtx.h"

#include "QVSettings.h"
#include "QvAccountService.h"
#include "QvOnlineStorage.h"
#include "QvProductUrls.h"
#include "QvUsageInfoSync.h"
#include "syncfilter.h"
#include "syncrun.h"
#include "syncstate.h"
#include "xw-url.h"
#include "zot-fileops.h"
#include "zot-http.h"
#include "zot-localize.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf.h"

int32_t g_bQVOWorkerIsRunning = 0;
int32_t g_bQVOSyncInProgress = 0;

namespace {

// The job's logs and mirror folders name the user's items: only the user
// may read them.
constexpr uint32_t kPrivateFolderAttrs = XwConnectInfo::kPermsSet | 0700;

// The context whose phase runs on this thread, so that the end of a phase
// does not try to join the thread it runs on.
thread_local const CQvSyncCtx* t_phaseCtx = nullptr;

class CPhaseThreadMark
{
public:
    explicit CPhaseThreadMark(const CQvSyncCtx* ctx) { t_phaseCtx = ctx; }
    ~CPhaseThreadMark() { t_phaseCtx = nullptr; }
};

const char16_t kTooManyChanges[] = u"too many changes";

} // namespace

// ---- job set-up -------------------------------------------------------------------------

bool QvInitKelvanorOnlineSyncJob(CSyncJob& job, const CStringW& localFolder, const CStringW& storageAddress,
                                 const CStringW& login, const CStringW& password, const CStringW& loginItemName,
                                 bool useProxy, bool useSystemHttpLibrary, CbJobProgress* progress,
                                 CStringW& errText)
{
    CStringW left = localFolder;
    XwConvertToBackslashWinOnly(left);
    left = XwConvertDisplayUrlToOffical(left);

    job.m_opt = CJobOptions();
    if (!XwCreateJobSingle(u"Kelvanor Online", 0, left, storageAddress, job, errText))
        return false;
    job.m_nRunKind = 1;
    job.m_sStartedBy = u"Kelvanor Omnia";

    CJobOptions& o = job.Opt();
    o.m_nChangeLimitPercent = 100;
    o.m_sideOpt[1].m_bNoListDirTrustStateFile = true;
    o.m_bDetectMovesAndRenames = true;
    o.m_bWaitForLocks = false;
    o.m_bUberUnlocked = false;
    o.m_filter.m_include.m_entries.AddTail(u"name *.qv*");
    o.m_filter.m_include.m_entries.AddTail(u"name *.enp");
    for (const CStringW& name : {CStringW(u"/") + loginItemName + u".qvp", CStringW(u"smpenc.qvo"),
                                 CStringW(u"options.qvo"), CStringW(u"cache.qvo"), CStringW(u"mru.qvo"),
                                 CStringW(u"mpp*.qvo"), CStringW(u"_*.qvo"), CStringW(u"KelvanorDataHere.txt"),
                                 CStringW(u".DS_Store")})
        o.m_filter.m_exclude.m_entries.AddTail(name);

    XwConnectInfo conn = o.m_sideOpt[1].m_conn;
    conn.m_sUrl = storageAddress;
    conn.m_sUserID = login;
    conn.SetPwd(password);
    conn.m_sDeviceID = QvGetQVODeviceId();
    conn.m_bUseProxy = useProxy;
    conn.m_bWinInet = useSystemHttpLibrary;
    conn.m_sOtp.Empty();
    job.SetRoot(1, conn);
    job.SetProgress(progress);

    g_SynJobGlobalSettings.m_bCreateMissingRoot = false;
    g_SynJobGlobalSettings.m_bCollapseLogRepeats = false;
    g_SynJobGlobalSettings.m_sLocalDataFolder = QvGetKelvanorAppDataFolder();
    g_SynJobGlobalSettings.m_nCleanupIntervalDays = 7;
    g_pXw_CheckForDependentJobs = nullptr;
    return true;
}

// ---- messages ------------------------------------------------------------------------------

CStringW QvTranslateSyncError(bool connecting, ZotTermErr err, const CStringW& text)
{
    if (!connecting || err == ZotErrSecondFactor)
        return text;
    if (err == ZotErrNetwork)
        return CLocalizedString(1989, text);
    if (err == ZotErrAuth) {
        if (text.Find(u"No Certificate or it does not verify") < 0)
            return CLocalizedString(2683);
        if (text.Find(u"(error 19)") >= 0)
            return text + u"\n\n" + CLocalizedString(2688);
        return text;
    }
    if (text.Find(u"status code 401") >= 0)
        return CLocalizedString(2683);
    if (err == ZotErrNotFound || text.Find(u"status code 403") >= 0 || text.Find(u"status code 404") >= 0)
        return CLocalizedString(2683);
    if (text.Find(u"status code 503") >= 0)
        return CLocalizedString(2686);
    if (text.Find(u"status code 502") >= 0)
        return CLocalizedString(2687);
    return text;
}

void QvSyncFillupFolderConflicts(CQvSyncCtx& ctx, SyncTreeNode* node, ZOT::CZotList<CStringW>& paths)
{
    if (node == nullptr) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
        return;
    }
    for (SyncTreeNode* child = node->m_pFirstChild; child; child = child->m_pNext) {
        const CSyncPairAndAction& pair = child->m_data;
        if (pair.IsExcluded())
            continue;
        if (pair.m_fstat[0].IsFolder() || pair.m_fstat[1].IsFolder())
            QvSyncFillupFolderConflicts(ctx, child, paths);
        const int32_t action = pair.ActionInForce();
        if (action == EA_CONFLICT || action == EA_ERROR)
            paths.AddTail(child->GetFullPath());
    }
}

CStringW QvSyncReportErrorsAndConflicts(CQvSyncCtx& ctx)
{
    ZOT::CZotList<CStringW> paths;
    QvSyncFillupFolderConflicts(ctx, ctx.m_job.GetTree(), paths);
    CStringW report = CLocalizedString(10721);
    for (auto pos = paths.GetHeadPosition(); pos;)
        report += CStringW(u"\n") + paths.GetNext(pos);
    return report;
}

// ---- the context ---------------------------------------------------------------------------

CQvSyncCtx::CQvSyncCtx(IUnknown* /*owner*/)
{
    QvInstallOwnStorageAddresses();
    QvInitXwFileSysLib();
}

CQvSyncCtx::~CQvSyncCtx()
{
    // A phase holds a reference, so a thread still held here has ended its
    // work (or this is its own last release).
    if (t_phaseCtx != this)
        m_thread.WaitForThread(ZOT_INFINITE);
    m_thread.ReleaseThread();
    m_OnStart.RemoveAll();
    m_OnStop.RemoveAll();
    m_OnError.RemoveAll();
    m_OnFinish.RemoveAll();
    m_job.ReleaseJob();
    QvUninitXwFileSysLib();
}

CStringW CQvSyncCtx::DataFolder()
{
    return g_Settings.GetRootUserDataDir();
}

void CQvSyncCtx::SetDelegate(SyncTimerController* controller)
{
    if (m_pDelegate) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_pDelegate == NULL", 0);
        return;
    }
    m_pDelegate = controller;
    using Handler = CZotSimpleEventHandlerT<CQvSyncCtx>;
    m_OnStart.AddListener(new Handler(this, &CQvSyncCtx::Forward<&SyncTimerController::SyncStart>));
    m_OnStop.AddListener(new Handler(this, &CQvSyncCtx::Forward<&SyncTimerController::SyncStop>));
    m_OnError.AddListener(new Handler(this, &CQvSyncCtx::Forward<&SyncTimerController::SyncError>));
    m_OnFinish.AddListener(new Handler(this, &CQvSyncCtx::Forward<&SyncTimerController::SyncFinish>));
}

void CQvSyncCtx::ReportProgress()
{
    if (m_pDelegate)
        m_pDelegate->SyncProgress(m_nProgress);
}

void CQvSyncCtx::Run(EnSyncCommand command, const CStringW& login, const CStringW& password, bool overrideLocks)
{
    m_nCommand = command;
    m_bAutomatic = command == SYNC_CMD_AUTOMATIC;
    m_nPhase = PHASE_IDLE;
    m_bStoppedWithError = false;
    m_bNeedOneTimeCode = false;
    m_nProgress = 0;
    cbResetStop();
    m_sErrorTitle.Empty();
    m_sErrorText.Empty();
    ReportProgress();
    if (!InitSyncJob(login, password))
        return;
    m_job.m_bOverrideLocks = overrideLocks;
    StartPhase(true);
}

bool CQvSyncCtx::InitSyncJob(const CStringW& login, const CStringW& password)
{
    m_thread.WaitForThread(ZOT_INFINITE);
    m_thread.ReleaseThread();
    m_job.ReleaseJob();
    g_Settings.EnsureUptodate();
    const CStringW loginItem = g_Settings.GetRemoteStoragePasscardName();
    const CStringW dataFolder = DataFolder();
    if (dataFolder.IsEmpty()) {
        m_nPhase = PHASE_ERROR;
        OnWorkerStopped();
        return false;
    }
    CStringW errText;
    if (!QvInitKelvanorOnlineSyncJob(m_job, dataFolder, QvOmniaSyncUrl(QvOmniaDomain(), login), login, password,
                                     loginItem, g_proxy.m_bSystem || g_proxy.m_bManual, false, this, errText)) {
        StoppedWithError(CLocalizedString(2681), errText);
        return false;
    }
    // A code goes out with one connection only.
    m_job.Opt().m_sideOpt[1].m_conn.m_sOtp = QvUnicodeToUtf8(m_sOneTimeCode);
    m_sOneTimeCode.Empty();
    return true;
}

void CQvSyncCtx::StartSync()
{
    StartPhase(false);
}

void CQvSyncCtx::StartPhase(bool analyse)
{
    m_nPhase = analyse ? PHASE_IDLE : PHASE_SYNCHRONISING;
    if (analyse)
        m_bLocalChanged = false;
    cbResetStop();
    AddRef(); // the thread's
    m_thread.WaitForThread(ZOT_INFINITE);
    m_thread.ReleaseThread();
    CStringW msg;
    if (m_thread.CreateThread(analyse ? &CQvSyncCtx::AnalyzeThreadProc : &CQvSyncCtx::SyncThreadProc, this, 0,
                              msg)) {
        m_OnStart.Invoke();
        return;
    }
    Release();
    StoppedWithError(CStringW(u"Can't synchronize with Kelvanor Online, please report to ") + kQvSupportEmailAddress,
                     msg);
}

uint32_t CQvSyncCtx::RunPhaseThread(void* param, void (CQvSyncCtx::*phase)())
{
    CQvSyncCtx* ctx = static_cast<CQvSyncCtx*>(param);
    CAutoCounter alive(&g_bQVOWorkerIsRunning);
    {
        CPhaseThreadMark mark(ctx);
        (ctx->*phase)();
        ctx->Release(); // the reference StartPhase took for the thread
    }
    return 0;
}

uint32_t CQvSyncCtx::AnalyzeThreadProc(void* param)
{
    return RunPhaseThread(param, &CQvSyncCtx::DoAnalyze);
}

uint32_t CQvSyncCtx::SyncThreadProc(void* param)
{
    return RunPhaseThread(param, &CQvSyncCtx::DoSync);
}

void CQvSyncCtx::DoAnalyze()
{
    CAutoCounter inProgress(&g_bQVOSyncInProgress);
    m_nPhase = PHASE_PREPARING;
    XwDisconnectFolders(m_job);
    m_job.m_bDoAnalyze = true;
    m_job.m_bDoSync = true;
    m_nPhase = PHASE_ANALYSING;
    bool connectionFailure = false;
    ZotTermErr err;
    CStringW errText;
    const bool ok = RunSyncJobWorker(false, connectionFailure, err, errText);
    if (ok || (err == ZotErrStopped && errText == kTooManyChanges)) {
        const int32_t phase = m_nPhase;
        if ((phase == PHASE_ANALYSING || phase == PHASE_ANALYSED) && !m_job.m_bHaveChanges) {
            m_job.m_nSyncedOK = m_job.m_nErrors = m_job.m_nConflicts = 0;
            m_job.m_nLeftUpdates = m_job.m_nRightUpdates = 0;
            m_nPhase = PHASE_DONE;
            DoAfterSync();
            OnWorkerStopped();
        } else if (phase == PHASE_SYNCHRONISING) {
            m_nPhase = PHASE_DONE;
            m_bLocalChanged = m_job.m_nLeftUpdates != 0;
            DoAfterSync();
            OnWorkerStopped();
        }
        // PHASE_ANALYSED: refused after the analysis, already reported.
        return;
    }
    const CStringW title = CLocalizedString(connectionFailure ? 2680 : 2681);
    m_bNeedOneTimeCode = err == ZotErrSecondFactor;
    m_sOneTimeCode.Empty();
    StoppedWithError(title, QvTranslateSyncError(connectionFailure, err, errText));
}

void CQvSyncCtx::DoSync()
{
    CAutoCounter inProgress(&g_bQVOSyncInProgress);
    m_nPhase = PHASE_SYNCHRONISING;
    m_job.m_bDoAnalyze = false;
    m_job.m_bDoSync = true;
    bool connectionFailure = false;
    ZotTermErr err;
    CStringW errText;
    if (RunSyncJobWorker(true, connectionFailure, err, errText)) {
        m_nPhase = PHASE_DONE;
        m_bLocalChanged = m_job.m_nLeftUpdates != 0;
        DoAfterSync();
        OnWorkerStopped();
        return;
    }
    StoppedWithError(CLocalizedString(connectionFailure ? 2680 : 2682),
                     QvTranslateSyncError(connectionFailure, err, errText));
}

bool CQvSyncCtx::ShouldSyncAfterAnalyze(ZotTermErr& err, CStringW& errText)
{
    if (m_nPhase != PHASE_ANALYSING) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return true;
    }
    if (m_bStop.load(std::memory_order_acquire)) {
        err = ZotErrStopped;
        errText = u"stopped by user";
        return false;
    }
    m_nPhase = PHASE_ANALYSED;
    if (m_job.m_stats[VM_ERROR] > 0 || (m_job.m_stats[VM_CONFLICT] > 0 && m_job.Opt().m_resolveConflicts == 0)) {
        err = ZotErrStopped;
        errText = kTooManyChanges;
        OnWorkerStopped();
        return false;
    }
    m_nPhase = PHASE_SYNCHRONISING;
    return true;
}

bool CQvSyncCtx::cbSyncAfterAnalyze(bool /*analyzed*/, ZotTermErr& err, CStringW& errText)
{
    return ShouldSyncAfterAnalyze(err, errText);
}

bool CQvSyncCtx::RunSyncJobWorker(bool syncOnly, bool& connectionFailure, ZotTermErr& err, CStringW& errText)
{
    connectionFailure = false;
    m_job.m_bLockedByOther = false;
    for (int side = 0; side < 2; ++side) {
        CSyncSideInfo& info = m_job.m_side[side];
        CStringW folder;
        if (!XwGetMirrorStateFolderPath(m_job.Opt().m_sideOpt[side].m_conn.m_sUrl, folder, err, errText))
            return false;
        info.m_sXwDataUrl = folder;
        info.m_log.SetLogFolder(folder);
        info.m_log.SetLogPrefix(u"Kelvanor", true, false);
        XwCritSecLock lock(m_job.m_csProgress);
        if (!XwCreateFolderPath(folder, kPrivateFolderAttrs, err, errText))
            return false;
        CStringW line;
        line.Format(u"write Job Log [%d] to %s\n", side, folder.GetString());
        g_lf.WriteDateLog(line);
    }
    m_job.OpenLogs(CStringW(), false, syncOnly);
    const bool ok = XwRunWorker_Regular(m_job, nullptr, err, errText);
    m_job.Opt().m_sideOpt[1].m_conn.m_sOtp.Empty();
    // Failed items end the run as failed; this context reports them itself,
    // with the results of a finished run (never its finish callback).
    if (ok || m_job.m_bSyncItemsFailed)
        return true;
    connectionFailure = err == ZotErrAuth || err == ZotErrSecondFactor || err == ZotErrNetwork || err == ZotErrProtocol;
    return false;
}

void CQvSyncCtx::DoAfterSync()
{
    if (!g_Settings.GetStartPageSync())
        return;
    const XwConnectInfo& conn = m_job.Opt().m_sideOpt[1].m_conn;
    ZotTermErr err;
    CStringW errText;
    QvSyncUsageInfo(conn.m_sUserID, conn.GetPwd(), err, errText);
}

void CQvSyncCtx::StoppedWithError(const CStringW& title, const CStringW& text)
{
    m_sErrorTitle = title;
    m_sErrorText = text;
    m_bStoppedWithError = true;
    ReportProgress();
    m_nPhase = PHASE_ERROR;
    OnWorkerStopped();
}

void CQvSyncCtx::OnWorkerStopped()
{
    // On the phase's own thread the join is left to the next phase's start
    // (or to the destructor): the thread object belongs to the caller's side.
    if (t_phaseCtx != this) {
        m_thread.WaitForThread(ZOT_INFINITE);
        m_thread.ReleaseThread();
    }
    if (m_bLocalChanged)
        g_Settings.SetKelvanorTimeStamp();
    m_OnStop.Invoke();
    if (m_bStoppedWithError) {
        m_OnError.Invoke();
        return;
    }
    switch (m_nPhase) {
    case PHASE_ANALYSED:
        ShowResults(true);
        break;
    case PHASE_ERROR:
        ReportProgress();
        break;
    case PHASE_DONE:
        if (m_bAutomatic) {
            ReportProgress();
            if (m_job.m_nErrors == 0 && m_job.m_nConflicts == 0) {
                m_OnFinish.Invoke();
                return;
            }
        }
        ShowResults(false);
        break;
    default:
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        break;
    }
}

CStringW CQvSyncCtx::ResultsSummary()
{
    if (m_job.m_stats[VM_ERROR] > 0 || m_job.m_stats[VM_CONFLICT] > 0 || m_job.m_nErrors > 0 ||
        m_job.m_nConflicts > 0)
        return QvSyncReportErrorsAndConflicts(*this);
    return CStringW();
}

void CQvSyncCtx::ShowResults(bool analysis)
{
    m_bStoppedWithError = false;
    m_bNeedOneTimeCode = false;
    m_sAltChannel.Empty();
    m_sOneTimeCode.Empty();
    if (!m_pDelegate)
        return;
    const CStringW summary = ResultsSummary();
    if (analysis)
        m_pDelegate->ShowAnalysisResults(summary.GetString());
    else
        m_pDelegate->ShowSyncResults(summary.GetString());
}

void CQvSyncCtx::ResolveConflicts(XwEnResolutionMethod method)
{
    // The analysis thread may still be closing its run after the stop
    // callback; the tree is changed only once it has ended.
    m_thread.WaitForThread(ZOT_INFINITE);
    if (m_job.GetTree() == nullptr)
        return;
    CFileFilter effective;
    XwComputeEffectiveFilters(m_job, nullptr, effective);
    XwConflictResolver(m_job.GetTree(), m_job, effective, method);
}

// ---- the engine's callbacks -------------------------------------------------------------

void CQvSyncCtx::cbLogWLR(int /*level*/, const CStringW& text, int side)
{
    m_job.m_side[0].m_log.WriteDateLog(text);
    if (side != 2)
        m_job.m_side[1].m_log.WriteDateLog(text);
}

void CQvSyncCtx::cbLogWG(int /*level*/, const CStringW& text)
{
    m_job.m_side[0].m_log.WriteDateLog(text);
}

void CQvSyncCtx::cbProgress(int percent, const CStringW& /*text*/)
{
    m_nProgress = percent;
    m_bStoppedWithError = false;
    if (m_pDelegate)
        m_pDelegate->SyncProgress(percent);
}
