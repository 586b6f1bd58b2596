#include "syncpost.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/zot-fileio_test.h"
#include "syncjob.h"

namespace {

using kvfiletest::U8;

/** A small tree: /a (folder) with /a/x (file) and /a/empty (folder with an
 *  empty folder inside), and /b (file). */
struct Tree
{
    Tree()
    {
        job.ResetTree();
        a = Folder(job.GetTree(), u"a");
        x = File(a, u"x", 100, 200);
        empty = Folder(a, u"empty");
        inner = Folder(empty, u"inner");
        b = File(job.GetTree(), u"b", 300, 300);
    }
    static SyncTreeNode* Folder(SyncTreeNode* parent, const char16_t* name)
    {
        SyncTreeNode* n = parent->AddChild(name);
        n->m_data.m_fstat[0].SetFolderInit(1, 0);
        n->m_data.m_fstat[1].SetFolderInit(1, 0);
        return n;
    }
    static SyncTreeNode* File(SyncTreeNode* parent, const char16_t* name, uint32_t timeL, uint32_t timeR)
    {
        SyncTreeNode* n = parent->AddChild(name);
        n->m_data.m_fstat[0].SetFileInit(timeL, 1, 0);
        n->m_data.m_fstat[0].m_timeAccu = timeL;
        n->m_data.m_fstat[1].SetFileInit(timeR, 1, 0);
        n->m_data.m_fstat[1].m_timeAccu = timeR;
        return n;
    }
    CSyncJob job;
    SyncTreeNode *a, *x, *empty, *inner, *b;
};

TEST(PreMerge, EmptyFoldersFiltersAndParents)
{
    {
        Tree t;
        XwProcessEmptyFolders(t.job.GetTree(), false, true);
        EXPECT_FALSE(t.empty->m_data.IsExcluded()) << "only when the job asks";
        XwProcessEmptyFolders(t.job.GetTree(), true, true);
        EXPECT_TRUE(t.empty->m_data.IsExcluded());
        EXPECT_EQ(U8(t.empty->m_data.m_sError), "excluded: empty folder");
        EXPECT_TRUE(t.inner->m_data.IsExcluded());
        EXPECT_EQ(U8(t.inner->m_data.m_sError), "excluded: child of excluded");
        EXPECT_FALSE(t.a->m_data.IsExcluded()) << "holds a file";
        EXPECT_FALSE(t.job.GetTree()->m_data.IsExcluded());
    }
    {
        Tree t;
        CFileFilter filter;
        filter.m_exclude.AddTailIfNotFound(u"/a");
        int count = 0;
        XwApplyFiltersBothSides(t.job.GetTree(), t.job, filter, count);
        EXPECT_TRUE(t.a->m_data.IsExcluded());
        EXPECT_FALSE(t.b->m_data.IsExcluded());
        EXPECT_GE(count, 1);
        // An included child brings its folder back.
        t.x->m_data.m_nFlags &= uint8_t(~PAF_EXCLUDED);
        XwIncludeParentsOfIncluded(t.job.GetTree());
        EXPECT_FALSE(t.a->m_data.IsExcluded());
        EXPECT_EQ(U8(t.a->m_data.m_sError).rfind("re-included by child include, was: ", 0), 0u);
    }
}

TEST(PostAnalysis, DeletionsConflictsAndOlderFiles)
{
    {
        // A one-way deletion that must not be propagated becomes an exclusion
        // of the folder and everything in it.
        Tree t;
        t.a->m_data.m_fstat[0].SetUnFilled();
        t.a->m_data.m_fstat[0].m_nKind |= FS_FILLED;
        t.a->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
        int n = 0;
        XwDoNotPropagateDeletions(t.job.GetTree(), t.job, n);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(t.a->m_data.m_action, EA_NO_COPY);
        EXPECT_EQ(U8(t.a->m_data.m_sError), "excluded: do not propagate deletions");
        EXPECT_EQ(U8(t.x->m_data.m_sError), "excluded: child of excluded");
        EXPECT_FALSE(t.b->m_data.IsExcluded());
    }
    {
        Tree t;
        t.a->m_data.m_action = EA_CONFLICT;
        t.x->m_data.m_action = EA_NO_COPY;
        t.x->m_data.m_SideData[0].Set(CSyncSideData::kRequestNewGen, true);
        t.inner->m_data.m_fstat[0].SetUnFilled();
        t.inner->m_data.m_fstat[1].SetUnFilled();
        XwDoPropagateVerticalConflictsDown(t.job.GetTree(), t.job);
        EXPECT_EQ(t.x->m_data.m_action, EA_CONFLICT);
        EXPECT_FALSE(t.x->m_data.m_SideData[0].Get(CSyncSideData::kRequestNewGen));
        EXPECT_EQ(U8(t.x->m_data.m_sError), "Parent folder conflict propagated down to children");
        EXPECT_EQ(t.empty->m_data.m_action, EA_CONFLICT);
        EXPECT_EQ(t.inner->m_data.m_action, EA_COPY_STATE_MERGE_GENS) << "exists on neither side";
        EXPECT_NE(t.b->m_data.m_action, EA_CONFLICT);
    }
    {
        struct Case { int32_t action; uint32_t l, r; bool warned; };
        const Case cases[] = {{EA_COPY_LEFT_TO_RIGHT, 100, 200, true},  {EA_COPY_LEFT_TO_RIGHT, 200, 100, false},
                              {EA_COPY_RIGHT_TO_LEFT, 200, 100, true},  {EA_COPY_LEFT_TO_RIGHT, 100, 102, false},
                              {EA_COPY_LEFT_TO_RIGHT, 100, 103, true},  {EA_NO_COPY, 100, 200, false}};
        for (const Case& c : cases) {
            Tree t;
            SyncTreeNode* f = Tree::File(t.job.GetTree(), u"f", c.l, c.r);
            f->m_data.m_action = c.action;
            XwDoWarnAboutOldFileWins(t.job.GetTree(), t.job);
            EXPECT_EQ(U8(f->m_data.m_sError) == "Warning: Older file to replace Newer file", c.warned)
                << c.action << " " << c.l << " " << c.r;
        }
    }
}

} // namespace
