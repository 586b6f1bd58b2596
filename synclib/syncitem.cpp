#include "syncitem.h"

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
    CSyncPairAndAction& d = node->m_data;
    {
        XwCritSecLock lock(job.m_csProgress);
        if (d.m_state == ITEM_SYNCED)
            return true;
    }
    CbJobProgress* jobSink = job.GetProgress();
    const CJobOptions& opt = job.Opt();
    const int32_t action = d.ActionInForce();
    const CStringW analyzeError = d.m_sError;
    int retries = 0;
    int32_t oldState = d.m_state;
    eItemOpCode code = OPC_NONE;
    SyncTreeNode* partner = nullptr;
    bool changed = false;
    // Each attempt starts a new tally: the item counts once, by its last attempt.
    Tally t;
    for (;;) {
        t = Tally();
        code = OPC_NONE;
        partner = nullptr;
        if (XwJobShouldStop(job, err, errText))
            return false;
        {
            XwCritSecLock lock(job.m_csProgress);
            oldState = d.m_state;
            d.m_state = ITEM_SYNCING;
            d.m_sError.Empty();
        }
        changed = false;
        for (int side = 0; side < 2; ++side)
            if (fs[side])
                fs[side]->m_curInfo = CFileInfo();
        if (action != EA_NO_COPY && !job.m_bWorkersStarted) {
            {
                XwCritSecLock lock(job.m_csProgress);
                jobSink->m_itemDoneBytes = 0;
                jobSink->m_itemBytes = d.m_nWorkBytes;
                jobSink->m_sCurrentItem = path;
            }
            jobSink->SyncProgress(false);
        }
        enum { NONE = -1, LEFT = 0, RIGHT = 1, BOTH = 2 } reread = NONE;
        bool retryNow = false;
        switch (action) {
        case EA_NO_COPY:
            d.m_state = ITEM_SYNCED;
            d.m_nFlags &= uint8_t(~PAF_KEEP_LOSER);
            break;
        case EA_COPY_STATE_MERGE_GENS:
            StateCopied(job, d, u"Sync State Merge: ", path, t);
            reread = BOTH;
            break;
        case EA_COPY_STATE_LEFT_TO_RIGHT:
            StateCopied(job, d, u"Copy State LtoR: ", path, t);
            reread = RIGHT;
            break;
        case EA_COPY_STATE_RIGHT_TO_LEFT:
            StateCopied(job, d, u"Copy State RtoL: ", path, t);
            reread = LEFT;
            break;
        case EA_CONFLICT:
            ++t.conflicts;
            job.fwLogComp(2, 0, path + u": unresolved conflict results in No Copy\n");
            break;
        case EA_ERROR:
            job.fwLogComp(2, 0, path + u": Analyze error: " + analyzeError + u"\n");
            break;
        case EA_COPY_LEFT_TO_RIGHT:
        case EA_COPY_RIGHT_TO_LEFT: {
            const int src = action == EA_COPY_LEFT_TO_RIGHT ? 0 : 1;
            const int dst = 1 - src;
            if (!d.m_sMoveOther.IsEmpty() && XwAreBetaFeaturesEnabled()) {
                const CStringW mark = d.m_sMoveOther;
                CStringW lookErr, message;
                partner = MovePartner(job, mark, lookErr);
                if (!partner) {
                    ZOTASSERT(partner);
                    err = ZotErrGeneral;
                    errText = CStringW(u"cannot find the other side of move: ") + lookErr;
                    FailItem(job, d, CStringW(), errText, t);
                    break;
                }
                const CStringW& other = partner->m_data.m_sMoveOther;
                ZOTASSERT(!other.IsEmpty() && (other[0] == u'<' || other[0] == u'>' || other[0] == u'='));
                bool ok = false;
                CStringW to;
                switch (mark[0]) {
                case u'>':
                case u'<': {
                    ItemChanged(job, node);
                    const CStringW mine = XwGetFullFsPath(node, dst);
                    const CStringW theirs = XwGetFullFsPath(partner, dst);
                    const CStringW from = mark[0] == u'>' ? mine : theirs;
                    to = mark[0] == u'>' ? theirs : mine;
                    ok = XwDoFileFolderMove(node, from, to, job, fs, dst, message, err, errText);
                    code = OPC_MOVE;
                    if (ok)
                        d.m_fstat[dst].m_sFsName = FsNameOf(d, to);
                    break;
                }
                case u'=':
                    message = XwSyncText(u"Str_Msg_Action_MoveFileDone", u"Move File %1 <-> %2: already done",
                                         {fs[dst]->GetResolvedURL(XwGetFullFsPath(partner, dst)),
                                          fs[dst]->GetResolvedURL(path)});
                    ok = true;
                    break;
                default:
                    ZOTASSERT(!"bad rename/move code");
                    err = ZotErrGeneral;
                    errText = u"bad rename/move code";
                    break;
                }
                if (ok) {
                    ItemDone(job, d, message, t);
                    reread = dst == 0 ? LEFT : RIGHT;
                } else {
                    FailItem(job, d, message, errText, t);
                }
                XwCritSecLock lock(job.m_csProgress);
                d.m_nFlags |= PAF_TOUCHED;
                break;
            }
            code = d.WillBeDeleted() ? OPC_DELETE : d.m_fstat[dst].Exists() ? OPC_COPY_OVER : OPC_COPY_NEW;
            ItemChanged(job, node);
            int msgCode = 0;
            CStringW message;
            const bool ok = g_pXwDoFileOper(node, job, sink, fs, src, dst, retries > 0, msgCode, message, changed, err,
                                            errText);
            if (d.m_userAction && d.m_userAction != d.m_action)
                message += u" (User Action)";
            if (ok) {
                ItemDone(job, d, message, t);
                reread = dst == 0 ? LEFT : RIGHT;
                break;
            }
            if (changed && opt.m_bRetrySyncIfFileChanges) {
                if (++retries < kMaxAttempts) {
                    retryNow = true;
                    break;
                }
                job.fwLogComp(1, 0, u"Source File keeps changing during Upload, we will not do more than 10 retries.\n");
            }
            {
                XwCritSecLock lock(job.m_csProgress);
                d.m_sError = errText;
                d.m_state = ITEM_SYNC_ERROR;
                ++t.errors;
                CStringW line;
                line.Format(u"%s\n- %s: %s", message.GetString(),
                            XwSyncText(u"Str_Status_SyncError", u"ERROR").GetString(), d.m_sError.GetString());
                job.fwLogComp(1, msgCode, line + u"\n");
            }
            break;
        }
        case EA_NAME_CASE_LEFT_TO_RIGHT:
        case EA_NAME_CASE_RIGHT_TO_LEFT: {
            const int side = action == EA_NAME_CASE_LEFT_TO_RIGHT ? 1 : 0;
            const CStringW from = XwGetFullFsPath(node, side);
            const CStringW to = XwGetFullFsPath(node, 1 - side);
            ItemChanged(job, node);
            CStringW message;
            const bool ok = XwDoFileFolderMove(node, from, to, job, fs, side, message, err, errText);
            message = CStringW(u"Change Name Case: ") + message;
            if (ok) {
                ItemDone(job, d, message, t);
                d.m_fstat[side].m_sFsName = FsNameOf(d, to);
                reread = side == 0 ? LEFT : RIGHT;
            } else {
                FailItem(job, d, message, errText, t);
            }
            XwCritSecLock lock(job.m_csProgress);
            d.m_nFlags |= PAF_TOUCHED;
            code = OPC_MOVE;
            break;
        }
        case EA_TIME_LEFT_TO_RIGHT:
        case EA_TIME_RIGHT_TO_LEFT: {
            const int src = action == EA_TIME_LEFT_TO_RIGHT ? 0 : 1;
            const int dst = 1 - src;
            const CStringW sp = XwGetFullFsPath(node, src);
            const CStringW dp = XwGetFullFsPath(node, dst);
            const CStringW message = XwSyncText(u"Str_Msg_Action_CopyTime", u"Copy Mod Time of %1 to %2",
                                                {fs[src]->GetResolvedURL(sp), fs[dst]->GetResolvedURL(dp)});
            const CFileState& s = d.m_fstat[src];
            const CFileState& ds = d.m_fstat[dst];
            if (s.Exists() && ds.Exists() && s.m_size.Get() == ds.m_size.Get()) {
                ItemChanged(job, node);
                if (XwDoCopyTime(node, sp, dp, job, fs, src, dst, err, errText)) {
                    d.m_fstat[dst].m_sFsName = FsNameOf(d, dp);
                    ItemDone(job, d, message, t);
                    if (opt.m_bCompareExtendedAttrs)
                        XwCopyItemExtendedAttributes(job, fs[src], sp, fs[dst], dp);
                    if (opt.m_bCompareACL)
                        XwCopyItemOwnerAndACL(job, fs[src], sp, fs[dst], dp, sink);
                } else {
                    errText = CStringW(u"copying time: ") + errText;
                    FailItem(job, d, message, errText, t);
                }
            } else {
                err = ZotErrGeneral;
                errText = u"SetModTime: file have different length or one of them is deleted";
                FailItem(job, d, message, errText, t);
            }
            reread = dst == 0 ? LEFT : RIGHT;
            code = OPC_TIME;
            break;
        }
        default: {
            ZOTASSERT(false);
            XwCritSecLock lock(job.m_csProgress);
            d.m_sError = u"Incorrect Action";
            d.m_state = ITEM_SYNC_ERROR;
            ++t.errors;
            break;
        }
        }
        if (retryNow)
            continue;
        if (reread != NONE) {
            const int src = reread == LEFT ? 1 : 0;
            const int dst = reread == LEFT ? 0 : 1;
            if (reread != RIGHT)
                ++t.leftUpdates;
            if (reread != LEFT)
                ++t.rightUpdates;
            bool readChanged = false;
            ZotTermErr e;
            CStringW text;
            if (!XwGetNewItemInfo(node, job, fs, src, dst, reread == BOTH, readChanged, e, text)) {
                XwCritSecLock lock(job.m_csProgress);
                job.fwLogComp(1, 0, text + u"\n");
                d.m_state = ITEM_SYNC_ERROR;
                d.m_sError = text;
                ++t.errors;
                err = e;
                errText = text;
            }
            changed = changed || readChanged;
        }
        if (changed && opt.m_bRetrySyncIfFileChanges) {
            if (++retries < kMaxAttempts)
                continue;
            job.fwLogComp(1, 0, u"File keeps changing during Sync, we will not do more than 10 retries.\n");
        }
        break;
    }

    bool ok;
    {
        XwCritSecLock lock(job.m_csProgress);
        if (d.m_state == ITEM_SYNCING) {
            if (action == EA_CONFLICT || action == EA_ERROR) {
                d.m_state = oldState;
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
        ok = d.m_state != ITEM_SYNC_ERROR;
    }
    if (code != OPC_NONE && !path.IsEmpty())
        XwCloseItemProgress(node, job, fs, code, path, err, ok);
    if (!ok) {
        XwCritSecLock lock(job.m_csProgress);
        d.m_nFlags |= PAF_FAILED;
    }
    if (partner) {
        if (ok) {
            XwApplyDoneNodeOper(partner, job, fs, CStringW(), CStringW());
        } else {
            XwCritSecLock lock(job.m_csProgress);
            partner->m_data.m_state = ITEM_SYNC_ERROR;
            partner->m_data.m_sError = CStringW(u"other: ") + d.m_sError;
            partner->m_data.m_nFlags |= PAF_FAILED;
            ++job.m_nErrors;
        }
    }
    const bool folder = XwIsFolderOnEitherSide(d);
    if (folder && d.DoesExistOnBoth()) {
        if (action == EA_NAME_CASE_RIGHT_TO_LEFT && fs[0]->GetBool(XwFileSys::FSP_CASE_RENAME_FIXUP))
            XwPostProcessFolderCaseRename(job, 0, fs, node);
        else if (action == EA_NAME_CASE_LEFT_TO_RIGHT && fs[1]->GetBool(XwFileSys::FSP_CASE_RENAME_FIXUP))
            XwPostProcessFolderCaseRename(job, 1, fs, node);
    }
    if (folder && d.DoesExistOnOne() && !d.m_sMoveOther.IsEmpty() && d.m_sMoveOther[0] == u'<')
        XwExecChildrenMoves(node, job, fs, true, d.m_state == ITEM_SYNCED, d.m_sError);
    if (XwJobShouldStop(job, err, errText))
        return false;
    if (!job.m_bWorkersStarted && action != EA_NO_COPY && ok) {
        XwCritSecLock lock(job.m_csProgress);
        jobSink->m_completedBytes += d.m_nWorkBytes;
        jobSink->m_itemDoneBytes = 0;
    }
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
        XwFileSys* sfs = fs[opt.m_direction == 1 ? 0 : 1];
        ZOT::CZotList<CFileInfo> list;
        ZotTermErr e;
        CStringW t;
        if (sfs->ListDir(path, list, e, t) && list.GetCount() == 0) {
            const CStringW url = sfs->GetResolvedURL(path);
            if (sfs->DeleteFolder(path, e, t))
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
