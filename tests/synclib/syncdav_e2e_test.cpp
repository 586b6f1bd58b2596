// Two-way synchronisation end to end between a local folder and apache2's
// WebDAV tree over HTTPS (a test CA), each run in the job program's own
// process: rounds of changes made on both sides (on the server side straight
// into apache's folder), a run killed mid-transfer, and exchanges cut by the
// cutting proxy.

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JobRunnerProcess.h"
#include "support/DavServers.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "zot-hash.h"

namespace {

namespace fs = std::filesystem;
using kvsync::Runner;

/**
 * A local folder "l" and apache's WebDAV tree, with the paths "l/…" for the
 * local side and "s/…" for apache's folder behind "/dav/".
 */
class DavRounds : public kvtest::ScratchDirTest
{
public:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        chmod(m_root.c_str(), 0755);
        m_diff = kvtest::FindPeer("diff");
        ASSERT_FALSE(m_diff.empty()) << "diff is not installed";
        const std::string openssl = kvtest::FindPeer("openssl");
        ASSERT_FALSE(openssl.empty()) << "openssl is not installed";
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({"/bin/sh", "-c", kvtest::kDavPkiScript, "sh", m_root, openssl}, "", out), 0)
            << ReadFile("pki.log");
        m_server = std::make_unique<kvtest::DavServer>(ServerKind(), m_root);
        ASSERT_TRUE(m_server->Start());
        m_name = "Job-" + fs::path(m_root).filename().string();
        Reset();
    }
    void TearDown() override
    {
        if (m_server)
            m_server->Stop();
        ScratchDirTest::TearDown();
    }

    virtual kvtest::DavServerKind ServerKind() const { return kvtest::DavServerKind::Apache; }

    /** Empty local folders ("l", and "r" for a second local side), data folder and server tree. */
    void Reset()
    {
        for (const std::string& d : {Path("l"), Path("r"), Path("d"), m_server->DavDir()}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        Open();
    }
    /** apache runs as nobody: what the test writes on its side stays its to change. */
    void Open()
    {
        chmod(m_server->DavDir().c_str(), 0777);
        for (const auto& e : fs::recursive_directory_iterator(m_server->DavDir()))
            chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
    }
    std::string Local(const std::string& rel) const
    {
        return rel.rfind("s/", 0) == 0 ? m_server->DavDir() + rel.substr(1) : Path(rel);
    }
    /** Sets a file's modification time to t, seconds since 1970. */
    void SetTime(const std::string& rel, time_t t)
    {
        const struct timeval tv[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimes(Local(rel).c_str(), tv), 0) << rel;
    }
    void Put(const std::string& rel, const std::string& body, int ageSecs = 0)
    {
        fs::create_directories(fs::path(Local(rel)).parent_path());
        std::ofstream(Local(rel), std::ios::binary) << body;
        if (ageSecs)
            fs::last_write_time(Local(rel), fs::file_time_type::clock::now() - std::chrono::seconds(ageSecs));
        Open();
    }
    std::string Body(const std::string& rel) const
    {
        std::ifstream in(Local(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> Args(int workers, const std::string& right = "")
    {
        return {"--left", "file://" + Path("l"), "--right", right.empty() ? m_server->Base(true) + "/dav/" : right,
                "--data", Path("d"), "--name", m_name, "--test-ca", Path("ca.pem"), "--engine", "--run-kind", "1",
                "--resolve", "3", "--include-system", "--workers", std::to_string(workers)};
    }
    /** A run of the engine (newer file wins) that must succeed; its output. */
    std::string Sync(int workers, const std::string& right = "")
    {
        Runner run(Args(workers, right));
        EXPECT_EQ(run.Wait(), 0) << run.Output();
        return run.Output();
    }
    /** diff -r of both sides without the state folders; empty when equal. */
    std::string Diff() { return kvsync::DiffSides(m_diff, Path("l"), m_server->DavDir()); }

    std::unique_ptr<kvtest::DavServer> m_server;
    std::string m_name;
    std::string m_diff;
};

TEST_F(DavRounds, ChangesOnBothSidesEndIdenticalAfterEveryRound)
{
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        Reset();
        const std::vector<kvsync::Round> rounds = {
            {"create on both sides",
             [&] {
                 Put("l/a.txt", "alpha\n", 100);
                 Put("l/docs/one.txt", "one\n", 100);
                 Put("l/docs/two.txt", "two\n", 100);
                 Put("l/tree/deep/x.txt", "x\n", 100);
                 Put("l/sp ace & 100%.txt", "odd name\n", 100);
                 Put("s/b.txt", "beta\n", 100);
                 Put("s/pics/p.bin", std::string(70000, 'p'), 100);
                 Put("s/pics/empty", "", 100);
             }},
            {"change and delete on both sides",
             [&] {
                 std::ofstream(Local("l/a.txt"), std::ios::app) << "more\n";
                 Put("s/pics/p.bin", std::string(90000, 'q'));
                 fs::remove(Local("s/b.txt"));
                 fs::remove(Local("l/docs/two.txt"));
             }},
            {"rename in a folder, move a whole folder",
             [&] {
                 fs::rename(Local("l/docs/one.txt"), Local("l/docs/uno.txt"));
                 fs::rename(Local("s/tree"), Local("s/moved-tree"));
             }},
            {"letter case only", [&] { fs::rename(Local("s/a.txt"), Local("s/A.txt")); }},
            {"folder replaced by a file",
             [&] {
                 fs::remove_all(Local("l/pics"));
                 Put("l/pics", "now a file\n");
             }},
        };
        // apache changes only what it may write: the test's own changes are opened to it before each run.
        kvsync::RunRoundsAndDiff(
            rounds,
            [&] {
                Open();
                return Sync(workers);
            },
            [&] { return Diff(); }, Local("s/_xwdata_/lock.xwl"));
        Open();
        // What each side did reached the other.
        EXPECT_EQ(Body("s/pics"), "now a file\n");
        EXPECT_EQ(Body("l/moved-tree/deep/x.txt"), "x\n");
        EXPECT_EQ(Body("s/sp ace & 100%.txt"), "odd name\n");
        EXPECT_FALSE(fs::exists(Local("l/b.txt")));
        // Both sides changed: the newer body wins on both.
        Put("l/A.txt", "left body\n", 60);
        Put("s/A.txt", "right body, newer\n", 10);
        const std::string out = Sync(workers);
        EXPECT_EQ(Diff(), "") << out;
        EXPECT_EQ(Body("l/A.txt"), "right body, newer\n");
        Open();
        // A further run finds nothing to do.
        EXPECT_NE(Sync(workers).find("OK synced=0"), std::string::npos);
    }
}

// Each file is either absent, its old body or its new body: never a part.
TEST_F(DavRounds, KilledMidTransferLeavesNoPartialBodyOnEitherSide)
{
    // The kill comes 50 ms after the first finished copy: the smallest file
    // is done while the larger ones still have megabytes to go.
    const int mib[] = {1, 6, 10, 16};
    auto body = [&](int version, int i) { return std::string(size_t(mib[i]) << 20, char('A' + version * 4 + i)); };
    for (const char* from : {"l", "s"}) {
        SCOPED_TRACE(std::string("changed on ") + from);
        Reset();
        for (int i = 0; i < 4; ++i)
            Put(std::string(from) + "/f" + std::to_string(i), body(0, i), 100);
        Sync(4);
        ASSERT_EQ(Diff(), "");
        Open();
        for (int i = 0; i < 4; ++i)
            Put(std::string(from) + "/f" + std::to_string(i), body(1, i));
        {
            Runner run(Args(4));
            EXPECT_TRUE(run.WaitForOutput("Copy Over")) << run.Output();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            run.Kill();
        }
        const std::string to = from[0] == 'l' ? "s" : "l";
        // A replaced file is never absent: it holds its old body or its new one.
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const std::string rel = to + "/f" + std::to_string(i);
            EXPECT_TRUE(fs::exists(Local(rel)));
            const std::string b = Body(rel);
            EXPECT_TRUE(b == body(0, i) || b == body(1, i)) << "size " << b.size();
        }
        Open();
        const std::string out = Sync(4);
        EXPECT_EQ(out.find("unresolved conflict"), std::string::npos) << out;
        EXPECT_EQ(Diff(), "") << out;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Body(to + "/f" + std::to_string(i)), body(1, i)) << i;
        EXPECT_FALSE(fs::exists(Local("s/_xwdata_/lock.xwl")));
        EXPECT_FALSE(fs::exists(Local("l/_xwdata_/lock.xwl")));
    }
}

