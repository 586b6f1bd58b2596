#include "syncscan.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "XwFsTransfer.h"
#include "syncjob.h"
#include "synclock.h"
#include "syncrun.h"
#include "syncstate.h"
#include "synctext.h"
#include "zot-string-num.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "zot-url.h"
#include "zot-utf.h"

namespace {

CStringW SideLabel(int side)
{
    return side == 0 ? XwSyncText(u"IDS_Sync_10603", u"L") : XwSyncText(u"IDS_Sync_10604", u"R");
}

const char16_t* SideWord(int side) { return side == 0 ? u"Left" : u"Right"; }

bool Fail(ZotTermErr& err, CStringW& errText, ZotErrType kind, const CStringW& text)
{
    err = kind;
    errText = text;
    return false;
}

bool ShouldStop(CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    XwCritSecLock lock(job.m_csProgress);
    return job.GetProgress()->cbShouldStop(err, errText);
}

int ClockMs(clock_t from, clock_t to) { return int((to - from) * 1000 / CLOCKS_PER_SEC); }

CStringW Normalized(const CStringW& path)
{
    bool changed = false;
    return XwNormalizePath(path, changed);
}

CStringW LastComponent(const CStringW& path)
{
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

CStringW ParentOf(const CStringW& path)
{
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? CStringW() : path.Left(slash);
}

int PercentScanned(const CSyncJob& job)
{
    return job.m_nFoldersExpected ? job.m_nFoldersScanned * 100 / job.m_nFoldersExpected
                                  : job.m_nFoldersScanned % 100;
}

/** Walks the sorted child list starting at link while the child's name
 *  comes before name; link ends where name is or belongs. */
SyncTreeNode** SortedWalk(SyncTreeNode** link, const CStringW& name)
{
    while (*link && (*link)->m_data.m_sName.CompareNoCase(name.GetString()) < 0)
        link = &(*link)->m_pNext;
    return link;
}

SyncTreeNode* LinkNew(SyncTreeNode* parent, SyncTreeNode** link, const CStringW& name)
{
    auto* node = new SyncTreeNode();
    node->m_data.m_sName = name;
    node->m_pParent = parent;
    node->m_pNext = *link;
    *link = node;
    return node;
}

bool IsFound(SyncTreeNode** link, const CStringW& name)
{
    return *link && (*link)->m_data.m_sName.CompareNoCase(name.GetString()) == 0;
}

} // namespace

// ---- placing one state -----------------------------------------------------------------

SyncTreeNode* XwSetNodeCS(CSyncJob& job, int side, SyncTreeNode* root, const CStringW& path, bool stored,
                          bool strict, const CFileState& state, bool& duplicate, CStringW& errText)
{
    duplicate = false;
    CStringW p = Normalized(path);
    while (p.GetLength() && p[p.GetLength() - 1] == u'/')
        p = p.Left(p.GetLength() - 1);
    const CStringW spelling = LastComponent(path);
    const CStringW name = LastComponent(p);
    SyncTreeNode* node = root;
    SyncTreeNode* parent = nullptr;
    bool isNew = false;
    if (!p.IsEmpty()) {
        const CStringW parentPath = root->GetFullPath() + ParentOf(p);
        if (job.m_pLastSetFolder && parentPath == job.m_sLastSetFolder) {
            parent = job.m_pLastSetFolder;
            SyncTreeNode** start = &parent->m_pFirstChild;
            if (job.m_ppLastSetLink && *job.m_ppLastSetLink &&
                (*job.m_ppLastSetLink)->m_data.m_sName.CompareNoCase(name.GetString()) <= 0)
                start = job.m_ppLastSetLink;
            SyncTreeNode** link = SortedWalk(start, name);
            job.m_ppLastSetLink = link;
            if (IsFound(link, name)) {
                node = *link;
            } else {
                node = LinkNew(parent, link, name);
                isNew = true;
            }
        } else {
            job.m_pLastSetFolder = nullptr;
            job.m_ppLastSetLink = nullptr;
            SyncTreeNode* at = root;
            int pos = p[0] == u'/' ? 1 : 0;
            for (;;) {
                const int slash = p.Find(u'/', pos);
                const bool last = slash < 0;
                const CStringW part = last ? p.Mid(pos) : p.Mid(pos, slash - pos);
                if (part.IsEmpty()) {
                    errText = u"XwSetNodeCS: empty intermediate name";
                    return nullptr;
                }
                SyncTreeNode** link = SortedWalk(&at->m_pFirstChild, part);
                if (last) {
                    parent = at;
                    job.m_ppLastSetLink = link;
                    if (IsFound(link, part)) {
                        node = *link;
                    } else {
                        node = LinkNew(at, link, part);
                        isNew = true;
                    }
                    break;
                }
                if (IsFound(link, part)) {
                    at = *link;
                } else if (strict && !stored) {
                    errText.Format(u"Orphaned child, likely caused by corrupted file system on %s: %s\n",
                                   SideWord(side), p.GetString());
                    return nullptr;
                } else {
                    at = LinkNew(at, link, part);
                    CFileState folder;
                    folder.SetFolderInit(0, 0);
                    (stored ? at->m_data.m_fstatOld[side] : at->m_data.m_fstat[side]) = folder;
                }
                pos = slash + 1;
            }
            job.m_sLastSetFolder = parentPath;
            job.m_pLastSetFolder = parent;
        }
    }
    CSyncPairAndAction& d = node->m_data;
    const bool otherSpelling = !p.IsEmpty() && spelling != d.m_sName;
    if (isNew) {
        CFileState& target = stored ? d.m_fstatOld[side] : d.m_fstat[side];
        target = state;
        if (otherSpelling)
            target.m_sFsName = spelling;
    } else if (stored) {
        if (d.m_fstatOld[side].IsFilled())
            duplicate = true;
        else
            d.m_fstatOld[side] = state;
        if (otherSpelling)
            d.m_fstatOld[side].m_sFsName = spelling;
    } else if (!d.m_fstat[side].IsFilled()) {
        d.m_fstat[side] = state;
        if (otherSpelling) {
            bool changed = false;
            const CStringW normal = XwNormalizePath(spelling, changed);
            if (changed && normal != spelling) {
                CStringW line;
                line.Format(u"Name '%s' in path '%s' contains illegal characters, using name '%s' instead\n",
                            spelling.GetString(), path.GetString(), normal.GetString());
                job.fwLogWG(2, line);
            }
            d.m_fstat[side].m_sFsName = spelling;
        }
    } else if (strict) {
        XwFileSys* fs = job.m_fs[side];
        const bool twinsAllowed = fs && fs->GetBool(XwFileSys::FSP_CASE_TWINS_ALLOWED);
        const CStringW a = XwGetFullFsPath(parent, side) + u"/" + spelling;
        const CStringW b = XwGetFullFsPath(node, side);
        CStringW line;
        CStringW text;
        if (a == b) {
            text = u"two items with exactly the same name";
            line = text + u": " + a;
        } else {
            text.Format(u"Two items on %s side are named the same after normalization and lower-casing: '%s' vs '%s'",
                        SideWord(side), a.GetString(), b.GetString());
            line = text;
        }
        d.m_sError = text;
        if (!twinsAllowed)
            d.m_state = ITEM_ANALYZE_ERROR;
        job.fwLogWG(twinsAllowed ? 2 : 1, line + u"\n");
    } else {
        d.m_fstat[side] = state;
        if (otherSpelling)
            d.m_fstat[side].m_sFsName = spelling;
    }
    if (!strict)
        for (SyncTreeNode* up = node; up && up != root && up->m_pParent; up = up->m_pParent)
            if (up->m_data.IsExcluded()) {
                d.m_nFlags |= PAF_EXCLUDED;
                break;
            }
    return node;
}

// ---- one listed entry ------------------------------------------------------------------

bool XwIsDeletableTempFileName(const XwFileSys& fs, const CStringW& name)
{
    // Only the suffixes the engine itself writes: a user's file that merely
    // looks like an old temporary name is left out of the tree but never
    // deleted.
    const CStringW ext = XwGetTempFileExt(fs);
    return name.GetLength() > ext.GetLength() && name.Right(ext.GetLength()).CompareNoCase(ext.GetString()) == 0;
}

namespace {

bool Place(CSyncJob& job, int side, SyncTreeNode* root, const CStringW& path, bool strict, const CFileState& state,
           const char16_t* failText, SyncTreeNode*& node, ZotTermErr& err, CStringW& errText)
{
    bool duplicate = false;
    CStringW placeText;
    node = XwSetNodeCS(job, side, root, path, false, strict, state, duplicate, placeText);
    if (!node)
        return Fail(err, errText, ZotErrProtocol, CStringW(failText) + path + u": " + placeText);
    if (!node->m_data.m_fstat[side].IsFilled())
        node->m_data.m_fstat[side] = state;
    return true;
}

void Exclude(CSyncPairAndAction& d, const CStringW& text, int& counter)
{
    d.m_nFlags |= PAF_EXCLUDED;
    d.m_sError = text;
    ++counter;
}

void FileChecks(CSyncJob& job, SyncTreeNode* node, const CStringW& name, const CStringW& normalPath,
                const CFileFilter& filter, bool parentExcluded, uint32_t attrs, int side)
{
    CSyncPairAndAction& d = node->m_data;
    const CJobOptions& o = job.Opt();
    CStringW reason;
    if (name.CompareNoCase(u"_xwdata_") == 0) {
        d.m_nFlags &= uint8_t(~PAF_EXCLUDED);
        d.m_state = ITEM_ANALYZE_ERROR;
        d.m_sError = u"Files cannot have name _xwdata_ as it is used for Haldro state folder";
        job.fwLogWG(1, d.m_sError + u"\n");
    } else if (parentExcluded) {
        Exclude(d, XwSyncText(u"IDS_Sync_10615", u"excluded by folder above"), job.m_nExcludedFiles);
    } else if (o.m_bExcludeHidden && (attrs & ZOT_FILE_ATTR_HIDDEN)) {
        Exclude(d, XwSyncText(u"IDS_Sync_10621", u"excluded: Hidden file"), job.m_nExcludedFiles);
    } else if (o.m_bExcludeSystem && (attrs & ZOT_FILE_ATTR_SYSTEM)) {
        Exclude(d, XwSyncText(u"IDS_Sync_10622", u"excluded: System file"), job.m_nExcludedFiles);
    } else if (filter.IsExcluded(normalPath, false, d.m_fstat[side], CFileState(), reason)) {
        Exclude(d, reason, job.m_nExcludedFiles);
    } else {
        ++job.m_nFiles;
    }
}

} // namespace

bool XwAddScannedFileFolderItemToTree(CSyncJob& job, int side, SyncTreeNode* root, const CStringW& path,
                                      const CFileInfo& info, const CFileFilter& filter, bool strict,
                                      bool parentExcluded, std::vector<XwFolderDescr>& folderList,
                                      SyncTreeNode*& node, ZotTermErr& err, CStringW& errText)
{
    XwFileSys* fs = job.m_fs[side];
    const CStringW name = LastComponent(path);
    const CStringW normalPath = Normalized(path);
    // Only logs and the mirror check need the full address: not built per item.
    const auto resolved = [fs, &path] { return fs->GetResolvedURL(path); };
    const CJobOptions& o = job.Opt();
    CFileState st;
    node = nullptr;

    if (!info.m_bRc || (!info.m_bFolder && !info.m_bLink && !info.m_bFile)) {
        st.SetFileInit(info.m_nModTime, 0, 0);
        st.m_nKind = FS_FILLED | FS_FILE;
        st.m_timeAccu = info.m_nModTime;
        if (!Place(job, side, root, path, strict, st, u"Cannot add inv-attr node: ", node, err, errText))
            return false;
        if (strict) {
            node->m_data.m_state = ITEM_ANALYZE_ERROR;
            node->m_data.m_sError = info.m_sErr;
        }
        return true;
    }

    if (info.m_bLink) {
        st.SetLinkInit(info.m_nModTime, info.m_nAttrs);
        if (!Place(job, side, root, path, strict, st, u"Cannot add link node: ", node, err, errText))
            return false;
        CSyncPairAndAction& d = node->m_data;
        CStringW target;
        bool toFolder = false;
        ZotTermErr e;
        CStringW t;
        const bool haveLink = fs->GetLinkInfo(path, target, toFolder, e, t);
        if (haveLink && !toFolder) {
            // A symbolic link does not say what it leads to: a link whose
            // target is a folder is a folder link.
            CFileInfo probe;
            ZotTermErr pe;
            CStringW pt;
            toFolder = info.m_bFolder || (fs->GetLinkTargetInfo(path, probe, pe, pt) && probe.m_bFolder);
        }
        if (!haveLink) {
            d.m_sError = CStringW(u"Cannot get Link info: ") + t;
            job.fwLogWG(2, resolved() + u": " + d.m_sError + u"\n");
        } else if (toFolder || o.m_links == 2) {
            CFileInfo ti;
            // A link in the state folder's place is never entered: the
            // engine's own files must lie in a real folder of the side.
            if (name.CompareNoCase(u"_xwdata_") == 0) {
                d.m_sError = u"Cannot get Link Target info: the state folder _xwdata_ is a link";
                job.fwLogWG(2, resolved() + u": " + d.m_sError + u"\n");
            } else if (!fs->GetLinkTargetInfo(path, ti, e, t) || !fs->RecordFollowedLink(path, e, t)) {
                d.m_sError = CStringW(u"Cannot get Link Target info: ") + t;
                job.fwLogWG(2, resolved() + u": " + d.m_sError + u"\n");
            } else {
                const bool follow = !toFolder && o.m_links == 2;
                CFileState& cur = d.m_fstat[side];
                const CStringW fsName = cur.m_sFsName;
                if (ti.m_bFolder) {
                    cur.SetFolderInit(ti.m_nModTime, ti.m_nAttrs);
                    cur.m_sFsName = fsName;
                    d.m_SideData[side].Set(CSyncSideData::kFollowLink, follow);
                    d.m_sError = CStringW(u"Drill down to: ") + target;
                    job.fwLogWG(3, CStringW(u"Folder Link: Drill Down to: ") + resolved() + u" -> " + target + u"\n");
                    ++job.m_nFolders;
                    folderList.push_back({name, node});
                } else {
                    cur.SetFileInit(ti.m_nModTime, ti.m_nSize < 0 ? 0 : ti.m_nSize, ti.m_nAttrs);
                    cur.m_sFsName = fsName;
                    d.m_SideData[side].Set(CSyncSideData::kFollowLink, follow);
                    d.m_sError = CStringW(u"Drill down to: ") + target;
                    ++job.m_nFiles;
                }
            }
        } else if (o.m_links == 1) {
            d.m_sError = CStringW(u"Link to: ") + target;
            d.m_fstat[side].m_size.Set(0);
        } else {
            ++job.m_nExcludedFolders;
            const CStringW text = XwSyncText(u"IDS_Sync_10629", u"Skip Link %1", {resolved() + u" -> " + target});
            job.fwLogWG(3, text + u"\n");
            d.m_nFlags |= PAF_EXCLUDED;
            d.m_sError = text;
        }
        FileChecks(job, node, name, normalPath, filter, parentExcluded, info.m_nAttrs, side);
        return true;
    }

    if (info.m_bFolder) {
        CStringW range;
        if (g_SynJobGlobalSettings.m_bCheckTimeRange && !XwIsTime32InRange(info.m_nCreTime, range))
            job.fwLogWG(2, CStringW(u"Folder ") + resolved() + u": " + range + u"\n");
        st.SetFolderInit(info.m_nCreTime, info.m_nAttrs);
        if (!Place(job, side, root, path, strict, st, u"Cannot add folder node: ", node, err, errText))
            return false;
        folderList.push_back({name, node});
        CSyncPairAndAction& d = node->m_data;
        const CStringW mirrorRoot = XwGetMirrorRootStateFolderPath();
        CStringW reason;
        int& n = job.m_nExcludedFolders;
        if (name.CompareNoCase(u"_xwdata_") == 0 || name.CompareNoCase(u"_SYNCAPP") == 0)
            Exclude(d, XwSyncText(u"IDS_Sync_10616", u"excluded: Haldro data folder"), n);
        else if (name.CompareNoCase(u"_xwdata_mirrors_") == 0 || name.CompareNoCase(u"_mirrors_") == 0)
            Exclude(d, u"Exclude _xwdata_ mirrors in Haldro profile", n);
        else if (!mirrorRoot.IsEmpty() && resolved().Left(mirrorRoot.GetLength()) == mirrorRoot)
            Exclude(d, u"Haldro mirror folder", n);
        else if (parentExcluded)
            Exclude(d, XwSyncText(u"IDS_Sync_10615", u"excluded by folder above"), n);
        else if (o.m_bExcludeHidden && (info.m_nAttrs & ZOT_FILE_ATTR_HIDDEN))
            Exclude(d, XwSyncText(u"IDS_Sync_10617", u"excluded: Hidden folder"), n);
        else if (name == u"System Volume Information" || name.CompareNoCase(u"System Volume Information") == 0 ||
                 (o.m_bExcludeSystem && (info.m_nAttrs & ZOT_FILE_ATTR_SYSTEM)))
            Exclude(d, XwSyncText(u"IDS_Sync_10618", u"excluded: System folder"), n);
        else if (filter.IsExcluded(normalPath, false, d.m_fstat[side], CFileState(), reason))
            Exclude(d, reason, n);
        else
            ++job.m_nFolders;
        return true;
    }

    // A file.
    CStringW range;
    if (g_SynJobGlobalSettings.m_bCheckTimeRange && !XwIsTime32InRange(info.m_nModTime, range))
        job.fwLogWG(2, CStringW(u"File ") + resolved() + u": " + range + u"\n");
    st.SetFileInit(info.m_nModTime, info.m_nSize < 0 ? 0 : info.m_nSize, info.m_nAttrs);
    CStringW tmpText;
    if (XwIsOurMd5TmpFileName(name, tmpText)) {
        if (XwIsDeletableTempFileName(*fs, name)) {
            const int64_t limit = fs->GetBool(XwFileSys::FSP_RANDOM_ACCESS) ? 86400 : 7200;
            // Never through a followed link: its target lies outside the side.
            if (int64_t(info.m_nModTime) < int64_t(time(nullptr)) - limit &&
                !job.m_side[side].m_pFollowedLinks->Covers(path)) {
                ZotTermErr e;
                CStringW t;
                if (fs->DeleteFile(path, e, t))
                    job.fwLogWG(3, CStringW(u"Delete temp file: ") + resolved() + u"\n");
            }
        }
        return true;
    }
    if (!Place(job, side, root, path, strict, st, u"Cannot add file node: ", node, err, errText))
        return false;
    FileChecks(job, node, name, normalPath, filter, parentExcluded, info.m_nAttrs, side);
    return true;
}

// ---- one folder ------------------------------------------------------------------------

bool XwBuildFileState(CSyncJob& job, int side, SyncTreeNode* root, const CStringW& path, const CFileFilter& filter,
                      bool readRootState, bool checkLocks, bool parentExcluded, int depth, bool scanExcluded,
                      int& stateCount, bool& stateRead, ZotTermErr& err, CStringW& errText)
{
    XwFileSys* fs = job.m_fs[side];
    if (!fs)
        return Fail(err, errText, ZotErrGeneral, u"no file system mounted");
    const CStringW display = fs->GetDisplayURL(path);
    if (ShouldStop(job, err, errText))
        return false;
    const clock_t now = clock();
    if (ClockMs(job.m_startClock, now) >= 1000) {
        job.m_startClock = now;
        job.AnalyzeProgress(PercentScanned(job), XwSyncText(u"IDS_Sync_10632", u"Scanning %1", {display}), true);
    }
    ++job.m_nFoldersScanned;
    if (depth >= kXwMaxScanDepth)
        return Fail(err, errText, ZotErrGeneral,
                    u"Folders go more than 30 levels deep, so your folder tree may have loops in it. Stopping "
                    u"Analyze.");
    SyncTreeNode* tree = job.GetTree();
    if (!path.IsEmpty() && job.Opt().m_sideOpt[side].m_bNoXwData) {
        const int before = stateCount;
        if (!XwReadStateFile(job, side, path, stateCount, err, errText))
            return false;
        CStringW ignored;
        SyncTreeNode* at = tree->LookupByPath(Normalized(path), nullptr, ignored);
        if (at && stateCount > before)
            at->m_data.m_SideData[side].SetOrigin(SIDE_EMBEDDED_STATE);
    } else if (path.IsEmpty() && readRootState) {
        if (checkLocks && !XwCheckSetLockFilesAnalyze(job, side, tree, CStringW(), err, errText))
            return false;
        if (!XwReadStateFile(job, side, CStringW(), stateCount, err, errText))
            return false;
        stateRead = true;
        int count = 0;
        XwCountFolders(root, count);
        job.m_nFoldersExpected = count;
        CStringW text;
        text.Format(u"Expecting %d folders", count);
        job.AnalyzeProgress(PercentScanned(job), text, false);
    }

    ZOT::CZotList<CFileInfo> list;
    if (!fs->ListDir(path, list, err, errText))
        return false;
    // In name order, the last of a name listed twice; the listing itself is
    // not copied.
    std::vector<const CFileInfo*> entries;
    entries.reserve(size_t(list.GetCount()));
    for (POSITION pos = list.GetHeadPosition(); pos;)
        entries.push_back(&list.GetNext(pos));
    const CStringWLess less;
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const CFileInfo* a, const CFileInfo* b) { return less(a->m_sName, b->m_sName); });
    std::vector<XwFolderDescr> folders;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && !less(entries[i]->m_sName, entries[i + 1]->m_sName))
            continue;
        const CFileInfo& info = *entries[i];
        const CStringW& name = info.m_sName;
        if (name == u"." || name == u"..")
            continue;
        if (name.IsEmpty()) {
            job.fwLogWG(1, u"File with empty name\n");
            continue;
        }
        const CStringW entryPath = path + u"/" + name;
        if (ShouldStop(job, err, errText))
            return false;
        SyncTreeNode* node = nullptr;
        if (!XwAddScannedFileFolderItemToTree(job, side, root, entryPath, info, filter, readRootState, parentExcluded,
                                              folders, node, err, errText))
            return false;
        if ((info.m_bFolder || info.m_bLink) && name.CompareNoCase(u"_xwdata_") == 0 && !path.IsEmpty() &&
            !job.Opt().m_sideOpt[side].m_bNoXwData) {
            SyncTreeNode* holder = node ? node->m_pParent : nullptr;
            if (!holder) {
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pParent", 0);
                continue;
            }
            holder->m_data.m_SideData[side].SetOrigin(SIDE_EMBEDDED_STATE);
            if (checkLocks && !XwCheckSetLockFilesAnalyze(job, side, node, path, err, errText))
                return false;
            if (!XwReadStateFile(job, side, XwGetFullFsPath(holder, side), stateCount, err, errText))
                return false;
        }
    }

    for (const XwFolderDescr& f : folders) {
        if (ShouldStop(job, err, errText))
            return false;
        const CStringW childPath = path + u"/" + f.m_sName;
        CSyncPairAndAction& d = f.m_pNode->m_data;
        if (d.IsExcluded() && !scanExcluded) {
            d.m_nFlags &= uint8_t(~PAF_SCANNED);
            continue;
        }
        ZotTermErr e;
        CStringW t;
        if (XwBuildFileState(job, side, root, childPath, filter, readRootState, checkLocks, d.IsExcluded(),
                             depth + 1, scanExcluded, stateCount, stateRead, e, t))
            continue;
        const bool tooDeep = t.Find(u"Folders go more than 30 levels deep") == 0;
        if (tooDeep || ZotIsJobStopErr(e) || ZotIsNetworkErr(e)) {
            err = e;
            errText = t;
            return false;
        }
        d.m_state = ITEM_ANALYZE_ERROR;
        d.m_sError = t;
        CStringW line;
        line.Format(u"Cannot read folder %s: %s\n", fs->GetResolvedURL(childPath).GetString(), t.GetString());
        job.fwLogWG(1, line);
        // An excluded folder (met by the late scan of excluded folders) is
        // not to be synchronised anyway: only the others make the run fail.
        if (!parentExcluded && !d.IsExcluded() && job.m_nUnreadFolders++ == 0)
            job.m_sFirstUnreadFolder = line.Left(line.GetLength() - 1);
        if (job.m_bLockedByOther) {
            err = e;
            errText = t;
            return false;
        }
    }
    return true;
}

