// kelvanor-tray as a process, in private settings, data and runtime folders:
// one instance per user, and the batch mode beside a running instance with
// its secrets on standard input (piped, and typed at a terminal).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "MacSharedMemory.h"
#include "QvSharedData.h"
#include "bus/NamedService.h"
#include "process/Spawn.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"

using namespace std::chrono_literals;

namespace {

class TrayProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-tray-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        for (const char* sub : {"/run", "/cfg", "/data", "/home"})
            ASSERT_EQ(mkdir((m_root + sub).c_str(), 0700), 0);
        // The instance name belongs to the session of the programs' runtime
        // folder, which the test asks from too.
        m_session.Set("XDG_RUNTIME_DIR", (m_root + "/run").c_str());
        ASSERT_FALSE(platform::NamedService::IsRegistered("Kelvanor_TrayIcon"))
            << "a menu-bar program of this session runs already";
    }

    void TearDown() override
    {
        for (auto* child : {&m_instance, &m_batch})
            if (child->Running()) {
                platform::ExitStatus s;
                std::string e;
                child->Kill(SIGKILL, e);
                child->Wait(s, e);
            }
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::vector<std::string> Environment() const
    {
        return {"HOME=" + m_root + "/home",         "XDG_RUNTIME_DIR=" + m_root + "/run",
                "XDG_CONFIG_HOME=" + m_root + "/cfg", "XDG_DATA_HOME=" + m_root + "/data",
                "KELVANOR_UI=headless",             "DISPLAY="};
    }

    void Start(platform::ChildProcess& child, std::vector<std::string> args, platform::StreamMode in)
    {
        platform::SpawnOptions options;
        options.argv = {KV_TRAY_PROGRAM};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.extraEnvironment = Environment();
        options.stdinMode = in;
        options.stderrMode = platform::StreamMode::Pipe;
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, child, error)) << error;
    }

    /** Starts the normal instance and waits until it holds its name. */
    void StartInstance()
    {
        ASSERT_NO_FATAL_FAILURE(Start(m_instance, {}, platform::StreamMode::Null));
        for (int i = 0; i < 300 && !platform::NamedService::IsRegistered("Kelvanor_TrayIcon"); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(platform::NamedService::IsRegistered("Kelvanor_TrayIcon"));
    }

    /** Waits for the child's end; its status and what it wrote on standard error. */
    platform::ExitStatus Finish(platform::ChildProcess& child, std::string& err)
    {
        platform::ExitStatus status;
        std::string error;
        char buf[4096];
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        fcntl(child.StderrFd(), F_SETFL, fcntl(child.StderrFd(), F_GETFL) | O_NONBLOCK);
        for (;;) {
            ssize_t n;
            while ((n = read(child.StderrFd(), buf, sizeof buf)) > 0)
                err.append(buf, size_t(n));
            if (child.WaitFor(100ms, false, status, error) && !status.timedOut)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the program does not end";
                child.WaitFor(1s, true, status, error);
                break;
            }
        }
        ssize_t n;
        while ((n = read(child.StderrFd(), buf, sizeof buf)) > 0)
            err.append(buf, size_t(n));
        return status;
    }

    std::string m_root;
    kvtest::ScopedEnv m_session;
    platform::ChildProcess m_instance;
    platform::ChildProcess m_batch;
};

TEST_F(TrayProgramTest, ASecondInstanceEndsAtLaunch)
{
    ASSERT_NO_FATAL_FAILURE(StartInstance());
    platform::ChildProcess second;
    ASSERT_NO_FATAL_FAILURE(Start(second, {}, platform::StreamMode::Null));
    std::string err;
    const platform::ExitStatus s = Finish(second, err);
    EXPECT_TRUE(s.Succeeded()) << err;
    // "--syncQVO" without a login is no batch: it ends the same way.
    platform::ChildProcess third;
    ASSERT_NO_FATAL_FAILURE(Start(third, {"--syncQVO"}, platform::StreamMode::Null));
    EXPECT_TRUE(Finish(third, err).Succeeded()) << err;
    EXPECT_TRUE(m_instance.Running());
    platform::ExitStatus still;
    std::string e;
    EXPECT_FALSE(m_instance.WaitFor(10ms, false, still, e) && !still.timedOut);
}

