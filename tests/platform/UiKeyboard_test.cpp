// The keyboard in the UI model: the editing actions keys are bound to in a
// text field and what each does to the text and the selection, the keys that
// type nothing, input-method text, and the window's first key view and its
// key-view loop through fields, check boxes and buttons, and a combo box's
// list opened, walked and picked from the keyboard.

#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

namespace {

// The fields are in the order SendKey takes them. One left out is zero: no key code or no
// modifiers.
struct Key
{
    std::string characters;
    unsigned short keyCode = 0;
    ModifierFlags flags = 0;
};

// Function keys are given as code points, while an event carries its characters as UTF-8 text.
std::string Fn(char32_t c)
{
    return Utf8OfCodePoint(c);
}

const Key kLeft{Fn(kLeftArrowFunctionKey), kKeyCodeLeftArrow};
const Key kRight{Fn(kRightArrowFunctionKey), kKeyCodeRightArrow};
const Key kShiftLeft{Fn(kLeftArrowFunctionKey), kKeyCodeLeftArrow, kShiftKeyMask};
const Key kShiftRight{Fn(kRightArrowFunctionKey), kKeyCodeRightArrow, kShiftKeyMask};
// Command turns a move or a delete by one character into one by a word; Shift added to a move
// extends the selection.
const Key kWordLeft{Fn(kLeftArrowFunctionKey), kKeyCodeLeftArrow, kCommandKeyMask};
const Key kWordRight{Fn(kRightArrowFunctionKey), kKeyCodeRightArrow, kCommandKeyMask};
const Key kShiftWordLeft{Fn(kLeftArrowFunctionKey), kKeyCodeLeftArrow, kCommandKeyMask | kShiftKeyMask};
const Key kHome{Fn(kHomeFunctionKey), kKeyCodeHome};
const Key kEnd{Fn(kEndFunctionKey), kKeyCodeEnd};
const Key kShiftHome{Fn(kHomeFunctionKey), kKeyCodeHome, kShiftKeyMask};
const Key kUp{Fn(kUpArrowFunctionKey), kKeyCodeUpArrow};
const Key kDown{Fn(kDownArrowFunctionKey), kKeyCodeDownArrow};
// Backspace and forward delete are different keys: the first sends the character 0x7f, the second
// a function-key code point.
const Key kBackSpace{"\x7f", kKeyCodeDelete};
const Key kWordBackSpace{"\x7f", kKeyCodeDelete, kCommandKeyMask};
const Key kDelete{Fn(kDeleteFunctionKey), kKeyCodeForwardDelete};
const Key kWordDelete{Fn(kDeleteFunctionKey), kKeyCodeForwardDelete, kCommandKeyMask};
// Select all and undo both carry key code 0, so it is the character with Command that tells them
// apart.
const Key kSelectAll{"a", 0, kCommandKeyMask};
const Key kUndo{"z", 0, kCommandKeyMask};
// Counted from F1, as the function keys' code points follow one another: F1 + 4 is F5.
const Key kF5{Fn(kF1FunctionKey + 4)};
const Key kPageDown{Fn(kPageDownFunctionKey), kKeyCodePageDown};
// Keys as the GTK realisation sends them when only the character says which key it is.
const Key kBareHome{Fn(kHomeFunctionKey)};
const Key kBareDelete{Fn(kDeleteFunctionKey)};

class KeyboardTest : public UiTest
{
protected:
    // The key goes to the application, not to a field, so it reaches whatever has the keyboard. A
    // test must make its window key first.
    void Press(const Key& k) { app().SendKey(k.characters, k.keyCode, k.flags); }
};

// Each row gets a window and field of its own, so no text, selection or undo step carries over to
// the next row.
TEST_F(KeyboardTest, EditingKeysRunTheirActionOnTextAndSelection)
{
    struct Case
    {
        const char* name;
        bool secure;
        std::size_t caret; // where the keys start, in "alpha beta"
        std::vector<Key> keys;
        const char* action; // the last key's, null when it has none
        const char* text;
        std::size_t selStart, selLength;
    };
    // Offsets count from 0: "alpha" fills 0 to 4, the space is at 5, "beta" starts at 6 and the
    // end is 10. Two shift+lefts from 10 keep the anchor at 10 and select 8 to 10, so the result
    // is 8, 2; a shift+right then gives 9, 1. Word left stops at the start of a word (6), word
    // right at the end of one (5), which is why a word delete from 0 leaves the space. One undo
    // takes back both typed letters.
    const Case cases[] = {
        {"left", false, 10, {kLeft}, "moveLeft:", "alpha beta", 9, 0},
        {"right at the end", false, 10, {kRight}, "moveRight:", "alpha beta", 10, 0},
        {"home", false, 7, {kHome}, "moveToBeginningOfLine:", "alpha beta", 0, 0},
        {"end", false, 2, {kEnd}, "moveToEndOfLine:", "alpha beta", 10, 0},
        {"home by its character alone", false, 7, {kBareHome}, "moveToBeginningOfLine:", "alpha beta", 0, 0},
        {"shift+home selects to the start", false, 7, {kShiftHome}, "moveToBeginningOfLineAndModifySelection:",
         "alpha beta", 0, 7},
        {"shift+left twice", false, 10, {kShiftLeft, kShiftLeft}, "moveLeftAndModifySelection:", "alpha beta", 8, 2},
        {"shift+right keeps the anchor", false, 10, {kShiftLeft, kShiftLeft, kShiftRight},
         "moveRightAndModifySelection:", "alpha beta", 9, 1},
        {"left collapses a selection to its start", false, 10, {kShiftLeft, kShiftLeft, kLeft}, "moveLeft:",
         "alpha beta", 8, 0},
        {"word left", false, 10, {kWordLeft}, "moveWordLeft:", "alpha beta", 6, 0},
        {"word right", false, 0, {kWordRight}, "moveWordRight:", "alpha beta", 5, 0},
        {"word left, extending", false, 10, {kShiftWordLeft}, "moveWordLeftAndModifySelection:", "alpha beta", 6, 4},
        {"backspace", false, 10, {kBackSpace}, "deleteBackward:", "alpha bet", 9, 0},
        {"backspace at the start", false, 0, {kBackSpace}, "deleteBackward:", "alpha beta", 0, 0},
        {"word backspace", false, 10, {kWordBackSpace}, "deleteWordBackward:", "alpha ", 6, 0},
        {"delete", false, 0, {kDelete}, "deleteForward:", "lpha beta", 0, 0},
        {"delete by its character alone", false, 0, {kBareDelete}, "deleteForward:", "lpha beta", 0, 0},
        {"word delete", false, 0, {kWordDelete}, "deleteWordForward:", " beta", 0, 0},
        {"backspace deletes a selection", false, 10, {kShiftWordLeft, kBackSpace}, "deleteBackward:", "alpha ", 6,
         0},
        {"select all", false, 3, {kSelectAll}, "selectAll:", "alpha beta", 0, 10},
        {"up in one line", false, 4, {kUp}, "moveUp:", "alpha beta", 4, 0},
        {"down in one line", false, 4, {kDown}, "moveDown:", "alpha beta", 4, 0},
        {"a function key", false, 4, {kF5}, nullptr, "alpha beta", 4, 0},
        {"page down", false, 4, {kPageDown}, nullptr, "alpha beta", 4, 0},
        {"typing, then undo", false, 10, {{"x"}, {"y"}, kUndo}, "undo:", "alpha beta", 10, 0},
        // A secret shows no words: word moves and deletes go to its ends.
        {"secret: word left", true, 10, {kWordLeft}, "moveWordLeft:", "alpha beta", 0, 0},
        {"secret: word backspace", true, 10, {kWordBackSpace}, "deleteWordBackward:", "", 0, 0},
        {"secret: shift+left", true, 10, {kShiftLeft}, "moveLeftAndModifySelection:", "alpha beta", 9, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Window w(Rect(100, 100, 300, 100), kWindowTitled);
        std::shared_ptr<TextField> field =
            c.secure ? std::make_shared<SecureTextField>(Rect(10, 10, 200, 22)) : std::make_shared<TextField>(Rect(10, 10, 200, 22));
        field->SetStringValue("alpha beta");
        w.ContentView()->AddSubview(field);
        w.MakeKeyAndOrderFront();
        // The field itself counts as first responder, although its editor holds the caret and the
        // selection.
        ASSERT_EQ(w.FirstResponder(), field.get());
        FieldEditor* editor = field->CurrentEditor();
        ASSERT_NE(editor, nullptr);
        // A range of length 0 is a bare caret. Setting it here keeps the rows independent of the
        // selection a field starts with.
        editor->SetSelectedRange(c.caret, 0);
        for (const Key& k : c.keys)
            Press(k);
        const Key& last = c.keys.back();
        // This only looks up the name of the last key's action; the key itself was already run by
        // Press. The event is built from the same three values so that both see the same key.
        const char* action = FieldEditor::ActionForKey(Event::Key(EventType::KeyDown, &w, last.characters, last.keyCode, last.flags));
        // EXPECT_STREQ treats two null pointers as equal, which the rows without an action rely
        // on.
        EXPECT_STREQ(action, c.action);
        EXPECT_EQ(field->StringValue(), c.text);
        // The start is the lower end of the selection whichever way it was extended: shift+left
        // from 10 gives start 9, length 1.
        EXPECT_EQ(editor->SelectionStart(), c.selStart);
        EXPECT_EQ(editor->SelectionLength(), c.selLength);
    }
}

TEST_F(KeyboardTest, TextViewMovesBetweenLinesAndToLineEnds)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    auto text = std::make_shared<TextView>(Rect(10, 10, 200, 100));
    w.ContentView()->AddSubview(text);
    w.MakeKeyAndOrderFront();
    ASSERT_EQ(w.FirstResponder(), text.get());
    // The lines start at 0, 11 and 18, and their ends are at 10, 17 and 28; the offsets below are
    // worked out from these.
    text->SetStringValue("first line\nsecond\nthird line");
    text->SetSelectedRange(8, 0); // "first li|ne"
    Press(kDown);
    EXPECT_EQ(text->SelectionStart(), 17u) << "column 8 is past the end of \"second\"";
    // The column is taken from where the caret now stands. 17 is column 6 of the second line, so
    // the caret goes to 18 + 6 = 24; the earlier column 8 would have given 26.
    Press(kDown);
    EXPECT_EQ(text->SelectionStart(), 24u);
    Press(kHome);
    EXPECT_EQ(text->SelectionStart(), 18u);
    // From column 0 of the third line, up goes to column 0 of the second, which is 11.
    Press(kUp);
    EXPECT_EQ(text->SelectionStart(), 11u);
    Press(kEnd);
    EXPECT_EQ(text->SelectionStart(), 17u);
    EXPECT_EQ(text->Text(), "first line\nsecond\nthird line");

    // Tab is typed; with Command it moves on to the next key view.
    auto after = std::make_shared<TextField>(Rect(10, 150, 200, 22));
    // Added only now, when the text view already has the keyboard, to give Command+Tab somewhere
    // to go.
    w.ContentView()->AddSubview(after);
    // The caret is at 17, before the line break, so the tab ends up at the end of the second line.
    Press({"\t", kKeyCodeTab});
    EXPECT_EQ(text->Text(), "first line\nsecond\t\nthird line");
    Press({"\t", kKeyCodeTab, kCommandKeyMask});
    EXPECT_EQ(w.FirstResponder(), after.get());
}

TEST_F(KeyboardTest, SecureFieldCopiesNothingOutByAnyKey)
{
    Window w(Rect(100, 100, 300, 100), kWindowTitled);
    auto field = std::make_shared<SecureTextField>(Rect(10, 10, 200, 22));
    w.ContentView()->AddSubview(field);
    w.MakeKeyAndOrderFront();
    Pasteboard& pb = Pasteboard::General();
    pb.DeclareTypes({kStringPboardType});
    // A known value on the pasteboard: if it is still there at the end, none of the keys has
    // written over it.
    pb.SetString("before");
    app().TypeText("hidden");
    // Select all comes first so that the copy and cut keys have a selection to act on. The two
    // cutting keys must not remove the text either, which the check of the field's value covers.
    for (const Key& k : {kSelectAll, Key{"c", 0, kCommandKeyMask}, Key{"x", 0, kCommandKeyMask},
                         Key{Fn(kInsertFunctionKey), 0, kCommandKeyMask}, Key{Fn(kDeleteFunctionKey), kKeyCodeForwardDelete, kShiftKeyMask}})
        Press(k);
    EXPECT_EQ(pb.StringForType(), "before");
    EXPECT_EQ(field->StringValue(), "hidden");
}

TEST_F(KeyboardTest, InputMethodTextIsPreEditedThenCommitted)
{
    Window w(Rect(100, 100, 300, 100), kWindowTitled);
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 22));
    w.ContentView()->AddSubview(field);
    w.MakeKeyAndOrderFront();
    app().TypeText("caf");
    // Built by hand because Press has no way to set the subtype that marks the text as pre-edit.
    Event marked = Event::Key(EventType::KeyDown, &w, "\xC2\xB4", 0, 0); // the dead key's accent, shown
    marked.subtype = kKeyEventMarkedText;
    marked.data1 = 1;
    app().SendEvent(marked);
    FieldEditor* editor = field->CurrentEditor();
    ASSERT_NE(editor, nullptr);
    // The accent is held by the editor alone until the method commits.
    EXPECT_EQ(editor->MarkedText(), "\xC2\xB4");
    EXPECT_EQ(field->StringValue(), "caf") << "pre-edit text is not the field's yet";
    // The method commits what it composed; control characters in it are text too.
    Event committed = Event::Key(EventType::KeyDown, &w, "\xC3\xA9", 0, 0);
    committed.subtype = kKeyEventCommittedText;
    app().SendEvent(committed);
    // The committed character takes the place of the accent instead of following it.
    EXPECT_EQ(field->StringValue(), "caf\xC3\xA9");
    EXPECT_FALSE(editor->HasMarkedText());
    // Positions count characters, not bytes: the text is 4 characters long in 5 bytes.
    EXPECT_EQ(editor->SelectionStart(), 4u);
}

