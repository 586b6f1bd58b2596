#pragma once
// A synchronisation job: its options, each side's run data, the item tree,
// the connected file systems and the progress sink every engine message goes
// through; with the process-wide engine settings.

#include <cstdint>
#include <ctime>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "XwFileSys.h"
#include "job-list.h"
#include "syncfilter.h"
#include "synclock.h"
#include "syncrecycle.h"
#include "synctypes.h"
#include "zot-copyprogress.h"
#include "zot-lock.h"
#include "zot-log.h"
#include "zot-smtp-server.h"
#include "zot-string.h"

class CSyncJob;
class CSyncWorkerThread;

/** Orders wide strings by their units (map keys). */
struct CStringWLess
{
    bool operator()(const CStringW& a, const CStringW& b) const { return a.Compare(b.GetString()) < 0; }
};

// ---- progress sink ----------------------------------------------------------------

/**
 * The progress, log and stop sink of a job. The engine calls it under the
 * job's m_csProgress. Every callback does nothing here; the job runner's
 * sink overrides what it shows.
 */
class CbJobProgress : public ICopyProgress
{
public:
    /** Stores the item's bytes done and reports; false on a stop. */
    bool cbCopyProgress(bool upload, int64_t bytes, ZotTermErr& err, CStringW& errText) override;
    virtual void cbProgress(int /*percent*/, const CStringW& /*text*/) {}
    virtual void LogComp(int level, int n, const CStringW& text) { LogCompCollapse(level, n, text); }
    virtual void cbLogWG(int /*level*/, const CStringW& /*text*/) {}
    /** A job-log line; mark 1 is a repeat that a collapsing log hides.
     *  A sink that shows one log gets every other line in cbLogWG. */
    virtual void cbLogWLR(int level, const CStringW& text, int mark)
    {
        if (mark != 1)
            cbLogWG(level, text);
    }
    /** The negation of cbShouldStop. */
    virtual bool cbStopPause()
    {
        ZotTermErr err;
        CStringW text;
        return !cbShouldStop(err, text);
    }
    virtual void cbRunStateChange() {}
    virtual void cbItemChanged(SyncTreeNode* /*node*/) {}
    virtual void cbUpdateSideInfo(int /*side*/) {}
    /** Asked after an analysis whether the run goes on with the
     *  synchronisation; a refusal sets err and errText to the reason the
     *  run reports. */
    virtual bool cbSyncAfterAnalyze(bool /*analyzed*/, ZotTermErr& /*err*/, CStringW& /*errText*/) { return true; }
    virtual bool cbAnalyzeAfterSync() { return true; }
    /** Starts a new phase: the percent range and the throttle figures reset. */
    virtual void ResetPhase()
    {
        m_percentFrom = 0;
        m_percentTo = 100;
        m_lastPercent = -1;
        m_lastReportTick = 0;
    }

    CSyncJob* m_pOwner = nullptr;
    int m_percentFrom = 0;
    int m_percentTo = 100;
    int m_lastPercent = -1;
    uint32_t m_lastReportTick = 0;
    /** Bytes transferred between two refreshes of the free-space figures. */
    int64_t m_nFreeSpaceStep = 0x10000000;

    // The execution's progress: byte figures, speed and log collapsing
    // (bodies in syncexec.cpp). Changed only under the job's m_csProgress.
    /** Reports the job's percent, remaining time and speed; pauses after
     *  the lock to hold the transfer rate to the speed limit. */
    void SyncProgress(bool upload);
    /** Tells the sink about node (unchanged plain files only when force). */
    void ItemChanged(SyncTreeNode* node, bool force);
    /** Marks the running upload of path as stopped by a source change. */
    void cbSetStopBySourceFileChange(const CStringW& path) override;
    void cbFsLog(int level, const CStringW& text) override;
    /** The job-log line with repeat collapsing; ends in cbLogWLR. */
    void LogCompCollapse(int level, int n, const CStringW& text);

    int64_t m_itemBytes = 0;
    int64_t m_itemDoneBytes = 0;
    time_t m_startTime = 0;
    SyncTreeNode* m_pCurrentNode = nullptr;
    CStringW m_sCurrentItem;
    int64_t m_totalBytes = 0;
    int64_t m_lastDoneBytes = 0;
    int64_t m_completedBytes = 0;
    int64_t m_freeSpaceCheckedAt = 0;
    int64_t m_avgSpeed = 0;
    int64_t m_curSpeed = 0;
    CStringW m_sSpeedText;
    int m_lastLogId = -1;
    int m_lastLogLevel = -1;
    uint32_t m_lastLogTick = 0;
    int m_repeatCount = 0;
};

