/*
 * Turns the raw result of the analysis into the actions that will be carried out, by passes over
 * the pair tree that rewrite each node's action, flags and message in place. A pair carries the
 * analysis's choice in m_action and the user's in m_userAction, and the passes judge by
 * ActionInForce. A copy whose source side lacks the item is a deletion on the other side, which
 * many of the tests here rely on. XwDoPostAnalysisStep runs the main passes in an order that
 * matters, since later ones read what earlier ones set; the user's changes and the change list
 * work on the same tree.
 */
#include "syncpost.h"

#include <cstdlib>

#include "syncjob.h"
#include "syncrename.h"
#include "syncscan.h"
#include "zot-trace.h"
#include "zot-url.h"
#include "synctext.h"

namespace {


// Visits a node after all that lies below it, and goes on along the sibling list. Callers
// therefore pass the first child of a node and deal with the node itself separately. The next
// pointer is read after the visit, so a visitor must not unlink the node.
template <typename F>
void PostOrder(SyncTreeNode* node, F&& visit)
{
    for (; node; node = node->m_pNext) {
        PostOrder(node->m_pFirstChild, visit);
        visit(node);
    }
}

void ClearRequests(CSyncPairAndAction& d)
{
    d.m_SideData[0].Set(CSyncSideData::kRequestNewGen, false);
    d.m_SideData[1].Set(CSyncSideData::kRequestNewGen, false);
}

// Logs the message stored in m_sError, so callers set that text first.
void LogItem(CSyncJob& job, SyncTreeNode* node)
{
    job.fwLogWG(2, node->GetFullPath() + u": " + node->m_data.m_sError + u"\n");
}

} // namespace

// Marks items the filter rejects and hands back in count how many were newly marked. An item
// excluded earlier keeps its first reason and is not counted. The root is visited last, by a call
// of its own.
void XwApplyFiltersBothSides(SyncTreeNode* root, CSyncJob&, const CFileFilter& filter, int& count)
{
    count = 0;
    if (!root)
        return;
    auto visit = [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        CStringW reason;
        if (!d.IsExcluded() && filter.IsExcluded(n->GetFullPath(), true, d.m_fstat[0], d.m_fstat[1], reason)) {
            d.m_nFlags |= PAF_EXCLUDED;
            d.m_sError = reason;
            ++count;
        }
    };
    PostOrder(root->m_pFirstChild, visit);
    visit(root);
}

void XwIncludeParentsOfIncluded(SyncTreeNode* root)
{
    if (!root)
        return;
    // Children come before parents so that inclusion climbs the whole way: with a/b/c where only c
    // is included, c re-includes b, and b then re-includes a. Visiting a first would leave it
    // excluded. Starting below the root also guarantees that m_pParent is set.
    PostOrder(root->m_pFirstChild, [](SyncTreeNode* n) {
        CSyncPairAndAction& up = n->m_pParent->m_data;
        // Once the parent is included again, its other children fail this test, so the prefix is
        // added to the message only once.
        if (!n->m_data.IsExcluded() && up.IsExcluded()) {
            up.m_nFlags &= uint8_t(~PAF_EXCLUDED);
            up.m_sError = CStringW(u"re-included by child include, was: ") + up.m_sError;
        }
    });
}

// Excludes everything below the node, and the node too unless skipSelf is set. The action becomes
// EA_NO_COPY and any choice of the user is dropped, while an earlier exclusion reason is
// overwritten. The sink may be null, in which case nobody is told of the changes.
void XwExcludeChildren(SyncTreeNode* node, CbJobProgress* sink, bool skipSelf)
{
    if (!node)
        return;
    auto visit = [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        d.m_nFlags |= PAF_EXCLUDED;
        d.m_sError = XwSyncText(u"IDS_Sync_10626", u"excluded: child of excluded");
        d.m_action = EA_NO_COPY;
        d.m_userAction = EA_USESYSTEM;
        if (sink)
            sink->cbItemChanged(n);
    };
    if (!skipSelf)
        visit(node);
    XwPreOrder(node->m_pFirstChild, visit);
}

// Excludes folders that hold nothing live, working from the bottom up. The top folder is never
// excluded itself, and with excludeEmpty false nothing changes.
void XwProcessEmptyFolders(SyncTreeNode* node, bool excludeEmpty, bool top)
{
    if (!node)
        return;
    CSyncPairAndAction& d = node->m_data;
    const bool isFolder = d.m_fstat[0].IsFolder() || d.m_fstat[1].IsFolder();
    if (!top && !isFolder)
        return;
    int live = 0;
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext) {
        // The subfolder is settled before it is counted, so emptiness spreads upwards: if a holds
        // only b and b holds nothing, b is excluded first, a then counts 0 live children and is
        // excluded as well.
        if (c->m_data.m_fstat[0].IsFolder() || c->m_data.m_fstat[1].IsFolder())
            XwProcessEmptyFolders(c, excludeEmpty, false);
        if (!c->m_data.IsExcluded() && c->m_data.DoesExistOnOne())
            ++live;
    }
    if (live == 0 && excludeEmpty && !top && !d.IsExcluded()) {
        d.m_nFlags |= PAF_EXCLUDED;
        d.m_action = EA_NO_COPY;
        d.m_sError = XwSyncText(u"IDS_Sync_10625", u"excluded: empty folder");
        // What is left below is excluded or absent already, but may still carry an action or a
        // user choice; this resets both.
        XwExcludeChildren(node, nullptr, true);
    }
}

