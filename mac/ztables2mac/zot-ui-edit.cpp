/*
 * Keeps a text element's settings and text in step with the native control that shows them. The
 * setters mostly store flags. CreateElements picks the mode from them, makes the matching view,
 * moves the current text into it and ends with UpdateStyle, which pushes the remaining flags to
 * the view. From then on the view holds the text, so GetText reads it there, and typing comes back
 * through each view's event handler. Sizing has its own path for multi-line mode and otherwise
 * goes to the base class.
 */
#include "zot-ui-edit.h"

#include <algorithm>

#include "ui/DragSession.h"
#include "zot-trace.h"

using platform::ui::BorderType;
using platform::ui::FieldEditor;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::TextField;

namespace {

// A null view is accepted, so CreateElements can pass whatever it holds on its first run, when
// nothing has been made yet.
void RemoveFromSuperview(const ZotNSView& view)
{
    if (view)
        view->RemoveFromSuperview();
}

} // namespace

// ---- ZotSecureTextField -------------------------------------------------------------------

ZotSecureTextField::ZotSecureTextField(Rect frame) : SecureTextField(frame)
{
    SetClassName("ZotSecureTextField");
}

bool ZotSecureTextField::BecomeFirstResponder()
{
    const bool became = SecureTextField::BecomeFirstResponder();
    // The handler hears of the focus only when the base class took it, so a refused focus raises
    // no focus event.
    if (became)
        m_handler.BecomeFirstResponder();
    return became;
}

void ZotSecureTextField::EditorTextChanged(FieldEditor& editor)
{
    SecureTextField::EditorTextChanged(editor);
    m_handler.TextDidChange();
}

void ZotSecureTextField::EditingEnded(platform::ui::TextMovement)
{
    m_handler.TextDidEndEditing();
}

// ---- ZotTextView ---------------------------------------------------------------------------

ZotTextView::ZotTextView(Rect frame) : TextView(frame)
{
    SetClassName("ZotTextView");
}

void ZotTextView::SetOwner(CZotUIEdit* owner)
{
    m_handler.SetOwner(owner);
}

bool ZotTextView::BecomeFirstResponder()
{
    m_handler.BecomeFirstResponder();
    return TextView::BecomeFirstResponder();
}

bool ZotTextView::ResignFirstResponder()
{
    RemoveAllUndoActions();
    const bool resigned = TextView::ResignFirstResponder();
    // Leaving the view ends its editing, as the text system reports it.
    if (resigned)
        m_handler.TextDidEndEditing();
    return resigned;
}

void ZotTextView::MouseDragged(const platform::ui::Event& e)
{
    // A drag begun inside the handler shows up as a changed count, whatever the handler returns.
    // With 4 before and 5 after, the test below stops at once and neither the selection drag nor
    // the base class sees the event. If the handler returns true without starting a drag,
    // DragSelection is still tried and only the base class is skipped.
    const int drags = platform::ui::DragCount();
    const bool handled = m_handler.MouseDragged(e);
    if (platform::ui::DragCount() == drags && !DragSelection(e) && !handled)
        TextView::MouseDragged(e);
}

void ZotTextView::TextChanged()
{
    TextView::TextChanged();
    // The owner's layout cache is dealt with before the handler reports the change, so code
    // reacting to that report does not measure with the old size. The cast gives null when no edit
    // owns the view.
    if (auto* edit = dynamic_cast<CZotUIEdit*>(m_handler.Owner()))
        edit->OnTextChange();
    m_handler.TextDidChange();
}

// ---- CZotUIEdit ------------------------------------------------------------------------------

CZotUIEdit::CZotUIEdit() : CZotUIGenericTextElement(CStringW(), false, false) {}

CZotUIEdit::~CZotUIEdit() = default;

// Read only while CreateElements chooses the mode; on existing views it has no effect until they
// are made again.
CZotUIEdit& CZotUIEdit::Protected(bool on)
{
    m_bProtected = on;
    return *this;
}

// UpdateStyle applies this to whether the text can be edited, but the border or bezel is chosen in
// CreateElements and stays as it was made.
CZotUIEdit& CZotUIEdit::ReadOnly(bool on)
{
    m_bReadOnly = on;
    return *this;
}

CZotUIEdit& CZotUIEdit::AutoScrollBars(bool on)
{
    m_bAutoScrollBars = on;
    // The horizontal bar is switched on whatever the argument says; the argument only decides
    // whether the bars hide. This setter and AutoVScrollBar write the same two flags, so the later
    // call wins.
    m_bHScrollBar = true;
    return *this;
}

