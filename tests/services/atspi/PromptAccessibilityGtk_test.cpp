// The password prompts, the about panel and the alerts as a user of
// assistive technology meets them: a python3 AT-SPI client
// (tests/support/atspi_user.py) finds the window of this process on the
// accessibility bus, reads every node under it, sets text and presses
// buttons, while the test reads the outcome from the model.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>


#include "GtkFixture.h"
#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "PasswordRequestController.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "ui/Alert.h"
#include "ui/gtk/GtkControls.h"
#include "zot-utf.h"

namespace {

using namespace platform;
using namespace platform::ui;

struct Hook : ScriptedResponder
{
    std::function<void(Window&)> fn;
    std::optional<long> ModalWindow(Window& w) override
    {
        if (fn)
            fn(w);
        return std::nullopt;
    }
};

using Found = kvtest::AtspiFound;

/** Text as the client reports it: tabs and line breaks are spaces. */
std::string Flat(std::string s)
{
    for (char& c : s)
        if (c == '\t' || c == '\n')
            c = ' ';
    return s;
}

/** The role a control's accessible object has: the one of its model class. */
std::string RoleOf(const View& v)
{
    if (dynamic_cast<const SecureTextField*>(&v) != nullptr)
        return "password text";
    if (auto* f = dynamic_cast<const TextField*>(&v))
        return !f->IsEditable() && !f->IsBezeled() && !f->IsBordered() ? "label" : "text";
    if (auto* p = dynamic_cast<const PopUpButton*>(&v))
        return p->PullsDown() ? "push button" : "combo box";
    if (auto* b = dynamic_cast<const Button*>(&v))
        switch (b->GetButtonType())
        {
        case ButtonType::Switch: return "check box";
        case ButtonType::Radio: return "radio button";
        case ButtonType::Toggle:
        case ButtonType::PushOnPushOff: return "toggle button";
        default: return "push button";
        }
    if (dynamic_cast<const ImageView*>(&v) != nullptr)
        return "icon";
    if (dynamic_cast<const LevelIndicator*>(&v) != nullptr)
        return "level bar";
    return "";
}

/** What the model shows of a window's controls when it opens. */
struct Expected
{
    struct Control
    {
        std::string role, name;
        bool enabled = true;
        bool checked = false;
    };
    std::string title;
    Rect frame;   // with the title bar a window manager adds
    Rect content; // the X window's
    std::vector<Control> controls;
    std::map<std::string, std::shared_ptr<View>> views; // by identifier, kept past the window's end
};

void Collect(View& v, Expected& into)
{
    if (v.IsHidden())
        return;
    if (!v.Identifier().empty())
        into.views[v.Identifier()] = v.shared_from_this();
    auto* c = dynamic_cast<Control*>(&v);
    if (c != nullptr && platform::ui::gtk::ControlWidgets::ShowsAsWidget(v) && !RoleOf(v).empty())
    {
        auto* b = dynamic_cast<Button*>(&v);
        into.controls.push_back({RoleOf(v), dynamic_cast<ImageView*>(&v) != nullptr ? "" : Flat(c->AccessibleName()),
                                 c->IsEnabled(), b != nullptr && b->State() == kOnState});
    }
    for (const auto& sub : v.Subviews())
        Collect(*sub, into);
}

Expected ExpectedOf(Window& w)
{
    Expected e;
    e.title = w.Title();
    e.frame = w.Frame();
    e.content = w.ContentRect();
    Collect(*w.ContentView(), e);
    return e;
}

class AccessibilityGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        char pattern[] = "/tmp/kv-atspi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_env.Set("XDG_DATA_HOME", m_folder.c_str());
        m_env.Set("XDG_CONFIG_HOME", m_folder.c_str());
        std::filesystem::create_directories(m_folder + "/data");
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(CStringA((m_folder + "/data").c_str())), err));
    }
    void TearDown() override
    {
        app().Loop().CancelTimer(m_watchdog);
        app().SetScript(nullptr);
        g_Settings.Logoff(1, 1);
        QvSetSyncBusy(0);
        GtkTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }

    /** Starts the AT-SPI client on a plan (see atspi_user.py); it waits for the window itself. */
    void StartUser(const std::string& roles, const std::string& steps)
    {
        std::string error;
        ASSERT_TRUE(kvtest::StartAtspiUser(m_python, roles, steps, m_user, error)) << error;
        // A prompt the client could not answer is cancelled, so the test goes on.
        app().Loop().CancelTimer(m_watchdog);
        m_watchdog = app().Loop().PostDelayed(
            [] {
                if (Window* w = App().ModalWindow()) {
                    ADD_FAILURE() << "the prompt was still open 45 s after the AT-SPI client started; the test "
                                     "cancels it";
                    App().PostEvent(Event::Key(EventType::KeyDown, w, "\x1b", kKeyCodeEscape, 0));
                }
                GList* tops = gtk_window_list_toplevels();
                for (GList* l = tops; l != nullptr; l = l->next)
                    if (GTK_IS_MESSAGE_DIALOG(l->data)) {
                        ADD_FAILURE() << "an alert was still open 45 s after the AT-SPI client started; the test "
                                         "answers it";
                        gtk_dialog_response(GTK_DIALOG(l->data), 0);
                    }
                g_list_free(tops);
            },
            std::chrono::seconds(45), CommonModes());
    }
    /** Waits for the client's end while the loop turns (it may still be asking); its report. */
    std::vector<Found> FinishUser()
    {
        bool ended = true;
        const std::string out =
            kvtest::FinishAtspiUser(m_user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        if (!ended)
            ADD_FAILURE() << "the AT-SPI client did not end";
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }

    /** Every control the model shows is a node with its role, name and state. */
    static void ExpectControls(const Expected& want, const std::vector<Found>& report)
    {
        for (const Expected::Control& c : want.controls)
        {
            SCOPED_TRACE(c.role + " \"" + c.name + "\"");
            auto it = std::find_if(report.begin(), report.end(), [&](const Found& f) {
                return f.kind == "node" && f.role == c.role && (c.role == "icon" || f.name == c.name);
            });
            ASSERT_NE(it, report.end()) << "no such node";
            EXPECT_EQ(it->Has("enabled"), c.enabled);
            EXPECT_TRUE(it->Has("showing"));
            if (c.role == "check box")
            {
                EXPECT_EQ(it->Has("checked"), c.checked);
            }
            if (c.role == "push button" || c.role == "check box")
            {
                EXPECT_NE(("," + it->actions + ",").find(",click,"), std::string::npos) << it->actions;
            }
            if (c.role == "text" || c.role == "password text")
            {
                EXPECT_TRUE(it->Has("editable"));
            }
        }
    }
    /** A window of the model: its frame stands in the middle of the screen's
     *  visible part, and the X window is where the model has its content. */
    static void ExpectCentred(const Found& window, const Expected& model)
    {
        ASSERT_EQ(window.extents.size(), 4u);
        const Rect visible = App().Screens().front().visibleFrame;
        EXPECT_NEAR(model.frame.MidX(), visible.MidX(), 1);
        EXPECT_NEAR(model.frame.MidY(), visible.MidY(), 1);
        const double screenTop = App().Screens().front().frame.MaxY();
        EXPECT_EQ(window.extents[0], std::lround(model.content.MinX()));
        EXPECT_EQ(window.extents[1], std::lround(screenTop - model.content.MaxY()));
        EXPECT_EQ(window.extents[2], std::lround(model.content.Width()));
        EXPECT_EQ(window.extents[3], std::lround(model.content.Height()));
    }
    /** A display's own window (an alert) stands in the middle of the 1280x1024 screen. */
    static void ExpectCentred(const Found& window)
    {
        ASSERT_EQ(window.extents.size(), 4u);
        const int x = window.extents[0], y = window.extents[1], w = window.extents[2], h = window.extents[3];
        EXPECT_NEAR(x + w / 2.0, 640, 1) << x << "," << y << " " << w << "x" << h;
        EXPECT_NEAR(y + h / 2.0, 512, 1) << x << "," << y << " " << w << "x" << h;
    }

    std::string m_python;
    std::string m_folder;
    kvtest::ScopedEnv m_env;
    ChildProcess m_user;
    TimerId m_watchdog = 0;
};

