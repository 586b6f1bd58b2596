#include "ui/Control.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "notify/LocalNotifications.h"
#include "ui/Application.h"
#include "ui/Toolbar.h"

namespace platform::ui {

std::string StringOfValue(const std::any& value)
{
    if (const std::string* s = std::any_cast<std::string>(&value))
        return *s;
    if (const char* const* c = std::any_cast<const char*>(&value))
        return *c != nullptr ? *c : "";
    if (const int* i = std::any_cast<int>(&value))
        return std::to_string(*i);
    if (const long* l = std::any_cast<long>(&value))
        return std::to_string(*l);
    if (const double* d = std::any_cast<double>(&value))
    {
        // The shortest text that reads back as the same number.
        char buf[64];
        const auto end = std::to_chars(buf, buf + sizeof buf, *d).ptr;
        return std::string(buf, end);
    }
    if (const bool* b = std::any_cast<bool>(&value))
        return *b ? "1" : "0";
    return {};
}

// ---- Control ----

Control::Control(Rect frame) : View(frame)
{
    SetClassName("NSControl");
}

void Control::SetTargetAction(Responder* target, const Selector& action)
{
    target_ = target;
    action_ = action;
}

bool Control::SendAction()
{
    if (action_.empty() || !enabled_)
        return false;
    return App().SendAction(action_, target_, this);
}

void Control::SetEnabled(bool e)
{
    if (enabled_ == e)
        return;
    enabled_ = e;
    Changed("enabled");
}

void Control::SetStringValue(std::string s)
{
    value_ = std::move(s);
    Changed("value");
}

long Control::IntValue() const
{
    // Leading digits count, as a control's integer value reads them; anything else is 0.
    const char* p = value_.c_str();
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(p, &end);
    if (end == p || errno == ERANGE || !std::isfinite(d))
        return 0;
    return static_cast<long>(std::clamp(d, -9.2e18, 9.2e18));
}

double Control::DoubleValue() const
{
    const char* p = value_.c_str();
    char* end = nullptr;
    const double d = std::strtod(p, &end);
    return end == p || !std::isfinite(d) ? 0 : d;
}

void Control::SetDoubleValue(double v)
{
    SetStringValue(StringOfValue(std::any(v)));
}

void Control::SetObjectValue(const std::any& value)
{
    SetStringValue(formatter_ ? formatter_->StringForObjectValue(value) : StringOfValue(value));
}

void Control::Changed(std::string_view aspect)
{
    SetNeedsDisplay(true);
    NotifyRealisation(*this, aspect);
}

// ---- Key views ----

bool SelectNextKeyView(Window& w, View* from, bool backwards)
{
    return w.SelectKeyViewFollowing(from, backwards);
}

// ---- TextField ----

TextField::TextField(Rect frame) : Control(frame)
{
    SetClassName("NSTextField");
    SetHandler("textDidChange:", [this](const Args& args) -> std::intptr_t {
        if (auto* editor = dynamic_cast<FieldEditor*>(Arg<Responder*>(args, 0)))
            EditorTextChanged(*editor);
        return 1;
    });
    SetHandler("fieldEditorKeyDown:", [this](const Args& args) -> std::intptr_t {
        const Event e = Arg<Event>(args, 0);
        return EditorKey(e) ? 1 : 0;
    });
    SetHandler("fieldEditorDoCommand:", [this](const Args& args) -> std::intptr_t {
        return EditorCommand(Arg<Selector>(args, 0)) ? 1 : 0;
    });
    SetHandler("textViewDidChangeSelection:", [this](const Args&) -> std::intptr_t {
        Changed("selection");
        return 1;
    });
}

std::shared_ptr<TextField> TextField::Label(std::string text, Rect frame)
{
    auto f = std::make_shared<TextField>(frame);
    f->SetEditable(false);
    f->SetSelectable(false);
    f->SetBezeled(false);
    f->SetDrawsBackground(false);
    f->SetStringValue(std::move(text));
    return f;
}

void TextField::SetStringValue(std::string s)
{
    value_ = std::move(s);
    if (!IsSecure())
        View::SetTitle(value_);
    if (FieldEditor* editor = CurrentEditor())
    {
        // The editor shows the new text without hearing it as typing.
        editor->SetClient(nullptr);
        editor->SetText(value_);
        editor->SetClient(this);
    }
    Changed("value");
}

std::string TextField::AccessibleName() const
{
    if (!AccessibilityLabel().empty())
        return AccessibilityLabel();
    return value_.empty() ? placeholder_ : value_;
}

void TextField::SetEditable(bool e)
{
    editable_ = e;
    if (FieldEditor* editor = CurrentEditor())
        editor->SetEditable(e);
    Changed("style");
}

std::string TextField::DisplayedText() const
{
    if (value_.empty())
        return placeholder_;
    if (!IsSecure())
        return value_;
    std::string bullets;
    for (std::size_t i = CountCharacters(value_); i > 0; --i)
        bullets += "\xE2\x80\xA2";
    return bullets;
}

Size TextField::CellSizeForBounds(const Rect& bounds) const
{
    const Font font = GetFont();
    // A bezel or border takes 3 points on each side, the text 2 more.
    const double inset = (bezeled_ || bordered_ ? 3 : 0) + 2;
    // Measured in place unless bullets stand for the text: a layout pass
    // measures every field, and a copy of each text would cost an allocation.
    std::string bullets;
    const std::string& text = value_.empty() ? placeholder_ : !IsSecure() ? value_ : (bullets = DisplayedText());
    Size s = font.SizeOfText(text);
    const bool wraps = GetLineBreakMode() == LineBreakMode::WordWrapping ||
                       GetLineBreakMode() == LineBreakMode::CharWrapping;
    const double avail = bounds.Width() - 2 * inset;
    if (wraps && avail > 0 && s.width > avail)
        s = font.SizeOfWrappedText(text, avail);
    return {s.width + 2 * inset, s.height + (bezeled_ || bordered_ ? 6 : 2)};
}

FieldEditor* TextField::CurrentEditor() const
{
    Window* w = GetWindow();
    FieldEditor* editor = w != nullptr ? w->GetFieldEditor(false) : nullptr;
    return editor != nullptr && editor->Client() == this ? editor : nullptr;
}

bool TextField::BecomeFirstResponder()
{
    Window* w = GetWindow();
    if (w == nullptr)
        return true;
    FieldEditor* editor = w->GetFieldEditor(true);
    if (Responder* other = editor->Client(); other != nullptr && other != this)
        if (auto* field = dynamic_cast<TextField*>(other))
            field->EndEditing(TextMovement::Other);
    editor->SetClient(nullptr);
    editor->SetFieldEditor(true);
    editor->SetSecure(IsSecure());
    editor->SetEditable(editable_);
    editor->SetText(value_);
    editor->SelectAll();
    editor->SetNextResponder(NextResponder());
    editor->SetClient(this);
    Changed("editing");
    return true;
}

namespace {

bool IsEditingCommand(const Selector& sel)
{
    return sel == "copy:" || sel == "cut:" || sel == "paste:" || sel == "selectAll:" || sel == "undo:" ||
           sel == "redo:";
}

} // namespace

bool TextField::RespondsTo(const Selector& sel) const
{
    // While editing, the editing commands are the editor's (which refuses copy in a secure field).
    if (FieldEditor* editor = CurrentEditor(); editor != nullptr && IsEditingCommand(sel))
        return editor->RespondsTo(sel);
    return Control::RespondsTo(sel);
}

std::intptr_t TextField::Perform(const Selector& sel, const Args& args)
{
    if (FieldEditor* editor = CurrentEditor(); editor != nullptr && IsEditingCommand(sel))
        return editor->RespondsTo(sel) ? editor->Perform(sel, args) : 0;
    return Control::Perform(sel, args);
}

bool TextField::ResignFirstResponder()
{
    EndEditing(TextMovement::Other);
    return true;
}

void TextField::MouseDown(const Event& e)
{
    Window* w = GetWindow();
    if (w == nullptr || !AcceptsFirstResponder())
    {
        Control::MouseDown(e);
        return;
    }
    if (w->FirstResponder() != this)
        w->MakeFirstResponder(this);
    else if (!IsEditing())
        BecomeFirstResponder();
}

bool TextField::DragSelectedText(const Event& trigger)
{
    FieldEditor* editor = CurrentEditor();
    return editor != nullptr && editor->DragSelection(trigger);
}

void TextField::KeyDown(const Event& e)
{
    if (!IsEditing() && GetWindow() != nullptr && GetWindow()->FirstResponder() == this)
    {
        BecomeFirstResponder();
        if (FieldEditor* editor = CurrentEditor())
            editor->SetSelectedRange(CountCharacters(value_), 0);
    }
    if (FieldEditor* editor = CurrentEditor())
        editor->KeyDown(e);
    else
        Control::KeyDown(e);
}

bool TextField::EditorKey(const Event& e)
{
    const bool shift = (e.modifierFlags & kShiftKeyMask) != 0;
    if (e.keyCode == kKeyCodeReturn || e.keyCode == kKeyCodeEnter || e.characters == "\r")
    {
        EndEditing(TextMovement::Return);
        SendAction();
        return false; // the window's default button hears Return too
    }
    if (e.keyCode == kKeyCodeTab || e.characters == "\t" || e.characters == "\x19")
    {
        const bool back = shift || e.characters == "\x19";
        EndEditing(back ? TextMovement::Backtab : TextMovement::Tab);
        if (Window* w = GetWindow())
            SelectNextKeyView(*w, this, back);
        return true;
    }
    return false;
}

void TextField::EditorTextChanged(FieldEditor& editor)
{
    if (GetFormatter())
    {
        std::string error;
        if (!GetFormatter()->IsPartialStringValid(editor.Text(), error))
        {
            // The edit is refused: the editor goes back to the field's text.
            editor.SetClient(nullptr);
            editor.SetText(value_);
            editor.SetClient(this);
            return;
        }
    }
    value_ = editor.Text();
    if (!IsSecure())
        View::SetTitle(value_);
    ++changeCount_;
    Changed("value");
    Send(Delegate(), "controlTextDidChange:", {static_cast<Responder*>(this)});
    NotificationCenter::Default().Post(kControlTextDidChangeNotification, this);
    if (IsContinuous())
        SendAction();
}

void TextField::EndEditing(TextMovement movement)
{
    FieldEditor* editor = CurrentEditor();
    if (editor == nullptr || ending_)
        return;
    ending_ = true;
    value_ = editor->Text();
    editor->SetClient(nullptr);
    editor->SetText({});
    lastMovement_ = movement;
    Changed("editing");
    Send(Delegate(), "controlTextDidEndEditing:", {static_cast<Responder*>(this), static_cast<int>(movement)});
    NotificationCenter::Default().Post(kControlTextDidEndEditingNotification, this,
                                       {{kTextMovementKey, std::to_string(static_cast<int>(movement))}});
    EditingEnded(movement);
    ending_ = false;
}

void TextField::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Rect b = Bounds();
    if (drawsBackground_)
    {
        ctx->SetFillColor(Color::White());
        BezierPath::FillRect(b);
    }
    if (bezeled_ || bordered_)
    {
        ctx->SetStrokeColor(Color::Rgba(0.5, 0.5, 0.5));
        BezierPath::StrokeRect(b);
    }
    const double inset = (bezeled_ || bordered_ ? 3 : 0) + 2;
    const Color color = value_.empty() ? Color::Rgba(0.5, 0.5, 0.5) : TextColor().value_or(Color::Black());
    ctx->DrawText(DisplayedText(), b.Inset(inset, inset / 2), GetFont(), color);
}

