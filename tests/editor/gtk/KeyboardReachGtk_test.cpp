// The main window worked from the keyboard on the GTK realisation, with
// the window's own item editors: the toolbar's search field takes a click
// (with and without a window manager) and every key typed after it, even
// when the first key filters the shown item away and the window changes
// its toolbar; Ctrl+F puts the keyboard into it from anywhere; Ctrl+L logs
// off without the toolbar; the delete confirmation opens with its default
// button focused, and after a wrong password the emptied password field
// shows the keyboard.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LoginWindowFixture.h"
#include "MacEditorNavigator.h"
#include "MacResources.h"
#include "PasswordRequestController.h"
#include "PasscardViewPane.h"
#include "QvEditorToolbarDelegate.h"
#include "support/Peer.h"
#include "ui/Toolbar.h"
#include "ui/gtk/GtkControls.h"
#include "zot-path.h"
#include "zot-ui-image.h"

// The X window of a GDK window, declared here: the X headers' macros clash with the model's names.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

using namespace kvtest::editor;

class KeyboardReachGtkTest : public LoginWindowTest
{
protected:
    void SetUp() override
    {
        LoginWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeLogin();
        if (HasFatalFailure())
            return;
        CStringW err;
        const CStringW root = g_Settings.GetRootUserDataDir();
        ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100), root, u"text",
                                                 CStringW(), err))
            << Utf8Of(err);
        ASSERT_TRUE(g_Settings.CreateNewIdentity(CQvObjectName(u"anne", QVTYPE_IDENTITY, 0x100), u"anne@example.com",
                                                 u"United States", u"0", false, true, nullptr, err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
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
    /** Clicks the search field in the login's view and types a text whose first key filters the login away. */
    void ClickAndTypeWhileTheViewChanges()
    {
        Open();
        Settle();
        ShowLogin();
        ClickWidget(SearchEntry());
        ASSERT_TRUE(RunUntil("the click to put the keyboard into the search field", [&] { return InSearch(); }));
        // The first key hides the login: the window shows the home item with its own toolbar from then on.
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
    void ShowLogin()
    {
        m_editor->ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
        Settle();
        ASSERT_EQ(m_editor->GetRightPane(), m_editor->LoginEditor());
    }
};

TEST_F(KeyboardReachGtkTest, AClickOnTheSearchFieldTakesEveryKeyTypedEvenWhenTheFilterChangesTheView)
{
    ClickAndTypeWhileTheViewChanges();
}

/** The same window under a window manager of its own (this suite's session has its own X server). */
class SearchFieldUnderWindowManagerGtkTest : public KeyboardReachGtkTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(kvtest::FindPeer("jwm").empty()) << "jwm is not installed; scripts/setup installs it";
        KeyboardReachGtkTest::SetUp();
        if (HasFatalFailure())
            return;
        m_config = ::testing::TempDir() + "kv-keys-jwmrc";
        std::ofstream(m_config) << "<?xml version=\"1.0\"?>\n<JWM><FocusModel>click</FocusModel></JWM>\n";
        platform::SpawnOptions options;
        options.argv = {"jwm", "-f", m_config};
        options.stdoutMode = platform::StreamMode::Null;
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, m_wm, error)) << error;
        ASSERT_TRUE(RunUntil("the window manager to name what it supports on the root window", [&] {
            int code = 0;
            return RunPumping({"xprop", "-root", "_NET_SUPPORTED"}, {}, &code).find("_NET_ACTIVE_WINDOW") !=
                   std::string::npos;
        }));
    }
    void TearDown() override
    {
        KeyboardReachGtkTest::TearDown();
        std::string error;
        platform::ExitStatus status;
        if (m_wm.Running() && m_wm.Kill(SIGTERM, error))
            m_wm.WaitFor(std::chrono::milliseconds(5000), true, status, error);
        if (!m_config.empty())
            std::remove(m_config.c_str());
    }
    std::string m_config;
    platform::ChildProcess m_wm;
};