CZotUIEdit& CZotUIEdit::AutoVScrollBar(bool on)
{
    m_bAutoScrollBars = on;
    m_bHScrollBar = false;
    return *this;
}

CZotUIEdit& CZotUIEdit::NeedUpdateAfterChange(bool on)
{
    m_bUpdateAfterChange = on;
    return *this;
}

CZotUIEdit& CZotUIEdit::TabMovesFocus(bool on)
{
    m_bTabMovesFocus = on;
    // Passed on at once because UpdateStyle does not carry this flag to an existing text view.
    if (m_pTextView)
        m_pTextView->SetTabMovesFocus(on);
    return *this;
}

CZotUIEdit& CZotUIEdit::SelectAllOnFocus(bool on)
{
    m_bSelectAllOnFocus = on;
    return *this;
}

// Reaches the field at the next UpdateStyle; a multi-line edit does not show it.
CZotUIEdit& CZotUIEdit::Placeholder(const CStringW& text)
{
    m_sPlaceholder = text;
    return *this;
}

CZotUIEdit& CZotUIEdit::Text(const CStringW& text)
{
    SetText(text);
    if (m_editMode == modeRich && m_pTextView)
        m_pTextView->SetStringValue(ZotUIToUtf8(text));
    else if (TextField* field = Field())
        field->SetStringValue(ZotUIToUtf8(text));
    return *this;
}

TextField* CZotUIEdit::Field() const
{
    if (m_editMode == modeRich)
        return nullptr;
    if (m_editMode == modePassword)
        return m_pPasswordField.get();
    return m_pTextField.get();
}

ZotScrollView* CZotUIEdit::ScrollView() const
{
    return m_editMode == modeRich ? dynamic_cast<ZotScrollView*>(m_pBackgroundView.get()) : nullptr;
}

// Updates the base class and any existing view, because GetText stops using the stored text once
// there is a view. The cached layout was measured with the old text and is reset.
void CZotUIEdit::SetText(const CStringW& text)
{
    CZotUIGenericTextElement::SetText(text);
    if (m_editMode == modeRich) {
        if (m_pTextView)
            m_pTextView->SetStringValue(ZotUIToUtf8(text));
    } else if (TextField* field = Field()) {
        field->SetStringValue(ZotUIToUtf8(text));
    }
    ResetCache(0);
}

CStringW CZotUIEdit::GetText()
{
    // Typing changes the view and not m_sText, so the stored text counts only until the view
    // exists.
    if (!GetView())
        return m_sText;
    if (m_editMode == modeRich)
        return ZotUIFromUtf8(m_pTextView->StringValue());
    return ZotUIFromUtf8(Field()->StringValue());
}

ZotNSView CZotUIEdit::GetView()
{
    if (m_editMode == modeRich)
        return m_pTextView;
    return GetTextView();
}

// GetView handles multi-line mode before it calls this, so the report below can come only from a
// direct call in that mode.
ZotNSView CZotUIEdit::GetTextView()
{
    if (m_editMode == modeRich) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_editMode != modeRich", 0);
        return m_pTextField;
    }
    if (m_editMode == modePassword)
        return m_pPasswordField;
    return m_pTextField;
}

ZotNSCell* CZotUIEdit::GetControlCell()
{
    return Field();
}

FieldEditor* CZotUIEdit::GetFieldEditor()
{
    if (m_editMode == modeRich)
        return m_pTextView.get();
    TextField* field = Field();
    platform::ui::Window* window = field ? field->GetWindow() : nullptr;
    return window ? window->GetFieldEditor(true) : nullptr;
}

void CZotUIEdit::SetFocus()
{
    const ZotNSView view = GetView();
    if (platform::ui::Window* window = view ? view->GetWindow() : nullptr)
        window->MakeFirstResponder(view.get());
}

// Takes a start and an end, while the editor wants a start and a length: 2 and 5 become start 2,
// length 3. An end before the start gives an empty selection, so 5 and 2 become start 5, length 0.
// Without an editor nothing happens.
void CZotUIEdit::SetSelection(int start, int end, bool)
{
    if (FieldEditor* editor = GetFieldEditor())
        editor->SetSelectedRange(std::size_t(std::max(start, 0)), std::size_t(std::max(end - start, 0)));
}

