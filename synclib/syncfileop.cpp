/*
 * Carries out one copy action between two sides: it deletes an item, makes a folder, copies a link
 * or copies a file's body, and then copies times, attributes, owner and access list. XwDoFileOper
 * chooses the branch from the source state stored in the node and clears or keeps the old
 * destination item through XwDeleteDest. Links and files share the steps after the branch, where a
 * failed time or attribute copy is only logged, and a one-way move deletes its source after those
 * steps. Two recursive or looping helpers at the end work on the saved area: one records its files
 * in a database, the other removes folders that have become empty.
 */
#include "syncfileop.h"

#include "XwFileSys.h"
#include "XwFsTransfer.h"
#include "syncitemstate.h"
#include "syncjob.h"
#include "syncrecycle.h"
#include "synctext.h"
#include "xw-url.h"
#include "zot-hash.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-ticket.h"
#include "zot-trace.h"
#include "zot-url.h"
#include "zot-utf.h"

namespace {

// The pattern must hold two string placeholders, which are filled in order, a first and then b.
CStringW Fmt2(const char16_t* pattern, const CStringW& a, const CStringW& b)
{
    CStringW s;
    s.Format(pattern, a.GetString(), b.GetString());
    return s;
}

void JobLog1(CSyncJob& job, const CStringW& text)
{
    XwJobLog(job, 1, text);
}

/** The destination's file-system name: the last component of path, or
 *  empty when it is the item's own name. */
void SetDestFsName(CSyncPairAndAction& pair, int dst, const CStringW& path)
{
    // With m_sName "a.txt", the path "/d/a.txt" leaves m_sFsName empty, while "/d/a_.txt" stores
    // "a_.txt". Empty therefore means "same as the item's name", not "unknown".
    const CStringW leaf = XwGetFileNameOfIntFilePath(path);
    if (leaf == pair.m_sName)
        pair.m_fstat[dst].m_sFsName.Empty();
    else
        pair.m_fstat[dst].m_sFsName = leaf;
}

// Takes the two arguments that depend on the item from the node: the stored destination state, and
// PAF_KEEP_LOSER as the wish to keep the old file whatever the job's version options say.
bool DeleteDestOf(CSyncJob& job, int dst, XwFileSys* dstFs, const CStringW& oldDst, SyncTreeNode* node,
                  XwKeptThen then, ZotTermErr& err, CStringW& errText)
{
    CSyncPairAndAction& pair = node->m_data;
    return XwDeleteDest(job, dst, dstFs, oldDst, node, pair.m_fstat[dst], (pair.m_nFlags & PAF_KEEP_LOSER) != 0,
                        then, err, errText);
}

/** The temporary file of a transfer to n: its name depends on n alone, so
 *  every attempt for that destination writes the same file. */
CStringW TempFileFor(CSyncJob& job, int dst, XwFileSys* dstFs, const CStringW& n)
{
    // The hash covers the whole path, not just the last component, because files from many folders
    // can share one temporary folder: "/a/x.txt" and "/b/x.txt" must not write to the same
    // temporary file. The hexadecimal form also keeps characters of the original name out of the
    // temporary one.
    const CStringW name = CStringW(XwMd5HashAsHexStr(QvUnicodeToUtf8(n))) + XwGetTempFileExt(*dstFs);
    // For n "/docs/a.txt" the file goes to "/docs/" plus the hashed name when the side may hold no
    // "_xwdata_" folder or its file system asks for a neighbour of the target; otherwise it goes
    // to "/_xwdata_/" plus the same name.
    if (job.Opt().m_sideOpt[dst].m_bNoXwData || dstFs->GetBool(XwFileSys::FSP_TEMP_BESIDE_TARGET))
        return XwGetFolderPathOfIntFilePath(n) + u"/" + name;
    return CStringW(u"/_xwdata_/") + name;
}

// Both settings are needed: with m_direction 0 the move option has no effect here and the source
// stays.
bool OneWayMove(const CSyncJob& job)
{
    return job.Opt().m_direction != 0 && job.Opt().m_bMove;
}

/**
 * Whether a file on the local disk was written while its body was read: a
 * program that rewrites it in place meanwhile leaves a body that is no
 * version of the file. A server's body arrives as one reply whose length
 * its transfer checks, so only local sources are looked at.
 */
class SourceWatch
{
public:
    void Begin(XwFileSys* fs, const CStringW& path)
    {
        // A source that is not local leaves m_watching false, and Changed then answers false
        // without another look.
        if (!fs->GetBool(XwFileSys::FSP_IS_LOCAL))
            return;
        ZotTermErr e;
        CStringW t;
        // A failed first look also leaves the watch off: without a stamp to compare with, the copy
        // goes ahead and is not rejected for that reason. The error is kept local and does not
        // reach the caller.
        m_watching = fs->GetChangeStamp(path, m_before, e, t);
    }
    /**
     * A file whose name is gone was read whole through its open handle, and
     * its copy lands; one that cannot be looked at otherwise counts as
     * changed.
     */
    bool Changed(XwFileSys* fs, const CStringW& path) const
    {
        if (!m_watching)
            return false;
        XwChangeStamp after;
        ZotTermErr e;
        CStringW t;
        if (!fs->GetChangeStamp(path, after, e, t))
            return e.m_kind != ZotErrNotFound;
        return !(after == m_before);
    }

private:
    bool m_watching = false;
    XwChangeStamp m_before;
};

} // namespace

