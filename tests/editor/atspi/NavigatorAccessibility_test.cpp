// The navigator as a user of assistive technology meets it: a python3
// AT-SPI client (tests/support/atspi_user.py) finds the main window of this
// process and reads the tree of items under its name, each row under the
// name it shows, the bar's image buttons under names of their own and the
// search field under its name; the Delete button's action deletes the
// selected item, the Add and Actions buttons' actions open their menus,
// and a text set into the search field narrows the tree.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
#include "MacEditorNavigator.h"
#include "QvPrompts.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "ui/Application.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;

class NavigatorAccessibilityTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        const std::string data = DataDir();
        ::mkdir((data + "/Work").c_str(), 0700);
        for (const char* file : {"/bank.qvp", "/Work/network.qvp", "/Work/wiki.qvp", "/news.qvb"}) {
            FILE* f = std::fopen((data + file).c_str(), "w");
            ASSERT_NE(f, nullptr) << data << file;
            std::fclose(f);
        }
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    static std::string DataDir() { return Utf8Of(g_Settings.GetRootUserDataDir()); }
    static bool Exists(const std::string& path)
    {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0;
    }
    CQvNavigatorPane& Nav() { return m_editor->Navigator(); }

    /** Runs the window while the client works it through the steps; the client's report. */
    std::vector<Found> RunWithUser(const std::string& steps)
    {
        return kvtest::RunAtspiUser(m_python, R"("frame")", steps, [this] { RunFor(std::chrono::milliseconds(20)); });
    }

    std::string m_python;
};

