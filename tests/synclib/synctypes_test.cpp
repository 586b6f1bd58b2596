#include "synctypes.h"
#include "zot-fileinfo.h"

#include "portable/zot-fileio_test.h"
#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kvfiletest::U8;

// ---- the compact array ------------------------------------------------------------

TEST(CTightArray, GrowthStopsAtTheLargestSixteenBitCount)
{
    // 32,768 elements used to double the capacity to 65,536, which a 16-bit
    // field holds as 0; the next copy then ran past the storage.
    for (unsigned n : {32767u, 32768u, 65535u}) {
        SCOPED_TRACE(n);
        CTightArray<uint32_t> a;
        for (unsigned i = 0; i < n; ++i)
            ASSERT_TRUE(a.Add(i));
        EXPECT_EQ(a.GetSize(), n);
        EXPECT_GE(a.GetAlloc(), a.GetSize());
        EXPECT_EQ(a[n - 1], n - 1);
        if (n < 65535) {
            ASSERT_TRUE(a.Add(7));
            EXPECT_EQ(a[n], 7u);
            EXPECT_GE(a.GetAlloc(), a.GetSize());
        } else {
            kvtest::AssertCapture asserts;
            EXPECT_FALSE(a.Add(7));
            EXPECT_FALSE(a.Insert(0, 7));
            EXPECT_EQ(asserts.Count(), 2);
            EXPECT_EQ(a.GetSize(), 65535u);
            EXPECT_EQ(a[0], 0u);
            EXPECT_EQ(a[65534], 65534u);
        }
    }
}

TEST(CTightArray, InsertRemoveShrinkAndMove)
{
    CTightArray<int> a;
    EXPECT_TRUE(a.Add(1));
    EXPECT_TRUE(a.Add(3));
    EXPECT_TRUE(a.Insert(1, 2));
    EXPECT_TRUE(a.Insert(0, 0));
    EXPECT_TRUE(a.Insert(4, 4));
    {
        kvtest::AssertCapture asserts;
        EXPECT_FALSE(a.Insert(6, 9));
        EXPECT_EQ(a[5], 0); // scratch element
        EXPECT_TRUE(asserts.Mentions(u"nIndex < m_nSize"));
        EXPECT_EQ(asserts.Count(), 2);
    }
    ASSERT_EQ(a.GetSize(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a[i], i);
    EXPECT_FALSE(a.RemoveAt(5));
    EXPECT_TRUE(a.RemoveAt(0));
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a.GetAlloc(), 8u);
    a.SetSizeAllocToActual();
    EXPECT_EQ(a.GetAlloc(), 4u);

    // Fewer than two spare slots: the storage itself moves.
    CTightArray<int> to;
    CTightArray<int>::MoveArrayFromTo(a, to);
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(to.GetSize(), 4u);
    // Two or more spare: a copy of exactly the size; the source keeps its own.
    CTightArray<int> roomy(2, 8), copy;
    CTightArray<int>::MoveArrayFromTo(roomy, copy);
    EXPECT_EQ(roomy.GetSize(), 2u);
    EXPECT_EQ(copy.GetSize(), 2u);
    EXPECT_EQ(copy.GetAlloc(), 2u);
    const CTightArray<int> assigned = to;
    EXPECT_EQ(assigned.GetAlloc(), 4u);
    EXPECT_EQ(assigned[3], 4);
}

TEST(CGenerationTagList, NewestTagIsAlwaysKept)
{
    CGenerationTagList list;
    EXPECT_TRUE(list.AddNewGenTag({100}));
    EXPECT_FALSE(list.AddNewGenTag({100})); // already last
    EXPECT_TRUE(list.AddNewGenTag({200}));
    EXPECT_TRUE(list.AddNewGenTag({100}));  // only the last one counts
    EXPECT_EQ(list.GetSize(), 3u);

    CGenerationTagList full;
    for (uint32_t i = 1; i <= 65535; ++i)
        ASSERT_TRUE(full.Add({i}));
    kvtest::AssertCapture asserts;
    EXPECT_TRUE(full.AddNewGenTag({70000}));
    EXPECT_EQ(asserts.Count(), 0);
    EXPECT_EQ(full.GetSize(), 65535u);
    EXPECT_EQ(full[0].m_tag, 2u);
    EXPECT_EQ(full[65534].m_tag, 70000u);
}

