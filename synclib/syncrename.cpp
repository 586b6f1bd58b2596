#include "syncrename.h"

#include "XwFileSys.h"
#include "syncjob.h"
#include "syncscan.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-url.h"

namespace {

constexpr uint64_t kFolderKeyHigh = 0xFFFFFFFFull << 32;
constexpr uint64_t kLinkKeyHigh = 0xFFFFFFFEull << 32;

/** The kind a rename key stands for: 2 folder, 1 link, 0 file. */
int RenameKind(const CFileState& s)
{
    if ((s.m_nKind & FS_FILLED) && (s.m_nKind & FS_FOLDER))
        return 2;
    if ((s.m_nKind & FS_FILLED) && (s.m_nKind & FS_LINK))
        return 1;
    return 0;
}

/** Puts path into slot of the key's entry, or makes the entry ambiguous
 *  when the slot is taken already. */
void EnterCandidate(XwRenameMap& map, uint64_t key, CStringW CRenameMoveNamePair::*slot, const CStringW& path)
{
    if (key == 0)
        return;
    CRenameMoveNamePair& entry = map[key];
    if (entry.m_bAmbiguous)
        return;
    if ((entry.*slot).IsEmpty())
        entry.*slot = path;
    else
        entry.m_bAmbiguous = true;
}

SyncTreeNode* LookupOrReport(SyncTreeNode* lookupRoot, const CStringW& path)
{
    CStringW ignored;
    SyncTreeNode* node = lookupRoot->LookupByPath(path, nullptr, ignored);
    if (!node)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
    return node;
}

/** Pairs the usable entries of one direction's map; source is the side the
 *  copies go from. */
void PairEntries(const XwRenameMap& map, int source, SyncTreeNode* lookupRoot)
{
    for (POSITION pos = map.GetStartPosition(); pos;) {
        const CRenameMoveNamePair& e = map.GetNext(pos)->m_value;
        if (e.m_bAmbiguous || e.m_sNewPath.IsEmpty() || e.m_sOldPath.IsEmpty())
            continue;
        SyncTreeNode* created = LookupOrReport(lookupRoot, e.m_sNewPath);
        SyncTreeNode* deleted = LookupOrReport(lookupRoot, e.m_sOldPath);
        if (!created || !deleted)
            continue;
        // The key holds only the low 32 bits of a size: a 4 GiB file shares
        // it with a small one, and a file whose size ends in 0xFFFFFFFF with
        // a folder. Moving such a partner into place would leave other
        // content, or another kind of item, under the new name.
        const CFileState& from = created->m_data.m_fstat[source];
        const CFileState& to = deleted->m_data.m_fstat[1 - source];
        if (RenameKind(from) != RenameKind(to) || from.m_size.Get() != to.m_size.Get())
            continue;
        if (!XwAreAllAncestorsFolders(created) || !XwAreAllAncestorsFolders(deleted))
            continue;
        created->m_data.m_sMoveOther = u"<" + e.m_sOldPath;
        created->m_data.m_sError = u"Rename from " + e.m_sOldPath;
        deleted->m_data.m_sMoveOther = u">" + e.m_sNewPath;
        deleted->m_data.m_sError = u"Rename to " + e.m_sNewPath;
    }
}

bool IsFolderOnOne(const CSyncPairAndAction& d) { return d.m_fstat[0].IsFolder() || d.m_fstat[1].IsFolder(); }

void ClearMark(CSyncPairAndAction& d)
{
    d.m_sMoveOther.Empty();
    d.m_sError.Empty();
}

} // namespace

uint64_t XwRenKeyOfState(const CFileState& state)
{
    uint64_t high;
    switch (RenameKind(state)) {
    case 2: high = kFolderKeyHigh; break;
    case 1: high = kLinkKeyHigh; break;
    default: high = uint64_t(uint32_t(state.m_size.Get())) << 32; break;
    }
    return high | state.m_timeAccu;
}

bool XwHasLiveChildren(const SyncTreeNode* node)
{
    if (!node) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
        return false;
    }
    for (const SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        if (c->m_data.DoesExistOnOne())
            return true;
    return false;
}

