// SIGTERM and SIGINT as run-loop events: the source fires in every mode and
// gives the dispositions back when released; the application's immediate
// end cancels whatever modal run is open, and every program that holds the
// shared segment ends cleanly on them (status 0, its segment gone), modal
// window open or not. The Chrome host ends the same way when its input
// ends while an authentication prompt is open.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "UiFixture.h"
#include "process/Spawn.h"
#include "runloop/RunLoop.h"
#include "runloop/TerminationSignals.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace std::chrono_literals;

namespace termination_test {
namespace {

namespace fs = std::filesystem;

TEST(TerminationSignals, EachSignalReachesTheLoopInAnyModeAndTheReleaseRestoresTheDefault)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::string error;
        ASSERT_TRUE(platform::CatchTerminationSignals(error)) << error;
        platform::RunLoop loop;
        std::vector<int> seen;
        const platform::SourceId source = platform::WatchTerminationSignals(loop, [&](int s) { seen.push_back(s); });
        ASSERT_NE(source, 0u);
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(platform::TerminationSignalReceived(), signal);
        // A mode nothing else registered for: the source is in every one.
        for (int i = 0; i < 20 && seen.empty(); ++i)
            loop.RunInMode("some-modal-mode", loop.GetClock().Now() + 50ms, true);
        EXPECT_EQ(seen, std::vector<int>{signal});
        loop.RemoveFdSource(source);
        platform::ReleaseTerminationSignals();
        struct sigaction now = {};
        ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
        EXPECT_TRUE(now.sa_handler == SIG_DFL) << "the default disposition is back";
        EXPECT_EQ(platform::TerminationSignalReceived(), 0);
    }
}

// A clean end that cannot finish is cut short by asking again.
TEST(TerminationSignals, ASecondSignalEndsTheProcessByItsDefaultAction)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string error;
        if (!platform::CatchTerminationSignals(error))
            _exit(90);
        ::raise(SIGTERM);
        if (platform::TerminationSignalReceived() != SIGTERM)
            _exit(91);
        ::raise(SIGTERM);
        _exit(92); // not reached: the second one ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : "another signal");
}

TEST_F(UiTest, TerminateNowEndsTheOpenModalRunAndAnswersLaterOnesUnseen)
{
    using namespace platform::ui;
    Window first(Rect(0, 0, 200, 100), kWindowTitled);
    Window second(Rect(0, 0, 200, 100), kWindowTitled);
    long secondCode = 0;
    bool secondShown = true;
    // The termination comes while the first window runs modally; the
    // program's code then asks another question on its way out.
    platform::RunLoop::Current().Post([&] { app().TerminateNow(); }, {kModalPanelRunLoopMode});
    const long firstCode = app().RunModalForWindow(first);
    secondCode = app().RunModalForWindow(second);
    secondShown = second.IsVisible();
    EXPECT_EQ(firstCode, kModalResponseAbort);
    EXPECT_EQ(secondCode, kModalResponseAbort);
    EXPECT_FALSE(secondShown) << "a question asked on the way out is never shown";
    EXPECT_TRUE(app().IsEnding());
    EXPECT_TRUE(app().IsTerminated());
    // A loop of its own gets no event and returns at once.
    EXPECT_FALSE(app().NextEvent(kAnyEventMask, platform::RunLoop::TimePoint::max(), kDefaultMode));
    app().Run(); // returns at once
}

// ---- the programs ---------------------------------------------------------------------------------

/** The System V segments whose creator is pid, from /proc/sysvipc/shm. */
/**
 * The segments a process made, leaving out those that stood before it
 * started: a segment left behind long ago by a process that had the same
 * number (numbers come round) is not this one's.
 */
std::set<int> SegmentsMadeBy(pid_t pid, const std::set<int>& before)
{
    std::set<int> ids;
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long key = 0, perms = 0, size = 0, cpid = 0;
        int id = -1;
        fields >> key >> id >> perms >> size >> cpid;
        if (fields && cpid == pid && before.count(id) == 0)
            ids.insert(id);
    }
    return ids;
}

/** Whether the process catches the signal (its handler is in place): bit signal-1 of SigCgt. */
bool Catches(pid_t pid, int signal)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    return false;
}

/** Every segment of the machine. */
std::set<int> AllSegments()
{
    std::set<int> ids;
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long key = 0;
        int id = -1;
        fields >> key >> id;
        if (fields)
            ids.insert(id);
    }
    return ids;
}

/** Whether the segment id still exists. */
bool SegmentExists(int id)
{
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long key = 0;
        int shmid = -1;
        fields >> key >> shmid;
        if (fields && shmid == id)
            return true;
    }
    return false;
}

/** The sockets and status-icon folders below a run-time folder. */
std::vector<std::string> LeftInRuntime(const std::string& folder)
{
    std::vector<std::string> left;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_socket() || name.rfind("kelvanor-status-", 0) == 0)
            left.push_back(it->path().lexically_relative(folder).string());
    }
    return left;
}

