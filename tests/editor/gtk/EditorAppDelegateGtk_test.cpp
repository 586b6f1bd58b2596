// The main program's start on the X server, run as the program runs it
// (QvRunEditorApplication over a data folder of the test's own): the main
// window titled "Kelvanor" on the home item; without data the first-run
// screen, whose closing with still no data ends the program; and the main
// window's frame, moved with xdotool, stored in the program's defaults and
// taken again by the next start.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <unistd.h>

#include "EditorWindowFixture.h"
#include "MacKelvanorEditorAppDelegate.h"
#include "MacUserDefaults.h"
#include "QVBrowserTable.h"
#include "QVNotification.h"
#include "QVMacSettings.h"

namespace kvtest::editor {

using namespace std::chrono_literals;

/** The programs of the system, the running editor's name one of this test's own. */
struct EditorDirectory : QVProgramDirectory
{
    std::vector<std::string> BrowserCommand(const std::string&) const override { return {}; }
    std::string BundleIdForExecutable(const std::string&) const override { return {}; }
    bool IsBundleRunning(const std::string&) const override { return false; }
    std::string BrowserName(const std::string&) const override { return {}; }
    std::string TrayAppPath() const override { return QvTrayAppPath(); }
    std::string ServiceNameForApp(const std::string& appName) const override
    {
        return appName == kQVEditor ? "kv-test-editor-gtk-" + std::to_string(::getpid()) : std::string();
    }
};

class EditorAppDelegateGtkTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ReloadDefaults();
        m_directoryBefore = QvProgramDirectory();
        QvSetProgramDirectory(&m_directory);
    }
    void TearDown() override
    {
        QvSetProgramDirectory(m_directoryBefore);
        if (m_step != 0)
            app().Loop().CancelTimer(m_step);
        if (m_watchdog != 0)
            app().Loop().CancelTimer(m_watchdog);
        EditorWindowTest::TearDown();
    }

    /** The program's defaults as the next start reads them from disk. */
    static void ReloadDefaults()
    {
        ZotTermErr err;
        CStringW errText;
        QvEditorUserDefaults().Load(err, errText);
    }
    void Login(const CStringW& name)
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                                 g_Settings.GetRootUserDataDir(), u"https://example.org/", u"me",
                                                 u"pw", CStringW(), false, false, CStringW(), err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    /**
     * Runs the program; once when() holds (checked on the program's own
     * loop), body runs there. A program still running after a minute is
     * ended, failing the test.
     */
    void RunProgram(std::function<bool()> when, std::function<void()> body)
    {
        bool done = false;
        m_step = app().Loop().AddTimer(
            50ms,
            [&] {
                if (done || !when())
                    return;
                done = true;
                body();
            },
            50ms);
        m_watchdog = app().Loop().AddTimer(60s, [] {
            ADD_FAILURE() << "the program was still running after a minute";
            App().Terminate();
        });
        EXPECT_EQ(QvRunEditorApplication({"kelvanor"}), 0);
        app().Loop().CancelTimer(m_step);
        app().Loop().CancelTimer(m_watchdog);
        m_step = m_watchdog = 0;
        EXPECT_TRUE(done) << "the program ended before its window came";
    }
    /** The main window once it is on the screen, else null. */
    Window* MainWindow()
    {
        for (Window* w : app().Windows())
            if (w->FrameAutosaveName() == MacKelvanorEditorAppDelegate::kFrameAutosaveName && w->IsVisible() &&
                realiser().PaintCount(*w) > 0)
                return w;
        return nullptr;
    }
    /** A shown window that is not the main window (the first-run screen). */
    Window* OtherWindow()
    {
        for (Window* w : app().Windows())
            if (w->FrameAutosaveName().empty() && w->IsVisible() && realiser().PaintCount(*w) > 0)
                return w;
        return nullptr;
    }

    EditorDirectory m_directory;
    const QVProgramDirectory* m_directoryBefore = nullptr;
    platform::TimerId m_step = 0;
    platform::TimerId m_watchdog = 0;
};

