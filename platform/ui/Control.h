#pragma once
// Controls: views that hold a value and send an action to a target, and the
// text controls (text field, secure field, search field, combo box, text
// view). Text fields edit through their window's field editor: while one
// is first responder the editor holds its text and selection and tells the
// field of each change; the field tells its delegate ("controlTextDidChange:",
// "controlTextDidEndEditing:") and posts the matching notifications.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Realisation.h"
#include "ui/Window.h"

namespace platform::ui {

enum class TextAlignment { Left, Right, Center, Justified, Natural };
enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };
enum class ControlSize { Regular, Small, Mini };

/** How editing ended: the key that ended it. */
enum class TextMovement : int
{
    Other = 0,
    Return = 0x10,
    Tab = 0x11,
    Backtab = 0x12,
    Cancel = 0x17,
};

inline constexpr const char* kControlTextDidBeginEditingNotification = "NSControlTextDidBeginEditingNotification";
inline constexpr const char* kControlTextDidChangeNotification = "NSControlTextDidChangeNotification";
inline constexpr const char* kControlTextDidEndEditingNotification = "NSControlTextDidEndEditingNotification";
/** The user-info key of the end-editing notification that holds the movement's number. */
inline constexpr const char* kTextMovementKey = "NSTextMovement";

/** Turns values into text and back (table cells, fields). */
class Formatter
{
public:
    virtual ~Formatter() = default;
    virtual std::string StringForObjectValue(const std::any& value) const = 0;
    /** The value for a finished text; false with error when the text is not one. */
    virtual bool GetObjectValue(const std::string& text, std::any& value, std::string& error) const = 0;
    /** Whether a text being typed may stand; false with error refuses the edit. */
    virtual bool IsPartialStringValid(const std::string& /*partial*/, std::string& /*error*/) const { return true; }
};

/** The text of a value: a string as it is, numbers in decimal, anything else empty. */
std::string StringOfValue(const std::any& value);

class Control : public View
{
public:
    explicit Control(Rect frame = {});

    bool SendsActions() const override { return true; }
    void SetTargetAction(Responder* target, const Selector& action) override;
    Responder* Target() const { return target_; }
    void SetTarget(Responder* t) { target_ = t; }
    const Selector& Action() const { return action_; }
    using Responder::SetAction;
    void SetAction(Selector a) { action_ = std::move(a); }
    /** Sends the action (when there is one) through the application. @return whether someone took it */
    bool SendAction();

    bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool e);
    bool IsContinuous() const { return continuous_; }
    void SetContinuous(bool c) { continuous_ = c; }

    virtual std::string StringValue() const { return value_; }
    virtual void SetStringValue(std::string s);
    long IntValue() const;
    double DoubleValue() const;
    void SetIntValue(long v) { SetStringValue(std::to_string(v)); }
    void SetDoubleValue(double v);
    /** Shows value through the formatter when there is one. */
    void SetObjectValue(const std::any& value);

    std::shared_ptr<Formatter> GetFormatter() const { return formatter_; }
    void SetFormatter(std::shared_ptr<Formatter> f) { formatter_ = std::move(f); }
    TextAlignment Alignment() const { return alignment_; }
    void SetAlignment(TextAlignment a) { alignment_ = a; Changed("style"); }
    LineBreakMode GetLineBreakMode() const { return lineBreak_; }
    void SetLineBreakMode(LineBreakMode m) { lineBreak_ = m; Changed("style"); }
    Font GetFont() const { return font_; }
    void SetFont(const Font& f) { font_ = f; Changed("style"); }
    ControlSize GetControlSize() const { return controlSize_; }
    void SetControlSize(ControlSize s) { controlSize_ = s; Changed("style"); }

    /** The object the control tells of its editing, by selector. */
    Responder* Delegate() const { return delegate_; }
    void SetDelegate(Responder* d) { delegate_ = d; }

    /** The name assistive technology reads for the control. */
    virtual std::string AccessibleName() const { return !accessibilityLabel_.empty() ? accessibilityLabel_ : Title(); }
    /**
     * A name for assistive technology where the control shows none of its
     * own (a search field, a table under a caption); it wins over the
     * control's title or text. Empty: none.
     */
    const std::string& AccessibilityLabel() const { return accessibilityLabel_; }
    void SetAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); Changed("value"); }

    /** Redraws and tells the realisation that aspect changed. */
    void Changed(std::string_view aspect);

protected:
    std::string value_;

