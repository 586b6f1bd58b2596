#include "syncitemstate.h"

#include "XwFileSys.h"
#include "syncjob.h"
#include "syncscan.h"
#include "synctext.h"
#include "zot-path.h"
#include "zot-time.h"
#include "zot-trace.h"

namespace {

/** The pair's file-system name for path: its last component, or empty
 *  when that is the pair's own name. */
CStringW FsNameOf(const CSyncPairAndAction& pair, const CStringW& path)
{
    const CStringW leaf = XwGetFileNameOfIntFilePath(path);
    return leaf == pair.m_sName ? CStringW() : leaf;
}

void RequestGen(CSyncPairAndAction& pair, CSyncJob& job, int side)
{
    pair.m_SideData[side].Set(CSyncSideData::kRequestNewGen, true);
    XwAddNewGenerationTag(pair, job, side);
}

/** The destination keeps the exact times it is given. */
bool KeepsTimes(XwFileSys* fs)
{
    return fs->GetBool(XwFileSys::FSP_SETS_FILE_TIME) && !fs->GetConnectInfo().m_bTimeTranslate &&
           !fs->GetBool(XwFileSys::FSP_COARSE_TIMES);
}

bool Within(uint32_t a, uint32_t b, uint32_t slack)
{
    return (a > b ? a - b : b - a) <= slack;
}

CStringW TimeOrAbsent(uint32_t t)
{
    if (t == 0)
        return u"(" + XwSyncText(u"IDS_Sync_NotPresent", u"not present") + u")";
    return CTimeToStrLocalFmtd(CTime(int64_t(t)));
}

/** Refreshes the destination's access-list text and extended-attribute
 *  digest, each when the job compares it and dst's file system has it.
 *  lock: the job lock is held around the pair's change (not the calls). */
void RefreshExtra(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs, int dst, const CStringW& path)
{
    CSyncPairAndAction& pair = node->m_data;
    ZotTermErr err;
    CStringW errText;
    if (job.Opt().m_bCompareACL && fs->GetBool(XwFileSys::FSP_HAS_ACL)) {
        CStringW acl = u"-";
        if (!fs->GetSecurityDescr(path, acl, err, errText)) {
            CStringW line;
            line.Format(u"Post-Copy: Cannot get ACL: %s: %s", fs->GetResolvedURL(path).GetString(),
                        errText.GetString());
            XwJobLog(job, 1, line);
        }
        XwCritSecLock lock(job.m_csProgress);
        pair.Extra()[dst].m_sAcl = acl;
    }
    if (job.Opt().m_bCompareExtendedAttrs && fs->GetBool(XwFileSys::FSP_HAS_EXT_ATTRS)) {
        CStringA digest = "-";
        XwExtAttrMap attrs;
        if (fs->GetExtendedAttrs(path, attrs, err, errText)) {
            digest = XwExtAttrHashA(attrs);
        } else {
            CStringW line;
            line.Format(u"Post-Copy: Cannot get Ext Attrs: %s: %s", fs->GetResolvedURL(path).GetString(),
                        errText.GetString());
            XwJobLog(job, 1, line);
        }
        XwCritSecLock lock(job.m_csProgress);
        pair.Extra()[dst].m_sXAttrHash = digest;
    }
}

bool CurInfoFilled(const CFileInfo& info)
{
    return !info.m_sName.IsEmpty() || info.m_nSize != -1 || info.m_nModTime != 0;
}

} // namespace

void XwSetKnownAbsent(CFileState& state)
{
    state.m_nKind = uint8_t((state.m_nKind & ~FS_KIND_MASK) | FS_FILLED);
    state.m_size.Set(0);
    state.m_timeFile = state.m_timeAccu = 0;
    state.m_attr = 0;
    state.m_sFsName.Empty();
}

void XwAddNewGenerationTag(CSyncPairAndAction& pair, CSyncJob& job, int side)
{
    if (!pair.m_SideData[side].Get(CSyncSideData::kRequestNewGen))
        return;
    pair.m_SideData[side].Set(CSyncSideData::kRequestNewGen, false);
    pair.m_generations[side].AddNewGenTag(CGenerationTag{job.m_side[side].m_newGenTag});
}

