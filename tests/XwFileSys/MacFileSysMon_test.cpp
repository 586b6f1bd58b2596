/*
 * Makes real changes in a scratch folder and checks what the folder monitor reports for them. A
 * test starts the watch, changes files, then polls GetChanged, which hands over the changes
 * gathered since the last batch. Events arrive some time after the change, so the waits poll
 * against a deadline. Changes are compared as "kind path", with the path relative to the watched
 * folder: 0 is a creation, 1 a removal, 2 a write, and 3 and 4 are the old and new name of a
 * rename.
 */
#include "MacFileSysMon.h"

#include "portable/zot-fileio_test.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace {

using kvfiletest::U8;

class FolderMonitor : public kvtest::ScratchDirTest
{
protected:
    void TearDown() override
    {
        CStringW ignored;
        // Also runs for tests whose watch has already ended, so the result is ignored. Stopping
        // first keeps the monitor from watching while the base class cleans up.
        m_mon.StopMonitoring(ignored);
        ScratchDirTest::TearDown();
    }

    // Collects changes as "kind path" until want is all there or 10 s pass.
    std::set<std::string> CollectUntil(const std::set<std::string>& want)
    {
        // Gathers over several batches, since the wanted changes may be split between them and a
        // batch that was taken is not delivered again. On a timeout the partial set is returned,
        // so callers must still check for what they wanted.
        std::set<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            ZOT::CZotList<CFsItemChange> list;
            bool lost = false;
            if (m_mon.GetChanged(list, lost))
                for (POSITION pos = list.GetHeadPosition(); pos;) {
                    const CFsItemChange& c = list.GetNext(pos);
                    seen.insert(std::to_string(int(c.m_chgType)) + " " + U8(c.m_sRelPath));
                }
            bool all = true;
            for (const auto& w : want)
                all = all && seen.count(w);
            if (all)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return seen;
    }

    // Waits until every change made so far has been taken: the kernel keeps
    // one ordered queue for the whole tree, so once a new marker file shows
    // up, late events of the step before (a write's closing, say) cannot
    // fold into the next step's batch.
    void Fence()
    {
        // The counter gives a fresh name per call, so the marker shows up as a creation, "0
        // /fence1" and then "0 /fence2"; writing an existing marker again would be reported as
        // another kind.
        const std::string name = "fence" + std::to_string(++m_fences);
        WriteFile(name, "");
        // What was collected along with the marker is dropped here, and with it the leftovers of
        // the previous step.
        EXPECT_TRUE(CollectUntil({"0 /" + name}).count("0 /" + name)) << name;
    }

    MacFileSysMon m_mon;
    int m_fences = 0;
};

TEST_F(FolderMonitor, StartsOnceOnAnAbsoluteFolder)
{
    CStringW errText;
    ZOT::CZotList<CFsItemChange> list;
    bool lost = false;
    EXPECT_FALSE(m_mon.GetChanged(list, lost)); // not watching yet
    EXPECT_FALSE(m_mon.StartMonitoring(u"relative/dir", nullptr, false, errText));
    EXPECT_EQ(U8(errText), "not valid path: relative/dir");
    EXPECT_FALSE(m_mon.StartMonitoring(u"", nullptr, false, errText));
    EXPECT_EQ(U8(errText), "not valid path: ");
    EXPECT_FALSE(m_mon.StartMonitoring(WPath("missing"), nullptr, false, errText));
    EXPECT_EQ(U8(errText), "failed to add FSEventStream for path: " + Path("missing"));

    ASSERT_TRUE(m_mon.StartMonitoring(XwPathUtf8ToUnicode(m_root.c_str()), nullptr, false, errText)) << U8(errText);
    // A second start is refused while the first watch runs, even for the same folder; after
    // StopMonitoring the same object can start again.
    EXPECT_FALSE(m_mon.StartMonitoring(XwPathUtf8ToUnicode(m_root.c_str()), nullptr, false, errText));
    EXPECT_EQ(U8(errText), "can not start monitor, because it already been started");
    EXPECT_TRUE(m_mon.StopMonitoring(errText));
    EXPECT_TRUE(m_mon.StartMonitoring(XwPathUtf8ToUnicode(m_root.c_str()), nullptr, false, errText));
}