// ---- SecureTextField ----

SecureTextField::SecureTextField(Rect frame) : TextField(frame)
{
    SetClassName("NSSecureTextField");
}

// ---- SearchField ----

SearchField::SearchField(Rect frame) : TextField(frame)
{
    SetClassName("NSSearchField");
}

void SearchField::EditorTextChanged(FieldEditor& editor)
{
    TextField::EditorTextChanged(editor);
    if (!wholeString_ && !IsContinuous())
        SendAction();
}

void SearchField::Cancel()
{
    SetStringValue({});
    SendAction();
}

// ---- ComboBox ----

long ComboBoxDataSource::IndexOfItemWithStringValue(ComboBox& box, const std::string& s)
{
    const long n = NumberOfItems(box);
    for (long i = 0; i < n; ++i)
        if (ObjectValueAt(box, i) == s)
            return i;
    return -1;
}

ComboBox::ComboBox(Rect frame) : TextField(frame)
{
    SetClassName("NSComboBox");
}

void ComboBox::AddItem(std::string s)
{
    items_.push_back(std::move(s));
    Changed("items");
}

void ComboBox::RemoveAllItems()
{
    items_.clear();
    selected_ = -1;
    Changed("items");
}

long ComboBox::NumberOfItems()
{
    return dataSource_ != nullptr ? std::max(0L, dataSource_->NumberOfItems(*this)) : static_cast<long>(items_.size());
}

