/*
 * Checks how an item's recorded state is brought up to date after a copy, a state merge or a
 * deletion. The fixture connects two memory volumes and builds one node holding the analysis'
 * view; a test then puts on the right volume whatever the copy is supposed to have left there and
 * calls Reread. That call compares the destination with the recorded source, reads the source
 * again only if they disagree, and updates file states, generation lists and the changed flag in
 * place. The checks read these from the node, and the warnings from the log.
 */
#include <memory>
#include <string>

#include "SyncFixture.h"
#include "syncitemstate.h"
#include "syncjob.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;
using kvtest::MemFileSys;
using kvtest::MemVolume;

// Base for the file times and generation tags, so that a check such as T + 7 shows its distance
// from the source's time.
constexpr uint32_t T = 1700000000;

/** A memory side that asks for failed reads to be repeated, as a network
 *  file system does. */
struct RetryingMemFs : MemFileSys
{
    bool GetBool(int prop) override { return prop == FSP_RETRY_ACTIONS || MemFileSys::GetBool(prop); }
};

/** One file item copied from left to right between two memory volumes,
 *  with the analysis' view of the source: size 4, time T. */
class ItemState : public kvsync::SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        left = MemVolume::Get(u"L");
        right = MemVolume::Get(u"R");
        job.SetProgress(&sink);
        fs[0] = Connect(std::make_unique<MemFileSys>(), u"mem://L/");
        fs[1] = Connect(std::make_unique<MemFileSys>(), u"mem://R/");
        // The sides get different new tags so that LastTag tells where a history came from: T +
        // 100 is the left's, T + 200 the right's own.
        job.m_side[0].m_newGenTag = T + 100;
        job.m_side[1].m_newGenTag = T + 200;
        job.ResetTree();
        node = job.GetTree()->AddChild(u"f.txt");
        CSyncPairAndAction& p = node->m_data;
        p.m_action = EA_COPY_LEFT_TO_RIGHT;
        p.m_fstat[0].SetFileInit(T, 4, 0);
        // The old right side differs in both size and time, so a state that was not refreshed
        // would show up in the checks.
        p.m_fstat[1].SetFileInit(T - 50, 3, 0);
        p.m_generations[0].Add(CGenerationTag{T - 1000});
        // Asks for a new generation on the source, which is why its list ends in T + 100 after the
        // update and not in the older T - 1000.
        p.m_SideData[0].Set(CSyncSideData::kRequestNewGen, true);
        left->PutFile(u"/f.txt", "abcd", T);
    }
    // The fixture keeps ownership and hands out a plain pointer. A file system that is replaced in
    // fs stays alive in owned until the test ends.
    XwFileSys* Connect(std::unique_ptr<XwFileSys> f, const char16_t* url)
    {
        XwConnectInfo conn;
        conn.m_sUrl = url;
        ZotTermErr e;
        CStringW t;
        EXPECT_TRUE(f->ConnectFS(conn, &sink, e, t)) << U8(t);
        owned.push_back(std::move(f));
        return owned.back().get();
    }
    bool Reread(bool merge = false, int src = 0, int dst = 1)
    {
        return XwGetNewItemInfo(node, job, fs, src, dst, merge, changed, err, errText);
    }
    int SrcInfoCalls() { return static_cast<MemFileSys*>(fs[0])->Calls(u"GetInfo"); }
    CSyncPairAndAction& P() { return node->m_data; }
    // Returns the newest tag, or 0 for an empty list.
    uint32_t LastTag(int side) const
    {
        const CGenerationTagList& g = node->m_data.m_generations[side];
        return g.GetSize() ? g[g.GetSize() - 1].m_tag : 0;
    }

    CSyncJob job;
    std::shared_ptr<MemVolume> left, right;
    std::vector<std::unique_ptr<XwFileSys>> owned;
    XwFileSys* fs[2] = {nullptr, nullptr};
    SyncTreeNode* node = nullptr;
    bool changed = false;
    ZotTermErr err;
    CStringW errText;
};

TEST_F(ItemState, ADestinationWithinTwoSecondsIsTakenWithoutReadingTheSourceAgain)
{
    // Two seconds is the largest difference still taken as equal. The destination keeps its own
    // time T + 2 instead of the source's T, and that state is also stored as the old one for the
    // next comparison.
    right->PutFile(u"/f.txt", "abcd", T + 2);
    ASSERT_TRUE(Reread()) << U8(errText);
    EXPECT_FALSE(changed);
    EXPECT_EQ(SrcInfoCalls(), 0);
    const CFileState& D = P().m_fstat[1];
    EXPECT_EQ(int64_t(D.m_size), 4);
    EXPECT_EQ(D.m_timeFile, T + 2);
    EXPECT_EQ(D.m_timeAccu, T + 2);
    EXPECT_EQ(LastTag(0), T + 100);
    EXPECT_EQ(LastTag(1), T + 100) << "the destination takes the source's history";
    EXPECT_EQ(P().m_fstatOld[1].m_timeFile, T + 2);
    EXPECT_EQ(P().m_fstatOld[0].m_timeFile, T);
}

