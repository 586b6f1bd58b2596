/*
 * Builds small trees in memory and runs the steps that adjust planned actions around the merge,
 * then reads back what they left in the nodes. Each case makes a fresh tree, sets by hand the file
 * data, action or flags that a step expects to find, calls the step on the root or on one node,
 * and checks action, flags and error text. A tree is not shared between cases, because the steps
 * write their results into it. Where two steps run in a row their order matters: conflicts are
 * detected before they are propagated, and deleted folders are scanned before their excluded
 * content is included.
 */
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
    // The job's tree is reset first, since every node hangs below the root that GetTree gives.
    // Nothing here frees the nodes: the members are plain pointers into the job's tree.
    Tree()
    {
        job.ResetTree();
        a = Folder(job.GetTree(), u"a");
        // The right file is newer by 100, while /b below gets equal times. Tests that must not
        // depend on age use /b.
        x = File(a, u"x", 100, 200);
        empty = Folder(a, u"empty");
        inner = Folder(empty, u"inner");
        b = File(job.GetTree(), u"b", 300, 300);
    }
    // The folder starts out present on both sides. A test that wants it missing on one side calls
    // SetUnFilled on that side afterwards.
    static SyncTreeNode* Folder(SyncTreeNode* parent, const char16_t* name)
    {
        SyncTreeNode* n = parent->AddChild(name);
        n->m_data.m_fstat[0].SetFolderInit(1, 0);
        n->m_data.m_fstat[1].SetFolderInit(1, 0);
        return n;
    }
    // Both sides get the same values except for the time, so a new pair differs in nothing but
    // age. The time is written to m_timeAccu as well, to keep the two time fields of a side in
    // agreement.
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
        // With the option off the call must leave the tree untouched, which is why the same tree
        // can be used for the next call with the option on.
        XwProcessEmptyFolders(t.job.GetTree(), false, true);
        EXPECT_FALSE(t.empty->m_data.IsExcluded()) << "only when the job asks";
        XwProcessEmptyFolders(t.job.GetTree(), true, true);
        EXPECT_TRUE(t.empty->m_data.IsExcluded());
        EXPECT_EQ(U8(t.empty->m_data.m_sError), "excluded: empty folder");
        // The inner folder is empty too, but its text shows that it was excluded through its
        // parent and not judged by itself.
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
        // Only a lower bound is checked, so the test leaves open whether the items below /a are
        // counted along with it.
        EXPECT_GE(count, 1);
        // An included child brings its folder back.
        t.x->m_data.m_nFlags &= uint8_t(~PAF_EXCLUDED);
        // The child was included again by clearing its flag by hand. The step has to carry that up
        // to /a, which the filter had excluded by its own path.
        XwIncludeParentsOfIncluded(t.job.GetTree());
        EXPECT_FALSE(t.a->m_data.IsExcluded());
        // A search from position 0 can match nowhere but at the start, so this is a prefix test.
        // The earlier reason follows the prefix and is not compared.
        EXPECT_EQ(U8(t.a->m_data.m_sError).rfind("re-included by child include, was: ", 0), 0u);
    }
}