// A run that dies right after keeping the old body, before the new body is
// renamed over it, on either side: the file still holds its old body (on
// the server kept by a COPY, replaced by a MOVE), and the next run replaces
// it instead of taking it for deleted.
TEST_F(DavRounds, DyingBetweenKeepingAndReplacingLeavesTheOldBodyAndTheNextRunConverges)
{
    for (const char* from : {"l", "s"}) {
        SCOPED_TRACE(std::string("changed on ") + from);
        Reset();
        const std::string to = from[0] == 'l' ? "s" : "l";
        Put(std::string(from) + "/f.txt", "old body\n", 100);
        Sync(1);
        Open();
        Put(std::string(from) + "/f.txt", "new body, longer\n");
        {
            std::vector<std::string> args = Args(1);
            args.push_back("--die-before-replace");
            Runner run(args);
            EXPECT_EQ(run.Wait(), 3) << run.Output();
            EXPECT_NE(run.Output().find("DIE before renaming into /f.txt"), std::string::npos) << run.Output();
        }
        EXPECT_EQ(Body(to + "/f.txt"), "old body\n");
        EXPECT_EQ(Body(to + "/_xwdata_/_saved_/f.txt"), "old body\n");
        Open();
        const std::string out = Sync(1);
        EXPECT_EQ(out.find("unresolved conflict"), std::string::npos) << out;
        EXPECT_EQ(Diff(), "") << out;
        EXPECT_EQ(Body(to + "/f.txt"), "new body, longer\n");
        EXPECT_EQ(Body(to + "/_xwdata_/_saved_/f.txt"), "old body\n");
        EXPECT_FALSE(fs::exists(Local("s/_xwdata_/lock.xwl")));
        EXPECT_FALSE(fs::exists(Local("l/_xwdata_/lock.xwl")));
    }
    // apache replaced the file by one MOVE: the file was never deleted first.
    std::ifstream log(m_server->AccessLog());
    int copies = 0;
    for (std::string line; std::getline(log, line);) {
        EXPECT_NE(line.rfind("DELETE /dav/f.txt ", 0), 0u) << line;
        copies += line.rfind("COPY /dav/f.txt ", 0) == 0;
    }
    EXPECT_EQ(copies, 2);
}

