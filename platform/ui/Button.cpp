/*
 * Implements a clickable button with several styles, and a pop-up button that picks one item from
 * a menu. Mouse release, the space key and key equivalents all end in PerformClick, which settles
 * the new state first and then sends the action. Setters report through Changed with a short word
 * for what changed. The pop-up keeps its selection as a weak reference into its menu, so each read
 * checks that the item still belongs there. Its Open runs the whole interaction in one call:
 * tracking the menu, selecting, then sending the actions.
 */
#include "ui/Button.h"

#include <algorithm>

#include "notify/LocalNotifications.h"
#include "ui/Application.h"

namespace platform::ui {

// ---- Button ----

Button::Button(Rect frame) : Control(frame)
{
    SetClassName("NSButton");
}

std::shared_ptr<Button> Button::Push(std::string title, Responder* target, Selector action)
{
    auto b = std::make_shared<Button>();
    b->SetTitle(std::move(title));
    b->SetTargetAction(target, action);
    b->SizeToFit();
    return b;
}

// The type is set before sizing because CellSize adds room for the box only for switches and
// radios.
std::shared_ptr<Button> Button::CheckBox(std::string title)
{
    auto b = std::make_shared<Button>();
    b->SetButtonType(ButtonType::Switch);
    b->SetTitle(std::move(title));
    b->SizeToFit();
    return b;
}

// Switches and radios lose their border here; the other types leave bordered_ as it was, so a
// button that goes from switch back to push stays borderless until the border is set again.
void Button::SetButtonType(ButtonType t)
{
    type_ = t;
    if (t == ButtonType::Switch || t == ButtonType::Radio)
        bordered_ = false;
    Changed("style");
}

// Normalises first: mixed becomes on unless mixed is allowed, and any value other than off or
// mixed becomes on. Setting the present state reports nothing. No action is sent and no other
// radio is touched; that happens only in PerformClick.
void Button::SetState(int s)
{
    if (s == kMixedState && !allowsMixed_)
        s = kOnState;
    if (s != kOffState && s != kMixedState)
        s = kOnState;
    if (s == state_)
        return;
    state_ = s;
    Changed("value");
}

void Button::SetStringValue(std::string s)
{
    SetState(s.empty() ? kOffState : std::atoi(s.c_str()));
}

// The alternate image shows while the button is pressed, and also while it is on, except for the
// two momentary types, which show it only during the press. Without an alternate image the normal
// one stays.
std::shared_ptr<Image> Button::ShownImage() const
{
    const bool alternate = highlighted_ || (state_ == kOnState && type_ != ButtonType::MomentaryPushIn &&
                                            type_ != ButtonType::MomentaryChange);
    return alternate && alternateImage_ ? alternateImage_ : image_;
}

bool Button::PerformKeyEquivalent(const Event& e)
{
    if (keyEquivalent_.empty() || !IsEnabled() || IsHiddenOrHasHiddenAncestor() || e.type != EventType::KeyDown)
        return false;
    // Only these four modifiers are compared, and they must match exactly: an equivalent with
    // command alone does not fire on command-shift, while any other flag in the event is ignored.
    const ModifierFlags mods = e.modifierFlags & (kCommandKeyMask | kControlKeyMask | kAlternateKeyMask | kShiftKeyMask);
    if (mods != (keyMask_ & (kCommandKeyMask | kControlKeyMask | kAlternateKeyMask | kShiftKeyMask)))
        return false;
    bool match;
    // Return also accepts the Enter key. Key codes and characters are both tried, so an event
    // carrying just one of them still matches.
    if (keyEquivalent_ == "\r")
        match = e.keyCode == kKeyCodeReturn || e.keyCode == kKeyCodeEnter || e.characters == "\r";
    else if (keyEquivalent_ == "\x1b")
        match = e.keyCode == kKeyCodeEscape || e.characters == "\x1b";
    else
    {
        // Falls back to the plain characters when the event has no modifier-free ones.
        const std::string& k = e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers;
        match = k == keyEquivalent_;
    }
    if (!match)
        return false;
    PerformClick();
    return true;
}

// The state changes before SendAction, so the action's receiver reads the new value. A click turns
// a mixed switch on, not off. A disabled button does nothing.
void Button::PerformClick()
{
    if (!IsEnabled())
        return;
    switch (type_)
    {
    case ButtonType::Switch:
    case ButtonType::Toggle:
    case ButtonType::PushOnPushOff:
        SetState(state_ == kOnState ? kOffState : kOnState);
        break;
    case ButtonType::Radio:
        // A radio that is already on stays on and still sends its action. The others in its group
        // are switched off through SetState, so they send none.
        SetState(kOnState);
        // Radios in one superview with one action are a group: one is on.
        if (View* parent = Superview())
            for (const auto& sub : parent->Subviews())
                if (auto* other = dynamic_cast<Button*>(sub.get());
                    other != nullptr && other != this && other->type_ == ButtonType::Radio && other->Action() == Action())
                    other->SetState(kOffState);
        break;
    default:
        break;
    }
    SendAction();
}

void Button::MouseDown(const Event&)
{
    if (!IsEnabled())
        return;
    highlighted_ = true;
    Changed("highlight");
}

// The click happens on release, and only inside the bounds; dragging out before letting go cancels
// it. A release without a highlighting press is ignored. The highlight is cleared before
// PerformClick, so the button does not look pressed while its action runs.
void Button::MouseUp(const Event& e)
{
    if (!highlighted_)
        return;
    highlighted_ = false;
    Changed("highlight");
    const Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    if (Bounds().Contains(p))
        PerformClick();
}

void Button::KeyDown(const Event& e)
{
    // Shift is left out of the test, so shift-space still clicks.
    const bool plain = (e.modifierFlags & (kCommandKeyMask | kControlKeyMask | kAlternateKeyMask)) == 0;
    if (plain && e.subtype == kKeyEventTyped && (e.keyCode == kKeyCodeSpace || e.characters == " "))
    {
        PerformClick();
        return;
    }
    Control::KeyDown(e);
}

// For a 40 by 16 title and no image, a switch needs 62 by 18 and a bordered button 68 by 24. An
// image 16 wide adds 20 to the width, 4 of it the gap to the title.
Size Button::CellSize() const
{
    const Font font = GetFont();
    Size text = imagePosition_ == ImagePosition::ImageOnly ? Size{0, 0} : font.SizeOfText(Title());
    Size img = image_ && imagePosition_ != ImagePosition::NoImage ? image_->GetSize() : Size{0, 0};
    double w = text.width + img.width + (text.width > 0 && img.width > 0 ? 4 : 0);
    double h = std::max(text.height, img.height);
    if (type_ == ButtonType::Switch || type_ == ButtonType::Radio)
        return {w + 22, std::max(h, 18.0)};
    if (bordered_)
        return {w + 28, std::max(h + 8, 22.0)};
    return {w, h};
}

void Button::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Rect b = Bounds();
    if (bordered_ && type_ != ButtonType::Switch && type_ != ButtonType::Radio)
    {
        ctx->SetFillColor(highlighted_ ? Color::Rgba(0.7, 0.7, 0.7) : Color::White());
        BezierPath::FillRect(b);
        ctx->SetStrokeColor(Color::Rgba(0.5, 0.5, 0.5));
        BezierPath::StrokeRect(b);
    }
    double x = b.MinX();
    if (type_ == ButtonType::Switch || type_ == ButtonType::Radio)
    {
        // The box ends 16 from the left edge and the content starts at 22; that 22 must agree with
        // the width CellSize adds.
        const Rect box(b.MinX() + 2, b.MidY() - 7, 14, 14);
        ctx->SetStrokeColor(Color::Black());
        BezierPath::StrokeRect(box);
        if (state_ != kOffState)
        {
            ctx->SetFillColor(Color::Black());
            // Inside the 14 by 14 box, on fills an 8 by 8 square and mixed a flatter 8 by 4 bar.
            BezierPath::FillRect(box.Inset(3, state_ == kMixedState ? 5 : 3));
        }
        x += 22;
    }
    if (auto img = ShownImage(); img && imagePosition_ != ImagePosition::NoImage)
    {
        const Size s = img->GetSize();
        const Rect to = imagePosition_ == ImagePosition::ImageOnly
                            ? Rect(b.MidX() - s.width / 2, b.MidY() - s.height / 2, s.width, s.height)
                            : Rect(x, b.MidY() - s.height / 2, s.width, s.height);
        img->DrawInRect(to);
        x = to.MaxX() + 4;
        if (imagePosition_ == ImagePosition::ImageOnly)
            return;
    }
    const std::string& title = state_ == kOnState && !alternateTitle_.empty() ? alternateTitle_ : Title();
    const Color color = IsEnabled() ? Color::Black() : Color::Rgba(0.5, 0.5, 0.5);
    ctx->DrawText(title, Rect(x, b.MinY(), b.MaxX() - x, b.Height()), GetFont(), color);
}