// Cancels deletions below the node by excluding the items concerned. The count covers only the
// topmost item of each deletion: a deleted folder with three files adds 1, because its files are
// already excluded when the walk reaches them.
void XwDoNotPropagateDeletions(SyncTreeNode* node, CSyncJob&, int& count)
{
    count = 0;
    if (!node)
        return;
    // Pre-order by hand: an excluded subtree is done with at once.
    auto visit = [&](auto& self, SyncTreeNode* n) -> void {
        // The lambda receives itself as a parameter because it has no name to call itself by. The
        // loop covers siblings and the call below goes one level down.
        for (; n; n = n->m_pNext) {
            CSyncPairAndAction& d = n->m_data;
            if (d.WillBeDeleted() && !d.IsExcluded()) {
                d.m_action = EA_NO_COPY;
                d.m_nFlags |= PAF_EXCLUDED;
                d.m_sError = XwSyncText(u"IDS_Sync_10628", u"excluded: do not propagate deletions");
                ++count;
                XwExcludeChildren(n, nullptr, true);
            }
            self(self, n->m_pFirstChild);
        }
    };
    visit(visit, node->m_pFirstChild);
}

void XwDoPropagateVerticalConflictsDown(SyncTreeNode* node, CSyncJob& job)
{
    if (!node)
        return;
    // Parents come first, so a child that becomes a conflict here passes it on to its own children
    // in the same walk. An excluded item is left alone and breaks that chain.
    XwPreOrder(node->m_pFirstChild, [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        if (n->m_pParent->m_data.ActionInForce() != EA_CONFLICT || d.IsExcluded() || d.ActionInForce() == EA_CONFLICT)
            return;
        ClearRequests(d);
        if (d.DoesExistOnOne()) {
            d.m_action = EA_CONFLICT;
            d.m_sError = u"Parent folder conflict propagated down to children";
            LogItem(job, n);
        } else {
            // There is nothing on either side to fight over, so only the sync state is merged.
            d.m_action = EA_COPY_STATE_MERGE_GENS;
        }
    });
}

// Puts a warning on pairs where the copy would replace a newer item with an older one. It changes
// the message only, never the action.
void XwDoWarnAboutOldFileWins(SyncTreeNode* node, CSyncJob& job)
{
    if (!node)
        return;
    XwPreOrder(node->m_pFirstChild, [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        const int32_t a = d.ActionInForce();
        if (!d.DoesExistOnBoth())
            return;
        const uint32_t l = d.m_fstat[0].m_timeAccu, r = d.m_fstat[1].m_timeAccu;
        // Differences below 3 count as equal: 100 against 102 gives no warning, 100 against 103
        // can. The times are unsigned, so they are widened before subtracting; otherwise 5 - 10
        // would wrap to a huge number.
        if (std::llabs(int64_t(l) - int64_t(r)) < 3)
            return;
        if ((a == EA_COPY_LEFT_TO_RIGHT && l < r) || (a == EA_COPY_RIGHT_TO_LEFT && r < l)) {
            d.m_sError = XwSyncText(u"IDS_Sync_10689", u"Warning: Older file to replace Newer file");
            LogItem(job, n);
        }
    });
}

// ---- conflicts and user actions ------------------------------------------------------------

namespace {

bool PlainFolder(const CFileState& s) { return s.IsFolder() && !s.IsLink(); }

// Compares the two sides' current names in normalized form, so a difference that XwNormalizePath
// removes does not count. The flags it hands back are ignored.
bool NamesDiffer(const SyncTreeNode* node)
{
    bool c1 = false, c2 = false;
    return XwNormalizePath(XwGetFsItemCurName(node, 0), c1) != XwNormalizePath(XwGetFsItemCurName(node, 1), c2);
}

// Tells the actions that move no content, only sync state at most. An item with one of these stays
// where it is.
bool IsStateOnlyAction(int32_t a)
{
    return a == EA_NO_COPY || a == EA_COPY_STATE_MERGE_GENS || a == EA_COPY_STATE_RIGHT_TO_LEFT ||
           a == EA_COPY_STATE_LEFT_TO_RIGHT;
}

// Leaves exactly one side asking for a new generation, the one whose version wins. The side must
// be 0 or 1, as the other is found by 1 - side.
void SetRequestFrom(CSyncPairAndAction& d, int side)
{
    d.m_SideData[side].Set(CSyncSideData::kRequestNewGen, true);
    d.m_SideData[1 - side].Set(CSyncSideData::kRequestNewGen, false);
}

} // namespace

