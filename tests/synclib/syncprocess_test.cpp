// Runs of the test job program in their own processes: killed runs and their
// continuation, and two runs of one job at once.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "JobRunnerProcess.h"
#include "SyncFixture.h"
#include "process/Spawn.h"
#include "support/Child.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace {

using kvsync::Runner;
using kvsync::WaitForFile;

// Gives each test a scratch folder with the two sides l and r and the job's data folder d, and
// runs the job program on them in separate processes. What one run leaves for the next lies on
// disk: mirrors below d, and state and lock files in the _xwdata_ folder of a side.
class JobProcess : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because Path and m_root are used right after it.
        ScratchDirTest::SetUp();
        for (const char* f : {"l", "r", "d"})
            std::filesystem::create_directories(Path(f));
        WriteFile("l/a.txt", "alpha");
        // A name of its own, so parallel tests never share a run lock.
        m_name = "Job-" + std::filesystem::path(m_root).filename().string();
    }
    // Sides, data folder and job name are the same in each call, so all runs within one test count
    // as runs of one job. The lock and mirror tests depend on that. Extra arguments come after the
    // fixed ones.
    std::vector<std::string> Args(std::vector<std::string> more = {})
    {
        std::vector<std::string> a = {"--left", "file://" + Path("l"), "--right", "file://" + Path("r"),
                                      "--data", Path("d"), "--name", m_name};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    /** The left side's mirror state file (one mirror folder per side). */
    std::string LeftMirror()
    {
        // The left side's mirror folder is recognised by a name ending in l, and a name of that
        // single letter is skipped. The iterator throws if the _mirrors_ folder does not exist, so
        // a run must have written a mirror before.
        for (const auto& e : std::filesystem::directory_iterator(Path("d/_mirrors_")))
            if (e.path().filename().string().size() > 1 && e.path().filename().string().back() == 'l')
                return e.path().string() + "/_file_state_v4._xw";
        // An empty path means that no mirror folder was found, and the caller's check that the
        // file exists then fails.
        return "";
    }
    std::string m_name;
};

