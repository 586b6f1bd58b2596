// The main window worked from the keyboard on the GTK realisation, with
// the window's own item editors: the toolbar's search field takes a click
// and every key typed after it in each view, even when the first key
// filters the shown item away and the window changes its toolbar; Ctrl+F
// puts the keyboard into it from anywhere; Tab reaches it in every view.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "EditorWindowFixture.h"
#include "MacEditorNavigator.h"
#include "MacResources.h"
#include "PasscardViewPane.h"
#include "QvEditorToolbarDelegate.h"
#include "ui/Toolbar.h"
#include "ui/gtk/GtkControls.h"
#include "zot-path.h"
#include "zot-ui-image.h"

namespace {

using namespace kvtest::editor;

class KeyboardReachGtkTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The window's own editors, with the programs' pictures (a button without its picture has no size).
        CEditor::SetDocumentPaneMaker({});
        const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
        MacSetResourcesFolder(folder);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(folder);
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(&MakeMacResource);
        CStringW err;
        const CStringW root = g_Settings.GetRootUserDataDir();
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100), root,
                                                 u"https://example.org/login", u"ann", u"Secret-word-7", CStringW(),
                                                 false, false, CStringW(), err))
            << Utf8Of(err);
        ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100), root, u"text",
                                                 CStringW(), err))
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

    CQvNavigatorPane& Nav() { return m_editor->Navigator(); }
    platform::ui::SearchField& Search() { return m_editor->ToolbarDelegate().SearchField(); }
    /** The search field's entry in the toolbar shown now; null when none shows. */
    GtkWidget* SearchEntry() { return platform::ui::gtk::ControlWidget(realiser(), Search()); }
    /** Whether the model's keyboard is in the search field (it or its field editor is first responder). */
    bool InSearch()
    {
        Responder* r = Win().FirstResponder();
        return r == &Search() || (Search().CurrentEditor() != nullptr && r == Search().CurrentEditor());
    }
    /** Clicks the middle of a widget on screen. */
    void ClickWidget(GtkWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
        Xdotool({"mousemove", std::to_string(x + a.x + a.width / 2), std::to_string(y + a.y + a.height / 2),
                 "sleep", "0.1", "click", "1"});
    }
    void ShowLogin()
    {
        m_editor->ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
        Settle();
        ASSERT_EQ(m_editor->GetRightPane(), m_editor->LoginEditor());
    }
};

TEST_F(KeyboardReachGtkTest, AClickOnTheSearchFieldTakesEveryKeyTypedEvenWhenTheFilterChangesTheView)
{
    Open();
    Settle();
    ShowLogin();
    ClickWidget(SearchEntry());
    ASSERT_TRUE(RunUntil("the click to put the keyboard into the search field", [&] { return InSearch(); }));
    // "me" hides the login: the window shows the home item with its own toolbar after the first key.
    Xdotool({"type", "--delay", "80", "memo"});
    EXPECT_TRUE(RunUntil("the whole text in the search field", [&] { return Search().StringValue() == "memo"; }))
        << "the field holds \"" << Search().StringValue() << "\"";
    EXPECT_TRUE(RunUntil("the navigator to filter by the whole text", [&] { return Utf8Of(Nav().GetFilter()) == "memo"; }))
        << Utf8Of(Nav().GetFilter());
    EXPECT_TRUE(InSearch()) << "the keyboard left the search field";
    GtkWidget* entry = SearchEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(RunUntil("the search field's entry to show the keyboard", [&] { return gtk_widget_has_focus(entry); }));
}

TEST_F(KeyboardReachGtkTest, CtrlFPutsTheKeyboardIntoTheSearchFieldFromTheNavigatorARowAndTheNote)
{
    CEditor& editor = Open();
    Settle();
    ShowLogin();
    const auto row = [&](const char16_t* name) {
        auto& logins = *static_cast<CQvPasscardViewPane*>(editor.LoginEditor());
        return logins.FindPasscardFieldInfo(MakeFieldId(name, 0));
    };
    ASSERT_NE(row(u"User ID$"), nullptr);
    ASSERT_NE(row(u"Note$"), nullptr);
    struct Case
    {
        const char* from;
        std::function<void()> focus;
        std::string typed;
    };
    const Case cases[] = {
        {"the navigator", [&] { Nav().SetFocus(); }, "si"},
        {"the user row", [&] { Win().MakeFirstResponder(ViewOf(row(u"User ID$")->m_pEdit)); }, "si"},
        {"the note", [&] { Win().MakeFirstResponder(row(u"Note$")->m_pEdit->RichTextView().get()); }, "site"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        ShowLogin();
        c.focus();
        Settle();
        ASSERT_FALSE(InSearch());
        Keys({"ctrl+f"});
        ASSERT_TRUE(RunUntil("Ctrl+F to put the keyboard into the search field", [&] { return InSearch(); }));
        GtkWidget* entry = SearchEntry();
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(RunUntil("the search field's entry to show the keyboard", [&] { return gtk_widget_has_focus(entry); }));
        // The filter of the case before is selected, so typing replaces it.
        Xdotool({"type", "--delay", "60", c.typed});
        EXPECT_TRUE(RunUntil("the navigator to filter by the typed text",
                             [&] { return Utf8Of(Nav().GetFilter()) == c.typed; }))
            << Utf8Of(Nav().GetFilter());
        EXPECT_EQ(Utf8Of(row(u"User ID$")->GetText()), "ann") << "Ctrl+F typed into the user row";
    }
}

} // namespace
