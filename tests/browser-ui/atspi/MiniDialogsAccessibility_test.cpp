// The password generator and the matching-logins pop-up as a user of
// assistive technology meets them: a python3 AT-SPI client reads each
// panel while it shows, finds every control by a name that says what it
// is, and presses a button; the button does what a click does.

#include <gtest/gtest.h>

#include <set>

#include "GtkFixture.h"
#include "PasswordGenerator.h"
#include "SafariMatchingPasscardsWindow.h"
#include "browser-ui/LoginMenuFixture.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "ui/Pasteboard.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Found = kvtest::AtspiFound;

struct AtspiHarness : kvtest::GtkTest
{
    using GtkTest::RunFor;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::TearDown;
    void TestBody() override {}
};

class MiniDialogsAccessibilityTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_gtk.SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        m_window = std::make_unique<Window>(Rect(150, 250, 500, 360), kWindowTitled);
        m_window->SetTitle("Browser");
        m_window->SetContentView(std::make_shared<View>(Rect(0, 0, 500, 360)));
        m_button = std::make_shared<View>(Rect(20, 320, 90, 30));
        m_window->ContentView()->AddSubview(m_button);
        m_toolbars.window = m_window.get();
        QVBrowserConnection::setToolbarDirectory(&m_toolbars);
        QVBrowserConnection::installConnectorWindowSide();
        QvSetBrowserEmbedProxy(&m_embed);
        m_gtk.ShowAndWait(*m_window);
    }
    void TearDown() override
    {
        QvSetBrowserEmbedProxy(nullptr);
        QVBrowserConnection::uninstallConnectorWindowSide();
        QVBrowserConnection::setToolbarDirectory(nullptr);
        m_button.reset();
        m_window.reset();
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }

    /** Lets the client read the window with the title and take its steps; its report. */
    std::vector<Found> ReadWithUser(const std::string& title, const std::string& steps)
    {
        ChildProcess user;
        std::string error;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("window", "frame", "dialog")", steps, user, error, title))
            << error;
        bool ended = true;
        const std::string out =
            kvtest::FinishAtspiUser(user, [this] { m_gtk.RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }
    static const Found* Node(const std::vector<Found>& report, const std::string& name)
    {
        auto it = std::find_if(report.begin(), report.end(),
                               [&](const Found& f) { return f.kind == "node" && f.name == name; });
        return it != report.end() ? &*it : nullptr;
    }
    /**
     * Every control of the panel that shows has a name (the list's own scroll
     * panes aside; a combo box is named by its entry, where the text is typed).
     */
    static void ExpectEveryControlNamed(const std::vector<Found>& report)
    {
        static const std::set<std::string> controls = {"push button", "check box", "radio button", "text", "table", "tree table", "spin button", "level bar"};
        for (const Found& f : report) {
            if (f.kind == "node" && f.Has("showing") && controls.count(f.role) != 0) {
                EXPECT_FALSE(f.name.empty()) << "a " << f.role << " without a name at " << f.extents[0] << ","
                                             << f.extents[1];
            }
        }
    }

    AtspiHarness m_gtk;
    std::string m_python;
    kvtest::RecordingEmbed m_embed;
    kvtest::TestToolbars m_toolbars;
    std::unique_ptr<Window> m_window;
    std::shared_ptr<View> m_button;
};

TEST_F(MiniDialogsAccessibilityTest, GeneratorControlsAreNamedAndCopyCopies)
{
    ZotTermErr err;
    CStringW errText;
    std::shared_ptr<PasswordGenerator> generator = PasswordGenerator::load(CStringW(), err, errText);
    ASSERT_TRUE(generator) << kvtest::Printable(errText);
    generator->showAt(m_button.get());
    m_gtk.ShowAndWait(*generator->window());

    const std::vector<Found> report = ReadWithUser("Password Generator", R"({"do": "click", "name": "Copy"})");
    for (const char* name : {"Generated password", "Number of characters", "Number of characters up",
                             "Min number of digits down", "Min number of digits", "Capital letters",
                             "Small letters", "Digits", "Special characters", "Exclude similar characters",
                             "Hexadecimal 0-9, A-F", "Copy new generated password to clipboard", "Generate", "Fill",
                             "Copy", "Strength"})
        EXPECT_NE(Node(report, name), nullptr) << name;
    ExpectEveryControlNamed(report);
    const Found* list = Node(report, "Generated password");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role, "text");
    EXPECT_EQ(list->text, generator->passwordsList->StringValue());
    const Found* length = Node(report, "Number of characters");
    ASSERT_NE(length, nullptr);
    EXPECT_TRUE(length->Has("editable"));
    EXPECT_EQ(Pasteboard::General().StringForType(kStringPboardType), generator->passwordsList->StringValue())
        << "pressing Copy copied the password";
    generator->closeNow();
}

TEST_F(MiniDialogsAccessibilityTest, MatchPopUpControlsAreNamedAndFillFills)
{
    CPasscardMatchList list;
    list.AddMatch(CPasscardMatch(100, kvtest::Login(u"Bank"), true, false, true));
    list.AddMatch(CPasscardMatch(90, kvtest::Login(u"Mail"), true, false, true));
    const CQvObjectName none(CStringW(), 0, QV_OBJ_MODE_DEF);
    const CQvObjectName mail = kvtest::Login(u"Mail");
    ZotTermErr err;
    CStringW errText;
    std::shared_ptr<SafariMatchingPasscardsWindow> popup = SafariMatchingPasscardsWindow::load(CStringW(), err, errText);
    ASSERT_TRUE(popup) << kvtest::Printable(errText);
    popup->open(m_button.get(), &list, &none, &mail);
    m_gtk.ShowAndWait(*popup->window());

    const std::vector<Found> report = ReadWithUser("Kelvanor", R"({"do": "click", "name": "Fill Forms"})");
    for (const char* name : {"Matching logins", "Fill Empty Fields Only", "Fill Forms", "Fill & Submit", "Edit"})
        EXPECT_NE(Node(report, name), nullptr) << name;
    ExpectEveryControlNamed(report);
    ASSERT_EQ(m_embed.calls.size(), 1u);
    EXPECT_EQ(m_embed.calls[0].method, "runForm");
    EXPECT_EQ(QvEmbedString(m_embed.calls[0].request, kQvEmbedObjectFullName), u"Mail");
    EXPECT_FALSE(popup->isOpen()) << "filling closes the pop-up";
}

} // namespace