// ---- attribute copies -------------------------------------------------------------

namespace {

// The single test for whether attributes are to be copied. XwDoFileOper asks it as well, before it
// reads time and attributes together, so both places must keep using the same answer.
bool AttributesCopied(const CSyncJob& job, const CFileState& srcState, XwFileSys* srcFs, XwFileSys* dstFs)
{
    if (!job.Opt().m_bCopyAttrs || srcState.m_attr == 0 || !srcState.Exists())
        return false;
    if (!srcFs->GetBool(XwFileSys::FSP_HAS_ATTRIBUTES) || !dstFs->GetBool(XwFileSys::FSP_HAS_ATTRIBUTES))
        return false;
    // The two sides must agree on the kind of attributes: both native or both not. A mixed pair is
    // refused, since the raw value is handed over without any conversion.
    return srcFs->GetBool(XwFileSys::FSP_NATIVE_ATTRIBUTES) == dstFs->GetBool(XwFileSys::FSP_NATIVE_ATTRIBUTES);
}

/** What one read of a copied file's source gave for the time and the
 *  attribute copies after its transfer, which would each read the same
 *  item a moment apart. */
struct SourceLook
{
    uint32_t modTime = 0;
    uint32_t creTime = 0;
    uint32_t attrs = 0;
};

/** XwCopyItemAttributes, with the source's attributes already read when
 *  known is given. */
void CopyAttributes(CSyncJob& job, const CFileState& srcState, XwFileSys* srcFs, const CStringW& srcPath,
                    XwFileSys* dstFs, const CStringW& dstPath, ICopyProgress* progress, const SourceLook* known)
{
    if (!AttributesCopied(job, srcState, srcFs, dstFs))
        return;
    ZotTermErr err;
    CStringW errText;
    // A given look supplies the value and the source is not read again; its attrs must therefore
    // come from a read that succeeded.
    uint32_t attrs = known ? known->attrs : 0;
    // Without this return, a failed read would go on to set the initial 0 on the destination.
    if (!known && !srcFs->GetAttributes(srcPath, attrs, err, errText)) {
        if (progress)
            progress->cbFsLog(1, Fmt2(u"Cannot get Attrs of file %s: %s", srcFs->GetResolvedURL(srcPath), errText));
        return;
    }
    // The order of the operands matters: SetAttributes comes first so that it runs even when
    // progress is null. Only the log line depends on progress.
    if (!dstFs->SetAttributes(dstPath, attrs, err, errText) && progress)
        progress->cbFsLog(1, Fmt2(u"Cannot set Attrs of file %s: %s", dstFs->GetResolvedURL(dstPath), errText));
}

} // namespace

void XwCopyItemAttributes(CSyncJob& job, const CFileState& srcState, XwFileSys* srcFs, const CStringW& srcPath,
                          XwFileSys* dstFs, const CStringW& dstPath, SyncTreeNode*, ICopyProgress* progress)
{
    // The null look makes the copy read the attributes itself. XwDoFileOper uses this form for
    // folders, while links and files call CopyAttributes directly so that they can pass a look.
    CopyAttributes(job, srcState, srcFs, srcPath, dstFs, dstPath, progress, nullptr);
}