// Walks from the node up to and including the root and changes folders whose action would leave
// the node nowhere to be. Call it once the node's own action is settled, because everything
// follows from that. The flag changed is only ever set to true here, so the caller has to
// initialise it.
void XwDoNotDeleteUpperFolders(SyncTreeNode* node, CSyncJob& job, bool& changed)
{
    const int32_t a = node->m_data.ActionInForce();
    for (SyncTreeNode* up = node->m_pParent; up; up = up->m_pParent) {
        CSyncPairAndAction& p = up->m_data;
        int32_t want = 0;
        // A node that stays put needs its folder to stay too, so a folder due for deletion takes
        // over the node's state-only action.
        if (IsStateOnlyAction(a) && p.WillBeDeleted())
            want = a;
        else if (a == EA_COPY_RIGHT_TO_LEFT && !p.m_fstat[0].Exists())
            want = EA_COPY_RIGHT_TO_LEFT;
        else if (a == EA_COPY_LEFT_TO_RIGHT && !p.m_fstat[1].Exists())
            want = EA_COPY_LEFT_TO_RIGHT;
        if (want) {
            XwSetUserAction(up, job, want);
            changed = true;
        }
    }
}

// Settles a conflict in favour of side 0 (left) or 1 (right) by setting the analysis action. If
// the winning side lacks the item, the resulting copy is a deletion on the other side.
void XwResolveConflictNode(SyncTreeNode* node, int winner, bool protectParents, CSyncJob& job, const CStringW& text)
{
    CSyncPairAndAction& d = node->m_data;
    if (winner != 0 && winner != 1) {
        ZotAssertFailedLine(__FILE__, __LINE__, winner, u"nSideWins==1", 0);
        winner = 1;
    }
    const bool ltoR = winner == 0;
    d.m_action = ltoR ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_RIGHT_TO_LEFT;
    // Two real folders have no content of their own to copy, so only the name is carried over or,
    // when the names agree, the time.
    if (PlainFolder(d.m_fstat[0]) && PlainFolder(d.m_fstat[1])) {
        if (NamesDiffer(node))
            d.m_action = ltoR ? EA_NAME_CASE_LEFT_TO_RIGHT : EA_NAME_CASE_RIGHT_TO_LEFT;
        else
            d.m_action = ltoR ? EA_TIME_LEFT_TO_RIGHT : EA_TIME_RIGHT_TO_LEFT;
    }
    SetRequestFrom(d, winner);
    // Marks the pair so that the losing version is kept; XwDoOneWayForcedVerified takes this flag
    // off again.
    d.m_nFlags |= PAF_KEEP_LOSER;
    if (!text.IsEmpty())
        job.fwLogWG(3, text + u"\n");
    // This needs the action chosen above, since WillBeDeleted depends on it. A surviving item must
    // not lose the folders over it, whereas a deleted one needs none.
    if (protectParents && !d.WillBeDeleted()) {
        bool changed = false;
        XwDoNotDeleteUpperFolders(node, job, changed);
    }
}

