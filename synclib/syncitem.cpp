#include "syncitem.h"

#include "UnixFileSys.h"
#include "XwFileSys.h"
#include "XwFsTransfer.h"
#include "syncjob.h"
#include "syncfileop.h"
#include "syncitemstate.h"
#include "syncrun.h"
#include "syncstate.h"
#include "synctext.h"
#include "zot-path.h"
#include "zot-ticket.h"
#include "zot-trace.h"
#include "zot-url.h"

XwDoFileOperFn g_pXwDoFileOper = XwDoFileOper;

namespace {

constexpr int kMaxAttempts = 10;

/** The counts one attempt adds to the run counters. */
struct Tally
{
    int synced = 0;
    int changed = 0;
    int errors = 0;
    int conflicts = 0;
    int leftUpdates = 0;
    int rightUpdates = 0;
};

void ItemChanged(CSyncJob& job, SyncTreeNode* node)
{
    XwCritSecLock lock(job.m_csProgress);
    job.GetProgress()->ItemChanged(node, false);
}

/** The last name of path, or empty when it is the item's own name. */
CStringW FsNameOf(const CSyncPairAndAction& d, const CStringW& path)
{
    const CStringW name = XwGetFileNameOfIntFilePath(path);
    return name == d.m_sName ? CStringW() : name;
}

/** The partner a move mark names, looked up under the tree lock. */
SyncTreeNode* MovePartner(CSyncJob& job, const CStringW& mark, CStringW& lookErr)
{
    if (mark.GetLength() < 2) {
        lookErr = u"LookupByPath: empty name";
        return nullptr;
    }
    XwCritSecLock lock(job.m_csTree);
    return job.GetTree()->LookupByPath(mark.Mid(1), nullptr, lookErr);
}

void FailItem(CSyncJob& job, CSyncPairAndAction& d, const CStringW& message, const CStringW& errText, Tally& t)
{
    XwCritSecLock lock(job.m_csProgress);
    d.m_sError = errText;
    job.fwLogComp(1, 0, message + u"\n- ERROR: " + d.m_sError + u"\n");
    d.m_state = ITEM_SYNC_ERROR;
    ++t.errors;
}

void ItemDone(CSyncJob& job, CSyncPairAndAction& d, const CStringW& message, Tally& t)
{
    XwCritSecLock lock(job.m_csProgress);
    job.fwLogComp(2, 0, message + u"\n");
    d.m_state = ITEM_SYNCED;
    d.m_nFlags &= uint8_t(~PAF_KEEP_LOSER);
    ++t.synced;
    ++t.changed;
}

void StateCopied(CSyncJob& job, CSyncPairAndAction& d, const char16_t* what, const CStringW& path, Tally& t)
{
    d.m_state = ITEM_SYNCED;
    d.m_nFlags &= uint8_t(~PAF_KEEP_LOSER);
    ++t.synced;
    job.fwLogComp(3, 0, CStringW(what) + path + u"\n");
}


/** Which sides an attempt re-reads after its operation. */
enum class Reread { None, Left, Right, Both };

Reread RereadOf(int side)
{
    return side == 0 ? Reread::Left : Reread::Right;
}

/** One call of XwExecuteAction: the item, where it runs, and what holds across its attempts. */
struct ItemRun
{
    ItemRun(SyncTreeNode* n, const CStringW& p, CSyncJob& j, XwFileSys* f[2], ICopyProgress* s)
        : node(n), d(n->m_data), path(p), job(j), fs(f), sink(s), jobSink(j.GetProgress()), opt(j.Opt()),
          action(d.ActionInForce()), analyzeError(d.m_sError)
    {
    }

