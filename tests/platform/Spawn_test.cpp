#include "process/Spawn.h"

#include "support/Peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs argv and collects its standard output; fails the test when it cannot start.
platform::CaptureResult Capture(const std::vector<std::string>& argv, const std::string& input = "",
                                std::size_t maxOutput = 1 << 20)
{
    platform::SpawnOptions options;
    options.argv = argv;
    platform::CaptureResult result;
    std::string error;
    EXPECT_TRUE(platform::RunAndCapture(options, input, maxOutput, 0ms, result, error)) << error;
    return result;
}

platform::SpawnOptions Options(const std::vector<std::string>& argv)
{
    platform::SpawnOptions options;
    options.argv = argv;
    return options;
}

std::vector<std::string> SplitNul(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\0', start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    return parts;
}

TEST(PlatformSpawn, ReportsExitCodes)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Case
    {
        std::vector<std::string> argv;
        int code;
    };
    const Case cases[] = {
        {{"/bin/true"}, 0},
        {{"/bin/false"}, 1},
        {{"true"}, 0}, // found through PATH
        {{python, "-c", "import sys; sys.exit(7)"}, 7},
        {{python, "-c", "import sys; sys.exit(255)"}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        const platform::CaptureResult result = Capture(c.argv);
        EXPECT_TRUE(result.status.exited);
        EXPECT_FALSE(result.status.signaled);
        EXPECT_FALSE(result.status.timedOut);
        EXPECT_EQ(result.status.code, c.code);
        EXPECT_EQ(result.status.Succeeded(), c.code == 0);
    }
}

TEST(PlatformSpawn, PassesArgumentsIntact)
{
    KV_REQUIRE_PEER(python, "python3");
    // Anything a shell would read as syntax must arrive as plain bytes.
    const std::vector<std::string> args = {
        "two words", "\"double\" and 'single'", "$HOME `id` $(id)", "a;b|c&d>e<f", "back\\slash",
        "*", "", "  ", "-n", "--", "caf\xc3\xa9 \xe2\x82\xac", "new\nline\ttab",
    };
    std::vector<std::string> argv = {python, "-c",
                                     "import os,sys; sys.stdout.buffer.write(b''.join(os.fsencode(a) + b'\\0' for a in sys.argv[1:]))"};
    argv.insert(argv.end(), args.begin(), args.end());
    const platform::CaptureResult result = Capture(argv);
    EXPECT_TRUE(result.status.Succeeded());
    EXPECT_EQ(SplitNul(result.output), args);

    // /bin/echo joins its arguments with one space.
    const platform::CaptureResult echoed = Capture({"/bin/echo", "a  b", "'q'", "\"d\"", "$x"});
    EXPECT_EQ(echoed.output, "a  b 'q' \"d\" $x\n");
}

TEST(PlatformSpawn, FeedsInputAndCollectsOutput)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::size_t maxOutput;
        bool truncated;
    };
    std::string big(3 << 20, 'x'); // far beyond a pipe's buffer in both directions
    for (std::size_t i = 0; i < big.size(); i += 4097)
        big[i] = char('a' + i % 26);
    const Case cases[] = {
        {"empty", "", 100, false},
        {"small", "hello\nworld", 100, false},
        {"exact bound", "12345", 5, false},
        {"over bound", "123456", 5, true},
        {"large", big, big.size(), false},
        {"large over bound", big, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::CaptureResult result = Capture({"/bin/cat"}, c.input, c.maxOutput);
        EXPECT_TRUE(result.status.Succeeded());
        EXPECT_EQ(result.truncated, c.truncated);
        EXPECT_EQ(result.output, c.input.substr(0, c.maxOutput));
    }
}

TEST(PlatformSpawn, ChildThatStopsReadingEndsCleanly)
{
    // head reads a little and exits: the rest of our input meets a closed pipe,
    // which must neither kill nor fail us.
    const std::string input(1 << 20, 'y');
    const platform::CaptureResult result = Capture({"/usr/bin/head", "-c", "3"}, input);
    EXPECT_TRUE(result.status.Succeeded());
    EXPECT_EQ(result.output, "yyy");
}