// Over plain HTTP through the proxy, which cuts the first download of a large
// file part-way, and every upload of more than 2 MB (uploads go to a
// temporary name in the state folder first).
TEST_F(DavRounds, ExchangesCutMidTransferNeverCommitAShortFile)
{
    kvtest::CuttingProxy proxy(m_root);
    const std::string up(size_t(3) << 20, 'u');
    const std::string down(size_t(3) << 20, 'd');
    ASSERT_TRUE(proxy.Start(m_server->Port(),
                            {"GET/dav/down.bin:down:close:500000:1", "PUT/dav/_xwdata_/:up:close:2000000"},
                            kvhttp::FreePort()));
    Put("l/up.bin", up, 100);
    Put("s/down.bin", down, 100);
    Put("l/small.txt", "small\n", 100);
    Runner run(Args(1, "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/dav/"));
    const int status = run.Wait();
    const std::string out = run.Output();
    EXPECT_EQ(status, 1) << "a run with a failed item is no success:\n" << out;
    // The upload is the run's one failed item.
    EXPECT_NE(out.find("\n1 Copy New '" + Path("l/up.bin") + "'"), std::string::npos) << out;
    EXPECT_NE(out.find("Sync finished with 1 errors"), std::string::npos) << out;
    // The download is restarted from byte 0 and completes.
    EXPECT_EQ(Body("l/down.bin"), down) << out;
    std::ifstream log(proxy.LogPath());
    int gets = 0;
    for (std::string line; std::getline(log, line);)
        gets += line.rfind("GET /dav/down.bin ", 0) == 0;
    EXPECT_GE(gets, 2) << out;
    // The upload fails and leaves nothing behind on the server.
    EXPECT_FALSE(fs::exists(Local("s/up.bin"))) << out;
    for (const auto& e : fs::recursive_directory_iterator(m_server->DavDir()))
        EXPECT_NE(e.path().extension(), "._xwtmp") << e.path();
    EXPECT_EQ(Body("s/small.txt"), "small\n") << out;
    proxy.Stop();
    // A further run without the proxy completes the upload.
    Open();
    const std::string next = Sync(1, m_server->Base(false) + "/dav/");
    EXPECT_EQ(Diff(), "") << next;
    EXPECT_EQ(Body("s/up.bin"), up);
}

// The local side on a tmpfs of 2 MiB of its own (a private mount
// namespace): downloads that do not fit stop the run with kind 10, and what
// did not fit is left out whole.
TEST_F(DavRounds, DownloadsOntoAFullLocalDiskStopWithKind10)
{
    const std::string unshare = kvtest::FindPeer("unshare");
    ASSERT_FALSE(unshare.empty()) << "unshare is not installed";
    const std::string big(size_t(1) << 20, 'b');
    for (int i = 0; i < 4; ++i)
        Put("s/f" + std::to_string(i), big, 100);
    // After the run, the size of each file it left, as seen inside the namespace.
    const char* script = "mount -t tmpfs -o size=2m kvtest \"$0\" || exit 3\n"
                         "\"$@\"\nrc=$?\n"
                         "for f in \"$0\"/f*; do [ -f \"$f\" ] && echo \"SIZE $(wc -c <\"$f\")\"; done\n"
                         "exit $rc\n";
    std::vector<std::string> args = {unshare, "-rm", "/bin/sh", "-c", script, Path("l"), KV_SYNC_JOB_RUNNER};
    for (const std::string& a : Args(1))
        args.push_back(a);
    std::string out;
    EXPECT_EQ(kvtest::RunPeer(args, "", out), 1) << out;
    EXPECT_NE(out.find("ERROR 10 "), std::string::npos) << out;
    int whole = 0;
    for (size_t at = out.find("SIZE "); at != std::string::npos; at = out.find("SIZE ", at + 1)) {
        EXPECT_EQ(std::atol(out.c_str() + at + 5), long(big.size())) << out;
        ++whole;
    }
    EXPECT_LT(whole, 4) << out;
    // The run stops at the first download that does not fit.
    int copies = 0;
    for (size_t at = out.find("Copy New "); at != std::string::npos; at = out.find("Copy New ", at + 1))
        ++copies;
    EXPECT_EQ(copies, whole + 1) << out;
}

