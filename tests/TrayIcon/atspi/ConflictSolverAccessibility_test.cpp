// The conflict dialog as a user of assistive technology meets it: a python3
// AT-SPI client (tests/support/atspi_user.py) reads every control by its
// role and name, picks an answer in the choice and presses OK or Cancel,
// and the dialog answers as it does for a mouse or the keyboard.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "QVConflictSolver.h"
#include "QvStringTable.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "ui/Application.h"

namespace {

using namespace platform;
using namespace platform::ui;
using Found = kvtest::AtspiFound;

class ConflictSolverAccessibilityTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
    }
    void TearDown() override
    {
        app().Loop().CancelTimer(m_watchdog);
        GtkTest::TearDown();
    }

    /** Runs the dialog while the client works it; the client's report. */
    std::vector<Found> RunWithUser(const std::string& steps, bool& confirmed, int& choice)
    {
        std::string error;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("dialog", "frame")", steps, m_user, error)) << error;
        // A dialog the client could not answer is cancelled, so the test goes on.
        m_watchdog = app().Loop().PostDelayed(
            [] {
                if (Window* w = App().ModalWindow()) {
                    ADD_FAILURE() << "the conflict dialog was still open 45 s after the AT-SPI client started; "
                                     "the test cancels it";
                    App().PostEvent(Event::Key(EventType::KeyDown, w, "\x1b", kKeyCodeEscape, 0));
                }
            },
            std::chrono::seconds(45), CommonModes());
        choice = -1;
        confirmed = QVConflictSolver::doModal(&choice);
        app().Loop().CancelTimer(m_watchdog);
        bool ended = true;
        const std::string out =
            kvtest::FinishAtspiUser(m_user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }

    std::string m_python;
    ChildProcess m_user;
    TimerId m_watchdog = 0;
};

TEST_F(ConflictSolverAccessibilityTest, EveryControlIsNamedAndTheChoiceAndButtonsWork)
{
    bool confirmed = false;
    int choice = -1;
    const std::vector<Found> report =
        RunWithUser(R"({"do": "walk", "until": {"role": "push button", "name": "OK", "state": "focused"}},
                       {"do": "select", "role": "combo box", "child": 2}, {"do": "click", "name": "OK"})",
                    confirmed, choice);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().kind, "window");
    EXPECT_EQ(report.front().name, "Kelvanor");

    struct Case
    {
        const char* role;
        const char* name;
        const char* action;
    };
    const Case cases[] = {
        {"label", "Kelvanor can not decide how to sync conflicting items.", nullptr},
        {"label", "What to do with conflicting files:", nullptr},
        {"combo box", "What to do with conflicting files:", "press"},
        {"push button", "Cancel", "click"},
        {"push button", "OK", "click"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.name);
        const Found* f = kvtest::FindAtspiNode(report, "node", c.role, c.name);
        ASSERT_NE(f, nullptr) << "no such node";
        EXPECT_TRUE(f->Has("showing"));
        EXPECT_TRUE(f->Has("enabled"));
        if (c.action != nullptr) {
            EXPECT_TRUE(f->CanDo(c.action)) << f->actions;
        }
    }
    // The choices are read under the combo box, in their order.
    std::vector<std::string> choices;
    for (const Found& f : report)
        if (f.kind == "node" && f.role == "menu item")
            choices.push_back(f.name);
    EXPECT_EQ(choices, (std::vector<std::string>{"Files from this computer win", "Files from server win",
                                                 "Newer files win"}));
    // OK has the keyboard once the dialog is open (the focus can come a moment after the first reading
    // on a slow machine: the reading waits for it, bounded).
    const Found* ok = kvtest::FindAtspiNode(report, "again", "push button", "OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->Has("focused"));

    std::vector<const Found*> steps;
    for (const Found& f : report)
        if (f.kind == "step")
            steps.push_back(&f);
    ASSERT_EQ(steps.size(), 3u);
    for (const Found* step : steps)
        EXPECT_EQ(step->states, "ok");
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(choice, 2) << "the choice made through AT-SPI reached the dialog";

    // Cancel answers no, whatever is chosen.
    RunWithUser(R"({"do": "select", "role": "combo box", "child": 1}, {"do": "click", "name": "Cancel"})", confirmed,
                choice);
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(choice, 1);
}

} // namespace