private:
    Responder* target_ = nullptr;
    Selector action_;
    bool enabled_ = true;
    bool continuous_ = false;
    std::shared_ptr<Formatter> formatter_;
    TextAlignment alignment_ = TextAlignment::Natural;
    LineBreakMode lineBreak_ = LineBreakMode::Clipping;
    Font font_ = Font::SystemFont(13);
    ControlSize controlSize_ = ControlSize::Regular;
    Responder* delegate_ = nullptr;
    std::string accessibilityLabel_;
};

/** Makes the next (or previous) view that takes the keyboard the first responder, wrapping around. */
bool SelectNextKeyView(Window& w, View* from, bool backwards);

class TextField : public Control
{
public:
    explicit TextField(Rect frame = {});
    /** A label: not editable, not selectable, no bezel, no background. */
    static std::shared_ptr<TextField> Label(std::string text, Rect frame = {});

    void SetStringValue(std::string s) override;
    /** The title of an interface file or a localiser is the field's text. */
    void SetTitle(std::string t) override { SetStringValue(std::move(t)); }
    std::string AccessibleName() const override;

    bool IsEditable() const { return editable_; }
    void SetEditable(bool e);
    bool IsSelectable() const { return selectable_ || editable_; }
    void SetSelectable(bool s) { selectable_ = s; Changed("style"); }
    bool IsBezeled() const { return bezeled_; }
    void SetBezeled(bool b) { bezeled_ = b; Changed("style"); }
    bool IsBordered() const { return bordered_; }
    void SetBordered(bool b) { bordered_ = b; Changed("style"); }
    bool DrawsBackground() const { return drawsBackground_; }
    void SetDrawsBackground(bool d) { drawsBackground_ = d; Changed("style"); }
    const std::string& PlaceholderString() const { return placeholder_; }
    void SetPlaceholderString(std::string p) { placeholder_ = std::move(p); Changed("style"); }
    /** The colour of the text when one was given; otherwise the appearance's own. */
    const std::optional<Color>& TextColor() const { return textColor_; }
    void SetTextColor(std::optional<Color> c) { textColor_ = c; Changed("style"); }
    virtual bool IsSecure() const { return false; }

    /** The size the field needs for its text within bounds (wrapping at its width when it wraps). */
    Size CellSizeForBounds(const Rect& bounds) const;
    /** The text drawn: the value, bullets in a secure field, or the placeholder when empty. */
    std::string DisplayedText() const;

    // ---- Editing ----
    bool AcceptsFirstResponder() override { return IsEnabled() && IsSelectable(); }
    bool BecomeFirstResponder() override;
    bool ResignFirstResponder() override;
    bool RespondsTo(const Selector& sel) const override;
    std::intptr_t Perform(const Selector& sel, const Args& args = {}) override;
    void KeyDown(const Event& e) override;
    void MouseDown(const Event& e) override;
    /** The window's field editor while this field edits through it, else null. */
    FieldEditor* CurrentEditor() const;
    bool IsEditing() const { return CurrentEditor() != nullptr; }
    /** While editing, begins a drag of the editor's selected text from trigger (FieldEditor::DragSelection). */
    bool DragSelectedText(const Event& trigger);
    /** Ends editing, keeping the text; the delegate hears how it ended. */
    void EndEditing(TextMovement movement);
    /** The changes typed since the field was made (each one notice). */
    int ChangeCount() const { return changeCount_; }
    TextMovement LastTextMovement() const { return lastMovement_; }

    void DrawRect(const Rect& dirtyRect) override;

protected:
    /** The client side of the field editor: key presses that end editing. */
    virtual bool EditorKey(const Event& e);
    /** An editing command of a key, offered before the editor runs it; true: taken here. */
    virtual bool EditorCommand(const Selector&) { return false; }
    virtual void EditorTextChanged(FieldEditor& editor);
    virtual void EditingEnded(TextMovement) {}

private:
    bool editable_ = true;
    bool selectable_ = true;
    bool bezeled_ = true;
    bool bordered_ = false;
    bool drawsBackground_ = true;
    std::string placeholder_;
    std::optional<Color> textColor_;
    int changeCount_ = 0;
    TextMovement lastMovement_ = TextMovement::Other;
    bool ending_ = false;
};

/**
 * A field for a secret. Its text never reaches the pasteboard, the title,
 * the accessible name or a drawing: copy and cut are refused, it draws
 * bullets, and the title stays what the interface gave.
 */
class SecureTextField : public TextField
{
public:
    explicit SecureTextField(Rect frame = {});
    void SetTitle(std::string t) override { View::SetTitle(std::move(t)); }
    bool IsSecure() const override { return true; }
    std::string AccessibleName() const override { return !AccessibilityLabel().empty() ? AccessibilityLabel() : PlaceholderString(); }
};

