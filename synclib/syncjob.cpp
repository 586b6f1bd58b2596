#include "syncjob.h"

#include "syncexec.h"

#include <memory>

#include "zot-localize.h"
#include "zot-path.h"
#include "zot-time.h"
#include "zot-trace.h"

CSyncJobGlobalSettings g_SynJobGlobalSettings;
CbDummyJobProgress g_dummy_job_progress;
std::map<CStringW, CStringW, CStringWLess> g_UrlToDeepResolved;
XwAutoCriticalSection g_UrlToDeepResolved_cs("UrlToDeepResolved");
XwAutoCriticalSection g_SaveStateFile_cs("SaveStateFile");

CSyncJob::CSyncJob() : m_startClock(clock()), m_pProgress(&g_dummy_job_progress) {}

CSyncJob::~CSyncJob()
{
    CSyncJob::ReleaseJob();
}

void CSyncJob::DisconnectSide(int side)
{
    if (m_fs[side]) {
        m_fs[side]->Disconnect();
        delete m_fs[side];
        m_fs[side] = nullptr;
    }
}

void XwDisconnectFolders(CSyncJob& job)
{
    job.DisconnectSide(0);
    job.DisconnectSide(1);
}

void CSyncJob::ReleaseJob()
{
    for (CSyncSideInfo& side : m_side)
        side.m_log.Close(true);
    g_lf.Close(true);
    XwDisconnectFolders(*this);
    delete m_pTree;
    m_pTree = nullptr;
}

void CSyncJob::SetName(const CStringW& name)
{
    if (name.IsEmpty())
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!sName.IsEmpty()", 0);
    m_opt.m_sJobName = name;
}

bool CSyncJob::ResetTree()
{
    const bool hadChildren = m_pTree && m_pTree->m_pFirstChild;
    delete m_pTree;
    m_pTree = SyncTreeNode::NewRoot();
    m_sLastSetFolder.Empty();
    m_pLastSetFolder = nullptr;
    m_ppLastSetLink = nullptr;
    m_bRunFlagA = m_bRunFlagB = false;
    m_sRunText.Empty();
    m_nRunValueA = m_nRunValueB = 0;
    return hadChildren;
}

bool CSyncJob::IncrementalAnalyzeItems(ZotTermErr& err, CStringW& errText)
{
    err = ZotErrGeneral;
    errText = u"IncrementalAnalyzeItems not implemented";
    return false;
}

bool CSyncJob::FullAnalyzePre(ZotTermErr&, CStringW&) { return true; }

bool CSyncJob::SetRoot(int side, const XwConnectInfo& conn)
{
    if (side < 0 || side > 1) {
        ZotAssertFailedLine(__FILE__, __LINE__, side, u"nSide <= 1", 0);
        return false;
    }
    DisconnectSide(side);
    m_opt.m_sideOpt[side].m_conn = conn;
    return true;
}

CStringW CSyncJob::GetDir(int side) const
{
    if (side < 0 || side > 1) {
        ZotAssertFailedLine(__FILE__, __LINE__, side, u"nSide <= 1", 0);
        return CStringW();
    }
    return m_opt.m_sideOpt[side].m_conn.m_sUrl;
}

bool CSyncJob::SetDir(int side, const CStringW& address)
{
    if (side < 0 || side > 1) {
        ZotAssertFailedLine(__FILE__, __LINE__, side, u"nSide <= 1", 0);
        return false;
    }
    XwConnectInfo conn = m_opt.m_sideOpt[side].m_conn;
    conn.m_sUrl = address;
    return SetRoot(side, conn);
}

bool CSyncJob::SetProgress(CbJobProgress* progress)
{
    if (!progress) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pProgress != NULL", 0);
        progress = &g_dummy_job_progress;
    }
    m_pProgress = progress;
    if (progress != &g_dummy_job_progress)
        progress->m_pOwner = this;
    for (XwFileSys* fs : m_fs)
        if (fs)
            fs->SetProgress(progress);
    return true;
}

void CSyncJob::OpenLogs(const CStringW& suffix, bool runner, bool keepName)
{
    {
        XwCritSecLock lock(m_csProgress);
        m_pProgress->ResetPhase();
    }
    if (!keepName || m_sLogName.IsEmpty()) {
        const CTime now = CTime::GetCurrentTime();
        struct tm t {};
        if (!now.GetLocalTm(&t))
            t = tm{};
        m_sLogName.Format(u"%04d-%02d%02d-%02d%02d%02d-%s%s-%s%s.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                          t.tm_hour, t.tm_min, t.tm_sec, XwGetComputerName().GetString(),
                          runner ? u"-Runner" : u"", m_opt.m_sJobName.GetString(), suffix.GetString());
    }
    for (CSyncSideInfo& side : m_side)
        side.m_log.SetLogName(m_sLogName);
}