void XwCopyItemExtendedAttributes(CSyncJob& job, XwFileSys* srcFs, const CStringW& srcPath, XwFileSys* dstFs,
                                  const CStringW& dstPath)
{
    // The option and the support of both file systems are all required; if one is lacking, the
    // call does nothing and logs nothing.
    if (!job.Opt().m_bCopyExtAttrs || !srcFs->GetBool(XwFileSys::FSP_HAS_EXT_ATTRS) ||
        !dstFs->GetBool(XwFileSys::FSP_HAS_EXT_ATTRS))
        return;
    ZotTermErr err;
    CStringW errText;
    XwExtAttrMap attrs;
    // After a failed read the destination keeps the extended attributes it has, instead of being
    // given an empty or partial map.
    if (!srcFs->GetExtendedAttrs(srcPath, attrs, err, errText)) {
        JobLog1(job, Fmt2(u"ERROR: Cannot get folder Extended Attrs: %s: %s", srcFs->GetResolvedURL(srcPath),
                          errText));
        return;
    }
    if (!dstFs->SetExtendedAttrs(dstPath, attrs, err, errText))
        JobLog1(job, Fmt2(u"ERROR: Cannot set folder Extended Attrs: %s: %s", dstFs->GetResolvedURL(dstPath),
                          errText));
}

void XwCopyItemOwnerAndACL(CSyncJob& job, XwFileSys* srcFs, const CStringW& srcPath, XwFileSys* dstFs,
                           const CStringW& dstPath, ICopyProgress* progress)
{
    ZotTermErr err;
    CStringW errText;
    // Owner and access list are independent: a failure of the owner copy is logged and the access
    // list is still tried. The owner's failures go to progress and need it to be non-null.
    if (job.Opt().m_bCopyOwner && srcFs->GetBool(XwFileSys::FSP_HAS_OWNER) &&
        dstFs->GetBool(XwFileSys::FSP_HAS_OWNER)) {
        CStringW owner;
        if (!srcFs->GetFileOwner(srcPath, owner, err, errText)) {
            if (progress)
                progress->cbFsLog(2, Fmt2(u"ERROR: Cannot get Owner of folder %s: %s",
                                          srcFs->GetResolvedURL(srcPath), errText));
        } else if (!dstFs->SetFileOwner(dstPath, owner, err, errText) && progress) {
            progress->cbFsLog(2, Fmt2(u"ERROR: Cannot set Owner of folder %s: %s", dstFs->GetResolvedURL(dstPath),
                                      errText));
        }
    }
    // Failures in this part go to the job's own log, so they are written even when progress is
    // null.
    if (job.Opt().m_bCopyACL && srcFs->GetBool(XwFileSys::FSP_HAS_ACL) && dstFs->GetBool(XwFileSys::FSP_HAS_ACL)) {
        CStringW acl;
        if (!srcFs->GetSecurityDescr(srcPath, acl, err, errText))
            JobLog1(job, Fmt2(u"ERROR: Cannot get folder ACL: %s: %s", srcFs->GetResolvedURL(srcPath), errText));
        else if (!dstFs->SetSecurityDescr(dstPath, acl, err, errText))
            JobLog1(job, Fmt2(u"ERROR: Cannot set folder ACL: %s: %s", dstFs->GetResolvedURL(dstPath), errText));
    }
}

// ---- times --------------------------------------------------------------------------

bool XwDoCopyTime(SyncTreeNode* node, const CStringW& srcPath, const CStringW& dstPath, CSyncJob& job,
                  XwFileSys* fs[2], int src, int dst, ZotTermErr& err, CStringW& errText)
{
    (void)job;
    const CSyncPairAndAction& pair = node->m_data;
    const CFileState& S = pair.m_fstat[src];
    XwFileSys* srcFs = fs[src];
    XwFileSys* dstFs = fs[dst];
    // No file system here can set a link's own time (property 45).
    if (S.IsLink() ? !dstFs->GetBool(45) : !dstFs->GetBool(XwFileSys::FSP_SETS_FILE_TIME))
        return true;
    // Both start at 0, and the last branch below fills only modTime, so a creTime of 0 reaches
    // SetFileModTime when no creation time was taken from the source.
    uint32_t modTime = 0, creTime = 0;
    // When the link is followed, the time belongs to the target and not to the link itself, so it
    // is read through the target's info.
    if (pair.m_SideData[src].Get(CSyncSideData::kFollowLink)) {
        CFileInfo info;
        if (!srcFs->GetLinkTargetInfo(srcPath, info, err, errText)) {
            errText = u"XwDoCopyTime Cannot get source link target info: " + errText;
            return false;
        }
        modTime = info.m_nModTime;
        creTime = info.m_nCreTime;
    } else if (srcFs->GetBool(XwFileSys::FSP_SETS_FILE_TIME)) {
        if (!srcFs->GetFileModTime(srcPath, modTime, creTime, err, errText))
            return false;
    } else {
        CFileInfo info;
        if (!srcFs->GetInfo(srcPath, info, err, errText))
            return false;
        modTime = info.m_nModTime;
        // m_timeAccu replaces the listed time only while size and time still match the stored
        // state, because it was recorded for that version. With a stored size of 100, m_timeFile
        // 5000 and m_timeAccu 4990, an unchanged file gives 4990; if the file now has size 101 and
        // time 6000, the result is 6000.
        if (info.m_nSize == int64_t(S.m_size) && info.m_nModTime == S.m_timeFile)
            modTime = S.m_timeAccu;
    }
    return dstFs->SetFileModTime(dstPath, modTime, creTime, err, errText);
}

