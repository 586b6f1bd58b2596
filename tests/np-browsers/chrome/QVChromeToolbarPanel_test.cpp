// The toolbar panel of a Chrome window, headless: the browser toolbar in its
// panel, where "updateNativeToolbar" puts it, and how it hides when another
// program comes to the front. The desktop is scripted through the UI
// layer's active-application report: this process, a stand-in browser (a
// child process whose executable the test's browser table takes for
// Chrome) and a third program; time runs on a manual clock.
#include "QVChromeToolbarPanel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "FrameManager.h"
#include "PasswordRequestController.h"
#include "QVBrowserToolbar.h"
#include "QVChromeEmbed.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "QVNotification.h"
#include "process/Spawn.h"
#include "support/RecordingScript.h"
#include "support/SettingsHub.h"
#include "ui/ActiveApplication.h"
#include "ui/Application.h"
#include "ui/Graphics.h"
#include "ui/Window.h"

namespace {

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
    std::vector<std::string> BrowserCommand(const std::string&) const override { return browserCommand; }
    std::string BundleIdForExecutable(const std::string& executable) const override
    {
        return executable == browserExecutable ? kQVChromeBundleId : std::string();
    }
    bool IsBundleRunning(const std::string&) const override { return false; }
    std::string BrowserName(const std::string&) const override { return {}; }
    std::string TrayAppPath() const override { return {}; }
    std::string browserExecutable;
    std::vector<std::string> browserCommand;
};

class ChromeToolbarPanelTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        platform::RunLoop::Current().SetClock(clock);
        SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        Application::ResetShared();
        App().SetScreens({{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1058), 1}});
        g_Settings.SetAndSaveKelvanorTuned(true);
        QvSetSyncBusy(0);

        // The browser stands in as a process of its own that sleeps.
        platform::SpawnOptions options;
        options.argv = {"sleep", "600"};
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, m_browser, error)) << error;
        for (int i = 0; i < 200 && ExecutableOf(m_browser.Pid()) == ExecutableOf(::getpid()); ++i)
            usleep(5000); // until the child has executed its program
        m_directory.browserExecutable = ExecutableOf(m_browser.Pid());
        QvSetProgramDirectory(&m_directory);
        QvSetBundleIdentifier(kQVChromeHostBundleId);
        QvSetChromeBrowserLauncher([this] { ++m_launches; });

        ReportActiveApplication(::getpid());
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
        ReportActiveApplication(0);
        std::string error;
        if (m_browser.Running())
            m_browser.Kill(SIGKILL, error);
        QvSetSyncBusy(0);
        StopHub();
        Application::ResetShared();
        SettingsHubTest::TearDown();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
    }

    void Advance(std::chrono::milliseconds d)
    {
        clock.Advance(d);
        platform::RunLoop::Current().RunInMode(platform::kDefaultMode, clock.Now());
    }
    /** Tab t1 of window 1 is active, and the extension has shown the toolbar. */
    QVChromeToolbarPanel& ShowToolbar()
    {
        EXPECT_TRUE(m_embed->addBrowser(u"t1", u"1", m_js));
        EXPECT_TRUE(m_embed->addFrame(u"t1", u"t1", true, u"https://a.example/", CStringW(u"complete"), m_js));
        m_embed->setActiveBrowserId(u"t1");
        m_embed->setActiveBrowserId(u"t1", u"1");
        EXPECT_TRUE(QvChromeUpdateNativeToolbar(0, 0, 40, 90));
        Advance(0ms);
        m_launches = 0; // the tab switch's leave, before anything was shown
        return Panel();
    }
    QVChromeToolbarPanel& Panel()
    {
        return static_cast<QVChromeNativeToolbar*>(m_embed->registeredToolbar(u"1"))->chromePanel();
    }
    int RectRequests()
    {
        int n = 0;
        for (const auto& call : m_js->Calls())
            n += call.method == u"ScheduleGetScreenRect";
        return n;
    }
    int BrowserPid() const { return int(m_browser.Pid()); }

    platform::ManualClock clock;
    BrowserDirectory m_directory;
    platform::ChildProcess m_browser;
    int m_launches = 0;
    std::unique_ptr<QVChromeEmbed> m_embed;
    CRefCountingPtr<kvtest::RecordingScript> m_js{new kvtest::RecordingScript};
};

TEST_F(ChromeToolbarPanelTest, TheFrontProgramIsThisProcessTheBrowserOrAnother)
{
    const struct
    {
        int pid;
        int kind;
    } cases[] = {{int(::getpid()), kQvFrontAppThisProgram}, {BrowserPid(), kQvFrontAppBrowser},
                 {1, kQvFrontAppOther}, {0, kQvFrontAppOther}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        ReportActiveApplication(c.pid);
        EXPECT_EQ(QVChromeToolbarPanel::activeAppType(), c.kind);
    }
}

