// The keyboard on real windows, driven from outside with xdotool and never a
// click: the first field takes typing at once, dead keys of the user's keymap
// compose through the input method, the editing keys move and delete without
// typing anything, select-all is shown, Tab reaches buttons and check
// boxes, which Space presses, and a combo box's list opens, is walked and
// picks from the keyboard.

#include <gtk/gtk.h>

#include <set>
#include <sstream>

#include "GtkFixture.h"
#include "ui/Alert.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/ScrollView.h"
#include "ui/gtk/GtkControls.h"

using namespace platform;
using namespace platform::ui;

namespace {

class GtkKeyboardTest : public kvtest::GtkTest
{
protected:
    GtkWidget* WidgetOf(const View& v) { return gtk::ControlWidget(realiser(), v); }
    void Keys(std::vector<std::string> keys)
    {
        keys.insert(keys.begin(), {"key", "--delay", "40"});
        Xdotool(keys);
    }
    void Type(const std::string& text) { Xdotool({"type", "--delay", "40", text}); }
};

/**
 * A dead key on a spare key code of the server's keymap, set with xmodmap as
 * a user's layout has it, for as long as it lives.
 */
class DeadKeyMap
{
public:
    DeadKeyMap(std::function<std::string(const std::vector<std::string>&)> run, const std::string& keysym)
        : run_(std::move(run))
    {
        std::istringstream map(run_({"xmodmap", "-pke"}));
        std::string line;
        while (std::getline(map, line))
        {
            // "keycode 250 =" with nothing after it is a key no layout uses.
            int code = 0;
            char rest[8] = {};
            if (std::sscanf(line.c_str(), "keycode %d =%7s", &code, rest) == 1 && code > code_)
                code_ = code;
        }
        EXPECT_GT(code_, 0) << "no spare key code in the keymap";
        run_({"xmodmap", "-e", "keycode " + std::to_string(code_) + " = " + keysym});
    }
    ~DeadKeyMap()
    {
        if (code_ > 0)
            run_({"xmodmap", "-e", "keycode " + std::to_string(code_) + " ="});
    }

private:
    std::function<std::string(const std::vector<std::string>&)> run_;
    int code_ = 0;
};

TEST_F(GtkKeyboardTest, DeadKeysComposeInPlainAndSecureFieldsTypedWithoutAClick)
{
    Window w(Rect(200, 200, 320, 100), kWindowTitled);
    auto plain = std::make_shared<TextField>(Rect(10, 60, 300, 24));
    auto secure = std::make_shared<SecureTextField>(Rect(10, 20, 300, 24));
    w.ContentView()->AddSubview(plain);
    w.ContentView()->AddSubview(secure);
    ShowAndWait(w);
    DeadKeyMap dead([this](const std::vector<std::string>& argv) { return RunPumping(argv); }, "dead_acute");
    RunFor(std::chrono::milliseconds(300)); // the toolkit reads the changed keymap

    // The first field has the keyboard from the start (the prompts' tests check that); said here
    // too, so this checks the composing alone.
    w.MakeFirstResponder(plain.get());
    // The dead key alone is shown in the field, pending, and is not the field's text yet.
    Keys({"dead_acute"});
    ASSERT_TRUE(RunUntil([&] { return plain->CurrentEditor() != nullptr && plain->CurrentEditor()->HasMarkedText(); }));
    realiser().Sync();
    EXPECT_STRNE(gtk_entry_get_text(GTK_ENTRY(WidgetOf(*plain))), "");
    EXPECT_EQ(plain->StringValue(), "");
    Keys({"e"});
    Type("t");
    ASSERT_TRUE(RunUntil([&] { return plain->StringValue() == "\xC3\xA9t"; })) << plain->StringValue();
    Keys({"Tab", "dead_acute", "a", "dead_acute", "A"});
    ASSERT_TRUE(RunUntil([&] { return secure->StringValue() == "\xC3\xA1\xC3\x81"; })) << secure->StringValue();
    EXPECT_EQ(plain->StringValue(), "\xC3\xA9t");
    EXPECT_EQ(secure->DisplayedText(), "\xE2\x80\xA2\xE2\x80\xA2");
}

TEST_F(GtkKeyboardTest, EditingKeysMoveSelectAndDeleteButTypeNothing)
{
    for (const bool secret : {false, true})
    {
        SCOPED_TRACE(secret ? "secure field" : "text field");
        Window w(Rect(200, 200, 320, 60), kWindowTitled);
        std::shared_ptr<TextField> field = secret ? std::make_shared<SecureTextField>(Rect(10, 20, 300, 24))
                                                  : std::make_shared<TextField>(Rect(10, 20, 300, 24));
        w.ContentView()->AddSubview(field);
        ShowAndWait(w);
        w.MakeFirstResponder(field.get());
        Type("abc");
        ASSERT_TRUE(RunUntil([&] { return field->StringValue() == "abc"; }));
        // None of these types a character.
        Keys({"End", "F5", "Up", "Down", "Page_Up", "Insert", "KP_Home", "Escape"});
        Keys({"Home", "Delete"});
        ASSERT_TRUE(RunUntil([&] { return field->StringValue() == "bc"; })) << field->StringValue().size();
        Keys({"End", "shift+Left", "shift+Left"});
        FieldEditor* editor = field->CurrentEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(RunUntil([&] { return editor->SelectionLength() == 2; }));
        EXPECT_EQ(editor->SelectionStart(), 0u);
        realiser().Sync();
        gint s0 = -1, s1 = -1;
        EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(WidgetOf(*field)), &s0, &s1));
        EXPECT_EQ(s0, 0);
        EXPECT_EQ(s1, 2);
        Keys({"BackSpace"});
        Type("xy");
        Keys({"ctrl+Left", "ctrl+Delete"});
        ASSERT_TRUE(RunUntil([&] { return field->StringValue().empty(); })) << field->StringValue();
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(WidgetOf(*field))), "");
    }
}