void CSyncJob::ResetLogNames()
{
    for (CSyncSideInfo& side : m_side)
        side.m_log.SetLogName(CStringW());
}

void CSyncJob::AnalyzeProgress(int percent, const CStringW& text, bool throttle)
{
    XwCritSecLock lock(m_csProgress);
    CbJobProgress& p = *m_pProgress;
    const int clipped = percent > 100 ? 100 : percent;
    const int jobPercent = p.m_percentFrom + (p.m_percentTo - p.m_percentFrom) * clipped / 100;
    if (jobPercent > 100)
        ZotAssertFailedLine(__FILE__, __LINE__, jobPercent, u"percent_in_job <= 100", 0);
    const uint32_t now = getTickCountInMilliSec();
    if (throttle && jobPercent == p.m_lastPercent && now - p.m_lastReportTick < 1000)
        return;
    p.m_lastPercent = jobPercent;
    p.m_lastReportTick = now;
    p.cbProgress(jobPercent, text);
}

void CSyncJob::fwProgress(int percent, const CStringW& text)
{
    XwCritSecLock lock(m_csProgress);
    m_pProgress->cbProgress(percent, text);
}

void CSyncJob::fwLogComp(int level, int n, const CStringW& text)
{
    XwCritSecLock lock(m_csProgress);
    m_pProgress->LogComp(level, n, text);
}

void CSyncJob::fwLogWG(int level, const CStringW& text)
{
    XwCritSecLock lock(m_csProgress);
    m_pProgress->cbLogWG(level, text);
}

void CSyncJob::fwLogWLR(int level, const CStringW& text)
{
    XwCritSecLock lock(m_csProgress);
    m_pProgress->cbLogWLR(level, text, 0);
}

bool CSyncJob::UseTempFiles(int side, bool& byOption)
{
    XwFileSys* fs = m_fs[side];
    std::unique_ptr<XwFileSys> made;
    if (!fs) {
        made.reset(FileSysLib::CreateByPath(m_opt.m_sideOpt[side].m_conn.m_sUrl));
        fs = made.get();
    }
    if (!fs) {
        byOption = true;
        return true;
    }
    byOption = false;
    if (fs->GetBool(XwFileSys::FSP_ALWAYS_TEMP_FILES))
        return true;
    if (fs->GetBool(XwFileSys::FSP_NO_TEMP_FILES))
        return false;
    byOption = true;
    return m_opt.m_sideOpt[side].m_bUseTempFiles;
}

CStringW CSyncJob::JobExcludeOpts() const
{
    CStringW s;
    if (m_opt.m_bExcludeHidden)
        s += CLocalizedString(u"IDS_Sync_ExcludeHidden", u"Exclude Hidden") + u", ";
    if (m_opt.m_bExcludeSystem)
        s += CLocalizedString(u"IDS_Sync_ExcludeSystem", u"Exclude System") + u", ";
    if (m_opt.m_bExcludeEmptyFolders)
        s += CLocalizedString(u"IDS_Sync_ExcludeEmptyFolders", u"Exclude Empty Folders") + u", ";
    return s;
}

bool XwCreateJobSingle(const CStringW& name, int direction, const CStringW& left, const CStringW& right,
                       CSyncJob& job, CStringW& errText)
{
    if (direction >= 3 || direction < 0) {
        errText.Format(u"bad job type %d", direction);
        return false;
    }
    CJobOptions& o = job.Opt();
    o.m_direction = direction;
    o.m_bPropagateDeletions = o.m_bSavePrevVers = o.m_bCopyLocked = o.m_bEstimateRequired = true;
    const bool oneWay = direction != 0;
    if (oneWay) {
        o.m_nChangeLimitPercent = 100;
        o.m_bChangeLimit = false;
    } else {
        o.m_bChangeLimit = true;
    }
    o.m_bExcludeHidden = o.m_bExcludeSystem = !oneWay;
    o.m_bCopyCreateTime = oneWay;
    if (name.IsEmpty()) {
        errText = u"cannot create job with empty name";
        return false;
    }
    job.SetName(name);
    if (!left.IsEmpty())
        job.SetDir(0, left);
    if (!right.IsEmpty())
        job.SetDir(1, right);
    return true;
}