// ---- items known only from the state file --------------------------------------------------

namespace {


void FilterStored(CSyncPairAndAction& d, const CFileFilter& filter, const CStringW& path, int side)
{
    CStringW reason;
    if (filter.IsExcluded(path, false, d.m_fstatOld[side], CFileState(), reason)) {
        d.m_nFlags |= PAF_EXCLUDED;
        d.m_sError = reason;
    }
}

} // namespace

void XwFilterOutOldStateItems(SyncTreeNode* node, CSyncJob&, const CFileFilter& filter, int side)
{
    if (!node)
        return;
    auto visit = [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        if (d.m_fstatOld[side].IsFilled() && !d.m_fstat[side].IsFilled() && !d.IsExcluded())
            FilterStored(d, filter, n->GetFullPath(), side);
    };
    visit(node);
    XwPreOrder(node->m_pFirstChild, visit);
}

void XwCopyOldStateToNewState(SyncTreeNode* node, CSyncJob&, const CFileFilter& filter, int side)
{
    if (!node)
        return;
    auto visit = [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        d.m_fstat[side] = d.m_fstatOld[side];
        if (d.m_fstat[side].IsFilled() && !d.IsExcluded())
            FilterStored(d, filter, n->GetFullPath(), side);
    };
    // The root's own state is the side's root folder, not a stored record.
    XwPreOrder(node->m_pParent ? node : node->m_pFirstChild, visit);
}