// ---- removing a destination item ------------------------------------------------------

bool XwDeleteDest(CSyncJob& job, int side, XwFileSys* fs, const CStringW& path, SyncTreeNode* node,
                  const CFileState& state, bool keep, XwKeptThen then, ZotTermErr& err, CStringW& errText)
{
    // Tested before the folder case, so a link is removed as a link and its path is never listed
    // or deleted as a folder.
    if (state.IsLink()) {
        if (!fs->DeleteLink(path, err, errText)) {
            errText = u"cannot delete destination link: " + errText;
            return false;
        }
        return true;
    }
    if (state.IsFolder()) {
        // This folder, matched without regard to case, is the one exception to the rule that a
        // folder must be empty: it is removed with all it holds. Its contents are the temporary
        // and saved files of the synchronisation, which are not decided on one by one.
        if (XwGetFileNameOfIntFilePath(path).CompareNoCase(u"_xwdata_") == 0) {
            if (!XwRecursiveFolderDeleteFS(fs, path, job.GetProgress(), err, errText)) {
                errText = u"Cannot delete _xwdata_ folder: " + errText;
                return false;
            }
            // The parent no longer holds a state folder on this side.
            if (node && node->m_pParent)
                node->m_pParent->m_data.m_SideData[side].SetOrigin(0);
            return true;
        }
        // Some file systems delete a folder with all it holds (WebDAV's
        // DELETE of a collection): the run removes a folder only once it
        // has seen it empty, so nothing it did not decide to delete goes.
        ZOT::CZotList<CFileInfo> left;
        if (!fs->ListDir(path, left, err, errText)) {
            errText = u"Cannot delete folder: " + errText;
            return false;
        }
        if (left.GetCount() != 0) {
            // The listing succeeded, so err carries no failure from it and needs a kind of its own
            // before the refusal is returned.
            err = ZotErrGeneral;
            errText.Format(u"Cannot delete folder: it still holds %d items", int(left.GetCount()));
            return false;
        }
        if (!fs->DeleteFolder(path, err, errText)) {
            errText = u"Cannot delete folder: " + errText;
            return false;
        }
        return true;
    }
    // Tested before the value of then, so that a file about to be overwritten is still handed to
    // the bins first. The value is passed on because what the bins may do with the file depends on
    // whether it is removed, overwritten or replaced next.
    if (keep || job.Opt().m_bSavePrevVers || job.Opt().m_bSavePastVers)
        return XwMoveFileToRecycleHistoryBin(job, side, fs, path, keep, then, err, errText);
    if (then != XwKeptThen::Removed)
        return true;
    if (!fs->DeleteFile(path, err, errText)) {
        errText = u"Cannot delete destination file: " + errText;
        return false;
    }
    return true;
}

// ---- the file operation -------------------------------------------------------------------

