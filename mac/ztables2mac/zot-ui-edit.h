#pragma once
// The edit field: one element in one of three modes, chosen once when its
// views are made: a single-line text field, a password field, or a
// multi-line text view inside a scroll view (which then is the element's
// background view). Texts set before the views exist are stored and put in
// when they are made.
//
// Main thread only.

#include "zot-ui-pane.h"
#include "zot-ui-text.h"

/** The password field of an edit; mouse input keeps the field's own handling. */
class ZotSecureTextField : public platform::ui::SecureTextField
{
public:
    explicit ZotSecureTextField(platform::ui::Rect frame = {});
    void SetOwner(IZotUIElement* owner) { m_handler.SetOwner(owner); }
    bool AcceptsFirstResponder() override { return true; }
    bool BecomeFirstResponder() override;

protected:
    void EditorTextChanged(platform::ui::FieldEditor& editor) override;
    void EditingEnded(platform::ui::TextMovement movement) override;

private:
    ZotEventHandler m_handler;
};

class CZotUIEdit;

/**
 * The text view of a multi-line edit. Its own undo actions last only while
 * it has the focus; losing it ends the editing (the blur).
 */
class ZotTextView : public platform::ui::TextView
{
public:
    explicit ZotTextView(platform::ui::Rect frame = {});
    void SetOwner(CZotUIEdit* owner);
    bool AcceptsFirstResponder() override { return true; }
    bool BecomeFirstResponder() override;
    bool ResignFirstResponder() override;
    /** As a single-line field: the owner first, then, unless it began a drag, the selected text. */
    void MouseDragged(const platform::ui::Event& e) override;

protected:
    void TextChanged() override;

private:
    ZotEventHandler m_handler;
};

class CZotUIEdit : public CZotUIGenericTextElement, public CZotUIGenericTextElementSettingsT<CZotUIEdit>
{
public:
    enum EnEditMode
    {
        modeSingleLine = 0,
        modePassword = 1,
        modeRich = 2,
    };

    CZotUIEdit();
    ~CZotUIEdit() override;

    using CZotUIGenericTextElementSettingsT<CZotUIEdit>::Tooltip;
    /** Password entry (a multi-line edit stays a text view). */
    CZotUIEdit& Protected(bool on);
    CZotUIEdit& ReadOnly(bool on);
    /**
     * A multi-line edit's scroll bars: AutoScrollBars gives it one in each
     * direction, AutoVScrollBar a vertical one only; on, they hide while the
     * text fits. An edit that does not wrap words is as wide as its longest
     * line, so that the horizontal one can reach the end of it.
     */
    CZotUIEdit& AutoScrollBars(bool on);
    CZotUIEdit& AutoVScrollBar(bool on);
    bool HasHorizontalScrollBar() const { return m_bHScrollBar; }
    /** Typing into a multi-line edit, and ReplaceSelection, reset the layout cache. */
    CZotUIEdit& NeedUpdateAfterChange(bool on);
    /**
     * In a multi-line edit, a plain Tab moves the focus to the next control
     * instead of typing a tab (for one-line values that may wrap; a note
     * keeps its tabs and is left with Control+Tab).
     */
    CZotUIEdit& TabMovesFocus(bool on);
    /** Stored only. */
    CZotUIEdit& SelectAllOnFocus(bool on);
    /** Accepted and ignored: the text is not limited. */
    CZotUIEdit& MaxTextLength(int) { return *this; }
    CZotUIEdit& Placeholder(const CStringW& text);
    CZotUIEdit& Text(const CStringW& text);

    using CZotUIGenericTextElement::SetText;
    void SetText(const CStringW& text) override;
    CStringW GetText() override;
    ZotSize ComputeSize() override;
    /** The single-line or password field's control; none in multi-line mode. */
    ZotNSCell* GetControlCell() override;
    ZotNSView GetView() override;
    ZotNSView GetCommonView() { return GetView(); }
    /** The password field in password mode, else the text field; reported in multi-line mode. */
    ZotNSView GetTextView();
    /** The multi-line text view itself, else the window's field editor (made when missing); null outside a window. */
    platform::ui::FieldEditor* GetFieldEditor();

    bool IsFocusable() override { return true; }
    void SetFocus() override;
    void SetSelection(int start, int end, bool);
    void GetSelection(int& start, int& end);
    void ReplaceSelection(const CStringW& text);
    /** Every change of a multi-line edit's text. */
    void OnTextChange();

    using CZotUIGenericTextElement::UpdateStyle;
    void UpdateStyle() override;

    int GetEditMode() const { return m_editMode; }
    bool IsReadOnly() const { return m_bReadOnly; }
    bool IsSelectAllOnFocus() const { return m_bSelectAllOnFocus; }
    const std::shared_ptr<ZotTextField>& TextFieldView() const { return m_pTextField; }
    const std::shared_ptr<ZotSecureTextField>& PasswordFieldView() const { return m_pPasswordField; }
    const std::shared_ptr<ZotTextView>& RichTextView() const { return m_pTextView; }
    /** The background view's state, then the field's, which moves with it; only a hint. */
    void PrefetchViewPointers() const override
    {
        CZotUIGenericTextElement::PrefetchViewPointers();
        __builtin_prefetch(&m_editMode);
        __builtin_prefetch(&m_pTextField);
        __builtin_prefetch(&m_pPasswordField);
    }
    void PrefetchViewsForLayout() const override
    {
        CZotUIGenericTextElement::PrefetchViewsForLayout();
        if (const platform::ui::View* field = m_editMode == modePassword
                                                   ? static_cast<const platform::ui::View*>(m_pPasswordField.get())
                                                   : m_pTextField.get())
            field->PrefetchFrameState();
    }
    /** The scroll view around the text view (multi-line mode only). */
    ZotScrollView* ScrollView() const;

protected:
    ZotSize DoGetMinSize() override;
    bool DoAdjustSize(ZotSize& size) override;
    void DoUpdateLayout(const ZotRect& rect, bool visible) override;
    bool CreateElements(const ZotNSView& parent) override;

private:
    /** The field of modes 0 and 1 (null in mode 2 or before the views). */
    platform::ui::TextField* Field() const;
    platform::ui::Size RichFrameSize();

    std::shared_ptr<ZotTextField> m_pTextField;
    std::shared_ptr<ZotSecureTextField> m_pPasswordField;
    std::shared_ptr<ZotTextView> m_pTextView;
    int m_editMode = modeSingleLine;
    bool m_bReadOnly = false;
    bool m_bAutoScrollBars = true;
    bool m_bHScrollBar = false;
    bool m_bUpdateAfterChange = false;
    bool m_bSelectAllOnFocus = true;
    bool m_bTabMovesFocus = false;
    bool m_bProtected = false;
    CStringW m_sPlaceholder;
};
