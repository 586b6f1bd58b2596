#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "portable/zot-fileio_test.h"
#include "syncjob.h"
#include "syncscan.h"

namespace {

void Gens(CSyncPairAndAction& d, int side, std::initializer_list<uint32_t> tags, bool request)
{
    d.m_generations[side].RemoveAll();
    for (uint32_t t : tags)
        d.m_generations[side].Add(CGenerationTag{t});
    d.m_SideData[side].Set(CSyncSideData::kRequestNewGen, request);
}

TEST(CompareGenerations, Histories)
{
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> gl, gr;
        bool reqL, reqR;
        int result, detail;
    };
    const Case cases[] = {
        {"left newer", {100, 200}, {100}, false, false, 1, 0},
        {"right newer", {100}, {100, 200}, false, false, -1, 0},
        {"both changed", {100, 200}, {100, 300}, false, false, 2, 2},
        {"near match", {100}, {101}, false, false, 0, 1},
        {"diverged then met", {100, 200, 400}, {100, 300, 400}, false, false, 0, 1},
        {"same", {100, 200}, {100, 200}, false, false, 0, 0},
        {"new on both sides", {}, {}, true, true, 2, 1},
        {"requests on both", {100}, {100}, true, true, 2, 2},
        {"request on the left", {100}, {100}, true, false, 1, 0},
        {"no common tag", {100}, {500}, false, false, 2, 1},
        {"both empty", {}, {}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncPairAndAction d;
        Gens(d, 0, c.gl, c.reqL);
        Gens(d, 1, c.gr, c.reqR);
        int detail = -1;
        EXPECT_EQ(CompareGenerations(d, detail), c.result);
        EXPECT_EQ(detail, c.detail);
    }
}

TEST(WholeHourDiff, Thresholds)
{
    struct Case { int64_t d; bool whole; int hours; };
    const Case cases[] = {{3600, true, 1},   {3598, true, 1},  {3602, true, 1},   {3603, false, 0}, {3597, false, 0},
                          {-3600, true, -1}, {7201, true, 2},  {2, false, 0},     {0, false, 0},    {5400, false, 0},
                          {-86402, true, -24}};
    const uint32_t base = 1'700'000'000u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        int h = 99;
        EXPECT_EQ(XwIsWholeHourDiff(uint32_t(base + c.d), base, h), c.whole);
        EXPECT_EQ(h, c.hours);
    }
    CFileState a, b;
    a.SetFileInit(1000, 5, 0);
    b.SetFileInit(1002, 5, 0);
    EXPECT_TRUE(XwStateEqualWithoutName(a, b));
    b.SetFileInit(1003, 5, 0);
    EXPECT_FALSE(XwStateEqualWithoutName(a, b));
    b.SetFileInit(1000, 6, 0);
    EXPECT_FALSE(XwStateEqualWithoutName(a, b));
    a.SetFolderInit(1, 0);
    b.SetFolderInit(99999, 0);
    EXPECT_TRUE(XwStateEqualWithoutName(a, b)) << "a folder's time is no difference";
}

enum Kind { None, File, Folder, Gone };

void SetState(CFileState& st, Kind k, int64_t size, uint32_t time)
{
    switch (k) {
    case None: st.SetUnFilled(); break;
    case File: st.SetFileInit(time, size, 0); st.m_timeAccu = time; break;
    case Folder: st.SetFolderInit(time, 0); break;
    case Gone: st.SetUnFilled(); st.m_nKind |= FS_FILLED; break;
    }
}

