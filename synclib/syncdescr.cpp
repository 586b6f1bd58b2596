#include "syncjob.h"
#include "syncrun.h"
#include "xw-url.h"
#include "zot-url.h"

// The program names of the engine's own command-line runner never match on
// this platform, so the starter is the job's own.
CStringW CSyncJob::ReasonToRun() const
{
    return m_nRunKind != 0 ? m_sStartedBy : CStringW(u"User");
}

namespace {

struct Word
{
    bool on;
    const char16_t* text;
};

template <size_t N>
void AppendWords(CStringW& s, const Word (&words)[N])
{
    for (const Word& w : words)
        if (w.on)
            s += w.text;
}

CStringW SideText(CSyncJob& job, int side)
{
    const CJobSideOptions& opt = job.Opt().m_sideOpt[side];
    const CStringW display = ZotUrlWithoutPassword(XwConvertOfficalUrlToDisplay(job.GetDir(side)));
    CStringW s = display;
    XwFileSys* fs = job.m_fs[side];
    if (!fs)
        return s;
    const CStringW resolved = ZotUrlWithoutPassword(fs->GetResolvedURL(CStringW()));
    if (resolved.CompareNoCase(display.GetString()) != 0)
        s += u" (" + resolved + u")";
    bool byOption = false;
    s += job.UseTempFiles(side, byOption) ? u" [TmpDest]" : u" [DirDest]";
    const XwConnectInfo& c = fs->GetConnectInfo();
    CStringW perms;
    if (c.m_nNewFilePerms != 0x800001A4u)
        perms.AppendFormat(u" FilePerms=0%o", c.m_nNewFilePerms);
    if (c.m_nNewFolderPerms != 0x800001EDu)
        perms.AppendFormat(u" FolderPerms=0%o", c.m_nNewFolderPerms);
    const Word words[] = {
        {opt.m_bNoXwData, u" [NoXwData]"},
        {opt.m_bNoListDirTrustStateFile, u" [NoListDir-TrustStateFile]"},
        {opt.m_bEncryptBodies, u" [EncryptBodies]"},
        {opt.m_bEncryptPaths, u" [EncryptPaths]"},
        {c.m_bFatLike, u" [fat-like]"},
        {c.m_bTimeTranslate, u" [time-translate]"},
        {!perms.IsEmpty(), perms.GetString()},
        {c.m_bCompress, u" [compress]"},
        {c.m_bUncompress, u" [uncompress]"},
        {c.m_bImplicitMode, u" [implicit]"},
        {c.m_bActiveMode, u" [active]"},
        {c.m_bUseMDTM, u" [mdtm]"},
        {!c.m_bUseMLSD, u" [no-mlsd]"},
        {c.m_bUseLISTla, u" [LIST-la]"},
        {c.m_bHostBasedAddr && fs->GetBool(XwFileSys::FSP_HOST_BASED_OPTION), u" [host-based]"},
        {!c.m_bUtf8, u" [ansi]"},
        {c.m_bWinInet && fs->GetBool(XwFileSys::FSP_WININET_OPTION), u" [wininet]"},
        {!c.m_bUseProxy, u" [no-proxy]"},
    };
    AppendWords(s, words);
    if (!c.m_sAccessPolicy.IsEmpty())
        s += u" acp=" + c.m_sAccessPolicy;
    if (!c.m_sPrivateKey.IsEmpty())
        s += u" [priv-key]";
    return s;
}

} // namespace

