// The main window's info page as a user of assistive technology meets it:
// a python3 AT-SPI client (tests/support/atspi_user.py) finds the window of
// this process and reads each of the home page's Open links as a link
// under a name that says which category it opens, with a "click" action,
// and the one the keyboard is on as focused.
// The action of one opens that category in the navigator, and the category
// page's own links are read then; the action link of the contacts' page
// creates a new contact.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
#include "MacEditorInfoPane.h"
#include "MacEditorNavigator.h"
#include "QVDataProvider.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;

class InfoPaneAccessibilityTest : public EditorWindowTest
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
    /** The reading's node of that role and name that is on show, or null. */
    static const Found* Shown(const std::vector<Found>& report, const std::string& kind, const std::string& role,
                              const std::string& name)
    {
        for (const Found& f : report)
            if (f.kind == kind && f.role == role && f.name == name && f.Has("showing"))
                return &f;
        return nullptr;
    }
    static std::vector<const Found*> Steps(const std::vector<Found>& report)
    {
        std::vector<const Found*> steps;
        for (const Found& f : report)
            if (f.kind == "step")
                steps.push_back(&f);
        return steps;
    }
    CQvInfoPane& Info() { return m_editor->InfoPane(); }

    std::string m_python;
};

TEST_F(InfoPaneAccessibilityTest, EveryOpenLinkIsNamedForItsCategoryAndItsActionOpensIt)
{
    CEditor& editor = Open();
    ASSERT_EQ(editor.GetRightPane(), &Info());
    ASSERT_EQ(Info().GetCategory(), CQvInfoPane::enHome);
    // The keyboard on the bookmarks' link, as Tab brings it there.
    ASSERT_TRUE(Win().MakeFirstResponder(ViewOf(Info().HomeOpenLink(CQvInfoPane::enBookmarks))));
    Settle();

    const std::vector<Found> report =
        RunWithUser(R"({"do": "click", "role": "link", "name": "Open Contacts"}, {"do": "walk", "wait": 0.8})");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().kind, "window");

    // Each link reads as a link that says where it leads, and can be pressed.
    for (const char* name : {"Open Logins", "Open Bookmarks", "Open Identities", "Open Contacts", "Open Safenotes"}) {
        SCOPED_TRACE(name);
        const Found* link = Shown(report, "node", "link", name);
        ASSERT_NE(link, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_TRUE(link->CanDo("click")) << link->actions;
        EXPECT_TRUE(link->Has("enabled"));
        EXPECT_EQ(link->text, "Open") << "the text read out is the one shown";
        ASSERT_EQ(link->extents.size(), 4u);
        EXPECT_GT(link->extents[2], 10) << "the link has no place on the screen";
        EXPECT_TRUE(link->Has("focusable"));
        EXPECT_EQ(link->Has("focused"), std::string(name) == "Open Bookmarks") << "the keyboard is on the bookmarks' link";
    }
    // The titles and descriptions beside them stay plain labels.
    EXPECT_NE(Shown(report, "node", "label", "Contacts"), nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_EQ(Shown(report, "node", "link", "Contacts"), nullptr);

    // The press opened the contacts in the navigator and their page.
    const std::vector<const Found*> steps = Steps(report);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]->states, "ok");
    ASSERT_TRUE(RunUntil([&] { return Info().GetCategory() == CQvInfoPane::enContacts; }, std::chrono::seconds(5)))
        << "the link's action did not open its category";
    const std::vector<CQvDataProviderItem*> nodes = editor.Navigator().SelectedNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0]->IsNavigatorGroup());
    EXPECT_EQ(nodes[0]->m_nContentType, QVTYPE_IDENTITY);
    EXPECT_EQ(nodes[0]->m_nContentMode, QV_OBJ_MODE_CONTACT);
    // Read again: the page's own Open link and its action link, and none of the home page's.
    const Found* open = Shown(report, "again", "link", "Open Contacts");
    ASSERT_NE(open, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(open->CanDo("click"));
    const Found* action = Shown(report, "again", "link", "Create New Contact");
    ASSERT_NE(action, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(action->CanDo("click"));
    EXPECT_EQ(Shown(report, "again", "link", "Open Logins"), nullptr) << "the home page is hidden";
}

TEST_F(InfoPaneAccessibilityTest, TheActionLinkOfTheSafenotesPageCreatesASafenote)
{
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    CEditor& editor = Open();
    // The safenotes' page, as their group in the navigator shows it.
    ASSERT_TRUE(editor.Navigator().FocusItem(Item::Home(), false, QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF));
    ASSERT_TRUE(RunUntil([&] { return Info().GetCategory() == CQvInfoPane::enSafenotes; }, std::chrono::seconds(5)))
        << "the info pane did not turn to the safenotes' page";
    Settle();
    const CQvObjectName made(u"New Safenote", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF);
    ASSERT_FALSE(g_Settings.DoesObjectExist(made));

    const std::vector<Found> report = RunWithUser(R"({"do": "click", "role": "link", "name": "Create New SafeNote"})");
    ASSERT_FALSE(report.empty());
    const Found* action = Shown(report, "node", "link", "Create New SafeNote");
    ASSERT_NE(action, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(action->CanDo("click"));
    EXPECT_NE(Shown(report, "node", "link", "Open Safenotes"), nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_EQ(Shown(report, "node", "link", "Open Logins"), nullptr) << "the home page is hidden";
    const std::vector<const Found*> steps = Steps(report);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]->states, "ok");
    EXPECT_TRUE(RunUntil([&] { return g_Settings.DoesObjectExist(made); }, std::chrono::seconds(5)))
        << "the action link made no safenote";
}

} // namespace