TEST(PostAnalysis, DeletionsConflictsAndOlderFiles)
{
    {
        // A one-way deletion that must not be propagated becomes an exclusion
        // of the folder and everything in it.
        Tree t;
        // The left side is emptied and then marked FS_FILLED again, which stands for a side that
        // was looked at and has no such folder. Copying left to right would therefore delete the
        // folder on the right.
        t.a->m_data.m_fstat[0].SetUnFilled();
        t.a->m_data.m_fstat[0].m_nKind |= FS_FILLED;
        t.a->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
        int n = 0;
        XwDoNotPropagateDeletions(t.job.GetTree(), t.job, n);
        // The counter rises by one for the folder alone, although /a/x is excluded together with
        // it.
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
        // The request is set beforehand so that the check below can see it being cleared: an item
        // in conflict must not ask for a new generation.
        t.x->m_data.m_SideData[0].Set(CSyncSideData::kRequestNewGen, true);
        // The innermost folder is removed from both sides. With no item left to be in conflict, it
        // gets the action that merges the stored state instead.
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
        // A warning needs the source to be more than 2 older than the target: 100 over 102 stays
        // quiet, 100 over 103 warns. The direction decides which side is the source, so 200 over
        // 100 from the left is fine, and an item that is not copied gets no warning.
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

TEST(PostAnalysis, OneWayForcingAndAutomaticResolution)
{
    // Direction 1 forces left to right and 2 right to left. The kind of action is kept while its
    // direction is turned, and a conflict becomes a plain copy. requestFrom is the side that must
    // ask for a new generation, or -1 where that is not checked.
    struct Case { int32_t action; int direction; int32_t result; int requestFrom; };
    const Case cases[] = {
        {EA_COPY_RIGHT_TO_LEFT, 1, EA_COPY_LEFT_TO_RIGHT, 0},
        {EA_TIME_RIGHT_TO_LEFT, 1, EA_TIME_LEFT_TO_RIGHT, 0},
        {EA_COPY_STATE_RIGHT_TO_LEFT, 1, EA_COPY_STATE_LEFT_TO_RIGHT, 0},
        {EA_COPY_LEFT_TO_RIGHT, 1, EA_COPY_LEFT_TO_RIGHT, -1},
        {EA_NAME_CASE_LEFT_TO_RIGHT, 2, EA_NAME_CASE_RIGHT_TO_LEFT, 1},
        {EA_COPY_LEFT_TO_RIGHT, 2, EA_COPY_RIGHT_TO_LEFT, 1},
        {EA_CONFLICT, 1, EA_COPY_LEFT_TO_RIGHT, 0},
        {EA_CONFLICT, 2, EA_COPY_RIGHT_TO_LEFT, 1},
        {EA_COPY_STATE_MERGE_GENS, 2, EA_COPY_STATE_MERGE_GENS, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + " dir " + std::to_string(c.direction));
        Tree t;
        // /b has the time 300 on both sides, so the result can come from the forced direction only
        // and not from a newer file.
        t.b->m_data.m_action = c.action;
        XwDoOneWayForcedVerified(t.job.GetTree(), t.job, c.direction);
        const CSyncPairAndAction& d = t.b->m_data;
        EXPECT_EQ(d.m_action, c.result);
        if (c.requestFrom >= 0) {
            EXPECT_TRUE(d.m_SideData[c.requestFrom].Get(CSyncSideData::kRequestNewGen));
            EXPECT_FALSE(d.m_SideData[1 - c.requestFrom].Get(CSyncSideData::kRequestNewGen));
        }
        // Forcing a direction does not ask for the losing body to be kept, unlike the automatic
        // resolution further down.
        EXPECT_FALSE(d.m_nFlags & PAF_KEEP_LOSER);
    }

    // Rules 1 and 2 pick left and right whatever the times are: under rule 1 a left file of 100
    // beats a right one of 300. Rule 3 takes the newer file, and equal times leave the conflict
    // standing.
    struct Rule { int rule; uint32_t l, r; int32_t result; };
    for (const Rule& c : {Rule{1, 100, 300, EA_COPY_LEFT_TO_RIGHT}, Rule{2, 300, 100, EA_COPY_RIGHT_TO_LEFT},
                          Rule{3, 300, 100, EA_COPY_LEFT_TO_RIGHT}, Rule{3, 100, 300, EA_COPY_RIGHT_TO_LEFT},
                          Rule{3, 100, 100, EA_CONFLICT}}) {
        SCOPED_TRACE(c.rule);
        Tree t;
        t.job.Opt().m_resolveConflicts = c.rule;
        SyncTreeNode* f = Tree::File(t.a, u"f", c.l, c.r);
        f->m_data.m_action = EA_CONFLICT;
        XwAutoResolveConflicts(t.job.GetTree(), t.job);
        EXPECT_EQ(f->m_data.m_action, c.result);
        // The flag must be set exactly when a winner was chosen, since an open conflict has no
        // loser to keep.
        EXPECT_EQ(bool(f->m_data.m_nFlags & PAF_KEEP_LOSER), c.result != EA_CONFLICT);
    }
}

TEST(PostAnalysis, VerticalConflicts)
{
    Tree t;
    // The folder is deleted on the right and so would go on the left, while
    // a file in it changed on the left.
    t.a->m_data.m_fstat[1].SetUnFilled();
    // With the right side unfilled, copying right to left means deleting /a on the left. The
    // file's copy runs the other way and needs the folder to stay.
    t.a->m_data.m_action = EA_COPY_RIGHT_TO_LEFT;
    t.x->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
    t.empty->m_data.m_nFlags |= PAF_EXCLUDED; // the first child that matches decides
    XwDoDetectVerticalDeleteConflicts(t.job.GetTree(), t.job);
    EXPECT_EQ(t.a->m_data.m_action, EA_CONFLICT);
    EXPECT_EQ(t.x->m_data.m_action, EA_CONFLICT);
    EXPECT_EQ(U8(t.x->m_data.m_sError), "Sync will delete Folder /a on Left because it is deleted on Right, File /a/x "
                                        "changed on Left (Vertical Conflict)");
    EXPECT_EQ(t.b->m_data.m_action, EA_NO_COPY);
}

// A folder on both sides copied one way while a file in it is copied the
// other: a conflict, unless the folder's copy only changes the letter case
// of its name, which leaves what it holds alone.
TEST(PostAnalysis, AFolderRenamedInLetterCaseOnlyIsNoVerticalConflict)
{
    // In each row folder and file pull in opposite directions, so the name alone decides. The left
    // folder is called a: the right name A gives no conflict, and null, which leaves the names
    // equal, gives one.
    struct Case { const char16_t* rightName; int32_t folder, file; bool conflict; };
    const Case cases[] = {{u"A", EA_COPY_RIGHT_TO_LEFT, EA_COPY_LEFT_TO_RIGHT, false},
                          {u"A", EA_COPY_LEFT_TO_RIGHT, EA_COPY_RIGHT_TO_LEFT, false},
                          {u"A", EA_COPY_LEFT_TO_RIGHT, EA_TIME_RIGHT_TO_LEFT, false},
                          {nullptr, EA_COPY_LEFT_TO_RIGHT, EA_COPY_RIGHT_TO_LEFT, true},
                          {nullptr, EA_COPY_RIGHT_TO_LEFT, EA_COPY_LEFT_TO_RIGHT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rightName ? "case only" : "same name") + " " + std::to_string(c.folder));
        Tree t;
        if (c.rightName)
            t.a->m_data.m_fstat[1].m_sFsName = c.rightName;
        t.a->m_data.m_action = c.folder;
        t.x->m_data.m_action = c.file;
        XwDoDetectVerticalDeleteConflicts(t.job.GetTree(), t.job);
        EXPECT_EQ(t.a->m_data.m_action == EA_CONFLICT, c.conflict);
        EXPECT_EQ(t.x->m_data.m_action == EA_CONFLICT, c.conflict);
    }
}

// A folder deleted on the left while a file three levels below it changed on
// the right: every folder on the way up stays on the right as a conflict, so
// no delete of a folder above takes the file with it.
TEST(PostAnalysis, AVerticalConflictDeepDownKeepsEveryFolderAbove)
{
    Tree t;
    SyncTreeNode* deep = Tree::Folder(t.inner, u"deep");
    SyncTreeNode* f = Tree::File(deep, u"f", 100, 200);
    // The file is missing on the left and exists on the right only, already in conflict, so
    // deleting any folder above it there would lose it.
    f->m_data.m_fstat[0].SetUnFilled();
    f->m_data.m_action = EA_CONFLICT;
    for (SyncTreeNode* n : {t.a, t.x, t.empty, t.inner, deep}) {
        n->m_data.m_fstat[0].SetUnFilled();
        n->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
    }
    XwDoDetectVerticalDeleteConflicts(t.job.GetTree(), t.job);
    // The file /a/x does not lie on the way down to the changed file. This second step hands it
    // the conflict of its parent, so it has to run after the detection has marked /a.
    XwDoPropagateVerticalConflictsDown(t.job.GetTree(), t.job);
    for (SyncTreeNode* n : {t.a, t.empty, t.inner, deep, f, t.x}) {
        SCOPED_TRACE(U8(n->GetFullPath()));
        EXPECT_EQ(n->m_data.ActionInForce(), EA_CONFLICT);
        EXPECT_TRUE(n->m_data.WillExistOnR());
    }
    // The text on the top folder names the changed file by its full path, not the next folder on
    // the way down.
    EXPECT_EQ(U8(t.a->m_data.m_sError), "Sync will delete Folder /a on Right because it is deleted on Left, File "
                                        "/a/empty/inner/deep/f changed on Right (Vertical Conflict)");
    EXPECT_EQ(t.b->m_data.m_action, EA_NO_COPY);
}

TEST(UserAction, ChangesRevertsAndReinclusion)
{
    Tree t;
    CSyncPairAndAction& d = t.b->m_data;
    d.m_action = EA_COPY_LEFT_TO_RIGHT;
    EXPECT_TRUE(XwSetUserAction(t.b, t.job, EA_COPY_RIGHT_TO_LEFT));
    EXPECT_EQ(d.m_userAction, EA_COPY_RIGHT_TO_LEFT);
    EXPECT_TRUE(d.m_SideData[1].Get(CSyncSideData::kRequestNewGen));
    // Asking for the analysed action is stored as EA_USESYSTEM and not as a copy of that action,
    // so m_userAction shows whether the user departs from the analysis.
    EXPECT_TRUE(XwSetUserAction(t.b, t.job, EA_COPY_LEFT_TO_RIGHT));
    EXPECT_EQ(d.m_userAction, EA_USESYSTEM) << "the analysed action again: reverted";

    // A copy-time action needs two files of one size.
    t.x->m_data.m_fstat[1].m_size.Set(7);
    t.x->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
    EXPECT_FALSE(XwSetUserAction(t.x, t.job, EA_TIME_LEFT_TO_RIGHT));

    // Two plain folders: a copy becomes a copy-time action.
    t.a->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
    // The call succeeds but stores another action than the one asked for. A caller has to read
    // m_userAction to learn what will be done.
    EXPECT_TRUE(XwSetUserAction(t.a, t.job, EA_COPY_RIGHT_TO_LEFT));
    EXPECT_EQ(t.a->m_data.m_userAction, EA_TIME_RIGHT_TO_LEFT);

    // An excluded item that the user deletes is included, and excluded again
    // when turned back into a copy.
    SyncTreeNode* gone = Tree::File(t.job.GetTree(), u"gone", 5, 5);
    CSyncPairAndAction& g = gone->m_data;
    // With the left side missing, a copy left to right deletes the file on the right, while a copy
    // right to left would bring it back to the left.
    g.m_fstat[0].SetUnFilled();
    g.m_nFlags |= PAF_EXCLUDED;
    g.m_sError = u"excluded: filter";
    EXPECT_TRUE(XwSetUserAction(gone, t.job, EA_COPY_LEFT_TO_RIGHT));
    EXPECT_FALSE(g.IsExcluded());
    // The flag records that the inclusion came from a delete. The old reason stays behind the new
    // prefix in the error text.
    EXPECT_TRUE(g.m_nFlags & PAF_INCLUDED_BY_DELETE);
    EXPECT_EQ(U8(g.m_sError), "included again: excluded: filter");
    EXPECT_TRUE(XwSetUserAction(gone, t.job, EA_COPY_RIGHT_TO_LEFT));
    EXPECT_TRUE(g.IsExcluded());
    EXPECT_EQ(g.m_userAction, EA_NO_COPY);
}

TEST(PostAnalysis, DeletedFolderTakesItsExcludedContent)
{
    Tree t;
    // /a is gone on the right and goes on the left; /a/x is excluded by a
    // filter and would otherwise keep the folder alive.
    for (SyncTreeNode* n : {t.a, t.x, t.empty, t.inner})
        n->m_data.m_fstat[1].SetUnFilled(), n->m_data.m_fstat[1].m_nKind |= FS_FILLED;
    t.a->m_data.m_action = EA_COPY_RIGHT_TO_LEFT;
    t.x->m_data.m_nFlags |= PAF_EXCLUDED;
    t.x->m_data.m_sError = u"by filter";
    // The generation is put on the left side only. The scan must leave one entry on the right side
    // too, and ask there for a new generation.
    t.x->m_data.m_generations[0].Add(CGenerationTag{42});
    XwScanDeleteFolders(t.job.GetTree(), t.job, CFileFilter());
    EXPECT_TRUE(t.x->m_data.m_SideData[1].Get(CSyncSideData::kRequestNewGen));
    EXPECT_EQ(t.x->m_data.m_generations[1].GetSize(), 1);
    // This runs after the scan, and gives the excluded file the action of the folder above it, so
    // that the folder can be emptied and deleted.
    XwDeleteExcludedItemsInFolders(t.job.GetTree(), true);
    EXPECT_FALSE(t.x->m_data.IsExcluded());
    EXPECT_EQ(t.x->m_data.m_action, EA_COPY_RIGHT_TO_LEFT);
    EXPECT_EQ(U8(t.x->m_data.m_sError), "included by delete above: by filter");
}

TEST(UserAction, ConflictResolverByMethod)
{
    // The numbers differ from those of the automatic rules: here 0 takes the newer file, where the
    // option uses 3. Methods 1 and 2 pick left and right regardless of age, and an unknown method
    // such as 7 leaves the conflict as it is.
    struct Case { int method; uint32_t l, r; int32_t result; };
    const Case cases[] = {{1, 100, 300, EA_COPY_LEFT_TO_RIGHT}, {2, 300, 100, EA_COPY_RIGHT_TO_LEFT},
                          {0, 300, 100, EA_COPY_LEFT_TO_RIGHT}, {0, 100, 300, EA_COPY_RIGHT_TO_LEFT},
                          {0, 100, 100, EA_CONFLICT},           {7, 100, 300, EA_CONFLICT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        Tree t;
        SyncTreeNode* f = Tree::File(t.job.GetTree(), u"f", c.l, c.r);
        f->m_data.m_action = EA_CONFLICT;
        // The result is true even when the conflict stays, so it does not tell whether anything
        // was resolved.
        EXPECT_TRUE(XwConflictResolver(t.job.GetTree(), t.job, CFileFilter(), c.method));
        EXPECT_EQ(f->m_data.ActionInForce(), c.result);
    }
}

} // namespace