TEST_F(NavigatorAccessibilityTest, TheTreeItsRowsTheBarsButtonsAndTheSearchFieldAreNamedAndWork)
{
    Open();
    Settle();
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)), false, -1, -1));
    Settle();
    m_data.Prompts().QueueBox(QV_IDOK); // the question before deleting

    const std::vector<Found> report = RunWithUser(R"({"do": "click", "role": "push button", "name": "Delete"}, {"do": "walk", "wait": 0.5},
        {"do": "set", "role": "text", "name": "Navigator filter", "text": "wor"}, {"do": "walk", "wait": 0.5})");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().kind, "window");

    // The tree, under its name, with the keyboard; each row under the name it shows.
    const Found* tree = kvtest::FindAtspiNode(report, "node", "table", "Items");
    ASSERT_NE(tree, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(tree->Has("showing"));
    EXPECT_TRUE(tree->Has("focused")) << "the tree has the keyboard";
    for (const char* row : {"LOGINS", "BOOKMARKS", "IDENTITIES", "CONTACTS", "SAFENOTES", "Work", "bank"}) {
        SCOPED_TRACE(row);
        const Found* cell = kvtest::FindAtspiNode(report, "node", "table cell", row);
        ASSERT_NE(cell, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_TRUE(cell->Has("showing"));
        EXPECT_TRUE(cell->Has("selectable"));
    }
    EXPECT_TRUE(kvtest::FindAtspiNode(report, "node", "table cell", "bank")->Has("selected"));
    // The bar's image buttons, each under its name and with the action a click gives.
    for (const char* name : {"Add", "Delete", "Actions"}) {
        SCOPED_TRACE(name);
        const Found* button = kvtest::FindAtspiNode(report, "node", "push button", name);
        ASSERT_NE(button, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_TRUE(button->Has("showing"));
        EXPECT_TRUE(button->Has("enabled"));
        EXPECT_TRUE(button->CanDo("click")) << button->actions;
    }
    // The search field, which narrows the tree.
    const Found* search = kvtest::FindAtspiNode(report, "node", "text", "Navigator filter");
    ASSERT_NE(search, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(search->Has("showing"));
    EXPECT_TRUE(search->Has("editable"));

    // Delete's action deleted the selected item; the text set into the field narrowed the tree to "wor".
    std::vector<const Found*> steps;
    for (const Found& f : report)
        if (f.kind == "step")
            steps.push_back(&f);
    // Deleting shows another item, whose toolbar now holds the search field: the client reads the window again.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0]->states, "ok");
    EXPECT_EQ(steps[2]->states, "ok");
    EXPECT_EQ(steps[2]->text, "wor");
    EXPECT_TRUE(RunUntil([&] { return !Exists(DataDir() + "/bank.qvp"); }, std::chrono::seconds(5)))
        << "Delete's action left the item";
    ASSERT_EQ(m_data.Prompts().m_calls.size(), 1u);
    EXPECT_NE(Utf8Of(m_data.Prompts().m_calls[0].text).find("bank"), std::string::npos)
        << Utf8Of(m_data.Prompts().m_calls[0].text);
    EXPECT_TRUE(RunUntil([&] { return Utf8Of(Nav().GetFilter()) == "wor"; }, std::chrono::seconds(5)))
        << Utf8Of(Nav().GetFilter());
    // Read again after the steps: the match and its folder are rows now, the others are not.
    auto again = [&](const std::string& name) {
        bool afterSet = false; // only the last reading, the one after the search text was set
        for (const Found& f : report) {
            afterSet = afterSet || &f == steps[2];
            if (afterSet && f.kind == "again" && f.role == "table cell" && f.name == name)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(again("Work")) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(again("network")) << kvtest::DumpAtspiReport(report);
    EXPECT_FALSE(again("news")) << kvtest::DumpAtspiReport(report);
    EXPECT_FALSE(again("bank")) << kvtest::DumpAtspiReport(report);
}

TEST_F(NavigatorAccessibilityTest, TheAddAndActionsButtonsActionsOpenTheirMenus)
{
    Open();
    Settle();
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)), false, -1, -1));
    Settle();
    // Closes each menu that opens while the client runs (the check turns in the menu's own loop too),
    // noting where it stood.
    int opened = 0;
    bool open = false;
    WinInfo where;
    std::chrono::steady_clock::time_point escaped;
    const platform::TimerId watch = app().Loop().AddTimer(
        std::chrono::milliseconds(20),
        [&] {
            const std::uint64_t menu = realiser().TrackedMenuXWindow();
            if (menu != 0 && !open) {
                ++opened;
                where = XWinInfo(std::to_string(menu));
                escaped = {};
            }
            // Escape reaches the menu once it is viewable (its grab then holds the keyboard); one that was
            // lost is sent again.
            const auto now = std::chrono::steady_clock::now();
            if (menu != 0 && now - escaped > std::chrono::seconds(1) &&
                (!open ? where : XWinInfo(std::to_string(menu))).mapState == "IsViewable") {
                Xdotool({"key", "Escape"});
                escaped = now;
            }
            open = menu != 0;
        },
        std::chrono::milliseconds(20), platform::ui::CommonModes());
    const std::pair<const char*, CZotUIImageButton*> buttons[] = {{"Add", Nav().AddButton()},
                                                                  {"Actions", Nav().ActionButton()}};
    for (const auto& [name, button] : buttons) {
        SCOPED_TRACE(name);
        const int before = opened;
        const std::vector<Found> report =
            RunWithUser(std::string(R"({"do": "click", "role": "push button", "name": ")") + name + R"("})");
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.back().kind, "step");
        EXPECT_EQ(report.back().states, "ok");
        ASSERT_TRUE(RunUntil([&] { return opened == before + 1 && !open; }, std::chrono::seconds(5)))
            << "no menu opened";
        // The menu hangs from the button's lower left corner.
        const Rect r = InWindow(button);
        const std::vector<std::string> corner = XPoint(Win(), {r.MinX(), r.MinY()});
        EXPECT_NEAR(where.x, std::stoi(corner[0]), 12) << "the menu is not the button's";
        EXPECT_NEAR(where.y, std::stoi(corner[1]), 12) << "the menu is not the button's";
    }
    app().Loop().CancelTimer(watch);
}

} // namespace