bool XwGetNewItemInfoWhenCanceled(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], int src, int dst,
                                  bool& changed, ZotTermErr& err, CStringW& errText)
{
    CSyncPairAndAction& pair = node->m_data;
    const CStringW srcPath = XwGetFullFsPath(node, src);
    CFileInfo info;
    ZotTermErr e2;
    CStringW t2;
    if (!fs[src]->GetInfo(srcPath, info, e2, t2)) {
        if (e2.m_kind == ZotErrNotFound) {
            err = ZotErrGeneral;
            errText = u"Source file disappeared (deleted or renamed) during Sync: " + fs[src]->GetURL(srcPath);
            XwCritSecLock lock(job.m_csProgress);
            XwSetKnownAbsent(pair.m_fstat[src]);
            RequestGen(pair, job, src);
            return true;
        }
        err = e2;
        errText = u"Cannot get source file info after file delete at Sync: " + t2;
        return false;
    }
    XwJobLog(job, 2, u"Source file has changed during Upload to '" + info.StrShort() +
                         u"', so Cancel and retry Upload.");
    XwCritSecLock lock(job.m_csProgress);
    CFileState& S = pair.m_fstat[src];
    S.m_size.Set(info.m_nSize);
    S.m_timeFile = S.m_timeAccu = info.m_nModTime;
    RequestGen(pair, job, src);
    changed = true;
    pair.m_fstatOld[src] = pair.m_fstat[src];
    pair.m_fstatOld[dst] = pair.m_fstat[dst];
    return true;
}