// ---- PopUpButton ----

PopUpButton::PopUpButton(Rect frame, bool pullsDown) : Button(frame), menu_(std::make_shared<Menu>()), pullsDown_(pullsDown)
{
    SetClassName("NSPopUpButton");
    menu_->SetAutoenablesItems(false);
}

// A null menu is replaced by an empty one, so menu_ can be used without a null check. The old
// selection is dropped; a pop-up then selects its first item, a pull-down none.
void PopUpButton::SetMenu(std::shared_ptr<Menu> m)
{
    menu_ = m ? std::move(m) : std::make_shared<Menu>();
    selected_.reset();
    if (!pullsDown_ && menu_->NumberOfItems() > 0)
        SelectItemAtIndex(0);
    Changed("items");
}

void PopUpButton::AddItemWithTitle(const std::string& title)
{
    InsertItemWithTitle(title, menu_->NumberOfItems());
}

void PopUpButton::AddItemsWithTitles(const std::vector<std::string>& titles)
{
    for (const std::string& t : titles)
        AddItemWithTitle(t);
}

void PopUpButton::InsertItemWithTitle(const std::string& title, std::size_t index)
{
    // Titles are unique in a pop-up: an item of the same title goes first.
    if (MenuItem* old = menu_->ItemWithTitle(title))
        menu_->RemoveItem(old);
    // The clamp matters after a same-titled item was removed: re-adding a title to a menu of three
    // passes index 3, but two items are left, so it goes in at 2.
    menu_->InsertItem(std::make_shared<MenuItem>(title), std::min(index, menu_->NumberOfItems()));
    // Covers both the first item added and the replacement of the selected one.
    if (!pullsDown_ && SelectedItem() == nullptr)
        SelectItemAtIndex(0);
    Changed("items");
}