// ---- item states ------------------------------------------------------------------

TEST(CFileState, InitKeepsOwnerBitsAndTextsDescribeTheItem)
{
    CFileState s;
    s.m_nKind = 0xA0;
    s.m_sFsName = u"Old";
    s.SetFileInit(0, 1234567, 0);
    EXPECT_EQ(s.m_nKind, 0xA9);
    EXPECT_TRUE(s.m_sFsName.IsEmpty());
    EXPECT_EQ(s.m_size.Get(), 1234567);
    EXPECT_EQ(U8(s.StrUser()), "[file] size=1,234,567 accu-time=(not present)");

    s.m_size.Set(0xABCD12345678LL);
    EXPECT_EQ(s.m_size.Get(), 0xABCD12345678LL);
    s.m_attr = ZOT_FILE_ATTR_UNIX | 0644;
    s.m_sFsName = u"NAME";
    s.m_timeFile = 86400;
    EXPECT_EQ(U8(s.StrUser()).find(" file-time="), U8(s.StrUser()).find(" accu-time=(not present)") + 24);
    EXPECT_NE(U8(s.StrUser()).find(" attr=644 fs-item-name=NAME"), std::string::npos) << U8(s.StrUser());

    CFileState other;
    other.m_nKind = 0x50;
    other = s;
    EXPECT_EQ(other.m_nKind, 0x59);
    EXPECT_EQ(U8(other.m_sFsName), "NAME");

    struct Case { uint8_t kind; const char* type; };
    const Case cases[] = {{0x00, "[not-present]"}, {0x0E, "[not-present]"}, {0x01, "[deleted]"},
                          {0x03, "[folder]"},      {0x07, "[folder-link]"}, {0x09, "[file]"},
                          {0x0D, "[file-link]"},   {0x05, "[link]"}};
    for (const auto& c : cases) {
        CFileState t;
        t.m_nKind = c.kind;
        EXPECT_EQ(U8(t.StrType()), c.type) << int(c.kind);
    }
    s.SetUnFilled();
    EXPECT_EQ(s.m_nKind, 0xA0);
    EXPECT_EQ(U8(s.StrUser()), "[not-present]");
}

TEST(CSyncPairAndAction, AssignmentCopiesDecisionsAndKeepsIdentity)
{
    CSyncPairAndAction a, b;
    EXPECT_EQ(a.m_action, EA_NO_COPY);
    EXPECT_EQ(a.m_state, ITEM_NOT_SYNCED);
    EXPECT_EQ(a.m_nFlags, PAF_SCANNED);
    EXPECT_EQ(a.m_nCopyPercent, -1);
    a.m_sName = u"a";
    a.m_action = EA_COPY_LEFT_TO_RIGHT;
    a.m_userAction = EA_CONFLICT;
    a.m_state = ITEM_SYNC_ERROR;
    a.m_nFlags = PAF_EXCLUDED | PAF_INCLUDED_BY_DELETE | PAF_TOUCHED;
    a.m_fstat[0].SetFileInit(10, 5, 0);
    a.m_fstatOld[1].SetFolderInit(3, 0);
    a.m_generations[0].AddNewGenTag({9});
    b.m_sName = u"b";
    b.m_sError = u"old error";
    b.m_nWorkBytes = 99;
    b.m_pFolderStat = new StatSyncFolderNode();
    b.m_sMoveOther = u">/x";
    b = a;
    EXPECT_EQ(U8(b.m_sName), "b");
    EXPECT_EQ(b.m_action, EA_COPY_LEFT_TO_RIGHT);
    EXPECT_EQ(b.m_userAction, EA_CONFLICT);
    EXPECT_EQ(b.m_state, ITEM_SYNC_ERROR);
    EXPECT_EQ(b.m_nFlags, PAF_SCANNED | PAF_EXCLUDED | PAF_INCLUDED_BY_DELETE);
    EXPECT_TRUE(b.m_fstat[0].IsFile());
    EXPECT_TRUE(b.m_fstatOld[1].IsFolder());
    EXPECT_EQ(b.m_generations[0].GetSize(), 0u);
    EXPECT_TRUE(b.m_sError.IsEmpty());
    EXPECT_EQ(b.m_nWorkBytes, 0);
    EXPECT_EQ(b.m_pFolderStat, nullptr);
    EXPECT_EQ(U8(b.m_sMoveOther), ">/x");

    kvtest::AssertCapture asserts;
    b.RequestNewGeneration(1);
    b.RequestNewGeneration(1);
    EXPECT_TRUE(asserts.Mentions(u"!m_SideData[nSide].m_bRequestNewGen"));
    EXPECT_TRUE(b.m_SideData[1].Get(CSyncSideData::kRequestNewGen));
}