TEST_F(GtkKeyboardTest, ATextViewComposesDeadKeysAndTakesEditingKeysWithoutTypingThem)
{
    Window w(Rect(200, 200, 320, 120), kWindowTitled);
    auto scroll = std::make_shared<ScrollView>(Rect(10, 10, 300, 100));
    auto text = std::make_shared<TextView>(Rect(0, 0, 280, 100));
    scroll->SetDocumentView(text);
    w.ContentView()->AddSubview(scroll);
    ShowAndWait(w);
    DeadKeyMap dead([this](const std::vector<std::string>& argv) { return RunPumping(argv); }, "dead_acute");
    RunFor(std::chrono::milliseconds(300)); // the toolkit reads the changed keymap
    w.MakeFirstResponder(text.get());
    Type("abc");
    ASSERT_TRUE(RunUntil([&] { return text->StringValue() == "abc"; })) << text->StringValue();
    // None of these types a character; Home and Delete take the first one away.
    Keys({"End", "F5", "Escape", "Home", "Delete"});
    ASSERT_TRUE(RunUntil([&] { return text->StringValue() == "bc"; })) << text->StringValue();
    Keys({"End", "dead_acute", "e"});
    ASSERT_TRUE(RunUntil([&] { return text->StringValue() == "bc\xC3\xA9"; })) << text->StringValue();
    Keys({"Home", "dead_acute", "A"});
    ASSERT_TRUE(RunUntil([&] { return text->StringValue() == "\xC3\x81" "bc\xC3\xA9"; })) << text->StringValue();
}

TEST_F(GtkKeyboardTest, SelectAllIsHighlightedInTheSecureField)
{
    Window w(Rect(200, 200, 320, 60), kWindowTitled);
    auto field = std::make_shared<SecureTextField>(Rect(10, 20, 300, 24));
    w.ContentView()->AddSubview(field);
    ShowAndWait(w);
    w.MakeFirstResponder(field.get());
    Type("secret-words");
    ASSERT_TRUE(RunUntil([&] { return field->StringValue() == "secret-words"; }));
    RunFor(std::chrono::milliseconds(200));
    realiser().Sync();
    const kvtest::Screenshot before = TakeScreenshot(w, "caret");
    Keys({"ctrl+a"});
    ASSERT_TRUE(RunUntil([&] { return field->CurrentEditor()->SelectionLength() == 12; }));
    RunFor(std::chrono::milliseconds(200));
    realiser().Sync();
    const kvtest::Screenshot after = TakeScreenshot(w, "selected");
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    // The bullets' box inside the entry (y runs down in the picture): the
    // selection paints a background behind them that the caret alone did not.
    const Rect r = field->ConvertRectToView(field->Bounds(), nullptr);
    const int top = int(w.ContentRect().Height() - r.MaxY()) + 4, bottom = int(w.ContentRect().Height() - r.MinY()) - 4;
    int selected = 0, leftmost = 1 << 20, rightmost = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = int(r.MinX()) + 4; x < int(r.MaxX()) - 4; ++x)
        {
            const std::uint32_t p = after.At(x, y);
            const int red = int(p >> 16), green = int((p >> 8) & 0xFF), blue = int(p & 0xFF);
            // A strong colour behind the bullets, not the grey and white of an entry.
            if (p != before.At(x, y) && blue > red + 40 && blue > green)
            {
                ++selected;
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
        }
    EXPECT_GT(selected, 150) << "no selection background behind the bullets";
    EXPECT_GT(rightmost - leftmost, 40) << "the highlight spans the bullets";
}

