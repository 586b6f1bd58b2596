// The main window's Tab order as a screen-reader user meets it, with the
// window's own item editors: keys sent by xdotool (no clicks) walk from the
// navigator through each editor and the home page to the toolbar's search
// field, and after every key the python3 AT-SPI client
// (tests/support/atspi_user.py) hears one named node take the focus (a
// note is left with Control+Tab); a text set into the search field through
// AT-SPI shows there and filters the navigator, even when it filters the
// shown login away.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
#include "MacEditorNavigator.h"
#include "MacResources.h"
#include "QvEditorToolbarDelegate.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "ui/gtk/GtkControls.h"
#include "zot-path.h"
#include "zot-ui-image.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;

class KeyboardReachAccessibilityTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        CEditor::SetDocumentPaneMaker({});
        const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
        MacSetResourcesFolder(folder);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(folder);
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(&MakeMacResource);
        CStringW err;
        const CStringW root = g_Settings.GetRootUserDataDir();
        ASSERT_TRUE(g_Settings.CreateNewPasscard(m_login, root, u"https://example.org/login", u"ann", u"Secret-word-7",
                                                 CStringW(), false, false, CStringW(), err))
            << Utf8Of(err);
        ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100), root, u"text",
                                                 CStringW(), err))
            << Utf8Of(err);
        ASSERT_TRUE(g_Settings.CreateNewIdentity(m_identity, u"anne@example.com", u"United States", u"0", false, true,
                                                 nullptr, err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    void TearDown() override
    {
        EditorWindowTest::TearDown();
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(nullptr);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(CStringW());
        MacSetResourcesFolder(CStringW());
    }

    std::vector<Found> Read(const std::string& steps)
    {
        return kvtest::RunAtspiUser(m_python, R"("frame")", steps, [this] { RunFor(std::chrono::milliseconds(20)); });
    }
    /** The focused nodes of the first reading, deepest last. */
    static std::vector<const Found*> Focused(const std::vector<Found>& report)
    {
        std::vector<const Found*> out;
        for (const Found& f : report)
            if (f.kind == "node" && f.Has("focused"))
                out.push_back(&f);
        return out;
    }
    /**
     * From the navigator, Tab (Control+Tab out of a note) until the search
     * field has the keyboard, the AT-SPI client hearing the focus event of
     * each key. @return "role: name" of each node that took the focus, in
     * order; a key after which no node took it fails the test
     */
    std::vector<std::string> WalkToTheSearchField(const std::string& view)
    {
        m_editor->Navigator().SetFocus();
        Settle();
        const std::vector<Found> report =
            Read(R"({"do": "tab", "times": 40, "until": "Navigator filter", "wait": 5})");
        std::vector<std::string> names;
        for (const Found& f : report) {
            if (f.kind != "step")
                continue;
            EXPECT_EQ(f.states, "ok") << view << ": " << f.text;
            if (f.states != "ok")
                continue;
            names.push_back(f.text);
            const std::size_t colon = f.text.find(": ");
            EXPECT_TRUE(colon != std::string::npos && f.text.find_first_not_of(' ', colon + 2) != std::string::npos)
                << view << ": a node without a name took the focus: " << f.text;
        }
        EXPECT_FALSE(names.empty()) << view << ": no key was pressed";
        if (!names.empty()) {
            EXPECT_NE(names.back().find("Navigator filter"), std::string::npos)
                << view << ": the walk did not reach the search field";
        }
        return names;
    }
    static std::string Joined(const std::vector<std::string>& names)
    {
        std::string out;
        for (const std::string& n : names)
            out += "  " + n + "\n";
        return out;
    }

    const CQvObjectName m_login{u"site", QVTYPE_PASSCARD, 0x100};
    const CQvObjectName m_identity{u"anne", QVTYPE_IDENTITY, 0x100};
    std::string m_python;
};

TEST_F(KeyboardReachAccessibilityTest, EveryTabStopOfEachViewIsFocusedAndNamedUpToTheSearchField)
{
    CEditor& editor = Open();
    Settle();
    ASSERT_TRUE(kvtest::GiveKeyboard(Xid(Win()), [this] { RunFor(std::chrono::milliseconds(20)); }));
    struct Case
    {
        const char* view;
        Item item;
        std::vector<std::string> expected; // names the walk must pass, in order
    };
    const Case cases[] = {
        {"login", Item(m_login), {"User ID", "Password", "Note", "Navigator filter"}},
        {"identity", Item(m_identity), {"Change Country", "Navigator filter"}},
        {"safenote", Item(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100)), {"Navigator filter"}},
        {"home", Item::Home(), {"Navigator filter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        editor.ShowItem(c.item);
        Settle();
        const std::vector<std::string> names = WalkToTheSearchField(c.view);
        std::size_t at = 0;
        for (const std::string& n : names)
            if (at < c.expected.size() && n.find(c.expected[at]) != std::string::npos)
                ++at;
        EXPECT_EQ(at, c.expected.size()) << "the walk passed\n" << Joined(names);
    }
    // The stop at the search field, on screen.
    const kvtest::Screenshot shot = TakeScreenshot(Win(), "search-field-focused");
    EXPECT_GT(shot.Colours(), 8u);
}

TEST_F(KeyboardReachAccessibilityTest, ATextSetIntoTheSearchFieldThroughAtspiShowsThereAndFilters)
{
    CEditor& editor = Open();
    Settle();
    editor.ShowItem(Item(m_login));
    Settle();
    ASSERT_EQ(editor.GetRightPane(), editor.LoginEditor());
    // "memo" filters the shown login away: the window changes its toolbar as the text arrives.
    const std::vector<Found> report =
        Read(R"({"do": "set", "role": "text", "name": "Navigator filter", "text": "memo"}, {"do": "walk", "wait": 0.3})");
    const Found* step = nullptr;
    for (const Found& f : report)
        if (f.kind == "step" && step == nullptr)
            step = &f;
    ASSERT_NE(step, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_EQ(step->states, "ok");
    EXPECT_TRUE(RunUntil("the navigator to filter by the text set",
                         [&] { return Utf8Of(editor.Navigator().GetFilter()) == "memo"; }))
        << Utf8Of(editor.Navigator().GetFilter());
    EXPECT_EQ(editor.ToolbarDelegate().SearchField().StringValue(), "memo");
    GtkWidget* entry = platform::ui::gtk::ControlWidget(realiser(), editor.ToolbarDelegate().SearchField());
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "memo") << "the field does not show the text";
    const Found* shown = nullptr;
    for (const Found& f : report)
        if (f.kind == "again" && f.name == "Navigator filter")
            shown = &f;
    ASSERT_NE(shown, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_EQ(shown->text, "memo");
}

} // namespace