void XwDoPropagateExclusionsDown(SyncTreeNode* node, CSyncJob&)
{
    if (!node)
        return;
    XwPreOrder(node->m_pFirstChild, [](SyncTreeNode* n) {
        const CSyncPairAndAction& up = n->m_pParent->m_data;
        CSyncPairAndAction& d = n->m_data;
        if ((up.IsExcluded() || up.m_state == ITEM_ANALYZE_ERROR) && !d.IsExcluded()) {
            d.m_nFlags |= PAF_EXCLUDED;
            d.m_sError = XwSyncText(u"IDS_Sync_10615", u"excluded by folder above");
        }
    });
}

void XwCountFolders(const SyncTreeNode* node, int& count)
{
    if (!node)
        return;
    if (node->m_data.m_fstatOld[0].IsFolder() || node->m_data.m_fstatOld[1].IsFolder())
        ++count;
    for (const SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        XwCountFolders(c, count);
}

void XwScanAllUnScannedFolders(SyncTreeNode* node, CSyncJob& job, int side, const CFileFilter& filter)
{
    if (!node)
        return;
    CSyncPairAndAction& d = node->m_data;
    if (!(d.m_nFlags & PAF_SCANNED)) {
        if (!job.m_fs[side]) {
            ZotTermErr e;
            CStringW t;
            bool ok = true;
            for (int s = 0; s < 2 && ok; ++s)
                ok = XwConnectAndSetRoot(job, s, true, job.GetProgress(), job.m_fs, e, t);
            if (!ok) {
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"reconnect", 0);
                job.fwLogWG(1, CStringW(u"While reconnecting folders: ") + t + u"\n");
                return;
            }
            job.fwLogWG(0, u"Reconnected folders to scan Excluded folders that have become Deleted\n");
        }
        d.m_nFlags |= PAF_SCANNED;
        int count = 0;
        bool read = false;
        ZotTermErr e;
        CStringW t;
        XwBuildFileState(job, side, job.GetTree(), XwGetFullFsPath(node, side), filter, true, true, d.IsExcluded(), 1,
                         true, count, read, e, t);
    }
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        XwScanAllUnScannedFolders(c, job, side, filter);
}