/** The length word (little-endian) and the text of a native message. */
std::string Frame(const std::string& text)
{
    const auto n = static_cast<std::uint32_t>(text.size());
    return std::string{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)} + text;
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

class ProgramEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-term-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    /** Starts argv headless in a home of its own (home/<name>); stdin and stdout are pipes. */
    void Start(const std::string& name, const std::vector<std::string>& argv, platform::ChildProcess& child)
    {
        const std::string home = m_root + "/" + name;
        for (const char* sub : {"", "/run", "/cfg", "/data"}) {
            fs::create_directories(home + sub);
            ::chmod((home + sub).c_str(), 0700);
        }
        m_before = AllSegments();
        platform::SpawnOptions options;
        options.argv = argv;
        options.workingFolder = home;
        // No session bus: one started on demand (a child forked while the
        // program detaches) would hold the segment past the program's end.
        options.extraEnvironment = {"HOME=" + home,
                                    "XDG_RUNTIME_DIR=" + home + "/run",
                                    "XDG_CONFIG_HOME=" + home + "/cfg",
                                    "XDG_DATA_HOME=" + home + "/data",
                                    "KELVANOR_UI=headless",
                                    "DISPLAY=",
                                    "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        options.stdinMode = platform::StreamMode::Pipe;
        options.stdoutMode = platform::StreamMode::Pipe;
        options.stderrMode = platform::StreamMode::Null;
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, child, error)) << error;
    }

    /** Waits (at most 30 s) until the program made its segment; its ids. */
    std::set<int> WaitForSegment(platform::ChildProcess& child)
    {
        std::set<int> ids;
        for (int i = 0; i < 300 && ids.empty() && child.Running(); ++i) {
            ids = SegmentsMadeBy(child.Pid(), m_before);
            if (ids.empty())
                std::this_thread::sleep_for(100ms);
        }
        EXPECT_FALSE(ids.empty()) << "waited 30 s for the program's shared segment";
        return ids;
    }

    /** Waits at most 30 s for the end; expects status 0 and no segment left. */
    void ExpectCleanEnd(platform::ChildProcess& child, const std::set<int>& segments)
    {
        platform::ExitStatus status;
        std::string error;
        ASSERT_TRUE(child.WaitFor(30s, true, status, error)) << error;
        ASSERT_FALSE(status.timedOut) << "waited 30 s for the program's end";
        EXPECT_TRUE(status.exited) << "ended by signal " << status.signal;
        EXPECT_EQ(status.code, 0);
        for (int id : segments)
            EXPECT_FALSE(SegmentExists(id)) << "segment " << id << " was left behind";
    }

    std::string m_root;
    std::set<int> m_before; // the segments that stood when the last program started
};

// The main program on a fresh home waits in the end-user agreement, a modal
// window; the menu-bar program in its loop.
TEST_F(ProgramEnd, SigtermAndSigintEndTheProgramsWithTheirSegment)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> argv;
        int signal;
    };
    const Case cases[] = {
        {"kelvanor-term", {KV_KELVANOR}, SIGTERM},
        {"kelvanor-int", {KV_KELVANOR}, SIGINT},
        {"tray-term", {KV_TRAY_PROGRAM}, SIGTERM},
        {"tray-int", {KV_TRAY_PROGRAM}, SIGINT},
        {"host-term", {KV_CHROME_HOST, "chrome-extension://kelvanor-test/"}, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ChildProcess child;
        Start(c.name, c.argv, child);
        const std::set<int> segments = WaitForSegment(child);
        // Its handler in place (a slow start, under the sanitizers, can take
        // seconds), then settled in its loop (or modal run): sleeping.
        bool catches = false;
        for (int i = 0; i < 300 && !(catches = Catches(child.Pid(), c.signal)) && child.Running(); ++i)
            std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(catches) << "waited 30 s for the program to catch signal " << c.signal;
        std::this_thread::sleep_for(500ms);
        std::string error;
        ASSERT_TRUE(child.Kill(c.signal, error)) << error;
        ExpectCleanEnd(child, segments);
        EXPECT_EQ(LeftInRuntime(m_root + "/" + c.name + "/run"), std::vector<std::string>{})
            << "sockets and icon folders of the program are left in its run-time folder";
    }
}