// A prompt as the keyboard meets it: two fields, a check box, a hidden and
// a disabled button, the cancel and the default button.
class PromptWindow
{
public:
    // The views are added in the order in which the Tab test expects to walk them. The hidden and
    // disabled buttons stand between the check box and the cancel button, so the walk has to step
    // over them.
    PromptWindow() : w(Rect(100, 100, 400, 300), kWindowTitled)
    {
        hidden->SetHidden(true);
        disabled->SetEnabled(false);
        // Return as key equivalent makes this the default button, and Escape makes the next one
        // the cancel button.
        ok->SetKeyEquivalent("\r");
        cancel->SetKeyEquivalent("\x1b");
        for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{field, secure, check, hidden, disabled, cancel, ok})
            w.ContentView()->AddSubview(v);
        // All handlers write to one list, so a test can check the order of presses as well as
        // their number. They capture this, so the object must stay where it was built.
        target.SetAction("ok:", [this](Responder*) { pressed.push_back("ok"); });
        target.SetAction("cancel:", [this](Responder*) { pressed.push_back("cancel"); });
        target.SetAction("check:", [this](Responder*) { pressed.push_back("check"); });
        check->SetTargetAction(&target, "check:");
    }
    // Members are built in the order they are declared and destroyed in reverse. Standing first,
    // the target exists before the buttons are given its address and outlives both them and the
    // window.
    Responder target;
    Window w;
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect(10, 250, 200, 22));
    std::shared_ptr<SecureTextField> secure = std::make_shared<SecureTextField>(Rect(10, 220, 200, 22));
    std::shared_ptr<Button> check = Button::CheckBox("Remember");
    std::shared_ptr<Button> hidden = Button::Push("Hidden", &target, "hidden:");
    std::shared_ptr<Button> disabled = Button::Push("Disabled", &target, "disabled:");
    std::shared_ptr<Button> cancel = Button::Push("Cancel", &target, "cancel:");
    std::shared_ptr<Button> ok = Button::Push("OK", &target, "ok:");
    std::vector<std::string> pressed;
};