/** A sink that does nothing and lets every run go on. */
class CbDummyJobProgress : public CbJobProgress
{
public:
    bool cbStopPause() override { return true; }
};

// ---- options ----------------------------------------------------------------------

struct CJobSideOptions
{
    XwConnectInfo m_conn;
    bool m_bUseTempFiles = true;
    bool m_bNoListDirTrustStateFile = false;
    bool m_bNoXwData = false;
    bool m_bEncryptBodies = false;
    bool m_bEncryptPaths = false;
    CStringA m_sEncryptPassphrase;
};

struct CJobOptions
{
    CStringW m_sJobName;
    CJobSideOptions m_sideOpt[2];
    int m_direction = 0; // 0 two-way, 1 left to right, 2 right to left
    bool m_bPropagateDeletions = true;
    bool m_bConflictOnDiffItemsNoCommonHistory = false;
    bool m_bSavePrevVers = true;
    bool m_bCleanupPrevVers = true;
    int m_nCleanupPrevVersDays = 30;
    bool m_bSavePastVers = false;
    bool m_bCleanupPastVers = false;
    int m_nCleanupPastVersDays = 30;
    int m_nReconnectSecs = 120;
    bool m_bSyncWorkerThreads = false;
    int m_nSyncWorkerThreads = 0;
    int m_nSpeedLimit = 0;
    int m_nUpSpeedLimit = 0;
    bool m_bCopyCreateTime = false;
    bool m_bCopyAttrs = true;
    bool m_bCopyACL = false;
    bool m_bCompareACL = false;
    bool m_bCopyOwner = false;
    bool m_bCopyExtAttrs = true;
    bool m_bCompareExtendedAttrs = false;
    bool m_bMove = false;
    bool m_bDeleteEmptyFolders = true;
    bool m_bCopyLocked = true;
    bool m_bUberUnlocked = false;
    bool m_bRetrySyncIfFileChanges = false;
    bool m_bFastStop = false;
    bool m_bCompareMD5 = false;
    bool m_bDetectMovesAndRenames = true;
    bool m_bEstimateRequired = true;
    int m_links = 1; // 0 ignore, 1 copy, 2 drill
    int m_bOnFileChange = 0;
    int m_nOnFileChangeDelay = 0;
    int m_bAutoStart = 0;
    int m_nAutoStartDelay = 0;
    int m_resolveConflicts = 0;
    bool m_bRenamesLosingFile = false;
    CStringW m_sLoserTag = u" (Conflicted copy from %COMPUTERNAME% on %YYYY%-%MM%-%DD%)";
    bool m_bChangeLimit = true;
    int m_nChangeLimitPercent = 50;
    bool m_bWaitForLocks = true;
    int m_nWaitForLocksMinutes = 0;
    bool m_bAutoClear = false;
    CStringW m_sPreAnalyzeAction;
    CStringW m_sPostAnalyzeAction;
    CStringW m_sPostSyncAction;
    bool m_bExcludeEmptyFolders = false;
    bool m_bExcludeHidden = false;
    bool m_bExcludeSystem = false;
    CFileFilter m_filter;
};

// ---- one side's run data --------------------------------------------------------------

class CSyncSideInfo
{
public:
    CSyncSideInfo() = default;
    CSyncSideInfo(const CSyncSideInfo&) = delete;
    CSyncSideInfo& operator=(const CSyncSideInfo&) = delete;

    CStringW m_sSideStatus;
    CLogFile m_log;
    uint32_t m_newGenTag = 0;
    int64_t m_nRequiredSpace = 0;
    int64_t m_nRequiredSpace2 = 0;
    int64_t m_nDiskTotal = INT64_MAX;
    int64_t m_nFreeSpace = INT64_MAX;
    bool m_bNoWritesHere = false;
    bool m_bCanMove = false;
    std::map<CStringW, CFileInfo, CStringWLess> m_stateFileInfo;
    CStringW m_sXwDataUrl;

