// The programs' lifetime on a real display: SIGTERM and SIGINT end the main
// program with a modal window or a question open (the question answered by
// nobody, so nothing it asks for is done) and the menu-bar program with its
// status item shown, each with status 0 and nothing of its own left in the
// run-time folder; two starts of the main program at once give one editor;
// a settings file that is a pipe or a device holds neither program up.

#include <sys/stat.h>

#include "MainProgramFixture.h"

namespace kvtest::e2e {
namespace {

/**
 * The bus sockets of the process pid (named "bus-<pid>-…") and, with
 * icons, the status-icon folders below a run-time folder. The main program
 * starts the menu-bar program, whose own files stay while it runs.
 */
std::vector<std::string> LeftIn(const std::string& folder, pid_t pid, bool icons)
{
    std::vector<std::string> left;
    const std::string socket = "bus-" + std::to_string(pid) + "-";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(socket, 0) == 0 || (icons && name.rfind("kelvanor-status-", 0) == 0))
            left.push_back(it->path().lexically_relative(folder).string());
    }
    return left;
}

/** The state letter of /proc/<pid>/stat ('S' sleeping, 'Z' ended and not yet reaped …). */
char StateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

class LifetimeTest : public MainProgramTest
{
protected:
    /** Any visible window of the program, waited for (at most 60 s); empty when none came. */
    std::string AnyWindow(Process& program)
    {
        std::string found;
        WaitFor(
            [&] {
                if (!program.Running())
                    return true;
                const std::string out =
                    Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(program.Pid()), "--class", "."});
                found = out.substr(0, out.find('\n'));
                return !found.empty();
            },
            std::chrono::seconds(60));
        return found;
    }
};

TEST_F(LifetimeTest, ASignalEndsTheMainProgramWithItsModalWindowOrQuestionOpen)
{
    struct Case
    {
        const char* name;
        bool demoData;              // the home is prepared, with items
        std::vector<std::string> args;
        const char* windowTitle;    // the window that is open when the signal comes
        int signal;
    };
    const Case cases[] = {
        {"agreement-sigterm", false, {}, "^Licence Agreement$", SIGTERM},
        {"agreement-sigint", false, {}, "^Licence Agreement$", SIGINT},
        // The erasure's question: a signal must not answer it Yes.
        {"wipeout-sigterm", true, {"--wipeout"}, nullptr, SIGTERM},
        {"main-window-sigterm", true, {}, "^Kelvanor$", SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) {
            std::filesystem::remove_all(Path(sub), ec);
            ASSERT_EQ(::mkdir(Path(sub).c_str(), 0700), 0) << sub;
        }
        if (c.demoData) {
            ASSERT_TRUE(DemoData());
        }
        const std::set<std::string> items = FilesBelow("data");
        ASSERT_TRUE(Launch(c.args));
        const pid_t pid = m_program.Pid();
        const std::string window = c.windowTitle ? FindWindow(c.windowTitle) : AnyWindow(m_program);
        ASSERT_FALSE(window.empty()) << "no window came; the log:\n" << m_program.Log();
        SettledShot(window, std::string("signal-") + c.name);
        ASSERT_EQ(::kill(m_program.Pid(), c.signal), 0);
        EXPECT_EQ(m_program.WaitExit(std::chrono::seconds(30)), 0)
            << "waited 30 s for the end after the signal; the log:\n" << m_program.Log();
        const std::set<std::string> after = FilesBelow("data");
        EXPECT_TRUE(std::includes(after.begin(), after.end(), items.begin(), items.end()))
            << "files of the data folder went";
        EXPECT_EQ(LeftIn(Path("runtime"), pid, false), std::vector<std::string>{});
        m_program.Stop();
        StopStartedFromHome();
    }
}

