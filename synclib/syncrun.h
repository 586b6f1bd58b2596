#pragma once
// One run of a synchronisation job on one thread: the pre-analyse action,
// connecting both sides, the checks, the analysis, the decision, the
// synchronisation phase, the lock files' end and the closing step; with the
// texts that describe a run, the overlap test of two job folders, the
// creation of a side's "_xwdata_" folder, the free-space figures, and the
// job's actions (a program or an e-mail) with their job variables.
//
// The scan and compare, the merge, the post-analysis and the execution of
// actions are reached through XwRunPhases, whose defaults are the engine's
// own passes; tests script them.

#include <functional>

#include "syncfilter.h"
#include "synctypes.h"
#include "zot-error.h"
#include "zot-string.h"

class CSyncJob;
class XwFileSys;
class ICopyProgress;

// ---- connecting one side ---------------------------------------------------------------

/**
 * Makes (does not connect) the file system of side; fs is owned by the
 * caller. Works the side's address out (variables expanded, the trailing
 * separator dropped) and keeps it in the job's options for connecting, so
 * only the job's own thread calls it.
 */
bool XwFsCreateByConnAndSideOpts(CSyncJob& job, int side, XwFileSys*& fs, CStringW& errText);
/**
 * Makes (does not connect) a worker's file system of side for the address
 * the job thread worked out when it connected the side; fs is owned by the
 * caller. Only reads the job's options, so workers call it side by side.
 */
bool XwFsCreateForWorker(CSyncJob& job, int side, XwFileSys*& fs, CStringW& errText);
/**
 * Makes when needed, connects and roots fsArray[side] for side; outside
 * reconnect mode also checks (and, when the engine is set to, creates) the
 * root folder.
 */
bool XwConnectAndSetRoot(CSyncJob& job, int side, bool reconnect, ICopyProgress* progress, XwFileSys* fsArray[2],
                         ZotTermErr& err, CStringW& errText);

// ---- the phases the later passes fill in ---------------------------------------------------

struct XwRunPhases
{
    /** Scans side and compares it with its stored state (reads the state
     *  file and checks the root's lock). */
    std::function<bool(CSyncJob&, int side, SyncTreeNode* root, const CFileFilter& filter, bool full,
                       bool checkLocks, ZotTermErr&, CStringW&)>
        compareCurrentAndStoredState;
    /** Two-side filters, parents of included items, empty folders, the merge
     *  and the post-analysis, in one step. */
    std::function<void(CSyncJob&, SyncTreeNode* root, const CFileFilter& filter)> mergeAndPostAnalyze;
    /** Takes the lock files of the folders to be written; created tells
     *  per side whether its "_xwdata_" folder exists. */
    std::function<bool(CSyncJob&, bool rescan, const bool created[2], ZotTermErr&, CStringW&)> lockEmbeddedStates;
    /** Carries the actions out (and saves the state files). */
    std::function<bool(CSyncJob&, ZotTermErr&, CStringW&)> executeAll;
};

/** The analysis between the scan and the decision: the two-side filters,
 *  the parents of included items, empty folders, the merge and the
 *  post-analysis. */
void XwMergeAndPostAnalyze(CSyncJob& job, SyncTreeNode* root, const CFileFilter& filter);

/** The phases in force; XwResetRunPhases puts the stand-ins back. */
extern XwRunPhases g_XwRunPhases;
void XwResetRunPhases();

/** The optional callback that may refuse a run; none is installed here. */
extern bool (*g_pXw_CheckForDependentJobs)(CSyncJob& job, bool automatic, CStringW& errText);
/** When set, the analysis writes the change list to the job log. */
extern bool g_bListChanges;

// ---- the run -------------------------------------------------------------------------

/** The thread body of one run; kind 6 "not run" when it did not get far. */
bool XwRunWorker_Regular(CSyncJob& job, const CFileFilter* extraFilter, ZotTermErr& err, CStringW& errText);
bool XwDoAnalyzeChecks(CSyncJob& job, ZotTermErr& err, CStringW& errText);
bool XwDoAnalyzeActual(CSyncJob& job, const CFileFilter* extraFilter, bool automatic, bool fullAnalysis,
                       bool checkLocks, ZotTermErr& err, CStringW& errText);
bool XwDoSync(CSyncJob& job, ZotTermErr& err, CStringW& errText);
void XwDoTransactionPost(CSyncJob& job, bool synced, bool ok, CStringW errText);

/** Whether two job folders overlap; on true path1 and path2 hold them resolved. */
bool XwIsDependent(CSyncJob& job1, int side1, CSyncJob& job2, int side2, CStringW& path1, CStringW& path2,
                   CSyncJob* fsJob);
bool XwCreateRemoteXwDataFolder(CSyncJob& job, int side, XwFileSys* fs, bool& created, ZotTermErr& err,
                                CStringW& errText);
void XwUpdateFreeSpaceInfo(CSyncJob& job, XwFileSys* fsArray[2]);
void XwCalcRequiredFreeSpace(SyncTreeNode* node, CSyncJob& job);
/** The change-limit decision of an automatic two-way run: true to go on;
 *  false with text 10746 (kind unchanged). Lines go to the job log. */
bool XwCheckChangeLimit(CSyncJob& job, CStringW& errText);
/** The step of transferred bytes after which the free space is refreshed,
 *  from the sides' free space (negative: unknown). */
int64_t XwFreeSpaceStep(const int64_t freeSpace[2]);

/** Ignores the job sink's stop requests for its lifetime. */
class XwIgnoreStopScope
{
public:
    explicit XwIgnoreStopScope(CSyncJob& job);
    ~XwIgnoreStopScope();
    XwIgnoreStopScope(const XwIgnoreStopScope&) = delete;
    XwIgnoreStopScope& operator=(const XwIgnoreStopScope&) = delete;

private:
    CSyncJob& m_job;
};

// ---- actions ---------------------------------------------------------------------------

/**
 * Carries one action out: a program (started with an argument vector; the
 * job variables go into each argument, so a value stays one argument) or an
 * e-mail with the run's result. code is -1 unless something was run or sent.
 */
bool XwSendEmailOrRunProgram(CSyncJob& job, const CStringW& action, bool pre, bool ok, CStringW resultText,
                             const CStringW& logPath, ICopyProgress* progress, int& code, ZotTermErr& err,
                             CStringW& errText);
/** Replaces the job variables in text (nothing without "%"). */
void XwSubstJobVars(CSyncJob& job, const CStringW& resultText, const CStringW& logPath, CStringW& text);