bool XwDoFileOper(SyncTreeNode* node, CSyncJob& job, ICopyProgress* progress, XwFileSys* fs[2], int src, int dst,
                  bool retry, int& msgCode, CStringW& message, bool& changedSource, ZotTermErr& err,
                  CStringW& errText)
{
    if (!node)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pNode", 0);
    if (src == dst)
        ZotAssertFailedLine(__FILE__, __LINE__, src, u"nSrc != nDst", 0);
    // Set ahead of the first return, so that the caller never sees the code of an earlier item
    // after a failure.
    msgCode = XW_FILEOP_NONE;
    if (!node) {
        err = ZotErrGeneral;
        errText = u"Bad DoFileOp";
        return false;
    }
    XwFileSys* srcFs = fs[src];
    XwFileSys* dstFs = fs[dst];
    srcFs->m_curInfo.Empty();
    CSyncPairAndAction& pair = node->m_data;
    // S is a copy, while D refers to the node's own state: what SetDestFsName or the
    // changed-source branch writes to pair.m_fstat[dst] is visible through D at once.
    const CFileState S = pair.m_fstat[src];
    const CFileState& D = pair.m_fstat[dst];
    const CStringW srcPath = XwGetFullFsPath(node, src);
    const CStringW oldDst = XwGetFullFsPath(node, dst);
    bool normChanged = false;
    // n is where the new item goes and oldDst is where the present one lies. They can differ, and
    // then writing n does not touch the old item, which has to be removed under its own name.
    const CStringW n = XwNormalizePath(srcPath, normChanged);

    // 1. Deletion.
    if (!S.Exists()) {
        const char16_t* what = nullptr;
        if (D.IsFolder())
            what = u"IDS_Sync_Msg_Action_DeleteFolder";
        else if (D.Exists())
            what = u"IDS_Sync_Msg_Action_DeleteFile";
        // Neither side has the item, so there is nothing to delete and the action itself is wrong.
        // It is reported as an error, not counted as done.
        if (!what) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"Bad DoFileOp", 0);
            err = ZotErrGeneral;
            errText = u"Bad DoFileOp";
            return false;
        }
        const CStringW label = D.IsFolder() ? CLocalizedString(what, u"Delete Folder")
                                            : CLocalizedString(what, u"Delete File");
        // The message and its code are filled in before the attempt, so that a failed operation
        // can also be described by the caller.
        message.Format(u"%s '%s'", label.GetString(), dstFs->GetResolvedURL(oldDst).GetString());
        msgCode = XW_FILEOP_DELETE;
        if (!DeleteDestOf(job, dst, dstFs, oldDst, node, XwKeptThen::Removed, err, errText))
            return false;
        // Reached only after the removal succeeded; a failed deletion leaves the flag as it was.
        pair.m_nFlags |= PAF_TOUCHED;
        return true;
    }

    // 2. Folder creation.
    if (S.IsFolder()) {
        message.Format(u"%s '%s'", CLocalizedString(u"IDS_Sync_Msg_Action_CreateFolder", u"Create Folder").GetString(),
                       dstFs->GetResolvedURL(n).GetString());
        msgCode = XW_FILEOP_CREATE_COPY;
        // A file or link in the way is removed before the folder is made. If a folder is already
        // there, XwDeleteDest accepts it only when it is empty, "_xwdata_" excepted.
        if (D.Exists() && !DeleteDestOf(job, dst, dstFs, oldDst, node, XwKeptThen::Removed, err, errText))
            return false;
        if (!dstFs->MakeFolder(n, err, errText)) {
            errText = u"Cannot create folder: " + errText;
            return false;
        }
        CStringW postText;
        if (!dstFs->PostCopyFolderOperations(srcPath, postText)) {
            errText = postText;
            return false;
        }
        XwCopyItemExtendedAttributes(job, srcFs, srcPath, dstFs, n);
        XwCopyItemOwnerAndACL(job, srcFs, srcPath, dstFs, n, progress);
        if (srcFs->GetBool(XwFileSys::FSP_SETS_FOLDER_TIME) && dstFs->GetBool(XwFileSys::FSP_SETS_FOLDER_TIME)) {
            uint32_t modTime = 0, creTime = 0;
            // Unlike the extended attributes, owner and attributes of the folder, a failure to
            // read or set its time fails the whole operation, and the flag and name below are then
            // not updated.
            if (!srcFs->GetFolderModTime(srcPath, modTime, creTime, err, errText) ||
                !dstFs->SetFolderModTime(n, modTime, creTime, err, errText))
                return false;
        }
        XwCopyItemAttributes(job, S, srcFs, srcPath, dstFs, n, node, progress);
        SetDestFsName(pair, dst, n);
        pair.m_nFlags |= PAF_TOUCHED;
        return true;
    }

    // 3. Link or file.
    const bool existsD = D.Exists();
    const CStringW srcAddr = srcFs->GetResolvedURL(srcPath);
    const CStringW dstAddr = dstFs->GetResolvedURL(n);
    const bool nameDiffers = n != oldDst;
    if (S.IsLink()) {
        message = Fmt2(u"Copy Link '%s' -> '%s'", srcAddr, dstAddr);
        msgCode = XW_FILEOP_LINK;
        // Checked before the destination is touched, so a link that cannot be copied leaves the
        // old item in place.
        if (!srcFs->GetBool(XwFileSys::FSP_HAS_LINKS) || !dstFs->GetBool(XwFileSys::FSP_HAS_LINKS)) {
            errText = u"copy link not supported, set 'Job -> Options -> Advanced -> Links' to 'Ignore' or "
                      u"'Drill Down' to avoid copying links";
            return false;
        }
        if (existsD && !DeleteDestOf(job, dst, dstFs, oldDst, node, XwKeptThen::Removed, err, errText))
            return false;
        // The link is made anew from its target text. What it points to is neither read nor
        // copied.
        CStringW target;
        bool isFolder = false;
        if (!srcFs->GetLinkInfo(srcPath, target, isFolder, err, errText)) {
            errText = u"cannot get link target: " + errText;
            return false;
        }
        if (!dstFs->CreateLink(n, target, err, errText)) {
            errText = u"cannot create link: " + errText;
            return false;
        }
        pair.m_nFlags |= PAF_TOUCHED;
    } else {
        // The source can be the program's own log. It is closed before the watch on the source
        // begins, since a line written to it during the transfer would count as a change and fail
        // the copy.
        if (srcAddr == g_lf.GetLocalLogPath())
            g_lf.Close(true);
        const CStringW label =
            existsD ? CLocalizedString(u"IDS_Sync_Msg_Action_CopyOver", u"Copy Over")
                    : CLocalizedString(u"IDS_Sync_Msg_Action_CopyNew", u"Copy New");
        message.Format(u"%s '%s' -> '%s'", label.GetString(), srcAddr.GetString(), dstAddr.GetString());
        msgCode = XW_FILEOP_CREATE_COPY;

        bool byOption = false;
        const bool useTemp = job.UseTempFiles(dst, byOption);
        CStringW target = n;
        // With a temporary file, the old item is left alone until the body has arrived. Without
        // one, it must be kept or removed now, because the transfer writes straight to n. A retry
        // skips this: the first attempt has already dealt with the old item, and what lies there
        // may be part of a broken transfer that must not be kept as a version. Overwritten fits
        // only when the names are equal; otherwise the transfer would leave the old item beside
        // the new one.
        if (useTemp)
            target = TempFileFor(job, dst, dstFs, n);
        else if (existsD && !retry &&
                 !DeleteDestOf(job, dst, dstFs, oldDst, node,
                               nameDiffers ? XwKeptThen::Removed : XwKeptThen::Overwritten, err, errText))
            return false;

        // The path is set only for the duration of the transfer, and both writes to it hold
        // m_csProgress, which guards the progress fields shared with other code.
        if (progress) {
            XwCritSecLock lock(job.m_csProgress);
            progress->m_sUploadSrcPath = XwConvertOfficalUrlToDisplay(srcAddr);
        }
        // Assigned for every file, also with false, so that the setting of an earlier copy from
        // the same file system does not carry over. The option applies only from a local source to
        // a destination that is not local.
        srcFs->m_bOption[1] = srcFs->GetBool(XwFileSys::FSP_IS_LOCAL) && !dstFs->GetBool(XwFileSys::FSP_IS_LOCAL)
                                  ? job.Opt().m_bUberUnlocked
                                  : false;
        int64_t size = S.m_size;
        SourceWatch watch;
        // The first stamp has to be taken before the transfer opens the source; taken later, it
        // would already include a write made in between and the change would go unseen.
        watch.Begin(srcFs, srcPath);
        bool copied = XwFsCopyFile(srcFs, srcPath, dstFs, target, oldDst, size, err, errText);
        bool cancelled = false;
        if (progress) {
            XwCritSecLock lock(job.m_csProgress);
            // Reads the stop request and clears it in one step, so that a request meant for this
            // file does not cancel the next one.
            cancelled = progress->m_bStopBySrcChange.exchange(false);
            progress->m_sUploadSrcPath.Empty();
        }
        if (copied && watch.Changed(srcFs, srcPath)) {
            // What was read may hold the start of one version and the end
            // of the next: through a temporary file it never takes the
            // destination's place, and the old body there is neither kept
            // nor replaced by it.
            copied = false;
            // Sends this case through the same handling as a transfer stopped because its source
            // changed, which looks at the item again and sets changedSource.
            cancelled = true;
            err = ZotErrGeneral;
            errText = u"the source file changed while it was read: " + srcAddr;
            // Cleaning up uses its own error variables, so that a failure there does not replace
            // the reason given to the caller.
            ZotTermErr e2;
            CStringW t2;
            CFileInfo landed;
            if (useTemp) {
                // The result is ignored: if the file remains, a later attempt for n gets the same
                // name from TempFileFor and writes to it again.
                dstFs->DeleteFile(target, e2, t2);
            } else if (dstFs->GetInfo(n, landed, e2, t2) && landed.IsFileOrLinkToFile() && !landed.IsLink()) {
                // Written straight over the destination, the body is already
                // there: it is recorded as the destination's state, so that
                // the next run sees the source's change alone and copies the
                // file again, instead of taking the body for an edit of the
                // destination that might win over the source.
                XwCritSecLock lock(job.m_csProgress);
                CFileState& landedState = pair.m_fstat[dst];
                landedState.SetFileInit(landed.m_nModTime, landed.m_nSize, landed.m_nAttrs);
                landedState.m_sFsName.Empty();
                SetDestFsName(pair, dst, n);
            }
        }
        // An ordinary failure does not remove the temporary file here. The destination under n is
        // untouched in that case, because the rename comes later.
        if (!copied) {
            errText = (useTemp ? u"Error copying file: " : u"Copying file: ") + errText;
            if (cancelled)
                XwGetNewItemInfoWhenCanceled(node, job, fs, src, dst, changedSource, err, errText);
            return false;
        }
        if (useTemp) {
            // A file of the same name stays whole until the rename puts the
            // new body over it in one step: a run that dies in between leaves
            // the old body, which the next run replaces again, never an
            // absent file that it would take for a deletion.
            // An earlier attempt through the temporary file stopped before
            // this point, so the destination still holds the body to keep,
            // retry or not.
            const bool replace = !nameDiffers && !D.IsLink() && !D.IsFolder();
            // Replaced is used only when the rename lands on the old file itself. If the names
            // differ, the rename would leave the old file beside the new one, and a link or a
            // folder is not a file body that can be replaced in place, so these are removed first.
            if (existsD &&
                !DeleteDestOf(job, dst, dstFs, oldDst, node, replace ? XwKeptThen::Replaced : XwKeptThen::Removed,
                              err, errText))
                return false;
            if (!dstFs->MoveFile(target, n, err, errText)) {
                errText = u"Cannot rename temp file to destination file: " + errText;
                return false;
            }
        }
        // Runs on the final name, after any rename. A failure returns before the source of a
        // one-way move could be deleted.
        CStringW postText;
        if (!dstFs->PostCopyFileOperations(n, postText)) {
            errText = postText;
            return false;
        }
    }

    // Post-copy steps.
    XwCopyItemExtendedAttributes(job, srcFs, srcPath, dstFs, n);
    XwCopyItemOwnerAndACL(job, srcFs, srcPath, dstFs, n, progress);
    // known stays null until one read has given both time and attributes; CopyAttributes then
    // reads the source itself.
    SourceLook look;
    const SourceLook* known = nullptr;
    {
        // A link is always tried, and XwDoCopyTime decides whether the destination can set its
        // time. When both file systems have FSP_MOVE_KEEPS_TIME, the step runs only if the
        // creation time is wanted too. In other cases it depends on whether the destination can
        // set file times.
        bool copyTime;
        if (S.IsLink())
            copyTime = true;
        else if (srcFs->GetBool(XwFileSys::FSP_MOVE_KEEPS_TIME) && dstFs->GetBool(XwFileSys::FSP_MOVE_KEEPS_TIME))
            copyTime = job.Opt().m_bCopyCreateTime;
        else
            copyTime = dstFs->GetBool(XwFileSys::FSP_SETS_FILE_TIME);
        // A file whose time is read from the source as the file system
        // gives it (no link followed) and whose attributes are copied too
        // has both read in one look. When that look fails, each step reads
        // again and reports its own failure.
        if (copyTime && !S.IsLink() && !pair.m_SideData[src].Get(CSyncSideData::kFollowLink) &&
            srcFs->GetBool(XwFileSys::FSP_SETS_FILE_TIME) && dstFs->GetBool(XwFileSys::FSP_SETS_FILE_TIME) &&
            AttributesCopied(job, S, srcFs, dstFs)) {
            ZotTermErr e1;
            CStringW t1;
            if (srcFs->GetTimesAndAttributes(srcPath, look.modTime, look.creTime, look.attrs, e1, t1)) {
                known = &look;
                // Cleared as soon as the read succeeds, even if setting the time then fails: the
                // failure is logged once and the general path below does not try again.
                copyTime = false;
                ZotTermErr e2;
                CStringW t2;
                if (!dstFs->SetFileModTime(n, look.modTime, look.creTime, e2, t2)) {
                    errText = u"copying mod time: " + t2;
                    JobLog1(job, errText);
                }
            }
        }
        // The body or link is already in place, so a failure here is logged and the operation
        // still succeeds. errText can hold this text although the result is true, so the result
        // decides, not the text.
        if (copyTime) {
            ZotTermErr e2;
            CStringW t2;
            if (!XwDoCopyTime(node, srcPath, n, job, fs, src, dst, e2, t2)) {
                errText = (S.IsLink() ? u"copying linkmod time: " : u"copying mod time: ") + t2;
                JobLog1(job, errText);
            }
        }
    }
    CopyAttributes(job, S, srcFs, srcPath, dstFs, n, progress, known);
    // Set before the source is deleted, because the destination has changed even if that deletion
    // fails and the function returns false.
    pair.m_nFlags |= PAF_TOUCHED;
    // The source goes only after the new item is in place and its properties have been tried,
    // since those steps still read from srcPath.
    if (OneWayMove(job)) {
        const bool ok = S.IsLink() ? srcFs->DeleteLink(srcPath, err, errText)
                                   : srcFs->DeleteFile(srcPath, err, errText);
        if (!ok) {
            errText = u"Deleting source file: " + errText;
            return false;
        }
        // Added only after the deletion succeeded, so the message does not claim a move that was
        // left half done.
        message += u" AND delete source file";
    }
    SetDestFsName(pair, dst, n);
    return true;
}