// The demo-data program waiting for its password has attached nothing and
// written nothing yet: a signal then ends it at once, leaving nothing.
TEST_F(ProgramEnd, TheDemoDataProgramEndsOnASignalBeforeItWritesAnything)
{
    platform::ChildProcess child;
    Start("demo", {KV_DEMO_DATA, "--protected-login", "Personal/Vault"}, child);
    // Settled on its input: sleeping.
    for (int i = 0; i < 100; ++i)
        std::this_thread::sleep_for(50ms);
    const std::set<int> made = SegmentsMadeBy(child.Pid(), m_before);
    std::string error;
    ASSERT_TRUE(child.Kill(SIGTERM, error)) << error;
    platform::ExitStatus status;
    ASSERT_TRUE(child.WaitFor(30s, true, status, error)) << error;
    ASSERT_FALSE(status.timedOut) << "waited 30 s for the program's end";
    EXPECT_TRUE(made.empty()) << "a segment was made before the password was read";
    EXPECT_TRUE(fs::is_empty(m_root + "/demo/data")) << "the data folder was written";
}

// Without a display, as with one: --help and an unknown option end at once
// with their message, and nothing is written into the home.
TEST_F(ProgramEnd, TheMainProgramAnswersHelpAndRefusesUnknownOptionsWritingNothing)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: kelvanor", ""},
        {{"--verbose", "-h"}, 0, "Usage: kelvanor", ""},
        {{"--no-such-option"}, 2, "", "unknown option '--no-such-option'"},
        {{"--objectrun", "item", "--bogus"}, 2, "", "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const std::string home = m_root + "/help";
        fs::remove_all(home);
        ASSERT_TRUE(fs::create_directory(home));
        platform::SpawnOptions options;
        options.argv = {KV_KELVANOR};
        options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
        options.workingFolder = home;
        // The XDG folders unset: everything would go below the home.
        options.extraEnvironment = {"HOME=" + home, "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                    "XDG_CACHE_HOME=", "XDG_STATE_HOME=", "KELVANOR_UI=", "DISPLAY="};
        options.stderrMode = platform::StreamMode::Pipe;
        platform::CaptureResult result;
        std::string error;
        ASSERT_TRUE(platform::RunAndCapture(options, "", 1 << 16, 20s, result, error)) << error;
        ASSERT_FALSE(result.status.timedOut) << "waited 20 s for the program's end";
        EXPECT_TRUE(result.status.exited);
        EXPECT_EQ(result.status.code, c.status);
        if (*c.out)
            EXPECT_NE(result.output.find(c.out), std::string::npos) << result.output;
        else
            EXPECT_EQ(result.output, "");
        if (*c.err)
            EXPECT_NE(result.errorOutput.find(c.err), std::string::npos) << result.errorOutput;
        else
            EXPECT_EQ(result.errorOutput, "");
        EXPECT_TRUE(fs::is_empty(home)) << "the program wrote into the home";
    }
}

// The browser asks for an authentication; while the prompt is open (its
// answer pending, yet the host answers a ping), the browser goes away or
// the host is stopped: the prompt is cancelled and the host ends.
TEST_F(ProgramEnd, TheChromeHostEndsWithItsAuthenticationPromptOpen)
{
    enum class How { EndOfInput, Sigterm };
    const std::pair<const char*, How> cases[] = {{"host-eof", How::EndOfInput}, {"host-sigterm", How::Sigterm}};
    for (const auto& [name, how] : cases) {
        SCOPED_TRACE(name);
        platform::ChildProcess child;
        Start(name, {KV_CHROME_HOST, "chrome-extension://kelvanor-test/"}, child);
        const std::set<int> segments = WaitForSegment(child);
        const std::string details =
            R"({\"tabId\":7,\"type\":\"main_frame\",\"url\":\"http://127.0.0.1:9/private/\",)"
            R"(\"realm\":\"Private\",\"isProxy\":false,\"challenger\":{\"host\":\"127.0.0.1\",\"port\":9}})";
        ASSERT_TRUE(WriteAll(child.StdinFd(), Frame(R"({"name":"addBrowser","args":["7"]})") +
                                                  Frame(R"({"name":"updateToolbarPosition","args":["7","true","1"]})") +
                                                  Frame(R"({"name":"onAuthRequired","args":[")" + details +
                                                        R"("],"callbackId":"auth-1"})") +
                                                  Frame(R"({"name":"ping","callbackId":"ping-1"})")));
        // What the host wrote, until the ping is answered (at most 20 s).
        std::string out;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (out.find("ping-1") == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{child.StdoutFd(), POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(child.StdoutFd(), buffer, sizeof buffer);
                if (n <= 0)
                    break;
                out.append(buffer, std::size_t(n));
            }
        }
        ASSERT_NE(out.find("ping-1"), std::string::npos) << "waited 20 s for the answer to the ping; got " << out;
        ASSERT_EQ(out.find("auth-1"), std::string::npos) << "the authentication was answered without a prompt: " << out;

        std::string error;
        if (how == How::EndOfInput)
            child.CloseStdin();
        else
            ASSERT_TRUE(child.Kill(SIGTERM, error)) << error;
        ExpectCleanEnd(child, segments);
    }
}

} // namespace
} // namespace termination_test
