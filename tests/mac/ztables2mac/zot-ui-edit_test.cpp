// Edit fields: the mode chosen when the views are made, texts before and
// after, selection through the field editor, borders of read-only edits and
// the sizes of multi-line edits.

#include <gtest/gtest.h>

#include "NativeTest.h"
#include "support/AssertCapture.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-ui-edit.h"

using namespace platform::ui;
using kvtest::Seen;

namespace {

// Runs edit controls in a titled window that is made key for each test, and compares the control's
// answers with the state of the native views behind it. The tests share one flow: an edit is set
// up through chained setters while it has no views, Place makes and lays out the views, and then
// typing, setters or size queries follow. Settings that choose the kind of view, its bars or its
// border must therefore come before Place. The shared application is reset around each test so
// that focus and windows do not carry over.
class ZotUIEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset precedes the window, so the window is made and becomes key under the fresh
        // application.
        Application::ResetShared();
        window = std::make_unique<Window>(Rect(100, 100, 400, 300), kWindowTitled);
        window->MakeKeyAndOrderFront();
    }
    void TearDown() override
    {
        // The window goes before the application it was shown in.
        window.reset();
        Application::ResetShared();
    }
    /** An edit with its views in the window, laid out at rect. */
    void Place(CZotUIEdit& edit, ZotRect rect = ZotRect(10, 10, 210, 110))
    {
        // Initialize makes the views inside the window's content view; only then is there
        // something for UpdateLayout to position.
        ASSERT_TRUE(edit.Initialize(window->ContentViewPtr(), true));
        edit.UpdateLayout(rect, true);
    }

    std::unique_ptr<Window> window;
};

// The using declaration makes DoAdjustSize callable from a test; behaviour is unchanged.
class Edit : public CZotUIEdit
{
public:
    using CZotUIEdit::DoAdjustSize;
};

TEST_F(ZotUIEditTest, TheModeIsChosenOnceWhenTheViewsAreMade)
{
    struct Case
    {
        bool multiline, isProtected;
        int mode;
        const char* viewClass;
    };
    // Multiline outranks Protected: with both set the mode is modeRich, and the secure field
    // appears only for a protected single-line edit.
    const Case cases[] = {
        {false, false, CZotUIEdit::modeSingleLine, "ZotTextField"},
        {false, true, CZotUIEdit::modePassword, "ZotSecureTextField"},
        {true, false, CZotUIEdit::modeRich, "ZotTextView"},
        {true, true, CZotUIEdit::modeRich, "ZotTextView"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewClass);
        CRefCountingPtr<CZotUIEdit> edit(new CZotUIEdit);
        edit->Multiline(c.multiline).Protected(c.isProtected).Text(u"abc");
        // The setters only store their values; no view exists until Place.
        EXPECT_EQ(edit->GetView(), nullptr);
        Place(*edit);
        EXPECT_EQ(edit->GetEditMode(), c.mode);
        ASSERT_TRUE(edit->GetView());
        EXPECT_EQ(edit->GetView()->ClassName(), c.viewClass);
        EXPECT_EQ(edit->GetText(), CStringW(u"abc"));
        // Later settings do not change the mode.
        edit->Protected(!c.isProtected).Multiline(!c.multiline);
        EXPECT_EQ(edit->GetEditMode(), c.mode);
    }
}