// The server answers one download with a redirect to another origin, which
// refuses it (not found, or asking for a login it must not get). The other
// origin sees that download and nothing more: the run's later requests, the
// new local file's body with its MOVE into place and the state file, go to
// the configured server.
TEST_F(DavRounds, ARedirectedDownloadLeavesTheRestOfTheRunAtTheConfiguredServer)
{
    const std::string python = kvtest::ScriptPython();
    ASSERT_FALSE(python.empty()) << "python3 is not installed";
    for (int refusal : {404, 401}) {
        SCOPED_TRACE(refusal);
        Reset();
        Put("s/down.txt", "remote\n", 100);
        Put("l/up.txt", "local\n", 100);
        const std::string otherLog = Path("other.xml.log");
        fs::remove(otherLog);
        std::ofstream(Path("other.xml")) << "";
        const int otherPort = kvhttp::FreePort();
        kvtest::Daemon other;
        ASSERT_TRUE(other.Start({python, kvtest::SourceDir() + "/tests/support/canned_dav.py",
                                 std::to_string(otherPort), Path("other.xml"), "Other/1.0",
                                 "GET=" + std::to_string(refusal)},
                                {otherPort}, Path("other.out")));
        kvtest::CuttingProxy proxy(m_root);
        fs::remove(proxy.LogPath());
        ASSERT_TRUE(proxy.Start(m_server->Port(), {"GET/dav/down.txt:down:redirect:" + std::to_string(otherPort)},
                                kvhttp::FreePort()));
        Runner run(Args(1, "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/dav/"));
        run.Wait();
        const std::string out = run.Output();
        proxy.Stop();
        other.Stop();
        std::ifstream log(otherLog);
        std::vector<std::string> seen;
        for (std::string line; std::getline(log, line);)
            seen.push_back(line);
        EXPECT_EQ(seen, std::vector<std::string>{"GET /dav/down.txt HTTP/1.1"}) << out;
        EXPECT_FALSE(fs::exists(Local("l/down.txt"))) << out;
        // The configured server took the state file, through a temporary
        // name moved into place.
        std::ifstream through(proxy.LogPath());
        int statePuts = 0, stateMoves = 0;
        for (std::string line; std::getline(through, line);) {
            statePuts += line.rfind("PUT /dav/_xwdata_/_file_state_upload", 0) == 0;
            stateMoves += line.rfind("MOVE /dav/_xwdata_/_file_state_upload", 0) == 0;
        }
        EXPECT_GE(statePuts, 1) << out;
        EXPECT_EQ(stateMoves, statePuts) << out;
        if (refusal == 404) {
            // The new local file reached the configured server.
            Open();
            EXPECT_EQ(Body("s/up.txt"), "local\n") << out;
        }
    }
}

/**
 * A folder deleted (or moved away) on the left while a file two levels below
 * it changes on the other side, "r…" for a local other side or "s…" for the
 * server's disk: the changed file is never lost, in place or kept in the
 * side's "_saved_", and no run reports an error for it.
 */
void KeepsDeepChangeUnderGoneFolder(DavRounds& t, const std::string& other, const std::string& right)
{
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved away" : "deleted");
        t.Reset();
        t.Put("l/A/B/f.txt", "first\n", 100);
        t.Put("l/A/g.txt", "g\n", 100);
        t.Sync(1, right);
        ASSERT_EQ(t.Body(other + "/A/B/f.txt"), "first\n");
        if (moved)
            fs::rename(t.Local("l/A"), t.Local("l/Z"));
        else
            fs::remove_all(t.Local("l/A"));
        t.Put(other + "/A/B/f.txt", "changed on the other side\n");
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            t.Open();
            const std::string out = t.Sync(1, right);
            EXPECT_EQ(out.find("\n1 "), std::string::npos) << "no error line:\n" << out;
            const bool kept = t.Body(other + "/A/B/f.txt") == "changed on the other side\n" ||
                              t.Body(other + "/_xwdata_/_saved_/A/B/f.txt") == "changed on the other side\n";
            EXPECT_TRUE(kept) << out;
        }
        if (moved) {
            EXPECT_EQ(t.Body(other + "/Z/B/f.txt"), "first\n");
        }
    }
}

TEST_F(DavRounds, AFolderGoneLocallyKeepsWhatTheOtherLocalSideChangedDeepBelowIt)
{
    KeepsDeepChangeUnderGoneFolder(*this, "r", "file://" + Path("r"));
}

/**
 * A server folder "/keep" that cannot be listed: the run carries the rest,
 * deletes nothing of the folder on the local side and fails with the
 * folder's error; once the folder can be listed again the next run succeeds
 * and both sides are equal. refuse(true) makes the listing fail, refuse(false)
 * undoes it; right() is the server side's address at that moment.
 */