// Applies a user's choice to one pair, first adapting it to what the pair can do. The result tells
// XwChangeItemActionAllBelow whether to go on to the items below, so true does not mean that the
// action of this pair was changed.
bool XwSetUserAction(SyncTreeNode* node, CSyncJob& job, int32_t action)
{
    CSyncPairAndAction& d = node->m_data;
    const CFileState& l = d.m_fstat[0];
    const CFileState& r = d.m_fstat[1];
    // Finished or failed pairs keep their action. A folder still returns true, so that the choice
    // reaches its children.
    if (d.m_state == ITEM_ANALYZE_ERROR || d.m_state == ITEM_SYNCED)
        return l.IsFolder() || (r.IsFilled() && r.IsFolder());
    // The EA_BIT values give only a direction. They are turned into a concrete action for each
    // pair, which is why callers can hand the same value to a whole subtree.
    if (action == EA_BIT_NO_TRANSFER || action == EA_BIT_RIGHT_TO_LEFT || action == EA_BIT_LEFT_TO_RIGHT)
        action = XwReverseAction(d, action);
    // Choosing no transfer does not settle a conflict or an error; it only removes the user's
    // earlier choice, and the conflict or error is in force again.
    if ((d.m_action == EA_CONFLICT || d.m_action == EA_ERROR) && (action == EA_BIT_NO_TRANSFER || action == EA_NO_COPY)) {
        d.m_userAction = EA_USESYSTEM;
        return true;
    }
    const bool folders = PlainFolder(l) && PlainFolder(r);
    if (folders && action == EA_COPY_RIGHT_TO_LEFT)
        action = NamesDiffer(node) ? EA_NAME_CASE_RIGHT_TO_LEFT : EA_TIME_RIGHT_TO_LEFT;
    else if (folders && action == EA_COPY_LEFT_TO_RIGHT)
        action = NamesDiffer(node) ? EA_NAME_CASE_LEFT_TO_RIGHT : EA_TIME_LEFT_TO_RIGHT;
    // Copying only the time makes sense for two folders or two files of equal size. With sizes 10
    // and 12 the contents must differ, and equal times would hide that, so the choice is refused
    // and nothing is changed.
    if ((action == EA_TIME_LEFT_TO_RIGHT || action == EA_TIME_RIGHT_TO_LEFT) && !folders &&
        !(l.IsFile() && r.IsFile() && l.m_size.Get() == r.m_size.Get()))
        return false;
    // Taken before the assignments below, because the test for re-inclusion needs the action that
    // was in force until now.
    const int32_t before = d.ActionInForce();
    const CStringW path = node->GetFullPath();
    // Choosing what the analysis chose anyway is stored as no choice at all, and is logged only if
    // there was one to take back.
    if (action == d.m_action) {
        if (d.m_userAction) {
            CStringW line;
            line.Format(u"=== User Reverts Action from '%s' to '%s' on item %s\n", GetActionStr(d.m_userAction),
                        GetActionStr(d.m_action), path.GetString());
            job.fwLogWG(0, line);
            d.m_userAction = EA_USESYSTEM;
        }
    } else if (d.m_action != EA_NO_COPY && d.m_action != EA_COPY_STATE_MERGE_GENS) {
        CStringW line;
        line.Format(u"=== User Changed Action from '%s' to '%s' on item %s\n", GetActionStr(d.m_action),
                    GetActionStr(action), path.GetString());
        job.fwLogWG(0, line);
        d.m_userAction = action;
        // These range checks rely on the order of the EA_ values: within each direction, those
        // from copy to time have to stay together.
        if (action >= EA_COPY_RIGHT_TO_LEFT && action <= EA_TIME_RIGHT_TO_LEFT)
            SetRequestFrom(d, 1);
        else if (action >= EA_COPY_LEFT_TO_RIGHT && action <= EA_TIME_LEFT_TO_RIGHT)
            SetRequestFrom(d, 0);
    }
    const bool copiesFromExisting =
        (action == EA_COPY_LEFT_TO_RIGHT && l.Exists()) || (action == EA_COPY_RIGHT_TO_LEFT && r.Exists());
    const bool deletes =
        (action == EA_COPY_LEFT_TO_RIGHT && !l.Exists()) || (action == EA_COPY_RIGHT_TO_LEFT && !r.Exists());
    // The item was excluded and only came in because a folder above it was to be deleted. Now that
    // it would be copied instead, the exclusion applies again.
    if ((d.m_nFlags & PAF_INCLUDED_BY_DELETE) && copiesFromExisting) {
        d.m_nFlags |= PAF_EXCLUDED;
        d.m_userAction = EA_NO_COPY;
        d.m_sError = CStringW(u"excluded again: ") + d.m_sError;
    } else if (d.IsExcluded() && before == EA_NO_COPY && deletes) {
        d.m_nFlags = uint8_t((d.m_nFlags & ~PAF_EXCLUDED) | PAF_INCLUDED_BY_DELETE);
        d.m_action = action;
        d.m_sError = CStringW(u"included again: ") + d.m_sError;
    }
    return true;
}

// Turns every action that runs against the job's direction, where 1 means left to right and any
// other value right to left. An item found only on the target side thus changes from being copied
// back to being deleted.
void XwDoOneWayForcedVerified(SyncTreeNode* node, CSyncJob& job, int direction)
{
    if (!node)
        return;
    const bool ltoR = direction == 1;
    XwPreOrder(node->m_pFirstChild, [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        const int32_t a = d.ActionInForce();
        if (a == EA_CONFLICT) {
            XwResolveConflictNode(n, ltoR ? 0 : 1, false, job, CStringW());
            // In a one-way job the source simply wins, so the losing version is not kept.
            d.m_nFlags &= uint8_t(~PAF_KEEP_LOSER);
            return;
        }
        const bool againstLtoR = a >= EA_COPY_RIGHT_TO_LEFT && a <= EA_COPY_STATE_RIGHT_TO_LEFT;
        const bool againstRtoL = a >= EA_COPY_LEFT_TO_RIGHT && a <= EA_COPY_STATE_LEFT_TO_RIGHT;
        if (ltoR && againstLtoR) {
            // Shifts the action to its twin in the other direction: EA_TIME_RIGHT_TO_LEFT becomes
            // EA_TIME_LEFT_TO_RIGHT, for instance. This works only while both groups of EA_ values
            // list their actions in the same order and spacing.
            d.m_action = a + (EA_COPY_LEFT_TO_RIGHT - EA_COPY_RIGHT_TO_LEFT);
            SetRequestFrom(d, 0);
        } else if (!ltoR && againstRtoL) {
            d.m_action = a - (EA_COPY_LEFT_TO_RIGHT - EA_COPY_RIGHT_TO_LEFT);
            SetRequestFrom(d, 1);
        }
    });
}

