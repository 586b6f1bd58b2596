// The main window's scrolling panes as a screen reader meets them: a python3
// AT-SPI client reads every node of the window while it shows an identity's
// Person form, whose tables scroll inside each other. A scroll pane is no
// stop of the keyboard (only the controls in it are), so none is announced
// as a focusable pane without a name, and reading them all leaves no GTK or
// ATK critical or warning in the log.

#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

#include "../gtk/IdentityWindowFixture.h"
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

/** Counts what the toolkits log as critical or as a warning while it lives. */
class LogCount
{
public:
    LogCount()
    {
        for (const char* domain : {"Gtk", "Gdk", "Atk", "GLib", "GLib-GObject", "atk-bridge"})
            m_handlers.emplace_back(domain, g_log_set_handler(domain,
                                                              GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                                              &LogCount::Heard, this));
    }
    ~LogCount()
    {
        for (const auto& [domain, id] : m_handlers)
            g_log_remove_handler(domain.c_str(), id);
    }
    std::vector<std::string> heard;

private:
    static void Heard(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self)
    {
        static_cast<LogCount*>(self)->heard.push_back(std::string(domain ? domain : "") + ": " + message);
    }
    std::vector<std::pair<std::string, guint>> m_handlers;
};

TEST_F(MainWindowPanesAccessibilityTest, NoScrollPaneIsAFocusableStopAndReadingThemLogsNothing)
{
    CQvIdentityViewPane& pane = OpenIdentity();
    pane.SelectGroupInstance(false, u"Person", false, CStringW());
    pane.Update(nullptr, 0x100, nullptr);
    Settle();

    LogCount log;
    const std::vector<Found> report =
        kvtest::RunAtspiUser(m_python, R"("frame")", "", [this] { RunFor(std::chrono::milliseconds(20)); });
    ASSERT_FALSE(report.empty());
    std::size_t panes = 0;
    for (const Found& f : report) {
        if (f.kind != "node" || f.role != "scroll pane")
            continue;
        ++panes;
        EXPECT_FALSE(f.Has("focusable") && f.name.empty())
            << "a focusable scroll pane without a name\n" << kvtest::DumpAtspiReport(report);
    }
    EXPECT_GT(panes, 0u) << "the Person form's tables scroll in panes";
    // The form's controls are still there to be reached.
    const Found* first = nullptr;
    for (const Found& f : report)
        if (f.kind == "node" && f.role == "text" && f.Has("focusable") && f.Has("showing"))
            first = first ? first : &f;
    EXPECT_NE(first, nullptr) << "no focusable field in the form";
    for (const std::string& line : log.heard)
        ADD_FAILURE() << "logged while the client read the window: " << line;
}

} // namespace