// If the selected item goes, a pop-up falls back to the first remaining one; otherwise the
// selection follows its item even when its index shifts.
void PopUpButton::RemoveItemAtIndex(std::size_t index)
{
    menu_->RemoveItemAt(index);
    if (!pullsDown_ && SelectedItem() == nullptr && menu_->NumberOfItems() > 0)
        SelectItemAtIndex(0);
    Changed("items");
}

void PopUpButton::RemoveAllItems()
{
    menu_->RemoveAllItems();
    selected_.reset();
    Changed("items");
}

std::vector<std::string> PopUpButton::ItemTitles() const
{
    std::vector<std::string> out;
    for (const auto& item : menu_->Items())
        out.push_back(item->Title());
    return out;
}

// A negative index clears the selection, so the -1 from IndexOfSelectedItem can be passed back in.
void PopUpButton::SelectItemAtIndex(long index)
{
    MenuItem* item = index >= 0 ? menu_->ItemAt(static_cast<std::size_t>(index)) : nullptr;
    SelectItem(item);
}

// The pointer is only compared with the menu's own items, so null or an item from elsewhere clears
// the selection. A pop-up marks the chosen item on and the rest off; a pull-down leaves item
// states alone. Any standalone title ends here.
void PopUpButton::SelectItem(const MenuItem* item)
{
    std::shared_ptr<MenuItem> found;
    for (const auto& i : menu_->Items())
    {
        if (i.get() == item)
            found = i;
        if (!pullsDown_)
            i->SetState(i.get() == item ? kOnState : kOffState);
    }
    selected_ = found;
    standalone_.clear();
    Changed("selection");
}

// Replaces the shown title without changing the selection, until the next SelectItem. A pull-down
// does not show it.
void PopUpButton::SetStandaloneTitle(std::string title)
{
    standalone_ = std::move(title);
    Changed("selection");
}

bool PopUpButton::SelectItemWithTitle(const std::string& title)
{
    MenuItem* item = menu_->ItemWithTitle(title);
    if (item == nullptr)
        return false;
    SelectItem(item);
    return true;
}