    SyncTreeNode* node;
    CSyncPairAndAction& d;
    const CStringW& path;
    CSyncJob& job;
    XwFileSys** fs;
    ICopyProgress* sink;
    CbJobProgress* jobSink;
    const CJobOptions& opt;
    const int32_t action;
    // Taken before the first attempt clears the item's error.
    const CStringW analyzeError;
    int retries = 0;
};

/** What one attempt did; the item ends with what its last attempt did. */
struct Attempt
{
    Tally t;
    int32_t oldState = 0; // the item's state when the attempt began
    eItemOpCode code = OPC_NONE;
    SyncTreeNode* partner = nullptr; // the other item of a move, settled after the last attempt
    bool changed = false;            // a side changed while the attempt ran
    Reread reread = Reread::None;
    bool retryNow = false; // the copy failed as its source changed: try again without re-reading
};

bool IsAlreadySynced(CSyncJob& job, const CSyncPairAndAction& d)
{
    XwCritSecLock lock(job.m_csProgress);
    return d.m_state == ITEM_SYNCED;
}

/** Shows the item as the job's current one, with none of its bytes done yet. */
void OpenItemProgress(ItemRun& r)
{
    {
        XwCritSecLock lock(r.job.m_csProgress);
        r.jobSink->m_itemDoneBytes = 0;
        r.jobSink->m_itemBytes = r.d.m_nWorkBytes;
        r.jobSink->m_sCurrentItem = r.path;
    }
    r.jobSink->SyncProgress(false);
}

/**
 * Marks the item syncing with no error and drops the volumes' last file
 * information; on the job thread it also opens the item's progress.
 * @return the state the item had before
 */
int32_t BeginAttempt(ItemRun& r)
{
    int32_t oldState;
    {
        XwCritSecLock lock(r.job.m_csProgress);
        oldState = r.d.m_state;
        r.d.m_state = ITEM_SYNCING;
        r.d.m_sError.Empty();
    }
    for (int side = 0; side < 2; ++side)
        if (r.fs[side])
            r.fs[side]->m_curInfo = CFileInfo();
    if (r.action != EA_NO_COPY && !r.job.m_bWorkersStarted)
        OpenItemProgress(r);
    return oldState;
}

/**
 * The move marked on the item, made on side dst: ">" moves this item's path
 * to its partner's, "<" the partner's path to this item's, "=" finds it
 * already done. The partner is settled after the attempts, by the outcome.
 */
void MoveItem(ItemRun& r, Attempt& a, int dst, ZotTermErr& err, CStringW& errText)
{
    CSyncJob& job = r.job;
    CSyncPairAndAction& d = r.d;
    const CStringW mark = d.m_sMoveOther;
    CStringW lookErr, message;
    a.partner = MovePartner(job, mark, lookErr);
    if (!a.partner) {
        ZOTASSERT(a.partner);
        err = ZotErrGeneral;
        errText = CStringW(u"cannot find the other side of move: ") + lookErr;
        FailItem(job, d, CStringW(), errText, a.t);
        return;
    }
    const CStringW& other = a.partner->m_data.m_sMoveOther;
    ZOTASSERT(!other.IsEmpty() && (other[0] == u'<' || other[0] == u'>' || other[0] == u'='));
    bool ok = false;
    switch (mark[0]) {
    case u'>':
    case u'<': {
        ItemChanged(job, r.node);
        const CStringW mine = XwGetFullFsPath(r.node, dst);
        const CStringW theirs = XwGetFullFsPath(a.partner, dst);
        const CStringW from = mark[0] == u'>' ? mine : theirs;
        const CStringW to = mark[0] == u'>' ? theirs : mine;
        ok = XwDoFileFolderMove(r.node, from, to, job, r.fs, dst, message, err, errText);
        a.code = OPC_MOVE;
        if (ok)
            d.m_fstat[dst].m_sFsName = FsNameOf(d, to);
        break;
    }
    case u'=':
        message = XwSyncText(u"Str_Msg_Action_MoveFileDone", u"Move File %1 <-> %2: already done",
                             {r.fs[dst]->GetResolvedURL(XwGetFullFsPath(a.partner, dst)),
                              r.fs[dst]->GetResolvedURL(r.path)});
        ok = true;
        break;
    default:
        ZOTASSERT(!"bad rename/move code");
        err = ZotErrGeneral;
        errText = u"bad rename/move code";
        break;
    }
    if (ok) {
        ItemDone(job, d, message, a.t);
        a.reread = RereadOf(dst);
    } else {
        FailItem(job, d, message, errText, a.t);
    }
    XwCritSecLock lock(job.m_csProgress);
    d.m_nFlags |= PAF_TOUCHED;
}

/**
 * The copy, or the delete, of the item from src to dst by the copy
 * operation. A failed copy whose source changed under it asks for another
 * attempt at once, up to kMaxAttempts in all.
 */
void CopyItem(ItemRun& r, Attempt& a, int src, int dst, ZotTermErr& err, CStringW& errText)
{
    CSyncJob& job = r.job;
    CSyncPairAndAction& d = r.d;
    a.code = d.WillBeDeleted() ? OPC_DELETE : d.m_fstat[dst].Exists() ? OPC_COPY_OVER : OPC_COPY_NEW;
    ItemChanged(job, r.node);
    int msgCode = 0;
    CStringW message;
    const bool ok = g_pXwDoFileOper(r.node, job, r.sink, r.fs, src, dst, r.retries > 0, msgCode, message, a.changed,
                                    err, errText);
    if (d.m_userAction && d.m_userAction != d.m_action)
        message += u" (User Action)";
    if (ok) {
        ItemDone(job, d, message, a.t);
        a.reread = RereadOf(dst);
        return;
    }
    if (a.changed && r.opt.m_bRetrySyncIfFileChanges) {
        if (++r.retries < kMaxAttempts) {
            a.retryNow = true;
            return;
        }
        job.fwLogComp(1, 0, u"Source File keeps changing during Upload, we will not do more than 10 retries.\n");
    }
    XwCritSecLock lock(job.m_csProgress);
    d.m_sError = errText;
    d.m_state = ITEM_SYNC_ERROR;
    ++a.t.errors;
    CStringW line;
    line.Format(u"%s\n- %s: %s", message.GetString(), XwSyncText(u"Str_Status_SyncError", u"ERROR").GetString(),
                d.m_sError.GetString());
    job.fwLogComp(1, msgCode, line + u"\n");
}

/** Gives the other side's name its letter case by a move on that side. */
void RenameLetterCase(ItemRun& r, Attempt& a, ZotTermErr& err, CStringW& errText)
{
    CSyncJob& job = r.job;
    CSyncPairAndAction& d = r.d;
    const int side = r.action == EA_NAME_CASE_LEFT_TO_RIGHT ? 1 : 0;
    const CStringW from = XwGetFullFsPath(r.node, side);
    const CStringW to = XwGetFullFsPath(r.node, 1 - side);
    ItemChanged(job, r.node);
    CStringW message;
    const bool ok = XwDoFileFolderMove(r.node, from, to, job, r.fs, side, message, err, errText);
    message = CStringW(u"Change Name Case: ") + message;
    if (ok) {
        ItemDone(job, d, message, a.t);
        d.m_fstat[side].m_sFsName = FsNameOf(d, to);
        a.reread = RereadOf(side);
    } else {
        FailItem(job, d, message, errText, a.t);
    }
    XwCritSecLock lock(job.m_csProgress);
    d.m_nFlags |= PAF_TOUCHED;
    a.code = OPC_MOVE;
}

/**
 * Copies the modification time, and the extended attributes and the ACL
 * when the job compares them, to a destination of the same length. The
 * destination is re-read whether or not the copy succeeded.
 */
void CopyModTime(ItemRun& r, Attempt& a, ZotTermErr& err, CStringW& errText)
{
    CSyncJob& job = r.job;
    CSyncPairAndAction& d = r.d;
    XwFileSys** fs = r.fs;
    const int src = r.action == EA_TIME_LEFT_TO_RIGHT ? 0 : 1;
    const int dst = 1 - src;
    const CStringW sp = XwGetFullFsPath(r.node, src);
    const CStringW dp = XwGetFullFsPath(r.node, dst);
    const CStringW message = XwSyncText(u"Str_Msg_Action_CopyTime", u"Copy Mod Time of %1 to %2",
                                        {fs[src]->GetResolvedURL(sp), fs[dst]->GetResolvedURL(dp)});
    const CFileState& s = d.m_fstat[src];
    const CFileState& ds = d.m_fstat[dst];
    if (s.Exists() && ds.Exists() && s.m_size.Get() == ds.m_size.Get()) {
        ItemChanged(job, r.node);
        if (XwDoCopyTime(r.node, sp, dp, job, fs, src, dst, err, errText)) {
            d.m_fstat[dst].m_sFsName = FsNameOf(d, dp);
            ItemDone(job, d, message, a.t);
            if (r.opt.m_bCompareExtendedAttrs)
                XwCopyItemExtendedAttributes(job, fs[src], sp, fs[dst], dp);
            if (r.opt.m_bCompareACL)
                XwCopyItemOwnerAndACL(job, fs[src], sp, fs[dst], dp, r.sink);
        } else {
            errText = CStringW(u"copying time: ") + errText;
            FailItem(job, d, message, errText, a.t);
        }
    } else {
        err = ZotErrGeneral;
        errText = u"SetModTime: file have different length or one of them is deleted";
        FailItem(job, d, message, errText, a.t);
    }
    a.reread = RereadOf(dst);
    a.code = OPC_TIME;
}

void FailUnknownAction(ItemRun& r, Attempt& a)
{
    ZOTASSERT(false);
    XwCritSecLock lock(r.job.m_csProgress);
    r.d.m_sError = u"Incorrect Action";
    r.d.m_state = ITEM_SYNC_ERROR;
    ++a.t.errors;
}

/** Carries out the item's action once; a records the outcome. */
void CarryOutAction(ItemRun& r, Attempt& a, ZotTermErr& err, CStringW& errText)
{
    CSyncJob& job = r.job;
    CSyncPairAndAction& d = r.d;
    switch (r.action) {
    case EA_NO_COPY:
        d.m_state = ITEM_SYNCED;
        d.m_nFlags &= uint8_t(~PAF_KEEP_LOSER);
        break;
    case EA_COPY_STATE_MERGE_GENS:
        StateCopied(job, d, u"Sync State Merge: ", r.path, a.t);
        a.reread = Reread::Both;
        break;
    case EA_COPY_STATE_LEFT_TO_RIGHT:
        StateCopied(job, d, u"Copy State LtoR: ", r.path, a.t);
        a.reread = Reread::Right;
        break;
    case EA_COPY_STATE_RIGHT_TO_LEFT:
        StateCopied(job, d, u"Copy State RtoL: ", r.path, a.t);
        a.reread = Reread::Left;
        break;
    case EA_CONFLICT:
        ++a.t.conflicts;
        job.fwLogComp(2, 0, r.path + u": unresolved conflict results in No Copy\n");
        break;
    case EA_ERROR:
        job.fwLogComp(2, 0, r.path + u": Analyze error: " + r.analyzeError + u"\n");
        break;
    case EA_COPY_LEFT_TO_RIGHT:
    case EA_COPY_RIGHT_TO_LEFT: {
        const int src = r.action == EA_COPY_LEFT_TO_RIGHT ? 0 : 1;
        const int dst = 1 - src;
        if (!d.m_sMoveOther.IsEmpty() && XwAreBetaFeaturesEnabled())
            MoveItem(r, a, dst, err, errText);
        else
            CopyItem(r, a, src, dst, err, errText);
        break;
    }
    case EA_NAME_CASE_LEFT_TO_RIGHT:
    case EA_NAME_CASE_RIGHT_TO_LEFT:
        RenameLetterCase(r, a, err, errText);
        break;
    case EA_TIME_LEFT_TO_RIGHT:
    case EA_TIME_RIGHT_TO_LEFT:
        CopyModTime(r, a, err, errText);
        break;
    default:
        FailUnknownAction(r, a);
        break;
    }
}

/**
 * Reads the item again on the sides the attempt changed and counts the
 * updates; a failed read fails the item, and a side found changed
 * meanwhile marks the attempt changed.
 */
void RereadChangedSides(ItemRun& r, Attempt& a, ZotTermErr& err, CStringW& errText)
{
    const int src = a.reread == Reread::Left ? 1 : 0;
    const int dst = a.reread == Reread::Left ? 0 : 1;
    if (a.reread != Reread::Right)
        ++a.t.leftUpdates;
    if (a.reread != Reread::Left)
        ++a.t.rightUpdates;
    bool readChanged = false;
    ZotTermErr e;
    CStringW text;
    if (!XwGetNewItemInfo(r.node, r.job, r.fs, src, dst, a.reread == Reread::Both, readChanged, e, text)) {
        XwCritSecLock lock(r.job.m_csProgress);
        r.job.fwLogComp(1, 0, text + u"\n");
        r.d.m_state = ITEM_SYNC_ERROR;
        r.d.m_sError = text;
        ++a.t.errors;
        err = e;
        errText = text;
    }
    a.changed = a.changed || readChanged;
}

/** An item that changed during its attempt gets another when the job asks
 *  for it, up to kMaxAttempts in all. */
bool RetryChangedItem(ItemRun& r, bool changed)
{
    if (!changed || !r.opt.m_bRetrySyncIfFileChanges)
        return false;
    if (++r.retries < kMaxAttempts)
        return true;
    r.job.fwLogComp(1, 0, u"File keeps changing during Sync, we will not do more than 10 retries.\n");
    return false;
}

/**
 * Attempts the item's action until an attempt needs no other; last holds
 * what that attempt did.
 * @return false when the job is asked to stop before an attempt
 */
bool RunAttempts(ItemRun& r, Attempt& last, ZotTermErr& err, CStringW& errText)
{
    for (;;) {
        // Each attempt starts a new tally: the item counts once, by its last attempt.
        last = Attempt();
        if (XwJobShouldStop(r.job, err, errText))
            return false;
        last.oldState = BeginAttempt(r);
        {
            // The attempt's calls on local sides check each held folder once.
            UnixFileSys::ItemScope scope;
            CarryOutAction(r, last, err, errText);
            if (!last.retryNow && last.reread != Reread::None)
                RereadChangedSides(r, last, err, errText);
        }
        if (last.retryNow)
            continue;
        if (!RetryChangedItem(r, last.changed))
            return true;
    }
}

/**
 * Ends the item's syncing state and adds the last attempt's tally to the
 * job's counters.
 * @return the item did not fail
 */
bool SettleAndCount(ItemRun& r, const Attempt& last)
{
    CSyncJob& job = r.job;
    CSyncPairAndAction& d = r.d;
    Tally t = last.t;
    XwCritSecLock lock(job.m_csProgress);
    if (d.m_state == ITEM_SYNCING) {
        // A conflict or an analysis error is only reported: the item keeps
        // its state. Any other action that settled nothing failed.
        if (r.action == EA_CONFLICT || r.action == EA_ERROR) {
            d.m_state = last.oldState;
        } else {
            d.m_state = ITEM_SYNC_ERROR;
            ++t.errors;
        }
    }
    job.m_nSyncedOK += t.synced;
    job.m_nSyncChanged += t.changed;
    job.m_nErrors += t.errors;
    job.m_nConflicts += t.conflicts;
    job.m_nLeftUpdates += t.leftUpdates;
    job.m_nRightUpdates += t.rightUpdates;
    return d.m_state != ITEM_SYNC_ERROR;
}

void MarkFailed(CSyncJob& job, CSyncPairAndAction& d)
{
    XwCritSecLock lock(job.m_csProgress);
    d.m_nFlags |= PAF_FAILED;
}

/** The partner of a move: settled when the move succeeded, failed with it otherwise. */
void SettleMovePartner(ItemRun& r, SyncTreeNode* partner, bool ok)
{
    if (ok) {
        XwApplyDoneNodeOper(partner, r.job, r.fs, CStringW(), CStringW());
        return;
    }
    XwCritSecLock lock(r.job.m_csProgress);
    partner->m_data.m_state = ITEM_SYNC_ERROR;
    partner->m_data.m_sError = CStringW(u"other: ") + r.d.m_sError;
    partner->m_data.m_nFlags |= PAF_FAILED;
    ++r.job.m_nErrors;
}

/**
 * After a folder's action: the items below a letter-case rename are re-read
 * where the volume needs it, and the contents of a folder moved by its "<"
 * item are settled or failed with it.
 */
void FollowUpFolder(ItemRun& r)
{
    CSyncPairAndAction& d = r.d;
    if (!XwIsFolderOnEitherSide(d))
        return;
    if (d.DoesExistOnBoth()) {
        if (r.action == EA_NAME_CASE_RIGHT_TO_LEFT && r.fs[0]->GetBool(XwFileSys::FSP_CASE_RENAME_FIXUP))
            XwPostProcessFolderCaseRename(r.job, 0, r.fs, r.node);
        else if (r.action == EA_NAME_CASE_LEFT_TO_RIGHT && r.fs[1]->GetBool(XwFileSys::FSP_CASE_RENAME_FIXUP))
            XwPostProcessFolderCaseRename(r.job, 1, r.fs, r.node);
    }
    if (d.DoesExistOnOne() && !d.m_sMoveOther.IsEmpty() && d.m_sMoveOther[0] == u'<')
        XwExecChildrenMoves(r.node, r.job, r.fs, true, d.m_state == ITEM_SYNCED, d.m_sError);
}

/** Counts the item's work as done in the job's progress. */
void AddItemBytesDone(ItemRun& r)
{
    XwCritSecLock lock(r.job.m_csProgress);
    r.jobSink->m_completedBytes += r.d.m_nWorkBytes;
    r.jobSink->m_itemDoneBytes = 0;
}

} // namespace

