// The toolbar as a user of assistive technology meets it: a python3 AT-SPI
// client (tests/support/atspi_user.py) finds the browser window of this
// process, reads every node under it and presses a toolbar button by its
// name. Every control the toolbar shows is a node with its role and a name
// (a button's title, the product icon's, the search box's placeholder),
// and a press through AT-SPI does what a click does.

#include <gtest/gtest.h>

#include <algorithm>

#include "GtkFixture.h"
#include "QVBrowserToolbar.h"
#include "QvStringTable.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/SettingsHub.h"
#include "ui/Button.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Found = kvtest::AtspiFound;

// Re-exports the members it names with using-declarations, so a fixture that already derives from
// another base can hold the display helpers as a member and call them. The test framework does not
// run this object, so its owner must call SetUp and TearDown itself.
struct GtkHarness : kvtest::GtkTest
{
    using GtkTest::RunFor;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::TearDown;
    // The base leaves this pure virtual; the empty body makes the struct instantiable.
    void TestBody() override {}
};

class ToolbarAccessibilityTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so the failure
        // has to be checked here before going on.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_gtk.SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        g_Settings.SetAndSaveKelvanorTuned(true);
        QVInstallBrowserToolbars();
        QVBrowserConnection::installConnectorWindowSide();
        // Records command lines instead of launching them. The lambda captures this fixture, so
        // TearDown must put the previous opener back before the fixture is destroyed.
        m_openerBefore = QVBrowserConnection::setOpener(
            [this](const std::vector<std::string>& argv) { m_opened.push_back(argv); });
        m_window = std::make_unique<Window>(Rect(60, 500, 960, 80), kWindowTitled);
        m_window->SetTitle("Browser");
        m_window->SetContentView(std::make_shared<View>(Rect(0, 0, 960, 80)));
        m_toolbar = QVBrowserToolbar::create(m_window.get());
        ASSERT_NE(m_toolbar, nullptr);
        m_gtk.ShowAndWait(*m_window);
    }
    void TearDown() override
    {
        // Teardown mirrors SetUp in reverse: the toolbar was created on a raw pointer to the
        // window, so it is released first.
        m_toolbar.reset();
        m_window.reset();
        QVBrowserConnection::setOpener(m_openerBefore);
        QVBrowserConnection::uninstallConnectorWindowSide();
        QVUninstallBrowserToolbars();
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }

    // Runs the client against the window titled "Browser" with the given JSON steps and returns
    // its parsed report. Error entries and a client that does not end are non-fatal failures, so
    // the caller still gets whatever was read.
    std::vector<Found> ReadWith(const std::string& steps)
    {
        ChildProcess user;
        std::string error;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("frame")", steps, user, error, "Browser")) << error;
        bool ended = true;
        // The toolbar lives in this same process, so the loop is run in 20 ms slices while
        // waiting; otherwise the client's requests would go unanswered.
        const std::string out =
            kvtest::FinishAtspiUser(user, [this] { m_gtk.RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        // Gives work still queued by the press time to run before the caller looks at its effects.
        m_gtk.RunFor(std::chrono::milliseconds(100));
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }

    GtkHarness m_gtk;
    std::string m_python;
    std::unique_ptr<Window> m_window;
    std::shared_ptr<QVBrowserToolbar> m_toolbar;
    QVBrowserConnection::Opener m_openerBefore;
    std::vector<std::vector<std::string>> m_opened;
};

TEST_F(ToolbarAccessibilityTest, EveryControlIsNamedAndAButtonIsPressedByItsName)
{
    Button* editor = m_toolbar->button("editorButton");
    ASSERT_NE(editor, nullptr);
    const std::string editorName = editor->AccessibleName();
    // The pieces join into one JSON step: a button named Edit gives {"do": "click", "name":
    // "Edit"}.
    const std::vector<Found> report = ReadWith(R"({"do": "click", "name": ")" + editorName + R"("})");
    ASSERT_FALSE(report.empty());

    int controls = 0;
    for (const auto& v : m_toolbar->toolbarView()->Subviews()) {
        auto* control = dynamic_cast<Control*>(v.get());
        if (control == nullptr || v->IsHidden())
            continue;
        ++controls;
        SCOPED_TRACE(v->Identifier());
        const std::string name = control->AccessibleName();
        EXPECT_FALSE(name.empty()) << "a control without a name";
        std::string role = "push button";
        if (v.get() == m_toolbar->searchField())
            role = "text";
        // Name and role must match on the same node, so a label with a button's text does not
        // count.
        auto it = std::find_if(report.begin(), report.end(),
                               [&](const Found& f) { return f.kind == "node" && f.name == name && f.role == role; });
        // Fatal, because the checks below dereference the iterator.
        ASSERT_NE(it, report.end()) << "no " << role << " named \"" << name << "\"";
        EXPECT_TRUE(it->Has("showing"));
        EXPECT_TRUE(it->Has("enabled"));
        EXPECT_TRUE(it->Has("focusable")) << "reachable from the keyboard";
        if (role == "text") {
            EXPECT_TRUE(it->Has("editable"));
        } else {
            EXPECT_TRUE(it->CanDo("click")) << it->actions;
        }
    }
    // Keeps the loop from passing with few or no controls visited.
    EXPECT_GE(controls, 8);
    // Compares the whole record: exactly one launch, whose only argument is the editor's path.
    EXPECT_EQ(m_opened, std::vector<std::vector<std::string>>{{QVMacSettings::editorPath()}})
        << "pressing the editor button through AT-SPI starts the editor as a click does";
}

} // namespace
