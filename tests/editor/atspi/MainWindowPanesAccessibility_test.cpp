// The main window's scrolling panes as a screen reader meets them: a python3
// AT-SPI client reads every node of the window while it shows an identity's
// summary, its Person form, whose tables scroll inside each other, a
// contact, a bookmark and the home page. A scroll pane is no stop of the
// keyboard (only the controls in it are), so none is announced as a
// focusable pane without a name, and reading them all leaves no GTK or ATK
// critical or warning in the log.

#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

#include "../gtk/LoginWindowFixture.h"
#include "GtkLogCount.h"
#include "MacEditorIdentityPane.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;

/** The window with its own editors over an identity, a contact (an identity of its own kind) and a bookmark. */
class MainWindowPanesAccessibilityTest : public LoginWindowTest
{
protected:
    void SetUp() override
    {
        LoginWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        CStringW err;
        for (const CQvObjectName* person : {&m_identity, &m_contact})
            ASSERT_TRUE(g_Settings.CreateNewIdentity(*person, u"anne@example.com", u"United States", u"0", false, true,
                                                     nullptr, err))
                << Utf8Of(err);
        ASSERT_TRUE(g_Settings.CreateNewPasscard(m_bookmark, g_Settings.GetRootUserDataDir(),
                                                 u"https://example.net/news", CStringW(), CStringW(), CStringW(), true,
                                                 false, CStringW(), err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    const CQvObjectName m_identity{u"Anne Park", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF};
    const CQvObjectName m_contact{u"Ben Roe", QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT};
    const CQvObjectName m_bookmark{u"news", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK};
    std::string m_python;
};

TEST_F(MainWindowPanesAccessibilityTest, NoScrollPaneIsAFocusableStopAndReadingThemLogsNothing)
{
    Open();
    auto* identities = dynamic_cast<CQvIdentityViewPane*>(m_editor->IdentityEditor());
    ASSERT_NE(identities, nullptr);
    // The views one after another, each read whole: the identity's summary,
    // its Person form (tables scrolling inside each other), a contact, a
    // bookmark and the home page.
    struct View
    {
        const char* name;
        CQvViewPane* pane; // the right pane that shows it (null: the home page's)
    };
    const View views[] = {{"summary", identities},
                          {"Person", identities},
                          {"contact", identities},
                          {"bookmark", m_editor->LoginEditor()},
                          {"home", nullptr}};
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        const std::string name = view.name;
        if (name == "summary")
            m_editor->ShowItem(Item(m_identity));
        else if (name == "Person") {
            identities->SelectGroupInstance(false, u"Person", false, CStringW());
            identities->Update(nullptr, 0x100, nullptr);
        } else if (name == "contact")
            m_editor->ShowItem(Item(m_contact));
        else if (name == "bookmark")
            m_editor->ShowItem(Item(m_bookmark));
        else
            m_editor->ShowItem(Item::Home());
        if (view.pane != nullptr)
            ASSERT_EQ(m_editor->GetRightPane(), view.pane);
        Settle();

        kvtest::editor::GtkLogCount log;
        const std::vector<Found> report =
            kvtest::RunAtspiUser(m_python, R"("frame")", "", [this] { RunFor(std::chrono::milliseconds(20)); });
        ASSERT_FALSE(report.empty());
        std::size_t panes = 0, unnamed = 0;
        for (const Found& f : report) {
            if (f.kind != "node" || f.role != "scroll pane")
                continue;
            ++panes;
            unnamed += f.Has("focusable") && f.name.empty();
        }
        EXPECT_EQ(unnamed, 0u) << "focusable scroll panes without a name\n" << kvtest::DumpAtspiReport(report);
        EXPECT_GT(panes, 0u) << "the view scrolls in panes";
        // The controls are still there to be reached.
        const Found* first = nullptr;
        for (const Found& f : report)
            if (f.kind == "node" && (f.role == "text" || f.role == "push button") && f.Has("focusable") &&
                f.Has("showing"))
                first = first ? first : &f;
        EXPECT_NE(first, nullptr) << "no focusable control in the view";
        for (const std::string& line : log.heard)
            ADD_FAILURE() << "logged while the client read the window: " << line;
    }
}

} // namespace
