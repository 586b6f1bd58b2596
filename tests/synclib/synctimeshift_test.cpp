// Time shifts over real folders, made with touch: a whole-hour shift between
// runs on a FAT-like side, and one between the two sides.

#include <string>
#include <vector>

#include "ScanFixture.h"
#include "support/Peer.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;
namespace fs = std::filesystem;

class RealTimeShift : public kvsync::ScanTest
{
protected:
    /** n files "f0".. of the same size and time on both sides, synchronised
     *  once: both sides' state files hold them with one shared generation. */
    void SyncedFiles(int n, bool leftFatLike)
    {
        const time_t base = time(nullptr) - 86400;
        for (int i = 0; i < n; ++i)
            for (const char* side : {"left/", "right/"}) {
                const std::string name = side + std::string("f") + std::to_string(i);
                Put(name, "x");
                SetTime(name, base);
            }
        XwConnectInfo conn = job.Opt().m_sideOpt[0].m_conn;
        conn.m_bFatLike = leftFatLike;
        job.SetRoot(0, conn);
        ASSERT_TRUE(Connect());
        CStringW text;
        ASSERT_TRUE(Compare(0, text)) << U8(text);
        ASSERT_TRUE(Compare(1, text)) << U8(text);
        SaveState(0);
        SaveState(1);
    }
    /** Moves the left files "f0".."f<n-1>" one hour ahead with touch. */
    void ShiftLeft(int n)
    {
        const std::string touch = kvtest::FindPeer("touch");
        ASSERT_FALSE(touch.empty()) << "touch is part of coreutils";
        std::vector<std::string> argv{touch, "-r", Path("left/f0"), "-d", "+1 hour"};
        for (int i = 0; i < n; ++i)
            argv.push_back(Path("left/f" + std::to_string(i)));
        std::string out;
        ASSERT_EQ(kvtest::RunPeer(argv, "", out), 0);
    }
    /** The second run's analysis up to the post-analysis. */
    void Analyze()
    {
        job.ReleaseJob();
        job.SetProgress(&sink);
        job.ResetTree();
        sink.lines.clear();
        ASSERT_TRUE(Connect());
        CStringW text;
        ASSERT_TRUE(Compare(0, text)) << U8(text);
        ASSERT_TRUE(Compare(1, text)) << U8(text);
        XwMergeAndPostAnalyze(job, job.GetTree(), CFileFilter());
    }
    /** How many files got action. */
    int Count(int32_t action)
    {
        int n = 0;
        for (SyncTreeNode* c = job.GetTree()->m_pFirstChild; c; c = c->m_pNext)
            n += c->m_data.m_fstat[0].IsFile() && c->m_data.m_action == action;
        return n;
    }
};

TEST_F(RealTimeShift, BetweenRunsOnAFatLikeSideTenPercentIsNoChange)
{
    struct Case { int shifted; bool accepted; };
    for (const Case& c : {Case{10, true}, Case{9, false}}) {
        SCOPED_TRACE(c.shifted);
        job.ReleaseJob();
        job.ResetTree();
        fs::remove_all(Path("left"));
        fs::remove_all(Path("right"));
        SyncedFiles(100, true);
        ShiftLeft(c.shifted);
        Analyze();
        EXPECT_EQ(sink.Has("L: Old-New Time Shift of 1 hours detected for 10% (10/100) of files. Decided: No Change "
                           "on this side"),
                  c.accepted)
            << sink.All();
        EXPECT_EQ(sink.Has("New-Old Time Shift of 1 hours at 9 files: drop because not enough files"), !c.accepted);
        EXPECT_EQ(Count(EA_NO_COPY), c.accepted ? 100 : 100 - c.shifted);
        // Not a shift between the sides either: a quarter of the items would
        // be needed for that.
        EXPECT_EQ(Count(EA_COPY_LEFT_TO_RIGHT), c.accepted ? 0 : c.shifted);
    }
}

TEST_F(RealTimeShift, BetweenTheSidesAQuarterTurnsCopiesIntoCopyTime)
{
    struct Case { int shifted; bool accepted; };
    for (const Case& c : {Case{3, true}, Case{2, false}}) {
        SCOPED_TRACE(c.shifted);
        job.ReleaseJob();
        job.ResetTree();
        fs::remove_all(Path("left"));
        fs::remove_all(Path("right"));
        // Every item on both sides of one size is compared, folders and the
        // excluded state folder "_xwdata_" included: 11 files make 12.
        SyncedFiles(11, false);
        ShiftLeft(c.shifted);
        Analyze();
        EXPECT_EQ(Count(EA_TIME_LEFT_TO_RIGHT), c.accepted ? c.shifted : 0);
        EXPECT_EQ(Count(EA_COPY_LEFT_TO_RIGHT), c.accepted ? 0 : c.shifted);
        EXPECT_EQ(sink.Has("Left-Right Time Shift of 1 hours (type 0) detected for 3 files: Decided: Change Copy File "
                           "operations to Copy Time"),
                  c.accepted)
            << sink.All();
    }
}

// A side whose connection translates times is compared with its stored
// state as one without exact times, although its file system could keep
// them: many different shifts there are no surprise worth the warning about
// a file system that should not produce them. A listed time 1 second from
// the stored one is a change on either (an edit that kept the size), which
// the inexact side reports.
TEST_F(RealTimeShift, BetweenRunsATimeTranslatingSideIsComparedAsInexact)
{
    const uint32_t t = 1'000'000'000u;
    struct Case { bool translate; bool changed; uint32_t accu; bool warned; };
    for (const Case& c : {Case{false, true, t + 1, true}, Case{true, true, t + 1, false}}) {
        SCOPED_TRACE(c.translate);
        job.ReleaseJob();
        job.ResetTree();
        sink.lines.clear();
        XwConnectInfo conn = job.Opt().m_sideOpt[0].m_conn;
        conn.m_bTimeTranslate = c.translate;
        job.SetRoot(0, conn);
        ASSERT_TRUE(Connect());
        // "f" listed a second after its stored time, whose comparison time
        // the stored state keeps apart; "s1".."s5" shifted by 1 to 5 hours.
        auto add = [&](const std::string& name, uint32_t listed, uint32_t stored, uint32_t storedAccu) {
            CSyncPairAndAction& d = job.GetTree()->AddChild(W(name))->m_data;
            d.m_fstat[0].SetFileInit(listed, 10, 0);
            d.m_fstat[0].m_timeAccu = listed;
            d.m_fstatOld[0].SetFileInit(stored, 10, 0);
            d.m_fstatOld[0].m_timeAccu = storedAccu;
            d.m_generations[0].Add(CGenerationTag{1'000'000u});
            return &d;
        };
        const CSyncPairAndAction* f = add("f", t + 1, t, t - 5000);
        for (uint32_t h = 1; h <= 5; ++h)
            add("s" + std::to_string(h), t + h * 3600, t, t);
        int changed = 0;
        XwDiffBetweenFolderStates(job.GetTree(), job, 0, changed);
        EXPECT_EQ(f->m_fstat[0].m_timeAccu, c.accu);
        EXPECT_EQ(f->m_SideData[0].Get(CSyncSideData::kRequestNewGen), c.changed);
        EXPECT_EQ(sink.Has("You have time shift on file system that should not produce them"), c.warned)
            << sink.All();
        EXPECT_EQ(sink.Has("/f: same size, time +1 s from the last synchronisation: taken as changed"), c.translate)
            << sink.All();
    }
}

} // namespace