TEST(MergeFolderStates, DecisionTable)
{
    struct Case {
        const char* name;
        Kind l, r;
        int64_t sizeL, sizeR;
        uint32_t timeL, timeR;
        std::initializer_list<uint32_t> gl, gr;
        bool reqL, reqR;
        int direction;
        int32_t action;
        const char* error;
    };
    const Case cases[] = {
        {"new on the left only", File, None, 1, 0, 10, 0, {}, {}, true, false, 0, EA_COPY_LEFT_TO_RIGHT, ""},
        {"known right, gone left", None, Gone, 0, 0, 0, 0, {}, {100}, false, true, 0, EA_COPY_STATE_RIGHT_TO_LEFT, ""},
        {"unknown on both", None, None, 0, 0, 0, 0, {}, {}, false, false, 0, EA_NO_COPY, ""},
        {"changed on the left", File, File, 2, 1, 20, 10, {100}, {100}, true, false, 0, EA_COPY_LEFT_TO_RIGHT, ""},
        {"changed on the right", File, File, 1, 2, 10, 20, {100}, {100}, false, true, 0, EA_COPY_RIGHT_TO_LEFT, ""},
        {"deleted on the left", Gone, File, 0, 1, 0, 10, {100}, {100}, true, false, 0, EA_COPY_LEFT_TO_RIGHT, ""},
        {"deleted on both", Gone, Gone, 0, 0, 0, 0, {100}, {100}, true, true, 0, EA_COPY_STATE_MERGE_GENS, ""},
        {"modified on both", File, File, 1, 2, 10, 20, {100}, {100}, true, true, 0, EA_CONFLICT,
         "Conflict: File Modified on Both Sides"},
        {"new on both, different", File, File, 1, 2, 10, 20, {}, {}, true, true, 0, EA_CONFLICT,
         "Conflict: New files that differ"},
        {"one-way conflict has no text", File, File, 1, 2, 10, 20, {}, {}, true, true, 1, EA_CONFLICT, ""},
        {"same generations, other file", File, File, 1, 2, 10, 20, {100}, {100}, false, false, 0, EA_CONFLICT,
         "Conflict: File differs on L and R but generations are the same"},
        {"same generations, an hour apart", File, File, 1, 1, 10, 3610, {100}, {100}, false, false, 0,
         EA_TIME_RIGHT_TO_LEFT, ""},
        {"equal files, same history", File, File, 1, 1, 10, 11, {100}, {100}, false, false, 0, EA_NO_COPY, ""},
        {"equal files, new on both", File, File, 1, 1, 10, 11, {}, {}, true, true, 0, EA_COPY_STATE_MERGE_GENS, ""},
        {"equal files, left history only", File, File, 1, 1, 10, 10, {100}, {}, false, false, 0,
         EA_COPY_STATE_LEFT_TO_RIGHT, ""},
        {"equal folders, no history", Folder, Folder, 0, 0, 1, 2, {}, {}, false, false, 0, EA_COPY_STATE_MERGE_GENS,
         ""},
        {"equal folders, same history", Folder, Folder, 0, 0, 1, 2, {100}, {100}, false, false, 0, EA_NO_COPY, ""},
        {"equal folders, longer right history", Folder, Folder, 0, 0, 1, 2, {100}, {100, 200}, false, false, 0,
         EA_COPY_STATE_MERGE_GENS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncJob job;
        job.ResetTree();
        job.Opt().m_direction = c.direction;
        SyncTreeNode* n = job.GetTree()->AddChild(u"item");
        CSyncPairAndAction& d = n->m_data;
        SetState(d.m_fstat[0], c.l, c.sizeL, c.timeL);
        SetState(d.m_fstat[1], c.r, c.sizeR, c.timeR);
        Gens(d, 0, c.gl, c.reqL);
        Gens(d, 1, c.gr, c.reqR);
        XwMergeFolderStates(job.GetTree(), job);
        EXPECT_EQ(d.m_action, c.action) << kvfiletest::U8(GetActionStr(d.m_action));
        EXPECT_EQ(std::string(kvfiletest::U8(d.m_sError)), c.error);
    }
}

std::string Tags(const CGenerationTagList& g)
{
    std::string s;
    for (unsigned i = 0; i < g.GetSize(); ++i)
        s += (s.empty() ? "" : ",") + std::to_string(g[i].m_tag);
    return s;
}

CGenerationTagList List(std::initializer_list<uint32_t> tags)
{
    CGenerationTagList g;
    for (uint32_t t : tags)
        g.Add(CGenerationTag{t});
    return g;
}

TEST(GenerationLists, MergeInto)
{
    struct Case { std::initializer_list<uint32_t> dst, src; const char* result; bool added; };
    const Case cases[] = {
        {{10, 30, 50}, {20, 40}, "10,20,30,40,50", true},
        {{}, {5}, "5", false},
        {{5}, {}, "5", false},
        {{10, 20}, {10, 20}, "10,20", false},
        {{10, 20}, {21}, "10,20,21", true}, // exact comparison: 21 is new
    };
    for (const Case& c : cases) {
        CGenerationTagList dst = List(c.dst);
        EXPECT_EQ(MergeGenerationsInto(dst, List(c.src)), c.added);
        EXPECT_EQ(Tags(dst), c.result);
    }
}

TEST(GenerationLists, MergeAfterAnAction)
{
    CSyncPairAndAction d;
    Gens(d, 0, {100, 200}, false);
    Gens(d, 1, {}, true);
    EXPECT_TRUE(MergeGenerations(d, 0, 0));
    EXPECT_EQ(Tags(d.m_generations[0]), "100,200") << "nothing changes toward the left";
    EXPECT_TRUE(MergeGenerations(d, 0, 1));
    EXPECT_EQ(Tags(d.m_generations[1]), "100,200");
    EXPECT_FALSE(d.m_SideData[1].Get(CSyncSideData::kRequestNewGen));

    Gens(d, 0, {100, 300}, false);
    Gens(d, 1, {100, 200}, false);
    MergeGenerations(d, -1, 1);
    EXPECT_EQ(Tags(d.m_generations[1]), "100,200,300");
    EXPECT_EQ(Tags(d.m_generations[0]), "100,300");
}

TEST(GenerationLists, CleanupWithAClock)
{
    const uint32_t now = 1'000'000'000u, window = 1000;
    struct Case { const char* name; std::initializer_list<uint32_t> tags; const char* kept; bool allOld; };
    const Case cases[] = {
        {"five old tags keep the newest three", {now - 5000, now - 4000, now - 3000, now - 2000, now - 1500},
         "999997000,999998000,999998500", true},
        {"near duplicates keep the older", {now - 5000, now - 4999}, "999995000", true},
        {"future tags go", {now - 10, now + 1000, now + 5000}, "999999990", false},
        {"recent tags stay", {now - 5000, now - 100, now}, "999995000,999999900,1000000000", false},
        {"disorder is sorted", {now - 10, now - 5000, now - 10}, "999995000,999999990", false},
        {"empty", {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGenerationTagList g = List(c.tags);
        EXPECT_EQ(XwCleanupOldGenerations(g, window, now), c.allOld);
        EXPECT_EQ(Tags(g), c.kept);
    }
}

TEST(TimeShift, LeftRightThresholds)
{
    struct Case { int compared; int shifted; bool accepted; };
    for (const Case& c : {Case{8, 2, false}, Case{12, 3, true}, Case{12, 2, false}}) {
        SCOPED_TRACE(std::to_string(c.shifted) + " of " + std::to_string(c.compared));
        CSyncJob job;
        job.ResetTree();
        for (int i = 0; i < c.compared; ++i) {
            SyncTreeNode* n = job.GetTree()->AddChild(kvfiletest::W("f" + std::to_string(i)));
            CSyncPairAndAction& d = n->m_data;
            const uint32_t t = 1'000'000u;
            SetState(d.m_fstat[0], File, 10, i < c.shifted ? t + 3600 : t);
            SetState(d.m_fstat[1], File, 10, t);
            d.m_action = i < c.shifted ? EA_COPY_LEFT_TO_RIGHT : EA_NO_COPY;
        }
        XwLeftRightTimeShift(job.GetTree(), job);
        int timeActions = 0, copies = 0;
        for (SyncTreeNode* n = job.GetTree()->m_pFirstChild; n; n = n->m_pNext) {
            timeActions += n->m_data.m_action == EA_TIME_LEFT_TO_RIGHT;
            copies += n->m_data.m_action == EA_COPY_LEFT_TO_RIGHT;
        }
        EXPECT_EQ(timeActions, c.accepted ? c.shifted : 0);
        EXPECT_EQ(copies, c.accepted ? 0 : c.shifted);
    }
}

} // namespace
