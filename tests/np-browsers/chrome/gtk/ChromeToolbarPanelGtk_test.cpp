// A Chrome window's toolbar panel on the X server, next to a second X client
// that plays the browser window: a GTK window of another process, which the
// test's browser table takes for Chrome. A window manager of the test's own
// (jwm) keeps the desktop's record of the active window, as every desktop
// does. Activating the browser's window with xdotool hides the panel after
// its delay; activating the panel keeps it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FrameManager.h"
#include "GtkFixture.h"
#include "QVBrowserToolbar.h"
#include "QVChromeEmbed.h"
#include "QVChromeToolbarPanel.h"
#include "QVNotification.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/Peer.h"
#include "support/RecordingScript.h"
#include "support/SettingsHub.h"
#include "ui/ActiveApplication.h"
#include "ui/Window.h"

namespace {

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;

std::string ExecutableOf(pid_t pid)
{
    char buffer[4096];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

/** The browser table of the test: one executable is Chrome, nothing else is a browser. */
class BrowserDirectory : public QVProgramDirectory
{
public:
    std::vector<std::string> BrowserCommand(const std::string&) const override { return {}; }
    std::string BundleIdForExecutable(const std::string& executable) const override
    {
        return executable == browserExecutable ? kQVChromeBundleId : std::string();
    }
    bool IsBundleRunning(const std::string&) const override { return false; }
    std::string BrowserName(const std::string&) const override { return {}; }
    std::string TrayAppPath() const override { return {}; }
    std::string browserExecutable;
};

/** The settings and the hub of the programs, set up inside a display test. */
struct Hub : kvtest::SettingsHubTest
{
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    void TestBody() override {}
};

class ChromeToolbarPanelGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        if (HasFatalFailure())
            return;
        m_hub.Up();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        g_Settings.SetAndSaveKelvanorTuned(true);
        QvSetSyncBusy(0);

        ASSERT_FALSE(kvtest::FindPeer("jwm").empty()) << "jwm is not installed; scripts/setup installs it";
        m_config = ::testing::TempDir() + "kv-chrome-panel-jwmrc";
        std::ofstream(m_config) << "<?xml version=\"1.0\"?>\n<JWM><FocusModel>click</FocusModel></JWM>\n";
        m_wm = Start({"jwm", "-f", m_config});
        ASSERT_TRUE(RunUntil([&] { return RootProperty("_NET_SUPPORTED").find("_NET_ACTIVE_WINDOW") != std::string::npos; },
                             20s))
            << "the window manager did not start";

        const std::string python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        m_browser = Start({python, "-c",
                           "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk\n"
                           "w = Gtk.Window(title='kv-chrome-browser'); w.set_default_size(600, 400)\n"
                           "w.move(0, 0); w.connect('destroy', Gtk.main_quit); w.show_all(); Gtk.main()\n"});
        SpawnOptions search;
        search.argv = {"xdotool", "search", "--sync", "--name", "^kv-chrome-browser$"};
        CaptureResult found;
        std::string error;
        ASSERT_TRUE(RunAndCapture(search, "", 1 << 16, std::chrono::seconds(20), found, error)) << error;
        m_browserWindow = found.output.substr(0, found.output.find('\n'));
        ASSERT_FALSE(m_browserWindow.empty());
        // The browser's window is the active one before the panel exists
        // (the window manager activates a new window whenever it maps it).
        Xdotool({"windowactivate", "--sync", m_browserWindow});
        ASSERT_TRUE(RunUntil([&] { return ActiveApplicationProcessId() == int(m_browser.Pid()); }, 10s));
        m_directory.browserExecutable = ExecutableOf(pid_t(m_browser.Pid()));
        QvSetProgramDirectory(&m_directory);
        QvSetBundleIdentifier(kQVChromeHostBundleId);
        QvSetChromeBrowserLauncher([this] { ++m_launches; });

        QvSetConnectorKind(QV_CONNECTOR_CHROME);
        QvInstallChromeToolbars();
        m_embed = std::make_unique<QVChromeEmbed>();
    }
    void TearDown() override
    {
        m_embed.reset();
        QvRemoveThreadFrameSets();
        QvUninstallChromeToolbars();
        QvSetConnectorKind(QV_CONNECTOR_NONE);
        QvSetChromeBrowserLauncher(nullptr);
        QvSetBundleIdentifier("");
        QvSetProgramDirectory(nullptr);
        std::string error;
        ExitStatus status;
        for (ChildProcess* c : {&m_browser, &m_wm})
            if (c->Running() && c->Kill(SIGTERM, error))
                c->WaitFor(5000ms, true, status, error);
        if (!m_config.empty())
            std::remove(m_config.c_str());
        QvSetSyncBusy(0);
        m_hub.Down();
        GtkTest::TearDown();
    }

