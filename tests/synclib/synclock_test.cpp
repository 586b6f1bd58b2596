#include "synclock.h"

#include <filesystem>
#include <string>

#include "SyncFixture.h"
#include "support/Peer.h"
#include "syncjob.h"
#include "syncrun.h"
#include "syncstate.h"
#include "zot-utf.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;

class LockFiles : public kvsync::SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        m_name = "Job-" + std::filesystem::path(m_root).filename().string();
    }
    /** The analysis finds one file to copy to the right; the execution
     *  reports conflicts conflicts and errors failed items. */
    void ScriptOneCopy(int conflicts, int errors = 0)
    {
        XwResetRunPhases();
        g_XwRunPhases.mergeAndPostAnalyze = [](CSyncJob&, SyncTreeNode* root, const CFileFilter&) {
            SyncTreeNode* n = root->AddChild(u"x");
            n->m_data.m_fstat[0].SetFileInit(1000, 3, 0);
            n->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
        };
        // The execution only saves both state files: no item is carried out.
        g_XwRunPhases.executeAll = [conflicts, errors](CSyncJob& job, ZotTermErr& err, CStringW& text) {
            job.m_nConflicts = conflicts;
            job.m_nErrors = errors;
            for (int side = 0; side < 2; ++side)
                if (!XwSaveStateFileInFolder(job, side, job.GetTree(), CStringW(), err, text))
                    return false;
            return true;
        };
    }
    bool Run(CSyncJob& job, ZotTermErr& err, CStringW& text)
    {
        job.m_bDoAnalyze = job.m_bDoSync = true;
        return XwRunWorker_Regular(job, nullptr, err, text);
    }
    std::string m_name;
};

TEST_F(LockFiles, ForeignLockWrittenByPythonStopsTheRunUnlessOverridden)
{
    const char* encodings[] = {"utf-8", "utf-16-le"};
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        std::filesystem::remove_all(Path("right"));
        std::filesystem::create_directories(Path("right/_xwdata_"));
        const std::string holder = "By: Other.\u00e9ve@elsewhere at: 2020.01.02 03:04:05 +0100";
        std::string out;
        ASSERT_EQ(kvtest::RunPython(std::string("import sys\nopen(sys.argv[1] if len(sys.argv)>1 else '") +
                                        Path("right/_xwdata_/lock.xwl") + "','wb').write(sys.stdin.read().encode('" +
                                        enc + "'))\n",
                                    holder + "\n/far/away", out),
                  0);
        CSyncJob job;
        MakeLocalJob(job, m_name);
        ScriptOneCopy(0);
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(Run(job, err, text));
        EXPECT_EQ(U8(text), "Error analyzing " + Path("right") + ": Another job is Syncing in folder " + Path("right") +
                                ",\nit was started by: " + holder + ".");
        EXPECT_EQ(err, ZotErrGeneral);
        EXPECT_TRUE(job.m_bLockedByOther);
        EXPECT_TRUE(std::filesystem::exists(Path("right/_xwdata_/lock.xwl")));

        CSyncJob over;
        MakeLocalJob(over, m_name);
        over.m_bOverrideLocks = true;
        EXPECT_TRUE(Run(over, err, text)) << U8(text) << sink.All();
        EXPECT_TRUE(sink.Has("2 User Override Deleted Lock at " + Path("right")));
        EXPECT_TRUE(std::filesystem::exists(Path("right/_xwdata_/_insync_v4.xwl")));
        EXPECT_FALSE(std::filesystem::exists(Path("right/_xwdata_/lock.xwl")));
    }
}

