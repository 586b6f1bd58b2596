#pragma once
// Lock files and in-sync marks. While a job writes a synchronised folder it
// keeps "lock" + extension in the folder's "_xwdata_" (in the local mirror
// for a side without one); other jobs, here or on other computers, refuse
// the folder while it is there. At the end of the run each lock becomes the
// in-sync mark "_insync_v4.xwl" (a clean run) or is deleted.
//
// The lock text is read by other computers and keeps its form: the writer
// stamp "By: <job>.<user>@<computer> at: <local time>", a line feed, and the
// folder's resolved address.
//
// Two runs of one job on one computer carry the same writer, so a lock file
// alone cannot tell a crashed run from a live one. A per-job run lock (the
// platform's cross-process lock, freed by the kernel when its holder dies)
// is held from connecting to the end of the run; a lock file of the same
// writer counts as abandoned only while this run holds the run lock, never
// by its age. The run lock's file is found from the user id alone, so runs
// started with and without a session's environment exclude each other.

#include <chrono>
#include <memory>

#include "synctypes.h"
#include "zot-error.h"
#include "zot-string.h"

class CSyncJob;
class XwFileSys;

/** One lock this run set. */
struct XwLockFile
{
    CStringW m_sFolder;
    int m_nSide = 0;
};

inline constexpr const char16_t* kXwInSyncRel = u"/_xwdata_/_insync_v4.xwl";

/** Makes m_sWriterId (and, with stamp, m_sWriterStamp) of the job. */
void XwMakeWriterTexts(CSyncJob& job, bool stamp);

/** Reads and judges the lock of folder: 1 none, 2 free, 0 foreign, or a
 *  negative failure (see the engine's table); may delete an abandoned one. */
int XwFindLockFile(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder, const CStringA& stamp,
                   const CStringA& writerId, ZotTermErr& err, CStringW& errText);
/** XwFindLockFile, then this run's lock when the folder is free; 1 on success. */
int XwSetLockFile(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder, const CStringA& stamp,
                  const CStringA& writerId, ZotTermErr& err, CStringW& errText);
bool XwDeleteLockFile(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder, ZotTermErr& err,
                      CStringW& errText);
void XwDeleteLockFileNoRc(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder);
/** Moves the lock onto the in-sync mark; failures are logged, the result is true. */
bool XwRenameLockFileToInSync(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder, ZotTermErr& err,
                              CStringW& errText);
/** The analysis-time check of folder (automatic runs take the lock). */
bool XwCheckSetLockFilesAnalyze(CSyncJob& job, int side, SyncTreeNode* node, const CStringW& folder, ZotTermErr& err,
                                CStringW& errText);
/** Takes the lock of folder for writing; recheck also verifies that the
 *  state file is still the one the analysis read. */
bool XwSetLockFileSync(CSyncJob& job, int side, SyncTreeNode* node, const CStringW& folder, bool recheck,
                       ZotTermErr& err, CStringW& errText);
/** Ends every lock of the run: in-sync marks after a clean run, else deleted. */
void XwLockToInSyncFiles(bool ok, CSyncJob& job);

// ---- the per-job run lock ------------------------------------------------------------

/**
 * Held by one run of a job at a time across the user's processes. The wait
 * for it is polled against the job's stop request.
 */
class XwJobRunLock
{
public:
    XwJobRunLock();
    ~XwJobRunLock();
    XwJobRunLock(const XwJobRunLock&) = delete;
    XwJobRunLock& operator=(const XwJobRunLock&) = delete;

    /** Waits for the lock of the job's name; false with the sink's stop
     *  error, or the lock file's error. Logs once when it has to wait. */
    bool Acquire(CSyncJob& job, ZotTermErr& err, CStringW& errText);
    void Release();
    bool IsHeld() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/**
 * Whether a run of the job named jobName holds its run lock now, in any of
 * the user's processes. A free lock is taken and given back at once; a held
 * one is answered after patience, and the probe gives it back as soon as it
 * gets it.
 */
bool XwJobRunLockHeld(const CStringW& jobName, std::chrono::milliseconds patience = std::chrono::milliseconds(300));