// Settles conflicts by the job's rule: 1 lets the left win, 2 the right and 3 the newer item. Any
// other rule raises an assertion, so the caller has to filter those out.
void XwAutoResolveConflicts(SyncTreeNode* node, CSyncJob& job)
{
    if (!node)
        return;
    const int rule = job.Opt().m_resolveConflicts;
    XwPreOrder(node->m_pFirstChild, [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        if (d.ActionInForce() != EA_CONFLICT)
            return;
        const CStringW path = n->GetFullPath();
        int winner = -1;
        if (rule == 1 || rule == 2) {
            winner = rule - 1;
        } else if (rule == 3) {
            // Without an item on both sides there are no two times to compare, so the conflict
            // stays. It also stays when the times are exactly equal; with 200 on the left and 150
            // on the right, the left wins.
            if (!d.DoesExistOnBoth())
                return;
            const uint32_t l = d.m_fstat[0].m_timeAccu, r = d.m_fstat[1].m_timeAccu;
            if (l == r) {
                job.fwLogWG(1, CStringW(u"Cannot autoresolve the conflict because time is the same on both sides: ") +
                                   path + u"\n");
                return;
            }
            winner = l > r ? 0 : 1;
        } else {
            ZotAssertFailedLine(__FILE__, __LINE__, rule, u"FALSE", 0);
            return;
        }
        XwResolveConflictNode(n, winner, true, job,
                              CStringW(winner == 0 ? u"Autoresolve the conflict: L wins: "
                                                   : u"Autoresolve the conflict: R wins: ") +
                                  path);
    });
}

// Finds children whose action cannot be reconciled with that of their parent folder and turns both
// into conflicts. Either the folder is deleted on a side where the child will remain, or the two
// are copied in opposite directions.
void XwDoDetectVerticalDeleteConflicts(SyncTreeNode* node, CSyncJob& job)
{
    if (!node)
        return;
    XwPreOrder(node->m_pFirstChild, [&](SyncTreeNode* n) {
        SyncTreeNode* parent = n->m_pParent;
        CSyncPairAndAction& d = n->m_data;
        CSyncPairAndAction& p = parent->m_data;
        const int32_t pa = p.ActionInForce(), a = d.ActionInForce();
        // A folder on both sides whose copy only changes its name's letter
        // case leaves what it holds alone: a child copied the other way
        // goes into it under its new name.
        const bool pFolder = (p.m_fstat[0].IsFolder() || p.m_fstat[1].IsFolder()) &&
                             !(p.m_fstat[0].IsFolder() && XwIsNameCaseChangeOnly(parent));
        // The text for the child, and below it the one for the parent. A null pointer after the
        // tests means no conflict was found, and keptOn names the side where a deletion would have
        // hit the child, or -1 for opposite copies.
        const char16_t* mine = nullptr;
        const char16_t* theirs = nullptr;
        int keptOn = -1;
        if (p.m_fstat[0].Exists() && p.WillBeDeletedOnL() && !d.IsExcluded() && d.WillExistOnL()) {
            keptOn = 0;
            mine = theirs = u"Sync will delete Folder %s on Left because it is deleted on Right, File %s changed on "
                            u"Left (Vertical Conflict)";
        } else if (p.m_fstat[1].Exists() && p.WillBeDeletedOnR() && !d.IsExcluded() && d.WillExistOnR()) {
            keptOn = 1;
            mine = theirs = u"Sync will delete Folder %s on Right because it is deleted on Left, File %s changed on "
                            u"Right (Vertical Conflict)";
        } else if (pFolder && pa == EA_COPY_LEFT_TO_RIGHT && !d.IsExcluded() &&
                   (a == EA_COPY_RIGHT_TO_LEFT || a == EA_TIME_RIGHT_TO_LEFT)) {
            mine = u"Sync will Copy Folder %s from Left to Right, yet its child file %s will Copy from Right to Left "
                   u"(Vertical Conflict)";
            theirs = u"Sync will Copy Folder %s from Left to Right, File %s is copied Right to Left (Vertical Conflict)";
        } else if (pFolder && pa == EA_COPY_RIGHT_TO_LEFT && !d.IsExcluded() &&
                   (a == EA_COPY_LEFT_TO_RIGHT || a == EA_TIME_LEFT_TO_RIGHT)) {
            mine = theirs = u"Sync will Copy Folder %s from Right to Left, yet its child file %s will Copy from Left to "
                            u"Right (Vertical Conflict)";
        }
        if (!mine)
            return;
        const CStringW pp = parent->GetFullPath(), np = n->GetFullPath();
        d.m_action = p.m_action = EA_CONFLICT;
        ClearRequests(d);
        ClearRequests(p);
        d.m_sError.Format(mine, pp.GetString(), np.GetString());
        p.m_sError.Format(theirs, pp.GetString(), np.GetString());
        LogItem(job, n);
        // With opposite copies no folder is being deleted, so the folders higher up are not in
        // danger.
        if (keptOn < 0)
            return;
        // Deleting a folder higher up would take the kept item with it (a
        // WebDAV DELETE of a collection is recursive): every folder above
        // that this side was to lose is kept as a conflict too.
        for (SyncTreeNode* up = parent->m_pParent; up && up->m_pParent; up = up->m_pParent) {
            CSyncPairAndAction& u = up->m_data;
            const bool deleted = keptOn == 0 ? u.WillBeDeletedOnL() : u.WillBeDeletedOnR();
            if (u.IsExcluded() || !u.m_fstat[keptOn].Exists() || !deleted)
                break;
            u.m_action = EA_CONFLICT;
            u.m_userAction = EA_USESYSTEM;
            ClearRequests(u);
            const CStringW upPath = up->GetFullPath();
            u.m_sError.Format(theirs, upPath.GetString(), np.GetString());
            LogItem(job, up);
        }
    });
}