TEST_F(ZotUIEditTest, TextBeforeTheViewsIsStoredAndPutInLater)
{
    CRefCountingPtr<CZotUIEdit> edit(new CZotUIEdit);
    // MaxTextLength does not cut a text set from code: with a limit of 3, the ten characters of
    // "first text" come back whole.
    edit->MaxTextLength(3).Text(u"first text");
    EXPECT_EQ(edit->GetText(), CStringW(u"first text"));
    edit->SetText(CStringW(u"a longer second text, unlimited"));
    EXPECT_EQ(edit->GetText(), CStringW(u"a longer second text, unlimited"));
    Place(*edit);
    EXPECT_EQ(edit->TextFieldView()->StringValue(), "a longer second text, unlimited");
    edit->SetText(CStringW(u"third"));
    EXPECT_EQ(edit->TextFieldView()->StringValue(), "third");

    CRefCountingPtr<CZotUIEdit> rich(new CZotUIEdit);
    rich->Multiline(true).Text(u"one\ntwo");
    Place(*rich);
    EXPECT_EQ(rich->RichTextView()->StringValue(), "one\ntwo");
    // The scroll view is the background view now, in the parent's view.
    ASSERT_TRUE(rich->ScrollView());
    EXPECT_EQ(rich->BackgroundView().get(), rich->ScrollView());
    EXPECT_EQ(rich->ScrollView()->Superview(), window->ContentView());
    EXPECT_EQ(rich->ScrollView()->DocumentView(), rich->RichTextView().get());
    rich->SetText(CStringW(u"three"));
    EXPECT_EQ(rich->GetText(), CStringW(u"three"));

    // The text field is not asked for in multi-line mode.
    kvtest::AssertCapture capture;
    // The capture counts from its creation, so the zero check has to stand before GetTextView.
    // That call, made on a rich edit, reports its mode assertion once.
    rich->GetText();
    rich->UpdateStyle();
    EXPECT_EQ(capture.Count(), 0);
    rich->GetTextView();
    EXPECT_EQ(capture.Count(u"m_editMode != modeRich"), 1);
}

TEST_F(ZotUIEditTest, SelectionGoesThroughTheFieldEditor)
{
    for (const bool multiline : {false, true}) {
        SCOPED_TRACE(multiline);
        CRefCountingPtr<CZotUIEdit> edit(new CZotUIEdit);
        edit->Multiline(multiline).Text(u"abcdefgh");
        // No window, no field editor: nothing happens.
        if (!multiline) {
            edit->SetSelection(2, 5, false);
            // Starting at -1 shows that GetSelection writes both values, giving 0 and 0, even when
            // there is no field editor.
            int start = -1, end = -1;
            edit->GetSelection(start, end);
            EXPECT_EQ(start, 0);
            EXPECT_EQ(end, 0);
        }
        Place(*edit);
        // Focus comes before the selection, because the selection is held by the field editor.
        edit->SetFocus();
        EXPECT_EQ(window->FirstResponder(), edit->GetView().get());
        edit->SetSelection(2, 5, true);
        int start = -1, end = -1;
        edit->GetSelection(start, end);
        EXPECT_EQ(start, 2);
        EXPECT_EQ(end, 5);
        // The end of a selection is exclusive: 2 to 5 covers "cde", so "abcdefgh" becomes "ab" +
        // "XY" + "fgh".
        edit->ReplaceSelection(CStringW(u"XY"));
        EXPECT_EQ(edit->GetText(), CStringW(u"abXYfgh"));
    }
}

TEST_F(ZotUIEditTest, TypingFiresChangeFocusAndBlur)
{
    for (const bool multiline : {false, true}) {
        SCOPED_TRACE(multiline);
        CRefCountingPtr<CZotUIEdit> edit(new CZotUIEdit);
        edit->Multiline(multiline);
        std::vector<Seen> seen;
        // Recording starts before the edit gets focus, otherwise the first event would be missed.
        kvtest::Record(edit, &seen, "e");
        Place(*edit);
        edit->SetFocus();
        App().TypeText("hi");
        window->MakeFirstResponder(nullptr);
        // Only the event types are compared. Two typed characters give two changes, framed by the
        // focus and the blur that clearing the first responder causes.
        std::vector<int> types;
        for (const Seen& s : seen)
            types.push_back(s.type);
        EXPECT_EQ(types, (std::vector<int>{ZotUIEvent_Focus, ZotUIEvent_Change, ZotUIEvent_Change, ZotUIEvent_Blur}));
        EXPECT_EQ(edit->GetText(), CStringW(u"hi"));
        // Takes out the view added last, so the next mode starts with a content view that no
        // longer holds this edit.
        window->ContentView()->Subviews().back()->RemoveFromSuperview();
    }
}