TEST_F(KeyboardTest, TabWalksEveryControlThatTakesTheKeyboard)
{
    PromptWindow p;
    // Until the window is made key, it is its own first responder.
    EXPECT_EQ(p.w.FirstResponder(), &p.w);
    p.w.MakeKeyAndOrderFront();
    // The first key view has the keyboard from the start: typing needs no click.
    EXPECT_EQ(p.w.FirstResponder(), p.field.get());
    app().TypeText("name");
    EXPECT_EQ(p.field->StringValue(), "name");

    const Key tab{"\t", kKeyCodeTab}, backTab{"\t", kKeyCodeTab, kShiftKeyMask};
    const std::vector<View*> loop{p.field.get(), p.secure.get(), p.check.get(), p.cancel.get(), p.ok.get()};
    EXPECT_EQ(p.w.KeyViewLoop(), loop) << "hidden and disabled buttons are left out";
    // The walk starts at loop[0]. With five views, i runs from 1 to 5, and the fifth tab gives 5 %
    // 5 = 0, back at the first field.
    for (std::size_t i = 1; i <= loop.size(); ++i)
    {
        Press(tab);
        EXPECT_EQ(p.w.FirstResponder(), loop[i % loop.size()]) << "after " << i << " tabs";
    }
    Press(backTab);
    EXPECT_EQ(p.w.FirstResponder(), p.ok.get()) << "shift+tab wraps back";

    // Space presses what has the keyboard; Return stays the default button's.
    p.w.SelectKeyView(p.check.get());
    Press({" ", kKeyCodeSpace});
    EXPECT_EQ(p.check->State(), kOnState);
    Press({" ", kKeyCodeSpace});
    EXPECT_EQ(p.check->State(), kOffState);
    Press(tab);
    EXPECT_EQ(p.w.FirstResponder(), p.cancel.get());
    // The cancel button has the keyboard, yet Return presses OK; only the Space after it presses
    // Cancel. That gives "ok" before "cancel" in the list, after one "check" for each change of
    // the check box.
    Press({"\r", kKeyCodeReturn});
    Press({" ", kKeyCodeSpace});
    EXPECT_EQ(p.pressed, (std::vector<std::string>{"check", "check", "ok", "cancel"}));

    // The button with the keyboard draws a ring in the focus colour; the others none.
    p.w.Display();
    // Counts the strokes in the focus colour that a view drew in the window's last display. It
    // reads recorded drawing, so Display has to run after the keyboard has moved.
    auto rings = [&](const View& v) {
        int n = 0;
        for (const DrawOp* op : p.w.LastDisplay().ByView(&v))
            n += op->kind == DrawOp::Kind::Stroke && op->color == *Color::Named("keyboardFocusIndicatorColor");
        return n;
    };
    EXPECT_EQ(rings(*p.cancel), 1);
    EXPECT_EQ(rings(*p.ok), 0);
}