// ---- folders deleted with excluded content -------------------------------------------------

void XwDeleteAllSourceItems(SyncTreeNode* node, CSyncJob&, int destination, int source)
{
    auto visit = [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        if (!d.IsExcluded() || (d.m_nFlags & PAF_INCLUDED_BY_DELETE))
            return;
        CFileState& st = d.m_fstat[destination];
        // Filled with no kind means looked at and not there, unlike a state that was never read.
        st.m_nKind = uint8_t((st.m_nKind & ~FS_KIND_MASK) | FS_FILLED);
        st.m_size.Set(0);
        st.m_timeFile = st.m_timeAccu = 0;
        st.m_attr = 0;
        // The absent side takes over the generations of the side that has the item and asks for a
        // new one, so the deletion counts as a change made on top of that version.
        d.m_generations[destination] = d.m_generations[source];
        d.m_SideData[destination].Set(CSyncSideData::kRequestNewGen, true);
        if (n->m_pParent) {
            d.m_SideData[0].SetOrigin(0);
            d.m_SideData[1].SetOrigin(0);
        } else {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pParent", 0);
        }
    };
    visit(node);
    XwPreOrder(node->m_pFirstChild, visit);
}

// Prepares folders that are about to be deleted, by completing the tree below them and marking the
// excluded items in it.
void XwScanDeleteFolders(SyncTreeNode* node, CSyncJob& job, const CFileFilter& filter)
{
    if (!node)
        return;
    XwPreOrder(node->m_pFirstChild, [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        if (!d.m_fstat[0].IsFolder() && !d.m_fstat[1].IsFolder())
            return;
        const int32_t a = d.ActionInForce();
        if (a == EA_COPY_RIGHT_TO_LEFT && !d.m_fstat[1].Exists()) {
            // The scan has to come first, as items not yet in the tree could not be marked. Side 0
            // is scanned because the folder is missing on the right and survives only on the left.
            XwScanAllUnScannedFolders(n, job, 0, filter);
            XwDeleteAllSourceItems(n, job, 1, 0);
        } else if (a == EA_COPY_LEFT_TO_RIGHT && !d.m_fstat[0].Exists()) {
            XwScanAllUnScannedFolders(n, job, 1, filter);
            XwDeleteAllSourceItems(n, job, 0, 1);
        }
    });
}

// Gives excluded items the deleting action of their parent, since they would otherwise be left
// without an action inside a folder that is going away. PAF_INCLUDED_BY_DELETE remembers this, so
// that XwSetUserAction can exclude them again.
void XwDeleteExcludedItemsInFolders(SyncTreeNode* root, bool)
{
    if (!root)
        return;
    // Parents come first, so an excluded subfolder that takes over the deletion here can pass it
    // on to its own children.
    XwPreOrder(root->m_pFirstChild, [](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        const CSyncPairAndAction& p = n->m_pParent->m_data;
        const int32_t pa = p.ActionInForce();
        const bool parentDeletes = (pa == EA_COPY_LEFT_TO_RIGHT && !p.m_fstat[0].Exists()) ||
                                   (pa == EA_COPY_RIGHT_TO_LEFT && !p.m_fstat[1].Exists());
        if (d.IsExcluded() && d.DoesExistOnOne() && parentDeletes) {
            d.m_action = pa;
            d.m_nFlags = uint8_t((d.m_nFlags & ~PAF_EXCLUDED) | PAF_INCLUDED_BY_DELETE);
            d.m_sError = CStringW(u"included by delete above: ") + d.m_sError;
        }
    });
}