// ---- predicates -------------------------------------------------------------------

enum Kind { NONE, DEL, FILE_, FOLDER, LINK };

void SetKind(CFileState& s, Kind k, int64_t size = 0, uint32_t time = 1000)
{
    switch (k) {
    case NONE: s.SetUnFilled(); break;
    case DEL: s.SetUnFilled(); s.m_nKind = FS_FILLED; break;
    case FILE_: s.SetFileInit(time, size, 0); break;
    case FOLDER: s.SetFolderInit(time, 0); break;
    case LINK: s.SetLinkInit(time, 0); break;
    }
}

// The predicates that hold, as the letters of their view modes in order
// (a = 0 ... z = 25).
std::string Holding(const CSyncPairAndAction* p)
{
    std::string s;
    for (int i = 0; i < VM_COUNT; ++i)
        if (g_afnView[i](p))
            s += char('a' + i);
    return s;
}

TEST(ViewPredicates, TableOfPairs)
{
    struct Case
    {
        const char* what;
        Kind l, r;
        int32_t action, user;
        int32_t state;
        uint8_t flags;
        const char16_t* move;
        const char* holds;
    };
    const Case cases[] = {
        {"new pair", NONE, NONE, EA_NO_COPY, 0, ITEM_NOT_SYNCED, 0, u"", "z"},
        {"file left, folder right, no action", FILE_, FOLDER, EA_NO_COPY, 0, ITEM_NOT_SYNCED, 0, u"", "aeg" "z"},
        {"copy to right, left gone", DEL, FILE_, EA_COPY_LEFT_TO_RIGHT, 0, ITEM_NOT_SYNCED, 0, u"", "abeil" "xyz"},
        {"copy to right, new", FILE_, NONE, EA_COPY_LEFT_TO_RIGHT, 0, ITEM_NOT_SYNCED, 0, u"", "abegj" "xyz"},
        {"copy to left, overwrite", FILE_, FILE_, EA_COPY_RIGHT_TO_LEFT, 0, ITEM_NOT_SYNCED, 0, u"", "abehk" "xyz"},
        {"delete on left", FILE_, DEL, EA_COPY_RIGHT_TO_LEFT, 0, ITEM_NOT_SYNCED, 0, u"", "abeim" "xyz"},
        {"conflict", FILE_, FILE_, EA_CONFLICT, 0, ITEM_NOT_SYNCED, 0, u"", "abce" "xyz"},
        {"conflict by user", FILE_, FILE_, EA_NO_COPY, EA_CONFLICT, ITEM_NOT_SYNCED, 0, u"", "abce" "xyz"},
        {"error item", FILE_, NONE, EA_ERROR, 0, ITEM_ANALYZE_ERROR, 0, u"", "abde" "xz"},
        {"excluded error", FILE_, NONE, EA_ERROR, 0, ITEM_SYNC_ERROR, PAF_EXCLUDED, u"", "abf" "xz"},
        {"rename to right", FILE_, NONE, EA_COPY_LEFT_TO_RIGHT, 0, ITEM_NOT_SYNCED, 0, u">/old", "abe" "n" "xyz"},
        {"partner of a rename", NONE, FILE_, EA_COPY_LEFT_TO_RIGHT, 0, ITEM_NOT_SYNCED, 0, u"=/new", "abe" "yz"},
        {"time to right", FILE_, FILE_, EA_TIME_LEFT_TO_RIGHT, 0, ITEM_NOT_SYNCED, 0, u"", "abep" "yz"},
        {"time to left", FILE_, FILE_, EA_TIME_RIGHT_TO_LEFT, 0, ITEM_NOT_SYNCED, 0, u"", "abeq" "yz"},
        {"case to right", FILE_, FILE_, EA_NAME_CASE_LEFT_TO_RIGHT, 0, ITEM_NOT_SYNCED, 0, u"", "aber" "xyz"},
        {"case to left", FILE_, FILE_, EA_NAME_CASE_RIGHT_TO_LEFT, 0, ITEM_NOT_SYNCED, 0, u"", "abes" "xyz"},
        {"state to right", FILE_, FILE_, EA_COPY_STATE_LEFT_TO_RIGHT, 0, ITEM_NOT_SYNCED, 0, u"", "aet" "yz"},
        {"state to left", FILE_, FILE_, EA_COPY_STATE_RIGHT_TO_LEFT, 0, ITEM_NOT_SYNCED, 0, u"", "aeu" "yz"},
        {"state merge", FILE_, FILE_, EA_COPY_STATE_MERGE_GENS, 0, ITEM_NOT_SYNCED, 0, u"", "aev" "yz"},
        {"already synced", FILE_, NONE, EA_COPY_LEFT_TO_RIGHT, 0, ITEM_SYNCED, 0, u"", "abegj" "xz"},
        {"folder replaces file", FOLDER, FILE_, EA_COPY_LEFT_TO_RIGHT, 0, ITEM_NOT_SYNCED, 0, u"", "abeghj" "xyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSyncPairAndAction p;
        SetKind(p.m_fstat[0], c.l);
        SetKind(p.m_fstat[1], c.r);
        p.m_action = c.action;
        p.m_userAction = c.user;
        p.m_state = c.state;
        p.m_nFlags = c.flags;
        p.m_sMoveOther = c.move;
        EXPECT_EQ(Holding(&p), c.holds);
    }
    EXPECT_EQ(Holding(nullptr), "z");
}

TEST(ViewPredicates, SameLengthDifferentTimeNeedsMoreThanTwoSeconds)
{
    struct Case { uint32_t tl, tr; int64_t sl, sr; uint8_t flags; bool holds; };
    const Case cases[] = {{100, 102, 5, 5, 0, false}, {100, 103, 5, 5, 0, true}, {103, 100, 5, 5, 0, true},
                          {100, 200, 5, 6, 0, false}, {100, 200, 5, 5, PAF_EXCLUDED, false}};
    for (const auto& c : cases) {
        CSyncPairAndAction p;
        SetKind(p.m_fstat[0], FILE_, c.sl, c.tl);
        SetKind(p.m_fstat[1], FILE_, c.sr, c.tr);
        p.m_nFlags = c.flags;
        EXPECT_EQ(g_afnView[VM_SAME_LEN_DIFF_TIME](&p), c.holds) << c.tl << " " << c.tr;
    }
    CSyncPairAndAction links;
    SetKind(links.m_fstat[0], FOLDER, 0, 100);
    SetKind(links.m_fstat[1], FOLDER, 0, 200);
    EXPECT_FALSE(g_afnView[VM_SAME_LEN_DIFF_TIME](&links));
}

TEST(XwReverseAction, TurnsThePairTowardTheDirection)
{
    struct Case { int32_t action, user, direction, result; };
    const Case cases[] = {
        {EA_CONFLICT, 0, EA_COPY_RIGHT_TO_LEFT, EA_COPY_RIGHT_TO_LEFT},
        {EA_CONFLICT, 0, EA_COPY_LEFT_TO_RIGHT, EA_COPY_LEFT_TO_RIGHT},
        {EA_TIME_LEFT_TO_RIGHT, 0, EA_COPY_RIGHT_TO_LEFT, EA_TIME_RIGHT_TO_LEFT},
        {EA_NAME_CASE_RIGHT_TO_LEFT, 0, EA_COPY_LEFT_TO_RIGHT, EA_NAME_CASE_LEFT_TO_RIGHT},
        {EA_COPY_STATE_LEFT_TO_RIGHT, 0, EA_COPY_LEFT_TO_RIGHT, EA_COPY_STATE_LEFT_TO_RIGHT},
        {EA_COPY_LEFT_TO_RIGHT, EA_COPY_RIGHT_TO_LEFT, EA_COPY_RIGHT_TO_LEFT, EA_COPY_RIGHT_TO_LEFT},
        {EA_COPY_LEFT_TO_RIGHT, EA_COPY_RIGHT_TO_LEFT, EA_COPY_LEFT_TO_RIGHT, EA_COPY_LEFT_TO_RIGHT},
        // A user action without a direction is passed over for the analysed one.
        {EA_TIME_RIGHT_TO_LEFT, EA_NO_COPY, EA_COPY_LEFT_TO_RIGHT, EA_TIME_LEFT_TO_RIGHT},
        {EA_COPY_LEFT_TO_RIGHT, 0, EA_NO_COPY, EA_NO_COPY},
        {EA_CONFLICT, EA_COPY_RIGHT_TO_LEFT, EA_CONFLICT, EA_NO_COPY},
    };
    for (const auto& c : cases) {
        CSyncPairAndAction p;
        p.m_action = c.action;
        p.m_userAction = c.user;
        EXPECT_EQ(XwReverseAction(p, c.direction), c.result) << c.action << " " << c.user << " " << c.direction;
    }
}

TEST(GetActionStr, NamesEveryActionAndReportsOthers)
{
    EXPECT_EQ(U8(GetActionStr(EA_COPY_LEFT_TO_RIGHT)), "COPY_LEFT_TO_RIGHT");
    EXPECT_EQ(U8(GetActionStr(EA_COPY_STATE_MERGE_GENS)), "EA_COPY_STATE_MERGE_GENS");
    EXPECT_EQ(U8(GetActionStr(EA_USESYSTEM)), "USESYSTEM");
    kvtest::AssertCapture asserts;
    EXPECT_EQ(GetActionStr(21), nullptr);
    EXPECT_EQ(asserts.Count(), 1);
}

// ---- the tree ---------------------------------------------------------------------

TEST(SyncTreeNode, PathsLookupsAndOrder)
{
    std::unique_ptr<SyncTreeNode> root(SyncTreeNode::NewRoot());
    EXPECT_EQ(U8(root->GetFullPath()), "");
    EXPECT_TRUE(root->m_data.m_fstat[0].IsFolder());
    EXPECT_EQ(root->m_data.m_SideData[1].GetOrigin(), SIDE_ROOT_STATE);
    SyncTreeNode* a = root->AddChild(u"a");
    root->AddChild(u"C");
    root->AddChild(u"b");
    SyncTreeNode* x = a->AddChild(u"X");
    EXPECT_EQ(U8(a->GetFullPath()), "/a");
    EXPECT_EQ(U8(x->GetFullPath()), "/a/X");
    std::string order;
    for (SyncTreeNode* c = root->m_pFirstChild; c; c = c->m_pNext)
        order += U8(c->m_data.m_sName);
    EXPECT_EQ(order, "abC");
    EXPECT_EQ(SyncTreeNode::GetCount(root.get()), 3);

    x->m_data.m_fstat[1].m_sFsName = u"x\u0308";
    EXPECT_EQ(U8(XwGetFullFsPath(x, 1)), U8(CStringW(u"/a/x\u0308")));
    EXPECT_EQ(U8(XwGetFullFsPath(x, 0)), "/a/X");

    struct Case { const char16_t* path; SyncTreeNode* found; SyncTreeNode* parent; const char* error; };
    const Case cases[] = {
        {u"/a/x", x, a, ""},        {u"a//X/", x, a, ""},   {u"/A", a, root.get(), ""},
        {u"/a/missing", nullptr, a, ""}, {u"/missing/x", nullptr, nullptr, "LookupByPath: no pNode"},
        {u"", nullptr, nullptr, "LookupByPath: empty name"}, {u"//", nullptr, nullptr, "LookupByPath: empty name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.path));
        SyncTreeNode* parent = nullptr;
        CStringW err;
        EXPECT_EQ(root->LookupByPath(c.path, &parent, err), c.found);
        EXPECT_EQ(parent, c.parent);
        EXPECT_EQ(U8(err), c.error);
    }

    SyncTreeNode::RemoveNodes(a);
    EXPECT_EQ(SyncTreeNode::GetCount(root.get()), 2);
    EXPECT_EQ(U8(root->m_pFirstChild->m_data.m_sName), "b");
    kvtest::AssertCapture asserts;
    EXPECT_EQ(SyncTreeNode::GetCount(nullptr), 0);
    SyncTreeNode::RemoveNodes(nullptr);
    EXPECT_EQ(asserts.Count(), 2);
}

TEST(SyncTreeNode, VeryDeepTreesAreFreedWithoutRecursion)
{
    std::unique_ptr<SyncTreeNode> root(SyncTreeNode::NewRoot());
    SyncTreeNode* n = root.get();
    for (int i = 0; i < 100000; ++i)
        n = n->AddChild(u"d");
    StatCount counts;
    XwComputeStats(root.get(), counts, VM_ALL_ALL);
    EXPECT_EQ(counts[VM_ALL_ALL], 100000);
    EXPECT_EQ(root->m_data.m_pFolderStat->m_nItems, 100000);
}

// ---- statistics -------------------------------------------------------------------

TEST(XwComputeStats, FolderFiguresAndCounters)
{
    std::unique_ptr<SyncTreeNode> root(SyncTreeNode::NewRoot());
    SyncTreeNode* dir = root->AddChild(u"dir");
    SetKind(dir->m_data.m_fstat[0], FOLDER);
    SetKind(dir->m_data.m_fstat[1], FOLDER);
    SyncTreeNode* f1 = dir->AddChild(u"f1");
    SetKind(f1->m_data.m_fstat[0], FILE_, 100);
    f1->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
    SyncTreeNode* f2 = dir->AddChild(u"f2");
    SetKind(f2->m_data.m_fstat[0], FILE_, 10);
    SetKind(f2->m_data.m_fstat[1], FILE_, 20);
    f2->m_data.m_action = EA_COPY_RIGHT_TO_LEFT;
    SyncTreeNode* f3 = dir->AddChild(u"f3");
    SetKind(f3->m_data.m_fstat[1], FILE_, 7);
    f3->m_data.m_action = EA_COPY_RIGHT_TO_LEFT;
    f3->m_data.m_state = ITEM_SYNCED; // counted as an item, not as a transfer
    SyncTreeNode* top = root->AddChild(u"top");
    SetKind(top->m_data.m_fstat[1], FILE_, 1000);

    StatCount counts;
    XwComputeStats(root.get(), counts, VM_ALL_LIVE);
    const StatSyncFolderNode& d = *dir->m_data.m_pFolderStat;
    EXPECT_EQ(d.m_nItems, 3);
    EXPECT_EQ(int64_t(d.m_sizeL), 110); // packed: read by value
    EXPECT_EQ(int64_t(d.m_sizeR), 27);
    EXPECT_EQ(d.m_nLtoR, 1);
    EXPECT_EQ(d.m_nRtoL, 1);
    const StatSyncFolderNode& r = *root->m_data.m_pFolderStat;
    EXPECT_EQ(r.m_nItems, 5); // dir itself, its three files and top
    EXPECT_EQ(int64_t(r.m_sizeL), 110);
    EXPECT_EQ(int64_t(r.m_sizeR), 1027);
    EXPECT_EQ(counts[VM_ALL_LIVE], 5);
    EXPECT_EQ(counts[VM_ALL_ALL], 5); // the root itself is never counted
    EXPECT_EQ(counts[VM_COPY_L_TO_R], 1);
    EXPECT_EQ(counts[VM_NOT_YET_SYNCED], 2);
    EXPECT_EQ(f1->m_data.m_pFolderStat, nullptr);

    // A second run zeroes the figures before adding again; a view mode
    // past the table still fills the counters but no folder figures.
    StatCount again;
    kvtest::AssertCapture asserts;
    XwComputeStats(root.get(), again, VM_COUNT);
    EXPECT_TRUE(asserts.Mentions(u"nViewMode >=0"));
    EXPECT_EQ(again[VM_ALL_LIVE], 5);
    EXPECT_EQ(again[VM_COPY_R_TO_L], 2);
    EXPECT_EQ(root->m_data.m_pFolderStat->m_nItems, 0);
    EXPECT_EQ(int64_t(dir->m_data.m_pFolderStat->m_sizeL), 0);
    XwComputeStats(nullptr, again, 0);
    EXPECT_TRUE(asserts.Mentions(u"FALSE"));
}

} // namespace
