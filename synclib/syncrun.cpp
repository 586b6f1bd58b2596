/*
 * Carries a job through a run: XwRunWorker_Regular connects both sides, analyses them into the
 * job's tree, synchronises if there is something to do, and closes down in XwDoTransactionPost.
 * The scanning, merging, locking and executing steps are called through the table g_XwRunPhases,
 * so this code fixes their order and the handling of their failures. The analysis leaves its
 * results in the job (the tree, m_stats, m_bHaveChanges), and XwDoSync depends on them to decide
 * whether and where it writes. Progress is shared with other threads and is touched under
 * m_csProgress. XwDoTransactionPost has to come last, because it deletes the file systems and
 * releases the run lock.
 */
#include "syncrun.h"

#include <algorithm>
#include <memory>

#include "XwFsTransfer.h"
#include "syncexec.h"
#include "syncjob.h"
#include "synclock.h"
#include "syncpost.h"
#include "syncscan.h"
#include "syncstate.h"
#include "synctext.h"
#include "xw-url.h"
#include "zot-fileinfo.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-sysinfo.h"
#include "zot-trace.h"
#include "zot-url.h"

// Optional hook that may refuse a run because of other jobs. While it is null the check is
// skipped. It is asked at the start of an analysis and again before a sync takes its locks, and a
// refusal sets m_bRefusedByDependents, which tells the caller this case from other failures.
bool (*g_pXw_CheckForDependentJobs)(CSyncJob& job, bool automatic, CStringW& errText) = nullptr;
// When set, the analysis writes its whole list of changes to the job log after the statistics are
// known.
bool g_bListChanges = false;

// Ends the text with a newline unless it already has one, so callers may pass either form. The
// length is tested first because an empty text has no last character; it is logged as a bare
// newline.
void XwJobLog(CSyncJob& job, int level, const CStringW& text)
{
    if (text.GetLength() && text[text.GetLength() - 1] == u'\n')
        job.fwLogWG(level, text);
    else
        job.fwLogWG(level, text + u"\n");
}

// Holds stop requests off for the lifetime of the object. Tying it to a scope matters in XwDoSync,
// where several early returns leave the protected part and each of them must make the run
// stoppable again.
XwIgnoreStopScope::XwIgnoreStopScope(CSyncJob& job) : m_job(job)
{
    XwCritSecLock lock(m_job.m_csProgress);
    m_job.GetProgress()->cbIgnoreStop();
}

// The lock is taken anew here and is not held between constructor and destructor, so other threads
// can still reach the progress object while stops are being ignored.
XwIgnoreStopScope::~XwIgnoreStopScope()
{
    XwCritSecLock lock(m_job.m_csProgress);
    m_job.GetProgress()->cbUnIgnoreStop();
}

// ---- the stand-in phases ------------------------------------------------------------------