// ---- the user's changes over a subtree -----------------------------------------------------

void XwChangeActionInVisible(SyncTreeNode* node, CSyncJob& job, bool skipSelf, int32_t action, int viewMode)
{
    auto visit = [&](SyncTreeNode* n) {
        const CSyncPairAndAction& d = n->m_data;
        const bool counted = d.m_pFolderStat && d.m_pFolderStat->m_nItems != 0;
        if (counted || (viewMode >= 0 && viewMode < VM_COUNT && g_afnView[viewMode](&d)))
            XwSetUserAction(n, job, action);
    };
    if (!skipSelf)
        visit(node);
    XwPreOrder(node->m_pFirstChild, visit);
}

// Changes the node and the visible items below it, then looks after the folders above. The node
// itself is changed whether or not the view shows it, and a refusal there leaves the children
// untouched.
void XwChangeItemActionAllBelow(SyncTreeNode* node, CSyncJob& job, const CFileFilter&, int32_t action)
{
    if (!node) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
        return;
    }
    if (!XwSetUserAction(node, job, action))
        return;
    XwChangeActionInVisible(node, job, true, action, job.m_nViewMode);
    // Done last because it depends on the node's new action. A node that is being deleted does not
    // need its upper folders.
    if (!node->m_data.WillBeDeleted()) {
        bool changed = false;
        XwDoNotDeleteUpperFolders(node, job, changed);
    }
}

// Resolves conflicts from the given node down, with method 1 for left to right, 2 for right to
// left and 0 for the newer item. It also takes in pairs where the user's choice differs from that
// of the analysis. The result is always true.
bool XwConflictResolver(SyncTreeNode* node, CSyncJob& job, const CFileFilter& filter, int method)
{
    if (!node)
        return true;
    auto visit = [&](auto& self, SyncTreeNode* n) -> void {
        CSyncPairAndAction& d = n->m_data;
        const bool wanted =
            d.ActionInForce() == EA_CONFLICT || (d.m_userAction != EA_USESYSTEM && d.m_userAction != d.m_action);
        int32_t direction = 0;
        if (wanted) {
            if (method == 1) {
                direction = EA_BIT_LEFT_TO_RIGHT;
            } else if (method == 2) {
                direction = EA_BIT_RIGHT_TO_LEFT;
            } else if (method == 0 && d.DoesExistOnBoth()) {
                const uint32_t l = d.m_fstat[0].m_timeAccu, r = d.m_fstat[1].m_timeAccu;
                if (l == r)
                    job.fwLogWG(1, CStringW(u"Cannot resolve conflict because time is the same on both sides: ") +
                                       n->GetFullPath() + u"\n");
                else
                    direction = l > r ? EA_BIT_LEFT_TO_RIGHT : EA_BIT_RIGHT_TO_LEFT;
            }
        }
        // A decision covers the whole subtree, so the walk does not go deeper here. Without one,
        // as with equal times under method 0, each child is looked at by itself.
        if (direction) {
            XwChangeItemActionAllBelow(n, job, filter, direction);
            return;
        }
        for (SyncTreeNode* c = n->m_pFirstChild; c; c = c->m_pNext)
            self(self, c);
    };
    visit(visit, node);
    return true;
}

// ---- the whole step ------------------------------------------------------------------------

void XwDoPostAnalysisStep(CSyncJob& job, const CFileFilter& filter)
{
    SyncTreeNode* root = job.GetTree();
    const CJobOptions& o = job.Opt();
    const bool oneWay = o.m_direction == 1 || o.m_direction == 2;
    XwLeftRightTimeShift(root, job);
    // Forcing the direction can create deletions, so it has to run before the step that takes
    // deletions back.
    if (oneWay)
        XwDoOneWayForcedVerified(root, job, o.m_direction);
    if (!o.m_bPropagateDeletions) {
        if (oneWay) {
            int n = 0;
            XwDoNotPropagateDeletions(root, job, n);
            if (n > 0) {
                CStringW line;
                line.Format(u"Do Not Propagate Deletions: 1-way deletions reverted: %d\n", n);
                job.fwLogWG(2, line);
            }
        } else {
            job.fwLogWG(2, u"Do Not Propagate Deletions in 2-way job is not allowed and therefore ignored, as "
                           u"Deletions are always propagated in 2-way jobs\n");
        }
    }
    // Conflicts are found first and then spread to the children, so that the automatic resolution
    // below meets all of them.
    XwDoDetectVerticalDeleteConflicts(root, job);
    XwDoPropagateVerticalConflictsDown(root, job);
    // Values 0 and 4 name no winner and would raise the assertion in XwAutoResolveConflicts.
    if (job.m_nRunKind != 0 && o.m_resolveConflicts != 0 && o.m_resolveConflicts != 4)
        XwAutoResolveConflicts(root, job);
    // Resolving conflicts can lead to new deletions, so deleted folders are handled only now. The
    // scan also marks the absent side, which the next call reads when it passes a deletion down.
    XwScanDeleteFolders(root, job, filter);
    XwDeleteExcludedItemsInFolders(root, true);
    XwDetectFileFolderRenamesAndMoves(root, root, job);
    // Runs last to judge the final actions; earlier, a later pass could still turn the copy round.
    XwDoWarnAboutOldFileWins(root, job);
}