std::string ComboBox::ItemAt(long index)
{
    if (index < 0 || index >= NumberOfItems())
        return {};
    return dataSource_ != nullptr ? dataSource_->ObjectValueAt(*this, index) : items_[static_cast<std::size_t>(index)];
}

void ComboBox::SelectItemAtIndex(long index)
{
    if (index < -1 || index >= NumberOfItems())
        return;
    selected_ = index;
    highlighted_ = index;
    if (index >= 0)
        SetStringValue(ItemAt(index));
    Changed("selection");
    Post(kComboBoxSelectionDidChangeNotification, "comboBoxSelectionDidChange:");
}

void ComboBox::Post(const char* name, const char* selector)
{
    Send(Delegate(), selector, {static_cast<Responder*>(this)});
    NotificationCenter::Default().Post(name, this);
}

void ComboBox::PopUp()
{
    if (open_)
        return;
    Post(kComboBoxWillPopUpNotification, "comboBoxWillPopUp:");
    open_ = true;
    highlighted_ = selected_ < NumberOfItems() ? selected_ : -1;
    Changed("open");
}

void ComboBox::Dismiss()
{
    if (!open_)
        return;
    Post(kComboBoxWillDismissNotification, "comboBoxWillDismiss:");
    open_ = false;
    Changed("open");
}

