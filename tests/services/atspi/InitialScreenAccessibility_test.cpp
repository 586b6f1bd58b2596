// The first-run screen as a user of assistive technology meets it: a python3
// AT-SPI client (tests/support/atspi_user.py) reads every page of the real
// window, presses the drawn choice and back buttons and the radio buttons
// through their actions, and reads each page again; the test holds what it
// read against the model's controls of that page.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "GtkFixture.h"
#include "MacInterfaceFile.h"
#include "QVInitialScreen.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "ui/gtk/GtkControls.h"
#include "zot-utf.h"

namespace {

using namespace platform;
using namespace platform::ui;
using Found = kvtest::AtspiFound;

/** One control as assistive technology should read it. */
struct ScreenControl
{
    std::string id, role, name;
};

/** The role the realisation gives a model control: the one of its class. */
std::string ScreenControlRole(const View& v)
{
    if (dynamic_cast<const SecureTextField*>(&v) != nullptr)
        return "password text";
    if (auto* f = dynamic_cast<const TextField*>(&v))
        return !f->IsEditable() && !f->IsBezeled() && !f->IsBordered() ? "label" : "text";
    if (auto* b = dynamic_cast<const Button*>(&v))
        switch (b->GetButtonType()) {
        case ButtonType::Switch: return "check box";
        case ButtonType::Radio: return "radio button";
        default: return "push button";
        }
    if (dynamic_cast<const ProgressIndicator*>(&v) != nullptr)
        return "progress bar";
    return "";
}

/** Every control the page now shows: widgets by their class, the drawn buttons as push buttons. */
void ScreenControls(View& v, std::vector<ScreenControl>& into)
{
    if (v.IsHidden())
        return;
    if (auto* drawn = dynamic_cast<QVInitialScreenContainerButton*>(&v)) {
        into.push_back({v.Identifier(), "push button", drawn->accessibleName()});
        return; // its pictures and texts are the button's
    }
    auto* c = dynamic_cast<Control*>(&v);
    if (c != nullptr && platform::ui::gtk::ControlWidgets::ShowsAsWidget(v) && !ScreenControlRole(v).empty())
        into.push_back({v.Identifier(), ScreenControlRole(v), c->AccessibleName()});
    for (const auto& sub : v.Subviews())
        ScreenControls(*sub, into);
}

/** The client's readings: the first of the window, then one per "walk" step. */
std::vector<std::vector<Found>> Readings(const std::vector<Found>& report)
{
    std::vector<std::vector<Found>> out(1);
    std::vector<Found> again;
    for (const Found& f : report) {
        if (f.kind == "node")
            out.front().push_back(f);
        else if (f.kind == "again")
            again.push_back(f);
        else if (f.kind == "step" && !again.empty())
            out.push_back(std::move(again)), again.clear();
    }
    return out;
}

class InitialScreenAccessibilityTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        char pattern[] = "/tmp/kv-first-run-atspi-XXXXXX";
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

    /** What each page shows, read from the model page by page; the screen is back on page 0 after. */
    std::map<std::string, std::vector<ScreenControl>> PagesOfModel(QVInitialScreen& s)
    {
        std::map<std::string, std::vector<ScreenControl>> pages;
        auto read = [&](const std::string& page) { ScreenControls(*s.window()->ContentView(), pages[page]); };
        read("choice");
        s.onChooseMP();
        read("master password");
        s.onChooseQVO();
        read("new account");
        s.onChooseQVOExisting();
        read("existing account");
        s.onChooseQVOCreateNew();
        s.performClick();
        RunFor(std::chrono::milliseconds(200));
        return pages;
    }

    /** Each control of the page is one node of its role and name, with the actions its role has. */
    static void ExpectPage(const std::string& page, const std::vector<ScreenControl>& want,
                           const std::vector<Found>& read)
    {
        SCOPED_TRACE(page);
        ASSERT_FALSE(want.empty());
        for (const ScreenControl& c : want) {
            SCOPED_TRACE(c.id + ": " + c.role + " \"" + c.name + "\"");
            EXPECT_FALSE(c.name.empty()) << "the model gives it no name";
            auto it = std::find_if(read.begin(), read.end(),
                                   [&](const Found& f) { return f.role == c.role && f.name == c.name; });
            ASSERT_NE(it, read.end()) << "no such node";
            EXPECT_TRUE(it->Has("showing"));
            if (c.role == "push button" || c.role == "check box" || c.role == "radio button") {
                EXPECT_TRUE(it->CanDo("click")) << it->actions;
            }
            if (c.role == "text" || c.role == "password text") {
                EXPECT_TRUE(it->Has("editable"));
            }
        }
        // Nothing of another page is read on this one.
        for (const Found& f : read) {
            if (f.role == "push button" || f.role == "text" || f.role == "password text" || f.role == "check box" ||
                f.role == "radio button") {
                EXPECT_TRUE(std::any_of(want.begin(), want.end(),
                                        [&](const ScreenControl& c) { return c.role == f.role && c.name == f.name; }))
                    << "a node of no control of the page: " << f.role << " \"" << f.name << "\"";
            }
        }
    }
    /** The one focused node of a reading. */
    static std::string Focused(const std::vector<Found>& read)
    {
        std::string focused;
        for (const Found& f : read)
            if (f.Has("focused"))
                focused += (focused.empty() ? "" : " | ") + f.role + " \"" + f.name + "\"";
        return focused;
    }