TEST(PlatformSpawn, NullStreamsAndWorkingFolderAndEnvironment)
{
    KV_REQUIRE_PEER(python, "python3");
    ::setenv("KV_SPAWN_REPLACED", "old", 1);
    platform::SpawnOptions options;
    options.argv = {python, "-c",
                    "import os,sys; sys.stderr.write('|'.join([os.readlink('/proc/self/fd/0'), os.readlink('/proc/self/fd/1'),"
                    " os.getcwd(), os.environ['KV_SPAWN_NEW'], os.environ['KV_SPAWN_REPLACED'], os.environ.get('HOME', '')]))"};
    options.workingFolder = "/tmp";
    options.extraEnvironment = {"KV_SPAWN_NEW=a b=c", "KV_SPAWN_REPLACED=new"};
    options.stdinMode = platform::StreamMode::Null;
    options.stdoutMode = platform::StreamMode::Null;
    options.stderrMode = platform::StreamMode::Pipe;
    platform::ChildProcess child;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, child, error)) << error;
    EXPECT_EQ(child.StdinFd(), -1);
    EXPECT_EQ(child.StdoutFd(), -1);
    ASSERT_GE(child.StderrFd(), 0);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(child.StderrFd(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(got));
    platform::ExitStatus status;
    ASSERT_TRUE(child.Wait(status, error)) << error;
    EXPECT_TRUE(status.Succeeded()) << text;
    const char* home = std::getenv("HOME");
    EXPECT_EQ(text, std::string("/dev/null|/dev/null|/tmp|a b=c|new|") + (home ? home : ""));
    ::unsetenv("KV_SPAWN_REPLACED");
}

TEST(PlatformSpawn, ChildGetsNoOtherDescriptors)
{
    KV_REQUIRE_PEER(python, "python3");
    // A descriptor opened without close-on-exec, as foreign code might.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    const int high = ::dup2(leaky, 200);
    ASSERT_EQ(high, 200);
    const platform::CaptureResult result =
        Capture({python, "-c", "import os; print(' '.join(sorted(os.listdir('/proc/self/fd'), key=int)))"});
    ::close(leaky);
    ::close(high);
    // 3 is the folder listdir itself holds open.
    EXPECT_EQ(result.output, "0 1 2 3\n");
}

TEST(PlatformSpawn, ChildStartsWithDefaultSignals)
{
    // As the socket layer does, ignore SIGPIPE here; also block a signal.
    struct sigaction ignore = {}, oldAction = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &oldAction), 0);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);

    // The kernel's own account of the child (python3 cannot tell: it ignores
    // SIGPIPE itself at start-up and reports that). grep changes no signal.
    const platform::CaptureResult result = Capture({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"});

    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &oldAction, nullptr);
    EXPECT_TRUE(result.status.Succeeded());
    EXPECT_EQ(result.output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(PlatformSpawn, ReportsSignalEndings)
{
    KV_REQUIRE_PEER(python, "python3");
    const platform::CaptureResult killedSelf =
        Capture({python, "-c", "import os,signal; os.kill(os.getpid(), signal.SIGTERM)"});
    EXPECT_TRUE(killedSelf.status.signaled);
    EXPECT_FALSE(killedSelf.status.exited);
    EXPECT_EQ(killedSelf.status.signal, SIGTERM);
    EXPECT_FALSE(killedSelf.status.Succeeded());

    platform::SpawnOptions options;
    options.argv = {"sleep", "30"};
    platform::ChildProcess child;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, child, error)) << error;
    ASSERT_TRUE(child.Kill(SIGINT, error)) << error;
    platform::ExitStatus status;
    ASSERT_TRUE(child.Wait(status, error)) << error;
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.signal, SIGINT);
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.Wait(status, error));
}

TEST(PlatformSpawn, BoundedWaits)
{
    platform::SpawnOptions options;
    options.argv = {"sleep", "30"};
    platform::ChildProcess child;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, child, error)) << error;

    // Without killing, the child survives the expired wait.
    platform::ExitStatus status;
    ASSERT_TRUE(child.WaitFor(10ms, false, status, error)) << error;
    EXPECT_TRUE(status.timedOut);
    EXPECT_FALSE(status.exited || status.signaled);
    EXPECT_TRUE(child.Running());
    EXPECT_EQ(::kill(child.Pid(), 0), 0);

    ASSERT_TRUE(child.WaitFor(50ms, true, status, error)) << error;
    EXPECT_TRUE(status.timedOut);
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_FALSE(child.Running());

    // A child that ends in time is not marked.
    ASSERT_TRUE(platform::Spawn(Options({"/bin/true"}), child, error)) << error;
    ASSERT_TRUE(child.WaitFor(std::chrono::minutes(5), true, status, error)) << error;
    EXPECT_FALSE(status.timedOut);
    EXPECT_TRUE(status.Succeeded());

    // RunAndCapture kills a child that outlives its time.
    platform::CaptureResult result;
    ASSERT_TRUE(platform::RunAndCapture(options, "", 100, 50ms, result, error)) << error;
    EXPECT_TRUE(result.status.timedOut);
    EXPECT_TRUE(result.status.signaled);
}