TEST_F(ZotUIEditTest, ReadOnlyEditsHaveNoBorderAndStaySelectable)
{
    CRefCountingPtr<CZotUIEdit> rich(new CZotUIEdit), richRo(new CZotUIEdit), line(new CZotUIEdit),
        lineRo(new CZotUIEdit);
    rich->Multiline(true);
    richRo->Multiline(true).ReadOnly(true);
    lineRo->ReadOnly(true);
    for (CZotUIEdit* e : {static_cast<CZotUIEdit*>(rich), static_cast<CZotUIEdit*>(richRo), static_cast<CZotUIEdit*>(line), static_cast<CZotUIEdit*>(lineRo)})
        Place(*e);
    // In multi-line mode the border belongs to the scroll view and editability to the text view; a
    // single-line field carries both itself.
    EXPECT_EQ(rich->ScrollView()->GetBorderType(), BorderType::BezelBorder);
    EXPECT_EQ(richRo->ScrollView()->GetBorderType(), BorderType::NoBorder);
    EXPECT_TRUE(rich->RichTextView()->IsEditable());
    EXPECT_FALSE(richRo->RichTextView()->IsEditable());
    EXPECT_TRUE(line->TextFieldView()->IsBezeled());
    EXPECT_TRUE(line->TextFieldView()->IsEditable());
    EXPECT_FALSE(lineRo->TextFieldView()->IsBezeled());
    EXPECT_FALSE(lineRo->TextFieldView()->IsEditable());
    EXPECT_TRUE(lineRo->TextFieldView()->IsSelectable());
}

TEST_F(ZotUIEditTest, RelayoutAfterChangeLetsTheSizeFollowTheText)
{
    auto preferredHeight = [](CZotUIEdit& e) {
        ZotSize s;
        e.GetPreferredSize(s);
        return s.Height();
    };
    CRefCountingPtr<CZotUIEdit> following(new CZotUIEdit), fixed(new CZotUIEdit);
    following->Multiline(true).NeedUpdateAfterChange(true).Text(u"one");
    fixed->Multiline(true).Text(u"one");
    Place(*following, ZotRect(0, 0, 200, 100));
    Place(*fixed, ZotRect(0, 110, 200, 210));
    const int before = preferredHeight(*following);
    // Both edits hold the same text, so equal heights here mean that a later difference comes from
    // NeedUpdateAfterChange alone.
    EXPECT_EQ(preferredHeight(*fixed), before);
    for (CZotUIEdit* e : {static_cast<CZotUIEdit*>(following), static_cast<CZotUIEdit*>(fixed)}) {
        e->SetFocus();
        // Puts the caret behind the three characters of "one", with nothing selected, so that the
        // typing appends and leaves three lines.
        e->GetFieldEditor()->SetSelectedRange(3, 0);
        App().TypeText("\rtwo\rthree");
    }
    EXPECT_GT(preferredHeight(*following), before);
    EXPECT_EQ(preferredHeight(*fixed), before);

    // A single-line edit follows only ReplaceSelection.
    CRefCountingPtr<CZotUIEdit> line(new CZotUIEdit);
    line->NeedUpdateAfterChange(true).Text(u"ab");
    Place(*line, ZotRect(0, 220, 200, 240));
    ZotSize s;
    line->GetPreferredSize(s);
    const int width = s.Width();
    line->SetFocus();
    // Typing changes the text but leaves the preferred width as it was, even with
    // NeedUpdateAfterChange set; the replacement below has it measured again.
    App().TypeText("cdef");
    line->GetPreferredSize(s);
    EXPECT_EQ(s.Width(), width);
    line->ReplaceSelection(CStringW(u"gh"));
    line->GetPreferredSize(s);
    EXPECT_GT(s.Width(), width);
}