TEST_F(JobProcess, KilledAfterTheMirrorWasWrittenTheNextRunContinuesFromIt)
{
    // With age set, the mirror is made to look three hours old before the next run. The field
    // continued tells whether that run must still pick it up: a recent one is used, an old one is
    // ignored.
    struct Case { const char* name; bool age; bool continued; };
    KV_REQUIRE_PEER(touch, "touch");
    const Case cases[] = {{"recent mirror", false, true}, {"mirror of three hours", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Data folder, right side and left state are removed so that each case begins like a first
        // run. The file l/a.txt stays and is what the run has to copy.
        std::filesystem::remove_all(Path("d"));
        std::filesystem::remove_all(Path("r"));
        std::filesystem::remove_all(Path("l/_xwdata_"));
        std::filesystem::create_directories(Path("r"));
        {
            Runner first(Args({"--hold-after-mirror", Path("held")}));
            // The marker file appears once the mirror has been written. Killing before that would
            // test a run with nothing to continue from.
            ASSERT_TRUE(WaitForFile(Path("held"))) << first.Output();
            first.Kill();
        }
        // A marker left behind would end the wait of the next case at once, before its run had
        // written a mirror.
        std::filesystem::remove(Path("held"));
        const std::string mirror = LeftMirror();
        ASSERT_TRUE(std::filesystem::exists(mirror)) << mirror;
        EXPECT_FALSE(std::filesystem::exists(Path("l/_xwdata_/_file_state_v4._xw"))); // never put in place
        if (c.age) {
            std::string out;
            // The modification time is set back by 10800 seconds, that is 3 times 3600. The
            // content stays the same, so age alone separates the two cases.
            ASSERT_EQ(kvtest::RunPeer({touch, "-d", "@" + std::to_string(time(nullptr) - 10800), mirror}, "", out), 0);
        }
        Runner next(Args());
        EXPECT_EQ(next.Wait(), 0) << next.Output();
        const std::string out = next.Output();
        EXPECT_EQ(out.find("Found mirror state file (left by unfinished sync)") != std::string::npos, c.continued)
            << out;
        // Read from the mirror, the file is known unchanged and not copied again.
        EXPECT_NE(out.find(c.continued ? "OK synced=0" : "OK synced=1"), std::string::npos) << out;
        // A run with nothing to copy writes no state; one that copied puts it in place.
        EXPECT_EQ(std::filesystem::exists(Path("l/_xwdata_/_file_state_v4._xw")), !c.continued);
    }
}

TEST_F(JobProcess, SecondRunOfTheSameJobWaitsAndNeitherTakesTheOthersLock)
{
    // The first run creates the marker once it holds its locks, and then waits for a file of the
    // same name with .go added. Between the two the test can look at a run in progress.
    Runner first(Args({"--hold-after-lock", Path("locked")}));
    ASSERT_TRUE(WaitForFile(Path("locked"))) << first.Output();
    EXPECT_TRUE(std::filesystem::exists(Path("r/_xwdata_/lock.xwl")));
    Runner second(Args());
    // The second run waits for the first one's run lock, not for its lock file.
    for (int i = 0; i < 3000 && second.Output().find("Another run of this job") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above gives up after 3000 waits of 10 ms, about 30 seconds, so a second run that
    // stays silent ends in a failure here and not in a hang.
    EXPECT_NE(second.Output().find("Another run of this job is in progress"), std::string::npos) << second.Output();
    // The second run must be waiting before it connects to either side, so that it reads no state
    // the first one is about to change.
    EXPECT_EQ(second.Output().find("Connecting"), std::string::npos);
    // This releases the first run. It has to come before the waits below, as the second run cannot
    // go on until the first has ended.
    WriteFile("locked.go", "");
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    for (Runner* r : {&first, &second}) {
        // The first text would mean that one run took the other's lock file for a leftover and
        // removed it, the second that a run got as far as the lock file of the other.
        EXPECT_EQ(r->Output().find("abandoned"), std::string::npos) << r->Output();
        EXPECT_EQ(r->Output().find("Another job is Syncing"), std::string::npos) << r->Output();
    }
    // The first run has copied l/a.txt, so the second finds both sides equal. Any other number
    // would mean that it worked from what it saw before its wait.
    EXPECT_NE(second.Output().find("OK synced=0"), std::string::npos) << second.Output();
    EXPECT_FALSE(std::filesystem::exists(Path("r/_xwdata_/lock.xwl")));
    // A run that completes removes lock.xwl but leaves this file in place. The test with a killed
    // run below checks that it is missing after an early end.
    EXPECT_TRUE(std::filesystem::exists(Path("r/_xwdata_/_insync_v4.xwl")));
}

TEST_F(JobProcess, RunsWithAndWithoutASessionRuntimeFolderWaitForEachOther)
{
    // A run started from a session has XDG_RUNTIME_DIR, one started by a
    // timer or a script may not: both must find the same run lock.
    std::filesystem::create_directories(Path("xdg"));
    // A runtime folder is expected to belong to its user alone, so the mode is set to 0700 and
    // does not depend on the umask.
    std::filesystem::permissions(Path("xdg"), std::filesystem::perms::owner_all);
    // The variable is removed from the test's own environment. A child then has it only when it is
    // passed to the Runner explicitly, whatever session the tests were started from.
    kvtest::ScopedEnv noSession("XDG_RUNTIME_DIR", nullptr);
    struct Case { const char* name; bool firstInSession; };
    const Case cases[] = {{"session run first", true}, {"run without a session first", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both marker files of the previous case must go. An old locked.go would release the first
        // run at once, and an old locked would end the wait for it too early.
        std::filesystem::remove(Path("locked"));
        std::filesystem::remove(Path("locked.go"));
        WriteFile(std::string("l/") + (c.firstInSession ? "one" : "two") + ".txt", c.name); // something to copy
        const std::vector<std::string> session = {"XDG_RUNTIME_DIR=" + Path("xdg")};
        const std::vector<std::string> none;
        Runner first(Args({"--hold-after-lock", Path("locked")}), c.firstInSession ? session : none);
        ASSERT_TRUE(WaitForFile(Path("locked"))) << first.Output();
        // The second run gets the opposite environment of the first. The two cases thus cover both
        // orders, and a lock path that depended on the variable would let both run at once.
        Runner second(Args(), c.firstInSession ? none : session);
        for (int i = 0; i < 3000 && second.Output().find("Another run of this job") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(second.Output().find("Another run of this job is in progress"), std::string::npos)
            << second.Output();
        // While the first run holds its locks the second has touched nothing.
        EXPECT_TRUE(std::filesystem::exists(Path("r/_xwdata_/lock.xwl")));
        // The text is printed when a run starts to work on its sides, so its absence shows that
        // the wait comes first.
        EXPECT_EQ(second.Output().find("Connecting"), std::string::npos) << second.Output();
        WriteFile("locked.go", "");
        EXPECT_EQ(first.Wait(), 0) << first.Output();
        EXPECT_EQ(second.Wait(), 0) << second.Output();
        for (Runner* r : {&first, &second})
            EXPECT_EQ(r->Output().find("abandoned"), std::string::npos) << r->Output();
        EXPECT_FALSE(std::filesystem::exists(Path("r/_xwdata_/lock.xwl")));
        EXPECT_TRUE(std::filesystem::exists(Path("r/_xwdata_/_insync_v4.xwl")));
    }
}

TEST_F(JobProcess, LockOfAKilledRunIsRemovedAsAbandonedByTheNextRun)
{
    {
        Runner first(Args({"--hold-after-lock", Path("locked")}));
        ASSERT_TRUE(WaitForFile(Path("locked"))) << first.Output();
        // A kill gives the program no chance to clean up, so the lock file stays on the right
        // side. The check after this block makes sure of it before the next run has to deal with
        // it.
        first.Kill();
    }
    ASSERT_TRUE(std::filesystem::exists(Path("r/_xwdata_/lock.xwl")));
    // This file is missing because the run was stopped while it held its locks, before it could
    // finish.
    EXPECT_FALSE(std::filesystem::exists(Path("r/_xwdata_/_insync_v4.xwl")));
    Runner next(Args());
    EXPECT_EQ(next.Wait(), 0) << next.Output();
    // The message must name the right folder, which shows that the leftover was found and removed
    // there and not merely overwritten.
    EXPECT_NE(next.Output().find("Delete abandoned lock file at " + Path("r")), std::string::npos) << next.Output();
    EXPECT_FALSE(std::filesystem::exists(Path("r/_xwdata_/lock.xwl")));
    EXPECT_TRUE(std::filesystem::exists(Path("r/_xwdata_/_insync_v4.xwl")));
}


// ---- the engine end to end: rounds of changes between two local folders ---------------------

class EngineRounds : public JobProcess
{
protected:
    void SetUp() override
    {
        JobProcess::SetUp();
        // The file made by the base class is removed, so that each test here starts from two empty
        // sides and counts only its own files.
        std::filesystem::remove(Path("l/a.txt"));
    }
    /** The arguments of a run of the engine (named starter, newer file wins). */
    std::vector<std::string> EngineArgs(int workers, std::vector<std::string> more = {})
    {
        // Rule 3 lets the newer file win, so tests settle a conflict through the ages they give to
        // Put. The extra arguments follow, and Args adds sides, data folder and name in front of
        // all these.
        std::vector<std::string> a = {"--engine", "--run-kind", "1", "--resolve", "3", "--include-system",
                                      "--workers", std::to_string(workers)};
        a.insert(a.end(), more.begin(), more.end());
        return Args(a);
    }
    /** A run of the engine that must succeed; its output. */
    std::string Sync(int workers, std::vector<std::string> more = {})
    {
        Runner run(EngineArgs(workers, std::move(more)));
        // The check does not stop the function: a fatal one cannot be used where a value is
        // returned. After a failed run the caller still gets the output and goes on with its own
        // checks.
        EXPECT_EQ(run.Wait(), 0) << run.Output();
        return run.Output();
    }
    /** diff -r of both sides without the state folders; empty when equal. */
    std::string Diff() { return kvsync::DiffSides(m_diff, Path("l"), Path("r")); }
    // Missing parent folders are created first. An age of 0 leaves the time of writing, and a
    // positive one moves the modification time back by that many seconds, so that a later Put
    // without an age counts as newer.
    void Put(const std::string& rel, const std::string& body, int ageSecs = 0)
    {
        std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
        WriteFile(rel, body);
        if (ageSecs)
            std::filesystem::last_write_time(Path(rel), std::filesystem::file_time_type::clock::now() -
                                                            std::chrono::seconds(ageSecs));
    }
    // A missing file gives an empty string, the same as an empty file. Tests that care about the
    // difference ask for existence as well.
    std::string Body(const std::string& rel)
    {
        std::ifstream in(Path(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Path of the diff program. A test has to set it before its first call of Diff.
    std::string m_diff;
};

TEST_F(EngineRounds, ChangesOnBothSidesEndIdenticalAfterEveryRound)
{
    KV_REQUIRE_PEER(diff, "diff");
    m_diff = diff;
    namespace fs = std::filesystem;
    // The whole sequence runs once with a single worker and once with four, so that the result
    // must not depend on the order in which parallel copies finish.
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        for (const char* f : {"l", "r", "d"}) {
            fs::remove_all(Path(f));
            fs::create_directories(Path(f));
        }
        // The rounds build on each other and cannot be reordered: the appended a.txt is later
        // renamed to A.txt, and two.txt moves into the folder pics, which the last round replaces
        // by a file.
        const std::vector<kvsync::Round> rounds = {
            {"create on both sides",
             [&] {
                 Put("l/a.txt", "alpha\n", 100);
                 Put("l/docs/one.txt", "one\n", 100);
                 Put("l/docs/two.txt", "two\n", 100);
                 Put("l/tree/deep/x.txt", "x\n", 100);
                 Put("r/b.txt", "beta\n", 100);
                 Put("r/pics/p.bin", std::string(70000, 'p'), 100);
             }},
            {"append and delete",
             [&] {
                 // Each side makes one change in the same round: the append on the left must reach
                 // the right, and the delete on the right must reach the left.
                 std::ofstream(Path("l/a.txt"), std::ios::app) << "more\n";
                 fs::remove(Path("r/b.txt"));
             }},
            {"rename in a folder, move between folders, move a whole folder",
             [&] {
                 fs::rename(Path("l/docs/one.txt"), Path("l/docs/uno.txt"));
                 fs::rename(Path("r/docs/two.txt"), Path("r/pics/two.txt"));
                 fs::rename(Path("l/tree"), Path("l/moved-tree"));
             }},
            {"letter case only", [&] { fs::rename(Path("r/a.txt"), Path("r/A.txt")); }},
            {"folder replaced by a file",
             [&] {
                 // The left folder disappears with its content before a file takes its name. On
                 // the right the old folder must be emptied and removed before the file can be put
                 // there.
                 fs::remove_all(Path("l/pics"));
                 Put("l/pics", "now a file\n");
             }},
        };
        // Each round makes its changes, syncs, and compares the two sides. The lock path is passed
        // along for the check between rounds.
        kvsync::RunRoundsAndDiff(
            rounds, [&] { return Sync(workers); }, [&] { return Diff(); }, Path("r/_xwdata_/lock.xwl"));
        // Both sides changed: the newer wins and the losing body is kept.
        Put("l/A.txt", "left body\n", 60);
        // The left body is 60 seconds old and the right one 10, so the right wins under rule 3.
        // The loser was on the left, which is why its body is looked for in the left side's
        // _saved_ folder.
        Put("r/A.txt", "right body, newer\n", 10);
        const std::string out = Sync(workers);
        EXPECT_EQ(Diff(), "") << out;
        EXPECT_EQ(Body("l/A.txt"), "right body, newer\n");
        EXPECT_EQ(Body("l/_xwdata_/_saved_/A.txt"), "left body\n") << out;
        // A second run finds nothing to do.
        EXPECT_NE(Sync(workers).find("OK synced=0"), std::string::npos);
    }
}

// A folder that cannot be listed is left alone on both sides, the stored
// items below it too (none is taken for deleted). The run carries the rest
// but fails, also when nothing else was to be done; once the folder can be
// read again the next run succeeds and the sides are equal.
TEST_F(EngineRounds, AFolderThatCannotBeReadFailsTheRunAndDeletesNothingOnTheOtherSide)
{
    KV_REQUIRE_PEER(diff, "diff");
    m_diff = diff;
    namespace fs = std::filesystem;
    // The side is the one with the unreadable folder. The second field adds a new file on the
    // other side: with it the run has work to do, without it the failure must be reported although
    // nothing is copied.
    struct Case { std::string side; bool otherChange; };
    const Case cases[] = {{"l", true}, {"l", false}, {"r", true}, {"r", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side + (c.otherChange ? " with a change elsewhere" : " alone"));
        for (const char* f : {"l", "r", "d"}) {
            fs::remove_all(Path(f));
            fs::create_directories(Path(f));
        }
        Put("l/keep/one.txt", "one\n", 100);
        Put("l/keep/deep/two.txt", "two\n", 100);
        Put("l/top.txt", "top\n", 100);
        // This run stores the state of both sides. Without it the items below keep would be
        // unknown, and there would be nothing that a later run could mistake for deleted.
        Sync(1);
        ASSERT_EQ(Diff(), "");
        const std::string other = c.side == "l" ? "r" : "l";
        if (c.otherChange)
            Put(other + "/new.txt", "new\n", 50);
        ASSERT_EQ(chmod(Path(c.side + "/keep").c_str(), 0), 0);
        // Mode 0 does not hold back a process with root rights, so this run is started with
        // options that make it subject to the file permissions.
        Runner run(EngineArgs(1), {}, kvtest::HeldToPermissions());
        const int status = run.Wait();
        // The mode is restored before anything is checked, because the next case has to remove
        // this folder and the later runs have to read it.
        ASSERT_EQ(chmod(Path(c.side + "/keep").c_str(), 0755), 0);
        const std::string out = run.Output();
        EXPECT_EQ(status, 1) << out;
        // The leading line break and the 1 pin the message to the start of an output line, so a
        // mention of the folder inside another message does not count.
        EXPECT_NE(out.find("\n1 Cannot read folder " + Path(c.side + "/keep") + ": "), std::string::npos) << out;
        EXPECT_NE(out.find(" Sync finished with 1 folders that could not be read, left unsynchronized: Cannot read "
                           "folder " + Path(c.side + "/keep")),
                  std::string::npos)
            << out;
        // These two files are the ones a wrong conclusion would cost: an empty listing of keep,
        // taken as true, would look as if both had been deleted.
        EXPECT_EQ(Body(other + "/keep/one.txt"), "one\n") << out;
        EXPECT_EQ(Body(other + "/keep/deep/two.txt"), "two\n") << out;
        if (c.otherChange) {
            EXPECT_EQ(Body(c.side + "/new.txt"), "new\n") << "the rest is carried:\n" << out;
        }
        // With the folder readable again an ordinary run must succeed, which Sync checks itself,
        // and make the sides equal without any repair of the stored state.
        const std::string next = Sync(1);
        EXPECT_EQ(Diff(), "") << next;
        EXPECT_EQ(Body(c.side + "/keep/deep/two.txt"), "two\n") << next;
    }
}

TEST_F(EngineRounds, ADeletedNameThatIsNotUtf8StaysDeleted)
{
    namespace fs = std::filesystem;
    // Names are bytes: a lone Latin-1 byte, a cut sequence and an encoded
    // surrogate; beside them, kept, the valid name a lossy decoding of the
    // first would give.
    const std::vector<std::string> names = {"caf\xe9.txt", "cut\xe2\x82.txt", "sur\xed\xa0\x80.txt"};
    const std::string kept = "caf\xef\xbf\xbd.txt";
    for (const std::string& n : names)
        Put("l/" + n, "body of " + n + "\n", 100);
    Put("r/" + kept, "kept\n", 100);
    Put("l/sub/\xff\xfe", "in a folder\n", 100);
    Sync(1);
    for (const std::string& n : names)
        ASSERT_TRUE(fs::exists(Path("r/" + n))) << n;
    ASSERT_TRUE(fs::exists(Path("r/sub/\xff\xfe")));
    for (const std::string& n : names)
        fs::remove(Path("r/" + n));
    // This delete is made on the left and the ones above on the right, so deletes of such names
    // are carried in both directions.
    fs::remove(Path("l/sub/\xff\xfe"));
    // The first run carries the deletes, and the two after it must find nothing to do. A name that
    // was stored altered would not match its file, and the file could come back in a later run.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const std::string out = Sync(1);
        for (const std::string& n : names) {
            EXPECT_FALSE(fs::exists(Path("l/" + n))) << out;
            EXPECT_FALSE(fs::exists(Path("r/" + n))) << out;
        }
        EXPECT_FALSE(fs::exists(Path("r/sub/\xff\xfe"))) << out;
        EXPECT_FALSE(fs::exists(Path("l/sub/\xff\xfe"))) << out;
        // The similar but valid name must survive on both sides, which it would not if the two
        // names were treated as one.
        EXPECT_EQ(Body("l/" + kept), "kept\n") << out;
        EXPECT_EQ(Body("r/" + kept), "kept\n") << out;
        if (run > 0) {
            EXPECT_NE(out.find("OK synced=0"), std::string::npos) << out;
        }
    }
}

TEST_F(EngineRounds, OneWayMoveJobDeletesItsSourcesAndEmptiedFolders)
{
    Put("l/f/a.txt", "a");
    Put("l/f/g/b.txt", "b");
    Put("l/c.txt", "c");
    // The arguments are given directly and not through EngineArgs, since a one-way job has a
    // direction in place of the rule for conflicts.
    Runner run(Args({"--engine", "--include-system", "--direction", "1", "--move"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(Body("r/f/g/b.txt"), "b");
    EXPECT_EQ(Body("r/c.txt"), "c");
    EXPECT_FALSE(std::filesystem::exists(Path("l/c.txt")));
    // The folder held a file and a subfolder with another file. That it is gone shows that both
    // files were removed and both folders deleted once they were empty.
    EXPECT_FALSE(std::filesystem::exists(Path("l/f"))) << run.Output();
}

TEST_F(EngineRounds, KilledDuringTheCopiesLeavesNoPartialBody)
{
    KV_REQUIRE_PEER(diff, "diff");
    m_diff = diff;
    namespace fs = std::filesystem;
    // The kill follows the first finished copy: the smallest file is done
    // while each larger one still has megabytes to go, so the kill lands
    // with several copies in flight (as often as with three times the data).
    const int mib[] = {1, 4, 6, 8, 10, 12};
    auto body = [](int version, int i) { return char('A' + version * 8 + i); };
    // Both versions of a file have the same size, so only the time marks the change: the first is
    // dated 100 seconds back and the second is written as new.
    auto write = [&](int version) {
        for (int i = 0; i < 6; ++i)
            Put("l/f" + std::to_string(i), std::string(size_t(mib[i]) << 20, body(version, i)),
                version == 0 ? 100 : 0);
    };
    write(0);
    Sync(4);
    write(1);
    {
        Runner run(EngineArgs(4));
        // The output is read every millisecond, up to 6000 times, so that the kill follows closely
        // on the first copy. Should the text not appear, the run is killed all the same.
        for (int i = 0; i < 6000 && run.Output().find("Copy Over") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run.Kill();
    }
    // A replaced file is never absent: it holds its old body or its new one.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::string path = "r/f" + std::to_string(i);
        EXPECT_TRUE(fs::exists(Path(path)));
        const std::string b = Body(path);
        // The comparison covers size and content. A copy cut short has the right letter but too
        // few bytes, and fails just like a mixed one.
        const bool whole = b == std::string(size_t(mib[i]) << 20, body(0, i)) ||
                           b == std::string(size_t(mib[i]) << 20, body(1, i));
        EXPECT_TRUE(whole) << "size " << b.size();
    }
    const std::string out = Sync(4);
    // Some files were replaced before the kill while the stored state may not yet say so. The next
    // run must see that both sides agree there, and not report them as changed on both.
    EXPECT_EQ(out.find("unresolved conflict"), std::string::npos) << out;
    EXPECT_EQ(Diff(), "") << out;
    // Equal sides alone would also fit a run that put the old bodies back. This makes sure that
    // the new version won for each file.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Body("r/f" + std::to_string(i)), std::string(size_t(mib[i]) << 20, body(1, i))) << i;
    // The killed run had no chance to release its locks, so the run after it had to clear them on
    // both sides as well as its own.
    EXPECT_FALSE(fs::exists(Path("r/_xwdata_/lock.xwl")));
    EXPECT_FALSE(fs::exists(Path("l/_xwdata_/lock.xwl")));
}

// A run that dies right after keeping the old body, before the new body is
// renamed over it: the file still holds its old body, and the next run
// replaces it instead of taking it for deleted.
TEST_F(EngineRounds, DyingBetweenKeepingAndReplacingLeavesTheOldBodyAndTheNextRunConverges)
{
    KV_REQUIRE_PEER(diff, "diff");
    m_diff = diff;
    namespace fs = std::filesystem;
    struct Case
    {
        const char* name;
        const char* rightChange; // the right side's own change, a conflict that the newer left wins
    };
    const Case cases[] = {{"changed on the left", nullptr}, {"changed on both sides", "right's own body\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"l", "r", "d"}) {
            fs::remove_all(Path(f));
            fs::create_directories(Path(f));
        }
        Put("l/f.txt", "old body\n", 100);
        Sync(1);
        // The right change is dated 50 seconds back and the left one below is new, so the left
        // wins the conflict under rule 3. The right body is then the one to be kept.
        if (c.rightChange)
            Put("r/f.txt", c.rightChange, 50);
        const std::string kept = c.rightChange ? c.rightChange : "old body\n";
        Put("l/f.txt", "new body, longer\n");
        {
            Runner run(EngineArgs(1, {"--die-before-replace"}));
            // Exit status 3 is that of the program stopping itself at the chosen point. Together
            // with the text below it shows that the run got there and did not fail earlier.
            EXPECT_EQ(run.Wait(), 3) << run.Output();
            EXPECT_NE(run.Output().find("DIE before renaming into /f.txt"), std::string::npos) << run.Output();
        }
        // At this point the body exists twice on the right, under its own name and in _saved_. Had
        // the file been moved and not copied there, its name would be missing now and look like a
        // delete.
        EXPECT_EQ(Body("r/f.txt"), kept);
        EXPECT_EQ(Body("r/_xwdata_/_saved_/f.txt"), kept);
        const std::string out = Sync(1);
        EXPECT_EQ(out.find("unresolved conflict"), std::string::npos) << out;
        EXPECT_EQ(Diff(), "") << out;
        EXPECT_EQ(Body("r/f.txt"), "new body, longer\n");
        // The second run replaces the file again from the start. The body kept by the first run
        // must still be there afterwards, not overwritten by the new one.
        EXPECT_EQ(Body("r/_xwdata_/_saved_/f.txt"), kept);
        EXPECT_FALSE(fs::exists(Path("r/_xwdata_/lock.xwl")));
    }
}


TEST_F(EngineRounds, SourceChangingDuringTheCopy)
{
    KV_REQUIRE_PEER(python, "python3");
    KV_REQUIRE_PEER(diff, "diff");
    m_diff = diff;
    namespace fs = std::filesystem;
    for (bool retry : {false, true}) {
        SCOPED_TRACE(retry);
        for (const char* f : {"l", "r", "d"}) {
            fs::remove_all(Path(f));
            fs::create_directories(Path(f));
        }
        // With 30 MiB the copy takes long enough for several appends of the second process to fall
        // into it.
        Put("l/big", std::string(size_t(30) << 20, 'b'), 100);
        const uintmax_t start = fs::file_size(Path("l/big"));
        // A second process appends to the source until told to stop.
        platform::SpawnOptions options;
        // The script adds one byte about every 2 ms and opens the file anew each time, so size and
        // modification time keep moving. It ends when the file named by its second argument
        // exists.
        options.argv = {python, "-c",
                        "import os,sys,time\n"
                        "while not os.path.exists(sys.argv[2]):\n"
                        "    f=open(sys.argv[1],'ab'); f.write(b'x'); f.close(); time.sleep(0.002)\n",
                        Path("l/big"), Path("stop")};
        platform::ChildProcess writer;
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, writer, error)) << error;
        // Waits, for at most 5000 steps of 1 ms, until the file has grown. Otherwise the copy
        // could be over before the other process has written anything.
        for (int i = 0; i < 5000 && fs::file_size(Path("l/big")) == start; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Both branches spell out the vector type, because a braced list cannot be an operand of
        // the conditional operator.
        Runner run(EngineArgs(1, retry ? std::vector<std::string>{"--retry-changes"} : std::vector<std::string>{}));
        const int exitStatus = run.Wait();
        const std::string out = run.Output();
        // The writer is stopped only after the run has ended, so the source was changing during
        // every attempt. Its exit is awaited before the stop file is removed, or it would miss the
        // signal and go on.
        WriteFile("stop", "");
        platform::ExitStatus status;
        writer.Wait(status, error);
        fs::remove(Path("stop"));
        // A body read while the file grew is no version of it: it never
        // lands, and the run does not report the file as done.
        EXPECT_NE(out.find("the source file changed while it was read"), std::string::npos) << out;
        // With retries the outcome depends on timing: an attempt may fall between two appends and
        // succeed, or the run gives up. Both are accepted, but a failed run has to say why.
        // Without retries the run must fail.
        if (retry) {
            EXPECT_NE(out.find("so Cancel and retry Upload"), std::string::npos) << out;
            if (exitStatus != 0) {
                EXPECT_NE(out.find("Source File keeps changing during Upload"), std::string::npos) << out;
            }
        } else {
            EXPECT_EQ(exitStatus, 1) << out;
            EXPECT_FALSE(fs::exists(Path("r/big"))) << out;
        }
        if (exitStatus != 0) {
            EXPECT_FALSE(fs::exists(Path("r/big"))) << out;
            // Now that the source is quiet, exactly one file has to be copied, which shows that
            // the failed run did not record it as done.
            EXPECT_NE(Sync(1).find("OK synced=1"), std::string::npos);
        }
        // This also covers a retry that succeeded and was followed by more appends before the
        // writer stopped: the sides need not have been equal until now.
        Sync(1);
        EXPECT_EQ(Diff(), "");
    }
}


// ---- the engine end to end: a full disk, and times and attributes ----------------------------

TEST_F(EngineRounds, AFullDiskStopsTheRunAndALargerOneLetsTheNextRunComplete)
{
    KV_REQUIRE_PEER(diff, "diff");
    KV_REQUIRE_PEER(cp, "cp");
    m_diff = diff;
    namespace fs = std::filesystem;
    const std::string right = Path("r");
    auto mountTmpfs = [](const std::string& at, const char* size) {
        return ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    };
    // The first version has 100 KiB and the letters a to d, the second 400 KiB and i to l, so a
    // body can be assigned to its version by size as well as by letter.
    auto body = [](int version, int i) {
        return std::string(size_t(version == 0 ? 100 : 400) << 10, char('a' + version * 8 + i));
    };
    // The exit status is handed back and not checked here. The code runs in a child process, and
    // its results reach the test through the report text.
    auto engine = [&](std::string& out) {
        Runner run(Args({"--engine", "--run-kind", "1", "--resolve", "3", "--include-system", "--workers", "1"}));
        const int code = run.Wait();
        out = run.Output();
        return code;
    };
    // The right folder on a 1 MiB file system of its own, in a child with a
    // private mount namespace; the child reports line by line.
    const std::string report = kvtest::RunInChild(
        [&] {
            // The order matters: first a mount namespace of its own, then all mounts made private,
            // and only then the tmpfs. Otherwise the new mount could spread to the system outside
            // the child. Any step that fails stops the chain.
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && mountTmpfs(right, "1m");
        },
        [&] {
            std::string rep, out;
            for (int i = 0; i < 4; ++i)
                Put("l/f" + std::to_string(i), body(0, i), 100);
            // Four files of 100 KiB fit into the 1 MiB with room to spare, so this run has to
            // succeed and leaves old bodies to be replaced.
            rep += "first=" + std::to_string(engine(out)) + "\n";
            // Four new bodies of 400 KiB cannot all fit beside the old ones.
            for (int i = 0; i < 4; ++i)
                Put("l/f" + std::to_string(i), body(1, i));
            // The new bodies add up to 1600 KiB on a file system of 1024, so the run must fail
            // even if every old body were given up.
            const int code = engine(out);
            // When the expected error is missing, the whole output goes into the report, so that
            // the comparison at the end shows what happened instead.
            rep += "full=" + std::to_string(code) + " " +
                   (out.find("ERROR 10 ") != std::string::npos ? "kind10" : out) + "\n";
            for (int i = 0; i < 4; ++i) {
                const std::string name = "f" + std::to_string(i);
                const std::string b = Body("r/" + name);
                // A file that exists must hold one complete version. One that is missing counts as
                // whole only if its old body lies complete in _saved_, so that nothing was lost.
                const bool whole = fs::exists(Path("r/" + name))
                                       ? b == body(0, i) || b == body(1, i)
                                       : Body("r/_xwdata_/_saved_/" + name) == body(0, i);
                rep += name + (whole ? " whole" : " partial size " + std::to_string(b.size())) + "\n";
            }
            // The folder moves to a larger file system; the next run completes.
            std::string cpOut;
            fs::create_directories(Path("hold"));
            // The content is copied out, the small file system detached, a larger one mounted at
            // the same path and the content copied back. The option -a keeps the times, without
            // which the files would look changed. A failing step skips the rest.
            const bool moved = kvtest::RunPeer({cp, "-a", right + "/.", Path("hold")}, "", cpOut) == 0 &&
                               ::umount2(right.c_str(), MNT_DETACH) == 0 && mountTmpfs(right, "64m") &&
                               kvtest::RunPeer({cp, "-a", Path("hold") + "/.", right}, "", cpOut) == 0;
            rep += std::string("moved=") + (moved ? "yes" : cpOut) + "\n";
            rep += "next=" + std::to_string(engine(out)) + "\n";
            rep += "diff=" + Diff() + "\n";
            return rep;
        });
    // One comparison covers all steps in order: the first run succeeds, the second fails for lack
    // of space with every file whole, and after the move the next run succeeds with no difference
    // left.
    EXPECT_EQ(report, "first=0\nfull=1 kind10\nf0 whole\nf1 whole\nf2 whole\nf3 whole\nmoved=yes\nnext=0\ndiff=\n");
}


/** What a peer program prints about path, its first line dropped when asked
 *  (the "# file:" line of getfattr). */
std::string PeerSays(std::vector<std::string> argv, bool dropFirstLine = false)
{
    // A failed command gives a marked text and no test failure of its own. A comparison with an
    // expected value then fails and shows what the program printed.
    std::string out;
    if (kvtest::RunPeer(argv, "", out) != 0)
        return "<failed> " + out;
    // Without a line break in the output the search result wraps to 0 when 1 is added, and nothing
    // is removed.
    if (dropFirstLine)
        out.erase(0, out.find('\n') + 1);
    return out;
}

TEST_F(EngineRounds, TimesAndModesOfFilesAndFoldersFollowTheCopyAttributesOption)
{
    KV_REQUIRE_PEER(stat, "stat");
    KV_REQUIRE_PEER(touch, "touch");
    namespace fs = std::filesystem;
    for (bool copyAttrs : {true, false}) {
        SCOPED_TRACE(copyAttrs);
        for (const char* f : {"l", "r", "d"}) {
            fs::remove_all(Path(f));
            fs::create_directories(Path(f));
        }
        Put("l/run.sh", "#!/bin/sh\n");
        Put("l/dir/note.txt", "note\n");
        // The modes are chosen so that a file or folder created under a usual umask does not get
        // them by chance. That is what makes the opposite check below, without copied attributes,
        // meaningful.
        fs::permissions(Path("l/run.sh"), fs::perms(0751));
        fs::permissions(Path("l/dir/note.txt"), fs::perms(0604));
        fs::permissions(Path("l/dir"), fs::perms(0710));
        std::string out;
        // A fixed time in the past makes the later check exact: a copy that kept its own time of
        // writing would show the present.
        for (const char* f : {"l/run.sh", "l/dir/note.txt"})
            ASSERT_EQ(kvtest::RunPeer({touch, "-d", "@1600000000", Path(f)}, "", out), 0) << out;
        std::vector<std::string> args = {"--engine", "--run-kind", "1", "--resolve", "3", "--include-system"};
        if (!copyAttrs)
            args.push_back("--no-copy-attrs");
        Runner run(Args(args));
        ASSERT_EQ(run.Wait(), 0) << run.Output();
        for (const char* f : {"run.sh", "dir/note.txt", "dir"}) {
            SCOPED_TRACE(f);
            const std::string left = PeerSays({stat, "-c", "%a", Path("l/") + f});
            const std::string right = PeerSays({stat, "-c", "%a", Path("r/") + f});
            // With the option the modes must match, and without it they must differ, for the
            // folder as well as for the two files.
            if (copyAttrs)
                EXPECT_EQ(right, left);
            else
                EXPECT_NE(right, left);
        }
        // Modification times travel either way.
        for (const char* f : {"run.sh", "dir/note.txt"})
            EXPECT_EQ(PeerSays({stat, "-c", "%Y", Path("r/") + f}), "1600000000\n") << f;
    }
}

TEST_F(EngineRounds, ExtendedAttributesAndAccessListsTravelAndAChangeOfThemAloneIsSeenWhenCompared)
{
    KV_REQUIRE_PEER(stat, "stat");
    KV_REQUIRE_PEER(getfattr, "getfattr");
    KV_REQUIRE_PEER(setfattr, "setfattr");
    KV_REQUIRE_PEER(getfacl, "getfacl");
    KV_REQUIRE_PEER(setfacl, "setfacl");
    // The first option makes the run carry access lists, the other two make it notice a change in
    // lists or attributes. The last run of this test leaves them out.
    const std::vector<std::string> compare = {"--copy-acl", "--compare-acl", "--compare-xattrs"};
    auto run = [&](const std::vector<std::string>& more) {
        std::vector<std::string> a = {"--engine", "--run-kind", "1", "--resolve", "3", "--include-system"};
        a.insert(a.end(), more.begin(), more.end());
        Runner r(Args(a));
        EXPECT_EQ(r.Wait(), 0) << r.Output();
        return r.Output();
    };
    auto xattrs = [&](const std::string& rel) {
        // The first line of the output names the file and so differs between the sides. It is
        // dropped so that the rest can be compared directly.
        return PeerSays({getfattr, "-d", "--absolute-names", Path(rel)}, true);
    };
    auto acl = [&](const std::string& rel) { return PeerSays({getfacl, "-c", "--absolute-names", Path(rel)}); };
    auto mtime = [&](const std::string& rel) { return PeerSays({stat, "-c", "%Y", Path(rel)}); };
    // A failed check inside this lambda leaves only the lambda, and the test goes on with its next
    // step.
    auto peer = [&](std::vector<std::string> argv) {
        std::string out;
        ASSERT_EQ(kvtest::RunPeer(argv, "", out), 0) << out;
    };

    Put("l/a.txt", "alpha\n", 100);
    peer({setfattr, "-n", "user.color", "-v", "blue", Path("l/a.txt")});
    peer({setfacl, "-m", "u:65534:r", Path("l/a.txt")});
    std::string out = run(compare);
    EXPECT_EQ(xattrs("r/a.txt"), "user.color=\"blue\"\n\n") << out;
    // The entry was set by the number 65534 and getfacl prints the user's name for it, here
    // nobody.
    EXPECT_NE(acl("r/a.txt").find("user:nobody:r--"), std::string::npos) << acl("r/a.txt");
    EXPECT_EQ(acl("r/a.txt"), acl("l/a.txt"));

    struct Round
    {
        const char* name;
        std::vector<std::string> change; // a command on one side's file
        const char* changed;             // that file
        const char* other;               // the file that must follow it
    };
    // The changes add up over the rounds, since the file is not reset in between. They alternate
    // in side and kind, so attributes and lists each travel in both directions.
    const Round rounds[] = {
        {"attribute changed on the right", {setfattr, "-n", "user.color", "-v", "red", Path("r/a.txt")}, "r/a.txt",
         "l/a.txt"},
        {"attribute added on the left", {setfattr, "-n", "user.tag", "-v", "x", Path("l/a.txt")}, "l/a.txt",
         "r/a.txt"},
        {"access list changed on the left", {setfacl, "-m", "u:65534:rw", Path("l/a.txt")}, "l/a.txt", "r/a.txt"},
        {"access entry added on the right", {setfacl, "-m", "g:65534:r", Path("r/a.txt")}, "r/a.txt", "l/a.txt"},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        // The time is read before the change and must be the same after the run, because only the
        // attributes or the list have to follow.
        const std::string before = mtime(r.other);
        peer(r.change);
        out = run(compare);
        EXPECT_EQ(xattrs(r.other), xattrs(r.changed)) << out;
        EXPECT_EQ(acl(r.other), acl(r.changed)) << out;
        EXPECT_EQ(mtime(r.other), before) << "the body was not copied again";
        EXPECT_EQ(Body(r.other), "alpha\n");
    }
    // Both attribute rounds must have survived: red was set on the right and the tag on the left,
    // and neither direction may have wiped out what the other brought.
    EXPECT_EQ(xattrs("l/a.txt"), "user.color=\"red\"\nuser.tag=\"x\"\n\n");

    // Without the compare options such a change alone is no change.
    peer({setfattr, "-n", "user.color", "-v", "green", Path("l/a.txt")});
    peer({setfacl, "-m", "u:65534:r", Path("l/a.txt")});
    // The left now has green and read-only access for the user, the right still red and
    // read-write. Size and time are equal, so a run that compares nothing else must copy nothing
    // and leave the right as it is.
    out = run({});
    EXPECT_NE(out.find("OK synced=0"), std::string::npos) << out;
    EXPECT_EQ(xattrs("r/a.txt"), "user.color=\"red\"\nuser.tag=\"x\"\n\n");
    EXPECT_NE(acl("r/a.txt").find("user:nobody:rw-"), std::string::npos) << acl("r/a.txt");
}

} // namespace
