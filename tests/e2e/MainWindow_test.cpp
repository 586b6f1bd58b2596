// The main program over demo data: its main window with the navigator and
// the info page, the editors that requests from another program open, a
// protected login opened with its password, and the window state kept from
// one run to the next.

#include "MainProgramFixture.h"

#include "bus/NamedService.h"
#include "support/AtspiUser.h"

namespace kvtest::e2e {
namespace {

// The navigator stands in the left part of the window, the document area in
// the right part; the split leaves a margin for the splitter's place.
constexpr double kNavigatorShare = 0.2;
constexpr double kDocumentFrom = 0.45;

class MainWindowTest : public MainProgramTest
{
protected:
    /** Starts kelvanor over demo data and answers its main window, painted. */
    std::string OpenOnDemoData(std::vector<std::string> extra = {}, const std::string& input = "")
    {
        EXPECT_TRUE(DemoData(std::move(extra), input));
        EXPECT_TRUE(Launch());
        const std::string window = MainWindow();
        if (!window.empty())
            m_home = SettledShot(window, "home");
        return window;
    }
    /** Waits until the document area shows something other than before (a tenth of it changed). */
    Picture AfterChange(const std::string& window, const Picture& before, const std::string& name)
    {
        Picture now;
        EXPECT_TRUE(WaitFor(
            [&] {
                now = Shot(window, name);
                return !m_program.Running() || now.Differs(before, now.Right(kDocumentFrom)) > 0.1;
            },
            std::chrono::seconds(15)))
            << "the document area of window " << window << " did not change within 15 s (picture " << name << ")";
        return SettledShot(window, name);
    }

    Picture m_home;
};

TEST_F(MainWindowTest, OpensOnTheDemoDataWithTheNavigatorAndTheInfoPage)
{
    const std::string window = OpenOnDemoData();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Title(window), "Kelvanor");
    // Not smaller than the window's least size.
    EXPECT_GE(m_home.width, 600);
    EXPECT_GE(m_home.height, 400);
    // The navigator's rows (categories and their names) and the info page's
    // category blocks and links are drawn, not a plain ground.
    EXPECT_GT(m_home.Colours(m_home.Left(kNavigatorShare)), 8u);
    EXPECT_GT(m_home.Colours(m_home.Right(kDocumentFrom)), 8u);
    EXPECT_TRUE(m_program.Running());
}

TEST_F(MainWindowTest, SelectRequestsFromAnotherProgramShowEachEditor)
{
    const std::string window = OpenOnDemoData();
    ASSERT_FALSE(window.empty());
    struct Case
    {
        const char* name;
        std::int32_t type;
        std::int32_t mode;
        const char* shot;
    };
    const Case cases[] = {
        {"Personal/Mail", 2, 0x100, "select-login"},
        {"Home Wi-Fi", 3, 0x100, "select-safenote"},
        {"Anne Example", 1, 0x100, "select-identity"},
        // A group of the identity: its path below the identity's.
        {"Anne Example/Location", 1, 0x100, "select-identity-group"},
    };
    std::vector<Picture> shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture before = shown.empty() ? m_home : shown.back();
        PostSelectObject(c.name, c.type, c.mode);
        Picture editor = AfterChange(window, before, c.shot);
        // Each request replaces the document area with the item's editor:
        // not the info page, not the editor before it, and filled.
        EXPECT_GT(editor.Differs(m_home, editor.Right(kDocumentFrom)), 0.1);
        EXPECT_GT(editor.Differs(before, editor.Right(kDocumentFrom)), 0.1);
        EXPECT_GT(editor.Colours(editor.Right(kDocumentFrom)), 8u);
        shown.push_back(std::move(editor));
    }
    // The login's editor again looks as it did the first time.
    PostSelectObject("Personal/Mail", 2, 0x100);
    const Picture again = AfterChange(window, shown.back(), "select-login-again");
    EXPECT_LT(again.Differs(shown.front(), again.Right(kDocumentFrom)), 0.02);
    EXPECT_TRUE(m_program.Running());
}