// ---- the saved area ---------------------------------------------------------------------

bool XwSetPrevSyncTimeInit(const CStringW& path, CSyncJob& job, int side, uint32_t time, XwRecycledDB& db,
                           ZotTermErr& err, CStringW& errText)
{
    // A side that is not connected has a null file system here; the check turns that into an error
    // before it is used for listing.
    if (!job.m_fs[side]) {
        err = ZotErrGeneral;
        errText = u"XwSetPrevSyncTimeInit: side not connected";
        return false;
    }
    return XwSetPrevSyncTimeInitFs(job.m_fs[side], path, time, db, err, errText);
}

bool XwSetPrevSyncTimeInitFs(XwFileSys* fs, const CStringW& path, uint32_t time, XwRecycledDB& db, ZotTermErr& err,
                             CStringW& errText)
{
    return XwSetPrevSyncTimeInitIn(fs, kXwSavedRel, path, time, db, err, errText);
}

bool XwSetPrevSyncTimeInitIn(XwFileSys* fs, const CStringW& saved, const CStringW& path, uint32_t time,
                             XwRecycledDB& db, ZotTermErr& err, CStringW& errText)
{
    ZOT::CZotList<CFileInfo> list;
    // path is relative to the saved area, and so are the database keys. With saved
    // "/_xwdata_/_saved_" and path "/docs", the listing reads "/_xwdata_/_saved_/docs" and a file
    // "a.txt" in it is recorded as "/docs/a.txt".
    if (!fs->ListDir(saved + path, list, err, errText))
        return false;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& info = list.GetNext(pos);
        const CStringW full = path + u"/" + info.m_sName;
        // A link to a folder is recorded like a file and not entered, so a link that points back
        // up the tree cannot make the recursion endless.
        if (info.m_bFolder && !info.m_bLink) {
            // A failed listing ends the whole walk, but records made before it stay in db and the
            // dirty flag stays set.
            if (!XwSetPrevSyncTimeInitIn(fs, saved, full, time, db, err, errText))
                return false;
            continue;
        }
        // The full path is the key, so an existing record for the same file is replaced. A tree
        // without files adds nothing and leaves the dirty flag alone.
        db.m_items[full] = XwRecycledItemInfo{full, time, true, false};
        db.m_bDirty = true;
    }
    return true;
}