void UnlistableServerFolderFailsTheRun(DavRounds& t, const std::function<void(bool)>& refuse,
                                       const std::function<std::string()>& right)
{
    t.Reset();
    t.Put("l/keep/one.txt", "one\n", 100);
    t.Put("l/keep/deep/two.txt", "two\n", 100);
    t.Put("l/top.txt", "top\n", 100);
    t.Sync(1, right());
    ASSERT_EQ(t.Body("s/keep/deep/two.txt"), "two\n");
    t.Put("s/new.txt", "new\n", 50);
    refuse(true);
    Runner run(t.Args(1, right()));
    const int status = run.Wait();
    refuse(false);
    const std::string out = run.Output();
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("\n1 Cannot read folder "), std::string::npos) << out;
    EXPECT_NE(out.find(" Sync finished with 1 folders that could not be read, left unsynchronized: Cannot read folder "),
              std::string::npos)
        << out;
    EXPECT_EQ(t.Body("l/keep/one.txt"), "one\n") << out;
    EXPECT_EQ(t.Body("l/keep/deep/two.txt"), "two\n") << out;
    EXPECT_EQ(t.Body("l/new.txt"), "new\n") << "the rest is carried:\n" << out;
    t.Open();
    const std::string next = t.Sync(1, right());
    EXPECT_EQ(t.Diff(), "") << next;
    EXPECT_EQ(t.Body("s/keep/deep/two.txt"), "two\n") << next;
}

// apache runs as nobody: a folder of mode 000 is one it may not list (403).
TEST_F(DavRounds, AServerFolderThatRefusesItsListingFailsTheRunAndLosesNothing)
{
    const std::string tls = m_server->Base(true) + "/dav/";
    UnlistableServerFolderFailsTheRun(
        *this, [&](bool on) { ASSERT_EQ(chmod(Local("s/keep").c_str(), on ? 0 : 0777), 0); },
        [&] { return tls; });
}

/** The same rounds against each WebDAV server, over plain HTTP. */
class DavPeers : public DavRounds, public ::testing::WithParamInterface<kvtest::DavServerKind>
{
protected:
    kvtest::DavServerKind ServerKind() const override { return GetParam(); }
    std::string Plain() const { return m_server->Base(false) + "/dav/"; }
};

TEST_P(DavPeers, AFolderGoneLocallyKeepsWhatTheServerChangedDeepBelowIt)
{
    KeepsDeepChangeUnderGoneFolder(*this, "s", Plain());
}

// The cutting proxy in front of the server answers the folder's listing 404.
TEST_P(DavPeers, AServerFolderWhoseListingAnswers404FailsTheRunAndLosesNothing)
{
    kvtest::CuttingProxy proxy(m_root);
    const int port = kvhttp::FreePort();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/dav/";
    auto start = [&](bool refusing) {
        proxy.Stop();
        std::vector<std::string> rules;
        if (refusing)
            rules.push_back("PROPFIND/dav/keep:up:status:404");
        ASSERT_TRUE(proxy.Start(m_server->Port(), rules, port));
    };
    start(false);
    UnlistableServerFolderFailsTheRun(*this, start, [&] { return address; });
    proxy.Stop();
}

TEST_P(DavPeers, FolderAndLetterCaseRenamesReachTheServer)
{
    Put("l/docs/a.txt", "a\n", 100);
    Put("l/docs/sub/b.txt", "b\n", 100);
    Sync(1, Plain());
    const std::pair<const char*, const char*> renames[] = {{"docs", "papers"}, {"papers", "Papers"}};
    for (const auto& [from, to] : renames) {
        SCOPED_TRACE(to);
        fs::rename(Local(std::string("l/") + from), Local(std::string("l/") + to));
        Open();
        Runner run(Args(1, Plain()));
        EXPECT_EQ(run.Wait(), 0) << run.Output();
        EXPECT_EQ(run.Output().find("\n1 "), std::string::npos) << "no error line:\n" << run.Output();
        EXPECT_EQ(Diff(), "") << run.Output();
        EXPECT_EQ(Body(std::string("s/") + to + "/sub/b.txt"), "b\n") << run.Output();
        EXPECT_FALSE(fs::exists(Local(std::string("s/") + from))) << run.Output();
    }
}

/** A body in short: its size and how many bytes of each letter it holds. */
std::string Letters(const std::string& body)
{
    std::map<char, size_t> count;
    for (char c : body)
        ++count[c];
    std::string s = std::to_string(body.size()) + " bytes:";
    for (const auto& [c, n] : count)
        s += std::string(" ") + c + "=" + std::to_string(n);
    return s;
}

