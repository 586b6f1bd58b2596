// The editor's main window as a user of assistive technology meets it: a
// python3 AT-SPI client (tests/support/atspi_user.py) finds the window of
// this process, reads its menu bar and the password pane's controls by
// role and name, types the password into the field and runs the Open
// button's action, and the window opens the protected item as it does for
// a keyboard user.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
#include "EditorStrings.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "zot-localize.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;

class EditorFrameAccessibilityTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
    }

    /** Runs the window while the client works it through the steps; the client's report. */
    std::vector<Found> RunWithUser(const std::string& steps)
    {
        return kvtest::RunAtspiUser(m_python, R"("frame")", steps, [this] { RunFor(std::chrono::milliseconds(20)); });
    }

    std::string m_python;
};

TEST_F(EditorFrameAccessibilityTest, ThePasswordPaneIsNamedTheMenuBarReadAndOpenOpensTheItem)
{
    CEditor& editor = Open();
    ShowProtected();
    CQvPasswordPane& pane = editor.PasswordPane();
    ASSERT_EQ(editor.GetRightPane(), &pane);
    Settle();

    const std::string fieldName = Utf8Of(CLocalizedString(IDS_Editor_PasswordField_Name));
    const std::vector<Found> report = RunWithUser(
        R"({"do": "set", "role": "password text", "name": ")" + fieldName +
        R"(", "text": "First-pass-1"}, {"do": "click", "role": "push button", "name": "Open"}, {"do": "walk", "wait": 0.5})");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().kind, "window");
    EXPECT_EQ(report.front().name, Win().Title());

    // The pane's controls, each under the name a screen reader speaks.
    struct Case
    {
        std::string role, name, action;
    };
    const Case cases[] = {
        {"password text", fieldName, ""},
        {"push button", "Open", "click"},
        {"label", "Type the master password to open this item", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role + " " + c.name);
        const Found* f = kvtest::FindAtspiNode(report, "node", c.role, c.name);
        ASSERT_NE(f, nullptr) << "no such node";
        EXPECT_TRUE(f->Has("showing"));
        EXPECT_TRUE(f->Has("enabled"));
        if (!c.action.empty()) {
            EXPECT_TRUE(f->CanDo(c.action)) << f->actions;
        }
    }
    EXPECT_TRUE(kvtest::FindAtspiNode(report, "node", "password text", fieldName)->Has("focused"))
        << "the field has the keyboard";

    // The menu bar is reachable, its menus named as the window's main menu names them.
    std::vector<std::string> menus;
    bool inBar = false;
    for (const Found& f : report) {
        if (f.kind != "node")
            continue;
        if (f.role == "menu bar")
            inBar = true;
        else if (inBar && f.role == "menu")
            menus.push_back(f.name);
    }
    ASSERT_TRUE(inBar) << "no menu bar";
    Menu* mainMenu = app().MainMenu();
    ASSERT_NE(mainMenu, nullptr);
    ASSERT_GE(menus.size(), 2u);
    EXPECT_EQ(menus[0], mainMenu->ItemAt(0)->Title());
    EXPECT_EQ(menus[1], "File");

    // The password set through AT-SPI and Open's action opened the item.
    std::vector<const Found*> steps;
    for (const Found& f : report)
        if (f.kind == "step")
            steps.push_back(&f);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0]->states, "ok");
    EXPECT_FALSE(steps[0]->text.empty()) << "the field did not take the text";
    EXPECT_EQ(steps[0]->text.find("First-pass-1"), std::string::npos) << "the secret is readable";
    EXPECT_EQ(steps[1]->states, "ok");
    ASSERT_TRUE(RunUntil([&] { return editor.GetRightPane() == &Notes(); }))
        << "the notes pane did not open after the password was given";
    EXPECT_TRUE(Notes().IsLoaded());
    EXPECT_EQ(Utf8Of(SessionPassword()), "First-pass-1");
    EXPECT_EQ(m_data.Prompts().m_calls.size(), 0u) << "no box on the way";
    // Read again after the click, the pane's field is gone from the window.
    bool fieldAgain = false;
    for (const Found& f : report)
        fieldAgain = fieldAgain || (f.kind == "again" && f.role == "password text" && f.Has("showing"));
    EXPECT_FALSE(fieldAgain) << "the password pane still shows";
}

} // namespace