void CZotUIEdit::GetSelection(int& start, int& end)
{
    // Both stay 0 when there is no editor, which looks the same as a caret at the start of the
    // text.
    start = end = 0;
    if (FieldEditor* editor = GetFieldEditor()) {
        start = int(editor->SelectionStart());
        end = int(editor->SelectionStart() + editor->SelectionLength());
    }
}

void CZotUIEdit::ReplaceSelection(const CStringW& text)
{
    FieldEditor* editor = GetFieldEditor();
    if (!editor)
        return;
    // With nothing selected the length is 0, so the new text goes in at the caret.
    editor->ReplaceCharactersInRange(editor->SelectionStart(), editor->SelectionLength(), ZotUIToUtf8(text));
    if (m_bUpdateAfterChange)
        ResetCache(0);
}

// Without NeedUpdateAfterChange, typing leaves the cached layout alone and the element keeps its
// size.
void CZotUIEdit::OnTextChange()
{
    if (m_bUpdateAfterChange)
        ResetCache(0);
}

bool CZotUIEdit::CreateElements(const ZotNSView& parent)
{
    // The text must be read and the old view removed before the mode changes, because GetText and
    // GetView both pick the view by m_editMode. On the first run this reads the stored text.
    const CStringW text = GetText();
    RemoveFromSuperview(GetView());

    // Multi-line is tested first, so an edit that is both multi-line and protected becomes a plain
    // text view.
    m_editMode = m_bMultiline ? modeRich : m_bProtected ? modePassword : modeSingleLine;
    const std::string utf8 = ZotUIToUtf8(text);
    if (m_editMode == modeRich) {
        m_pTextView = std::make_shared<ZotTextView>();
        // The old background view may be held elsewhere and outlive its place here, so its pointer
        // back to this element is cleared before it is let go.
        if (auto* old = dynamic_cast<ZotView*>(m_pBackgroundView.get()); old && old->ZotUIElement() == this)
            old->SetZotUIElement(nullptr);
        RemoveFromSuperview(m_pBackgroundView);
        auto scroll = std::make_shared<ZotScrollView>();
        scroll->SetDrawsBackground(false);
        scroll->SetAutohidesScrollers(m_bAutoScrollBars);
        scroll->SetHasHorizontalScroller(m_bHScrollBar);
        scroll->SetHasVerticalScroller(true);
        scroll->SetAutoresizesSubviews(true);
        if (parent)
            parent->AddSubview(scroll);
        // ScrollView() finds the scroll view through this member, and SetBackgroundFrame in
        // DoUpdateLayout relies on it too.
        m_pBackgroundView = scroll;
        scroll->SetDocumentView(m_pTextView);
        m_pTextView->SetStringValue(utf8);
        m_pTextView->SetWrapsLines(m_bWordWrap);
        m_pTextView->SetAllowsUndo(true);
        m_pTextView->SetTabMovesFocus(m_bTabMovesFocus);
        // Set after the text and settings are in, so that filling the view does not reach this
        // element's OnTextChange.
        m_pTextView->SetOwner(this);
        scroll->SetBorderType(m_bReadOnly ? BorderType::NoBorder : BorderType::BezelBorder);
    } else {
        std::shared_ptr<TextField> field;
        if (m_editMode == modePassword) {
            m_pPasswordField = std::make_shared<ZotSecureTextField>();
            m_pPasswordField->SetOwner(this);
            field = m_pPasswordField;
        } else {
            m_pTextField = std::make_shared<ZotTextField>();
            m_pTextField->SetOwner(this);
            field = m_pTextField;
        }
        field->SetStringValue(utf8);
        field->SetSelectable(true);
        field->SetDrawsBackground(false);
        field->SetBezeled(!m_bReadOnly);
        ZotUIFillBackground(m_pBackgroundView, field);
    }
    // Must come after the views exist: it gives them the read-only state and a field its
    // placeholder.
    UpdateStyle();
    return true;
}

void CZotUIEdit::UpdateStyle()
{
    // Multi-line mode goes past the generic text step straight to the native base, as it has no
    // control cell to style.
    if (m_editMode == modeRich)
        CZotUIElementNativeBase::UpdateStyle();
    else
        CZotUIGenericTextElement::UpdateStyle();
    if (m_editMode == modeRich) {
        if (m_pTextView) {
            m_pTextView->SetEditable(!m_bReadOnly);
            if (m_pTextView->WrapsLines() != m_bWordWrap)
                m_pTextView->SetWrapsLines(m_bWordWrap);
        }
        if (ZotScrollView* scroll = ScrollView()) {
            scroll->SetAutohidesScrollers(m_bAutoScrollBars);
            if (scroll->HasHorizontalScroller() != m_bHScrollBar)
                scroll->SetHasHorizontalScroller(m_bHScrollBar);
            scroll->SetNeedsDisplay(true);
        }
    } else if (TextField* field = Field()) {
        field->SetEditable(!m_bReadOnly);
        field->SetPlaceholderString(ZotUIToUtf8(m_sPlaceholder));
    }
    if (const ZotNSView view = GetView())
        view->SetNeedsDisplay(true);
}

