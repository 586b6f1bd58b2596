#include "syncpost.h"

#include <cstdlib>

#include "syncjob.h"
#include "synctext.h"

namespace {

template <typename F>
void PreOrder(SyncTreeNode* node, F&& visit)
{
    for (; node; node = node->m_pNext) {
        visit(node);
        PreOrder(node->m_pFirstChild, visit);
    }
}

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

void LogItem(CSyncJob& job, SyncTreeNode* node)
{
    job.fwLogWG(2, node->GetFullPath() + u": " + node->m_data.m_sError + u"\n");
}

} // namespace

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
    PostOrder(root->m_pFirstChild, [](SyncTreeNode* n) {
        CSyncPairAndAction& up = n->m_pParent->m_data;
        if (!n->m_data.IsExcluded() && up.IsExcluded()) {
            up.m_nFlags &= uint8_t(~PAF_EXCLUDED);
            up.m_sError = CStringW(u"re-included by child include, was: ") + up.m_sError;
        }
    });
}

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
    PreOrder(node->m_pFirstChild, visit);
}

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
        if (c->m_data.m_fstat[0].IsFolder() || c->m_data.m_fstat[1].IsFolder())
            XwProcessEmptyFolders(c, excludeEmpty, false);
        if (!c->m_data.IsExcluded() && c->m_data.DoesExistOnOne())
            ++live;
    }
    if (live == 0 && excludeEmpty && !top && !d.IsExcluded()) {
        d.m_nFlags |= PAF_EXCLUDED;
        d.m_action = EA_NO_COPY;
        d.m_sError = XwSyncText(u"IDS_Sync_10625", u"excluded: empty folder");
        XwExcludeChildren(node, nullptr, true);
    }
}

void XwDoNotPropagateDeletions(SyncTreeNode* node, CSyncJob&, int& count)
{
    count = 0;
    if (!node)
        return;
    // Pre-order by hand: an excluded subtree is done with at once.
    auto visit = [&](auto& self, SyncTreeNode* n) -> void {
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
    PreOrder(node->m_pFirstChild, [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        if (n->m_pParent->m_data.ActionInForce() != EA_CONFLICT || d.IsExcluded() || d.ActionInForce() == EA_CONFLICT)
            return;
        ClearRequests(d);
        if (d.DoesExistOnOne()) {
            d.m_action = EA_CONFLICT;
            d.m_sError = u"Parent folder conflict propagated down to children";
            LogItem(job, n);
        } else {
            d.m_action = EA_COPY_STATE_MERGE_GENS;
        }
    });
}

void XwDoWarnAboutOldFileWins(SyncTreeNode* node, CSyncJob& job)
{
    if (!node)
        return;
    PreOrder(node->m_pFirstChild, [&](SyncTreeNode* n) {
        CSyncPairAndAction& d = n->m_data;
        const int32_t a = d.ActionInForce();
        if (!d.DoesExistOnBoth())
            return;
        const uint32_t l = d.m_fstat[0].m_timeAccu, r = d.m_fstat[1].m_timeAccu;
        if (std::llabs(int64_t(l) - int64_t(r)) < 3)
            return;
        if ((a == EA_COPY_LEFT_TO_RIGHT && l < r) || (a == EA_COPY_RIGHT_TO_LEFT && r < l)) {
            d.m_sError = XwSyncText(u"IDS_Sync_10689", u"Warning: Older file to replace Newer file");
            LogItem(job, n);
        }
    });
}
