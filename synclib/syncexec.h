#pragma once
// Carrying out a job's actions: the four passes over the item tree (deletes,
// creates, the sync level and the finalizer that saves the state files),
// the pool of worker threads that runs the sync level's file items, each
// with its own connected file systems, the hand-off of items to them, and
// the worker's progress sink, which forwards to the job's.

#include <cstdint>

#include "syncjob.h"
#include "synctypes.h"
#include "zot-copyprogress.h"
#include "zot-lock.h"
#include "zot-string.h"
#include "zot-thread.h"

class XwFileSys;

/** The sink one worker hands its file systems: forwards to the job sink
 *  under the job's lock. */
class CbWorkerProgress : public ICopyProgress
{
public:
    bool cbCopyProgress(bool upload, int64_t bytes, ZotTermErr& err, CStringW& errText) override;
    /** No stop while this sink ignores stops, else the job sink's answer. */
    bool cbShouldStop(ZotTermErr& err, CStringW& errText) const override;
    bool cbIsIgnoringStop() override;
    void cbFsLog(int level, const CStringW& text) override;

    CSyncJob* m_pJob = nullptr;
    SyncTreeNode* m_pNode = nullptr;
    int64_t m_itemBytes = 0;
    std::atomic<int64_t> m_doneBytes{0};
};

/** One worker of the sync level: connects both sides, then runs the items
 *  handed to it one at a time until told to quit or an item fails fatally. */
class CSyncWorkerThread : public ZotThreadImpl<CSyncWorkerThread>
{
public:
    CSyncWorkerThread();
    ~CSyncWorkerThread() override;

    /** Disconnects and returns to the idle state; closes both events. */
    void Init();
    /** The thread body; 0 after a quit or a fatal item, 5 when a side did
     *  not connect, 1, 2 or 3 when an event failed. */
    uint32_t Run();
    /** Disconnects and deletes both file systems (stops ignored meanwhile). */
    void DisconnectAll();

    CSyncJob* m_pJob = nullptr;
    CbWorkerProgress m_progress;
    CStringW m_sLeftUrl, m_sRightUrl;
    XwFileSys* m_fs[2] = {nullptr, nullptr};
    bool m_bFsFailed[2] = {false, false};
    SyncTreeNode* m_pNode = nullptr;
    CStringW m_sNodePath;
    std::atomic<bool> m_bSuccess{false};
    ZotTermErr m_err;
    CStringW m_sErr;
    std::atomic<bool> m_bQuit{false};
    ZotEvent m_evWorkArrived;
    ZotEvent m_evWorkDone;
};

// ---- preparation -------------------------------------------------------------------------

/** Clears the embedded-state mark of subtrees without an action; the number
 *  of nodes below node (node included) whose action in force is not NO_COPY. */
int XwResetEmbeddedForNonNullActions(SyncTreeNode* node, CSyncJob& job);
/** Takes the locks of the state folders to be written, top-down; created
 *  tells per side whether its root "_xwdata_" folder exists. */
bool XwDoLockEmbeddedStates(SyncTreeNode* node, CSyncJob& job, bool rescan, const bool created[2], ZotTermErr& err,
                            CStringW& errText);
/** Zeroes every node's work figures and adds up the work of the actions. */
void XwDoCountBytesOpers(SyncTreeNode* node, CSyncJob& job, uint64_t& bytes, uint32_t& count);

// ---- execution -------------------------------------------------------------------------

/** Runs the four passes; the finalizer always runs. The first error is the one reported. */
bool XwExecuteAll(CSyncJob& job, XwFileSys* fs[2], ZotTermErr& err, CStringW& errText);
bool XwExecuteDeletesLevel(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], ZotTermErr& err,
                           CStringW& errText);
bool XwExecuteCreateLevel(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], int& tasks, ZotTermErr& err,
                          CStringW& errText);
bool XwExecuteNode(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], ZotTermErr& err, CStringW& errText);
bool XwExecuteFinalizerLevel(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], bool completeFolders,
                             ZotTermErr& err, CStringW& errText);
/** Hands node to the first worker that reports ready. */
bool XwExecNodeOnWorker(SyncTreeNode* node, CSyncJob& job, ZotTermErr& err, CStringW& errText);

/** The engine's own phases of a run (XwRunPhases): the locks of the
 *  state folders to be written, and the execution with its byte count. */
bool XwEngineLockEmbeddedStates(CSyncJob& job, bool rescan, const bool created[2], ZotTermErr& err,
                                CStringW& errText);
bool XwEngineExecuteAll(CSyncJob& job, ZotTermErr& err, CStringW& errText);