CStringW CSyncJob::JobDescr()
{
    const CJobOptions& o = m_opt;
    CStringW arrow;
    if (o.m_direction == 0) {
        arrow = u"<->";
    } else {
        arrow.Format(o.m_direction == 1 ? u"=%s=>" : u"<=%s=", o.m_bPropagateDeletions ? u"PropDels" : u"NoPropDels");
        if (o.m_bMove) {
            arrow += u" (move)";
            if (o.m_bDeleteEmptyFolders)
                arrow += u"+(delete-empty-folders)";
        }
    }
    CStringW s;
    s.Format(u"%s %s %s", SideText(*this, 0).GetString(), arrow.GetString(), SideText(*this, 1).GetString());
    if (o.m_bConflictOnDiffItemsNoCommonHistory)
        s += u", ConflictOnDiffItemsNoCommonHistory";
    if (o.m_bCompareMD5 || m_bRunCompareMD5)
        s += u", CompareMD5crc";
    if (m_bRunCompareBodies)
        s += u", CompareBodies";
    if (o.m_bSavePrevVers)
        s += u", SavePrevVers";
    if (o.m_bCleanupPrevVers)
        s.AppendFormat(u", CleanupPrevVers=%dd", o.m_nCleanupPrevVersDays);
    if (o.m_bSavePastVers)
        s += u", SavePastVers";
    if (o.m_bCleanupPastVers)
        s.AppendFormat(u", bCleanupPastVers=%dd", o.m_nCleanupPastVersDays);
    if (o.m_bRetrySyncIfFileChanges)
        s += u", RetrySyncIfFileChanges";
    if (!o.m_bEstimateRequired)
        s += u", NoEstReq";
    if (!o.m_bCopyLocked)
        s += u", NoCopyLocked";
    if (o.m_bWaitForLocks && o.m_nWaitForLocksMinutes)
        s.AppendFormat(u", WaitForLocksMinutes=%d", o.m_nWaitForLocksMinutes);
    else if (!o.m_bWaitForLocks)
        s += u", NoWaitForLocks";
    if (o.m_bFastStop)
        s += u", FastStop";
    if (XwAreBetaFeaturesEnabled()) {
        if (!o.m_bDetectMovesAndRenames)
            s += u", NoDetectMovesAndRenames";
        if (o.m_bUberUnlocked)
            s += u", UberUnlocked";
        if (o.m_bSyncWorkerThreads)
            s.AppendFormat(u", SyncWorkerThreads=%d", o.m_nSyncWorkerThreads);
    }
    s += o.m_links == 2 ? u", LinksDrill" : o.m_links == 1 ? u", LinksCopy" : u", LinksIgnore";
    if (o.m_nReconnectSecs)
        s.AppendFormat(u", ReconnectSecs=%d", o.m_nReconnectSecs);
    if (o.m_nSpeedLimit)
        s.AppendFormat(u", SpeedLimit=%d", o.m_nSpeedLimit);
    if (o.m_nUpSpeedLimit)
        s.AppendFormat(u", UpSpeedLimit=%d", o.m_nUpSpeedLimit);
    const Word copying[] = {
        {!o.m_bCopyAttrs, u", NoCopyAttrs"},
        {o.m_bCopyACL, u", CopyACL"},
        {o.m_bCompareACL, u", CompareACL"},
        {o.m_bCopyOwner, u", CopyOwner"},
        {!o.m_bCopyExtAttrs, u", NoCopyExtAttrs"},
        {o.m_bCompareExtendedAttrs, u", CompareExtendedAttrs"},
        {o.m_bCopyCreateTime, u", CopyCreateTime"},
    };
    AppendWords(s, copying);
    if (o.m_direction == 0 && o.m_resolveConflicts != 0) {
        static const char16_t* const kNames[] = {u"", u"LeftToRight", u"RightToLeft", u"NewerFileWins", u"StopSync"};
        s += u", ResolveConflicts=";
        s += o.m_resolveConflicts > 0 && o.m_resolveConflicts <= 4 ? kNames[o.m_resolveConflicts] : u"bad-value";
    }
    if (o.m_bOnFileChange)
        s.AppendFormat(u", OnFileChangeDelay=%d", o.m_nOnFileChangeDelay);
    if (o.m_bAutoStart)
        s.AppendFormat(u", AutoStartDelay=%d", o.m_nAutoStartDelay);
    if (o.m_bChangeLimit)
        s.AppendFormat(u", ChangeLimit=%d", o.m_nChangeLimitPercent);
    if (o.m_bAutoClear)
        s += u", AutoClear";
    if (o.m_bRenamesLosingFile)
        s += u", RenamesLosingFile";
    if (!o.m_sPreAnalyzeAction.IsEmpty())
        s += u", PreAnalyzeAction=" + o.m_sPreAnalyzeAction;
    if (!o.m_sPostAnalyzeAction.IsEmpty())
        s += u", PostAnalyzeAction=" + o.m_sPostAnalyzeAction;
    if (!o.m_sPostSyncAction.IsEmpty())
        s += u", PostSyncAction=" + o.m_sPostSyncAction;
    return s;
}