const std::string kSecret = "Alpha-pass-1";

TEST_F(AccessibilityGtkTest, PasswordPromptsAreReadFilledAndAnsweredThroughAtSpi)
{
    struct Case
    {
        unsigned mode;
        const char* name;
        std::string steps;
        bool accepted;
    };
    const std::string setPassword = R"({"do": "set", "role": "password text", "index": 0, "text": ")" + kSecret + "\"}";
    const Case cases[] = {
        {0, "ask", setPassword + R"(, {"do": "click", "name": "OK"})", true},
        {3, "ask-otp", setPassword + R"(, {"do": "click", "name": "OK"})", true},
        {1, "ask-mp", setPassword + R"(, {"do": "click", "name": "Cancel"})", false},
        {2, "create-mp",
         setPassword + R"(, {"do": "set", "role": "password text", "index": 1, "text": ")" + kSecret +
             R"("}, {"do": "click", "name": "Protect items that are not protected yet"}, {"do": "click", "name": "Cancel"})",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto hook = std::make_shared<Hook>();
        Expected want;
        hook->fn = [&](Window& w) { want = ExpectedOf(w); };
        app().SetScript(hook);
        StartUser(R"("frame", "dialog")", c.steps);
        CStringW typed = u"untouched";
        const bool accepted = PasswordRequestController::doModalWithParent(nullptr, c.mode, nullptr, typed);
        const std::vector<Found> report = FinishUser();
        ASSERT_FALSE(report.empty());
        ASSERT_EQ(report.front().kind, "window");
        EXPECT_EQ(report.front().name, want.title);
        ExpectCentred(report.front(), want);
        ExpectControls(want, report);

        // Each set text was taken by the model as typing is, and reads back as bullets only.
        std::vector<const Found*> steps;
        for (const Found& f : report)
        {
            if (f.kind == "step")
                steps.push_back(&f);
            EXPECT_EQ(f.name.find(kSecret), std::string::npos) << f.role;
            EXPECT_EQ(f.text.find(kSecret), std::string::npos) << f.role;
        }
        ASSERT_EQ(steps.size(), c.mode == 2 ? 4u : 2u);
        for (const Found* s : steps)
            EXPECT_EQ(s->states, "ok");
        // The entry's own bullets, one a character.
        EXPECT_EQ(g_utf8_strlen(steps[0]->text.c_str(), -1), glong(kSecret.size())) << steps[0]->text;
        EXPECT_EQ(std::count_if(steps[0]->text.begin(), steps[0]->text.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }), 0)
            << steps[0]->text;
        for (const char* id : {"password", "repeat"})
            if (auto it = want.views.find(id); it != want.views.end())
            {
                auto* field = dynamic_cast<TextField*>(it->second.get());
                ASSERT_NE(field, nullptr);
                EXPECT_EQ(field->StringValue(), kSecret) << id;
                EXPECT_GT(field->ChangeCount(), 0) << id << ": the delegate heard no change";
            }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(typed, c.accepted ? QvUtf8ToUnicode(CStringA(kSecret.c_str())) : CStringW(u"untouched"));
        if (c.mode == 2)
        {
            auto* protect = dynamic_cast<Button*>(want.views["protect"].get());
            ASSERT_NE(protect, nullptr);
            EXPECT_EQ(protect->State(), kOnState) << "the click reached the model's check box";
        }
    }
}