TEST(PlatformSpawn, UnwaitedChildIsKilledAndReaped)
{
    pid_t pid = -1;
    {
        platform::ChildProcess child;
        std::string error;
        ASSERT_TRUE(platform::Spawn(Options({"sleep", "30"}), child, error)) << error;
        platform::ChildProcess moved = std::move(child);
        EXPECT_FALSE(child.Running());
        pid = moved.Pid();
    }
    // Reaped, not a zombie: the pid no longer exists.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(PlatformSpawn, StartFailures)
{
    struct Case
    {
        std::vector<std::string> argv;
        const char* folder;
        std::vector<std::string> environment;
        const char* errorPart;
    };
    const Case cases[] = {
        {{"/nonexistent/program"}, "", {}, "No such file"},
        {{"kv-no-such-program-anywhere"}, "", {}, "No such file"},
        {{"/dev/null"}, "", {}, "Permission denied"},
        {{}, "", {}, "no program"},
        {{"/bin/true"}, "/nonexistent/folder", {}, "No such file"},
        {{"/bin/true"}, "", {"NO_EQUALS_SIGN"}, "environment"},
        {{"/bin/true"}, "", {"=value"}, "environment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorPart);
        platform::SpawnOptions options = Options(c.argv);
        options.workingFolder = c.folder;
        options.extraEnvironment = c.environment;
        platform::ChildProcess child;
        std::string error;
        EXPECT_FALSE(platform::Spawn(options, child, error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        EXPECT_FALSE(child.Running());
    }
}

TEST(PlatformSpawn, ListsRunningProcesses)
{
    std::string error;
    std::vector<platform::RunningProcess> processes;
    ASSERT_TRUE(platform::ListRunningProcesses(processes, error)) << error;

    auto find = [&](pid_t pid) {
        return std::find_if(processes.begin(), processes.end(), [pid](const auto& p) { return p.pid == pid; });
    };
    // Our own process is listed with its resolved executable. (A child just
    // started is not always in the list on this machine yet: see the report.)
    const auto self = find(::getpid());
    ASSERT_NE(self, processes.end());
    EXPECT_FALSE(self->argv0.empty());
    char exe[4096];
    const ssize_t got = ::readlink("/proc/self/exe", exe, sizeof exe);
    ASSERT_GT(got, 0);
    EXPECT_EQ(self->executable, std::string(exe, std::size_t(got)));
}

TEST(PlatformSpawn, OpenUrlChecksTheUrl)
{
    struct Case
    {
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {"http://example.com/a b?c=1&d=$x;y", true},
        {"https://example.com/", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"file:///tmp/a%20b.html", true},
        {"-x", false},
        {"--help", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"http://", false},
        {"http:/example.com", false},
        {"ftp://example.com", false},
        {" http://example.com", false},
        {"http://example.com/\n--x", false},
        {std::string("http://example.com/\0x", 21), false},
    };
    const std::vector<std::string> browser = {"/usr/bin/browser", "--new-window"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<std::string> argv;
        std::string error;
        ASSERT_EQ(platform::BuildOpenUrlArgv(c.url, browser, argv, error), c.accepted) << error;
        if (c.accepted) {
            EXPECT_EQ(argv, (std::vector<std::string>{"/usr/bin/browser", "--new-window", c.url}));
            ASSERT_TRUE(platform::BuildOpenUrlArgv(c.url, {}, argv, error));
            EXPECT_EQ(argv, (std::vector<std::string>{"xdg-open", c.url}));
        } else {
            EXPECT_TRUE(argv.empty());
            EXPECT_EQ(error.rfind("refused", 0), 0u) << error;
            // Refused before anything starts: an opener that cannot start
            // would report "cannot start" instead.
            error.clear();
            EXPECT_FALSE(platform::OpenUrl(c.url, error, {"/nonexistent/opener"}));
            EXPECT_EQ(error.rfind("refused", 0), 0u) << error;
        }
    }
    std::string error;
    EXPECT_TRUE(platform::OpenUrl("https://example.com/", error, {"/bin/echo"})) << error;
    EXPECT_FALSE(platform::OpenUrl("https://example.com/", error, {"/nonexistent/opener"}));
    EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
}

} // namespace