// ---- one side --------------------------------------------------------------------------

bool XwCompareCurrentAndStoredState(CSyncJob& job, int side, SyncTreeNode* root, const CFileFilter& filter, bool,
                                    bool checkLocks, ZotTermErr& err, CStringW& errText)
{
    XwFileSys* fs = job.m_fs[side];
    const CStringW label = SideLabel(side);
    if (!fs)
        return Fail(err, errText, ZotErrGeneral, u"no file system mounted");
    if (!job.FullAnalyzePre(err, errText))
        return false;
    // Links are passed afterwards only where this scan goes through them.
    fs->m_pFollowedLinks = job.m_side[side].m_pFollowedLinks;
    fs->m_pFollowedLinks->Clear();
    bool trusted = false;
    if (job.Opt().m_sideOpt[side].m_bNoListDirTrustStateFile) {
        CStringA mark;
        ZotTermErr e;
        CStringW t;
        if (XwDownloadFileToString(fs, u"/_xwdata_/_insync_v4.xwl", mark, -1, e, t) && mark.Left(4) == "By: ") {
            trusted = true;
            job.fwLogWG(0, label + u": NoListDir_TrustStateFile detected no changes on server, so skip Full Analyze: " +
                               QvUtf8ToUnicode(mark) + u"\n");
        }
    }
    job.m_nFoldersScanned = job.m_nFoldersExpected = 0;
    job.m_nFolders = job.m_nFiles = job.m_nExcludedFolders = job.m_nExcludedFiles = 0;
    int scanMs = 0;
    for (;;) {
        int stateCount = 0;
        bool stateRead = false;
        if (trusted) {
            job.fwLogWG(2, label + u": Do not scan this side due to NoListDir_TrustStateFile\n");
            if (checkLocks && !XwCheckSetLockFilesAnalyze(job, side, job.GetTree(), CStringW(), err, errText))
                return false;
            if (!XwReadStateFile(job, side, CStringW(), stateCount, err, errText))
                return false;
            stateRead = stateCount > 0;
        } else {
            const clock_t start = clock();
            if (!XwBuildFileState(job, side, root, CStringW(), filter, true, checkLocks, false, 0, false, stateCount,
                                  stateRead, err, errText))
                return false;
            scanMs = ClockMs(start, clock());
        }
        if (stateCount > 0) {
            job.AnalyzeProgress(99, u"Filtering", false);
            if (trusted) {
                XwCopyOldStateToNewState(root, job, filter, side);
            } else {
                XwFilterOutOldStateItems(root, job, filter, side);
                XwDoPropagateExclusionsDown(job.GetTree(), job);
            }
            if (ShouldStop(job, err, errText))
                return false;
        }
        if (!stateRead && trusted) {
            job.fwLogWG(2, label + u": Scan this destination side, as there is no state file\n");
            trusted = false;
            continue;
        }
        if (!stateRead || stateCount == 0) {
            const CStringW text =
                XwSyncText(u"IDS_Sync_10635", u"%1: No State File found, New State will be built", {label});
            job.fwLogWG(2, text + u"\n");
            job.AnalyzeProgress(99, text, false);
        }
        break;
    }
    if (trusted) {
        job.AnalyzeProgress(100, u" ", false);
        return true;
    }
    job.AnalyzeProgress(99, XwSyncText(u"IDS_Sync_10639", u"Comparing %1", {label}), false);
    const clock_t start = clock();
    int changed = 0;
    XwDiffBetweenFolderStates(root, job, side, changed);
    const int compareMs = ClockMs(start, clock());
    if (ShouldStop(job, err, errText))
        return false;
    CStringW line = XwSyncText(u"IDS_Sync_10697", u"%1: Files: %2 (excluded %3). Folders: %4 (excluded %5).",
                               {label, Count32ToStringThou3(uint32_t(job.m_nFiles)),
                                Count32ToStringThou3(uint32_t(job.m_nExcludedFiles)),
                                Count32ToStringThou3(uint32_t(job.m_nFolders)),
                                Count32ToStringThou3(uint32_t(job.m_nExcludedFolders))});
    if (g_nLogLevel >= 3) {
        const int64_t items = int64_t(job.m_nFolders) + job.m_nFiles + job.m_nExcludedFolders + job.m_nExcludedFiles;
        const int rate = scanMs ? int(items * 1000 / scanMs) : 100000;
        CStringW times;
        times.Format(u" Times (s): Folder Scan: %.3f (%d f/s), Compare: %.3f", scanMs / 1000.0, rate,
                     compareMs / 1000.0);
        line += times;
    }
    line += u" " + job.m_side[side].m_sSideStatus + u"\n";
    job.fwLogWG(3, line);
    job.AnalyzeProgress(100, u" ", false);
    return true;
}
