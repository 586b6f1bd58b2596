// The menu-bar program kelvanor-tray as a real process on the test's X
// server and session bus: a StatusNotifier watcher sees its item register,
// and its menu's entries are chosen as a panel chooses them, with
// com.canonical.dbusmenu Event(id, "clicked"), each with the effect it must
// have where that effect shows (a window, a process started, an address
// handed to the desktop's opener, the program's end). The main application
// is a stand-in at the installation's link: a script that notes each start
// and runs a second program of the user playing the main application; the
// desktop's opener is a stand-in on PATH that writes the address down.

#include "MainProgramFixture.h"

#include <cctype>
#include <regex>

#include "QVBrowserTable.h"
#include "process/Spawn.h"

namespace kvtest::e2e {
namespace {

class TrayMenuTest : public MainProgramTest
{
protected:
    void SetUp() override
    {
        MainProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        m_gdbus = FindPeer("gdbus");
        m_python = FindPythonWith("gi");
        ASSERT_FALSE(m_gdbus.empty()) << "gdbus (scripts/setup installs libglib2.0-bin)";
        ASSERT_FALSE(m_python.empty()) << "no python3 on this machine can import gi (scripts/setup installs python3-gi)";
        // The main application where the installation links it.
        ASSERT_TRUE(std::filesystem::create_directories(Path("home/.local/lib/kelvanor")));
        WriteFile("home/.local/lib/kelvanor/kelvanor",
                  "#!/bin/sh\n"
                  "echo \"started $*\" >> '" + Path("editor-starts") + "'\n"
                  "KV_HUB_PEER_FOLDER='" + Path("runtime") + "/kelvanor' KV_HUB_PEER_OUT='" + Path("editor.txt") +
                      "' KV_HUB_PEER_ROLE=editor KV_HUB_PEER_SERVICE=Kelvanor_Editor exec '" KV_HUB_PEER "'\n");
        ASSERT_EQ(::chmod(Path("home/.local/lib/kelvanor/kelvanor").c_str(), 0755), 0);
        // What the program opens with the desktop's opener is written down, no browser starts.
        ASSERT_EQ(::mkdir(Path("bin").c_str(), 0700), 0);
        WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + Path("opened") + "'\n");
        ASSERT_EQ(::chmod(Path("bin/xdg-open").c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        m_env.Set("PATH", (Path("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str());
    }
    void TearDown() override
    {
        StopTray();
        MainProgramTest::TearDown();
    }
    void StopTray()
    {
        m_program.Stop();
        if (m_watcher.Running()) {
            m_watcher.CloseStdin();
            platform::ExitStatus status;
            std::string error;
            m_watcher.WaitFor(std::chrono::seconds(10), true, status, error);
        }
        m_watcherOut.clear();
    }

    /** What the watcher printed so far. */
    const std::string& WatcherOut()
    {
        char buf[1024];
        ssize_t n;
        while ((n = ::read(m_watcher.StdoutFd(), buf, sizeof buf)) > 0)
            m_watcherOut.append(buf, std::size_t(n));
        return m_watcherOut;
    }
    /** Starts the watcher, then the menu-bar program; waits until its item is registered and its menu known. */
    ::testing::AssertionResult StartTray()
    {
        platform::SpawnOptions options;
        options.argv = {m_python, DataDir() + "/platform/sni-watcher.py"};
        options.stdinMode = platform::StreamMode::Pipe;
        options.stdoutMode = platform::StreamMode::Pipe;
        std::string error;
        if (!platform::Spawn(options, m_watcher, error))
            return ::testing::AssertionFailure() << "cannot start the watcher: " << error;
        ::fcntl(m_watcher.StdoutFd(), F_SETFL, ::fcntl(m_watcher.StdoutFd(), F_GETFL) | O_NONBLOCK);
        if (!WaitFor([&] { return WatcherOut().find("ready") != std::string::npos; }, std::chrono::seconds(30)))
            return ::testing::AssertionFailure() << "the watcher did not own its name: " << WatcherOut();
        if (!m_program.Start({KV_TRAY_PROGRAM}, Path("tray.log")))
            return ::testing::AssertionFailure() << "cannot start " << KV_TRAY_PROGRAM;
        std::smatch m;
        if (!WaitFor(
                [&] {
                    return !m_program.Running() ||
                           std::regex_search(WatcherOut(), m, std::regex(R"(registered (\S+) (\S+))"));
                },
                std::chrono::seconds(60)) ||
            !m_program.Running())
            return ::testing::AssertionFailure() << "no status item registered; the program "
                                                 << (m_program.Running() ? "runs" : "ended") << "; its log:\n"
                                                 << m_program.Log();
        m_sender = m[1];
        const std::string menu = Gdbus(m[2], {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
        if (!std::regex_search(menu, m, std::regex(R"(objectpath '([^']+)')")))
            return ::testing::AssertionFailure() << "the item names no menu: " << menu;
        m_menuPath = m[1];
        return ::testing::AssertionSuccess();
    }
    std::string Gdbus(const std::string& path, const std::vector<std::string>& method)
    {
        std::vector<std::string> argv{m_timeout, "20", m_gdbus, "call", "--session", "--dest", m_sender,
                                      "--object-path", path, "--method", method[0], "--"};
        argv.insert(argv.end(), method.begin() + 1, method.end());
        std::string out;
        EXPECT_EQ(RunPeer(argv, "", out), 0) << method[0] << ": " << out;
        return out;
    }
    /** Chooses the menu's entry of that label as a panel does. */
    ::testing::AssertionResult Choose(const std::string& label)
    {
        const std::string layout = Gdbus(m_menuPath, {"com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"});
        std::smatch m;
        if (!std::regex_search(layout, m, std::regex(R"(\((\d+), \{[^}]*'label': <')" + std::regex_replace(
                                                         label, std::regex(R"([.])"), R"(\.)") + "'>")))
            return ::testing::AssertionFailure() << "no entry " << label << " in the menu: " << layout;
        Gdbus(m_menuPath, {"com.canonical.dbusmenu.Event", m[1], "clicked", "<0>", "0"});
        return ::testing::AssertionSuccess();
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    platform::ChildProcess m_watcher;
    std::string m_watcherOut;
    std::string m_gdbus, m_python, m_sender, m_menuPath;
};

TEST_F(TrayMenuTest, EditorStartsTheMainApplicationOnlyWhenItDoesNotRunAndAsksItForward)
{
    ASSERT_TRUE(StartTray());

    // Not running: started, and once it has announced itself asked forward.
    ASSERT_TRUE(Choose("Editor"));
    ASSERT_TRUE(WaitFor([&] { return Count(Read("editor.txt"), "activate") == 1; }, std::chrono::seconds(30)))
        << "the main application was not started and asked forward: " << Read("editor-starts") << " / "
        << Read("editor.txt") << "\nthe menu-bar program's log:\n"
        << m_program.Log();
    EXPECT_EQ(Read("editor-starts"), "started \n");

    // Running (started by the user): not started again, asked forward.
    Process running;
    ASSERT_TRUE(running.Start({Path("home/.local/lib/kelvanor/kelvanor")}, Path("editor.log")));
    ASSERT_TRUE(WaitFor([&] { return Count(Read("editor.txt"), "ready") == 2; }, std::chrono::seconds(30)))
        << Read("editor.txt") << running.Log();
    ASSERT_TRUE(Choose("Editor"));
    ASSERT_TRUE(WaitFor([&] { return Count(Read("editor.txt"), "activate") == 2; }, std::chrono::seconds(30)))
        << "the running main application was not asked forward: " << Read("editor.txt");
    EXPECT_EQ(Read("editor-starts"), "started \nstarted \n") << "a second main application was started";
    EXPECT_TRUE(m_program.Running()) << m_program.Log();
}

TEST_F(TrayMenuTest, EditorBringsTheWindowOfTheRunningMainApplicationAboveAnotherProgramWithTheKeyboard)
{
    // The installation's link leads to this build's main application, over demo data; the menu-bar program
    // chosen from is the test's own, and the copy the main application starts from the installation ends at once.
    std::filesystem::remove(Path("home/.local/lib/kelvanor/kelvanor"));
    ASSERT_TRUE(DemoData());
    const std::string installed = QvTrayAppPath();
    ASSERT_TRUE(std::filesystem::exists(installed)) << installed;
    std::filesystem::remove(installed);
    WriteFile(std::filesystem::relative(installed, m_root).string(), "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(installed.c_str(), 0755), 0);
    ASSERT_TRUE(StartTray());
    Process editor;
    ASSERT_TRUE(editor.Start({KV_KELVANOR}, Path("kelvanor.log")));
    const auto windowOf = [&](pid_t pid, const std::string& title) {
        std::string found;
        WaitFor(
            [&] {
                const std::string out = Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                                                 "--name", title});
                found = out.substr(0, out.find('\n'));
                return !found.empty();
            },
            std::chrono::seconds(60));
        return found;
    };
    const std::string main = windowOf(editor.Pid(), "^Kelvanor$");
    ASSERT_FALSE(main.empty()) << "no main window; its log:\n" << editor.Log();

    // Another program's window takes the keyboard and stands above it.
    Process other;
    ASSERT_TRUE(other.Start({m_python, "-c",
                             "import gi\ngi.require_version('Gtk', '3.0')\nfrom gi.repository import Gtk, GLib\n"
                             "w = Gtk.Window(title='kv-other')\nw.set_default_size(900, 700)\nw.show_all()\n"
                             "GLib.timeout_add_seconds(120, Gtk.main_quit)\nGtk.main()\n"},
                            Path("other.log")));
    const std::string otherWindow = windowOf(other.Pid(), "^kv-other$");
    ASSERT_FALSE(otherWindow.empty()) << other.Log();
    ASSERT_TRUE(FocusWindow(otherWindow));
    Xdotool({"windowraise", otherWindow});
    const auto focused = [&] {
        std::string focus = Xdotool({"getwindowfocus"});
        while (!focus.empty() && focus.back() == '\n')
            focus.pop_back();
        return focus;
    };
    std::string tree;
    const auto stackedAbove = [&](const std::string& upper, const std::string& lower) {
        // The root's children, as xwininfo lists them: topmost first.
        tree.clear();
        RunPeer({m_timeout, "20", FindPeer("xwininfo"), "-root", "-children"}, "", tree);
        const auto at = [&](const std::string& id) {
            std::stringstream hex;
            hex << "0x" << std::hex << std::stoul(id) << " ";
            return tree.find(hex.str());
        };
        return at(upper) != std::string::npos && at(lower) != std::string::npos && at(upper) < at(lower);
    };
    ASSERT_EQ(focused(), otherWindow);
    ASSERT_TRUE(stackedAbove(otherWindow, main)) << tree;

    ASSERT_TRUE(Choose("Editor"));
    std::string focus;
    EXPECT_TRUE(WaitFor(
        [&] {
            focus = focused();
            return focus == main;
        },
        std::chrono::seconds(30)))
        << "the main window did not get the keyboard within 30 s (it is on window " << focus
        << "); the main application's log:\n"
        << editor.Log();
    EXPECT_TRUE(stackedAbove(main, otherWindow)) << "the main window stays below the other program's:\n" << tree;
    EXPECT_TRUE(editor.Running()) << "the main application ended; its log:\n" << editor.Log();
    EXPECT_EQ(Count(editor.Log(), "runs already"), 0) << "a second main application was started";
}

TEST_F(TrayMenuTest, EachCommandOfTheMenuDoesWhatItSaysFromItsEntry)
{
    // With an empty data folder the menu holds no Sync and no Logoff.
    struct Command
    {
        const char* label;
        const char* effect;
        const char* window;         // the title of the window it shows, or nullptr
        std::function<bool()> done; // polled until it answers true
    };
    const auto shows = [this](const char* title) {
        return [this, title] { return !FindWindow(title, std::chrono::milliseconds(0)).empty(); };
    };
    const Command commands[] = {
        {"About...", "the about window shows", "^About Kelvanor$", shows("^About Kelvanor$")},
        {"Preferences...", "the options window shows", "^Kelvanor Preferences$", shows("^Kelvanor Preferences$")},
        {"Kelvanor Start Page", "the start page opens in the browser", nullptr,
         [this] { return Read("opened").find("https://") != std::string::npos; }},
        {"Hide from menu bar", "the program ends", nullptr, [this] { return !m_program.Running(); }},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(StartTray());
        ASSERT_FALSE(c.done()) << "before the entry is chosen, " << c.effect;
        ASSERT_TRUE(Choose(c.label));
        EXPECT_TRUE(WaitFor(c.done, std::chrono::seconds(30)))
            << "not done within 30 s: " << c.effect << "; the menu-bar program "
            << (m_program.Running() ? "runs" : "ended") << "; its log:\n"
            << m_program.Log();
        if (c.window != nullptr) {
            const std::string id = FindWindow(c.window, std::chrono::seconds(5));
            std::string name = "tray";
            for (const char* p = c.label; *p != '\0'; ++p)
                if (std::isalnum(static_cast<unsigned char>(*p)))
                    name += *p;
            const Picture picture = SettledShot(id, name);
            EXPECT_GT(picture.Colours({0, 0, picture.width, picture.height}), 8u) << "the window shows its content";
        }
        StopTray();
    }
}

} // namespace
} // namespace kvtest::e2e