TEST_F(MainWindowTest, AProtectedLoginOpensOnceItsPasswordIsTyped)
{
    const std::string window = OpenOnDemoData({"--protected-login", "Personal/Vault"}, "Vault-Pass-41\n");
    ASSERT_FALSE(window.empty());
    PostSelectObject("Personal/Mail", 2, 0x100);
    const Picture open = AfterChange(window, m_home, "protected-open-login");

    PostSelectObject("Personal/Vault", 2, 0x100);
    const Picture prompt = AfterChange(window, open, "protected-prompt");
    // The password pane, not an editor.
    EXPECT_GT(prompt.Differs(open, prompt.Right(kDocumentFrom)), 0.1);

    ASSERT_TRUE(FocusWindow(window));
    Xdotool({"type", "--delay", "30", "Vault-Pass-41"});
    Xdotool({"key", "Return"});
    const Picture editor = AfterChange(window, prompt, "protected-opened");
    EXPECT_GT(editor.Differs(prompt, editor.Right(kDocumentFrom)), 0.1);
    EXPECT_GT(editor.Colours(editor.Right(kDocumentFrom)), 8u);
    EXPECT_TRUE(m_program.Running());
}

} // namespace
} // namespace kvtest::e2e

namespace kvtest::e2e {
namespace {

/** The first column from the left, at height y, that leaves the navigator's white ground: the splitter. */
int SplitterAt(const Picture& p, int y)
{
    for (int x = 10; x < p.width * 3 / 4; ++x)
        if (p.At(x, y) != 0xffffff)
            return x;
    return -1;
}

/** The lowest line of the navigator that shows anything but its ground: where its last row ends. */
int LastNavigatorLine(const Picture& p, int splitter)
{
    for (int y = p.height - 40; y > p.height / 8; --y)
        for (int x = 4; x < splitter - 4; ++x)
            if (p.At(x, y) != 0xffffff)
                return y;
    return -1;
}

TEST_F(MainWindowTest, SplitterWidthAndTreeStateSurviveARestart)
{
    const std::string window = OpenOnDemoData();
    ASSERT_FALSE(window.empty());
    const int y = m_home.height * 3 / 4;
    const int splitter = SplitterAt(m_home, y);
    ASSERT_GT(splitter, 0);
    const int collapsed = LastNavigatorLine(m_home, splitter);

    // The user drags the splitter to the right and opens a login inside a folder.
    Xdotool({"mousemove", "--window", window, std::to_string(splitter), std::to_string(y)});
    Xdotool({"mousedown", "1"});
    for (int step = 1; step <= 6; ++step)
        Xdotool({"mousemove", "--window", window, std::to_string(splitter + step * 20), std::to_string(y)});
    Xdotool({"mouseup", "1"});
    PostSelectObject("Personal/Mail", 2, 0x100);
    const Picture changed = AfterChange(window, m_home, "restart-before");
    const int moved = SplitterAt(changed, y);
    EXPECT_GT(moved, splitter + 60) << "the splitter did not follow the drag";
    const int expanded = LastNavigatorLine(changed, moved);
    EXPECT_GT(expanded, collapsed + 30) << "the login's category and folder did not open";

    // Closed by its close box, the program stores its state and ends.
    CloseBox(window);
    EXPECT_EQ(m_program.WaitExit(std::chrono::seconds(30)), 0) << m_program.Log();
    const auto stored = StoredDefaults();
    EXPECT_TRUE(stored->HasKey(u"QVEditor_MainSplitterPos"));
    EXPECT_TRUE(stored->HasKey(u"QVEditor_TreeState"));

    ASSERT_TRUE(Launch());
    const std::string again = MainWindow();
    ASSERT_FALSE(again.empty());
    const Picture restarted = SettledShot(again, "restart-after");
    EXPECT_NEAR(SplitterAt(restarted, y), moved, 2);
    EXPECT_NEAR(LastNavigatorLine(restarted, moved), expanded, 2);
}

TEST_F(MainWindowTest, AskedForwardByTheMenuBarProgramTheWindowTakesTheKeyboardAndComesAboveAnotherProgram)
{
    const std::string window = OpenOnDemoData();
    ASSERT_FALSE(window.empty());

    // Another program's window takes the keyboard and stands above the main window.
    const std::string python = FindPythonWith("gi");
    ASSERT_FALSE(python.empty()) << "python3-gi (scripts/setup installs it)";
    Process other;
    ASSERT_TRUE(other.Start({python, "-c",
                             "import gi\ngi.require_version('Gtk', '3.0')\nfrom gi.repository import Gtk, GLib\n"
                             "w = Gtk.Window(title='kv-other')\nw.set_default_size(900, 700)\nw.show_all()\n"
                             "GLib.timeout_add_seconds(120, Gtk.main_quit)\nGtk.main()\n"},
                            Path("other.log")));
    std::string otherWindow;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string out =
                Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(other.Pid()), "--name", "^kv-other$"});
            otherWindow = out.substr(0, out.find('\n'));
            return !otherWindow.empty();
        },
        std::chrono::seconds(30)))
        << "the other program's window did not show: " << other.Log();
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
    ASSERT_TRUE(stackedAbove(otherWindow, window)) << window << " " << otherWindow << "\n" << tree;

    // The request the menu-bar program's Editor entry makes of a running main application.
    {
        platform::RunLoop loop;
        auto bus = std::make_shared<platform::DistributedBus>();
        int errorNumber = 0;
        ASSERT_TRUE(bus->Open(errorNumber)) << errorNumber;
        QVNotification hub(bus, loop);
        ASSERT_TRUE(hub.Post({kQVActivateApp, kQVEditor, {}}));
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(300));
    }
    std::string focus;
    EXPECT_TRUE(WaitFor(
        [&] {
            focus = focused();
            return focus == window;
        },
        std::chrono::seconds(30)))
        << "the main window did not get the keyboard within 30 s (it is on window " << focus << "); its log:\n"
        << m_program.Log();
    EXPECT_TRUE(stackedAbove(window, otherWindow)) << "the main window stays below the other program's:\n" << tree;
    EXPECT_TRUE(m_program.Running());
}

