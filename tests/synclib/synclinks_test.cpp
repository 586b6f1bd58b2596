// Runs of the job program against sides in which links, pipes and devices
// stand where folders and the engine's own files should be. Decoys outside
// the sides are compared by md5 before and after: nothing may be written,
// truncated or deleted through a link the scan did not go through.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "JobRunnerProcess.h"
#include "SyncFixture.h"
#include "portable/zot-fileio_test.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"

namespace {

using kvsync::Runner;
namespace fs = std::filesystem;

class LinkRuns : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        for (const char* f : {"l", "r", "d", "decoy"})
            fs::create_directories(Path(f));
        m_name = "Job-" + fs::path(m_root).filename().string();
        m_md5sum = kvtest::FindPeer("md5sum");
        ASSERT_FALSE(m_md5sum.empty()) << "md5sum is installed by scripts/setup";
        // Decoys old enough for every cleanup: a cleanup that reached them
        // would delete them.
        Put("decoy/a", "decoy a", 40 * 86400);
        Put("decoy/b", "decoy b", 40 * 86400);
        Put("decoy/x._xwtmp", "decoy temporary", 40 * 86400);
        Put("decoy/old.log", "decoy log", 40 * 86400);
        Put("decoy/x.tmp", "decoy tmp", 40 * 86400);
    }
    std::vector<std::string> Args(int workers, std::vector<std::string> more = {})
    {
        std::vector<std::string> a = {"--left",  "file://" + Path("l"), "--right",     "file://" + Path("r"),
                                      "--data",  Path("d"),             "--name",      m_name,
                                      "--engine", "--run-kind",         "1",           "--resolve",
                                      "3",       "--include-system",    "--workers",   std::to_string(workers)};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    /** A run; its output, with its exit code in code. */
    std::string Run(int workers, int& code, std::vector<std::string> more = {})
    {
        Runner run(Args(workers, std::move(more)));
        code = run.Wait();
        return run.Output();
    }
    std::string Sync(int workers = 1)
    {
        int code = -1;
        const std::string out = Run(workers, code);
        EXPECT_EQ(code, 0) << out;
        return out;
    }
    /** A run that holds once its locks are taken (the analysis is done),
     *  lets swap change the sides, then goes on to the execution. */
    std::string RunWithSwap(int workers, const std::function<void()>& swap)
    {
        const std::string marker = Path("hold");
        fs::remove(marker);
        fs::remove(marker + ".go");
        Runner run(Args(workers, {"--hold-after-lock", marker}));
        EXPECT_TRUE(kvsync::WaitForFile(marker)) << run.Output();
        swap();
        std::ofstream(marker + ".go") << "go\n";
        run.Wait();
        return run.Output();
    }
    void Put(const std::string& rel, const std::string& body, int ageSecs = 0)
    {
        fs::create_directories(fs::path(Path(rel)).parent_path());
        WriteFile(rel, body);
        if (ageSecs)
            fs::last_write_time(Path(rel), fs::file_time_type::clock::now() - std::chrono::seconds(ageSecs));
    }
    /** Every item below the decoy folder with the md5 of each file. */
    std::string Decoys()
    {
        std::string listing;
        std::vector<std::string> argv = {m_md5sum};
        for (const auto& e : fs::recursive_directory_iterator(Path("decoy"))) {
            listing += fs::relative(e.path(), Path("decoy")).string() + "\n";
            if (e.is_regular_file())
                argv.push_back(e.path().string());
        }
        std::string sums;
        kvtest::RunPeer(argv, "", sums);
        return listing + sums;
    }
    /** Replaces rel by a link to target. */
    void LinkAt(const std::string& rel, const std::string& target)
    {
        fs::remove_all(Path(rel));
        fs::create_symlink(target, Path(rel));
    }
    /** Ages the link itself (not its target). */
    void AgeLink(const std::string& rel, int secs)
    {
        const time_t t = time(nullptr) - secs;
        const struct timeval tv[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::lutimes(Path(rel).c_str(), tv), 0);
    }
    std::string m_name;
    std::string m_md5sum;
};

TEST_F(LinkRuns, AFolderSwappedForALinkAfterTheAnalysisIsNeverWrittenThrough)
{
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        for (const char* f : {"l", "r", "r-real"})
            fs::remove_all(Path(f));
        fs::create_directories(Path("l"));
        fs::create_directories(Path("r"));
        Put("l/d/a", "first a", 100);
        Put("l/d/b", "first b", 100);
        Sync(workers);
        ASSERT_TRUE(fs::exists(Path("r/d/b")));
        Put("l/d/a", "second a");
        Put("l/d/c", "new c");
        fs::remove(Path("l/d/b"));
        const std::string before = Decoys();
        const std::string out = RunWithSwap(workers, [&] {
            fs::rename(Path("r/d"), Path("r-real"));
            fs::create_symlink(Path("decoy"), Path("r/d"));
        });
        EXPECT_EQ(Decoys(), before) << out;
        EXPECT_NE(out.find("is a link that the scan did not follow"), std::string::npos) << out;
        EXPECT_EQ(kvfiletest::ReadBytes(Path("r-real/a")), "first a");
    }
}