bool XwAreAllAncestorsFolders(const SyncTreeNode* node)
{
    if (!node)
        return false;
    for (const SyncTreeNode* up = node->m_pParent; up && up->m_pParent; up = up->m_pParent)
        for (const CFileState& s : up->m_data.m_fstat)
            if (s.Exists() && !(s.m_nKind & FS_FOLDER))
                return false;
    return true;
}

void XwDetectFileRenamesAndMoves(SyncTreeNode* node, CSyncJob& job, XwRenameMap& mapLtoR, XwRenameMap& mapRtoL)
{
    if (!node)
        return;
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        XwDetectFileRenamesAndMoves(c, job, mapLtoR, mapRtoL);
    const CSyncPairAndAction& d = node->m_data;
    if (IsFolderOnOne(d) && XwHasLiveChildren(node))
        return;
    if (d.IsCopyLtoRnew())
        EnterCandidate(mapLtoR, XwRenKeyOfState(d.m_fstat[0]), &CRenameMoveNamePair::m_sNewPath, node->GetFullPath());
    else if (d.IsCopyRtoLnew())
        EnterCandidate(mapRtoL, XwRenKeyOfState(d.m_fstat[1]), &CRenameMoveNamePair::m_sNewPath, node->GetFullPath());
    else if (d.IsCopyLtoRdel())
        EnterCandidate(mapLtoR, XwRenKeyOfState(d.m_fstat[1]), &CRenameMoveNamePair::m_sOldPath, node->GetFullPath());
    else if (d.IsCopyRtoLdel())
        EnterCandidate(mapRtoL, XwRenKeyOfState(d.m_fstat[0]), &CRenameMoveNamePair::m_sOldPath, node->GetFullPath());
}

namespace {

/** Visits node's subtree after the children, entering only folders: a node
 *  that is a folder on neither side is left with all below it. */
template <typename F>
void ForFoldersPostOrder(SyncTreeNode* node, F&& visit)
{
    if (!node || !IsFolderOnOne(node->m_data))
        return;
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        ForFoldersPostOrder(c, visit);
    visit(node);
}

void ExamineFolder(SyncTreeNode* folder, SyncTreeNode* root, CSyncJob& job)
{
    CSyncPairAndAction& f = folder->m_data;
    int dest;
    if (job.m_side[1].m_bCanMove && (f.IsCopyLtoRnew() || f.IsCopyLtoRdel())) {
        dest = 1;
    } else if (job.m_side[0].m_bCanMove && (f.IsCopyRtoLnew() || f.IsCopyRtoLdel())) {
        dest = 0;
    } else {
        f.m_sMoveOther.Empty();
        return;
    }

    char16_t mark = 0;
    CStringW common;
    bool tested = false, failed = false;
    for (SyncTreeNode* c = folder->m_pFirstChild; c && !failed; c = c->m_pNext) {
        const CSyncPairAndAction& cd = c->m_data;
        if (!cd.DoesExistOnOne())
            continue;
        failed = true;
        if (cd.m_sMoveOther.IsEmpty())
            break;
        const char16_t m = cd.m_sMoveOther[0];
        if ((m != u'<' && m != u'>') || (tested && m != mark))
            break;
        CStringW ignored;
        const SyncTreeNode* partner = root->LookupByPath(cd.m_sMoveOther.Mid(1), nullptr, ignored);
        if (!partner)
            break;
        const CStringW q = XwGetFullFsPath(partner, dest);
        if (!tested) {
            common = XwGetFolderPathOfIntFilePath(q);
            mark = m;
        }
        tested = true;
        if (q != common + u"/" + XwGetFsItemCurName(c, dest))
            break;
        failed = false;
    }
    if (tested && !failed) {
        f.m_sMoveOther = mark + common;
        return;
    }
    // The folder the content came from (or went to) cannot move as a whole
    // either, whatever its own examination found.
    CStringW ignored;
    if (SyncTreeNode* g = common.IsEmpty() ? nullptr : root->LookupByPath(common, nullptr, ignored);
        g && !g->m_data.m_sMoveOther.IsEmpty())
        ClearMark(g->m_data);
}

void CommitFolder(SyncTreeNode* folder, SyncTreeNode* root)
{
    CSyncPairAndAction& f = folder->m_data;
    if (f.m_sMoveOther.IsEmpty())
        return;
    const char16_t m = f.m_sMoveOther[0];
    const CStringW target = f.m_sMoveOther.Mid(1);
    CStringW ignored;
    const SyncTreeNode* g = target.IsEmpty() ? nullptr : root->LookupByPath(target, nullptr, ignored);
    if (!g || g->m_data.m_sMoveOther.IsEmpty()) {
        ClearMark(f);
        return;
    }
    const CStringW& other = g->m_data.m_sMoveOther;
    const char16_t gm = other[0];
    const bool facing = (m == u'<' && (gm == u'>' || gm == u'=')) || (m == u'>' && (gm == u'<' || gm == u'='));
    if (!facing || other.Mid(1) != folder->GetFullPath()) {
        ClearMark(f);
        return;
    }
    f.m_sError = (m == u'<' ? u"Rename Folder from " : u"Rename Folder to ") + target;
    XwNeutralizeInternalRenames(folder, true);
}

} // namespace

