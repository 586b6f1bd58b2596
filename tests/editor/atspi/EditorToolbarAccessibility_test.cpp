// The main window's toolbar and menus as a user of assistive technology
// meets them: a python3 AT-SPI client (tests/support/atspi_user.py) reads
// the toolbar's items and the menu bar's menus by role and name, and
// presses the Safenotes segment of Quick Access through its action, which
// opens that group in the navigator as a click would.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
#include "CommandStrings.h"
#include "MacEditorNavigator.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "zot-localize.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;

class EditorToolbarAccessibilityTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        std::string data = Utf8Of(g_Settings.GetFullPathWExt(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100)));
        data.erase(data.rfind('/'));
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100),
                                                 QvUtf8ToUnicode(data.c_str()), u"text", CStringW(), err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    std::vector<Found> RunWithUser(const std::string& steps)
    {
        std::string error;
        platform::ChildProcess user;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("frame")", steps, user, error)) << error;
        bool ended = true;
        const std::string out = kvtest::FinishAtspiUser(user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        return kvtest::ParseAtspiReport(out);
    }
    /** Whether the navigator's top-level row of that name is expanded. */
    bool Expanded(const std::string& name)
    {
        CQvNavigatorPane& nav = m_editor->Navigator();
        ZotOutlineView* outline = nav.TreeView()->OutlineView();
        for (long r = 0; r < outline->NumberOfRows(); ++r) {
            auto* node = static_cast<CQvDataProviderItem*>(nav.TreeView()->GetItemAtRow(int(r)));
            if (node && Utf8Of(nav.DataProvider()->GetValueForItem(node)) == name)
                return outline->IsItemExpanded(outline->ItemAtRow(r));
        }
        return false;
    }

    std::string m_python;
};

TEST_F(EditorToolbarAccessibilityTest, TheToolbarsItemsAndTheMenusAreNamedAndASegmentIsPressedThroughItsAction)
{
    Open();
    Settle();
    ASSERT_FALSE(Expanded("SAFENOTES"));
    const std::vector<Found> report =
        RunWithUser(R"({"do": "click", "role": "toggle button", "name": "Safenotes"}, {"do": "walk", "wait": 0.3})");
    for (const Found& f : report)
        EXPECT_NE(f.kind, "error") << f.text;

    struct Case
    {
        std::string role, name, action;
    };
    const Case cases[] = {
        {"tool bar", "", ""},
        {"toggle button", "Logins", "click"},
        {"toggle button", "Identities", "click"},
        {"toggle button", "Safenotes", "click"},
        {"push button", "Logoff", "click"},
        {"text", "Navigator filter", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role + " " + c.name);
        const Found* f = nullptr;
        for (const Found& n : report)
            if (n.kind == "node" && n.role == c.role && (c.name.empty() || n.name == c.name))
                f = f ? f : &n;
        ASSERT_NE(f, nullptr) << "no such node";
        EXPECT_TRUE(f->Has("showing"));
        if (!c.action.empty()) {
            EXPECT_TRUE(f->CanDo(c.action)) << f->actions;
        }
        // No Quick Access command names a selection: a segment clicked is not left selected.
        if (c.role == "toggle button")
            EXPECT_FALSE(f->Has("checked")) << f->states;
    }
    // The menu bar's menus, named as the main menu names them.
    std::vector<std::string> menus;
    for (const Found& f : report)
        if (f.kind == "node" && f.role == "menu")
            menus.push_back(f.name);
    Menu* mainMenu = app().MainMenu();
    ASSERT_NE(mainMenu, nullptr);
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < mainMenu->NumberOfItems(); ++i)
        titles.push_back(mainMenu->ItemAt(i)->Title());
    ASSERT_GE(menus.size(), titles.size());
    EXPECT_EQ(std::vector<std::string>(menus.begin(), menus.begin() + long(titles.size())), titles);

    // The segment's action opened its group.
    EXPECT_TRUE(RunUntil([&] { return Expanded("SAFENOTES"); }, std::chrono::seconds(5)))
        << "the Safenotes group stayed closed";
}

/** One segment of a toolbar group: its command, text, tooltip (or 0), the command it names as its
 *  selection (or -1) and whether its command is checked. */
struct Segment
{
    int id;
    unsigned text;
    int tip;
    int selection;
    bool checked;
};

