// The first-run screen as a real GTK window under the test's X server: each
// page (both account tabs) is shown and saved as a screenshot, checked for
// its size, its dark ground and ink on its titles and buttons; the keyboard
// alone (xdotool Tab) reaches every control of a page; every control has a
// name for assistive technology; the choice buttons light up under the
// pointer; the screen's own loop and its modal run over a parent window end
// when the user, at the keyboard, has set something up.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <set>

#include "GtkFixture.h"
#include "QvPrompts.h"
#include "MacInterfaceFile.h"
#include "MacSharedMemory.h"
#include "QVInitialScreen.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/ScopedEnv.h"
#include "ui/gtk/GtkControls.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

using namespace platform::ui;

class InitialScreenGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        // The folders are set before the toolkit starts: its font loading reads
        // the environment from a thread of its own, which a later change would race.
        char pattern[] = "/tmp/kv-first-run-gtk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_env.Set("XDG_DATA_HOME", m_folder.c_str());
        m_env.Set("XDG_CONFIG_HOME", m_folder.c_str());
        GtkTest::SetUp();
        QvInitStringTable();
        std::filesystem::create_directories(m_folder + "/data");
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(CStringA((m_folder + "/data").c_str())), err));
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        // The session (the master password) lives in the shared segment.
        MacSharedMemory::sharedInstance().connectSharedData();
    }
    void TearDown() override
    {
        // Steps still waiting on the loop name this test: none may run in the next one.
        for (platform::TimerId id : m_posted)
            app().Loop().CancelTimer(id);
        m_posted.clear();
        m_screen.reset();
        g_Settings.Logoff(1, 1);
        QvSetSyncBusy(0);
        MacSharedMemory::sharedInstance().disconnectSharedData();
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

    /** The colour of the screenshot at a point of the window's base coordinates. */
    static std::uint32_t PixelAt(const kvtest::Screenshot& shot, Point inWindow)
    {
        return shot.At(int(inWindow.x), shot.height - 1 - int(inWindow.y));
    }
    /** Calls act once the screen's window (titled title) is the key window and painted. */
    void ActWhenShown(const std::string& title, std::function<void(Window&)> act)
    {
        m_posted.push_back(app().Loop().PostDelayed(
            [this, title, act] {
                Window* w = App().KeyWindow();
                if (w != nullptr && w->Title() == title && w->IsVisible() && realiser().XWindowOf(*w) != 0 &&
                    realiser().PaintCount(*w) > 0) {
                    act(*w);
                    return;
                }
                ActWhenShown(title, act);
            },
            std::chrono::milliseconds(100), CommonModes()));
    }
    /** Runs xdotool commands one after the other, a little apart, from the loop the screen runs. */
    void Play(std::vector<std::vector<std::string>> commands, std::size_t next = 0)
    {
        if (next >= commands.size())
            return;
        Xdotool(commands[next]);
        m_posted.push_back(app().Loop().PostDelayed([this, commands, next] { Play(commands, next + 1); },
                                                    std::chrono::milliseconds(300), CommonModes()));
    }
    /** Closes every window left open after 30 s, so a screen that does not end fails the test instead of hanging it. */
    void Watchdog()
    {
        m_watchdog = app().Loop().PostDelayed(
            [] {
                ADD_FAILURE() << "the screen did not end";
                if (Window* k = App().KeyWindow()) {
                    auto* r = dynamic_cast<View*>(k->FirstResponder());
                    while (r != nullptr && r->Identifier().empty())
                        r = r->Superview();
                    ADD_FAILURE() << "key window " << k->Title() << ", keyboard in " << (r ? r->Identifier() : "?");
                }
                for (Window* w : App().Windows())
                    if (w->IsVisible())
                        w->Close();
            },
            std::chrono::seconds(30), CommonModes());
    }

    std::string m_folder;
    kvtest::ScopedEnv m_env;
    std::unique_ptr<QVInitialScreen> m_screen;
    platform::TimerId m_watchdog = 0;
    std::vector<platform::TimerId> m_posted;
};