TEST_F(AccessibilityGtkTest, AboutPanelAndAlertAreReadAndAnsweredThroughAtSpi)
{
    QVAboutController about;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(about.load(MacInterfaceFolder(), err, errText));
    auto hook = std::make_shared<Hook>();
    Expected want;
    hook->fn = [&](Window& w) { want = ExpectedOf(w); };
    app().SetScript(hook);
    StartUser(R"("frame", "dialog")", R"({"do": "click", "name": "OK"})");
    app().RunModalForWindow(*about.window());
    std::vector<Found> report = FinishUser();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().name, want.title);
    ExpectControls(want, report);
    EXPECT_TRUE(about.window()->IsClosed()) << "OK closed the panel";

    // An alert run without a parent is the display's own dialog; its
    // buttons answer it and it stands in the middle of the screen.
    app().SetScript(nullptr);
    Alert alert;
    alert.SetMessageText("Replace the file?");
    alert.SetInformativeText("A file of that name exists.");
    alert.AddButton("Replace");
    alert.AddButton("Keep Both");
    alert.AddButton("Cancel");
    StartUser(R"("alert")", R"({"do": "click", "name": "Keep Both"})");
    EXPECT_EQ(alert.RunModal(), kAlertFirstButtonReturn + 1);
    report = FinishUser();
    ASSERT_FALSE(report.empty());
    ExpectCentred(report.front());
    for (const char* name : {"Replace", "Keep Both", "Cancel"})
        EXPECT_TRUE(std::any_of(report.begin(), report.end(),
                                [&](const Found& f) { return f.role == "push button" && f.name == name; }))
            << name;
    for (const char* text : {"Replace the file?", "A file of that name exists."})
        EXPECT_TRUE(std::any_of(report.begin(), report.end(),
                                [&](const Found& f) { return f.role == "label" && f.name == text; }))
            << text;
}

// The programs' start installs the prompts of the data model: a box it
// shows (here: no new master password while a synchronisation runs) is an
// alert on the screen, not a line in the trace.
TEST_F(AccessibilityGtkTest, DataModelErrorBoxIsShownByTheProgramsPrompts)
{
    QvInitMacModule();
    QvSetSyncBusy(1);
    StartUser(R"("alert")", R"({"do": "click", "name": "OK"})");
    CStringW typed = u"untouched";
    EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, kPasswordRequestNewMaster, nullptr, typed));
    const std::vector<Found> report = FinishUser();
    QvSetPromptService(nullptr);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().kind, "window");
    EXPECT_TRUE(std::any_of(report.begin(), report.end(), [](const Found& f) {
        return f.role == "label" && f.name.find("Can not set master password while sync is running") != std::string::npos;
    }));
    EXPECT_EQ(typed, CStringW(u"untouched"));
}

} // namespace