bool XwTryDeletingParentFolders(const CStringW& path, XwFileSys* fs, CSyncJob& job, ZotTermErr& err,
                                CStringW& errText)
{
    return XwTryDeletingParentFoldersIn(fs, kXwSavedRel, path, job, err, errText);
}

bool XwTryDeletingParentFoldersIn(XwFileSys* fs, const CStringW& saved, const CStringW& path, CSyncJob& job,
                                  ZotTermErr& err, CStringW& errText)
{
    CStringW p = path;
    // From "/docs/a" the walk tries that folder and then "/docs". It stops once p is empty, so the
    // saved folder itself is never deleted.
    while (!p.IsEmpty()) {
        const CStringW folder = saved + p;
        ZOT::CZotList<CFileInfo> list;
        if (!fs->ListDir(folder, list, err, errText)) {
            XwJobLog(job, 1, u"Listing Recycled Folder: " + folder + u": " + errText);
            // A failure that concerns this folder alone gives true, since a leftover empty folder
            // does not hinder the caller; kinds that would hit the next operation too give false.
            // err and errText stay filled in both cases.
            return !(ZotErrFullStop(err) || err.m_kind == ZotErrNetwork || err.m_kind == ZotErrConnectionLost);
        }
        // An occupied folder ends the walk with success: its parents hold at least this folder and
        // cannot be empty either. The check must come before DeleteFolder, which on some file
        // systems removes the contents as well.
        if (list.GetCount())
            return true;
        if (!fs->DeleteFolder(folder, err, errText)) {
            XwJobLog(job, 2, u"Deleting Recycled Folder: " + p + u": " + errText);
            return !(ZotErrFullStop(err) || err.m_kind == ZotErrNetwork || err.m_kind == ZotErrConnectionLost);
        }
        p = XwGetFolderPathOfIntFilePath(p);
    }
    return true;
}