TEST_F(ItemState, ATimeThatDidNotArriveSwitchesTheSideToTranslation)
{
    // One second beyond the tolerance. The source is read once and proves unchanged, so the
    // destination side is at fault: it switches to time translation, where m_timeFile keeps the T
    // + 3 found on disk and m_timeAccu the true time T.
    right->PutFile(u"/f.txt", "abcd", T + 3);
    ASSERT_TRUE(Reread()) << U8(errText);
    EXPECT_EQ(SrcInfoCalls(), 1);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(sink.Has("2 mem://R/f.txt: Destination file mod time did not copy, it is ")) << sink.All();
    EXPECT_TRUE(fs[1]->GetConnectInfo().m_bTimeTranslate);
    EXPECT_TRUE(fs[1]->GetConnectInfo().m_bChanged);
    EXPECT_EQ(P().m_fstat[1].m_timeAccu, T);
    EXPECT_EQ(P().m_fstat[1].m_timeFile, T + 3);
}

TEST_F(ItemState, ADestinationOfAnotherSizeGetsItsOwnGeneration)
{
    right->PutFile(u"/f.txt", "abcde", T);
    ASSERT_TRUE(Reread()) << U8(errText);
    EXPECT_TRUE(sink.Has("2 mem://R/f.txt: Destination file changed size after upload from 4 to 5")) << sink.All();
    // A body of 5 bytes is not the 4-byte source, so the destination must not take over the
    // source's history, even though the times agree.
    EXPECT_EQ(LastTag(1), T + 200);
    EXPECT_EQ(int64_t(P().m_fstat[1].m_size), 5);
}

/** The copy took a body of 6 bytes; the source has grown on since. */
class SourceGrew : public ItemState, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SourceGrew, TheItemIsRetriedAtOnceOrDatedBackForTheNextRun)
{
    const bool retry = GetParam();
    job.Opt().m_bRetrySyncIfFileChanges = retry;
    left->PutFile(u"/f.txt", "abcdefgh", T + 10);
    right->PutFile(u"/f.txt", "abcdef", T + 10);
    ASSERT_TRUE(Reread()) << U8(errText);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(sink.Has("2 Source file has changed during Sync from '")) << sink.All();
    EXPECT_EQ(int64_t(P().m_fstat[0].m_size), 8);
    EXPECT_EQ(P().m_fstat[0].m_timeFile, T + 10);
    // With the option on, the destination keeps its time, since the changed flag already makes the
    // caller copy again.
    if (retry) {
        EXPECT_EQ(right->Find(u"/f.txt")->modTime, T + 10);
        return;
    }
    // The destination looks older than the source, so the next run copies
    // it again.
    EXPECT_EQ(right->Find(u"/f.txt")->modTime, T + 7);
    EXPECT_EQ(P().m_fstat[1].m_timeFile, T + 7);
    EXPECT_EQ(LastTag(0), T + 100);
    EXPECT_EQ(LastTag(1), T + 200);
    EXPECT_TRUE(sink.Has("', to force retry"));
}

INSTANTIATE_TEST_SUITE_P(RetryOption, SourceGrew, ::testing::Bool());

TEST_F(ItemState, AFailedDestinationReadIsRepeatedOnlyWhereTheSideAsksForIt)
{
    struct Case {
        bool retrying;
        int calls;
    };
    for (const Case c : {Case{false, 1}, Case{true, 3}}) {
        SCOPED_TRACE(c.retrying);
        if (c.retrying)
            fs[1] = Connect(std::make_unique<RetryingMemFs>(), u"mem://R/");
        // No file was put on the right, so reading it fails. A side that asks for retries is read
        // three times in all, any other side once.
        EXPECT_FALSE(Reread());
        EXPECT_EQ(U8(errText).rfind("Cannot get file info after Sync: ", 0), 0u) << U8(errText);
        EXPECT_EQ(static_cast<MemFileSys*>(fs[1])->Calls(u"GetInfo"), c.calls);
    }
}

TEST_F(ItemState, AMergeKeepsTheRightFileTimeAndADeletionLeavesBothSidesDeleted)
{
    P().m_action = EA_COPY_STATE_MERGE_GENS;
    // Equal sizes and no file on the right volume: the merge succeeds from the recorded states
    // alone, without reading the destination.
    P().m_fstat[1].SetFileInit(T - 50, 4, 0);
    ASSERT_TRUE(Reread(true)) << U8(errText);
    EXPECT_EQ(P().m_fstat[1].m_timeFile, T - 50);
    EXPECT_EQ(P().m_fstat[1].m_timeAccu, T);
    EXPECT_EQ(P().m_generations[1].GetSize(), P().m_generations[0].GetSize());

    // The left file is gone and the right one deleted after it.
    P().m_action = EA_COPY_LEFT_TO_RIGHT;
    // Known to be absent is not the same as unknown: the state counts as filled while the file
    // does not exist. The deletion must leave the right side and both old states like this, and
    // drop the name kept from disk.
    XwSetKnownAbsent(P().m_fstat[0]);
    P().m_fstat[1].SetFileInit(T, 4, 0);
    P().m_fstat[1].m_sFsName = u"F.TXT";
    ASSERT_TRUE(Reread()) << U8(errText);
    for (const CFileState* s : {&P().m_fstat[1], &P().m_fstatOld[0], &P().m_fstatOld[1]}) {
        EXPECT_TRUE(s->IsFilled());
        EXPECT_FALSE(s->Exists());
    }
    EXPECT_TRUE(P().m_fstat[1].m_sFsName.IsEmpty());

    // Source and destination must be different sides; the same side twice is refused with an
    // error.
    EXPECT_FALSE(XwGetNewItemInfo(node, job, fs, 0, 0, false, changed, err, errText));
    EXPECT_EQ(U8(errText), "-bad dir-");
}

} // namespace
