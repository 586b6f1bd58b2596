// The first-run screen as a real GTK window under the test's X server: each
// page (both account tabs) is shown and saved as a screenshot, checked for
// its size, its dark ground and ink on its titles and buttons; the keyboard
// alone (xdotool Tab) reaches every control of a page; every control has a
// name for assistive technology.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <set>

#include "GtkFixture.h"
#include "MacInterfaceFile.h"
#include "QVInitialScreen.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/ScopedEnv.h"
#include "ui/gtk/GtkControls.h"
#include "zot-utf.h"

namespace {

using namespace platform::ui;

class InitialScreenGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        char pattern[] = "/tmp/kv-first-run-gtk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_env.Set("XDG_DATA_HOME", m_folder.c_str());
        m_env.Set("XDG_CONFIG_HOME", m_folder.c_str());
        std::filesystem::create_directories(m_folder + "/data");
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(CStringA((m_folder + "/data").c_str())), err));
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    void TearDown() override
    {
        m_screen.reset();
        g_Settings.Logoff(1, 1);
        QvSetSyncBusy(0);
        GtkTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }

    QVInitialScreen& Open(unsigned page)
    {
        m_screen = std::make_unique<QVInitialScreen>(page);
        ZotTermErr err;
        CStringW text;
        EXPECT_TRUE(m_screen->load(MacInterfaceFolder(), err, text));
        RunFor(std::chrono::milliseconds(400)); // the rows' animation
        ShowAndWait(*m_screen->window());
        return *m_screen;
    }

    /** Saves the window and checks its size, its ground and ink on each named view. */
    void Shoot(const std::string& name, const std::vector<View*>& inked)
    {
        Window& w = *m_screen->window();
        RunFor(std::chrono::milliseconds(300));
        realiser().Sync();
        const kvtest::Screenshot shot = TakeScreenshot(w, name);
        ASSERT_EQ(shot.width, int(w.ContentRect().Width())) << name;
        ASSERT_EQ(shot.height, int(w.ContentRect().Height())) << name;
        // The ground is the screen's slate colour, right below the title.
        const std::uint32_t ground = shot.At(5, 60);
        const int r = (ground >> 16) & 0xFF, g = (ground >> 8) & 0xFF, b = ground & 0xFF;
        EXPECT_NEAR(r, 62, 6) << name;
        EXPECT_NEAR(g, 65, 6) << name;
        EXPECT_NEAR(b, 67, 6) << name;
        for (View* v : inked) {
            ASSERT_NE(v, nullptr) << name;
            const Rect f = v->ConvertRectToView(v->Bounds(), nullptr);
            const int x0 = int(f.MinX()), x1 = int(f.MaxX());
            const int y0 = shot.height - int(f.MaxY()), y1 = shot.height - int(f.MinY());
            EXPECT_GT(shot.CountUnlike(ground, x0, y0, x1, y1, 60), 20u) << name << ": nothing drawn on " << v->Identifier();
        }
    }

    /** The controls Tab visits from the first responder, once round. */
    std::vector<std::string> TabRound(std::size_t presses)
    {
        std::vector<std::string> seen;
        Window& w = *m_screen->window();
        for (std::size_t i = 0; i < presses; ++i) {
            Xdotool({"key", "--window", Xid(w), "Tab"});
            RunFor(std::chrono::milliseconds(120));
            if (auto* v = dynamic_cast<View*>(w.FirstResponder())) {
                // A field's editor stands for the field.
                View* owner = v;
                while (owner != nullptr && owner->Identifier().empty())
                    owner = owner->Superview();
                seen.push_back(owner != nullptr ? owner->Identifier() : "?");
            }
        }
        return seen;
    }

    std::string m_folder;
    kvtest::ScopedEnv m_env;
    std::unique_ptr<QVInitialScreen> m_screen;
};

TEST_F(InitialScreenGtkTest, EveryPageIsDrawnOnTheGroundWithItsTextsAndPictures)
{
    QVInitialScreen& s = Open(0);
    Shoot("first-run-choice", {s.text("labelTitle"), s.text("labelSelectMode"), s.buttonOmnia.get(),
                               s.imgOmnia.get(), s.text("labelOmniaTitle"), s.text("labelDesktopDescription"),
                               s.buttonBackQVO.get() == nullptr ? nullptr : s.buttonDesktop.get()});
    s.buttonOmnia->PerformClick();
    Shoot("first-run-new-account", {s.text("labelQVOCreateTitle"), s.radioQVOCreateNew.get(),
                                    s.text("labelQVOCreateUserId"), s.text("textQVOCreateUserId"),
                                    s.text("textQVOCreateVerifyMasterPassword"), s.buttonQVOCreate.get(),
                                    s.buttonBackQVO.get()});
    s.radioQVOExisting->PerformClick();
    Shoot("first-run-existing-account", {s.text("labelQVOExistingUserId"), s.text("textQVOExistingPassword"),
                                         s.buttonQVOSync.get(), s.text("labelQVOExistingMasterPasswordDiff")});
    s.buttonBackQVO->PerformClick();
    s.buttonDesktop->PerformClick();
    Shoot("first-run-master-password", {s.text("labelMPCreateTitle"), s.text("textMPCreateMasterPassword"),
                                        s.buttonMPCreate.get(), s.buttonBackMP.get()});
}

TEST_F(InitialScreenGtkTest, TabReachesEveryControlAndEachHasAName)
{
    QVInitialScreen& s = Open(0);
    EXPECT_EQ(s.window()->FirstResponder(), s.buttonOmnia.get());
    std::vector<std::string> round = TabRound(3);
    std::set<std::string> seen(round.begin(), round.end());
    EXPECT_TRUE(seen.count("buttonDesktop")) << testing::PrintToString(round);
    EXPECT_TRUE(seen.count("buttonOmnia")) << testing::PrintToString(round);
    // Space on the focused choice opens its page.
    while (s.window()->FirstResponder() != s.buttonOmnia.get())
        TabRound(1);
    Xdotool({"key", "--window", Xid(*s.window()), "space"});
    ASSERT_TRUE(RunUntil([&] { return s.tabContol->IndexOfSelectedTabViewItem() == 1; }));

    // The new-account page: every field, the box, the button, the radios and the way back.
    round = TabRound(14);
    seen = std::set<std::string>(round.begin(), round.end());
    for (const char* id : {"textQVOCreateUserId", "textQVOCreateEmail", "textQVOCreatePassword",
                           "textQVOCreateVerifyPassword", "checkQVOCreateMasterPasswordDiff",
                           "textQVOCreateMasterPassword", "textQVOCreateVerifyMasterPassword", "buttonQVOCreate",
                           "radioQVOCreateNew", "radioQVOExisting", "buttonBackQVO"})
        EXPECT_TRUE(seen.count(id)) << id << " in " << testing::PrintToString(round);

    // Names for assistive technology.
    for (View* v : std::vector<View*>{s.text("textQVOCreateUserId"), s.text("textQVOCreatePassword"),
                                      s.checkQVOCreateMasterPasswordDiff.get(), s.buttonQVOCreate.get(),
                                      s.radioQVOExisting.get()}) {
        GtkWidget* widget = platform::ui::gtk::ControlWidget(realiser(), *v);
        ASSERT_NE(widget, nullptr) << v->Identifier();
        const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
        EXPECT_TRUE(name != nullptr && name[0] != '\0') << v->Identifier();
    }
    const auto content = s.buttonBackQVO->AccessibleContent();
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->role, AccessibleRole::Button);
    EXPECT_EQ(content->name, "Back");
}

} // namespace