bool ComboBox::EditorKey(const Event& e)
{
    const ModifierFlags mods = e.modifierFlags & (kShiftKeyMask | kCommandKeyMask | kControlKeyMask | kAlternateKeyMask);
    const char32_t c = FirstCodePoint(e.characters.empty() ? e.charactersIgnoringModifiers : e.characters);
    if (mods == kAlternateKeyMask && (e.keyCode == kKeyCodeDownArrow || c == kDownArrowFunctionKey))
    {
        PopUp();
        return true;
    }
    if (mods == kAlternateKeyMask && (e.keyCode == kKeyCodeUpArrow || c == kUpArrowFunctionKey))
    {
        Dismiss();
        return true;
    }
    if (open_ && (e.keyCode == kKeyCodeEscape || e.characters == "\x1b"))
    {
        Dismiss();
        return true;
    }
    if (open_ && (e.keyCode == kKeyCodeReturn || e.keyCode == kKeyCodeEnter || e.characters == "\r"))
    {
        // Return picks the marked item, as a click in the list would; with
        // none marked it closes the list and ends editing as in any field.
        const long pick = highlighted_;
        if (pick >= 0 && pick < NumberOfItems())
        {
            SelectItemAtIndex(pick);
            Dismiss();
            return true;
        }
        Dismiss();
    }
    return TextField::EditorKey(e);
}

bool ComboBox::EditorCommand(const Selector& sel)
{
    // The open list takes Up and Down: its mark moves, stopping at the ends.
    if (!open_ || (sel != "moveUp:" && sel != "moveDown:"))
        return false;
    const long n = NumberOfItems();
    if (n == 0)
        return true;
    const bool down = sel == "moveDown:";
    long next;
    if (highlighted_ < 0 || highlighted_ >= n)
        next = down ? 0 : n - 1;
    else
        next = std::clamp(highlighted_ + (down ? 1 : -1), 0L, n - 1);
    if (next != highlighted_)
    {
        highlighted_ = next;
        Changed("highlight");
    }
    return true;
}

void ComboBox::EditorTextChanged(FieldEditor& editor)
{
    // Completion: typing at the end of the text fills in the rest of the
    // first item it begins, selected so the next key replaces it; deleting
    // does not complete.
    const std::string typed = editor.Text();
    const std::size_t length = CountCharacters(typed);
    const bool atEnd = editor.SelectionLength() == 0 && editor.SelectionStart() == length;
    const bool grew = length > typedLength_;
    typedLength_ = length;
    if (completes_ && atEnd && grew)
    {
        const long n = NumberOfItems();
        for (long i = 0; i < n; ++i)
        {
            const std::string item = ItemAt(i);
            if (item.size() > typed.size() && item.compare(0, typed.size(), typed) == 0)
            {
                editor.SetClient(nullptr);
                editor.ReplaceCharactersInRange(length, 0, item.substr(typed.size()));
                editor.SetClient(this);
                break;
            }
        }
    }
    TextField::EditorTextChanged(editor);
    const long index = dataSource_ != nullptr ? dataSource_->IndexOfItemWithStringValue(*this, StringValue())
                                              : [&] {
                                                    auto it = std::find(items_.begin(), items_.end(), StringValue());
                                                    return it == items_.end() ? -1L : static_cast<long>(it - items_.begin());
                                                }();
    selected_ = index;
}

// ---- TextView ----

TextView::TextView(Rect frame)
{
    SetFrame(frame);
    SetClassName("NSTextView");
    SetFieldEditor(false);
}

void TextView::TextChanged()
{
    ++changeCount_;
    // The view grows to hold its lines, so a scroll view around it can scroll.
    std::size_t lines = 1;
    for (char c : Text())
        lines += c == '\n';
    const double need = static_cast<double>(lines) * font_.LineHeight();
    if (need > Frame().Height())
        SetFrameSize({Frame().Width(), need});
}

void TextView::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    ctx->DrawText(Text(), Bounds(), font_, Color::Black());
}

} // namespace platform::ui