bool PopUpButton::SelectItemWithTag(long tag)
{
    MenuItem* item = menu_->ItemWithTag(tag);
    if (item == nullptr)
        return false;
    SelectItem(item);
    return true;
}

MenuItem* PopUpButton::SelectedItem() const
{
    auto item = selected_.lock();
    // An item kept alive elsewhere can outlast its place in this menu, so its menu is checked as
    // well as its lifetime.
    return item && item->GetMenu() == menu_.get() ? item.get() : nullptr;
}

long PopUpButton::IndexOfSelectedItem() const
{
    MenuItem* item = SelectedItem();
    return item != nullptr ? menu_->IndexOfItem(item) : -1;
}

std::string PopUpButton::TitleOfSelectedItem() const
{
    MenuItem* item = SelectedItem();
    return item != nullptr ? item->Title() : std::string();
}

// A pull-down shows its first item as a fixed label, whatever was chosen.
std::string PopUpButton::DisplayedTitle() const
{
    if (pullsDown_)
        return menu_->NumberOfItems() > 0 ? menu_->ItemAt(0)->Title() : std::string();
    return standalone_.empty() ? TitleOfSelectedItem() : standalone_;
}

// Returns true only when an item was chosen; disabled, already open and dismissed all give false.
bool PopUpButton::Open()
{
    if (!IsEnabled() || menu_->IsOpen())
        return false;
    NotificationCenter::Default().Post(kPopUpButtonWillPopUpNotification, this);
    Window* w = GetWindow();
    const Rect inWindow = ConvertRectToView(Bounds(), nullptr);
    Point screen = w != nullptr ? w->ConvertPointToScreen(inWindow.origin) : inWindow.origin;

    // Custom views of the items go into one window under the button while open.
    std::vector<std::shared_ptr<View>> shown;
    double height = 0, width = Frame().Width();
    for (const auto& item : menu_->Items())
        if (auto v = item->GetView(); v && !item->IsHidden())
        {
            shown.push_back(v);
            height += v->Frame().Height();
            width = std::max(width, v->Frame().Width());
        }
    if (!shown.empty())
    {
        // Screen y grows upwards, so subtracting the height puts the window below the button: with
        // the origin at 300 and views 50 high in total, it spans 250 to 300.
        menuWindow_ = std::make_unique<Window>(Rect(screen.x, screen.y - height, width, height), kWindowBorderless);
        menuWindow_->SetLevel(kPopUpMenuWindowLevel);
        menuWindow_->SetReleasedWhenClosed(false);
        // No title is drawn on it; a screen reader names it after its pop-up.
        menuWindow_->SetTitle(AccessibleName());
        double y = 0;
        for (const auto& v : shown)
        {
            v->SetFrameOrigin({0, y});
            y += v->Frame().Height();
            menuWindow_->ContentView()->AddSubview(v);
        }
        menuWindow_->OrderFront();
    }
    Changed("open");
    MenuItem* chosen = menu_->Track(screen);
    if (menuWindow_)
    {
        // The views belong to the menu items and are needed at the next opening, so they are taken
        // out before the window is destroyed.
        for (const auto& v : shown)
            v->RemoveFromSuperview();
        menuWindow_->OrderOut();
        menuWindow_.reset();
    }
    Changed("open");
    if (chosen == nullptr)
        return false;
    // An item chosen from a submenu does not become the selection, but its action is still sent.
    // Selecting comes first so that both the item's action and then the button's own see the new
    // selection.
    if (!pullsDown_ && chosen->GetMenu() == menu_.get())
        SelectItem(chosen);
    if (!chosen->Action().empty())
        App().SendAction(chosen->Action(), chosen->Target(), chosen);
    SendAction();
    return true;
}

void PopUpButton::MouseDown(const Event&)
{
    Open();
}

void PopUpButton::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Rect b = Bounds();
    ctx->SetFillColor(Color::White());
    BezierPath::FillRect(b);
    ctx->SetStrokeColor(Color::Rgba(0.5, 0.5, 0.5));
    BezierPath::StrokeRect(b);
    ctx->DrawText(DisplayedTitle(), b.Inset(8, 2), GetFont(), IsEnabled() ? Color::Black() : Color::Rgba(0.5, 0.5, 0.5));
}

} // namespace platform::ui