/** A field whose changes are sent as its action while typing; its cancel button empties it. */
class SearchField : public TextField
{
public:
    explicit SearchField(Rect frame = {});
    bool SendsWholeSearchString() const { return wholeString_; }
    void SetSendsWholeSearchString(bool w) { wholeString_ = w; }
    /** The cancel button: empties the field and sends the action. */
    void Cancel();

protected:
    void EditorTextChanged(FieldEditor& editor) override;

private:
    bool wholeString_ = false;
};

class ComboBox;

/** A combo box's list when it does not keep its own items. */
class ComboBoxDataSource
{
public:
    virtual ~ComboBoxDataSource() = default;
    virtual long NumberOfItems(ComboBox&) = 0;
    virtual std::string ObjectValueAt(ComboBox&, long index) = 0;
    /** The index of an item with that text; -1 when none. */
    virtual long IndexOfItemWithStringValue(ComboBox& box, const std::string& s);
};

inline constexpr const char* kComboBoxWillPopUpNotification = "NSComboBoxWillPopUpNotification";
inline constexpr const char* kComboBoxWillDismissNotification = "NSComboBoxWillDismissNotification";
inline constexpr const char* kComboBoxSelectionDidChangeNotification = "NSComboBoxSelectionDidChangeNotification";

/** A text field with a list to pick from: its own items, or a data source's. */
class ComboBox : public TextField
{
public:
    explicit ComboBox(Rect frame = {});
    bool UsesDataSource() const { return dataSource_ != nullptr; }
    void SetDataSource(ComboBoxDataSource* d) { dataSource_ = d; Changed("items"); }
    void AddItem(std::string s);
    void RemoveAllItems();
    long NumberOfItems();
    std::string ItemAt(long index);
    long IndexOfSelectedItem() const { return selected_; }
    /** Selects an item (-1: none); the field shows it and the delegate hears of it. */
    void SelectItemAtIndex(long index);
    bool Completes() const { return completes_; }
    void SetCompletes(bool c) { completes_ = c; }
    bool IsPopUpOpen() const { return open_; }
    /**
     * Opens and closes the list; the delegate hears "comboBoxWillPopUp:" and
     * "comboBoxWillDismiss:". From the keyboard, Alt+Down opens it and Alt+Up
     * closes it; while it is open, Up and Down move its mark, Return picks the
     * marked item and Escape closes it without a change.
     */
    void PopUp();
    void Dismiss();
    /** The item the open list marks (-1: none): the selected one when it opens. */
    long IndexOfHighlightedItem() const { return highlighted_; }

protected:
    bool EditorKey(const Event& e) override;
    bool EditorCommand(const Selector& sel) override;
    void EditorTextChanged(FieldEditor& editor) override;

private:
    void Post(const char* name, const char* selector);
    std::vector<std::string> items_;
    ComboBoxDataSource* dataSource_ = nullptr;
    long selected_ = -1;
    long highlighted_ = -1;
    bool completes_ = false;
    bool open_ = false;
    std::size_t typedLength_ = 0;
};

/**
 * A multi-line text view with its own undo history: Return and Tab are
 * typed. Put it in a scroll view as the document view. Its delegate hears
 * "textDidChange:" and "textViewDidChangeSelection:".
 */
class TextView : public FieldEditor
{
public:
    explicit TextView(Rect frame = {});
    Responder* Delegate() const { return Client(); }
    void SetDelegate(Responder* d) { SetClient(d); }
    std::string StringValue() const { return Text(); }
    void SetStringValue(std::string s) { SetText(std::move(s)); NotifyRealisation(*this, "value"); }
    int ChangeCount() const { return changeCount_; }
    Font GetFont() const { return font_; }
    void SetFont(const Font& f) { font_ = f; }
    /** Whether long lines break at the view's width (on) or run on past it (off). */
    bool WrapsLines() const { return wrapsLines_; }
    void SetWrapsLines(bool on) { wrapsLines_ = on; NotifyRealisation(*this, "value"); }
    /** The name assistive technology announces for the view (empty: none). */
    const std::string& AccessibilityLabel() const { return accessibilityLabel_; }
    void SetAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); NotifyRealisation(*this, "value"); }
    void DrawRect(const Rect& dirtyRect) override;

protected:
    void TextChanged() override;

private:
    int changeCount_ = 0;
    Font font_ = Font::SystemFont(13);
    bool wrapsLines_ = true;
    std::string accessibilityLabel_;
};

} // namespace platform::ui