/** A safenote editor whose toolbar holds one group of the segments given, each command shown. */
class CSegmentsPane : public CTestDocumentPane
{
public:
    CSegmentsPane(CEditor* editor, std::vector<Segment> segments) : CTestDocumentPane(editor), m_segments(std::move(segments))
    {
    }
    void Show() override
    {
        CTestDocumentPane::Show();
        if (!m_pEditor || m_pEditor->GetCurrentDocumentPane() != this)
            return;
        for (const Segment& s : m_segments) {
            m_pEditor->UIModifyState(s.id, kZotUIStateShown, true);
            if (s.checked)
                m_pEditor->UIModifyState(s.id, kZotUIStateChecked, true);
        }
    }

protected:
    void AddBarCommands(CZotUICommandSet& bar) override
    {
        bar.UIBeginCommandGroup(IDS_Editor_Toolbar_QuickAccess);
        for (const Segment& s : m_segments)
            AddBarCommand(bar, s.id, int(s.text), s.tip).m_nSelID = s.selection;
        bar.UIEndCommandGroup();
    }

private:
    std::vector<Segment> m_segments;
};

TEST_F(EditorToolbarAccessibilityTest, AGroupsSegmentsTellTheirTooltipsAfterTheTextsAreRenewed)
{
    CEditor::SetDocumentPaneMaker([](CEditor* editor, CEditor::EnDocumentKind) {
        return std::make_unique<CSegmentsPane>(
            editor, std::vector<Segment>{{900501, IDS_Editor_Toolbar_Logins, IDS_Tray_Logoff_Tip, -1, false},
                                         {900502, IDS_Tray_Sync, IDS_Tray_Sync_Tip, -1, false}});
    });
    Open();
    m_editor->ShowItem(Item(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100)));
    ASSERT_EQ(m_editor->GetToolbar()->Identifier(), "QVEditor toolbar10");
    m_editor->LocalizeToolbars();
    Settle();
    const std::vector<Found> report = RunWithUser(R"({"do": "walk", "wait": 0.3})");
    for (const Found& f : report)
        EXPECT_NE(f.kind, "error") << f.text;
    struct Case { std::string name, tip; };
    const Case cases[] = {{Utf8Of(CLocalizedString(IDS_Editor_Toolbar_Logins)), Utf8Of(CLocalizedString(IDS_Tray_Logoff_Tip))},
                          {Utf8Of(CLocalizedString(IDS_Tray_Sync)), Utf8Of(CLocalizedString(IDS_Tray_Sync_Tip))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.tip.empty());
        const Found* segment = nullptr;
        for (const Found& n : report)
            if (n.kind == "node" && n.role == "toggle button" && n.name == c.name)
                segment = segment ? segment : &n;
        ASSERT_NE(segment, nullptr) << "no segment named so";
        EXPECT_TRUE(segment->Has("showing"));
        EXPECT_EQ(segment->description, c.tip);
    }
}


// A segment shows as selected while its command names another command as
// its selection; the checked state of its own command does not select it.
TEST_F(EditorToolbarAccessibilityTest, ASegmentIsSelectedWhileItsCommandNamesAnotherAsItsSelection)
{
    // A command naming another as its selection, a checked one naming none and one naming itself.
    CEditor::SetDocumentPaneMaker([](CEditor* editor, CEditor::EnDocumentKind) {
        return std::make_unique<CSegmentsPane>(editor,
                                            std::vector<Segment>{{900521, IDS_Editor_Toolbar_Logins, 0, 900522, false},
                                                                 {900522, IDS_Tray_Sync, 0, -1, true},
                                                                 {900523, IDS_Editor_Toolbar_Identities, 0, 900523, false}});
    });
    Open();
    m_editor->ShowItem(Item(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100)));
    Settle();
    const std::vector<Found> report = RunWithUser(R"({"do": "walk", "wait": 0.3})");
    for (const Found& f : report)
        EXPECT_NE(f.kind, "error") << f.text;
    struct Case { unsigned text; bool selected; };
    const Case cases[] = {{IDS_Editor_Toolbar_Logins, true}, {IDS_Tray_Sync, false}, {IDS_Editor_Toolbar_Identities, false}};
    for (const Case& c : cases) {
        const std::string name = Utf8Of(CLocalizedString(c.text));
        SCOPED_TRACE(name);
        const Found* segment = nullptr;
        for (const Found& n : report)
            if (n.kind == "node" && n.role == "toggle button" && n.name == name)
                segment = segment ? segment : &n;
        ASSERT_NE(segment, nullptr) << "no segment named so";
        EXPECT_TRUE(segment->Has("showing"));
        EXPECT_EQ(segment->Has("checked"), c.selected) << segment->states;
    }
}

} // namespace
