// The update installer window as a screen-reader user meets it: a python3
// AT-SPI client reads the window of this process while its own loop runs.
// In installation mode the message, the progress and Install, Cancel and
// Later are named, Install has the keyboard when the window opens, Tab
// brings it to each button in turn, and Cancel pressed through its action
// ends the run as a refusal. In wait-only mode Update and Cancel are offered;
// Update's action starts the wait the progress and the waiting text then
// show, and Cancel's action ends that wait as a refusal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "GtkFixture.h"
#include "MacUserDefaults.h"
#include "QvAgentInstall.h"
#include "QVBrowserTable.h"
#include "QvStringTable.h"
#include "UpgradeWindow.h"
#include "process/Spawn.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedWindows.h"
#include "ui/Window.h"
#include "zot-utf.h"

namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using Found = kvtest::AtspiFound;
using kvtest::FindView;

class UpgradeWindowAccessibilityTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        QvInitStringTable();
        char pattern[] = "/tmp/kv-upgrade-atspi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_env.Set("HOME", m_root.c_str());
        m_env.Set("XDG_CONFIG_HOME", (m_root + "/config").c_str());
        UpgradeWindow::setBrowserTableForTesting(&m_table);
        // A window the test could not end is closed, which ends either mode.
        m_watchdog = app().Loop().AddTimer(
            120s,
            [this] {
                if (Window* w = Upgrade()) {
                    ADD_FAILURE() << "the Update window was still open after 120 s; the test closes it";
                    w->PerformClose();
                }
            },
            120s);
    }
    void TearDown() override
    {
        app().Loop().CancelTimer(m_watchdog);
        if (m_check != 0)
            app().Loop().CancelTimer(m_check);
        UpgradeWindow::setBrowserTableForTesting(nullptr);
        if (m_browser.Pid() > 0) {
            platform::ExitStatus status;
            std::string error;
            m_browser.WaitFor(0ms, true, status, error);
        }
        GtkTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    Window* Upgrade()
    {
        for (Window* w : app().Windows())
            if (w->Title() == "Kelvanor Update" && w->IsVisible())
                return w;
        return nullptr;
    }
    /** Runs body once, from the window's own loop, as soon as the window is painted. */
    void OnceShown(std::function<void(Window&)> body)
    {
        m_body = std::move(body);
        m_check = app().Loop().AddTimer(
            50ms,
            [this] {
                Window* w = Upgrade();
                if (w == nullptr || realiser().PaintCount(*w) == 0 || !m_body)
                    return;
                app().Loop().CancelTimer(m_check);
                m_check = 0;
                auto body = std::move(m_body);
                m_body = nullptr;
                realiser().Sync();
                body(*w);
                // The body's own turns of the loop may have taken the wake-up
                // that tells the window's loop its run has ended.
                app().InterruptWait();
            },
            50ms);
    }
    /** The client's reading of the installer window, after its steps; the loop turns meanwhile. */
    std::vector<Found> Read(const std::string& steps = {})
    {
        std::string error;
        platform::ChildProcess user;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("frame", "dialog")", steps, user, error, "Kelvanor Update"))
            << error;
        bool ended = true;
        const std::string out = kvtest::FinishAtspiUser(user, [this] { RunFor(20ms); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }
    /** The name of the node that has the keyboard, or "" when none has. */
    static std::string FocusedName(const std::vector<Found>& report)
    {
        for (const Found& f : report)
            if (f.kind == "node" && f.Has("focused"))
                return f.name;
        return "";
    }
    /** A browser of the test's table that outlives the quit request the wait sends it. */
    void StartBrowser()
    {
        const std::string name = "kv-upgrade-atspi-" + std::to_string(::getpid());
        const std::string program = m_root + "/" + name;
        std::filesystem::copy_file("/bin/sh", program);
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        m_table = QVBrowserTable({{"com.example.Browser", {{program, {name}, ".config/browser", "Browser"}}}});
        platform::SpawnOptions options;
        options.argv = {program, "-c", "trap '' TERM; i=0; while [ $i -lt 240 ]; do sleep 0.5; i=$((i+1)); done"};
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, m_browser, error)) << error;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (m_table.RunningProcesses("com.example.Browser").empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(m_table.RunningProcesses("com.example.Browser").empty())
            << "the test's browser did not show in the process table within 10 s";
    }

    std::string m_python;
    std::string m_root;
    kvtest::ScopedEnv m_env;
    QVBrowserTable m_table{std::vector<QVBrowserEntry>{}};
    platform::ChildProcess m_browser;
    platform::TimerId m_watchdog = 0;
    platform::TimerId m_check = 0;
    std::function<void(Window&)> m_body;
};

TEST_F(UpgradeWindowAccessibilityTest, InstallationModeNamesEveryControlTabReachesEachButtonAndCancelRefuses)
{
    std::vector<Found> first;
    std::vector<std::string> focusedAfterTab;
    std::vector<Found> cancelled;
    OnceShown([&](Window& w) {
        first = Read();
        EXPECT_TRUE(kvtest::GiveKeyboard(Xid(w), [this] { RunFor(20ms); }));
        for (int i = 0; i < 3; ++i) {
            Responder* before = w.FirstResponder();
            Xdotool({"key", "Tab"});
            EXPECT_TRUE(RunUntil([&] { return w.FirstResponder() != before; }, 10s)) << "Tab number " << i + 1
                                                                                     << " moved the keyboard";
            focusedAfterTab.push_back(FocusedName(Read()));
        }
        cancelled = Read(R"({"do": "click", "role": "push button", "name": "Cancel"})");
    });
    EXPECT_EQ(UpgradeWindow::DoModalWithDMG(std::make_shared<platform::PlatformString>(m_root + "/new.dmg"),
                                            std::make_shared<platform::PlatformString>("9.0.0")),
              0)
        << "Cancel pressed through its action is a refusal";

    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().kind, "window");
    EXPECT_EQ(first.front().name, "Kelvanor Update");
    struct Case
    {
        const char* role;
        const char* name;
        bool focused;
    };
    const Case cases[] = {
        {"push button", "Install", true},
        {"push button", "Cancel", false},
        {"push button", "Later", false},
        {"animation", "Update progress", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found* f = kvtest::FindAtspiNode(first, "node", c.role, c.name);
        ASSERT_NE(f, nullptr) << kvtest::DumpAtspiReport(first);
        EXPECT_TRUE(f->Has("showing"));
        EXPECT_EQ(f->Has("focused"), c.focused) << "the window opens with Install focused";
        if (std::string(c.role) == "push button") {
            EXPECT_TRUE(f->CanDo("click")) << f->actions;
            EXPECT_TRUE(f->Has("enabled"));
            EXPECT_TRUE(f->Has("focusable"));
        }
    }
    // The message is read out as it is shown: the versions and what the update closes.
    bool message = false;
    for (const Found& f : first)
        if (f.kind == "node" && f.role == "label" && f.name.find("Version 9.0.0 is available") == 0)
            message = f.name.find("Safari, Firefox and Chrome") != std::string::npos;
    EXPECT_TRUE(message) << kvtest::DumpAtspiReport(first);
    // The waiting text is hidden until Install.
    for (const Found& f : first) {
        if (f.kind == "node" && f.name.find("Waiting") == 0) {
            EXPECT_FALSE(f.Has("showing")) << f.name;
        }
    }

    EXPECT_EQ(focusedAfterTab, (std::vector<std::string>{"Later", "Cancel", "Install"}));
    const Found* step = nullptr;
    for (const Found& f : cancelled)
        if (f.kind == "step")
            step = &f;
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->states, "ok");
}