bool XwIsFolderOnEitherSide(const CSyncPairAndAction& d)
{
    return d.m_fstat[0].IsFolder() || d.m_fstat[1].IsFolder();
}

bool XwJobShouldStop(CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    XwCritSecLock lock(job.m_csProgress);
    return job.GetProgress()->cbShouldStop(err, errText);
}

bool XwExecuteAction(SyncTreeNode* node, const CStringW& path, CSyncJob& job, XwFileSys* fs[2], ICopyProgress* sink,
                     ZotTermErr& err, CStringW& errText)
{
    if (IsAlreadySynced(job, node->m_data))
        return true;
    ItemRun r(node, path, job, fs, sink);
    Attempt last;
    if (!RunAttempts(r, last, err, errText))
        return false;
    const bool ok = SettleAndCount(r, last);
    if (last.code != OPC_NONE && !path.IsEmpty())
        XwCloseItemProgress(node, job, fs, last.code, path, err, ok);
    if (!ok)
        MarkFailed(job, r.d);
    if (last.partner)
        SettleMovePartner(r, last.partner, ok);
    FollowUpFolder(r);
    if (XwJobShouldStop(job, err, errText))
        return false;
    if (!job.m_bWorkersStarted && r.action != EA_NO_COPY && ok)
        AddItemBytesDone(r);
    return ok || !ZotErrFullStop(err);
}