TEST_F(MainWindowTest, PreferencesOpensTheOptionsOfThisSessionWhileAMenuBarProgramRunsInAnother)
{
    // The same user's menu-bar program in another session: a run-time folder of its own.
    ASSERT_EQ(::mkdir(Path("runtime-other").c_str(), 0700), 0);
    const auto trayRunsIn = [](const std::string& folder) {
        ScopedEnv session("XDG_RUNTIME_DIR", folder.c_str());
        return platform::NamedService::IsRegistered(QvServiceNameForApp(kQVTrayIcon));
    };
    ASSERT_TRUE(DemoData());
    Process other;
    {
        ScopedEnv session("XDG_RUNTIME_DIR", Path("runtime-other").c_str());
        ASSERT_TRUE(other.Start({KV_TRAY_PROGRAM}, Path("tray-other.log")));
    }
    ASSERT_TRUE(WaitFor([&] { return !other.Running() || trayRunsIn(Path("runtime-other")); }, std::chrono::seconds(60)) &&
                other.Running())
        << "the other session's menu-bar program did not claim its name; its log:\n" << other.Log();

    // This session's editor, read by a screen reader, and the menu-bar program it starts.
    m_env.Set("NO_AT_BRIDGE", nullptr);
    ASSERT_TRUE(Launch());
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(WaitFor([&] { return trayRunsIn(Path("runtime")); }, std::chrono::seconds(60)))
        << "the editor started no menu-bar program in its session";

    const std::string python = FindPythonWith("gi");
    ASSERT_FALSE(python.empty()) << "python3-gi (scripts/setup installs it)";
    const std::string plan = "{\"pid\": " + std::to_string(m_program.Pid()) +
                             R"(, "roles": ["frame"], "name": "Kelvanor", "timeout": 60, "limit": 120, "steps": [)"
                             R"({"do": "click", "role": "menu", "state": "showing", "name": "Kelvanor"}, )"
                             R"({"do": "walk", "wait": 0.3, "until": {"name": "Preferences...", "state": "showing"}}, )"
                             R"({"do": "click", "state": "showing", "name": "Preferences..."}]})";
    platform::ChildProcess user;
    std::string error;
    ASSERT_TRUE(kvtest::StartAtspiPlan(python, plan, user, error)) << error;
    bool ended = true;
    const std::string report =
        kvtest::FinishAtspiUser(user, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, ended);
    EXPECT_TRUE(ended) << "the AT-SPI client did not end";
    for (const kvtest::AtspiFound& f : kvtest::ParseAtspiReport(report)) {
        EXPECT_NE(f.kind, "error") << f.text;
        if (f.kind == "step") {
            EXPECT_EQ(f.states, "ok") << report;
        }
    }

    // The options window comes up in this session, from this session's menu-bar program, and the other
    // session's shows none.
    std::string shown;
    EXPECT_TRUE(WaitFor(
        [&] {
            shown = Xdotool({"search", "--all", "--onlyvisible", "--name", "^Kelvanor Preferences$"});
            return !shown.empty();
        },
        std::chrono::seconds(30)))
        << "no options window within 30 s; the editor's log:\n"
        << m_program.Log() << "\nthe other session's menu-bar program's log:\n"
        << other.Log();
    for (const std::string& id : kvtest::AtspiSplit(shown, '\n')) {
        if (id.empty())
            continue;
        std::string pid = Xdotool({"getwindowpid", id});
        while (!pid.empty() && pid.back() == '\n')
            pid.pop_back();
        EXPECT_NE(pid, std::to_string(other.Pid())) << "the options window opened in the other session";
    }
    EXPECT_TRUE(other.Running());
}

} // namespace
} // namespace kvtest::e2e