namespace {

// Asks the progress object whether the run has to end; on true, err and errText are meant for the
// caller to return as they are. It is called between the long steps, so a stop takes effect at the
// next such point at the latest.
bool ShouldStop(CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    XwCritSecLock lock(job.m_csProgress);
    return job.GetProgress()->cbShouldStop(err, errText);
}

// Sets the part of the progress bar that the next step may fill. m_lastPercent goes back to -1,
// which is no percentage, so a value left from the former range cannot be taken for one of the new
// range.
void SetPhase(CSyncJob& job, int from, int to)
{
    XwCritSecLock lock(job.m_csProgress);
    job.GetProgress()->m_percentFrom = from;
    job.GetProgress()->m_percentTo = to;
    job.GetProgress()->m_lastPercent = -1;
}

// Formats the time since the given moment as hours, minutes and seconds: 3725 seconds give
// 3725/3600 = 1, 3725/60%60 = 2 and 3725%60 = 5, so "01:02:05". The hours are not wrapped at a
// day, so 100 hours show as "100:00:00".
CStringW Elapsed(time_t since)
{
    const long secs = long(time(nullptr) - since);
    CStringW s;
    s.Format(u"%02d:%02d:%02d", int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
    return s;
}

/**
 * The failure text of a run whose analysis could not list some folders, or
 * empty. Their items were left alone on both sides (nothing below them is
 * taken for deleted), but they are not synchronised: such a run is no success.
 */
CStringW UnreadFoldersText(const CSyncJob& job)
{
    // The empty result is the signal for "nothing was left out"; the callers test it with IsEmpty
    // and turn a filled text into a failed run.
    if (job.m_nUnreadFolders == 0)
        return CStringW();
    CStringW n;
    n.Format(u"%d", job.m_nUnreadFolders);
    return XwSyncText(u"IDS_Sync_UnreadFolders",
                      u"Sync finished with %1 folders that could not be read, left unsynchronized: %2",
                      {n, job.m_sFirstUnreadFolder});
}

} // namespace

// Default merge phase, run once after both sides have been scanned. The order counts: exclusion is
// settled first, by the filters, the parents of included items and the handling of empty folders,
// and then the folder states are merged and the post-analysis chooses actions on that settled
// tree. The number of excluded items is not needed here and is dropped.
void XwMergeAndPostAnalyze(CSyncJob& job, SyncTreeNode* root, const CFileFilter& filter)
{
    int excluded = 0;
    XwApplyFiltersBothSides(root, job, filter, excluded);
    XwIncludeParentsOfIncluded(root);
    XwProcessEmptyFolders(root, job.Opt().m_bExcludeEmptyFolders, true);
    XwMergeFolderStates(root, job);
    XwDoPostAnalysisStep(job, filter);
}

XwRunPhases g_XwRunPhases;

// Puts the engine's own functions back into the phase table, undoing any replacement of single
// entries. A phase added to XwRunPhases needs its default here, since the callers invoke the
// entries without testing them for null.
void XwResetRunPhases()
{
    g_XwRunPhases.compareCurrentAndStoredState = XwCompareCurrentAndStoredState;
    g_XwRunPhases.mergeAndPostAnalyze = XwMergeAndPostAnalyze;
    g_XwRunPhases.lockEmbeddedStates = XwEngineLockEmbeddedStates;
    g_XwRunPhases.executeAll = XwEngineExecuteAll;
}

namespace {
// Fills the phase table during static initialisation, before main starts. It has to stay below
// g_XwRunPhases: objects of one source file are constructed in the order of their definition, so
// the table exists by the time this constructor writes to it.
struct PhasesInit
{
    PhasesInit() { XwResetRunPhases(); }
} g_phasesInit;

// Start of the phase now running, used for elapsed time and speed. XwRunWorker_Regular sets it for
// the analysis and XwDoSync sets it again, so the time reported after a combined run covers the
// sync alone.
time_t g_runStart = 0;
} // namespace

// ---- free space -----------------------------------------------------------------------------

int64_t XwFreeSpaceStep(const int64_t freeSpace[2])
{
    // The step is 2% of the smaller known free space, kept between 1 MiB and 256 MiB. A negative
    // entry means unknown and is passed over. With 5 GiB and 100 GiB free, 5368709120 / 50 gives
    // 107374182 bytes, about 102 MiB. With 10 MiB free the 2% would be 209715 bytes, so the lower
    // bound of 1048576 applies. If both sides are unknown the result is 256 MiB.
    int64_t step = 0x10000000;
    for (int side = 0; side < 2; ++side)
        if (freeSpace[side] >= 0)
            step = std::min(step, freeSpace[side] / 50);
    return std::max<int64_t>(step, 0x100000);
}

// Rebuilds the status line of both sides from a fresh disk query and then derives the progress
// object's free space step from the two figures. m_csProgress is taken for the callback and for
// the final store but not during the query, so a slow file system does not hold up other users of
// the progress object.
void XwUpdateFreeSpaceInfo(CSyncJob& job, XwFileSys* fsArray[2])
{
    // -1 stands for "unknown" and stays in place for a side that is disconnected or cannot tell
    // its free space; XwFreeSpaceStep ignores such a side.
    int64_t free[2] = {-1, -1};
    for (int side = 0; side < 2; ++side) {
        XwFileSys* fs = fsArray[side];
        CStringW line;
        if (fs && fs->IsConnected()) {
            line = fs->GetStr(XwFileSys::FSP_DESCRIPTION);
            int64_t avail = 0, f = 0, total = 0;
            ZotTermErr e;
            CStringW t;
            if (fs->GetBool(XwFileSys::FSP_HAS_FREE_SPACE) && fs->GetFreeDiskSpace(CStringW(), avail, f, total, e, t)) {
                line += u", " + XwSyncText(u"IDS_Sync_10658", u"Free: %1, Total: %2",
                                           {XwFormatByteSize(avail), XwFormatByteSize(total)});
                free[side] = f;
            } else {
                line += u", free space unknown";
            }
        } else {
            // The address is shown in the status line, so its password is removed first.
            line = CStringW(u"Disconnected: ") + ZotUrlWithoutPassword(XwConvertOfficalUrlToDisplay(job.GetDir(side)));
        }
        job.m_side[side].m_sSideStatus = line;
        XwCritSecLock lock(job.m_csProgress);
        job.GetProgress()->cbUpdateSideInfo(side);
    }
    XwCritSecLock lock(job.m_csProgress);
    job.GetProgress()->m_nFreeSpaceStep = XwFreeSpaceStep(free);
}

// Adds up, over the tree, the disk space the planned actions take. m_nRequiredSpace2 is the
// running net change after the items seen so far, and m_nRequiredSpace the highest level reached
// on the way, which is the figure to compare with the free space. Both must be zero before the
// call on the root, as XwDoAnalyzeActual sees to. Children are counted before their parent.
void XwCalcRequiredFreeSpace(SyncTreeNode* node, CSyncJob& job)
{
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        XwCalcRequiredFreeSpace(c, job);
    const CSyncPairAndAction& d = node->m_data;
    // Excluded items, pairs that are folders on both sides and items marked as rename or move
    // partners copy no file content, so they are left out of the sum.
    if (d.IsExcluded() || (d.m_fstat[0].IsFolder() && d.m_fstat[1].IsFolder()) || !d.m_sMoveOther.IsEmpty())
        return;
    if (!(d.WillBeCreated() || d.WillBeOverwritten() || d.WillBeDeleted()))
        return;
    const int32_t action = d.ActionInForce();
    int target, source;
    if (action == EA_COPY_RIGHT_TO_LEFT) {
        target = 0;
        source = 1;
    } else if (action == EA_COPY_LEFT_TO_RIGHT) {
        target = 1;
        source = 0;
    } else {
        return;
    }
    // Rounds a size up to whole KiB by adding 1023 and clearing the low ten bits: 1 becomes 1024,
    // 1024 stays, 1500 becomes 2048 and 0 stays 0.
    auto kib = [](int64_t v) { return (v + 1023) & ~int64_t(1023); };
    const int64_t src = d.m_fstat[source].Exists() ? kib(d.m_fstat[source].m_size) : 0;
    const int64_t dst = d.m_fstat[target].Exists() ? kib(d.m_fstat[target].m_size) : 0;
    int64_t need = src;
    // When previous versions are kept, the file being replaced or deleted goes on occupying its
    // space, so its size is part of what remains afterwards. A newly created item has nothing to
    // keep.
    if ((job.Opt().m_bSavePrevVers || job.Opt().m_bSavePastVers) && !d.WillBeCreated())
        need += dst;
    bool byOption = false;
    // The peak while this one item is handled. With a temporary file the old and the new content
    // exist side by side. Example without saved versions: a 3000 byte source (3072) replaces 1000
    // bytes (1024). Through a temporary file the peak rises by 3072 + 1024 - 1024 = 3072 and the
    // net change is 3072 - 1024 = 2048; written directly, the peak rises by 3072 - 1024 = 2048 as
    // well. The old size is subtracted because it is already in use on the disk.
    const int64_t transient = job.UseTempFiles(target, byOption) ? src + dst : std::max(need, dst);
    CSyncSideInfo& t = job.m_side[target];
    // The peak must be raised before the running total moves on, since it is measured from the
    // level that held before this item. A deletion without saved versions lowers the total by dst,
    // which makes room for the items counted after it.
    t.m_nRequiredSpace = std::max(t.m_nRequiredSpace, t.m_nRequiredSpace2 + transient - dst);
    t.m_nRequiredSpace2 += need - dst;
    XwFileSys* fsT = job.m_fs[target];
    XwFileSys* fsS = job.m_fs[source];
    if (fsT && fsS && fsT->GetBool(XwFileSys::FSP_HAS_FREE_SPACE) && fsS->GetBool(XwFileSys::FSP_HAS_FREE_SPACE) &&
        fsT->GetServerAndDisk().CompareNoCase(fsS->GetServerAndDisk().GetString()) == 0) {
        // Both sides lie on the same disk, so they share one budget. Copying the target's figures
        // to the source after each counted item keeps the two in step, and a later copy in the
        // opposite direction continues from the common total instead of starting its own.
        CSyncSideInfo& s = job.m_side[source];
        s.m_nRequiredSpace = t.m_nRequiredSpace;
        s.m_nRequiredSpace2 = t.m_nRequiredSpace2;
        s.m_nDiskTotal = t.m_nDiskTotal;
        s.m_nFreeSpace = t.m_nFreeSpace;
    }
}

// ---- state folder and overlap ---------------------------------------------------------------

bool XwCreateRemoteXwDataFolder(CSyncJob& job, int side, XwFileSys* fs, bool& created, ZotTermErr& err,
                                CStringW& errText)
{
    // Makes sure the state folder exists on one side. "created" is true only if this call made the
    // folder, which XwDoSync uses to ask for a rescan. A side set to have no _xwdata_ folder
    // succeeds without touching the file system.
    created = false;
    if (job.Opt().m_sideOpt[side].m_bNoXwData)
        return true;
    bool isFolder = false;
    if (!fs->IsFolder(u"/_xwdata_", isFolder, err, errText)) {
        errText = CStringW(u"Cannot determine whether _xwdata_ is folder: ") + fs->GetResolvedURL(u"/_xwdata_") +
                  u": " + errText;
        return false;
    }
    if (isFolder)
        return true;
    if (!fs->MakeFolder(u"/_xwdata_", err, errText)) {
        const CStringW label = side == 0 ? XwSyncText(u"IDS_Sync_10603", u"L") : XwSyncText(u"IDS_Sync_10604", u"R");
        errText = XwSyncText(u"IDS_Sync_10677",
                             u"Cannot create Haldro State Folder _xwdata_ on %1: %2\nIf this is a read-only folder "
                             u"then go to Job -> Options and set this job into 1-way mode, then in Left Options set "
                             u"No _XwData_ folder here flag",
                             {label, errText}) +
                  u": " + errText;
        return false;
    }
    created = true;
    // Hiding the folder is a courtesy. If the attributes cannot be read nothing is said, if they
    // cannot be set a line is logged, and in both cases the function succeeds. The error goes into
    // local variables so that err and errText of the caller stay as they were.
    uint32_t attrs = 0;
    ZotTermErr e;
    CStringW t;
    if (fs->GetBool(XwFileSys::FSP_HAS_ATTRIBUTES) && fs->GetAttributes(u"/_xwdata_", attrs, e, t) &&
        !(attrs & 0x40000000u) && !fs->SetAttributes(u"/_xwdata_", attrs | 0x40000000u, e, t)) {
        CStringW line;
        line.Format(u"Cannot make folder %s hidden: %s", u"/_xwdata_", t.GetString());
        XwJobLog(job, 2, line);
    }
    return true;
}

namespace {

// Turns the folder of one side into its final address, with forward slashes and a slash at the
// end, ready for a comparison by prefix. Answers are kept in g_UrlToDeepResolved under the
// expanded path, so a folder is resolved once. The map's lock is held throughout, including a
// connection made here. False means that no file system could be created or connected; nothing is
// stored then, so the next call tries again.
bool ResolveSide(CSyncJob& job, int side, CSyncJob* fsJob, CStringW& path)
{
    XwCritSecLock lock(g_UrlToDeepResolved_cs);
    path = job.GetDir(side);
    XwExpandPath(path);
    auto it = g_UrlToDeepResolved.find(path);
    if (it != g_UrlToDeepResolved.end()) {
        path = it->second;
    } else {
        // A connected file system of fsJob is borrowed and left connected. Otherwise a temporary
        // one is created, owned by "made", which is disconnected below and deleted on leaving the
        // block.
        XwFileSys* fs = fsJob ? fsJob->m_fs[side] : nullptr;
        std::unique_ptr<XwFileSys> made;
        if (!fs || !fs->IsConnected()) {
            made.reset(FileSysLib::CreateByPath(path));
            fs = made.get();
        }
        if (!fs)
            return false;
        CStringW resolved;
        if (fs->GetBool(XwFileSys::FSP_RESOLVES_ROOT)) {
            if (!fs->IsConnected()) {
                XwConnectInfo conn;
                conn.m_sUrl = path;
                conn.m_bQuickConnect = true;
                ZotTermErr e;
                CStringW t;
                if (!fs->ConnectFS(conn, &g_dummy_job_progress, e, t))
                    return false;
            }
            resolved = fs->GetStr(XwFileSys::FSP_RESOLVED_ROOT);
        }
        // A path that resolves to itself, or whose file system does not resolve roots, is stored
        // as its own answer, so the next lookup finds it without another connection.
        if (!resolved.IsEmpty() && resolved != path) {
            g_UrlToDeepResolved[path] = resolved;
            path = resolved;
        } else {
            g_UrlToDeepResolved[path] = path;
        }
        if (made)
            made->Disconnect();
    }
    if (path.IsEmpty())
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!sPath.IsEmpty()", 0);
    path.Replace(u"\\", u"/");
    XwAddTailSlash(path);
    return true;
}

// True for a side that the job only reads: it keeps no _xwdata_ folder there, and the job runs one
// way with this side as the source, the left side for direction 1 and the right side for direction
// 2.
bool ReadOnlySource(const CSyncJob& job, int side)
{
    const int dir = job.Opt().m_direction;
    return job.Opt().m_sideOpt[side].m_bNoXwData && ((side == 0 && dir == 1) || (side == 1 && dir == 2));
}

} // namespace

// Tells whether two sides overlap, that is, whether one folder equals or contains the other. Both
// have to resolve and use the same user ID, compared without regard to case. path1 and path2
// receive the resolved paths, without the tail slash, only when the result is true; on false they
// are left untouched.
bool XwIsDependent(CSyncJob& job1, int side1, CSyncJob& job2, int side2, CStringW& path1, CStringW& path2,
                   CSyncJob* fsJob)
{
    CStringW p1, p2;
    if (!ResolveSide(job1, side1, fsJob, p1) || !ResolveSide(job2, side2, fsJob, p2))
        return false;
    if (job1.Opt().m_sideOpt[side1].m_conn.m_sUserID.CompareNoCase(
            job2.Opt().m_sideOpt[side2].m_conn.m_sUserID.GetString()) != 0)
        return false;
    // Comparing over the shorter length finds containment in either direction. The tail slash
    // added by ResolveSide keeps neighbours apart: "C:/data/" against "C:/data/sub/" matches in 8
    // characters, while "C:/database/" gives "C:/datab" there and does not match.
    const int n = std::min(p1.GetLength(), p2.GetLength());
    if (p1.Left(n).CompareNoCase(p2.Left(n).GetString()) != 0)
        return false;
    // Two sides that are merely read cannot disturb each other, so their overlap is no dependency.
    if (ReadOnlySource(job1, side1) && ReadOnlySource(job2, side2))
        return false;
    XwRemoveTailSlash(p1);
    XwRemoveTailSlash(p2);
    path1 = p1;
    path2 = p2;
    return true;
}

// ---- checks and analysis ------------------------------------------------------------------

bool XwDoAnalyzeChecks(CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    // The plain comparison comes first, as it needs no resolving. The second test also finds
    // folders that coincide or nest only after resolving; it passes the job as fsJob so that the
    // connections already open are used.
    const CStringW left = job.GetDir(0), right = job.GetDir(1);
    if (left == right) {
        errText = XwSyncText(u"IDS_Sync_10672", u"Left and right folders are the same.");
        err = ZotErrGeneral;
        return false;
    }
    CStringW p1, p2;
    if (XwIsDependent(job, 0, job, 1, p1, p2, &job)) {
        CStringW l = left, r = right;
        // The resolved path is added to the message where it differs from the one the user
        // entered, as otherwise the overlap of two unlike addresses would be hard to understand.
        if (p1.CompareNoCase(left.GetString()) != 0)
            l += u" == " + p1;
        if (p2.CompareNoCase(right.GetString()) != 0)
            r += u" == " + p2;
        errText = XwSyncText(u"IDS_Sync_10673",
                             u"Folder '%1' is a sub-folder of folder '%2' or vice versa. Cannot Analyze nested folders.",
                             {l, r});
        err = ZotErrGeneral;
        return false;
    }
    if (job.Opt().m_bCompareMD5 || job.m_bRunCompareMD5)
        XwJobLog(job, 0,
                 u"== Analyze runs in Compare MD5s mode, so it will run SLOWLY, as all file bodies have to be read "
                 u"to compute their MD5s");
    if (job.m_bRunCompareBodies)
        XwJobLog(job, 0,
                 u"== Analyze runs in Compare Bodies mode, so it will run VERY SLOWLY, as all file bodies have to be "
                 u"read");
    if (job.Opt().m_bRenamesLosingFile)
        XwJobLog(job, 0,
                 u"== Rename Conflict Losing File is On, expect some weirdness in auto-resolving Vertical Conflicts");
    // For run kind 2 the state folders are made before the scan; other kinds get them in XwDoSync.
    // A failure is tolerated, with a log line, only on a side marked m_bNoWritesHere, and a stop
    // request ends the run in any case.
    if (job.m_nRunKind == 2) {
        for (int side = 0; side < 2; ++side) {
            bool created = false;
            if (!XwCreateRemoteXwDataFolder(job, side, job.m_fs[side], created, err, errText)) {
                if (ZotIsJobStopErr(err.m_kind) || !job.m_side[side].m_bNoWritesHere)
                    return false;
                XwJobLog(job, 1, CStringW(u"Cannot create _xwdata_ folder: ") + errText);
            }
        }
    }
    return true;
}

// Scans left and then right into the job's tree, merges the result, computes space and statistics
// and logs the summary. It returns false for a refusal, a stop or a failed scan. Conflicts, errors
// on items and a lack of disk space are reported in the log and still count as a finished
// analysis, so the caller must look at m_nConflicts and m_nErrors for them.
bool XwDoAnalyzeActual(CSyncJob& job, const CFileFilter* extraFilter, bool automatic, bool fullAnalysis,
                       bool checkLocks, ZotTermErr& err, CStringW& errText)
{
    CStringW version = u"9.9.16.0";
    if (XwIsAppPortable())
        version = u"Wandr " + version;
    const CStringW reason = job.ReasonToRun();
    XwJobLog(job, 0, XwSyncText(u"IDS_Sync_10695", u"-- Analysis Started by %1", {reason}));
    XwJobLog(job, 3,
             XwSyncText(u"IDS_Sync_10696", u"%2: ANALYSIS started by %3 on '%4' (Haldro %5)",
                        {CStringW(), job.Opt().m_sJobName, reason, XwGetComputerName(), version}));
    XwJobLog(job, 3, job.JobDescr());
    if (g_pXw_CheckForDependentJobs && !g_pXw_CheckForDependentJobs(job, automatic, errText)) {
        job.m_bRefusedByDependents = true;
        return false;
    }
    if (ShouldStop(job, err, errText))
        return false;
    {
        XwCritSecLock lock(job.m_csProgress);
        job.GetProgress()->m_nBytesDone = 0;
        job.GetProgress()->m_lastPercent = -1;
    }
    CFileFilter filter = job.Opt().m_filter;
    (void)extraFilter;
    if (job.m_bTrackFreeSpace)
        XwUpdateFreeSpaceInfo(job, job.m_fs);

    SyncTreeNode* root = job.GetTree();
    for (int side = 0; side < 2; ++side) {
        // Each side gets a generation tag taken from the clock, and the two must lie at least 3
        // apart. If the left scan was quick the right tag is moved: left 1000 and right 1001
        // differ by 1, so right becomes 1003. The difference is taken in both directions, so a
        // clock set back by a second or two is covered too.
        uint32_t tag = uint32_t(time(nullptr));
        if (side == 1) {
            const uint32_t left = job.m_side[0].m_newGenTag;
            if ((tag >= left ? tag - left : left - tag) <= 2)
                tag = left + 3;
        }
        job.m_side[side].m_newGenTag = tag;
        if (side == 0)
            SetPhase(job, 1, 47);
        else
            SetPhase(job, 48, 95);
        if (!g_XwRunPhases.compareCurrentAndStoredState(job, side, root, filter, fullAnalysis, checkLocks, err,
                                                        errText)) {
            errText = CStringW(u"Error analyzing ") + ZotUrlWithoutPassword(XwConvertOfficalUrlToDisplay(job.GetDir(side))) +
                      u": " + errText;
            return false;
        }
        if (ShouldStop(job, err, errText))
            return false;
    }
    // The two scans used 1 to 47 and 48 to 95 of the bar. From here the percentages passed on, 96
    // and above, are meant for the whole bar, so the range is opened again.
    SetPhase(job, 0, 100);
    job.AnalyzeProgress(96, u"Applying Exclude and Include Filters", false);
    g_XwRunPhases.mergeAndPostAnalyze(job, root, filter);
    if (ShouldStop(job, err, errText))
        return false;

    job.AnalyzeProgress(99, u"Computing Statistics", false);
    for (int side = 0; side < 2; ++side) {
        CSyncSideInfo& s = job.m_side[side];
        // The required figures are reset because XwCalcRequiredFreeSpace adds to them. INT64_MAX
        // marks disk size and free space as unknown and remains if the side is not connected or
        // the query fails.
        s.m_nRequiredSpace = s.m_nRequiredSpace2 = 0;
        s.m_nDiskTotal = s.m_nFreeSpace = INT64_MAX;
        XwFileSys* fs = job.m_fs[side];
        int64_t avail = 0, free = 0, total = 0;
        ZotTermErr e;
        CStringW t;
        if (fs && fs->IsConnected() && fs->GetBool(XwFileSys::FSP_HAS_FREE_SPACE) &&
            fs->GetFreeDiskSpace(CStringW(), avail, free, total, e, t)) {
            s.m_nDiskTotal = total;
            s.m_nFreeSpace = avail;
        }
    }
    if (job.Opt().m_bEstimateRequired) {
        job.AnalyzeProgress(99, XwSyncText(u"IDS_Sync_10638", u"Compute _saved_ file sizes"), false);
        XwCalcRequiredFreeSpace(root, job);
        job.m_bRequiredComputed = true;
        for (int side = 0; side < 2; ++side) {
            XwFileSys* fs = job.m_fs[side];
            const CSyncSideInfo& s = job.m_side[side];
            if (fs && fs->GetBool(XwFileSys::FSP_HAS_FREE_SPACE)) {
                const CStringW disk = fs->GetServerAndDisk();
                XwJobLog(job, 3,
                         XwSyncText(u"IDS_Sync_10748", u"On disk %1 space required for sync is %2, you have %3",
                                    {disk, XwFormatByteSize(s.m_nRequiredSpace), XwFormatByteSize(s.m_nFreeSpace)}));
                // The comparison is made only with known figures and a real need. A shortage is
                // logged as a warning and does not end the analysis; the loop stops there, so the
                // other side's figures are not logged.
                if (s.m_nDiskTotal != INT64_MAX && s.m_nFreeSpace != INT64_MAX && s.m_nRequiredSpace > 0 &&
                    s.m_nRequiredSpace >= s.m_nFreeSpace) {
                    errText = XwSyncText(u"IDS_Sync_10747", u"Not enough free space on disk %1 need %2, have %3",
                                         {disk, XwFormatByteSize(s.m_nRequiredSpace), XwFormatByteSize(s.m_nFreeSpace)});
                    XwJobLog(job, 1, errText);
                    break;
                }
            } else {
                XwJobLog(job, 3,
                         XwSyncText(u"IDS_Sync_10749", u"On disk %1 space required for sync is %2, free space is unknown",
                                    {fs ? fs->GetServerAndDisk() : ZotUrlWithoutPassword(job.GetDir(side)),
                                     XwFormatByteSize(s.m_nRequiredSpace)}));
            }
        }
    }
    if (ShouldStop(job, err, errText))
        return false;

    // c refers to the job's own counters, so these figures outlive the function;
    // XwCheckChangeLimit and the start of XwDoSync read them. They are cleared first so that
    // nothing remains from an earlier analysis.
    StatCount& c = job.m_stats;
    c = StatCount();
    XwComputeStats(root, c, 1);
    CStringW changes;
    changes.Format(u"%d", c[VM_COUNTABLE_CHANGE]);
    // The second figure appears only where the two counts differ, as in "5 (7)" for 5 countable
    // changes among 7 changed items.
    if (c[VM_COUNTABLE_CHANGE] != c[VM_CHANGED])
        changes.AppendFormat(u" (%d)", c[VM_CHANGED]);
    const int conflicts = c[VM_CONFLICT];
    const int copyTime = c[VM_SET_TIME_L_TO_R] + c[VM_SET_TIME_R_TO_L];
    const int copyStateLR = c[VM_COPY_STATE_L_TO_R] + c[VM_COPY_STATE_R_TO_L];
    CStringW copyState;
    copyState.Format(u"%d/%d", copyStateLR, c[VM_COPY_STATE_MERGE]);
    const int errors = c[VM_ERROR];
    const int nameCase = c[VM_NAME_CASE_L_TO_R] + c[VM_NAME_CASE_R_TO_L];
    // Decides whether a sync follows. Conflicts count as changes, so they bring the run to
    // XwDoSync, as do mere time, state or name-case updates. Items with errors alone do not.
    job.m_bHaveChanges = c[VM_CHANGED] != 0 || copyTime || copyStateLR || c[VM_COPY_STATE_MERGE] || nameCase || conflicts;
    job.m_nConflicts = conflicts;
    job.m_nErrors = errors;
    job.m_nChanges = copyTime + c[VM_COUNTABLE_CHANGE] + copyStateLR + nameCase + conflicts;
    const CStringW elapsed = Elapsed(g_runStart);
    job.AnalyzeProgress(99, elapsed, false);
    // Conflicts are reported ahead of errors when there are both. errText is filled although the
    // function goes on to succeed; XwRunWorker_Regular empties it after a successful analysis, so
    // these texts reach the user through the log.
    if (conflicts) {
        errText = XwSyncText(u"IDS_Sync_10703", u"Analyze has finished with Conflicts. Resolve Conflicts by selecting "
                                                u"the correct sync direction, then click Sync");
        XwJobLog(job, 2, errText);
        job.AnalyzeProgress(100, CStringW(), false);
    } else if (errors) {
        errText = XwSyncText(u"IDS_Sync_10704",
                             u"Analyze has finished with Errors. Click Errors button to see all error items");
        XwJobLog(job, 2, errText);
        job.AnalyzeProgress(100, CStringW(), false);
    } else {
        job.AnalyzeProgress(100,
                            job.m_bHaveChanges ? XwSyncText(u"IDS_Sync_10702", u"Analyzed, click Sync to synchronize")
                                               : XwSyncText(u"IDS_Sync_10701", u"Analyzed, no changes detected"),
                            false);
    }
    if (job.m_bTrackFreeSpace)
        XwUpdateFreeSpaceInfo(job, job.m_fs);
    if (g_bListChanges) {
        XwJobLog(job, 0, u"=== Change List Start ===");
        XwDoListOfChanges(job.GetTree(), job, 0);
        XwJobLog(job, 0, u"=== Change List End ===");
    }
    CStringW all;
    all.Format(u", All: %d", c[VM_ALL_ALL]);
    CStringW ct, cs2, ce;
    ct.Format(u"%d", copyTime);
    ce.Format(u"%d", errors);
    cs2.Format(u"%d", conflicts);
    XwJobLog(job, 0,
             XwSyncText(u"IDS_Sync_10698", u"Changes: %1, Conflicts: %2, CopyTime: %3, CopyState: %4, Errors: %5",
                        {changes, cs2, ct, copyState, ce}) +
                 all);
    // One log line for each direction. The six counts have to stand in the same order as the
    // formats in "names" below, because they are matched by index. Zero counts are left out, and a
    // direction without any count gets no line.
    struct Dir { const char16_t* head; int v[6]; };
    const Dir dirs[2] = {
        {u"Left to Right: ", {c[VM_COPY_L_TO_R], c[VM_DELETE_L_TO_R], c[VM_RENAME_MOVE_L_TO_R], c[VM_SET_TIME_L_TO_R],
                             c[VM_NAME_CASE_L_TO_R], c[VM_COPY_STATE_L_TO_R]}},
        {u"Right to Left: ", {c[VM_COPY_R_TO_L], c[VM_DELETE_R_TO_L], c[VM_RENAME_MOVE_R_TO_L], c[VM_SET_TIME_R_TO_L],
                             c[VM_NAME_CASE_R_TO_L], c[VM_COPY_STATE_R_TO_L]}}};
    const char16_t* names[6] = {u"Copy File: %d ", u"Delete File: %d ", u"Rename/Move File/Folder: %d ",
                                u"Copy Time: %d ", u"Name Case Change: %d ", u"Copy State: %d "};
    for (const Dir& d : dirs) {
        CStringW line = d.head;
        bool any = false;
        for (int i = 0; i < 6; ++i)
            if (d.v[i]) {
                line.AppendFormat(names[i], d.v[i]);
                any = true;
            }
        if (any)
            XwJobLog(job, 0, line);
    }
    // A run of less than one second would divide by zero, so its speed is given as "Many".
    const long secs = long(time(nullptr) - g_runStart);
    const CStringW speed = secs > 0 ? Count32ToStringKM(uint32_t(c[VM_ALL_LIVE] / secs)) : CStringW(u"Many");
    XwJobLog(job, job.m_nRunKind == 2 && job.m_bHaveChanges ? 3 : 0,
             XwSyncText(u"IDS_Sync_10699", u"-- Analysis Complete. Time %2, Speed: %3 files/s",
                        {CStringW(), elapsed, speed}));
    return true;
}

// ---- the synchronisation phase ------------------------------------------------------------

bool XwCheckChangeLimit(CSyncJob& job, CStringW& errText)
{
    // Protects an unattended two-way sync from spreading a mass change. It applies to run kind 2
    // in direction 0 with the limit switched on and at most 99 percent; an empty job passes, which
    // also keeps the division below from a zero divisor. Reaching the limit counts as exceeding
    // it: 50 of 400 files are 12% and pass a limit of 50, while 200 of 400 are exactly 50% and go
    // on to the two exceptions below.
    const CJobOptions& o = job.Opt();
    const StatCount& c = job.m_stats;
    if (job.m_nRunKind != 2 || o.m_direction != 0 || !o.m_bChangeLimit || o.m_nChangeLimitPercent > 99 ||
        c[VM_ALL_LIVE] == 0)
        return true;
    const uint32_t all = uint32_t(c[VM_ALL_LIVE]), changed = uint32_t(c[VM_COUNTABLE_CHANGE]);
    const uint32_t pct = changed * 100u / all;
    CStringW fraction, limit;
    fraction.Format(u"%d%% (%d / %d)", int(pct), int(changed), int(all));
    limit.Format(u"%d%%", o.m_nChangeLimitPercent);
    if (pct < uint32_t(o.m_nChangeLimitPercent)) {
        CStringW line;
        line.Format(u"Fraction of files changed is low enough to perform Auto Sync: %s < %s", fraction.GetString(),
                    limit.GetString());
        XwJobLog(job, 3, line);
        return true;
    }
    // A first fill of a side changes nearly everything without endangering anything. With 100 live
    // items, 95 to be created and 3 excluded, 2 others remain, and the run is allowed.
    if (all - uint32_t(c[VM_TO_CREATE]) - uint32_t(c[VM_EXCLUDED]) <= 3) {
        XwJobLog(job, 3, u"Most files are new (no overwrites or deletes), so allow automatic sync");
        return true;
    }
    // In a small job a few edits make a high percentage: 6 of 10 items are 60%, yet they are let
    // through. With 7 of 10, and no new or excluded items, the run is refused and
    // m_bChangeLimitHit is set.
    if (changed <= 6) {
        XwJobLog(job, 3, u"6 or less items changed, so allow automatic sync");
        return true;
    }
    errText = XwSyncText(u"IDS_Sync_10746",
                         u"%1 files have changed, more than a threshold of %2. So the job will not synchronize "
                         u"automatically.",
                         {fraction, limit});
    job.m_bChangeLimitHit = true;
    return false;
}

// Carries out the actions found by an analysis, so the tree and m_stats must be filled before the
// call. It connects if needed, prepares the state folders and locks, executes, cleans up old
// versions and reports. False is returned for a run that could not proceed and also for one that
// finished with failed items or unread folders; m_bSyncItemsFailed marks the latter kind.
bool XwDoSync(CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    err = ZotErrNone;
    g_runStart = time(nullptr);
    SetPhase(job, 0, 95);
    {
        XwCritSecLock lock(job.m_csProgress);
        job.GetProgress()->m_startTime = g_runStart;
        job.GetProgress()->m_lastReportTick = 0;
    }
    job.fwProgress(0, u"Synchronization Started");
    // What was remembered about recycle folders and their database belongs to an earlier run, and
    // the folders may have changed since. Clearing m_bLoaded together with the items marks the
    // database as not yet read.
    for (CSyncSideInfo& s : job.m_side) {
        s.m_binFoldersMade.clear();
        s.m_recycledDB.m_items.clear();
        s.m_recycledDB.m_bLoaded = s.m_recycledDB.m_bDirty = false;
    }
    job.m_sWriterStamp.Empty();
    job.m_sWriterId.Empty();
    // After an analysis in the same run the lock and both connections are already there. A sync on
    // its own has to get them here, the run lock first. m_bConnected is set only when both sides
    // are connected; what a failure leaves behind is cleared up in XwDoTransactionPost.
    if (!job.m_bConnected) {
        if (!job.m_runLock.Acquire(job, err, errText))
            return false;
        for (int side = 0; side < 2; ++side)
            if (!XwConnectAndSetRoot(job, side, false, job.GetProgress(), job.m_fs, err, errText))
                return false;
        job.m_bConnected = true;
    }
    const StatCount& c = job.m_stats;
    // A side has no writes if nothing is copied, deleted, moved, renamed in case or given a state
    // from the other side. A state merge counts against both sides. This has to be known before
    // the state folders are made, since it decides whether a failure there ends the sync.
    job.m_side[0].m_bNoWritesHere = c[VM_COPY_R_TO_L] + c[VM_DELETE_R_TO_L] + c[VM_RENAME_MOVE_R_TO_L] +
                                        c[VM_NAME_CASE_R_TO_L] + c[VM_COPY_STATE_R_TO_L] + c[VM_COPY_STATE_MERGE] ==
                                    0;
    job.m_side[1].m_bNoWritesHere = c[VM_COPY_L_TO_R] + c[VM_DELETE_L_TO_R] + c[VM_RENAME_MOVE_L_TO_R] +
                                        c[VM_NAME_CASE_L_TO_R] + c[VM_COPY_STATE_L_TO_R] + c[VM_COPY_STATE_MERGE] ==
                                    0;
    {
        // Taking the locks must not be cut short by a stop request.
        XwIgnoreStopScope ignore(job);
        bool rescan = false;
        bool xwDataReady[2] = {false, false};
        // Run kind 2 made its state folders in XwDoAnalyzeChecks, before the scan. xwDataReady
        // records for the locking phase which sides have been dealt with successfully.
        if (job.m_nRunKind != 2) {
            bool createdAny = false;
            for (int side = 0; side < 2; ++side) {
                bool created = false;
                xwDataReady[side] = XwCreateRemoteXwDataFolder(job, side, job.m_fs[side], created, err, errText);
                if (!xwDataReady[side]) {
                    if (!job.m_side[side].m_bNoWritesHere)
                        return false;
                    XwJobLog(job, 1, CStringW(u"Cannot create _xwdata_ folder: ") + errText);
                }
                createdAny = createdAny || created;
            }
            if (createdAny) {
                XwJobLog(job, 2, u"New _xwdata_ folder(s) created, so rescan all job folders for their ghosts");
                rescan = true;
            }
        }
        const CStringW reason = job.ReasonToRun();
        XwJobLog(job, 0, XwSyncText(u"IDS_Sync_10708", u"== Sync Started by %1", {reason}));
        XwJobLog(job, 3,
                 XwSyncText(u"IDS_Sync_10709", u"%2: SYNC started by %3 on '%4'",
                            {CStringW(), job.Opt().m_sJobName, reason, XwGetComputerName()}));
        XwJobLog(job, 3, job.JobDescr());
        if (!XwCheckChangeLimit(job, errText))
            return false;
        if (g_pXw_CheckForDependentJobs && !g_pXw_CheckForDependentJobs(job, true, errText)) {
            job.m_bRefusedByDependents = true;
            return false;
        }
        if (job.m_nRunKind != 2 && !g_XwRunPhases.lockEmbeddedStates(job, rescan, xwDataReady, err, errText))
            return false;
    }
    {
        XwCritSecLock lock(job.m_csProgress);
        job.GetProgress()->m_nFreeSpaceStep = 0;
    }
    if (job.m_bTrackFreeSpace)
        XwUpdateFreeSpaceInfo(job, job.m_fs);
    // The analysis used the same counters for errors and conflicts. They start again from zero so
    // that the execution counts its own.
    job.m_nSyncedOK = job.m_nSyncChanged = job.m_nErrors = job.m_nConflicts = 0;
    const bool executed = g_XwRunPhases.executeAll(job, err, errText);
    SetPhase(job, 0, 100);
    // The counts are taken afresh from the tree even if the execution failed or was stopped, so
    // m_stats and m_bHaveChanges show what is still to be done. Only then is the failure returned.
    job.m_stats = StatCount();
    XwComputeStats(job.GetTree(), job.m_stats, job.m_nViewMode);
    job.m_bHaveChanges = job.m_stats[VM_NOT_YET_SYNCED] > 0 || job.m_stats[VM_ERROR] > 0;
    if (!executed)
        return false;
    CStringW n;
    CStringW itemsFailed;
    // Failed items are kept in itemsFailed and make the run a failure at the end. Unresolved
    // conflicts are merely logged; by themselves they do not change the result.
    if (job.m_nErrors > 0) {
        n.Format(u"%d", job.m_nErrors);
        itemsFailed =
            XwSyncText(u"IDS_Sync_10712", u"Sync finished with %1 errors. Click Errors button to see sync errors", {n});
        XwJobLog(job, 3, itemsFailed);
    } else if (job.m_nConflicts > 0) {
        n.Format(u"%d", job.m_nConflicts);
        XwJobLog(job, 3,
                 XwSyncText(u"IDS_Sync_10713",
                            u"Sync finished with %1 unresolved conflicts. Click Conflicts button to see unresolved "
                            u"conflicts",
                            {n}));
    }
    ZotTermErr stopErr;
    CStringW stopText;
    // The answer goes into variables of its own, because a stop at this point only skips the
    // cleanup and the saving of the recycle database; the work already done is still reported.
    if (!ShouldStop(job, stopErr, stopText)) {
        // The check interval is a third of the shortest period, in whole days: with 30, 90 and 7
        // days the thirds are 10, 30 and 2, so the interval is 2.
        const int days = std::min({job.Opt().m_nCleanupPastVersDays / 3, job.Opt().m_nCleanupPrevVersDays / 3,
                                   g_SynJobGlobalSettings.m_nCleanupIntervalDays / 3});
        for (int side = 0; side < 2; ++side) {
            XwFileSys* fs = job.m_fs[side];
            if (!fs || !fs->IsConnected())
                continue;
            bool due = false;
            ZotTermErr cerr;
            CStringW ctext;
            // A failed check is logged and the sync goes on, with "due" deciding about the
            // cleanup. Saving the recycle database is stricter: its failure ends the sync with an
            // error, even though the items have been executed.
            if (!XwIsItTimeToCleanup(job, side, fs, days, due, cerr, ctext))
                XwJobLog(job, 2, u"Cannot determine whether to cleanup: " + ctext);
            if (due)
                XwCleanupRecycledHistoryLogFile(job, side);
            if (!XwSaveRecycledDB(job, side, err, errText))
                return false;
        }
    }
    if (job.m_bTrackFreeSpace)
        XwUpdateFreeSpaceInfo(job, job.m_fs);
    const CStringW elapsed = Elapsed(g_runStart);
    CStringW ok, errs;
    ok.Format(u"%d", job.m_nSyncedOK);
    errs.Format(u"%d", job.m_nErrors);
    CStringW line = XwSyncText(u"IDS_Sync_10714", u"== Sync Complete. Time: %2, Speed: %3",
                               {CStringW(), elapsed, XwFormatByteSize(0) + u"/s"}) +
                    u", " + XwSyncText(u"IDS_Sync_10711", u"OK: %1, Errors: %2", {ok, errs});
    if (job.m_nConflicts)
        line.AppendFormat(u", Conflicts: %d", job.m_nConflicts);
    XwJobLog(job, 0, line);
    job.fwProgress(99, elapsed);
    // A run whose items failed is no success, whatever else went well: its
    // caller must not take the folders for synchronised.
    if (itemsFailed.IsEmpty())
        itemsFailed = UnreadFoldersText(job);
    if (!itemsFailed.IsEmpty()) {
        job.m_bSyncItemsFailed = true;
        job.fwProgress(100, itemsFailed);
        err = ZotErrGeneral;
        errText = itemsFailed;
        return false;
    }
    job.fwProgress(100, XwSyncText(u"IDS_Sync_10719", u"Sync completed successfully"));
    return true;
}

// ---- closing -------------------------------------------------------------------------------

void XwDoTransactionPost(CSyncJob& job, bool synced, bool ok, CStringW errText)
{
    // Closing must run to its end, so stop requests are ignored throughout. It is called for
    // successful and failed runs alike and copes with sides that were never connected. Its own
    // failures are logged and do not change the result of the run.
    XwIgnoreStopScope ignore(job);
    if (ok)
        errText.Empty();
    else
        XwJobLog(job, 1, errText);
    // The name is fetched before the logs are closed and their names reset, since the upload and
    // the post action still need it. Closing comes before the upload so that the file is complete
    // when it is read.
    const CStringW localLog = job.m_side[0].m_log.GetLocalLogPath();
    const CStringW remoteName = CStringW(u"/_xwdata_/") + XwGetFileNameOfIntFilePath(localLog);
    for (CSyncSideInfo& s : job.m_side)
        s.m_log.Close(true);
    g_lf.Close(true);
    job.ResetLogNames();
    if (synced) {
        for (int side = 0; side < 2; ++side) {
            XwFileSys* fs = job.m_fs[side];
            if (!fs || !fs->IsConnected() || fs->IsConnectionLost() || job.Opt().m_sideOpt[side].m_bNoXwData)
                continue;
            if (localLog.IsEmpty() || !ZotDoesItemExist(localLog) || remoteName == u"/_xwdata_/")
                continue;
            ZotTermErr e;
            CStringW t;
            bool byOption = false;
            // Where temporary files are used the log is uploaded under a temporary name and then
            // renamed, so a broken transfer does not leave half a log under the final name.
            if (job.UseTempFiles(side, byOption)) {
                const CStringW temp = CStringW(u"/_xwdata_/_log") + XwGetTempFileExt(*fs);
                if (!XwUploadFileFromFile(fs, temp, localLog, e, t))
                    XwJobLog(job, 1, CStringW(u"Cannot upload log file: ") + t);
                else if (!fs->MoveFile(temp, remoteName, e, t))
                    XwJobLog(job, 1, CStringW(u"Cannot rename log file: ") + t);
            } else if (!XwUploadFileFromFile(fs, remoteName, localLog, e, t)) {
                XwJobLog(job, 1, CStringW(u"Cannot upload log file: ") + t);
            }
        }
    }
    // The post-sync action runs after a sync whether it succeeded or not, and is told which by
    // "ok". The post-analyze action runs only when no changes are recorded.
    const CStringW& action = synced ? job.Opt().m_sPostSyncAction : job.Opt().m_sPostAnalyzeAction;
    if (!action.IsEmpty() && (synced || !job.m_bHaveChanges)) {
        int code = -1;
        ZotTermErr e;
        CStringW t;
        if (!XwSendEmailOrRunProgram(job, action, false, ok, errText, localLog, job.GetProgress(), code, e, t)) {
            XwJobLog(job, 1, t);
            job.fwProgress(0, t);
        }
    }
    job.m_bLastRunSynced = synced;
    for (int side = 0; side < 2; ++side) {
        XwFileSys* fs = job.m_fs[side];
        if (!fs)
            continue;
        // Connection data that changed during the run is taken over into the job options, and
        // m_bConnInfoChanged records it. The URL from the options is put back afterwards, so the
        // address set for the job is not replaced by the one the file system holds.
        if (fs->m_conn.m_bChanged) {
            fs->m_conn.m_bChanged = false;
            job.m_bConnInfoChanged = true;
            const CStringW url = job.Opt().m_sideOpt[side].m_conn.m_sUrl;
            job.Opt().m_sideOpt[side].m_conn = fs->m_conn;
            job.Opt().m_sideOpt[side].m_conn.m_sUrl = url;
        }
        ZotTermErr e;
        CStringW t;
        // The commit needs the live connection and therefore comes before the disconnect below.
        if (!fs->Commit(e, t)) {
            XwJobLog(job, 1, CStringW(u"Cannot Commit: ") + t);
            job.fwProgress(0, CStringW(u"Cannot Commit: ") + t);
        }
    }
    // The job owns its file systems, and they end here. The pointers are set to null because m_fs
    // is tested for null elsewhere and a later run connects anew. The run lock is released last,
    // so no other run can take it while these connections are still open.
    for (int side = 0; side < 2; ++side)
        if (job.m_fs[side]) {
            job.m_fs[side]->Disconnect();
            delete job.m_fs[side];
            job.m_fs[side] = nullptr;
        }
    job.m_bConnected = false;
    job.m_runLock.Release();
}

// ---- the thread body -------------------------------------------------------------------------

bool XwRunWorker_Regular(CSyncJob& job, const CFileFilter* extraFilter, ZotTermErr& err, CStringW& errText)
{
    // The whole run: optional analysis, optional sync, then closing. m_bDoAnalyze and m_bDoSync
    // say what is wanted, and m_bDoSync is cleared on the way when the sync is dropped, so at the
    // end it tells whether XwDoSync was called.
    const CStringW& name = job.Opt().m_sJobName;
    CStringW line;
    line.Format(u"Job '%s': XwRunWorker_Regular thread started\n", name.GetString());
    g_lf.WriteDateLog(line);
    const char16_t* mode = job.m_bDoAnalyze && job.m_bDoSync ? u"ANALYZE + SYNC"
                           : job.m_bDoAnalyze                ? u"ANALYZE"
                           : job.m_bDoSync                   ? u"SYNC"
                                                             : u"undefined state";
    if (!job.m_bDoAnalyze && !job.m_bDoSync)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
    line.Format(u"Job '%s': %s thread started by %s\n", name.GetString(), mode, job.ReasonToRun().GetString());
    g_lf.WriteDateLog(line);
    if (!job.m_lock_list.empty())
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pJob->m_lock_list.IsEmpty()", 0);
    job.m_bLocksHeld = job.m_bConnected = job.m_bChangeLimitHit = job.m_bRefusedByDependents = false;
    job.m_bSyncItemsFailed = false;
    // These values are what the caller gets if neither an analysis nor a sync was asked for.
    // Otherwise the steps below replace them.
    errText = u"not run";
    err = ZotErrGeneral;
    bool result = false;
    CStringW unsynced;
    if (job.m_bDoAnalyze) {
        g_runStart = time(nullptr);
        SetPhase(job, 0, 100);
        job.m_sWriterStamp.Empty();
        job.m_sWriterId.Empty();
        for (CSyncSideInfo& s : job.m_side) {
            // The cached state file details are guarded by a global lock of their own, taken
            // separately for each side.
            XwCritSecLock lock(g_SaveStateFile_cs);
            s.m_stateFileInfo.clear();
        }
        job.ResetTree();
        job.m_nUnreadFolders = 0;
        job.m_sFirstUnreadFolder.Empty();
        bool ok = true;
        // The script runs before the run lock is taken and before anything is connected. A script
        // that cannot be started and one that returns a code other than 0 both prevent the
        // analysis.
        if (!job.Opt().m_sPreAnalyzeAction.IsEmpty()) {
            int code = -1;
            CStringW t;
            if (!XwSendEmailOrRunProgram(job, job.Opt().m_sPreAnalyzeAction, true, true, CStringW(), CStringW(),
                                         job.GetProgress(), code, err, t)) {
                errText = CStringW(u"Cannot run Pre-Analyze Script: ") + t;
                ok = false;
            } else if (code != 0) {
                errText.Format(u"Pre-Analyze script returned error code %d, so do not Analyze", code);
                err = ZotErrGeneral;
                ok = false;
            }
        }
        if (ok && !job.m_runLock.Acquire(job, err, errText))
            ok = false;
        for (int side = 0; ok && side < 2; ++side)
            ok = XwConnectAndSetRoot(job, side, false, job.GetProgress(), job.m_fs, err, errText);
        if (ok) {
            job.m_bConnected = true;
            ok = XwDoAnalyzeChecks(job, err, errText) &&
                 XwDoAnalyzeActual(job, extraFilter, job.m_nRunKind == 2, true, true, err, errText);
        }
        if (ok) {
            errText.Empty();
            line.Format(u"Job '%s': Analyze Finished OK\n", name.GetString());
            g_lf.WriteDateLog(line);
            if (job.m_bDoSync) {
                // With this setting a single conflict cancels the sync. The run still counts as a
                // successful analysis, because result is set to true below.
                if (job.Opt().m_resolveConflicts == 4 && job.m_stats[VM_CONFLICT] > 0) {
                    line.Format(u"Job '%s': Do not sync because of conflicts: auto-resolved to Stop\n", name.GetString());
                    g_lf.WriteDateLog(line);
                    job.m_bDoSync = false;
                } else if (!job.m_bHaveChanges) {
                    job.m_bDoSync = false;
                    line.Format(u"Job '%s': decided NOT to run Sync\n", name.GetString());
                    g_lf.WriteDateLog(line);
                    // There is nothing to execute, so XwDoSync will not get to report unread
                    // folders. The text is kept here and turned into a failure further down.
                    unsynced = UnreadFoldersText(job);
                }
            }
            result = true;
        } else {
            // A partly filled tree must not be used for a sync, since items not yet scanned would
            // be missing from it. It is dropped and the sync is called off.
            job.ResetTree();
            job.m_bDoSync = false;
        }
    }
    if (job.m_bDoSync) {
        SetPhase(job, 0, 100);
        bool go = true;
        // The question whether to go on is put only when the sync follows an analysis in the same
        // run. If the answer is no, the run ends as failed, with the error the callback supplied.
        if (job.m_bDoAnalyze) {
            XwCritSecLock lock(job.m_csProgress);
            go = job.GetProgress()->cbSyncAfterAnalyze(true, err, errText);
        }
        if (!go) {
            job.m_bDoSync = false;
            result = false;
        } else {
            result = XwDoSync(job, err, errText);
        }
    }
    // Nothing else to do, but the folders that could not be read are not
    // synchronised: the same failure as after an execution.
    if (result && !unsynced.IsEmpty()) {
        job.m_bSyncItemsFailed = true;
        err = ZotErrGeneral;
        errText = unsynced;
        result = false;
    }
    // The locks are turned into in-sync files, or given up, according to the result. This has to
    // happen before XwDoTransactionPost, which deletes the file systems.
    if (job.m_bLocksHeld) {
        XwLockToInSyncFiles(result, job);
        job.m_bLocksHeld = false;
    }
    XwDoTransactionPost(job, job.m_bDoSync, result, errText);
    return result;
}
