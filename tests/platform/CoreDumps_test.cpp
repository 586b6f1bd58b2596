// Core dumps off: a process that turned them off has a core-file limit of 0,
// is marked not dumpable and leaves no core when it crashes; and every
// program that holds secrets does so at start, seen from outside in
// /proc/<pid>/limits, in the owner of /proc/<pid>/status and by crashing the
// running program on purpose.

#include <gtest/gtest.h>

#include <signal.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/CoreDumps.h"
#include "process/Spawn.h"

using namespace std::chrono_literals;

namespace coredumps_test {
namespace {

namespace fs = std::filesystem;

/** The files named "core…" in folder. */
std::vector<std::string> CoresIn(const std::string& folder)
{
    std::vector<std::string> cores;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("core", 0) == 0)
            cores.push_back(e.path().filename().string());
    return cores;
}

/** "soft hard" of the "Max core file size" line of /proc/<pid>/limits. */
std::string CoreLimitOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream fields(line.substr(std::string("Max core file size").size()));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    return "";
}

/** The state letter of /proc/<pid>/stat ('S' sleeping, 'R' running …). */
char StateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

/** Forks a child in folder that runs body and then quits with SIGQUIT,
 *  whose default action is a core file; its wait status. */
template <class Body>
int CrashChild(const std::string& folder, Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(90);
        body();
        kill(getpid(), SIGQUIT);
        _exit(91);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

/** Raises the process's own core-file limit to its hard limit. */
void RaiseCoreLimit()
{
    struct rlimit limit {};
    getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_CORE, &limit);
}

class CoreDumps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-cores-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        chmod(m_root.c_str(), 0777);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }

    std::string m_root;
};

TEST_F(CoreDumps, ACrashAfterTurningThemOffLeavesNoCore)
{
    // The same crash without it dumps, so that the checks below can see a core.
    const std::string control = Path("control");
    fs::create_directory(control);
    const int dumped = CrashChild(control, [] { RaiseCoreLimit(); });
    ASSERT_TRUE(WIFSIGNALED(dumped) && WCOREDUMP(dumped)) << "a crash on this machine makes no core at all";
    EXPECT_FALSE(CoresIn(control).empty());

    const std::string off = Path("off");
    fs::create_directory(off);
    const int status = CrashChild(off, [] {
        std::string error;
        if (!platform::TurnOffCoreDumps(error))
            _exit(92);
        struct rlimit limit {};
        if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0)
            _exit(93);
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            _exit(94);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(CoresIn(off).empty());
}

// Each program starts with a core-file limit raised as far as it goes and,
// when the test runs as root, as the user nobody: then the files of
// /proc/<pid> of a process marked not dumpable belong to root instead of
// its own user.
TEST_F(CoreDumps, EveryProgramHoldingSecretsTurnsThemOffAtStart)
{
    ASSERT_EQ(access("/usr/bin/prlimit", X_OK), 0) << "prlimit (util-linux) is not installed";
    ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv (util-linux) is not installed";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user nobody";
    const bool root = geteuid() == 0;
    const uid_t uid = root ? nobody->pw_uid : geteuid();
    const gid_t gid = root ? nobody->pw_gid : getegid();
    struct Case
    {
        const char* name;
        std::vector<std::string> argv; // each stays running: a loop, or a read of standard input kept open
        bool dumps;                    // the control, which shows that the checks can see a core
    };
    const std::vector<Case> cases = {
        {"sleep", {"/bin/sleep", "120"}, true},
        {"kelvanor", {KV_KELVANOR}, false},
        {"kelvanor-tray", {KV_TRAY_PROGRAM}, false},
        {"kelvanor-chrome-host", {KV_CHROME_HOST, "chrome-extension://kelvanor-test/"}, false},
        {"kelvanor-demo-data", {KV_DEMO_DATA, "--protected-login", "Personal/Vault"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = Path(c.name);
        for (const char* sub : {"", "/run", "/cfg", "/data", "/cwd"}) {
            fs::create_directories(home + sub);
            ASSERT_EQ(chown((home + sub).c_str(), uid, gid), 0) << strerror(errno);
            chmod((home + sub).c_str(), 0700);
        }
        platform::SpawnOptions options;
        options.argv = {"/usr/bin/prlimit", "--core=unlimited"};
        if (root)
            options.argv.insert(options.argv.end(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                                     "--regid=" + std::to_string(gid), "--clear-groups", "--"});
        options.argv.insert(options.argv.end(), c.argv.begin(), c.argv.end());
        options.workingFolder = home + "/cwd";
        options.extraEnvironment = {"HOME=" + home, "XDG_RUNTIME_DIR=" + home + "/run",
                                    "XDG_CONFIG_HOME=" + home + "/cfg", "XDG_DATA_HOME=" + home + "/data",
                                    "KELVANOR_UI=headless", "DISPLAY="};
        options.stdinMode = platform::StreamMode::Pipe;
        options.stdoutMode = platform::StreamMode::Null;
        options.stderrMode = platform::StreamMode::Null;
        platform::ChildProcess child;
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, child, error)) << error;
        const pid_t pid = child.Pid();

        // Past its start, the program sleeps in its loop or on its input.
        const std::string expected = c.dumps ? "unlimited unlimited" : "0 0";
        bool settled = false;
        for (int i = 0; i < 400 && !settled; ++i) {
            settled = child.Running() && CoreLimitOf(pid) == expected && StateOf(pid) == 'S';
            if (!settled)
                std::this_thread::sleep_for(25ms);
        }
        ASSERT_TRUE(settled) << "waited 10 s for the program to sleep with a core-file limit of " << expected
                             << "; limit " << CoreLimitOf(pid) << ", state " << StateOf(pid);
        struct stat info {};
        ASSERT_EQ(stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.dumps ? uid : 0u) << (c.dumps ? "" : "the program is still dumpable");

        // Crashed on purpose, it leaves no core.
        ASSERT_TRUE(child.Kill(SIGQUIT, error)) << error;
        platform::ExitStatus status;
        ASSERT_TRUE(child.WaitFor(30s, true, status, error) && !status.timedOut) << "waited 30 s for its end";
        EXPECT_TRUE(status.signaled && status.signal == SIGQUIT);
        EXPECT_EQ(CoresIn(home + "/cwd").empty(), !c.dumps);
    }
}

} // namespace
} // namespace coredumps_test