void XwExamineFolderRenamesAndMoves(SyncTreeNode* folder, SyncTreeNode* root, CSyncJob& job)
{
    ForFoldersPostOrder(folder, [&](SyncTreeNode* f) { ExamineFolder(f, root, job); });
}

void XwCommitFolderRenamesAndMoves(SyncTreeNode* folder, SyncTreeNode* root)
{
    ForFoldersPostOrder(folder, [&](SyncTreeNode* f) { CommitFolder(f, root); });
}

void XwNeutralizeInternalRenames(SyncTreeNode* node, bool top)
{
    if (!node)
        return;
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        XwNeutralizeInternalRenames(c, false);
    CSyncPairAndAction& d = node->m_data;
    if (!top && !d.m_sMoveOther.IsEmpty()) {
        d.m_sMoveOther.SetAt(0, u'=');
        d.m_sError = u"parent folder renamed";
    }
}

bool XwIsNameCaseChangeOnly(const SyncTreeNode* node)
{
    if (!node->m_pParent)
        return false;
    const CSyncPairAndAction& d = node->m_data;
    if (!d.DoesExistOnBoth() || d.m_fstat[0].KindBits() != d.m_fstat[1].KindBits() ||
        !XwStateEqualWithoutName(d.m_fstat[0], d.m_fstat[1]))
        return false;
    bool c0 = false, c1 = false;
    return XwNormalizePath(XwGetFsItemCurName(node, 0), c0) != XwNormalizePath(XwGetFsItemCurName(node, 1), c1);
}

void XwDetectCaseChanges(SyncTreeNode* node, CSyncJob& job)
{
    if (!node)
        return;
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        XwDetectCaseChanges(c, job);
    if (!XwIsNameCaseChangeOnly(node))
        return;
    CSyncPairAndAction& d = node->m_data;
    int32_t& slot = d.m_userAction ? d.m_userAction : d.m_action;
    if (slot == EA_COPY_RIGHT_TO_LEFT)
        slot = EA_NAME_CASE_RIGHT_TO_LEFT;
    else if (slot == EA_COPY_LEFT_TO_RIGHT)
        slot = EA_NAME_CASE_LEFT_TO_RIGHT;
}

void XwDetectFileFolderRenamesAndMoves(SyncTreeNode* root, SyncTreeNode* lookupRoot, CSyncJob& job)
{
    if (!root || !lookupRoot)
        return;
    if (job.Opt().m_bDetectMovesAndRenames) {
        XwRenameMap mapLtoR, mapRtoL;
        XwDetectFileRenamesAndMoves(root, job, mapLtoR, mapRtoL);
        PairEntries(mapLtoR, 0, lookupRoot);
        PairEntries(mapRtoL, 1, lookupRoot);
        for (int side = 0; side < 2; ++side)
            if (job.m_fs[side])
                job.m_side[side].m_bCanMove = job.m_fs[side]->GetBool(XwFileSys::FSP_CAN_MOVE);
        if (job.m_side[0].m_bCanMove || job.m_side[1].m_bCanMove) {
            XwExamineFolderRenamesAndMoves(root, root, job);
            XwCommitFolderRenamesAndMoves(root, root);
        }
    }
    XwDetectCaseChanges(root, job);
}