    // Kept versions: the recycled-item database of "_saved_" (guarded by
    // m_csRecycledDB) and the bin folders made in this synchronisation phase
    // (guarded by the job's m_csTree).
    XwRecycledDB m_recycledDB;
    XwAutoCriticalSection m_csRecycledDB{"RecycledDB"};
    std::map<CStringW, bool, CStringWLess> m_binFoldersMade;

    // The links the last scan of the side went through; every file system
    // connected for the side shares it (safe between threads).
    std::shared_ptr<XwFollowedLinks> m_pFollowedLinks = std::make_shared<XwFollowedLinks>();
};

// ---- the job ----------------------------------------------------------------------

class CSyncJob
{
public:
    CSyncJob();
    CSyncJob(const CSyncJob&) = delete;
    CSyncJob& operator=(const CSyncJob&) = delete;
    virtual ~CSyncJob();

    /** Closes the logs, disconnects and deletes both file systems and the
     *  tree; the job can run again afterwards. */
    virtual void ReleaseJob();
    /** Sets the job's name (an empty name is reported, and stored). */
    virtual void SetName(const CStringW& name);
    /** A new empty tree; true when the old root had children. */
    virtual bool ResetTree();
    /** Fails with kind 6: jobs always analyse in full. */
    virtual bool IncrementalAnalyzeItems(ZotTermErr& err, CStringW& errText);
    virtual bool FullAnalyzePre(ZotTermErr& err, CStringW& errText);

    CJobOptions& Opt() { return m_opt; }
    const CJobOptions& Opt() const { return m_opt; }
    SyncTreeNode* GetTree() const { return m_pTree; }

    /** Copies the description into the side's options, after dropping the
     *  side's connected file system. false (reported) for a side other than
     *  0 or 1. */
    bool SetRoot(int side, const XwConnectInfo& conn);
    /** The side's address; empty (reported) for a bad side. */
    CStringW GetDir(int side) const;
    /** SetRoot with the side's description and a new address. */
    bool SetDir(int side, const CStringW& address);
    /** Stores the sink (null: the do-nothing sink, reported) and hands it to
     *  the connected file systems. */
    bool SetProgress(CbJobProgress* progress);
    CbJobProgress* GetProgress() const { return m_pProgress; }

    /** Names this run's job logs
     *  "YYYY-MMDD-HHMMSS-<computer>[-Runner]-<job><suffix>.log" (kept when
     *  keepName and a name exists) and resets the sink's phase figures. */
    void OpenLogs(const CStringW& suffix, bool runner, bool keepName);
    void ResetLogNames();

    /** Maps a phase percent into the job's percent and reports it;
     *  throttled to one report a second for an unchanged percent. */
    void AnalyzeProgress(int percent, const CStringW& text, bool throttle);
    void fwProgress(int percent, const CStringW& text);
    void fwLogComp(int level, int n, const CStringW& text);
    void fwLogWG(int level, const CStringW& text);
    void fwLogWLR(int level, const CStringW& text);

    /** Whether transfers to the side go through temporary files; byOption
     *  tells that the side's option decided. */
    bool UseTempFiles(int side, bool& byOption);
    /** "Exclude Hidden, " "Exclude System, " "Exclude Empty Folders, " for
     *  the built-in exclusions that are on. */
    CStringW JobExcludeOpts() const;

    /** Who started the run: "User", or the starter's name. */
    CStringW ReasonToRun() const;
    /** The one-line description: both sides, the direction and the option words. */
    CStringW JobDescr();

    CJobOptions m_opt;
    CSyncSideInfo m_side[2];
    XwFileSys* m_fs[2] = {nullptr, nullptr};
    bool m_bRunCompareMD5 = false;
    bool m_bRunCompareBodies = false;
    CStringW m_sLogName;
    clock_t m_startClock;
    SyncTreeNode* m_pTree = nullptr;
    XwAutoCriticalSection m_csTree{"SyncTree"};
    CbJobProgress* m_pProgress;
    XwAutoCriticalSection m_csProgress{"SyncProgress"};

