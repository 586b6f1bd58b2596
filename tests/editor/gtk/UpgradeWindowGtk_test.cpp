// The update installer window on the X server: drawn where its message and
// buttons are, Install holding the keyboard, Tab walking every button, each
// button named for assistive technology, Escape cancelling, and Alt held
// with xdotool showing Later in wait-only mode. The browser it waits for is
// a real child process under a test table.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "GtkFixture.h"
#include "QVBrowserTable.h"
#include "QvStringTable.h"
#include "UpgradeWindow.h"
#include "process/Spawn.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedWindows.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"

namespace kvupgradegtk {

using kvtest::FindView;
using namespace platform::ui;
using namespace std::chrono_literals;

class UpgradeWindowGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        char pattern[] = "/tmp/kv-upgrade-gtk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_env.Set("HOME", m_root.c_str());
        m_env.Set("XDG_CONFIG_HOME", (m_root + "/config").c_str());
        UpgradeWindow::setBrowserTableForTesting(&m_table);
        // A window the keyboard could not end is closed, which ends either mode.
        m_watchdog = app().Loop().AddTimer(
            60s,
            [this] {
                if (Window* w = Upgrade())
                    w->PerformClose();
            },
            60s);
    }
    void TearDown() override
    {
        app().Loop().CancelTimer(m_watchdog);
        if (m_check != 0)
            app().Loop().CancelTimer(m_check);
        UpgradeWindow::setBrowserTableForTesting(nullptr);
        GtkTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    /** The installer window once it is up and painted, else null. */
    Window* Upgrade()
    {
        for (Window* w : app().Windows())
            if (w->Title() == "Kelvanor Update" && w->IsVisible())
                return w;
        return nullptr;
    }
    /** Runs body once, on the loop the window's own loop turns, as soon as the window is painted. */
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
            },
            50ms);
    }
    View* Focused(Window& w) { return dynamic_cast<View*>(w.FirstResponder()); }
    std::string AccessibleName(const View& v)
    {
        GtkWidget* widget = platform::ui::gtk::ControlWidget(realiser(), v);
        if (widget == nullptr)
            return "(no widget)";
        const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
        return name ? name : "";
    }
    void StartBrowser()
    {
        const std::string name = "kv-upgrade-gtk-" + std::to_string(::getpid());
        const std::string program = m_root + "/" + name;
        std::filesystem::copy_file("/bin/sleep", program);
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        m_table = QVBrowserTable({{"com.example.Browser", {{program, {name}, ".config/browser", "Browser"}}}});
        platform::SpawnOptions options;
        options.argv = {program, "120"};
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, m_browser, error)) << error;
        ASSERT_TRUE(RunUntil("the browser stand-in to be listed as running",
                             [&] { return !m_table.RunningProcesses("com.example.Browser").empty(); },
                             std::chrono::seconds(20)));
    }

    std::string m_root;
    kvtest::ScopedEnv m_env;
    QVBrowserTable m_table{std::vector<QVBrowserEntry>{}};
    platform::ChildProcess m_browser;
    platform::TimerId m_watchdog = 0;
    platform::TimerId m_check = 0;
    std::function<void(Window&)> m_body;
};

TEST_F(UpgradeWindowGtkTest, OpensWithInstallFocusedDrawsItsControlsAndTabWalksEveryButton)
{
    std::vector<std::string> walked;
    std::map<std::string, std::string> names;
    std::string focusedFirst;
    OnceShown([&](Window& w) {
        focusedFirst = Focused(w) ? Focused(w)->Identifier() : "";
        const kvtest::Screenshot shot = TakeScreenshot(w, "upgrade-window");
        EXPECT_EQ(shot.width, int(w.ContentRect().Width()));
        EXPECT_EQ(shot.height, int(w.ContentRect().Height()));
        const std::uint32_t ground = shot.At(2, 2);
        auto inkIn = [&](const View& v) {
            const Rect r = v.ConvertRectToView(v.Bounds(), nullptr);
            return shot.CountUnlike(ground, int(r.MinX()), shot.height - int(r.MaxY()), int(r.MaxX()),
                                    shot.height - int(r.MinY()), 40);
        };
        for (const char* id : {"message", "later", "cancel", "install"}) {
            SCOPED_TRACE(id);
            View* v = FindView(*w.ContentView(), id);
            ASSERT_NE(v, nullptr);
            EXPECT_GT(inkIn(*v), 30u) << "nothing drawn where the control is";
            if (id != std::string("message"))
                names[id] = AccessibleName(*v);
        }
        // The message runs over several lines: ink in its top and its lower half.
        View& message = *FindView(*w.ContentView(), "message");
        const Rect m = message.ConvertRectToView(message.Bounds(), nullptr);
        EXPECT_GT(shot.CountUnlike(ground, int(m.MinX()), shot.height - int(m.MaxY()), int(m.MaxX()),
                                   shot.height - int(m.MaxY()) + 16, 40),
                  10u);
        EXPECT_GT(shot.CountUnlike(ground, int(m.MinX()), shot.height - int(m.MidY()), int(m.MaxX()),
                                   shot.height - int(m.MinY()), 40),
                  10u);
        // The waiting row is hidden until Install: nothing between the message and the buttons.
        View& waiting = *FindView(*w.ContentView(), "waiting");
        EXPECT_TRUE(waiting.IsHidden());
        EXPECT_LT(inkIn(waiting), 5u);

        for (int i = 0; i < 3; ++i) {
            View* before = Focused(w);
            Xdotool({"key", "Tab"});
            RunUntil([&] { return Focused(w) != before; }, 10s);
            walked.push_back(Focused(w) ? Focused(w)->Identifier() : "");
        }
        Xdotool({"key", "Escape"});
    });
    EXPECT_EQ(UpgradeWindow::DoModalWithDMG(std::make_shared<platform::PlatformString>(m_root + "/new.dmg"),
                                            std::make_shared<platform::PlatformString>("9.0.0")),
              0);
    EXPECT_EQ(focusedFirst, "install");
    EXPECT_EQ(walked, (std::vector<std::string>{"later", "cancel", "install"}));
    EXPECT_EQ(names["install"], "Install");
    EXPECT_EQ(names["cancel"], "Cancel");
    EXPECT_EQ(names["later"], "Later");
}

TEST_F(UpgradeWindowGtkTest, WaitOnlyShowsLaterWhileAltIsHeldOnTheKeyboard)
{
    StartBrowser();
    std::vector<bool> laterHidden;
    OnceShown([&](Window& w) {
        auto& later = dynamic_cast<Button&>(*FindView(*w.ContentView(), "later"));
        laterHidden.push_back(later.IsHidden());
        Xdotool({"keydown", "Alt_L"});
        RunUntil([&] { return !later.IsHidden(); }, 10s);
        laterHidden.push_back(later.IsHidden());
        Xdotool({"keyup", "Alt_L"});
        RunUntil([&] { return later.IsHidden(); }, 10s);
        laterHidden.push_back(later.IsHidden());
        w.PerformClose();
    });
    EXPECT_EQ(UpgradeWindow::DoModalWaitForAppsOnly(), 0);
    EXPECT_EQ(laterHidden, (std::vector<bool>{true, false, true}));
}

} // namespace kvupgradegtk
