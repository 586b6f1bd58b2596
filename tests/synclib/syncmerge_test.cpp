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

} // namespace