void XwCloseItemProgress(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], eItemOpCode, const CStringW&,
                         const ZotTermErr&, bool ok)
{
    CbJobProgress* p = job.GetProgress();
    p->SyncProgress(false);
    bool refresh = false;
    {
        XwCritSecLock lock(job.m_csProgress);
        node->m_data.m_nCopyPercent = -1;
        if (ok && job.m_bTrackFreeSpace && p->m_pOwner && p->m_nFreeSpaceStep != 0 &&
            p->m_lastDoneBytes - p->m_freeSpaceCheckedAt >= p->m_nFreeSpaceStep) {
            p->m_freeSpaceCheckedAt = p->m_lastDoneBytes;
            refresh = true;
        }
    }
    ItemChanged(job, node);
    if (refresh)
        XwUpdateFreeSpaceInfo(job, fs);
}

void XwApplyDoneNodeOper(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], const CStringW&, const CStringW&)
{
    CSyncPairAndAction& d = node->m_data;
    ItemChanged(job, node);
    const int src = d.ActionInForce() == EA_COPY_LEFT_TO_RIGHT ? 0 : 1;
    bool changed = false;
    ZotTermErr err;
    CStringW text;
    const bool ok = XwGetNewItemInfo(node, job, fs, src, 1 - src, false, changed, err, text);
    {
        XwCritSecLock lock(job.m_csProgress);
        if (!ok) {
            job.fwLogComp(1, 0, text + u"\n");
            d.m_state = ITEM_SYNC_ERROR;
            d.m_sError = text;
            ++job.m_nErrors;
        } else {
            d.m_state = ITEM_SYNCED;
            d.m_nFlags &= uint8_t(~PAF_KEEP_LOSER);
            ++job.m_nSyncedOK;
            ++job.m_nSyncChanged;
            if (!job.m_bWorkersStarted) {
                job.GetProgress()->m_completedBytes += d.m_nWorkBytes;
                job.GetProgress()->m_itemDoneBytes = 0;
            }
        }
    }
    XwCloseItemProgress(node, job, fs, OPC_MOVE, node->GetFullPath(), err, ok);
}