TEST_F(ChromeToolbarPanelTest, TheToolbarSitsInAFloatingPanelWhereTheExtensionSays)
{
    // Before any window was active there is no toolbar to show.
    EXPECT_FALSE(QvChromeUpdateNativeToolbar(0, 0, 40, 90));
    for (Window* w : App().Windows())
        EXPECT_FALSE(w->IsVisible());

    QVChromeToolbarPanel& panel = ShowToolbar();
    auto* toolbar = static_cast<QVChromeNativeToolbar*>(m_embed->registeredToolbar(u"1"));
    ASSERT_NE(toolbar->toolbar(), nullptr) << "the toolbar's interface file was read";
    const Rect view = toolbar->toolbar()->toolbarView()->Frame();
    const Rect content = panel.ContentRect();
    // The toolbar sits 8 points in from every edge.
    EXPECT_EQ(view.origin.x, 8);
    EXPECT_EQ(view.origin.y, 8);
    EXPECT_EQ(content.Width(), view.Width() + 16);
    EXPECT_EQ(content.Height(), view.Height() + 16);
    // x = a2 - a0, top edge a3 - a1 below the top of the first screen.
    EXPECT_EQ(content.origin.x, 40);
    EXPECT_EQ(content.MaxY(), 1080 - 90);
    EXPECT_TRUE(panel.IsVisible());
    EXPECT_TRUE(panel.IsKeyWindow());
    EXPECT_EQ(panel.Level(), kFloatingWindowLevel);
    EXPECT_TRUE(panel.StyleMask() & kWindowNonactivatingPanel);
    EXPECT_EQ(toolbar->window(), toolbar->toolbar()->browserWindow());
    Responder* first = panel.FirstResponder();
    auto* editor = dynamic_cast<FieldEditor*>(first);
    Responder* search = toolbar->toolbar()->searchField();
    EXPECT_TRUE(first == search || (editor != nullptr && editor->Client() == search)) << "the search box has the keyboard";

    // Another place keeps the size; the tab is asked for its window at once,
    // then twice a second while the panel is key.
    EXPECT_EQ(RectRequests(), 1);
    ASSERT_TRUE(QvChromeUpdateNativeToolbar(100, 300, 500, 350));
    EXPECT_EQ(panel.ContentRect(), Rect(400, 1080 - 50 - content.Height(), content.Width(), content.Height()));
    EXPECT_EQ(RectRequests(), 2);
    Advance(499ms);
    EXPECT_EQ(RectRequests(), 2);
    Advance(1ms);
    EXPECT_EQ(RectRequests(), 3);
    Advance(500ms);
    EXPECT_EQ(RectRequests(), 4);

    // Leaving stops the timer.
    m_embed->registeredToolbar(u"1")->exitToolbar();
    EXPECT_FALSE(panel.IsVisible());
    EXPECT_FALSE(panel.hasPositionTimer());
    Advance(2s);
    EXPECT_EQ(RectRequests(), 4);
}

TEST_F(ChromeToolbarPanelTest, ThePanelHidesShortlyAfterTheBrowserOrAnotherProgramComesToTheFront)
{
    QVChromeToolbarPanel& panel = ShowToolbar();
    ASSERT_TRUE(panel.IsVisible());

    // The browser comes to the front: hidden after 0.1 s.
    ReportActiveApplication(BrowserPid());
    Advance(99ms);
    EXPECT_TRUE(panel.IsVisible());
    Advance(1ms);
    EXPECT_FALSE(panel.IsVisible());
    EXPECT_EQ(m_launches, 0) << "the browser is in front already";

    // Back within 0.1 s: the pending hide is cancelled.
    ASSERT_TRUE(QvChromeUpdateNativeToolbar(0, 0, 40, 90));
    ReportActiveApplication(::getpid());
    Advance(0ms);
    ReportActiveApplication(BrowserPid());
    Advance(60ms);
    ReportActiveApplication(::getpid());
    Advance(200ms);
    EXPECT_TRUE(panel.IsVisible());
    EXPECT_FALSE(panel.hasScheduledOrderOut());
    EXPECT_EQ(m_embed->activeBrowserId(), CStringW(u"t1"));

    // A third program: the active tab is cleared at once, the panel hides after 0.1 s.
    ReportActiveApplication(1);
    EXPECT_EQ(m_embed->activeBrowserId(), CStringW());
    EXPECT_TRUE(panel.IsVisible());
    Advance(100ms);
    EXPECT_FALSE(panel.IsVisible());
    EXPECT_EQ(panel.lastActiveAppType(), kQvFrontAppOther);
}