TEST_F(GtkKeyboardTest, TabReachesButtonsAndCheckBoxesWhichSpacePresses)
{
    Window w(Rect(200, 200, 320, 160), kWindowTitled);
    Responder target;
    std::vector<std::string> pressed;
    target.SetAction("ok:", [&](Responder*) { pressed.push_back("ok"); });
    auto field = std::make_shared<TextField>(Rect(10, 120, 300, 24));
    std::shared_ptr<Button> check = Button::CheckBox("Remember");
    check->SetFrame(Rect(10, 90, 300, 20));
    std::shared_ptr<Button> ok = Button::Push("OK", &target, "ok:");
    ok->SetFrame(Rect(220, 10, 90, 32));
    ok->SetKeyEquivalent("\r");
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{field, check, ok})
        w.ContentView()->AddSubview(v);
    ShowAndWait(w);
    w.MakeFirstResponder(field.get());

    Keys({"Tab"});
    ASSERT_TRUE(RunUntil([&] { return w.FirstResponder() == check.get(); }));
    realiser().Sync();
    EXPECT_TRUE(gtk_widget_has_visible_focus(WidgetOf(*check))) << "the check box shows it has the keyboard";
    Keys({"space"});
    ASSERT_TRUE(RunUntil([&] { return check->State() == kOnState; }));
    realiser().Sync();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(WidgetOf(*check))));
    Keys({"Tab", "space"});
    ASSERT_TRUE(RunUntil([&] { return pressed.size() == 1; }));
    EXPECT_EQ(w.FirstResponder(), ok.get());
    realiser().Sync();
    EXPECT_TRUE(gtk_widget_has_focus(WidgetOf(*ok)));
    EXPECT_FALSE(gtk_widget_has_focus(WidgetOf(*check)));
    Keys({"Tab"});
    ASSERT_TRUE(RunUntil([&] { return w.FirstResponder() == field.get() && field->IsEditing(); })) << "the loop wraps";
    Keys({"shift+Tab", "shift+Tab", "space"});
    ASSERT_TRUE(RunUntil([&] { return check->State() == kOffState; }));
    EXPECT_EQ(pressed.size(), 1u);
}

/** Whether the server has told the toolkit that the widget's window is mapped (GTK marks it mapped on asking). */
bool MappedOnServer(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
}

/** The shown alert's dialog: the one message dialog among the toplevels. */
GtkWidget* AlertDialog()
{
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(tops);
    return found;
}

TEST_F(GtkKeyboardTest, TabWalksAnAlertsButtonsAndCheckBoxAndSpaceAnswers)
{
    Alert alert;
    alert.SetMessageText("Discard the changes?");
    alert.AddButton("Keep");
    alert.AddButton("Discard");
    alert.AddButton("Cancel");
    alert.SetShowsSuppressionButton(true);
    // Each turn: Tab on until every button and the check box had the keyboard,
    // then on to the check box (Space ticks it) and to Discard (Space answers).
    // A key is sent only once the one before has been seen to act, so a slow
    // run never answers with the focus a pending Tab is about to move.
    std::set<GtkWidget*> reached;
    int turns = 0;
    GtkWidget* tabbedFrom = nullptr;
    GtkToggleButton* check = nullptr;
    bool spaceOnCheck = false;
    bool answered = false;
    const auto timer = app().Loop().AddTimer(
        std::chrono::milliseconds(150),
        [&] {
            GtkWidget* dialog = AlertDialog();
            // The server refuses the keyboard to a window it has not mapped yet.
            if (dialog == nullptr || answered || !MappedOnServer(dialog) || ++turns > 120)
                return;
            if (turns == 1)
            {
                Xdotool({"windowfocus", "--sync", std::to_string(realiser().AlertXWindow())});
                return;
            }
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
            if (focus != nullptr && focus == tabbedFrom)
                return;  // the last Tab has not moved the focus yet
            tabbedFrom = nullptr;
            if (spaceOnCheck && !gtk_toggle_button_get_active(check))
                return;  // the Space on the check box has not ticked it yet
            GtkWidget* discard = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 1);
            const bool isCheck = focus != nullptr && GTK_IS_CHECK_BUTTON(focus);
            if (focus != nullptr && (GTK_IS_BUTTON(focus)))
                reached.insert(focus);
            if (reached.size() == 4 && isCheck && !spaceOnCheck)
            {
                spaceOnCheck = true;
                check = GTK_TOGGLE_BUTTON(focus);
                Xdotool({"key", "space"});
            }
            else if (reached.size() == 4 && spaceOnCheck && focus == discard)
            {
                answered = true;
                Xdotool({"key", "space"});
            }
            else
            {
                tabbedFrom = focus;
                Xdotool({"key", "Tab"});
            }
        },
        std::chrono::milliseconds(150), {kModalPanelRunLoopMode});
    EXPECT_EQ(alert.RunModal(), kAlertFirstButtonReturn + 1);
    app().Loop().CancelTimer(timer);
    EXPECT_EQ(reached.size(), 4u) << "three buttons and the check box";
    EXPECT_TRUE(alert.SuppressionState());
}