TEST_F(LinkRuns, AFollowedFolderLinkIsUsedUntilItLeadsElsewhere)
{
    Put("l/d/a", "first a", 100);
    fs::create_directories(Path("outside"));
    fs::create_symlink(Path("outside"), Path("r/d"));
    Sync();
    // The scan went through the link, so the execution did too.
    EXPECT_EQ(kvfiletest::ReadBytes(Path("outside/a")), "first a");
    EXPECT_TRUE(fs::is_symlink(Path("r/d")));

    Put("l/d/a", "second a");
    const std::string before = Decoys();
    const std::string out = RunWithSwap(1, [&] {
        fs::remove(Path("r/d"));
        fs::create_symlink(Path("decoy"), Path("r/d"));
    });
    EXPECT_EQ(Decoys(), before) << out;
    EXPECT_NE(out.find("no longer leads to the folder the scan saw"), std::string::npos) << out;
    EXPECT_EQ(kvfiletest::ReadBytes(Path("outside/a")), "first a");
}

TEST_F(LinkRuns, OldTemporariesAreDeletedOnlyInsideTheSide)
{
    Put("l/own._xwtmp", "ours", 3 * 86400);
    fs::create_symlink(Path("decoy"), Path("l/lnk"));
    const std::string before = Decoys();
    int code = -1;
    const std::string out = Run(1, code, {"--analyze-only"});
    EXPECT_EQ(code, 0) << out;
    EXPECT_FALSE(fs::exists(Path("l/own._xwtmp"))) << out;
    EXPECT_EQ(Decoys(), before) << out;
}

TEST_F(LinkRuns, TheEnginesOwnFilesAndFoldersAreNeverUsedThroughALink)
{
    struct Case
    {
        const char* name;
        const char* at;     // what becomes a link, below r
        const char* target; // below decoy ("" for the decoy folder itself)
    };
    const Case cases[] = {
        {"lock file", "_xwdata_/lock.xwl", "a"},
        {"recycled-item database", "_xwdata_/_recycled_db._xw", "a"},
        {"cleanup stamp", "_xwdata_/_cleanup.xws", "a"},
        {"state file", "_xwdata_/_file_state_v4._xw", "a"},
        {"state folder", "_xwdata_", ""},
        {"saved folder", "_xwdata_/_saved_", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"l", "r"}) {
            fs::remove_all(Path(f));
            fs::create_directories(Path(f));
        }
        Put("l/f", "first f", 100);
        Put("l/g", "first g", 100);
        Sync();
        ASSERT_TRUE(fs::exists(Path("r/_xwdata_/_file_state_v4._xw")));
        // A replaced body goes into "_saved_", a deletion too, and the
        // cleanup is due once the stamp is old.
        Put("l/f", "second f");
        fs::remove(Path("l/g"));
        const std::string target = *c.target ? Path("decoy/") + c.target : Path("decoy");
        LinkAt(std::string("r/") + c.at, target);
        if (std::string(c.at) == "_xwdata_/_cleanup.xws")
            AgeLink(std::string("r/") + c.at, 40 * 86400);
        const std::string before = Decoys();
        int code = -1;
        const std::string out = Run(1, code);
        // A file the engine rewrites may replace the link by a real file;
        // what the link led to stays as it was.
        EXPECT_EQ(Decoys(), before) << out;
    }
}

TEST_F(LinkRuns, PipesDevicesAndHugeFilesInTheEnginesPlaceFailClearlyAndAtOnce)
{
    struct Case
    {
        const char* name;
        const char* at;    // below r/_xwdata_
        char kind;         // 'p' a pipe, 'z' a link to /dev/zero, 'h' a sparse file past the cap
        const char* error; // in the run's output
    };
    const Case cases[] = {
        {"state file as pipe", "_file_state_v4._xw", 'p', "not a regular file"},
        {"state file to /dev/zero", "_file_state_v4._xw", 'z', "it is a link"},
        {"state file past the cap", "_file_state_v4._xw", 'h', "holds more than 1073741824 bytes"},
        {"database as pipe", "_recycled_db._xw", 'p', "not a regular file"},
        {"database to /dev/zero", "_recycled_db._xw", 'z', "it is a link"},
        {"database past the cap", "_recycled_db._xw", 'h', "holds more than 268435456 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"l", "r"}) {
            fs::remove_all(Path(f));
            fs::create_directories(Path(f));
        }
        Put("l/f", "first f", 100);
        Sync();
        Put("l/f", "second f");
        const std::string at = Path(std::string("r/_xwdata_/") + c.at);
        fs::remove(at);
        if (c.kind == 'p')
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        else if (c.kind == 'z')
            fs::create_symlink("/dev/zero", at);
        else {
            std::ofstream(at).put('x');
            fs::resize_file(at, (uint64_t(1) << 30) + 1);
        }
        int code = -1;
        const std::string out = Run(1, code);
        EXPECT_NE(out.find(c.error), std::string::npos) << out;
        fs::remove(at);
    }
}

} // namespace