TEST_F(ZotUIEditTest, AMultiLineEditKeepsASizeSmallerInOnlyOneDirection)
{
    CRefCountingPtr<Edit> edit(new Edit);
    edit->Multiline(true).Text(u"a first line\nand a second");
    Place(*edit);
    // The cases are offsets from the computed size, so they do not depend on font metrics.
    const ZotSize full = edit->ComputeSize();
    struct Case
    {
        ZotSize given;
        ZotSize expected;
    };
    // A size is replaced only when both directions are too small. Being 20 narrower but 10 taller
    // is kept, as is 10 wider but 5 shorter; 10 by 10 falls short both ways and becomes the full
    // size.
    const Case cases[] = {
        {ZotSize(full.Width() - 20, full.Height() + 10), ZotSize(full.Width() - 20, full.Height() + 10)},
        {ZotSize(full.Width() + 10, full.Height() - 5), ZotSize(full.Width() + 10, full.Height() - 5)},
        {ZotSize(10, 10), full},
    };
    for (const Case& c : cases) {
        // DoAdjustSize works on its argument in place, and returns true even where the size stays
        // the same.
        ZotSize size = c.given;
        EXPECT_TRUE(edit->DoAdjustSize(size));
        EXPECT_EQ(size, c.expected);
    }
    // The minimum width in characters counts widths of "W" in the view's font.
    edit->MinWidthChars(40);
    // The product is truncated, not the single width: with an advance of 7.6, 40 characters give
    // 304, not 280.
    EXPECT_EQ(edit->GetMinSize().Width(), int(40 * edit->RichTextView()->GetFont().Advance()));
}

TEST_F(ZotUIEditTest, AnUnwrappedTextRunsOnUnderAHorizontalScrollBarAndAWrappedOneDoesNot)
{
    CStringW longLine;
    // 80 times five characters make a 400-character line, too long for the edit's width.
    for (int i = 0; i < 80; ++i)
        longLine += u"word ";
    struct Case
    {
        const char* what;
        bool wrap, both;
        // These are the expected results; wrap and both above are the inputs. The last one tells
        // whether the text view is wider than the scroll view around it.
        bool wraps, horizontal, wider;
    };
    const Case cases[] = {
        {"wrapped, vertical bar", true, false, true, false, false},
        {"unwrapped, both bars", false, true, false, true, true},
        // Without a horizontal bar the end of a long line could never be reached: it stays within the edit.
        {"unwrapped, vertical bar", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRefCountingPtr<CZotUIEdit> edit(new CZotUIEdit);
        edit->Multiline(true).WordWrap(c.wrap).Text(longLine);
        if (c.both)
            edit->AutoScrollBars(true);
        else
            edit->AutoVScrollBar(true);
        Place(*edit);
        ASSERT_NE(edit->ScrollView(), nullptr);
        EXPECT_EQ(edit->ScrollView()->HasHorizontalScroller(), c.horizontal);
        EXPECT_TRUE(edit->ScrollView()->HasVerticalScroller());
        EXPECT_EQ(edit->RichTextView()->WrapsLines(), c.wraps);
        const double shown = edit->ScrollView()->Frame().size.width;
        EXPECT_EQ(edit->RichTextView()->Frame().size.width > shown, c.wider);
        if (c.horizontal) {
            const Scroller* bar = edit->ScrollView()->HorizontalScroller();
            ASSERT_NE(bar, nullptr);
            EXPECT_FALSE(bar->IsHidden()) << "the line is longer than the edit";
            // A knob shorter than its track means that only part of the line is in view.
            EXPECT_LT(bar->KnobProportion(), 1.0);
        }
    }
}

TEST_F(ZotUIEditTest, PlaceholderAndReadOnlyTakeEffectWithTheStyle)
{
    CRefCountingPtr<CZotUIEdit> edit(new CZotUIEdit);
    edit->Protected(true).Placeholder(u"Password");
    Place(*edit);
    EXPECT_EQ(edit->PasswordFieldView()->PlaceholderString(), "Password");
    EXPECT_TRUE(edit->PasswordFieldView()->IsSecure());
    edit->ReadOnly(true);
    // After the views exist, a changed setting reaches the native field through UpdateStyle.
    edit->UpdateStyle();
    EXPECT_FALSE(edit->PasswordFieldView()->IsEditable());
}

} // namespace