TEST_F(FolderMonitor, NestedChangesIncludingAFolderMadeAfterTheStart)
{
    CStringW errText;
    ASSERT_TRUE(m_mon.StartMonitoring(XwPathUtf8ToUnicode(m_root.c_str()), nullptr, false, errText));
    std::filesystem::create_directories(Path("a/b"));
    WriteFile("a/b/f.txt", "1");
    auto seen = CollectUntil({"0 /a", "0 /a/b/f.txt"});
    EXPECT_TRUE(seen.count("0 /a")) << seen.size();
    EXPECT_TRUE(seen.count("0 /a/b/f.txt"));

    // One step at a time: a path already taken in a batch is not listed
    // again, so each kind shows up only when it comes first.
    struct Step { std::function<void()> act; std::set<std::string> want; };
    // The steps build on each other: the file written first is renamed to a/g.txt, and that is the
    // file removed last.
    const Step steps[] = {
        {[&] { WriteFile("a/b/f.txt", "22"); }, {"2 /a/b/f.txt"}},
        {[&] { std::filesystem::rename(Path("a/b/f.txt"), Path("a/g.txt")); }, {"3 /a/b/f.txt", "4 /a/g.txt"}},
        {[&] {
             // The two names to be ignored are written before the removal. Events keep their
             // order, so once "1 /a/g.txt" is seen, any report of these files would already be in
             // the set.
             WriteFile("a/b/dropped.download", "x");
             WriteFile("a/b/.DS_Store", "x");
             std::filesystem::remove(Path("a/g.txt"));
         },
         {"1 /a/g.txt"}},
    };
    for (const auto& step : steps) {
        Fence();
        step.act();
        seen = CollectUntil(step.want);
        for (const auto& want : step.want)
            EXPECT_TRUE(seen.count(want)) << want;
        for (const auto& s : seen)
            EXPECT_TRUE(s.find(".download") == std::string::npos && s.find(".DS_Store") == std::string::npos) << s;
    }
}

TEST_F(FolderMonitor, SamePathIsTakenOnceAndOverflowAsksForARescan)
{
    CStringW errText;
    ASSERT_TRUE(m_mon.StartMonitoring(XwPathUtf8ToUnicode(m_root.c_str()), nullptr, false, errText));
    WriteFile("f", "1");
    WriteFile("f", "2");
    const auto seen = CollectUntil({"0 /f"});
    EXPECT_TRUE(seen.count("0 /f"));
    EXPECT_FALSE(seen.count("2 /f")); // later changes of a path already listed are folded into it

    // More changes than the monitor keeps: one rescan entry instead.
    for (int i = 0; i < 4001; ++i)
        WriteFile("n" + std::to_string(i), "");
    bool lost = false;
    ZOT::CZotList<CFsItemChange> list;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!lost && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Batches taken before the overflow was noticed are thrown away, so that the list holds
        // just the batch that came with lost set and the count of 1 below is meaningful.
        list.RemoveAll();
        ASSERT_TRUE(m_mon.GetChanged(list, lost));
    }
    ASSERT_TRUE(lost);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetHead().m_chgType, CFsItemChange::Lost);
    EXPECT_TRUE(list.GetHead().m_sRelPath.IsEmpty());
    EXPECT_GT(list.GetHead().m_tChg, 0);

    // The watch goes on after an overflow, and the changes that were dropped, such as the creation
    // of n0, do not turn up later.
    WriteFile("after", "x");
    const auto later = CollectUntil({"0 /after"});
    EXPECT_TRUE(later.count("0 /after"));
    EXPECT_FALSE(later.count("0 /n0"));
}

TEST_F(FolderMonitor, RemovingTheRootEndsTheWatch)
{
    // A subfolder is watched, so that removing it leaves the scratch folder itself for TearDown.
    std::filesystem::create_directory(Path("watched"));
    CStringW errText;
    ASSERT_TRUE(m_mon.StartMonitoring(WPath("watched"), nullptr, false, errText));
    std::filesystem::remove(Path("watched"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_mon.IsRootGone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_mon.IsRootGone());
    ZOT::CZotList<CFsItemChange> list;
    bool lost = false;
    // Once the root is gone GetChanged fails, just as it does before a start.
    EXPECT_FALSE(m_mon.GetChanged(list, lost));
}

} // namespace