// The size of the text itself plus the scroll view's border, leaving out the scroll bars. Before
// the text view exists an empty font handle is used for measuring.
Size CZotUIEdit::RichFrameSize()
{
    const ZotNSFont font = m_pTextView ? ZotNSFont(m_pTextView->GetFont()) : ZotNSFont();
    const ZotSize content = ZotUIGetTextSize(font, GetText(), false, false);
    const ZotScrollView* scroll = ScrollView();
    return platform::ui::ScrollView::FrameSizeForContentSize(content.Native(), false, false,
                                                             scroll ? scroll->GetBorderType() : BorderType::NoBorder);
}

ZotSize CZotUIEdit::ComputeSize()
{
    if (m_editMode != modeRich)
        return CZotUIGenericTextElement::ComputeSize();
    ZotSize size(RichFrameSize());
    // The maximum is applied last, so it wins where the two limits disagree.
    ApplyMinLimits(size);
    ApplyMaxLimits(size);
    return size;
}

bool CZotUIEdit::DoAdjustSize(ZotSize& size)
{
    if (m_editMode != modeRich)
        return CZotUIGenericTextElement::DoAdjustSize(size);
    const Size frame = RichFrameSize();
    // The text's size replaces the offered one only when it is larger in both directions. Offered
    // 200 by 50, a text of 300 by 40 changes nothing, while one of 300 by 80 gives 300 by 80.
    if (frame.width > size.Native().width && frame.height > size.Native().height)
        size = ZotSize(frame);
    ApplyMinLimits(size);
    ApplyMaxLimits(size);
    return true;
}

ZotSize CZotUIEdit::DoGetMinSize()
{
    if (m_editMode != modeRich)
        return CZotUIGenericTextElement::DoGetMinSize();
    ZotSize size = ComputeSize();
    // A count of 0 asks for no width. With a count of 20 and a character width of 7, wanted is
    // 140: a width of 100 grows to 140, one of 160 stays. This comes after the limits in
    // ComputeSize, so it can go past the maximum width.
    if (m_nCharCounts[1] > 0) {
        const ZotNSFont font = m_pTextView ? ZotNSFont(m_pTextView->GetFont()) : ZotNSFont();
        const int wanted = int(m_nCharCounts[1] * ZotUIGetCharWidth(font));
        if (wanted > size.Width())
            size.SetWidth(wanted);
    }
    return size;
}

void CZotUIEdit::DoUpdateLayout(const ZotRect& rect, bool visible)
{
    // The element shows only when both the caller and its own style allow it.
    const bool show = visible && GetStyleProp(ZotUIStyle_Visible).GetBool();
    SetBackgroundFrame(rect, show);
    if (m_editMode == modeRich && m_pTextView) {
        const ZotScrollView* scroll = ScrollView();
        Size content = platform::ui::ScrollView::ContentSizeForFrameSize(
            rect.Native().size, false, false, scroll ? scroll->GetBorderType() : BorderType::NoBorder);
        // When words wrap, the text view keeps the visible width and lines break there. Otherwise,
        // with 200 visible and a longest line of 350, it becomes 350 wide so that scrolling can
        // reach the end of that line.
        if (!m_bWordWrap && m_bHScrollBar) {
            const ZotNSFont font(m_pTextView->GetFont());
            const double longest = ZotUIGetTextSize(font, GetText(), false, false).Native().width;
            if (longest > content.width) {
                // The horizontal scroll bar takes its height from what is shown.
                content.width = longest;
                // The lower bound of 0 keeps a very low edit from getting a negative height.
                content.height = std::max(0.0, content.height - platform::ui::kScrollerWidth);
            }
        }
        m_pTextView->SetFrame(Rect(0, 0, content.width, content.height));
    }
    if (const ZotNSView view = GetView()) {
        view->SetHidden(!show);
        view->SetNeedsDisplay(true);
    }
}