// A local file rewritten in place (same size, most likely the same second)
// while its body goes to the server's temporary name: what arrived mixes two
// versions, so it never takes the file's place, the version kept in
// "_saved_" stays the one really replaced, and the run either takes the new
// version at once (retries of changed files on) or reports the file as not
// done; the next run then carries the new version.
TEST_P(DavPeers, AFileRewrittenWhileUploadedNeverReachesItsNameMixed)
{
    const size_t size = size_t(2) << 20;
    auto version = [&](char c) { return std::string(size, c); };
    for (bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "retried in the run" : "reported");
        Reset();
        Put("l/f.bin", version('a'), 300);
        Sync(1, Plain());
        Put("l/f.bin", version('b'), 200);
        Open();
        Sync(1, Plain());
        ASSERT_EQ(Letters(Body("s/_xwdata_/_saved_/f.bin")), Letters(version('a')));
        Put("l/f.bin", version('c'));
        std::ofstream(Path("v4"), std::ios::binary) << version('d');
        std::vector<std::string> args = Args(1, Plain());
        args.insert(args.end(), {"--rewrite-during-upload", Path("l/f.bin") + "=" + Path("v4")});
        if (retry)
            args.push_back("--retry-changes");
        Open();
        Runner run(args);
        const int status = run.Wait();
        const std::string out = run.Output();
        ASSERT_NE(out.find("REWROTE"), std::string::npos) << out;
        EXPECT_EQ(status, retry ? 0 : 1) << out;
        EXPECT_EQ(Letters(Body("s/f.bin")), Letters(version(retry ? 'd' : 'b'))) << out;
        EXPECT_EQ(Letters(Body("s/_xwdata_/_saved_/f.bin")), Letters(version(retry ? 'b' : 'a'))) << out;
        for (const auto& e : fs::recursive_directory_iterator(m_server->DavDir()))
            EXPECT_NE(e.path().extension(), "._xwtmp") << e.path();
        if (!retry) {
            Open();
            const std::string next = Sync(1, Plain());
            EXPECT_EQ(Letters(Body("s/f.bin")), Letters(version('d'))) << next;
            EXPECT_EQ(Letters(Body("s/_xwdata_/_saved_/f.bin")), Letters(version('b'))) << next;
            EXPECT_EQ(Diff(), "") << next;
        }
    }
}

/**
 * A folder renamed only in letter case on one side while a file in it is
 * edited on the other, "r…" for a local other side or "s…" for the server's
 * disk: one run carries both, under the new name, and leaves no temporary
 * file on either side.
 */
void CaseRenameAndEditBelowIt(DavRounds& t, const std::string& other, const std::string& right,
                              const std::string& otherRoot)
{
    for (const std::string renamed : {std::string("l"), other}) {
        SCOPED_TRACE("renamed on " + renamed);
        t.Reset();
        const std::string edited = renamed == "l" ? other : "l";
        t.Put("l/Docs/f.txt", "first\n", 100);
        t.Put("l/Docs/g.txt", "g\n", 100);
        t.Sync(1, right);
        fs::rename(t.Local(renamed + "/Docs"), t.Local(renamed + "/docs"));
        t.Put(edited + "/Docs/f.txt", "changed on the other side\n");
        t.Open();
        Runner run(t.Args(1, right));
        EXPECT_EQ(run.Wait(), 0) << run.Output();
        const std::string out = run.Output();
        EXPECT_EQ(out.find("Cannot rename temp file"), std::string::npos) << out;
        EXPECT_EQ(out.find("unresolved conflict"), std::string::npos) << out;
        for (const std::string side : {std::string("l"), other}) {
            EXPECT_EQ(t.Body(side + "/docs/f.txt"), "changed on the other side\n") << side << "\n" << out;
            EXPECT_EQ(t.Body(side + "/docs/g.txt"), "g\n") << side << "\n" << out;
            EXPECT_FALSE(fs::exists(t.Local(side + "/Docs"))) << side << "\n" << out;
        }
        for (const std::string root : {t.Local("l"), otherRoot})
            for (const auto& e : fs::recursive_directory_iterator(root))
                EXPECT_NE(e.path().extension(), "._xwtmp") << e.path();
    }
}

TEST_F(DavRounds, ALetterCaseFolderRenameAndAnEditBelowItBetweenLocalSidesCompleteInOneRun)
{
    CaseRenameAndEditBelowIt(*this, "r", "file://" + Path("r"), Path("r"));
}

TEST_P(DavPeers, ALetterCaseFolderRenameAndAnEditBelowItCompleteInOneRun)
{
    CaseRenameAndEditBelowIt(*this, "s", Plain(), m_server->DavDir());
    EXPECT_EQ(Diff(), "");
}

// A dot name is hidden on the local disk, and so on the server: a job that
// leaves hidden items out leaves them out on both sides alike.
TEST_P(DavPeers, DotNamesStayOutOnBothSides)
{
    Put("l/.local-dot", "local\n", 100);
    Put("s/.server-dot", "server\n", 100);
    Put("s/.dot-folder/x.txt", "x\n", 100);
    Put("l/plain.txt", "plain\n", 100);
    // System items are in ("--include-system"), hidden ones are left out.
    const std::vector<std::string> args = Args(1, Plain());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Open();
        Runner r(args);
        EXPECT_EQ(r.Wait(), 0) << r.Output();
        EXPECT_EQ(Body("s/plain.txt"), "plain\n") << r.Output();
        EXPECT_FALSE(fs::exists(Local("l/.server-dot"))) << r.Output();
        EXPECT_FALSE(fs::exists(Local("l/.dot-folder"))) << r.Output();
        EXPECT_FALSE(fs::exists(Local("s/.local-dot"))) << r.Output();
        if (run == 1) {
            EXPECT_NE(r.Output().find("OK synced=0"), std::string::npos) << r.Output();
        }
        Put("s/.server-dot", "server, changed\n");
        Put("l/.local-dot", "local, changed\n");
    }
}