    ChildProcess Start(const std::vector<std::string>& argv)
    {
        SpawnOptions options;
        options.argv = argv;
        options.stdoutMode = StreamMode::Null;
        ChildProcess child;
        std::string error;
        EXPECT_TRUE(Spawn(options, child, error)) << argv[0] << ": " << error;
        return child;
    }
    std::string RootProperty(const std::string& name)
    {
        SpawnOptions options;
        options.argv = {"xprop", "-root", name};
        CaptureResult result;
        std::string error;
        EXPECT_TRUE(RunAndCapture(options, "", 1 << 16, std::chrono::seconds(20), result, error)) << error;
        return result.output;
    }
    QVChromeToolbarPanel& Panel()
    {
        return static_cast<QVChromeNativeToolbar*>(m_embed->registeredToolbar(u"1"))->chromePanel();
    }

    Hub m_hub;
    std::string m_config;
    ChildProcess m_wm;
    ChildProcess m_browser;
    std::string m_browserWindow;
    BrowserDirectory m_directory;
    int m_launches = 0;
    std::unique_ptr<QVChromeEmbed> m_embed;
    CRefCountingPtr<kvtest::RecordingScript> m_js{new kvtest::RecordingScript};
};

TEST_F(ChromeToolbarPanelGtkTest, ActivatingTheBrowserHidesThePanelAndActivatingThePanelKeepsIt)
{
    ASSERT_TRUE(m_embed->addBrowser(u"t1", u"1", m_js));
    ASSERT_TRUE(m_embed->addFrame(u"t1", u"t1", true, u"https://a.example/", CStringW(u"complete"), m_js));
    m_embed->setActiveBrowserId(u"t1");
    m_embed->setActiveBrowserId(u"t1", u"1");
    ASSERT_TRUE(QvChromeUpdateNativeToolbar(0, 0, 40, 90));
    QVChromeToolbarPanel& panel = Panel();
    ASSERT_TRUE(RunUntil([&] { return panel.IsVisible() && realiser().PaintCount(panel) > 0; }));
    realiser().Sync();

    // The toolbar is drawn in the panel, 8 points in from every edge.
    const kvtest::Screenshot shot = TakeScreenshot(panel, "chrome-toolbar-panel");
    EXPECT_EQ(shot.width, int(panel.ContentRect().Width()));
    EXPECT_EQ(shot.height, int(panel.ContentRect().Height()));
    const std::uint32_t ground = shot.At(2, 2);
    EXPECT_GT(shot.CountUnlike(ground, 8, 8, shot.width - 8, shot.height - 8, 40), 100u) << "the toolbar is drawn";
    EXPECT_LT(shot.CountUnlike(ground, 0, 0, shot.width, 4, 40), size_t(shot.width)) << "the margin stays clear";

    // Activated from outside, the panel keeps its place in front.
    Xdotool({"windowactivate", "--sync", Xid(panel)});
    EXPECT_TRUE(RunUntil([&] { return panel.lastActiveAppType() == kQvFrontAppThisProgram; }, 10s));
    RunFor(300ms);
    EXPECT_TRUE(panel.IsVisible()) << "activating the panel keeps it";

    // The browser's window comes to the front: the hide waits for its delay.
    bool pendingWhenHeard = false;
    const ObserverToken token = NotificationCenter::Default().AddObserver(
        kActiveApplicationDidChangeNotification, kAnyObject, [&](const Notification&) {
            if (ActiveApplicationProcessId() == int(m_browser.Pid()))
                pendingWhenHeard = panel.IsVisible();
        });
    Xdotool({"windowactivate", "--sync", m_browserWindow});
    EXPECT_TRUE(RunUntil([&] { return !panel.IsVisible(); }, 10s)) << "the browser in front hides the panel";
    EXPECT_TRUE(pendingWhenHeard) << "the panel waits for its delay";
    EXPECT_EQ(QVChromeToolbarPanel::activeAppType(), kQvFrontAppBrowser);
    EXPECT_EQ(m_launches, 0) << "the browser is in front already";
    EXPECT_EQ(XWinInfo(Xid(panel)).mapState, "IsUnMapped");

    // Shown again and activated: it stays.
    ASSERT_TRUE(QvChromeUpdateNativeToolbar(0, 0, 40, 90));
    ASSERT_TRUE(RunUntil([&] { return panel.IsVisible(); }));
    Xdotool({"windowactivate", "--sync", Xid(panel)});
    EXPECT_TRUE(RunUntil([&] { return panel.lastActiveAppType() == kQvFrontAppThisProgram; }, 10s));
    RunFor(300ms);
    EXPECT_TRUE(panel.IsVisible());
    NotificationCenter::Default().RemoveObserver(token);
}

} // namespace
