// The main window's scrolling panes as a screen reader meets them: a python3
// AT-SPI client reads every node of the window while it shows an identity's
// summary, its Person form, whose tables scroll inside each other, and the
// home page. A scroll pane is no
// stop of the keyboard (only the controls in it are), so none is announced
// as a focusable pane without a name, and reading them all leaves no GTK or
// ATK critical or warning in the log.

#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

#include "../gtk/IdentityWindowFixture.h"
#include "GtkLogCount.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;

class MainWindowPanesAccessibilityTest : public IdentityWindowTest
{
protected:
    MainWindowPanesAccessibilityTest() : IdentityWindowTest(u"Anne Park") {}

    void SetUp() override
    {
        IdentityWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
    }

    std::string m_python;
};

TEST_F(MainWindowPanesAccessibilityTest, NoScrollPaneIsAFocusableStopAndReadingThemLogsNothing)
{
    CQvIdentityViewPane& pane = OpenIdentity();
    // The views one after another, each read whole: the identity's summary,
    // its Person form (tables scrolling inside each other) and the home page.
    for (const char* view : {"summary", "Person", "home"}) {
        SCOPED_TRACE(view);
        if (std::string(view) == "Person") {
            pane.SelectGroupInstance(false, u"Person", false, CStringW());
            pane.Update(nullptr, 0x100, nullptr);
        } else if (std::string(view) == "home") {
            m_editor->ShowItem(Item::Home());
        }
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
