#pragma once
// Carrying out one item's action: the copy, move, letter-case rename,
// time copy or state copy, with the item's outcome, the run counters, the
// job-log lines, the retries when the source keeps changing, the re-read of
// the changed side and the item's progress; and the small operations the
// passes call around folders (completion, saving the state files they hold,
// the contents of a moved folder).

#include "synctypes.h"
#include "zot-error.h"
#include "zot-string.h"

class CSyncJob;
class XwFileSys;
class ICopyProgress;

/** What an item's operation did, for closing its progress. */
enum eItemOpCode : int {
    OPC_NONE = 0,
    OPC_COPY_NEW = 1,
    OPC_COPY_OVER = 2,
    OPC_DELETE = 3,
    OPC_MOVE = 5,
    OPC_TIME = 6,
};

/**
 * Carries out node's action in force with fs and sink (the calling
 * thread's). The outcome is recorded on the item and counted once, by its
 * last attempt.
 * @return false only for a stop request or an error kind that stops the
 *         whole job; any other failure is recorded on the item (true)
 */
bool XwExecuteAction(SyncTreeNode* node, const CStringW& path, CSyncJob& job, XwFileSys* fs[2], ICopyProgress* sink,
                     ZotTermErr& err, CStringW& errText);
/** After a folder's contents: its pending action, the emptied source
 *  folder of a one-way move job, or the folder's time and attributes. */
bool XwCompleteFolderSync(SyncTreeNode* node, const CStringW& path, CSyncJob& job, XwFileSys* fs[2], ZotTermErr& err,
                          CStringW& errText);
/** Saves the state files node holds; failures are logged and counted. Always true. */
bool XwSaveStuffOnSyncLevel(SyncTreeNode* node, const CStringW& path, CSyncJob& job, XwFileSys* fs[2],
                            ZotTermErr& err, CStringW& errText);
/** Settles an item that another item's operation carried out. */
void XwApplyDoneNodeOper(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], const CStringW& path1,
                         const CStringW& path2);
/** Settles the items below a folder moved by its "<" item (done) or fails them. */
void XwExecChildrenMoves(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], bool top, bool done,
                         const CStringW& errText);
/** Re-reads the untouched items below a folder whose letter case changed on side. */
void XwPostProcessFolderCaseRename(CSyncJob& job, int side, XwFileSys* fs[2], SyncTreeNode* node);
/** Moves a file or folder on side; message describes the move. */
bool XwDoFileFolderMove(SyncTreeNode* node, const CStringW& from, const CStringW& to, CSyncJob& job, XwFileSys* fs[2],
                        int side, CStringW& message, ZotTermErr& err, CStringW& errText);
/** Ends an item's transfer progress; refreshes the free space now and then. */
void XwCloseItemProgress(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], eItemOpCode code, const CStringW& path,
                         const ZotTermErr& err, bool ok);

/** Either side of the pair is a folder. */
bool XwIsFolderOnEitherSide(const CSyncPairAndAction& d);
/** The job sink's stop answer, under the job lock. */
bool XwJobShouldStop(CSyncJob& job, ZotTermErr& err, CStringW& errText);

/** The copy operation XwExecuteAction calls; tests put a scripted one in. */
using XwDoFileOperFn = bool (*)(SyncTreeNode* node, CSyncJob& job, ICopyProgress* sink, XwFileSys* fs[2], int src,
                                int dst, bool retry, int& msgCode, CStringW& message, bool& changedSource,
                                ZotTermErr& err, CStringW& errText);
extern XwDoFileOperFn g_pXwDoFileOper;