// An edit that keeps the size and moves the time by 1 or 2 seconds, on
// either side, reaches the other side.
TEST_P(DavPeers, ASameSizeEditWithinTwoSecondsIsCarried)
{
    const time_t base = time(nullptr) - 1000;
    for (int delta : {1, 2}) {
        for (const char* side : {"l", "s"}) {
            SCOPED_TRACE(std::string(side) + " +" + std::to_string(delta));
            Reset();
            const std::string other = side[0] == 'l' ? "s" : "l";
            const std::string f = std::string(side) + "/f.txt";
            Put(f, "aaaa\n");
            SetTime(f, base);
            Sync(1, Plain());
            ASSERT_EQ(Body(other + "/f.txt"), "aaaa\n");
            Put(f, "bbbb\n");
            SetTime(f, base + delta);
            const std::string out = Sync(1, Plain());
            EXPECT_EQ(Body(other + "/f.txt"), "bbbb\n") << out;
            EXPECT_EQ(Diff(), "") << out;
            Open();
            EXPECT_NE(Sync(1, Plain()).find("OK synced=0"), std::string::npos);
        }
    }
}

std::string Md5(const std::string& body)
{
    const CStringA h = XwMd5HashAsHexStr2(reinterpret_cast<const unsigned char*>(body.data()), unsigned(body.size()));
    return std::string(h.GetString(), size_t(h.GetLength()));
}

std::string ReadBody(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** The files below root (its state folder left out): path relative to root -> md5. */
std::map<std::string, std::string> LiveFiles(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (rel == "_xwdata_")
            it.disable_recursion_pending();
        else if (it->is_regular_file())
            files[rel] = Md5(ReadBody(it->path()));
    }
    return files;
}

/** The folders below root (its state folder left out), relative to root. */
std::vector<std::string> Folders(const std::string& root)
{
    std::vector<std::string> folders;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (rel == "_xwdata_")
            it.disable_recursion_pending();
        else if (it->is_directory())
            folders.push_back(rel);
    }
    return folders;
}

/** The md5 of every file kept in root's "_saved_". */
std::set<std::string> SavedBodies(const std::string& root)
{
    std::set<std::string> saved;
    const fs::path dir = fs::path(root) / "_xwdata_" / "_saved_";
    if (fs::exists(dir))
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                saved.insert(Md5(ReadBody(e.path())));
    return saved;
}

/** The items a run's log names as unresolved conflicts, relative to the root. */
std::vector<std::string> UnresolvedItems(const std::string& out)
{
    std::vector<std::string> items;
    const std::string tail = ": unresolved conflict results in No Copy";
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(tail);
        const size_t slash = line.find(" /");
        if (at != std::string::npos && slash != std::string::npos && slash < at)
            items.push_back(line.substr(slash + 2, at - slash - 2));
    }
    return items;
}