TEST_F(SearchFieldUnderWindowManagerGtkTest, AClickOnTheSearchFieldTakesEveryKeyTyped)
{
    ClickAndTypeWhileTheViewChanges();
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

TEST_F(KeyboardReachGtkTest, CtrlLLogsOffWithoutTheToolbar)
{
    CEditor& editor = Open();
    Settle();
    g_pSharedData->SetMasterPassword(u"Master-pass-1");
    editor.UpdateEditorFrame();
    ASSERT_TRUE(RunUntil("Logoff to be offered", [&] { return (editor.UIGetState(32824) & kZotUIStateDisabled) == 0; }));
    Nav().SetFocus();
    Settle();
    Keys({"ctrl+l"});
    EXPECT_TRUE(RunUntil("Ctrl+L to forget the master password", [] { return g_pSharedData->GetMasterPassword().IsEmpty(); }));
}

/** The visible message dialog of this process; null when none shows. */
GtkWidget* ShownMessageDialog()
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

TEST_F(KeyboardReachGtkTest, TheDeleteConfirmationOpensWithItsDefaultButtonFocused)
{
    CEditor& editor = Open();
    Settle();
    ShowLogin();
    ASSERT_TRUE(Nav().FocusItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)), false, -1, -1));
    Nav().SetFocus();
    Settle();
    // From the tree, Tab to the bar's Delete button and press it with Return: no click.
    Keys({"Tab", "Tab"});
    auto* button = dynamic_cast<Button*>(Win().FirstResponder());
    ASSERT_TRUE(RunUntil("Tab to reach the Delete button", [&] {
        button = dynamic_cast<Button*>(Win().FirstResponder());
        return button != nullptr && button->AccessibleName() == "Delete";
    }));
    // The confirmation runs its own loop: a timer of that loop reads where its keyboard is, then Escape answers No.
    CQvPasswordPromptService shownPrompts;
    IQvPromptService* scripted = QvSetPromptService(&shownPrompts);
    std::string focused = "no confirmation";
    bool isDefault = false, drawn = false, escaped = false;
    const auto timer = app().Loop().AddTimer(
        std::chrono::milliseconds(150),
        [&] {
            GtkWidget* dialog = ShownMessageDialog();
            if (escaped || dialog == nullptr || gtk_widget_get_window(dialog) == nullptr)
                return;
            const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(dialog)));
            if (XWinInfo(xid).mapState != "IsViewable")
                return;
            // The X keyboard first (no window manager gives it), then, a turn later, GTK's focus is read.
            if (!gtk_window_has_toplevel_focus(GTK_WINDOW(dialog))) {
                Xdotool({"windowfocus", "--sync", xid});
                return;
            }
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
            focused = focus == nullptr ? "nothing"
                      : GTK_IS_BUTTON(focus) ? std::string("button ") + gtk_button_get_label(GTK_BUTTON(focus))
                                             : G_OBJECT_TYPE_NAME(focus);
            isDefault = focus != nullptr && gtk_widget_has_default(focus);
            drawn = focus != nullptr && gtk_widget_has_visible_focus(focus);
            escaped = true;
            Xdotool({"key", "Escape"});
        },
        std::chrono::milliseconds(150), {kModalPanelRunLoopMode});
    Keys({"Return"});
    const bool seen = RunUntil("the delete confirmation shown and answered", [&] { return escaped; });
    app().Loop().CancelTimer(timer);
    QvSetPromptService(scripted);
    ASSERT_TRUE(seen);
    EXPECT_EQ(focused.rfind("button ", 0), 0u) << "the keyboard is on " << focused;
    EXPECT_TRUE(isDefault) << focused << " is not the default button";
    EXPECT_TRUE(drawn) << "the focus of " << focused << " is not drawn";
    Settle();
    EXPECT_EQ(editor.GetRightPane(), editor.LoginEditor()) << "Escape deleted the login";
}

/** A protected item that opens only with its own password, so another one typed is a wrong one. */
class CPickyPane : public CTestDocumentPane
{
public:
    using CTestDocumentPane::CTestDocumentPane;
    bool OnLoad(const Item& item, CStringW& error, bool& passwordNeeded, bool& other) override
    {
        if (SessionPassword() != u"Right-pass-1") {
            passwordNeeded = true;
            error = u"Type the master password to open this item";
            return false;
        }
        return CTestDocumentPane::OnLoad(item, error, passwordNeeded, other);
    }
};

class PasswordPaneFocusGtkTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        CEditor::SetDocumentPaneMaker(
            [](CEditor* editor, CEditor::EnDocumentKind) { return std::make_unique<CPickyPane>(editor); });
    }
};

TEST_F(PasswordPaneFocusGtkTest, AfterAWrongPasswordTheEmptiedFieldShowsTheKeyboard)
{
    CEditor& editor = Open();
    ShowProtected();
    CQvPasswordPane& pane = editor.PasswordPane();
    ASSERT_EQ(editor.GetRightPane(), &pane);
    Settle();
    View* field = ViewOf(pane.PasswordField());
    GtkWidget* entry = platform::ui::gtk::ControlWidget(realiser(), *field);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(RunUntil("the field to show the keyboard when the pane shows", [&] { return gtk_widget_has_focus(entry); }));

    Xdotool({"type", "--delay", "30", "Wrong-pass-1"});
    ASSERT_TRUE(RunUntil("the typed password", [&] { return Utf8Of(pane.GetPassword()) == "Wrong-pass-1"; }));
    Keys({"Return"});
    ASSERT_TRUE(RunUntil("the wrong password to be tried", [&] { return !SessionPassword().IsEmpty(); }));
    Settle();
    ASSERT_EQ(editor.GetRightPane(), &pane) << "the wrong password opened the item";
    EXPECT_TRUE(pane.GetPassword().IsEmpty()) << "the field keeps the wrong password";
    Responder* r = Win().FirstResponder();
    EXPECT_TRUE(r == field || (dynamic_cast<TextField*>(field) && r == dynamic_cast<TextField*>(field)->CurrentEditor()))
        << "the field lost the keyboard";
    entry = platform::ui::gtk::ControlWidget(realiser(), *field);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(RunUntil("the emptied field to show the keyboard", [&] { return gtk_widget_has_focus(entry); }));
    GtkWidget* top = gtk_widget_get_toplevel(entry);
    EXPECT_TRUE(GTK_IS_WINDOW(top) && gtk_window_get_focus_visible(GTK_WINDOW(top))) << "the focus is not drawn";

    // The right password typed at once, with no click, opens the item.
    Xdotool({"type", "--delay", "30", "Right-pass-1"});
    Keys({"Return"});
    EXPECT_TRUE(RunUntil("the item to open", [&] { return editor.GetRightPane() != &pane; }));
}

} // namespace