    std::string m_python;
    std::string m_folder;
    kvtest::ScopedEnv m_env;
    std::unique_ptr<QVInitialScreen> m_screen;
};

TEST_F(InitialScreenAccessibilityTest, EveryPageIsReadAndItsButtonsArePressedThroughAtSpi)
{
    m_screen = std::make_unique<QVInitialScreen>(0);
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(m_screen->load(MacInterfaceFolder(), err, errText));
    QVInitialScreen& s = *m_screen;
    RunFor(std::chrono::milliseconds(400));
    const std::map<std::string, std::vector<ScreenControl>> pages = PagesOfModel(s);
    ShowAndWait(*s.window());

    // Each press is followed by a new reading of the window, taken once the
    // page it opens has put the keyboard on its first control.
    auto walk = [](const std::string& role, const std::string& name) {
        return R"({"do": "walk", "until": {"role": ")" + role + R"(", "name": ")" + name +
               R"(", "state": "focused"}})";
    };
    auto click = [](const std::string& role, const std::string& name) {
        return R"({"do": "click", "role": ")" + role + R"(", "name": ")" + name + "\"}";
    };
    const std::string back = s.buttonBackMP->accessibleName();
    const std::string omnia = s.buttonOmnia->accessibleName();
    const std::string steps =
        click("push button", s.buttonDesktop->accessibleName()) + ", " +
        walk("password text", s.text("textMPCreateMasterPassword")->AccessibleName()) + ", " +
        click("push button", back) + ", " + walk("push button", omnia) + ", " + click("push button", omnia) + ", " +
        walk("text", s.text("textQVOCreateUserId")->AccessibleName()) + ", " +
        click("radio button", s.radioQVOExisting->AccessibleName()) + ", " +
        walk("text", s.text("textQVOExistingUserId")->AccessibleName());
    std::vector<int> pagesSeen;
    std::string error;
    platform::ChildProcess user;
    ASSERT_TRUE(kvtest::StartAtspiUser(m_python, R"("frame")", steps, user, error)) << error;
    bool ended = true;
    const std::string out = kvtest::FinishAtspiUser(
        user,
        [&] {
            RunFor(std::chrono::milliseconds(20));
            const int page = int(s.tabContol->IndexOfSelectedTabViewItem());
            if (pagesSeen.empty() || pagesSeen.back() != page)
                pagesSeen.push_back(page);
        },
        ended);
    ASSERT_TRUE(ended) << "the AT-SPI client did not end";
    const std::vector<Found> report = kvtest::ParseAtspiReport(out);
    ASSERT_FALSE(report.empty());
    for (const Found& f : report) {
        EXPECT_NE(f.kind, "error") << f.text;
        if (f.kind == "step") {
            EXPECT_EQ(f.states, "ok");
        }
    }
    EXPECT_EQ(report.front().kind, "window");
    EXPECT_EQ(report.front().name, s.window()->Title());

    // The presses went the way a user's clicks go: page 2, back, page 1, its second tab.
    EXPECT_EQ(pagesSeen, (std::vector<int>{0, 2, 0, 1})) << testing::PrintToString(pagesSeen);
    EXPECT_EQ(s.tabQVOCreate->IndexOfSelectedTabViewItem(), 1);
    EXPECT_EQ(s.radioQVOExisting->State(), kOnState);
    EXPECT_EQ(s.radioQVOCreateNew->State(), kOffState);

    const std::vector<std::vector<Found>> readings = Readings(report);
    ASSERT_EQ(readings.size(), 5u);
    const char* const order[] = {"choice", "master password", "choice", "new account", "existing account"};
    for (std::size_t i = 0; i < readings.size(); ++i)
        ExpectPage(order[i], pages.at(order[i]), readings[i]);

    // The keyboard is on the first control of each page: the drawn
    // recommended choice, then the first field of each page opened.
    EXPECT_EQ(Focused(readings[0]), "push button \"" + s.buttonOmnia->accessibleName() + "\"");
    EXPECT_EQ(Focused(readings[2]), Focused(readings[0])) << "back on the choice";
    EXPECT_EQ(Focused(readings[1]), "password text \"" + s.text("textMPCreateMasterPassword")->AccessibleName() + "\"");
    EXPECT_EQ(Focused(readings[3]), "text \"" + s.text("textQVOCreateUserId")->AccessibleName() + "\"");
    EXPECT_EQ(Focused(readings[4]), "text \"" + s.text("textQVOExistingUserId")->AccessibleName() + "\"");
    EXPECT_EQ(s.window()->FirstResponder(), s.text("textQVOExistingUserId"));
}

} // namespace