// ---- the change list -----------------------------------------------------------------------

namespace {

/** The change-list line of one pair, or empty when it changes nothing. */
CStringW ChangeLine(const SyncTreeNode* node)
{
    const CSyncPairAndAction& d = node->m_data;
    const int32_t a = d.ActionInForce();
    const CStringW p = XwGetFullFsPath(node, 0);
    CStringW line;
    auto with = [&](const char16_t* format, const CStringW& arg) {
        line.Format(format, arg.GetString());
        return line;
    };
    switch (a) {
    case EA_NO_COPY:
        return CStringW();
    case EA_COPY_STATE_MERGE_GENS:
        return with(u"<> SyncState: %s", p);
    case EA_CONFLICT:
        return with(u"?? CONFLICT: %s", p);
    case EA_ERROR:
        return with(u"?? ERROR: %s", p);
    case EA_NAME_CASE_RIGHT_TO_LEFT:
        return with(u"<- NameCase: %s", p);
    case EA_TIME_RIGHT_TO_LEFT:
        return with(u"<- CopyTime: %s", p);
    case EA_COPY_STATE_RIGHT_TO_LEFT:
        return with(u"<- CopyState: %s", p);
    case EA_NAME_CASE_LEFT_TO_RIGHT:
        return with(u"-> NameCase: %s", p);
    case EA_TIME_LEFT_TO_RIGHT:
        return with(u"-> CopyTime: %s", p);
    case EA_COPY_STATE_LEFT_TO_RIGHT:
        return with(u"-> CopyState: %s", p);
    case EA_COPY_LEFT_TO_RIGHT:
    case EA_COPY_RIGHT_TO_LEFT:
        break;
    default:
        return with(u"!! UNKNOWN: %s", node->GetFullPath());
    }
    const bool toRight = a == EA_COPY_LEFT_TO_RIGHT;
    // Source and destination follow the arrow, so one set of tests serves both directions. If a
    // file exists only on the left and the action is right to left, the source is absent and the
    // line reads "<x Delete File".
    const CFileState& src = d.m_fstat[toRight ? 0 : 1];
    const CFileState& dst = d.m_fstat[toRight ? 1 : 0];
    const char16_t* arrow = toRight ? u"->" : u"<-";
    const char16_t* gone = toRight ? u"x>" : u"<x";
    // The first match decides, so a rename comes before everything else and a link is reported as
    // a link before the file tests are reached. The last branch catches pairs such as a folder
    // that is to replace a file.
    if (!d.m_sMoveOther.IsEmpty())
        line.Format(u"%s Rename: %s", p.GetString(), d.m_sMoveOther.GetString());
    else if (src.IsFolder() && !dst.Exists())
        line.Format(u"%s Create Folder: %s", arrow, p.GetString());
    else if (!src.Exists() && dst.IsFolder())
        line.Format(u"%s Delete Folder: %s", gone, p.GetString());
    else if (src.IsLink())
        line.Format(u"%s Copy Link: %s", arrow, p.GetString());
    else if (!src.Exists() && dst.IsLink())
        line.Format(u"%s Delete Link: %s", gone, p.GetString());
    else if (src.IsFile())
        line.Format(u"%s Copy File: %s", arrow, p.GetString());
    else if (!src.Exists() && dst.IsFile())
        line.Format(u"%s Delete File: %s", gone, p.GetString());
    else
        line.Format(u"?? File vs Folder: %s", p.GetString());
    return line;
}

void ListChanges(const SyncTreeNode* node, CSyncJob& job, int level)
{
    // An excluded folder hides everything below it from the list, including items that are not
    // excluded themselves.
    if (node->m_data.IsExcluded())
        return;
    const CStringW line = ChangeLine(node);
    if (!line.IsEmpty())
        job.fwLogWG(level, line + u"\n");
    for (const SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        ListChanges(c, job, level);
}

} // namespace

void XwDoListOfChanges(const SyncTreeNode* node, CSyncJob& job, int level)
{
    if (node)
        ListChanges(node, job, level);
}