void XwExecChildrenMoves(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], bool top, bool done,
                         const CStringW& errText)
{
    CSyncPairAndAction& d = node->m_data;
    if (!d.DoesExistOnOne())
        return;
    CStringW lookErr;
    SyncTreeNode* partner = MovePartner(job, d.m_sMoveOther, lookErr);
    if (!partner) {
        ZOTASSERT(partner);
        return;
    }
    if (!top) {
        if (done) {
            XwApplyDoneNodeOper(node, job, fs, CStringW(), CStringW());
            XwApplyDoneNodeOper(partner, job, fs, CStringW(), CStringW());
        } else {
            XwCritSecLock lock(job.m_csProgress);
            for (SyncTreeNode* n : {node, partner}) {
                n->m_data.m_state = ITEM_SYNC_ERROR;
                n->m_data.m_sError = CStringW(u"parent folder: ") + errText;
                n->m_data.m_nFlags |= PAF_FAILED;
                ++job.m_nErrors;
            }
        }
    }
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        XwExecChildrenMoves(c, job, fs, false, done, errText);
}

void XwPostProcessFolderCaseRename(CSyncJob& job, int side, XwFileSys* fs[2], SyncTreeNode* node)
{
    CSyncPairAndAction& d = node->m_data;
    if (node != job.GetTree() && !d.IsExcluded() && d.ActionInForce() == EA_NO_COPY) {
        d.m_SideData[side].Set(CSyncSideData::kRequestNewGen, true);
        bool changed = false;
        ZotTermErr err;
        CStringW text;
        if (!XwGetNewItemInfo(node, job, fs, 1 - side, side, false, changed, err, text)) {
            XwCritSecLock lock(job.m_csProgress);
            job.fwLogComp(1, 0, text + u"\n");
            d.m_state = ITEM_SYNC_ERROR;
            d.m_sError = text;
            ++job.m_nErrors;
        }
    }
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        XwPostProcessFolderCaseRename(job, side, fs, c);
}