TEST_F(KeyboardTest, TheNamedInitialFirstResponderWinsAndAWindowWithoutKeyViewsKeepsTheKeyboard)
{
    PromptWindow p;
    // Set before the window is made key, since that is when the first responder is chosen. Without
    // it the first field would win.
    p.w.SetInitialFirstResponder(p.secure.get());
    p.w.MakeKeyAndOrderFront();
    EXPECT_EQ(p.w.FirstResponder(), p.secure.get());

    Window bare(Rect(100, 100, 200, 100), kWindowTitled);
    // A label is made by TextField too, but it does not take the keyboard, so this window has no
    // key view at all.
    bare.ContentView()->AddSubview(TextField::Label("Just a label", Rect(10, 10, 150, 20)));
    bare.MakeKeyAndOrderFront();
    EXPECT_EQ(bare.FirstResponder(), &bare);
    // With nowhere to go, Tab leaves the keyboard with the window.
    app().SendKey("\t", kKeyCodeTab);
    EXPECT_EQ(bare.FirstResponder(), &bare);
}

TEST_F(KeyboardTest, ComboListOpensWalksAndPicksFromTheKeyboard)
{
    // The prompt supplies a cancel and a default button, which could wrongly hear the Escape and
    // Return meant for the list.
    PromptWindow p;
    auto combo = std::make_shared<ComboBox>(Rect(10, 180, 200, 24));
    for (const char* item : {"Alpha", "Beta", "Gamma"})
        combo->AddItem(item);
    // Beta is in the middle, so the mark has room to move both ways from where it starts.
    combo->SelectItemAtIndex(1);
    p.w.ContentView()->AddSubview(combo);
    p.w.MakeKeyAndOrderFront();
    p.w.SelectKeyView(combo.get());
    const Key altDown{Fn(kDownArrowFunctionKey), kKeyCodeDownArrow, kAlternateKeyMask};
    const Key altUp{Fn(kUpArrowFunctionKey), kKeyCodeUpArrow, kAlternateKeyMask};
    const Key escape{"\x1b", kKeyCodeEscape}, ret{"\r", kKeyCodeReturn};

    // Down in the closed box opens nothing and types nothing.
    Press(kDown);
    EXPECT_FALSE(combo->IsPopUpOpen());
    EXPECT_EQ(combo->CurrentEditor()->Text(), "Beta");

    // Alt+Down opens the list with the chosen item marked; Up and Down move
    // the mark, stopping at the ends, and change nothing yet.
    Press(altDown);
    ASSERT_TRUE(combo->IsPopUpOpen());
    EXPECT_EQ(combo->IndexOfHighlightedItem(), 1);
    // Each pair is a key and the index marked after it. From 1 the mark goes to 2, stays at 2 at
    // the bottom, goes back through 1 to 0, stays at 0 at the top, and ends at 1.
    const std::vector<std::pair<Key, long>> walk{{kDown, 2}, {kDown, 2}, {kUp, 1}, {kUp, 0}, {kUp, 0}, {kDown, 1}};
    for (const auto& [key, marked] : walk)
    {
        Press(key);
        EXPECT_EQ(combo->IndexOfHighlightedItem(), marked);
    }
    // The mark and the choice are kept apart: walking moves only the highlighted index, and the
    // text stays that of the chosen item.
    EXPECT_EQ(combo->IndexOfSelectedItem(), 1);
    EXPECT_EQ(combo->CurrentEditor()->Text(), "Beta");

    // Escape closes the list without a change, and the cancel button does not hear it.
    Press(kUp);
    Press(escape);
    EXPECT_FALSE(combo->IsPopUpOpen());
    EXPECT_EQ(combo->IndexOfSelectedItem(), 1);
    EXPECT_EQ(combo->StringValue(), "Beta");
    EXPECT_TRUE(p.pressed.empty());

    // Return picks the marked item and closes the list; the default button does not hear it.
    Press(altDown);
    EXPECT_EQ(combo->IndexOfHighlightedItem(), 1) << "the mark starts at the chosen item again";
    // Moves the mark from 1 to 2, so that Return picks an item other than the one already chosen.
    Press(kDown);
    Press(ret);
    EXPECT_FALSE(combo->IsPopUpOpen());
    EXPECT_EQ(combo->IndexOfSelectedItem(), 2);
    EXPECT_EQ(combo->StringValue(), "Gamma");
    EXPECT_EQ(p.w.FirstResponder(), combo.get()) << "the field keeps the keyboard";
    EXPECT_TRUE(p.pressed.empty());

    // Alt+Up closes the list; typed text that names no item marks none, and Down starts at the top.
    Press(altDown);
    Press(altUp);
    EXPECT_FALSE(combo->IsPopUpOpen());
    // Selects the old text so that typing replaces "Gamma" instead of adding to it.
    combo->CurrentEditor()->SelectAll();
    app().TypeText("Zeta");
    Press(altDown);
    // -1 means that no item is marked; the next Down goes from there to 0.
    EXPECT_EQ(combo->IndexOfHighlightedItem(), -1);
    Press(kDown);
    EXPECT_EQ(combo->IndexOfHighlightedItem(), 0);
    // Closing without a pick leaves the typed text in place, even though an item was marked by
    // then.
    Press(escape);
    EXPECT_EQ(combo->StringValue(), "Zeta");
}

} // namespace