bool XwGetNewItemInfo(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], int src, int dst, bool merge,
                      bool& changed, ZotTermErr& err, CStringW& errText)
{
    changed = false;
    if (!merge && !((src == 0 && dst == 1) || (src == 1 && dst == 0))) {
        ZotAssertFailedLine(__FILE__, __LINE__, src, u"-bad dir-", 0);
        err = ZotErrGeneral;
        errText = u"-bad dir-";
        return false;
    }
    CSyncPairAndAction& pair = node->m_data;
    const CStringW dstPath = XwGetFullFsPath(node, dst);

    // A. The state-merge action.
    if (merge) {
        XwCritSecLock lock(job.m_csProgress);
        MergeGenerations(pair, -1, 0);
        XwAddNewGenerationTag(pair, job, src);
        CFileState& S = pair.m_fstat[src];
        CFileState& D = pair.m_fstat[dst];
        if (!S.IsFilled())
            XwSetKnownAbsent(S);
        const CFTime keepTime = D.m_timeFile;
        D = S;
        D.m_timeFile = keepTime;
        pair.m_generations[dst] = pair.m_generations[src];
        D.m_sFsName = FsNameOf(pair, dstPath);
        pair.m_fstatOld[src] = S;
        pair.m_fstatOld[dst] = D;
        return true;
    }

    const bool anyFolder = pair.m_fstat[0].IsFolder() || pair.m_fstat[1].IsFolder();
    const bool lives = pair.DoesExistOnOne() && !pair.WillBeDeleted();

    // B and C. Folders, deletions and items on neither side.
    if (anyFolder || !lives) {
        if (anyFolder && lives)
            RefreshExtra(node, job, fs[dst], dst, dstPath);
        MergeGenerations(pair, src, src);
        XwAddNewGenerationTag(pair, job, src);
        CFileState& S = pair.m_fstat[src];
        CFileState& D = pair.m_fstat[dst];
        if (!S.IsFilled())
            XwSetKnownAbsent(S);
        D = S;
        pair.m_generations[dst] = pair.m_generations[src];
        D.m_sFsName = anyFolder && lives ? FsNameOf(pair, dstPath) : CStringW();
        pair.m_fstatOld[src] = S;
        pair.m_fstatOld[dst] = D;
        return true;
    }

    // D. A file or a link that exists after the operation.
    XwFileSys* dstFs = fs[dst];
    XwFileSys* srcFs = fs[src];
    CFileInfo I;
    for (int repeats = 0;; ++repeats) {
        if (dstFs->GetInfo(dstPath, I, err, errText))
            break;
        const int32_t a = pair.ActionInForce();
        if ((a == EA_COPY_LEFT_TO_RIGHT || a == EA_COPY_RIGHT_TO_LEFT) &&
            dstFs->GetBool(XwFileSys::FSP_RETRY_ACTIONS) && dstFs->IsConnected() && !dstFs->IsConnectionLost() &&
            repeats < 2) {
            XwJobLog(job, 1, u"Got error, try again: " + errText);
            XwSleepSec(unsigned(repeats + 1));
            continue;
        }
        errText = u"Cannot get file info after Sync: " + errText;
        return false;
    }

    XwCritSecLock lock(job.m_csProgress);
    CFileState& S = pair.m_fstat[src];
    bool destGen = false;
    const bool agree = I.m_nSize == int64_t(S.m_size) && Within(I.m_nModTime, S.m_timeAccu, kXwTimeSlackSecs);
    if (!agree) {
        const CFileInfo& cur = srcFs->m_curInfo;
        if (CurInfoFilled(cur) && (cur.m_nModTime != S.m_timeFile || cur.m_nSize != int64_t(S.m_size))) {
            XwJobLog(job, 2, u"Source file has changed between Analyze and Sync from '" + S.StrUser() + u"' to '" +
                                 cur.StrShort() + u"', noted in source file state");
            S.m_timeFile = S.m_timeAccu = cur.m_nModTime;
            S.m_size.Set(cur.m_nSize);
            pair.m_SideData[src].Set(CSyncSideData::kRequestNewGen, true);
        }
        if (!job.Opt().m_bMove) {
            CFileInfo R;
            if (srcFs->m_bLockedRetryUsed) {
                R = cur;
                XwJobLog(job, 2, u"Source file real info from snapshot is " + R.StrShort());
            } else {
                const CStringW srcPath = XwGetFullFsPath(node, src);
                const bool follow = pair.m_SideData[src].Get(CSyncSideData::kFollowLink);
                lock.Unlock();
                const bool ok = follow ? srcFs->GetLinkTargetInfo(srcPath, R, err, errText)
                                       : srcFs->GetInfo(srcPath, R, err, errText);
                if (!ok) {
                    errText = (follow ? u"Cannot get source link target info after Sync: "
                                      : u"Cannot get source file info after Sync: ") +
                              errText;
                    return false;
                }
                lock.Lock();
            }
            if (R.m_nSize == int64_t(S.m_size) && R.m_nModTime == S.m_timeFile) {
                if (R.m_nSize == I.m_nSize) {
                    if (KeepsTimes(dstFs)) {
                        XwJobLog(job, 2, dstFs->GetURL(dstPath) + u": Destination file mod time did not copy, it is " +
                                             TimeOrAbsent(I.m_nModTime) + u" while it should be " +
                                             TimeOrAbsent(S.m_timeAccu));
                        dstFs->GetConnectInfo().m_bTimeTranslate = true;
                        dstFs->GetConnectInfo().m_bChanged = true;
                        pair.m_fstat[dst].m_timeAccu = S.m_timeAccu;
                    }
                } else {
                    CStringW line;
                    line.Format(u"%s: Destination file changed size after upload from %lld to %lld",
                                dstFs->GetURL(dstPath).GetString(), (long long)int64_t(S.m_size),
                                (long long)I.m_nSize);
                    XwJobLog(job, 2, line);
                    destGen = true;
                }
            } else {
                XwJobLog(job, 2, u"Source file has changed during Sync from '" + S.StrUser() + u"' to '" +
                                     R.StrShort() + u"', will be retried");
                S.m_size.Set(R.m_nSize);
                S.m_timeFile = S.m_timeAccu = R.m_nModTime;
                pair.m_SideData[src].Set(CSyncSideData::kRequestNewGen, true);
                changed = true;
            }
        }
    }

    CFileState& D = pair.m_fstat[dst];
    if (!changed || job.Opt().m_bRetrySyncIfFileChanges) {
        MergeGenerations(pair, src, src);
        XwAddNewGenerationTag(pair, job, src);
        pair.m_generations[dst] = pair.m_generations[src];
        if (destGen)
            RequestGen(pair, job, dst);
        D = S;
        D.m_size.Set(I.m_nSize);
        D.m_timeFile = I.m_nModTime;
        D.m_timeAccu = KeepsTimes(dstFs) && !S.IsLink() ? I.m_nModTime : S.m_timeAccu;
        D.m_sFsName = FsNameOf(pair, dstPath);
    } else {
        MergeGenerations(pair, src, dst);
        RequestGen(pair, job, dst);
        pair.m_generations[src] = pair.m_generations[dst];
        RequestGen(pair, job, src);
        D = S;
        D.m_size.Set(I.m_nSize);
        D.m_timeFile = D.m_timeAccu = I.m_nModTime;
        if (!(int64_t(D.m_timeAccu) < int64_t(S.m_timeAccu) - int64_t(kXwTimeSlackSecs))) {
            const CFTime back = S.m_timeFile - kXwForceRetryBackSecs;
            if (KeepsTimes(dstFs)) {
                D.m_timeFile = D.m_timeAccu = back;
                if (!dstFs->SetFileModTime(dstPath, back, 0, err, errText)) {
                    errText = u"adjusting file mod time: " + errText;
                    return false;
                }
            } else {
                D.m_timeAccu = back;
            }
        }
        XwJobLog(job, 2, u"Destination side file adjusted to '" + D.StrUser() + u"', to force retry");
    }
    pair.m_fstatOld[src] = S;
    pair.m_fstatOld[dst] = D;
    lock.Unlock();

    RefreshExtra(node, job, dstFs, dst, dstPath);
    if (pair.DoesExistOnBoth() && pair.m_pExtra && !pair.m_pExtra[src].m_md5.IsZero())
        pair.Extra()[dst].m_md5 = pair.m_pExtra[src].m_md5;
    return true;
}
