/*
 * Drives text controls the way a user would and checks what comes out. Each test builds a window,
 * gives a control the keyboard, sends keys through the fixture's app(), then compares the
 * control's value, its field editor's selection and the messages its delegate or target received.
 * Counters and lists filled by handlers record how often and in what order messages arrive, so a
 * test that reuses one must allow for what earlier steps left in it. The drawing, pasteboard and
 * drag checks read what the last display, copy or drag left behind. The sizing test sends no keys
 * and compares computed sizes with font metrics.
 */
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/DragSession.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

namespace {

// A window with one text control of each kind, plus a default and a cancel button.
class TextWindow
{
public:
    // The member initializers below run before this body, so the controls and buttons already
    // exist here. The target is declared ahead of the buttons because Push is handed its address.
    TextWindow() : w(Rect(100, 100, 400, 300), kWindowTitled)
    {
        // A braced list in a range-for needs one element type, hence the conversions to the base
        // pointer. The order matters: the Tab test expects the secure field right after the plain
        // one.
        for (std::shared_ptr<TextField> f : {field, std::shared_ptr<TextField>(secure), std::shared_ptr<TextField>(search), std::shared_ptr<TextField>(combo)})
            w.ContentView()->AddSubview(f);
        field->SetFrame(Rect(10, 10, 200, 22));
        secure->SetFrame(Rect(10, 40, 200, 22));
        search->SetFrame(Rect(10, 70, 200, 22));
        combo->SetFrame(Rect(10, 100, 200, 22));
        // These key equivalents let Return press OK and Escape press Cancel while a text field has
        // the keyboard.
        ok->SetKeyEquivalent("\r");
        cancel->SetKeyEquivalent("\x1b");
        w.ContentView()->AddSubview(ok);
        w.ContentView()->AddSubview(cancel);
        w.MakeKeyAndOrderFront();
    }
    Window w;
    std::shared_ptr<TextField> field = std::make_shared<TextField>();
    std::shared_ptr<SecureTextField> secure = std::make_shared<SecureTextField>();
    std::shared_ptr<SearchField> search = std::make_shared<SearchField>();
    std::shared_ptr<ComboBox> combo = std::make_shared<ComboBox>();
    Responder target;
    std::shared_ptr<Button> ok = Button::Push("OK", &target, "ok:");
    std::shared_ptr<Button> cancel = Button::Push("Cancel", &target, "cancel:");
};

// Counts the delegate messages a text field sends.
class FieldDelegate : public Responder
{
public:
    // Both handlers capture this, so the delegate has to stay at its address for as long as a
    // field may send to it. The movement arrives as an int in argument 1 and is cast back to the
    // enum.
    FieldDelegate()
    {
        SetHandler("controlTextDidChange:", [this](const Args&) { ++changes; return 1; });
        SetHandler("controlTextDidEndEditing:", [this](const Args& a) {
            movements.push_back(static_cast<TextMovement>(Arg<int>(a, 1)));
            return 1;
        });
    }
    int changes = 0;
    std::vector<TextMovement> movements;
};

// Redraws first so that the recorded operations match the current state, then joins the drawn
// texts. The line end after each keeps two neighbouring texts from running together into a false
// match.
std::string ShownTexts(Window& w)
{
    w.Display();
    std::string all;
    for (const DrawOp& op : w.LastDisplay().ops)
        if (op.kind == DrawOp::Kind::Text)
            all += op.text + "\n";
    return all;
}

} // namespace