// Rounds of random changes on both sides (a fixed seed): creating files at
// any depth, editing, deleting files, deleting and moving folders, and now
// and then a folder deleted locally while a file two levels below it changes
// on the server. Every body the test writes has its own md5. After each run,
// every version live on either side before the round, or written in it, and
// not itself replaced or deleted by a change of the round, is found live on
// a side or kept in a side's "_saved_"; and both sides are equal unless the
// run left a conflict unresolved: then every file outside the unresolved
// items is the same on both sides.
TEST_P(DavPeers, RandomRoundsLoseNoVersion)
{
    // KVTEST_SEED runs other rounds, to look for a fault beyond the fixed ones.
    const char* seedVar = std::getenv("KVTEST_SEED");
    const unsigned seed = seedVar ? unsigned(std::strtoul(seedVar, nullptr, 10)) : 96u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    const char* folderNames[] = {"A", "B", "C", "D"};
    const char* fileNames[] = {"f0.txt", "f1.txt", "f2.txt", "f3.txt"};
    // Times move forward by 10 s a write, all in the past: the newer write wins a conflict.
    time_t clock = time(nullptr) - 100000;
    int serial = 0;
    std::set<std::string> written, dropped;
    std::map<std::string, std::string> where; // md5 -> the write that made it, for the messages
    auto root = [&](const std::string& side) { return Local(side + "/"); };
    auto write = [&](const std::string& side, const std::string& rel) {
        const std::string body = "seed " + std::to_string(seed) + " write " + std::to_string(++serial) + "\n" +
                                 std::string(pick(200), char('a' + pick(26)));
        fs::create_directories(fs::path(Local(side + "/" + rel)).parent_path());
        std::ofstream(Local(side + "/" + rel), std::ios::binary) << body;
        SetTime(side + "/" + rel, clock += 10);
        written.insert(Md5(body));
        where[Md5(body)] = side + "/" + rel + " (write " + std::to_string(serial) + ")";
    };
    // Drops every version below (or at) rel on side: the test replaced or deleted it on purpose.
    auto drop = [&](const std::string& side, const std::string& rel) {
        for (const auto& [path, md5] : LiveFiles(root(side)))
            if (path == rel || path.rfind(rel + "/", 0) == 0)
                dropped.insert(md5);
    };
    auto randomPath = [&] {
        std::string rel;
        for (size_t depth = pick(4); depth > 0; --depth)
            rel += std::string(folderNames[pick(4)]) + "/";
        return rel + fileNames[pick(4)];
    };
    auto randomChange = [&](const std::string& side) -> std::string {
        const auto files = LiveFiles(root(side));
        const auto folders = Folders(root(side));
        const size_t kind = pick(8);
        if (kind < 3 || files.empty()) {
            const std::string rel = randomPath();
            drop(side, rel);
            write(side, rel);
            return "create " + rel;
        }
        auto file = std::next(files.begin(), long(pick(files.size())))->first;
        if (kind < 5) {
            drop(side, file);
            write(side, file);
            return "edit " + file;
        }
        if (kind == 5 || folders.empty()) {
            drop(side, file);
            fs::remove(Local(side + "/" + file));
            return "delete " + file;
        }
        const std::string folder = folders[pick(folders.size())];
        if (kind == 6) {
            drop(side, folder);
            fs::remove_all(Local(side + "/" + folder));
            return "delete folder " + folder;
        }
        const fs::path parent = fs::path(folder).parent_path();
        for (const char* name : folderNames) {
            const std::string to = (parent / name).generic_string();
            if (!fs::exists(Local(side + "/" + to))) {
                fs::rename(Local(side + "/" + folder), Local(side + "/" + to));
                return "move folder " + folder + " to " + to;
            }
        }
        return "nothing";
    };
    int deepCases = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        written.clear();
        dropped.clear();
        std::set<std::string> before;
        for (const char* side : {"l", "s"})
            for (const auto& [path, md5] : LiveFiles(root(side)))
                before.insert(md5);
        std::string changes;
        if (round == 0) {
            write("l", "A/B/f0.txt");
            write("l", "C/D/A/f1.txt");
            write("s", "B/f2.txt");
        }
        // A folder deleted locally while a file two levels below it changes on the server.
        if (round % 3 == 1) {
            const auto server = LiveFiles(root("s"));
            for (const auto& [path, md5] : LiveFiles(root("l"))) {
                const auto parts = std::count(path.begin(), path.end(), '/');
                if (parts < 2 || !server.count(path) || server.at(path) != md5)
                    continue;
                const std::string top = path.substr(0, path.find('/'));
                drop("l", top);
                fs::remove_all(Local("l/" + top));
                drop("s", path);
                write("s", path);
                changes += "l: delete folder " + top + "; s: edit " + path + "; ";
                ++deepCases;
                break;
            }
        }
        for (int i = 0; i < 3; ++i)
            for (const char* side : {"l", "s"})
                changes += std::string(side) + ": " + randomChange(side) + "; ";
        SCOPED_TRACE(changes);
        Open();
        const std::string out = Sync(round % 2 ? 4 : 1, Plain());
        EXPECT_EQ(out.find("\n1 "), std::string::npos) << "no error line:\n" << out;
        std::set<std::string> found;
        for (const char* side : {"l", "s"}) {
            for (const auto& [path, md5] : LiveFiles(root(side)))
                found.insert(md5);
            for (const std::string& md5 : SavedBodies(root(side)))
                found.insert(md5);
        }
        before.insert(written.begin(), written.end());
        for (const std::string& md5 : before)
            if (!dropped.count(md5)) {
                EXPECT_TRUE(found.count(md5)) << "lost " << where[md5] << "\n" << out;
            }
        const std::vector<std::string> unresolved = UnresolvedItems(out);
        if (unresolved.empty()) {
            EXPECT_EQ(Diff(), "") << out;
            continue;
        }
        auto inConflict = [&](const std::string& path) {
            for (const std::string& item : unresolved)
                if (path == item || path.rfind(item + "/", 0) == 0)
                    return true;
            return false;
        };
        const auto left = LiveFiles(root("l")), right = LiveFiles(root("s"));
        for (const auto& [one, other] : {std::pair{&left, &right}, std::pair{&right, &left}})
            for (const auto& [path, md5] : *one)
                if (!inConflict(path)) {
                    const auto it = other->find(path);
                    EXPECT_TRUE(it != other->end() && it->second == md5) << path << " differs\n" << out;
                }
    }
    EXPECT_GT(deepCases, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, DavPeers,
                         ::testing::Values(kvtest::DavServerKind::Apache, kvtest::DavServerKind::Nginx,
                                           kvtest::DavServerKind::Rclone),
                         [](const auto& info) { return std::string(kvtest::DavServerName(info.param)); });

} // namespace