TEST_F(LifetimeTest, TheMenuBarProgramEndsOnSigtermWithItsIconFolderAndSocket)
{
    Process tray;
    ASSERT_TRUE(tray.Start({KV_TRAY_PROGRAM}, Path("tray.log")));
    const pid_t pid = tray.Pid();
    // The status item writes its picture into a folder of its own in the run-time folder.
    std::vector<std::string> left;
    const bool shown = WaitFor(
        [&] {
            left = LeftIn(Path("runtime"), pid, true);
            return !tray.Running() || std::any_of(left.begin(), left.end(), [](const std::string& name) {
                       return name.rfind("kelvanor-status-", 0) == 0;
                   });
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(shown && tray.Running()) << "waited 60 s for the status item's icon folder; the log:\n"
                                         << tray.Log();
    ASSERT_EQ(::kill(tray.Pid(), SIGTERM), 0);
    EXPECT_EQ(tray.WaitExit(std::chrono::seconds(30)), 0) << "waited 30 s for its end; the log:\n" << tray.Log();
    EXPECT_EQ(LeftIn(Path("runtime"), pid, true), std::vector<std::string>{});
}

TEST_F(LifetimeTest, TwoStartsAtOnceGiveOneEditor)
{
    ASSERT_TRUE(DemoData());
    Process second;
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(second.Start({KV_KELVANOR}, Path("second.log")));
    // One of the two ends by itself, saying why; the other shows the main window.
    Process* ended = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            ended = !m_program.Running() ? &m_program : !second.Running() ? &second : nullptr;
            return ended != nullptr;
        },
        std::chrono::seconds(60)))
        << "both starts still run after 60 s";
    EXPECT_EQ(ended->WaitExit(std::chrono::seconds(1)), 0);
    EXPECT_NE(ended->Log().find("runs already"), std::string::npos) << ended->Log();
    Process& running = ended == &m_program ? second : m_program;
    ASSERT_TRUE(running.Running());
    std::string windows;
    WaitFor(
        [&] {
            windows = Xdotool({"search", "--all", "--onlyvisible", "--name", "^Kelvanor$"});
            return !windows.empty();
        },
        std::chrono::seconds(60));
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << "main windows: " << windows;
    second.Stop();
}

// options.qvo that is a named pipe, or a link to a device that never ends:
// the main program still opens its main window (the settings file set aside
// as damaged or read as missing) within a bounded time, and the menu-bar
// program it started is not held in the file's open: it ends on SIGTERM.
TEST_F(LifetimeTest, ASettingsFileThatIsAPipeOrADeviceHoldsNoProgramUp)
{
    const char* const kinds[] = {"fifo", "dev-zero"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        std::error_code ec;
        for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) {
            std::filesystem::remove_all(Path(sub), ec);
            ASSERT_EQ(::mkdir(Path(sub).c_str(), 0700), 0) << sub;
        }
        ASSERT_TRUE(DemoData());
        const std::string options = Path("data/kelvanor/options.qvo");
        std::filesystem::remove(options, ec);
        if (std::string(kind) == "fifo")
            ASSERT_EQ(::mkfifo(options.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", options);
        ASSERT_TRUE(Launch());
        const std::string window = FindWindow("^Kelvanor$", std::chrono::seconds(60));
        EXPECT_FALSE(window.empty()) << "no main window within 60 s; the program "
                                     << (m_program.Running() ? "runs" : "ended") << "; its log:\n"
                                     << m_program.Log();
        // The menu-bar program the start installed and started, with the test's home.
        pid_t tray = 0;
        WaitFor(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
                    const std::string pid = entry.path().filename();
                    if (pid.find_first_not_of("0123456789") != std::string::npos)
                        continue;
                    std::error_code linkError;
                    const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", linkError).string();
                    if (!linkError && exe.find("kelvanor-tray") != std::string::npos &&
                        (exe.rfind(m_root + "/", 0) == 0 || RunsInThisHome(entry.path() / "environ")))
                        tray = std::stoi(pid);
                }
                return tray != 0;
            },
            std::chrono::seconds(30));
        ASSERT_NE(tray, 0) << "the menu-bar program was not started within 30 s";
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_EQ(::kill(tray, SIGTERM), 0);
        EXPECT_TRUE(WaitFor([&] { return ::kill(tray, 0) != 0 || StateOf(tray) == 'Z'; }, std::chrono::seconds(15)))
            << "the menu-bar program did not end within 15 s of SIGTERM (state " << StateOf(tray) << ")";
        m_program.Stop();
        StopStartedFromHome();
    }
}

} // namespace
} // namespace kvtest::e2e