TEST_F(EditorAppDelegateGtkTest, TheStartShowsTheMainWindowOnTheHomeItemAndItsFrameComesBackAtTheNextStart)
{
    Login(u"Bank");
    std::string stored;
    Rect moved;
    RunProgram([&] { return MainWindow() != nullptr; },
               [&] {
                   Window& w = *MainWindow();
                   realiser().Sync();
                   const std::string id = Xid(w);
                   EXPECT_NE(XProp(id, "WM_NAME").find("\"Kelvanor\""), std::string::npos) << XProp(id, "WM_NAME");
                   EXPECT_GE(w.ContentRect().Width(), 600);
                   EXPECT_GE(w.ContentRect().Height(), 400);
                   auto* delegate = dynamic_cast<MacKelvanorEditorAppDelegate*>(App().Delegate());
                   ASSERT_NE(delegate, nullptr);
                   ASSERT_NE(delegate->mainWindow(), nullptr);
                   EXPECT_EQ(delegate->mainWindow()->GetRootItem().GetType(), Item::enType_Home);
                   EXPECT_EQ(delegate->mainWindow()->GetRightPane(), &delegate->mainWindow()->InfoPane())
                       << "the home item's page";
                   const Screenshot shot = TakeScreenshot(w, "started");
                   EXPECT_GT(shot.Colours(), 8u) << "the window is drawn";

                   // The user moves the window: the model follows, and so does its stored frame.
                   Xdotool({"windowmove", "--sync", id, "130", "90"});
                   EXPECT_TRUE(RunUntil([&] {
                       const WinInfo info = XWinInfo(id);
                       return info.x == 130 && info.y == 90 && w.ContentRect().MinX() == 130;
                   })) << XWinInfo(id).x << ", " << XWinInfo(id).y << " model " << w.ContentRect().MinX() << ", "
                       << w.ContentRect().MaxY();
                   moved = w.Frame();
                   w.PerformClose(); // the last window: the program ends
               });
    EXPECT_TRUE(app().IsTerminated());

    // On disk, under the window's name.
    CMacUserDefaults file(u"com.tandrel.kelvanor");
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(file.Load(err, errText)) << Utf8Of(errText);
    stored = Utf8Of(file.GetString(u"NSWindow Frame Kelvanor Editor", CStringW()));
    const std::string expected = std::to_string(long(moved.MinX())) + " " + std::to_string(long(moved.MinY())) + " ";
    EXPECT_EQ(stored.rfind(expected, 0), 0u) << stored << " for a frame at " << moved.MinX() << ", " << moved.MinY();

    // The next start takes it again, on the screen too (the defaults read
    // from disk as a new process reads them).
    ReloadDefaults();
    RunProgram([&] { return MainWindow() != nullptr; },
               [&] {
                   Window& w = *MainWindow();
                   EXPECT_EQ(w.Frame(), moved);
                   realiser().Sync();
                   const std::string id = Xid(w);
                   EXPECT_TRUE(RunUntil([&] {
                       const WinInfo info = XWinInfo(id);
                       return info.x == 130 && info.y == 90;
                   })) << XWinInfo(id).x << ", " << XWinInfo(id).y;
                   TakeScreenshot(w, "restarted");
                   w.PerformClose();
               });
}

TEST_F(EditorAppDelegateGtkTest, WithoutDataTheFirstRunScreenShowsAndClosingItWithStillNoDataEndsTheProgram)
{
    ASSERT_TRUE(QVMacSettings::sharedInstance().isEmptyData());
    bool mainShown = false;
    RunProgram([&] { return OtherWindow() != nullptr; },
               [&] {
                   Window& screen = *OtherWindow();
                   realiser().Sync();
                   TakeScreenshot(screen, "first-run");
                   auto* delegate = dynamic_cast<MacKelvanorEditorAppDelegate*>(App().Delegate());
                   ASSERT_NE(delegate, nullptr);
                   EXPECT_FALSE(delegate->editorStarted());
                   platform::ui::MenuItem preferences("Preferences...", "showPreferences:");
                   EXPECT_EQ(delegate->ValidateMenuItem(preferences), std::optional<bool>(false));
                   mainShown = MainWindow() != nullptr;
                   screen.PerformClose();
                   App().InterruptWait();
               });
    EXPECT_FALSE(mainShown) << "the main window waits for the first-run screen";
    EXPECT_TRUE(app().IsTerminated()) << "closed with no data: the program ends";
    EXPECT_EQ(MainWindow(), nullptr);
}

} // namespace kvtest::editor