TEST_F(UpgradeWindowAccessibilityTest, LaterPressedThroughItsActionPostponesTheVersion)
{
    std::vector<Found> report;
    OnceShown([&](Window&) { report = Read(R"({"do": "click", "role": "push button", "name": "Later"})"); });
    EXPECT_EQ(UpgradeWindow::DoModalWithDMG(std::make_shared<platform::PlatformString>(m_root + "/new.dmg"),
                                            std::make_shared<platform::PlatformString>("9.0.0")),
              -1);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back().kind, "step");
    EXPECT_EQ(report.back().states, "ok");
    CMacUserDefaults defaults(kQvMainDefaultsId);
    ZotTermErr err;
    CStringW text;
    defaults.Load(err, text);
    EXPECT_EQ(QvUnicodeToUtf8(defaults.GetString(u"IgnoreNewVer", u"<unset>")).GetString(), std::string("9.0.0"));
}

TEST_F(UpgradeWindowAccessibilityTest, WaitOnlyModeNamesItsButtonAndItsActionStartsTheWaitThatIsReadOut)
{
    StartBrowser();
    std::vector<Found> report;
    bool waiting = false;
    OnceShown([&](Window& w) {
        report = Read(R"({"do": "click", "role": "push button", "name": "Update"}, )"
                      R"({"do": "walk", "until": {"role": "label", "name": "Waiting for the programs to quit...", )"
                      R"("state": "showing"}})");
        waiting = !FindView(*w.ContentView(), "waiting")->IsHidden();
        // The browser gone, the wait the action started ends the run by itself.
        platform::ExitStatus status;
        std::string error;
        m_browser.WaitFor(0ms, true, status, error);
    });
    EXPECT_EQ(UpgradeWindow::DoModalWaitForAppsOnly(), 1) << "the wait Update started did not end with the browser";

    ASSERT_FALSE(report.empty());
    const Found* update = kvtest::FindAtspiNode(report, "node", "push button", "Update");
    ASSERT_NE(update, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(update->Has("focused")) << "the window opens with its one button focused";
    EXPECT_TRUE(update->CanDo("click"));
    const Found* later = kvtest::FindAtspiNode(report, "node", "push button", "Later");
    EXPECT_TRUE(later == nullptr || !later->Has("showing")) << "Later is shown in wait-only mode without Option";
    const Found* cancel = kvtest::FindAtspiNode(report, "node", "push button", "Cancel");
    ASSERT_NE(cancel, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(cancel->Has("showing")) << "wait-only mode offers a way out";
    bool message = false;
    for (const Found& f : report)
        if (f.kind == "node" && f.role == "label" && f.name.find("Kelvanor") != std::string::npos && f.Has("showing"))
            message = true;
    EXPECT_TRUE(message) << kvtest::DumpAtspiReport(report);

    // Pressed, it waits for the browser: the waiting text and the progress are read out, Update is off.
    EXPECT_TRUE(waiting);
    const Found* progress = kvtest::FindAtspiNode(report, "again", "animation", "Update progress");
    ASSERT_NE(progress, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(progress->Has("showing"));
    const Found* text = kvtest::FindAtspiNode(report, "again", "label", "Waiting for the programs to quit...");
    ASSERT_NE(text, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(text->Has("showing"));
    const Found* off = kvtest::FindAtspiNode(report, "again", "push button", "Update");
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->Has("enabled"));
}

TEST_F(UpgradeWindowAccessibilityTest, WaitOnlyCancelPressedWhileWaitingEndsTheWaitAsARefusal)
{
    StartBrowser(); // it outlives the quit request, so only Cancel can end the wait
    std::vector<Found> report;
    OnceShown([&](Window&) {
        report = Read(R"({"do": "click", "role": "push button", "name": "Update"}, )"
                      R"({"do": "walk", "until": {"role": "label", "name": "Waiting for the programs to quit...", )"
                      R"("state": "showing"}}, )"
                      R"({"do": "click", "role": "push button", "name": "Cancel"})");
    });
    EXPECT_EQ(UpgradeWindow::DoModalWaitForAppsOnly(), 0) << "Cancel while waiting answers a refusal";
    EXPECT_EQ(Upgrade(), nullptr) << "the window is gone after Cancel";

    ASSERT_FALSE(report.empty());
    const Found* cancel = kvtest::FindAtspiNode(report, "again", "push button", "Cancel");
    ASSERT_NE(cancel, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(cancel->Has("showing"));
    EXPECT_TRUE(cancel->Has("enabled")) << "Cancel stays usable while Update is off";
    EXPECT_EQ(report.back().kind, "step");
    EXPECT_EQ(report.back().states, "ok");
}

} // namespace
