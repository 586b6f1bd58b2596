#include "syncrun.h"

#include <filesystem>
#include <string>

#include "SyncFixture.h"
#include "support/Peer.h"
#include "syncjob.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;

class RunTexts : public kvsync::SyncTest
{
protected:
    bool Connect(CSyncJob& job, CStringW& text)
    {
        ZotTermErr err;
        for (int side = 0; side < 2; ++side)
            if (!XwConnectAndSetRoot(job, side, false, &sink, job.m_fs, err, text))
                return false;
        return true;
    }
};

TEST_F(RunTexts, JobDescriptionOfLocalJobs)
{
    struct Case {
        const char* name;
        int direction;
        void (*tweak)(CSyncJob&);
        std::string arrow;
        std::string words;
    };
    const std::string defaults = ", SavePrevVers, CleanupPrevVers=30d, LinksCopy, ReconnectSecs=120";
    const Case cases[] = {
        {"two-way defaults", 0, [](CSyncJob&) {}, "<->", defaults + ", ChangeLimit=50"},
        {"one-way move", 1,
         [](CSyncJob& j) {
             j.Opt().m_bMove = true;
             j.Opt().m_bPropagateDeletions = false;
         },
         "=NoPropDels=> (move)+(delete-empty-folders)", defaults + ", CopyCreateTime"},
        {"right to left, options", 2,
         [](CSyncJob& j) {
             j.m_bRunCompareMD5 = true;
             j.Opt().m_bWaitForLocks = false;
             j.Opt().m_links = 2;
             j.Opt().m_sPostSyncAction = u"a@b";
         },
         "<=PropDels=",
         ", CompareMD5crc, SavePrevVers, CleanupPrevVers=30d, NoWaitForLocks, LinksDrill, ReconnectSecs=120, "
         "CopyCreateTime, PostSyncAction=a@b"},
        {"conflict rule", 0, [](CSyncJob& j) { j.Opt().m_resolveConflicts = 4; }, "<->",
         defaults + ", ResolveConflicts=StopSync, ChangeLimit=50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncJob job;
        CStringW err;
        std::filesystem::create_directories(Path("left"));
        std::filesystem::create_directories(Path("right"));
        ASSERT_TRUE(
            XwCreateJobSingle(u"Job", c.direction, W("file://" + Path("left")), W("file://" + Path("right")), job, err));
        job.SetProgress(&sink);
        c.tweak(job);
        ASSERT_TRUE(Connect(job, err)) << U8(err);
        EXPECT_EQ(U8(job.JobDescr()),
                  Path("left") + " [TmpDest] " + c.arrow + " " + Path("right") + " [TmpDest]" + c.words);
    }
}

// A side's address that carries a password is written without it (the
// user name stays) wherever the job describes or reports that side.
TEST_F(RunTexts, AddressesInTheJobLogLeaveOutThePassword)
{
    CSyncJob job;
    CStringW err;
    ASSERT_TRUE(XwCreateJobSingle(u"Job", 0, u"mem://l", u"mem://joe:S3cret@dav.example/", job, err));
    job.SetProgress(&sink);
    ASSERT_TRUE(Connect(job, err)) << U8(err);
    EXPECT_EQ(U8(job.JobDescr()).find("S3cret"), std::string::npos) << U8(job.JobDescr());
    EXPECT_NE(U8(job.JobDescr()).find("mem://joe@dav.example"), std::string::npos) << U8(job.JobDescr());

    XwResetRunPhases();
    g_XwRunPhases.compareCurrentAndStoredState = [](CSyncJob&, int side, SyncTreeNode*, const CFileFilter&, bool,
                                                    bool, ZotTermErr& e, CStringW& text) {
        if (side == 0)
            return true;
        e = ZotErrGeneral;
        text = u"cannot read";
        return false;
    };
    ZotTermErr kind;
    CStringW text;
    job.m_bDoAnalyze = job.m_bDoSync = true;
    EXPECT_FALSE(XwRunWorker_Regular(job, nullptr, kind, text));
    XwResetRunPhases();
    EXPECT_EQ(U8(text), "Error analyzing mem://joe@dav.example/: cannot read");
    // The memory volume's own status line names the volume as given; every
    // line the engine writes leaves the password out.
    for (const std::string& line : sink.lines)
        if (line.find("memory volume") == std::string::npos) {
            EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
        }
    EXPECT_TRUE(sink.Has("Connecting to folder mem://joe@dav.example")) << sink.All();
}

TEST_F(RunTexts, ChangeLimitOfAutomaticTwoWayRuns)
{
    struct Case {
        const char* name;
        int all, changed, toCreate;
        int runKind, direction, limit;
        bool go;
        const char* line;
    };
    const Case cases[] = {
        {"40 of 100", 100, 40, 0, 2, 0, 50, true,
         "3 Fraction of files changed is low enough to perform Auto Sync: 40% (40 / 100) < 50%"},
        {"60 of 100, mostly new", 100, 60, 97, 2, 0, 50, true,
         "3 Most files are new (no overwrites or deletes), so allow automatic sync"},
        {"60 of 100", 100, 60, 0, 2, 0, 50, false, ""},
        {"6 of 10", 10, 6, 0, 2, 0, 50, true, "3 6 or less items changed, so allow automatic sync"},
        {"7 of 10", 10, 7, 0, 2, 0, 50, false, ""},
        {"limit 100", 100, 90, 0, 2, 0, 100, true, ""},
        {"one-way", 100, 90, 0, 2, 1, 50, true, ""},
        {"user run", 100, 90, 0, 0, 0, 50, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.lines.clear();
        CSyncJob job;
        job.SetProgress(&sink);
        job.m_stats[VM_ALL_LIVE] = c.all;
        job.m_stats[VM_COUNTABLE_CHANGE] = c.changed;
        job.m_stats[VM_TO_CREATE] = c.toCreate;
        job.m_nRunKind = c.runKind;
        job.Opt().m_direction = c.direction;
        job.Opt().m_nChangeLimitPercent = c.limit;
        CStringW text;
        EXPECT_EQ(XwCheckChangeLimit(job, text), c.go);
        EXPECT_EQ(job.m_bChangeLimitHit, !c.go);
        if (*c.line) {
            EXPECT_TRUE(sink.Has(c.line)) << sink.All();
        }
        if (!c.go) {
            const std::string pct = std::to_string(c.changed * 100 / c.all);
            EXPECT_EQ(U8(text), pct + "% (" + std::to_string(c.changed) + " / " + std::to_string(c.all) +
                                    ") files have changed, more than a threshold of 50%. So the job will not "
                                    "synchronize automatically.");
        }
    }
}

TEST(RunFreeSpace, StepFollowsTheSmallestFreeSpace)
{
    struct Case { int64_t free[2]; int64_t step; };
    const Case cases[] = {
        {{10000000000LL, 1000000000LL}, 1000000000LL / 50},
        {{40LL << 20, 10000000000LL}, 1 << 20},
        {{-1, -1}, 256LL << 20},
        {{-1, 100LL << 30}, 256LL << 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XwFreeSpaceStep(c.free), c.step);
}

TEST_F(RunTexts, ConnectingFailuresAndTheMissingRoot)
{
    std::filesystem::create_directories(Path("left/sub"));
    struct Case { const char* name; std::string left, right; bool createRoot; std::string text; };
    const std::string l = "file://" + Path("left");
    const Case cases[] = {
        {"no left address", "", "file:///x", false, "L: Folder is not specified"},
        {"no file system", l, "zz://host/x", false, "R: No file system for zz://host/x"},
        {"missing root", l, "file://" + Path("right/deep"), false, "Root folder does not exist: file://" + Path("right/deep")},
        {"missing root created", l, "file://" + Path("right/deep"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.lines.clear();
        g_SynJobGlobalSettings.m_bCreateMissingRoot = c.createRoot;
        CSyncJob job;
        CStringW err;
        ASSERT_TRUE(XwCreateJobSingle(u"Job", 0, W(c.left), W(c.right), job, err));
        job.SetProgress(&sink);
        const bool ok = Connect(job, err);
        EXPECT_EQ(ok, c.text.empty()) << U8(err);
        EXPECT_EQ(U8(err), c.text);
        if (c.createRoot) {
            EXPECT_TRUE(std::filesystem::is_directory(Path("right/deep")));
            EXPECT_TRUE(sink.Has("2 Folder '" + Path("right/deep") + "' not found, so we will try to create it"));
            EXPECT_TRUE(sink.Has("2 Created folder '" + Path("right/deep") + "' successfully"));
        }
    }
    g_SynJobGlobalSettings.m_bCreateMissingRoot = false;
}

TEST_F(RunTexts, SameAndNestedFoldersAreRefusedBeforeAnalysis)
{
    std::filesystem::create_directories(Path("left/Sub"));
    struct Case { std::string right; int direction; bool noXwData; std::string text; };
    const std::string l = "file://" + Path("left");
    const Case cases[] = {
        {l, 0, false, "Left and right folders are the same."},
        {l + "/Sub", 0, false,
         "Folder '" + l + "' is a sub-folder of folder '" + l + "/Sub' or vice versa. Cannot Analyze nested folders."},
        {"file://" + Path("left2"), 0, false, ""},
    };
    std::filesystem::create_directories(Path("left2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        CSyncJob job;
        CStringW err;
        ASSERT_TRUE(XwCreateJobSingle(u"Job", c.direction, W(l), W(c.right), job, err));
        job.SetProgress(&sink);
        ASSERT_TRUE(Connect(job, err)) << U8(err);
        ZotTermErr kind;
        CStringW text;
        EXPECT_EQ(XwDoAnalyzeChecks(job, kind, text), c.text.empty());
        EXPECT_EQ(U8(text), c.text);
    }
}

TEST_F(RunTexts, AnalysisWithNothingToDoRunsThePostAnalyzeActionOnly)
{
    std::filesystem::create_directories(Path("tools"));
    std::filesystem::copy_file(kvtest::DataDir() + "/synclib/record_argv.py", Path("tools/rec.py"));
    struct Case { bool changes; bool postRuns; };
    const Case cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes);
        std::filesystem::remove(Path("post.json"));
        XwResetRunPhases();
        if (c.changes)
            g_XwRunPhases.mergeAndPostAnalyze = [](CSyncJob&, SyncTreeNode* root, const CFileFilter&) {
                SyncTreeNode* n = root->AddChild(u"x");
                n->m_data.m_fstat[0].SetFileInit(1000, 3, 0);
                n->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
            };
        CSyncJob job;
        MakeLocalJob(job);
        job.Opt().m_sPostAnalyzeAction = W(Path("tools/rec.py") + " " + Path("post.json") + " %CHANGED%");
        job.m_bDoAnalyze = true;
        job.m_bDoSync = false;
        ZotTermErr err;
        CStringW text;
        EXPECT_TRUE(XwRunWorker_Regular(job, nullptr, err, text)) << U8(text);
        EXPECT_EQ(job.m_bHaveChanges, c.changes);
        EXPECT_FALSE(job.m_bLastRunSynced);
        EXPECT_EQ(std::filesystem::exists(Path("post.json")), c.postRuns);
        // Two scans started together carry tags three seconds apart.
        EXPECT_EQ(job.m_side[1].m_newGenTag, job.m_side[0].m_newGenTag + 3);
        EXPECT_EQ(job.m_fs[0], nullptr); // the closing step disconnected both sides
        EXPECT_FALSE(job.m_runLock.IsHeld());
    }
}

TEST_F(RunTexts, RequiredSpaceCountsWholeKilobytes)
{
    struct Case { const char* name; int64_t src; int64_t dst; bool savePrev; int64_t peak; int64_t net; };
    const Case cases[] = {
        {"new 1-byte file", 1, -1, true, 1024, 1024},
        {"overwrite, keeping the old version", 1, 3072, true, 1024, 1024},
        {"overwrite, not keeping it", 1, 3072, false, 1024, -2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncJob job;
        MakeLocalJob(job);
        job.Opt().m_bSavePrevVers = c.savePrev;
        SyncTreeNode* n = job.GetTree()->AddChild(u"f");
        n->m_data.m_fstat[0].SetFileInit(1000, c.src, 0);
        if (c.dst >= 0)
            n->m_data.m_fstat[1].SetFileInit(900, c.dst, 0);
        n->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
        XwCalcRequiredFreeSpace(job.GetTree(), job);
        EXPECT_EQ(job.m_side[1].m_nRequiredSpace, c.peak);
        EXPECT_EQ(job.m_side[1].m_nRequiredSpace2, c.net);
        EXPECT_EQ(job.m_side[0].m_nRequiredSpace, 0);
    }
}

} // namespace