/** The row an open combo box's list marks (-1: none, or no list shown). */
int MarkedRow(GtkWidget* popup)
{
    if (popup == nullptr)
        return -1;
    GtkWidget* list = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(popup))));
    if (GTK_IS_VIEWPORT(list))
        list = gtk_bin_get_child(GTK_BIN(list));
    GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list));
    return row != nullptr ? gtk_list_box_row_get_index(row) : -1;
}

TEST_F(GtkKeyboardTest, ComboListOpensWalksAndPicksFromTheKeyboard)
{
    Window w(Rect(200, 200, 320, 160), kWindowTitled);
    Responder target;
    std::vector<std::string> pressed;
    target.SetAction("ok:", [&](Responder*) { pressed.push_back("ok"); });
    auto combo = std::make_shared<ComboBox>(Rect(10, 120, 200, 26));
    for (const char* item : {"Alpha", "Beta", "Gamma"})
        combo->AddItem(item);
    combo->SelectItemAtIndex(1);
    std::shared_ptr<Button> ok = Button::Push("OK", &target, "ok:");
    ok->SetFrame(Rect(220, 10, 90, 32));
    ok->SetKeyEquivalent("\r");
    w.ContentView()->AddSubview(combo);
    w.ContentView()->AddSubview(ok);
    ShowAndWait(w);
    w.MakeFirstResponder(combo.get());
    auto list = [&] { return gtk::ComboListWindow(realiser(), *combo); };

    // Down in the closed box opens nothing and types nothing.
    Keys({"Down"});
    RunFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(combo->IsPopUpOpen());
    EXPECT_EQ(list(), nullptr);
    ASSERT_TRUE(combo->IsEditing());
    EXPECT_EQ(combo->CurrentEditor()->Text(), "Beta");

    // Alt+Down shows the list with the chosen item marked; Up and Down move the mark.
    Keys({"alt+Down"});
    ASSERT_TRUE(RunUntil([&] { return list() != nullptr && gtk_widget_get_mapped(list()); }));
    EXPECT_EQ(MarkedRow(list()), 1);
    Keys({"Down"});
    ASSERT_TRUE(RunUntil([&] { return combo->IndexOfHighlightedItem() == 2; }));
    realiser().Sync();
    EXPECT_EQ(MarkedRow(list()), 2);
    Keys({"Up", "Up"});
    ASSERT_TRUE(RunUntil([&] { return combo->IndexOfHighlightedItem() == 0; }));
    realiser().Sync();
    EXPECT_EQ(MarkedRow(list()), 0);
    EXPECT_EQ(combo->IndexOfSelectedItem(), 1) << "moving the mark chooses nothing";

    // Escape closes the list without a change.
    Keys({"Escape"});
    ASSERT_TRUE(RunUntil([&] { return !combo->IsPopUpOpen() && list() == nullptr; }));
    EXPECT_EQ(combo->StringValue(), "Beta");

    // Return picks the marked item; the default button does not hear it.
    Keys({"alt+Down", "Down", "Return"});
    ASSERT_TRUE(RunUntil([&] { return !combo->IsPopUpOpen() && combo->StringValue() == "Gamma"; }))
        << combo->StringValue();
    EXPECT_EQ(combo->IndexOfSelectedItem(), 2);
    EXPECT_TRUE(RunUntil([&] { return list() == nullptr; }));
    realiser().Sync();
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(WidgetOf(*combo))))), "Gamma");
    RunFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(pressed.empty());
}

} // namespace