/** The screen's delegate: what it was told when the screen ended. */
struct EndWatcher : QVInitialScreenDelegate
{
    int calls = 0;
    bool result = false;
    std::string title;
    bool visible = false;
    void windowWillClose(Window* window, bool r) override
    {
        ++calls;
        result = r;
        title = window->Title();
        visible = window->IsVisible();
        masterPassword = QvUnicodeToUtf8(g_pSharedData->GetMasterPassword()).GetString();
    }
    std::string masterPassword;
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

TEST_F(InitialScreenGtkTest, TabReachesEveryControlOfTheExistingAccountAndMasterPasswordPages)
{
    struct Case
    {
        const char* page;
        std::function<void(QVInitialScreen&)> open;
        std::vector<const char*> controls;
    };
    const Case cases[] = {
        {"existing account",
         [](QVInitialScreen& s) {
             s.buttonOmnia->PerformClick();
             s.radioQVOExisting->PerformClick();
             s.checkQVOExistingMasterPasswordDiff->PerformClick();
         },
         {"radioQVOCreateNew", "radioQVOExisting", "textQVOExistingUserId", "textQVOExistingPassword",
          "checkQVOExistingMasterPasswordDiff", "textQVOExistingMasterPassword", "buttonQVOSync", "buttonBackQVO"}},
        {"master password only", [](QVInitialScreen& s) { s.buttonDesktop->PerformClick(); },
         {"textMPCreateMasterPassword", "textMPCreateVerifyMasterPassword", "buttonMPCreate", "buttonBackMP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        QVInitialScreen& s = Open(0);
        c.open(s);
        RunFor(std::chrono::milliseconds(400)); // the rows' animation
        const std::vector<std::string> round = TabRound(c.controls.size() + 2);
        const std::set<std::string> seen(round.begin(), round.end());
        for (const char* id : c.controls)
            EXPECT_TRUE(seen.count(id)) << id << " in " << testing::PrintToString(round);
        for (const std::string& id : round)
            EXPECT_TRUE(std::find(c.controls.begin(), c.controls.end(), id) != c.controls.end())
                << id << ": not a control of this page";
    }
}

TEST_F(InitialScreenGtkTest, ChoiceButtonsLightUpUnderThePointerAndAPressSendsTheirAction)
{
    QVInitialScreen& s = Open(0);
    Window& w = *s.window();
    // A place on each button's panel clear of its picture and texts.
    auto panelPoint = [](const QVInitialScreenContainerButton& b) {
        const Rect f = b.ConvertRectToView(b.Bounds(), nullptr);
        return Point{f.MinX() + 30, f.MinY() + 235};
    };
    const Point desktop = panelPoint(*s.buttonDesktop), omnia = panelPoint(*s.buttonOmnia);
    const Rect desktopFrame = s.buttonDesktop->ConvertRectToView(s.buttonDesktop->Bounds(), nullptr);
    const Point desktopMiddle{desktopFrame.MidX(), desktopFrame.MidY()};
    auto near = [](std::uint32_t got, int r, int g, int b) {
        return std::abs(int((got >> 16) & 0xFF) - r) <= 4 && std::abs(int((got >> 8) & 0xFF) - g) <= 4 &&
               std::abs(int(got & 0xFF) - b) <= 4;
    };
    auto move = [&](Point inWindow) {
        std::vector<std::string> args{"mousemove", "--sync"};
        for (const std::string& v : XPoint(w, inWindow))
            args.push_back(v);
        Xdotool(args);
    };
    struct Step
    {
        const char* what;
        Point pointer;
        int omniaState, desktopState;
        int omnia[3], desktop[3]; // the panels' fill colours in the screenshot
    };
    const Step steps[] = {
        {"pointer on the ground", Point{5, 5}, 0, 0, {44, 122, 123}, {78, 82, 86}},
        {"over this computer only", desktopMiddle, 0, 1, {44, 122, 123}, {92, 97, 102}},
        {"over the online account", omnia, 1, 0, {54, 144, 145}, {78, 82, 86}},
        {"back on the ground", Point{5, 5}, 0, 0, {44, 122, 123}, {78, 82, 86}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        move(step.pointer);
        ASSERT_TRUE(RunUntil([&] {
            return s.buttonOmnia->state() == step.omniaState && s.buttonDesktop->state() == step.desktopState;
        })) << s.buttonOmnia->state() << " " << s.buttonDesktop->state();
        RunFor(std::chrono::milliseconds(150));
        realiser().Sync();
        const kvtest::Screenshot shot = TakeScreenshot(w, std::string("first-run-hover-") + step.what);
        const std::uint32_t o = PixelAt(shot, omnia), d = PixelAt(shot, desktop);
        EXPECT_TRUE(near(o, step.omnia[0], step.omnia[1], step.omnia[2])) << std::hex << o;
        EXPECT_TRUE(near(d, step.desktop[0], step.desktop[1], step.desktop[2])) << std::hex << d;
    }

    // Pressed: its own picture; released inside: the action, page 2.
    move(desktopMiddle);
    Xdotool({"mousedown", "1"});
    ASSERT_TRUE(RunUntil([&] { return s.buttonDesktop->state() == 2; }));
    RunFor(std::chrono::milliseconds(150));
    realiser().Sync();
    const kvtest::Screenshot pressed = TakeScreenshot(w, "first-run-pressed");
    EXPECT_TRUE(near(PixelAt(pressed, desktop), 64, 67, 70)) << std::hex << PixelAt(pressed, desktop);
    EXPECT_EQ(s.tabContol->IndexOfSelectedTabViewItem(), 0) << "nothing before the release";
    Xdotool({"mouseup", "1"});
    ASSERT_TRUE(RunUntil([&] { return s.tabContol->IndexOfSelectedTabViewItem() == 2; }));
    EXPECT_EQ(w.FirstResponder(), s.text("textMPCreateMasterPassword"));
}

TEST_F(InitialScreenGtkTest, OwnLoopEndsWhenTheUserCreatesAMasterPasswordAndTellsTheDelegate)
{
    const std::string title = std::string(QvUnicodeToUtf8(CStringW(CLocalizedString(26900))).GetString());
    // The keyboard alone: to the second choice, Space, the password twice, Return.
    ActWhenShown(title, [&](Window& w) {
        const std::string xid = Xid(w);
        Play({{"key", "--window", xid, "Tab"},
              {"key", "--window", xid, "space"},
              {"type", "--window", xid, "Alpha-pass-1"},
              {"key", "--window", xid, "Tab"},
              {"type", "--window", xid, "Alpha-pass-1"},
              {"key", "--window", xid, "Return"}});
    });
    Watchdog();
    EndWatcher told;
    EXPECT_TRUE(QVInitialScreen::DoModalSelectPage(0, nullptr, &told));
    app().Loop().CancelTimer(m_watchdog);
    EXPECT_EQ(told.calls, 1);
    EXPECT_TRUE(told.result);
    EXPECT_EQ(told.title, title);
    EXPECT_TRUE(told.visible) << "a delegate is told before the window goes: the delegate takes it away";
    EXPECT_EQ(told.masterPassword, "Alpha-pass-1");
    EXPECT_EQ(std::string(QvUnicodeToUtf8(g_pSharedData->GetMasterPassword()).GetString()), "Alpha-pass-1");
}

TEST_F(InitialScreenGtkTest, ModalRunOverAParentEndsWithItsResult)
{
    Window parent(Rect(100, 100, 800, 600), kWindowTitled);
    parent.SetTitle("Kelvanor");
    ShowAndWait(parent);
    const std::string title = std::string(QvUnicodeToUtf8(CStringW(CLocalizedString(26900))).GetString());
    struct Case
    {
        const char* what;
        bool typed; // else the window is closed
    };
    for (const Case c : {Case{"closed", false}, Case{"master password created", true}}) {
        SCOPED_TRACE(c.what);
        bool wasModal = false;
        ActWhenShown(title, [&](Window& w) {
            wasModal = App().ModalWindow() == &w;
            if (!c.typed) {
                w.PerformClose();
                return;
            }
            // Opened on its page: the keyboard is in the first field.
            const std::string xid = Xid(w);
            Play({{"type", "--window", xid, "Alpha-pass-1"},
                  {"key", "--window", xid, "Tab"},
                  {"type", "--window", xid, "Alpha-pass-1"},
                  {"key", "--window", xid, "Return"}});
        });
        Watchdog();
        EndWatcher told;
        EXPECT_EQ(QVInitialScreen::DoModalSelectPage(2, &parent, &told), c.typed);
        app().Loop().CancelTimer(m_watchdog);
        EXPECT_TRUE(wasModal);
        EXPECT_EQ(told.calls, 0) << "over a parent the delegate is not told";
        EXPECT_EQ(App().ModalWindow(), nullptr);
        EXPECT_EQ(std::string(QvUnicodeToUtf8(g_pSharedData->GetMasterPassword()).GetString()),
                  c.typed ? "Alpha-pass-1" : "");
        for (Window* w : App().Windows())
            EXPECT_FALSE(w->Title() == title && w->IsVisible()) << "ordered out";
    }
}

} // namespace