TEST_F(UiTest, TypingIntoEachTextControlGivesTheValueAndOneNoticePerEdit)
{
    struct Case
    {
        const char* name;
        // The control is picked by a function because each case builds its own window inside the
        // loop; std::function converts the different pointer types to TextField*.
        std::function<TextField*(TextWindow&)> pick;
    };
    const Case cases[] = {
        {"field", [](TextWindow& t) { return t.field.get(); }},
        {"secure", [](TextWindow& t) { return t.secure.get(); }},
        {"search", [](TextWindow& t) { return t.search.get(); }},
        {"combo", [](TextWindow& t) { return t.combo.get(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh window and delegate for each control start the change counts at zero.
        TextWindow t;
        TextField* f = c.pick(t);
        FieldDelegate d;
        f->SetDelegate(&d);
        ASSERT_TRUE(t.w.MakeFirstResponder(f));
        ASSERT_TRUE(f->IsEditing());
        app().TypeText("K\xC3\xB8ln \xE2\x82\xAC");   // "Køln €": two- and three-byte characters
        app().SendKey("\x7f", kKeyCodeDelete);
        EXPECT_EQ(f->StringValue(), "K\xC3\xB8ln ");
        // Six characters typed and one deleted make seven changes. Delete takes off the whole
        // three-byte euro sign, not its last byte.
        EXPECT_EQ(f->ChangeCount(), 7);
        EXPECT_EQ(d.changes, 7);
        FieldEditor* editor = f->CurrentEditor();
        ASSERT_NE(editor, nullptr);
        // Selections count characters, not bytes: "Køln " is five characters but six bytes.
        EXPECT_EQ(editor->SelectionStart(), 5u);
        EXPECT_EQ(editor->SelectionLength(), 0u);
        // Range (1, 2) covers "øl". Typing "a" over it turns "Køln " into "Kan " and counts as a
        // single change, the eighth.
        editor->SetSelectedRange(1, 2);
        app().TypeText("a");
        EXPECT_EQ(f->StringValue(), "Kan ");
        EXPECT_EQ(d.changes, 8);
    }
}

TEST_F(UiTest, TextViewTypesLinesAndUndoesItsOwnEdits)
{
    Window w(Rect(0, 0, 300, 200), kWindowTitled);
    auto view = std::make_shared<TextView>(Rect(0, 0, 300, 20));
    w.ContentView()->AddSubview(view);
    w.MakeKeyAndOrderFront();
    Responder delegate;
    int changes = 0;
    delegate.SetHandler("textDidChange:", [&](const Args&) { ++changes; return 1; });
    view->SetDelegate(&delegate);
    ASSERT_TRUE(w.MakeFirstResponder(view.get()));
    app().TypeText("ab");
    app().SendKey("\r", kKeyCodeReturn);
    app().SendKey("\t", kKeyCodeTab);
    app().TypeText("\xC3\xA9");
    EXPECT_EQ(view->StringValue(), "ab\n\t\xC3\xA9");
    // One notice each for a, b, Return, Tab and é; the two bytes of é are one edit.
    EXPECT_EQ(changes, 5);
    // Grown to hold its two lines.
    EXPECT_GE(view->Frame().Height(), 2 * view->GetFont().LineHeight());

    // Typing joins into one undo step; Return breaks it.
    app().SendKey("z", 0, kCommandKeyMask);
    // The first undo removes just the é, so the Tab before it is a step of its own.
    EXPECT_EQ(view->StringValue(), "ab\n\t");
    app().SendKey("z", 0, kCommandKeyMask);
    // Two more undos take back the Tab and then the line end, leaving "ab".
    app().SendKey("z", 0, kCommandKeyMask);
    EXPECT_EQ(view->StringValue(), "ab");
    app().SendKey("z", 0, kCommandKeyMask | kShiftKeyMask);
    EXPECT_EQ(view->StringValue(), "ab\n");
    // Redo brought the line end back, so one undo removes it again and the next removes "ab" as a
    // single typing step.
    app().SendKey("z", 0, kCommandKeyMask);
    app().SendKey("z", 0, kCommandKeyMask);
    EXPECT_EQ(view->StringValue(), "");
    EXPECT_FALSE(view->CanUndo());
}

TEST_F(UiTest, ATextViewOfOneLineValuesLeavesWithTabAndStillTypesLineEnds)
{
    Window w(Rect(0, 0, 300, 200), kWindowTitled);
    auto view = std::make_shared<TextView>(Rect(0, 0, 300, 20));
    auto next = std::make_shared<TextField>(Rect(0, 30, 300, 20));
    w.ContentView()->AddSubview(view);
    w.ContentView()->AddSubview(next);
    w.MakeKeyAndOrderFront();
    // With this set, Tab hands the keyboard to the next view instead of being inserted, while
    // Return still adds a line end.
    view->SetTabMovesFocus(true);
    ASSERT_TRUE(w.MakeFirstResponder(view.get()));
    app().TypeText("ab");
    app().SendKey("\r", kKeyCodeReturn);
    app().SendKey("\t", kKeyCodeTab);
    EXPECT_EQ(view->StringValue(), "ab\n");
    EXPECT_NE(w.FirstResponder(), view.get()) << "Tab stayed in the view";
    app().TypeText("c");
    // Checks both sides of the move: the "c" must reach the next field and must not reach the
    // view.
    EXPECT_EQ(view->StringValue(), "ab\n");
    EXPECT_EQ(next->StringValue(), "c");
    app().SendKey("\t", kKeyCodeTab, kShiftKeyMask);
    EXPECT_EQ(w.FirstResponder(), view.get());
}

TEST_F(UiTest, SecureFieldKeepsItsTextOutOfPasteboardTitleNameAndDrawing)
{
    TextWindow t;
    const std::string secret = "s3cr\xC3\xABt";
    t.secure->SetPlaceholderString("Password");
    ASSERT_TRUE(t.w.MakeFirstResponder(t.secure.get()));
    app().TypeText(secret);
    EXPECT_EQ(t.secure->StringValue(), secret);

    Pasteboard& pb = Pasteboard::General();
    pb.DeclareTypes({kStringPboardType});
    // A known text goes on the pasteboard first, so finding it unchanged later proves that neither
    // copy nor cut wrote there.
    pb.SetString("before");
    // Select-all comes first so that copy and cut have something to act on; otherwise an empty
    // selection could explain why nothing happened. The unchanged value shows that cut removed
    // nothing either.
    app().SendKey("a", 0, kCommandKeyMask);
    app().SendKey("c", 0, kCommandKeyMask);
    app().SendKey("x", 0, kCommandKeyMask);
    EXPECT_EQ(pb.StringForType(), "before");
    EXPECT_EQ(t.secure->StringValue(), secret);
    FieldEditor* editor = t.secure->CurrentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->RespondsTo("copy:"));
    EXPECT_FALSE(editor->RespondsTo("cut:"));
    EXPECT_FALSE(editor->Copy());
    // Sent without a target or sender, the action finds no responder willing to take it.
    EXPECT_FALSE(app().SendAction("copy:", nullptr, nullptr));
    EXPECT_TRUE(editor->RespondsTo("paste:"));
    // Undo is off although text was typed, unlike in the text view above.
    EXPECT_FALSE(editor->CanUndo());
    // Nor is it dragged: no drag is even asked for.
    const Event drag = Event::Mouse(EventType::LeftMouseDragged, &t.w, Point(30, 50));
    const int drags = DragCount();
    EXPECT_FALSE(t.secure->DragSelectedText(drag));
    EXPECT_EQ(DragCount(), drags);

    // A plain field gives its text as title and accessible name, as checked at the end. Here the
    // title is empty, the name comes from the placeholder, and setting a title leaves the value
    // alone.
    EXPECT_EQ(t.secure->Title(), "");
    EXPECT_EQ(t.secure->AccessibleName(), "Password");
    t.secure->SetTitle("Master password");
    EXPECT_EQ(t.secure->StringValue(), secret);
    const std::string shown = ShownTexts(t.w);
    EXPECT_EQ(shown.find("s3cr"), std::string::npos);
    // Six bullets, one for each character of the secret, which is seven bytes long because ë takes
    // two.
    EXPECT_NE(shown.find("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"), std::string::npos);

    // A plain field, for contrast, copies and names its text.
    ASSERT_TRUE(t.w.MakeFirstResponder(t.field.get()));
    app().TypeText("plain");
    app().SendKey("a", 0, kCommandKeyMask);
    app().SendKey("c", 0, kCommandKeyMask);
    EXPECT_EQ(pb.StringForType(), "plain");
    // A drag offers the selected part as text, an empty selection nothing.
    t.field->CurrentEditor()->SetSelectedRange(1, 3);
    t.field->DragSelectedText(drag);
    ASSERT_EQ(DragCount(), drags + 1);
    ASSERT_EQ(LastDragOffer().types, std::vector<std::string>{kStringPboardType});
    const std::vector<std::uint8_t>& offered = LastDragOffer().data.at(kStringPboardType);
    // Range (1, 3) of "plain" is "lai": the offer holds the selected part, not the whole value.
    EXPECT_EQ(std::string(offered.begin(), offered.end()), "lai");
    t.field->CurrentEditor()->SetSelectedRange(2, 0);
    EXPECT_FALSE(t.field->DragSelectedText(drag));
    EXPECT_EQ(DragCount(), drags + 1);
    EXPECT_EQ(t.field->Title(), "plain");
    EXPECT_EQ(t.field->AccessibleName(), "plain");
}

TEST_F(UiTest, ReturnEscapeAndTabEndEditingWithTheirMovement)
{
    TextWindow t;
    std::vector<std::string> pressed;
    t.target.SetAction("ok:", [&](Responder*) { pressed.push_back("ok"); });
    t.target.SetAction("cancel:", [&](Responder*) { pressed.push_back("cancel"); });
    t.target.SetAction("typed:", [&](Responder*) { pressed.push_back("field"); });
    t.field->SetTargetAction(&t.target, "typed:");
    FieldDelegate d;
    t.field->SetDelegate(&d);

    t.w.MakeFirstResponder(t.field.get());
    app().TypeText("x");
    app().SendKey("\r", kKeyCodeReturn);
    // The field's own action goes out before the default button's. The extra parentheses keep the
    // macro from splitting the braced list at its comma.
    EXPECT_EQ(pressed, (std::vector<std::string>{"field", "ok"}));
    app().SendKey("\x1b", kKeyCodeEscape);
    EXPECT_EQ(pressed.back(), "cancel");

    // Typing again edits on from the end; Tab and Shift-Tab move between the fields.
    app().TypeText("y");
    EXPECT_EQ(t.field->StringValue(), "xy");
    app().SendKey("\t", kKeyCodeTab);
    EXPECT_EQ(t.w.FirstResponder(), t.secure.get());
    app().SendKey("\t", kKeyCodeTab, kShiftKeyMask);
    EXPECT_EQ(t.w.FirstResponder(), t.field.get());
    // Taking the keyboard away without a key ends the editing with Other.
    t.w.MakeFirstResponder(nullptr);
    // Shift-Tab adds no entry, since it ended editing in the secure field, which has no delegate
    // here. Escape adds none either.
    EXPECT_EQ(d.movements,
              (std::vector<TextMovement>{TextMovement::Return, TextMovement::Tab, TextMovement::Other}));
    EXPECT_EQ(t.field->LastTextMovement(), TextMovement::Other);

    // A disabled default button does not take Return.
    t.ok->SetEnabled(false);
    pressed.clear();
    // The search field has no action in this test, so anything recorded after the clear would have
    // to come from the button.
    t.w.MakeFirstResponder(t.search.get());
    app().SendKey("\r", kKeyCodeReturn);
    EXPECT_TRUE(pressed.empty());
}

TEST_F(UiTest, FormatterRefusesPartialTextAndSearchAndComboBehave)
{
    TextWindow t;
    class Digits : public Formatter
    {
    public:
        std::string StringForObjectValue(const std::any& v) const override { return StringOfValue(v); }
        bool GetObjectValue(const std::string& s, std::any& v, std::string&) const override
        {
            v = std::stol(s);
            return true;
        }
        // Judges the whole text an edit would produce. Typing "4a27" tries "4", "4a", "42" and
        // "427"; the second has a letter and the last is too long, so "42" remains after two
        // changes.
        bool IsPartialStringValid(const std::string& s, std::string&) const override
        {
            return s.size() <= 2 && s.find_first_not_of("0123456789") == std::string::npos;
        }
    };
    t.field->SetFormatter(std::make_shared<Digits>());
    t.w.MakeFirstResponder(t.field.get());
    app().TypeText("4a27");
    EXPECT_EQ(t.field->StringValue(), "42");
    EXPECT_EQ(t.field->ChangeCount(), 2);
    // The L suffix makes this a long, the type GetObjectValue stores. Setting the value during
    // editing must update the open editor as well as the field.
    t.field->SetObjectValue(7L);
    EXPECT_EQ(t.field->StringValue(), "7");
    EXPECT_EQ(t.field->CurrentEditor()->Text(), "7");

    // The search field sends its action as it is typed into; cancel empties it.
    int searches = 0;
    t.target.SetAction("find:", [&](Responder*) { ++searches; });
    t.search->SetTargetAction(&t.target, "find:");
    t.w.MakeFirstResponder(t.search.get());
    app().TypeText("ab");
    // One action for each character; Cancel below sends a third as it empties the field.
    EXPECT_EQ(searches, 2);
    t.search->Cancel();
    EXPECT_EQ(t.search->StringValue(), "");
    EXPECT_EQ(searches, 3);
    t.search->SetSendsWholeSearchString(true);
    app().TypeText("c");
    // Now typing alone sends nothing, so the count stays at three.
    EXPECT_EQ(searches, 3);

    // The combo box completes from its list and tells of opening and closing.
    std::vector<std::string> heard;
    Responder cd;
    // sel is captured by value because the loop variable changes and ends, while the string
    // literal it points to lives on.
    for (const char* sel : {"comboBoxWillPopUp:", "comboBoxWillDismiss:", "comboBoxSelectionDidChange:"})
        cd.SetHandler(sel, [&heard, sel](const Args&) { heard.push_back(sel); return 1; });
    t.combo->SetDelegate(&cd);
    for (const char* s : {"alpha", "beta", "betamax"})
        t.combo->AddItem(s);
    t.combo->SetCompletes(true);
    t.w.MakeFirstResponder(t.combo.get());
    app().TypeText("be");
    // "be" fits both "beta" and "betamax"; the earlier item wins. The added "ta" stays selected,
    // from 2 with length 2.
    EXPECT_EQ(t.combo->StringValue(), "beta");
    EXPECT_EQ(t.combo->CurrentEditor()->SelectionStart(), 2u);
    EXPECT_EQ(t.combo->CurrentEditor()->SelectionLength(), 2u);
    EXPECT_EQ(t.combo->IndexOfSelectedItem(), 1);
    t.combo->PopUp();
    EXPECT_TRUE(t.combo->IsPopUpOpen());
    t.combo->SelectItemAtIndex(2);
    app().SendKey("\x1b", kKeyCodeEscape);
    EXPECT_FALSE(t.combo->IsPopUpOpen());
    EXPECT_EQ(t.combo->StringValue(), "betamax");
    // Completing to "beta" selected item 1 without a selection message; the one heard comes from
    // choosing item 2 in the open list. Escape closes the list and keeps that choice.
    EXPECT_EQ(heard, (std::vector<std::string>{"comboBoxWillPopUp:", "comboBoxSelectionDidChange:", "comboBoxWillDismiss:"}));
}

TEST_F(UiTest, TextFieldCellSizeFollowsTextBezelAndWrapping)
{
    // Fixed metrics come before the label is made, so the expected sizes do not depend on the
    // fonts of the machine.
    UseFixedMetrics();
    auto f = TextField::Label("abcdefghij");   // 10 characters at 13 points: 78 wide, 16.25 high
    const Font font = f->GetFont();
    struct Case
    {
        bool bezeled;
        LineBreakMode mode;
        double boundsWidth;
        Size want;
    };
    const double text = 10 * font.Advance();
    // The margins are 4 by 2 without a bezel and 10 by 6 with one, giving 82 by 18.25 and 88 by
    // 22.25. Clipping ignores the bounds width of 20. For wrapping, 5.5 advances leave 42.9
    // points: five characters need 39 and six need 46.8, so ten characters make two lines and the
    // size is 43 by 34.5, as wide as the longest line rather than the bounds.
    const Case cases[] = {
        {false, LineBreakMode::Clipping, 20, {text + 4, font.LineHeight() + 2}},
        {true, LineBreakMode::Clipping, 20, {text + 10, font.LineHeight() + 6}},
        // Wrapping at 5 characters a line: two lines.
        {false, LineBreakMode::WordWrapping, 5.5 * font.Advance() + 4, {5 * font.Advance() + 4, 2 * font.LineHeight() + 2}},
        {false, LineBreakMode::WordWrapping, 1000, {text + 4, font.LineHeight() + 2}},
    };
    for (const Case& c : cases)
    {
        // The label is shared by the cases, so both settings are written each time and nothing
        // carries over from the case before.
        f->SetBezeled(c.bezeled);
        f->SetLineBreakMode(c.mode);
        const Size s = f->CellSizeForBounds(Rect(0, 0, c.boundsWidth, 1000));
        EXPECT_DOUBLE_EQ(s.width, c.want.width) << c.boundsWidth;
        EXPECT_DOUBLE_EQ(s.height, c.want.height) << c.boundsWidth;
    }
}