    // Run figures, set by the job run.
    bool m_bDoAnalyze = false;
    bool m_bDoSync = false;
    int m_nErrors = 0;
    int m_nConflicts = 0;
    int m_nChanges = 0;
    int m_nViewMode = 0;
    StatCount m_stats;
    CStringA m_sWriterStamp;
    CStringA m_sWriterId;
    bool m_bTrackFreeSpace = true;
    bool m_bLocksHeld = false;
    bool m_bConnected = false;
    int m_nRunKind = 0; // 0 the user, 1 a named starter, 2 an automatic starter
    CStringW m_sStartedBy;
    bool m_bRequiredComputed = false;
    int m_nSyncedOK = 0;
    int m_nSyncChanged = 0;
    bool m_bConnInfoChanged = false;
    std::atomic<int> m_nBusy{0};
    bool m_bLastRunSynced = false;
    bool m_bChangeLimitHit = false;
    bool m_bRefusedByDependents = false;
    /** The synchronisation phase went through but items failed: the run's
     *  result is false, and callers that report item errors themselves
     *  (the online-account context) tell this from a failed phase. */
    bool m_bSyncItemsFailed = false;
    /** Sub-folders the last analysis could not list: they and the stored
     *  items below them were left alone on both sides, so a run that would
     *  synchronise them is no success. The first one's address and reason. */
    int m_nUnreadFolders = 0;
    CStringW m_sFirstUnreadFolder;
    bool m_bHaveChanges = false;
    bool m_bOverrideLocks = false;
    bool m_bLockedByOther = false;
    std::vector<XwLockFile> m_lock_list;

    // The execution of actions: the worker pool and the per-side re-read counters.
    // m_evWorkerReady (automatic reset, open while the pool runs) is set by
    // a worker each time it reports done, after its own done event, so the
    // job thread sleeps until some worker is free instead of polling each.
    // Declared first so it outlives the workers that set it.
    ZotEvent m_evWorkerReady;
    std::vector<std::unique_ptr<CSyncWorkerThread>> m_workers;
    bool m_bWorkersStarted = false;
    int m_nWorkers = 0;
    int m_nLeftUpdates = 0;
    int m_nRightUpdates = 0;

    // One side's scan: its counters (zeroed at the start of each side) and
    // the insertion cache of XwSetNodeCS, emptied with the tree.
    int m_nFoldersScanned = 0;
    int m_nFoldersExpected = 0;
    int m_nFolders = 0;
    int m_nFiles = 0;
    int m_nExcludedFolders = 0;
    int m_nExcludedFiles = 0;
    CStringW m_sLastSetFolder;
    SyncTreeNode* m_pLastSetFolder = nullptr;
    SyncTreeNode** m_ppLastSetLink = nullptr;
    /** Held from connecting to the end of the run (see synclock.h). */
    XwJobRunLock m_runLock;

private:
    friend void XwDisconnectFolders(CSyncJob& job);
    void DisconnectSide(int side);
    // Run values ResetTree clears for the job run.
    bool m_bRunFlagA = false;
    bool m_bRunFlagB = false;
    CStringW m_sRunText;
    int64_t m_nRunValueA = 0;
    int64_t m_nRunValueB = 0;
};

/** Disconnects and deletes both sides' file systems (the tree stays). */
void XwDisconnectFolders(CSyncJob& job);

/**
 * Sets a job up for a direction (0 two-way, 1 left to right, 2 right to
 * left) between two addresses (an empty one is left unset).
 * @return false with "bad job type %d" for a direction of 3 or more
 *         (nothing changed), or "cannot create job with empty name"
 */
bool XwCreateJobSingle(const CStringW& name, int direction, const CStringW& left, const CStringW& right,
                       CSyncJob& job, CStringW& errText);

// ---- process-wide --------------------------------------------------------------------

struct CSyncJobGlobalSettings
{
    bool m_bCreateMissingRoot = false;
    bool m_bCollapseLogRepeats = false;
    bool m_bEmailViaSmtp = false;
    CZotSmtpServer m_smtp;
    CStringW m_sLocalDataFolder;
    int m_nCleanupIntervalDays = 15;
    int m_nStateMaxAgeMonths = 12;
    bool m_bCheckTimeRange = false;
    int64_t m_nSpare = 0;
    CStringW m_sSpare;
};

extern CSyncJobGlobalSettings g_SynJobGlobalSettings;
extern CbDummyJobProgress g_dummy_job_progress;
extern std::map<CStringW, CStringW, CStringWLess> g_UrlToDeepResolved;
extern XwAutoCriticalSection g_UrlToDeepResolved_cs;
extern XwAutoCriticalSection g_SaveStateFile_cs;