bool XwDoFileFolderMove(SyncTreeNode* node, const CStringW& from, const CStringW& to, CSyncJob&, XwFileSys* fs[2],
                        int side, CStringW& message, ZotTermErr& err, CStringW& errText)
{
    XwFileSys* f = fs[side];
    const CSyncPairAndAction& d = node->m_data;
    if (d.m_fstat[0].IsFolder() || d.m_fstat[1].IsFolder()) {
        message = XwSyncText(u"Str_Msg_Action_MoveFolder", u"Move Folder %1 -> %2",
                             {f->GetResolvedURL(from), f->GetResolvedURL(to)});
        return XwFsMoveFolder(f, from, to, err, errText);
    }
    message = XwSyncText(u"Str_Msg_Action_MoveFile", u"Move File %1 -> %2",
                         {f->GetResolvedURL(from), f->GetResolvedURL(to)});
    return f->MoveFile(from, to, err, errText);
}

bool XwCompleteFolderSync(SyncTreeNode* node, const CStringW& path, CSyncJob& job, XwFileSys* fs[2], ZotTermErr& err,
                          CStringW& errText)
{
    CSyncPairAndAction& d = node->m_data;
    if (path.IsEmpty() || d.IsExcluded())
        return true;
    if (d.m_nFlags & PAF_FOLDER_PENDING) {
        if (XwJobShouldStop(job, err, errText))
            return false;
        if (!XwExecuteAction(node, path, job, fs, job.GetProgress(), err, errText))
            return false;
    }
    const CJobOptions& opt = job.Opt();
    const bool bothFolders = d.DoesExistOnBoth() && d.m_fstat[0].IsFolder() && d.m_fstat[1].IsFolder();
    if (opt.m_direction != 0 && opt.m_bMove && opt.m_bDeleteEmptyFolders && bothFolders) {
        const int source = opt.m_direction == 1 ? 0 : 1;
        XwFileSys* sfs = fs[source];
        // Spelled as the source side spells it: a name kept on disk in
        // another normalisation form than the tree's is found all the same.
        const CStringW onDisk = XwGetFullFsPath(node, source);
        ZOT::CZotList<CFileInfo> list;
        ZotTermErr e;
        CStringW t;
        if (sfs->ListDir(onDisk, list, e, t) && list.GetCount() == 0) {
            const CStringW url = sfs->GetResolvedURL(onDisk);
            if (sfs->DeleteFolder(onDisk, e, t))
                job.fwLogComp(2, 0, CStringW(u"Deleted source folder ") + url + u"\n");
            else
                job.fwLogComp(1, 0, CStringW(u"Deleting source folder: ") + url + u": " + t + u"\n");
        }
        return true;
    }
    if (opt.m_direction == 0 || !d.DoesExistOnBoth())
        return true;
    bool touched = false;
    for (SyncTreeNode* c = node->m_pFirstChild; c && !touched; c = c->m_pNext)
        touched = c->m_data.m_nFlags & PAF_TOUCHED;
    if (!touched)
        return true;
    const int src = opt.m_direction == 2 ? 1 : 0;
    const int dst = 1 - src;
    const CStringW p = XwGetFullFsPath(node, src);
    bool normalised = false;
    const CStringW n = XwNormalizePath(p, normalised);
    if (fs[dst]->GetBool(XwFileSys::FSP_SETS_FOLDER_TIME)) {
        job.fwLogComp(3, 0, CStringW(u"Close Modified Folder (mod-time, acl): ") + path + u"\n");
        uint32_t modTime = 0, creTime = 0;
        ZotTermErr e;
        CStringW t;
        if (fs[src]->GetFolderModTime(p, modTime, creTime, e, t) &&
            !fs[dst]->SetFolderModTime(n, modTime, creTime, e, t))
            job.fwLogComp(1, 0, CStringW(u"Closing Folder: Cannot set mod time: ") + t + u"\n");
    }
    XwCopyItemAttributes(job, d.m_fstat[src], fs[src], p, fs[dst], n, node, job.GetProgress());
    return true;
}

bool XwSaveStuffOnSyncLevel(SyncTreeNode* node, const CStringW&, CSyncJob& job, XwFileSys* fs[2], ZotTermErr&,
                            CStringW&)
{
    for (int side = 0; side < 2; ++side) {
        if (!fs[side] || (node != job.GetTree() && node->m_data.m_SideData[side].m_bits < 0x40))
            continue;
        const CStringW folder = XwGetFullFsPath(node, side);
        ZotTermErr e;
        CStringW t;
        if (!XwSaveStateFileInFolder(job, side, node, folder, e, t)) {
            XwCritSecLock lock(job.m_csProgress);
            job.fwLogComp(1, 0,
                          XwSyncText(u"Str_Status_SaveStateFile", u"Save State File %1", {folder}) + u"\n- ERROR: " +
                              t + u"\n");
            ++job.m_nErrors;
        }
    }
    return true;
}