TEST_F(LockFiles, InSyncMarkOnlyAfterACleanRun)
{
    struct Case { const char* name; int conflicts; int errors; bool insync; const char* text; };
    const Case cases[] = {
        {"clean", 0, 0, true, ""},
        {"one conflict", 1, 0, false, ""},
        // A failed item makes the whole run fail, not only the mark.
        {"one failed item", 0, 1, false, "Sync finished with 1 errors. Click Errors button to see sync errors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path("right"));
        std::filesystem::create_directories(Path("right/_xwdata_"));
        // A lock file without " at: " counts as no lock and is overwritten.
        WriteFile("right/_xwdata_/_insync_v4.xwl", "old mark");
        WriteFile("right/_xwdata_/lock.xwl", "garbage");
        CSyncJob job;
        MakeLocalJob(job, m_name);
        ScriptOneCopy(c.conflicts, c.errors);
        ZotTermErr err;
        CStringW text;
        EXPECT_EQ(Run(job, err, text), c.errors == 0) << U8(text);
        EXPECT_EQ(U8(text), c.text);
        EXPECT_FALSE(std::filesystem::exists(Path("right/_xwdata_/lock.xwl")));
        EXPECT_EQ(std::filesystem::exists(Path("right/_xwdata_/_insync_v4.xwl")), c.insync) << sink.All();
        if (c.insync) {
            // The mark is the run's lock text: the stamp, a line feed, the folder.
            const std::string mark = ReadFile("right/_xwdata_/_insync_v4.xwl");
            EXPECT_EQ(mark.rfind("By: " + m_name + ".", 0), 0u) << mark;
            EXPECT_NE(mark.find(" at: "), std::string::npos);
            EXPECT_EQ(mark.substr(mark.find('\n') + 1), Path("right"));
        }
        EXPECT_TRUE(job.m_lock_list.empty());
    }
}

TEST_F(LockFiles, SameWriterCountsAsAbandonedOnlyUnderTheRunLock)
{
    CSyncJob job;
    MakeLocalJob(job, m_name);
    ZotTermErr err;
    CStringW text;
    for (int side = 0; side < 2; ++side)
        ASSERT_TRUE(XwConnectAndSetRoot(job, side, false, &sink, job.m_fs, err, text)) << U8(text);
    std::filesystem::create_directories(Path("right/_xwdata_"));
    XwMakeWriterTexts(job, false);
    const std::string earlier = std::string(job.m_sWriterId.GetString()) + " at: 2020.01.01 00:00:00 +0000";
    WriteFile("right/_xwdata_/lock.xwl", earlier + "\n" + Path("right"));

    // Without the run lock another live run of this job may own it.
    EXPECT_EQ(XwFindLockFile(job, 1, job.m_fs[1], CStringW(), CStringA(), job.m_sWriterId, err, text), 0);
    EXPECT_EQ(U8(text), earlier);
    EXPECT_TRUE(std::filesystem::exists(Path("right/_xwdata_/lock.xwl")));

    ASSERT_TRUE(job.m_runLock.Acquire(job, err, text)) << U8(text);
    // This run's own stamp: the folder is locked twice by one run.
    EXPECT_EQ(XwFindLockFile(job, 1, job.m_fs[1], CStringW(), CStringA(earlier.c_str()), job.m_sWriterId, err, text),
              -8);
    EXPECT_NE(U8(text).find("Locking the already locked folder"), std::string::npos);
    // An earlier run of this job on this computer: abandoned, deleted.
    EXPECT_EQ(XwFindLockFile(job, 1, job.m_fs[1], CStringW(), CStringA(), job.m_sWriterId, err, text), 2);
    EXPECT_FALSE(std::filesystem::exists(Path("right/_xwdata_/lock.xwl")));
    EXPECT_EQ(XwFindLockFile(job, 1, job.m_fs[1], CStringW(), CStringA(), job.m_sWriterId, err, text), 1);
    job.m_runLock.Release();
}

TEST_F(LockFiles, TheRunLockProbeSeesAHeldLockAndLeavesAFreeOneFree)
{
    CSyncJob job;
    MakeLocalJob(job, m_name);
    const CStringW name = job.Opt().m_sJobName;
    EXPECT_FALSE(XwJobRunLockHeld(name));
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(job.m_runLock.Acquire(job, err, text)) << U8(text);
    EXPECT_TRUE(XwJobRunLockHeld(name, std::chrono::milliseconds(100)));
    job.m_runLock.Release();
    // The probe that waited gives the lock back as soon as it gets it.
    bool free = false;
    for (int i = 0; i < 50 && !free; ++i)
        free = !XwJobRunLockHeld(name);
    EXPECT_TRUE(free);
    ASSERT_TRUE(job.m_runLock.Acquire(job, err, text)) << U8(text);
    job.m_runLock.Release();
}

TEST_F(LockFiles, ReadOnlySourceWithoutStateFolderIsNotLocked)
{
    CSyncJob job;
    CStringW err8;
    std::filesystem::create_directories(Path("left"));
    std::filesystem::create_directories(Path("right"));
    ASSERT_TRUE(XwCreateJobSingle(W(m_name), 1, W("file://" + Path("left")), W("file://" + Path("right")), job, err8));
    job.SetProgress(&sink);
    job.ResetTree();
    job.Opt().m_sideOpt[0].m_bNoXwData = true;
    ZotTermErr err;
    CStringW text;
    for (int side = 0; side < 2; ++side)
        ASSERT_TRUE(XwConnectAndSetRoot(job, side, false, &sink, job.m_fs, err, text)) << U8(text);
    XwMakeWriterTexts(job, true);
    EXPECT_EQ(XwSetLockFile(job, 0, job.m_fs[0], CStringW(), job.m_sWriterStamp, job.m_sWriterId, err, text), 1);
    EXPECT_TRUE(sink.Has("3 Do not lock folder, because it is read-only"));
    EXPECT_TRUE(job.m_lock_list.empty());
    EXPECT_FALSE(std::filesystem::exists(Path("left/_xwdata_")));
    // The receiving side of the same job without a state folder locks in the mirror.
    job.Opt().m_sideOpt[1].m_bNoXwData = true;
    EXPECT_EQ(XwSetLockFile(job, 1, job.m_fs[1], CStringW(), job.m_sWriterStamp, job.m_sWriterId, err, text), 1);
    CStringW mirror;
    ASSERT_TRUE(XwGetMirrorStateFolderPath(job.m_fs[1]->GetURL(CStringW()), mirror, err, text));
    EXPECT_TRUE(std::filesystem::exists(U8(mirror) + "/lock.xwl"));
    EXPECT_FALSE(std::filesystem::exists(Path("right/_xwdata_")));
}

} // namespace