TEST_F(TrayProgramTest, ABatchBesideTheInstanceReadsItsSecretsFromStdinAndFailsVisibly)
{
    ASSERT_NO_FATAL_FAILURE(StartInstance());
    ASSERT_NO_FATAL_FAILURE(Start(m_batch, {"--syncQVOanything", "joe"}, platform::StreamMode::Pipe));
    // While it waits for its input, its argument list holds the login only.
    std::this_thread::sleep_for(200ms);
    std::ifstream cmd("/proc/" + std::to_string(m_batch.Pid()) + "/cmdline");
    std::stringstream args;
    args << cmd.rdbuf();
    EXPECT_NE(args.str().find("joe"), std::string::npos);
    const std::string secret = "Pa55-never-in-argv";
    ASSERT_EQ(write(m_batch.StdinFd(), (secret + "\r\n").data(), secret.size() + 2), ssize_t(secret.size() + 2));
    m_batch.CloseStdin();
    std::string err;
    const platform::ExitStatus s = Finish(m_batch, err);
    // No account answers here: the run fails and says so, and the status follows.
    EXPECT_TRUE(s.exited);
    EXPECT_NE(s.code, 0);
    EXPECT_NE(err.find("Synchronization failed"), std::string::npos) << err;
    EXPECT_EQ(err.find(secret), std::string::npos);
    EXPECT_TRUE(m_instance.Running());
}

TEST_F(TrayProgramTest, EmptyInputIsAnEmptyPasswordAndAFailure)
{
    ASSERT_NO_FATAL_FAILURE(Start(m_batch, {"--syncQVO", "joe"}, platform::StreamMode::Null));
    std::string err;
    const platform::ExitStatus s = Finish(m_batch, err);
    EXPECT_TRUE(s.exited);
    EXPECT_NE(s.code, 0) << err;
}

TEST_F(TrayProgramTest, AtATerminalThePromptsAppearAndNothingTypedIsEchoed)
{
    const std::string python = kvtest::FindPeer("python3");
    ASSERT_FALSE(python.empty());
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : Environment())
        argv.push_back(e);
    argv.insert(argv.end(), {python, kvtest::DataDir() + "/TrayIcon/pty-batch.py", "typed-Secret-1", "123456",
                             "--", "/usr/bin/env"});
    for (const auto& e : Environment())
        argv.push_back(e);
    argv.insert(argv.end(), {KV_TRAY_PROGRAM, "--syncQVO", "joe"});
    std::string out;
    kvtest::RunPeer(argv, "", out);
    EXPECT_NE(out.find("prompt: Password:"), std::string::npos) << out;
    EXPECT_NE(out.find("prompt: One-time code"), std::string::npos) << out;
    EXPECT_EQ(out.find("echoed"), std::string::npos) << out;
    EXPECT_NE(out.find("status 1"), std::string::npos) << out;
}

TEST_F(TrayProgramTest, AFlagLeftByADeadRunIsClearedByTheNextStart)
{
    // The shared segment of the private runtime folder, as the programs see it.
    {
        MacSharedMemory segment(kSharedMemoryVersion);
        ASSERT_NE(segment.shareMemoryHandle(), 0) << segment.lastError();
        // A batch killed in its run leaves the flag behind; its run lock went with it.
        ASSERT_NO_FATAL_FAILURE(Start(m_batch, {"--syncQVO", "joe"}, platform::StreamMode::Pipe));
        std::this_thread::sleep_for(200ms);
        std::string e;
        ASSERT_TRUE(m_batch.Kill(SIGKILL, e)) << e;
        platform::ExitStatus killed;
        m_batch.Wait(killed, e);
        EXPECT_TRUE(killed.signaled);
        g_pSharedData->m_bSyncBusy = 1;

        platform::ChildProcess next;
        ASSERT_NO_FATAL_FAILURE(Start(next, {"--syncQVO", "joe"}, platform::StreamMode::Null));
        std::string err;
        const platform::ExitStatus s = Finish(next, err);
        EXPECT_TRUE(s.exited) << err;
        EXPECT_EQ(g_pSharedData->m_bSyncBusy, 0);

        // The normal start clears it too.
        g_pSharedData->m_bSyncBusy = 1;
        ASSERT_NO_FATAL_FAILURE(StartInstance());
        for (int i = 0; i < 100 && g_pSharedData->m_bSyncBusy != 0; ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(g_pSharedData->m_bSyncBusy, 0);
    }
}

} // namespace