TEST_F(ChromeToolbarPanelTest, ThePanelHidesShortlyAfterASheetOnItEnds)
{
    QVChromeToolbarPanel& panel = ShowToolbar();
    // Sheets that leave the key where it is, so that only their end counts.
    Window sheet(Rect(0, 0, 200, 80), kWindowBorderless);
    Window elsewhere(Rect(500, 500, 300, 200), kWindowTitled);
    Window elsewhereSheet(Rect(0, 0, 200, 80), kWindowBorderless);

    // With the host in front the panel stays.
    App().BeginSheet(sheet, panel, [](long) {});
    App().EndSheet(sheet);
    EXPECT_TRUE(panel.hasScheduledOrderOut());
    Advance(200ms);
    EXPECT_TRUE(panel.IsVisible());

    // Shown over the browser, which stays in front (the panel does not activate the host).
    ReportActiveApplication(BrowserPid());
    Advance(100ms);
    Advance(100ms); // hidden, and the hide its loss of the key asked for has run too
    ASSERT_TRUE(QvChromeUpdateNativeToolbar(0, 0, 40, 90));
    Advance(0ms);
    ASSERT_TRUE(panel.IsVisible());
    ASSERT_FALSE(panel.hasScheduledOrderOut());
    App().BeginSheet(sheet, panel, [](long) {});
    Advance(200ms);
    EXPECT_TRUE(panel.IsVisible()) << "a sheet that is up keeps the panel";
    // Another window's sheet is none of the panel's business.
    App().BeginSheet(elsewhereSheet, elsewhere, [](long) {});
    App().EndSheet(elsewhereSheet);
    EXPECT_FALSE(panel.hasScheduledOrderOut());
    App().EndSheet(sheet);
    Advance(99ms);
    EXPECT_TRUE(panel.IsVisible());
    Advance(1ms);
    EXPECT_FALSE(panel.IsVisible());
    EXPECT_EQ(m_launches, 0);
}

TEST_F(ChromeToolbarPanelTest, WithAModalWindowOpenTheHostComesBackInsteadOfHiding)
{
    QVChromeToolbarPanel& panel = ShowToolbar();
    Window prompt(Rect(0, 0, 300, 120), kWindowTitled);
    App().BeginModalSession(prompt);
    App().SetActive(false);

    EXPECT_EQ(App().ModalWindow(), &prompt);
    ReportActiveApplication(BrowserPid());
    Advance(100ms);
    EXPECT_EQ(App().ModalWindow(), &prompt);
    EXPECT_TRUE(panel.IsVisible()) << "the panel stays behind the prompt";
    EXPECT_TRUE(App().IsActive()) << "the host brought itself to the front";
    EXPECT_TRUE(prompt.IsKeyWindow());
    EXPECT_TRUE(prompt.IsVisible());

    // A third program: the prompt is given up and closed, and the panel hides.
    ReportActiveApplication(1);
    Advance(100ms);
    Advance(0ms);
    EXPECT_FALSE(prompt.IsVisible());
    EXPECT_FALSE(panel.IsVisible());
}

TEST_F(ChromeToolbarPanelTest, HidingWithThisProgramInFrontAndNoKeyWindowBringsTheBrowserBack)
{
    QVChromeToolbarPanel& panel = ShowToolbar();
    ASSERT_EQ(QVChromeToolbarPanel::activeAppType(), kQvFrontAppThisProgram);
    panel.orderOutPanel();
    EXPECT_FALSE(panel.IsVisible());
    EXPECT_EQ(m_launches, 1);

    // By default the browser table's command is started.
    const std::string mark = Path("launched");
    m_directory.browserCommand = {"sh", "-c", "echo \"$0\" > " + mark, "--new-window"};
    QvSetChromeBrowserLauncher(nullptr);
    ASSERT_TRUE(QvChromeUpdateNativeToolbar(0, 0, 40, 90));
    panel.orderOutPanel();
    std::string said;
    for (int i = 0; i < 400 && said.empty(); ++i) {
        usleep(5000);
        std::ifstream in(mark);
        std::getline(in, said);
    }
    EXPECT_EQ(said, "--new-window");
}

/** The user's side of a new-master-password prompt: the extension shows the toolbar while it is up. */
struct ToolbarDuringPrompt : ScriptedResponder
{
    std::function<void()> onPrompt;
    int prompts = 0;
    signed char flagDuringPrompt = 0;
    std::optional<long> ModalWindow(Window&) override
    {
        if (++prompts > 1)
            return kModalResponseCancel; // never reached unless the abort failed
        flagDuringPrompt = QvGetSyncBusy();
        onPrompt();
        return std::nullopt; // the prompt waits; the panel's abort ends its run
    }
};

TEST_F(ChromeToolbarPanelTest, ShowingTheToolbarDuringANewMasterPasswordPromptLeavesTheSyncFlagClear)
{
    ShowToolbar();
    auto user = std::make_shared<ToolbarDuringPrompt>();
    App().SetScript(user);
    Window* prompt = nullptr;
    user->onPrompt = [&] {
        prompt = App().ModalWindow();
        QvChromeUpdateNativeToolbar(0, 0, 40, 90);
    };
    CStringW typed;
    EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, kPasswordRequestNewMaster, nullptr, typed));
    EXPECT_EQ(user->prompts, 1);
    EXPECT_EQ(user->flagDuringPrompt, 1) << "the prompt holds the flag while it is open";
    EXPECT_EQ(QvGetSyncBusy(), 0);
    EXPECT_NE(prompt, nullptr);
    EXPECT_EQ(App().ModalWindow(), nullptr);
    EXPECT_TRUE(Panel().IsKeyWindow());
}

} // namespace
