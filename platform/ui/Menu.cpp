/*
 * Holds the menu tree, opens menus, matches key equivalents and lays out status bar items. Menus
 * share ownership of their items, while the links back (menu_, supermenu_) are raw pointers kept
 * up as items and submenus are attached. Opening goes through Track, which refreshes the enabled
 * states with Update, gets a choice from the GTK display or the script and returns it; its callers
 * then send the action through App(). Key equivalents and PerformActionForItemAt refresh first
 * too, so they judge items by their present state.
 */
#include "ui/Menu.h"

#include <algorithm>
#include <cctype>

#include "ui/Application.h"
#include "ui/gtk/GtkRealiser.h"

namespace platform::ui {

MenuItem::MenuItem(std::string title, Selector action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent))
{
}

std::shared_ptr<MenuItem> MenuItem::Separator()
{
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

// The submenu's parent is the menu that holds this item, null while the item is in none;
// InsertItem fills it in later. The old submenu is unlinked first, so setting the same menu again
// still ends up linked.
void MenuItem::SetSubmenu(std::shared_ptr<Menu> m)
{
    if (submenu_)
        submenu_->supermenu_ = nullptr;
    submenu_ = std::move(m);
    if (submenu_)
        submenu_->supermenu_ = menu_;
}

Menu::~Menu()
{
    // Items and submenus may be kept elsewhere; they no longer belong here.
    for (auto& item : items_)
    {
        item->menu_ = nullptr;
        if (item->submenu_)
            item->submenu_->supermenu_ = nullptr;
    }
}

MenuItem* Menu::ItemWithTag(long tag) const
{
    for (const auto& item : items_)
        if (item->tag_ == tag)
            return item.get();
    return nullptr;
}

MenuItem* Menu::ItemWithTitle(const std::string& title) const
{
    for (const auto& item : items_)
        if (item->title_ == title)
            return item.get();
    return nullptr;
}

long Menu::IndexOfItem(const MenuItem* item) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return static_cast<long>(i);
    return -1;
}

void Menu::AddItem(std::shared_ptr<MenuItem> item)
{
    InsertItem(std::move(item), items_.size());
}

std::shared_ptr<MenuItem> Menu::AddItem(std::string title, Selector action, std::string keyEquivalent)
{
    auto item = std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
    AddItem(item);
    return item;
}

// Takes the item out of its current menu first, so index counts places after that removal.
// Clamping covers AddItem on an item already here: with three items it passes 3, the removal
// leaves two, and the item goes in at 2. The parameter's shared pointer keeps the item alive in
// between.
void Menu::InsertItem(std::shared_ptr<MenuItem> item, std::size_t index)
{
    if (!item)
        return;
    if (item->menu_ != nullptr)
        item->menu_->RemoveItem(item.get());
    item->menu_ = this;
    if (item->submenu_)
        item->submenu_->supermenu_ = this;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
}

void Menu::RemoveItem(const MenuItem* item)
{
    const long i = IndexOfItem(item);
    if (i >= 0)
        RemoveItemAt(static_cast<std::size_t>(i));
}

void Menu::RemoveItemAt(std::size_t index)
{
    if (index >= items_.size())
        return;
    // Compared before the erase, which may destroy the item and leave highlighted_ dangling.
    if (highlighted_ == items_[index].get())
        highlighted_ = nullptr;
    items_[index]->menu_ = nullptr;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Menu::RemoveAllItems()
{
    for (auto& item : items_)
        item->menu_ = nullptr;
    items_.clear();
    highlighted_ = nullptr;
}

// The delegate runs even when autoenables_ is off. With it on, an item without an action is
// enabled if it has a submenu; one with an action needs a receiver, and stays enabled when
// ValidateMenuItem returns no value.
void Menu::Update()
{
    if (delegate_ != nullptr)
        delegate_->MenuNeedsUpdate(*this);
    if (!autoenables_)
        return;
    // A copy, since finding or asking a receiver runs code that may change items_ and so
    // invalidate the loop.
    for (auto& item : std::vector<std::shared_ptr<MenuItem>>(items_))
    {
        if (item->separator_)
            continue;
        if (item->action_.empty())
        {
            item->enabled_ = item->submenu_ != nullptr;
            continue;
        }
        Responder* receiver = App().TargetForAction(item->action_, item->target_, item.get());
        if (receiver == nullptr)
        {
            item->enabled_ = false;
            continue;
        }
        item->enabled_ = receiver->ValidateMenuItem(*item).value_or(true);
    }
}

bool Menu::PerformActionForItemAt(std::size_t index)
{
    MenuItem* item = ItemAt(index);
    if (item == nullptr)
        return false;
    // The update may fill the menu afresh (its delegate rebuilds it), which
    // lets go of the item chosen: the one acted on is found again, by its tag
    // when it has one, else by its title at the same place.
    const long tag = item->Tag();
    const std::string title = item->Title();
    Update();
    std::shared_ptr<MenuItem> chosen;
    for (const auto& i : items_)
        if (tag != 0 && i->tag_ == tag && !chosen)
            chosen = i;
    if (!chosen && index < items_.size() && items_[index]->title_ == title)
        chosen = items_[index];
    // Held while it acts: the action may fill the menu afresh too.
    if (!chosen || !chosen->enabled_ || chosen->hidden_ || chosen->action_.empty())
        return false;
    return App().SendAction(chosen->action_, chosen->target_, chosen.get());
}

// Searches depth first. A hidden item hides its submenu too, while a disabled one still has its
// submenu searched. The first match in this menu ends its search with whatever SendAction returns.
// Flags outside relevant, such as Caps Lock, do not affect the match.
bool Menu::PerformKeyEquivalent(const Event& e)
{
    if (e.type != EventType::KeyDown || e.charactersIgnoringModifiers.empty())
        return false;
    Update();
    constexpr ModifierFlags relevant = kCommandKeyMask | kControlKeyMask | kAlternateKeyMask | kShiftKeyMask;
    for (auto& item : std::vector<std::shared_ptr<MenuItem>>(items_))
    {
        if (item->hidden_)
            continue;
        if (item->submenu_ && item->submenu_->PerformKeyEquivalent(e))
            return true;
        if (item->keyEquivalent_.empty() || !item->enabled_)
            continue;
        // An upper-case equivalent stands for the key with Shift.
        std::string key = item->keyEquivalent_;
        ModifierFlags mask = item->keyMask_ & relevant;
        // "S" with Command is compared as "s" with Command and Shift. The pressed text is lowered
        // too, so a Shift that delivers "S" still matches; longer strings are compared as they
        // are.
        if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0])))
        {
            key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
            mask |= kShiftKeyMask;
        }
        std::string pressed = e.charactersIgnoringModifiers;
        if (pressed.size() == 1)
            pressed[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(pressed[0])));
        if (pressed == key && (e.modifierFlags & relevant) == mask)
            return App().SendAction(item->action_, item->target_, item.get());
    }
    return false;
}

// Returns the picked item without sending its action, or null when there is no valid pick. open_
// is set before Update and MenuWillOpen, so a delegate's CancelTracking during them counts; it is
// cleared before MenuDidClose.
MenuItem* Menu::Track(Point screenLocation)
{
    lastPopUp_ = screenLocation;
    open_ = true;
    cancelled_ = false;
    highlighted_ = nullptr;
    Update();
    if (delegate_ != nullptr)
        delegate_->MenuWillOpen(*this);
    // While a menu is open the loop runs in the tracking mode: work
    // scheduled for the common modes goes on, default-mode work waits.
    Application& app = App();
    MenuItem* chosen = nullptr;
    // A scripted user answers in place of the display's, when one is set.
    gtk::GtkRealiser* display = app.Script() == nullptr ? gtk::RealiserOf(app) : nullptr;
    if (display != nullptr)
        chosen = display->TrackMenu(*this, screenLocation, [this] { return cancelled_; });
    else
    {
        // The loop runs in the tracking mode with the present time as its limit, so work there may
        // cancel the menu before the script is asked.
        app.Loop().RunInMode(kEventTrackingRunLoopMode, app.Loop().GetClock().Now());
        if (!cancelled_ && app.Script() != nullptr)
            chosen = app.Script()->MenuChoice(*this);
    }
    // Only an item the user could pick counts: in this menu or an open
    // submenu, enabled, shown, not a separator.
    auto pickable = [&](const MenuItem* item) {
        for (const Menu* m = item != nullptr ? item->menu_ : nullptr; m != nullptr; m = m->supermenu_)
            if (m == this)
                return item->enabled_ && !item->hidden_ && !item->separator_;
        return false;
    };
    if (cancelled_ || !pickable(chosen))
        chosen = nullptr;
    open_ = false;
    highlighted_ = nullptr;
    if (delegate_ != nullptr)
        delegate_->MenuDidClose(*this);
    return chosen;
}

// The event's own window converts the location, else the view's; with neither, it is taken as a
// screen point.
void Menu::PopUpContextMenu(Menu& menu, const Event& e, View* view)
{
    Point screen = e.locationInWindow;
    if (e.window != nullptr)
        screen = e.window->ConvertPointToScreen(e.locationInWindow);
    else if (view != nullptr && view->GetWindow() != nullptr)
        screen = view->GetWindow()->ConvertPointToScreen(e.locationInWindow);
    if (MenuItem* chosen = menu.Track(screen))
        App().SendAction(chosen->action_, chosen->target_, chosen);
}

bool Menu::PopUpMenuPositioningItem(MenuItem* item, Point location, View* view)
{
    Point screen = location;
    if (view != nullptr)
    {
        const Point inWindow = view->ConvertPointToView(location, nullptr);
        screen = view->GetWindow() != nullptr ? view->GetWindow()->ConvertPointToScreen(inWindow) : inWindow;
    }
    // The positioned item's top-left corner sits at the location.
    const long index = IndexOfItem(item);
    // IndexOfItem gives -1 for null or an item of another menu; such a call opens at the location
    // itself, as does the first item.
    if (index > 0)
        screen.y += static_cast<double>(index) * font_.LineHeight();
    MenuItem* chosen = Track(screen);
    if (chosen == nullptr)
        return false;
    App().SendAction(chosen->action_, chosen->target_, chosen);
    return true;
}

void Menu::CancelTracking()
{
    if (open_)
        cancelled_ = true;
}

// With a line height of 16, two text items and a separator give 2 * (16 + 4) + 12 + 8 = 60. A text
// 50 wide with indentation 2 asks for 50 + 40 + 20 = 110. Hidden items take no room.
Size Menu::GetSize() const
{
    double width = minimumWidth_, height = 0;
    for (const auto& item : items_)
    {
        if (item->hidden_)
            continue;
        if (item->separator_)
        {
            height += 12;
            continue;
        }
        if (item->view_)
        {
            width = std::max(width, item->view_->Frame().Width());
            height += item->view_->Frame().Height();
            continue;
        }
        // Room for the check mark, the indentation and the submenu arrow.
        width = std::max(width, font_.SizeOfText(item->title_).width + 40 + 10.0 * item->indentation_);
        height += font_.LineHeight() + 4;
    }
    return {width, height + 8};
}

StatusItem::~StatusItem()
{
    StatusBar::System().RemoveStatusItem(this);
}

void StatusItem::SetView(std::shared_ptr<View> v)
{
    view_ = std::move(v);
}

// A length of 0 or more is fixed, so the square constant has to be negative to be reached; other
// negative lengths fit the content. A view's width is used without margin. An image 16 wide and a
// title of 30 give 16 + 30 + 4 + 8 = 58.
double StatusItem::Width() const
{
    if (length_ >= 0)
        return length_;
    if (length_ == kSquareStatusItemLength)
        return StatusBar::System().Thickness();
    if (view_)
        return view_->Frame().Width();
    double w = 0;
    if (image_)
        w += image_->GetSize().width;
    if (!title_.empty())
        w += Font::SystemFont(14).SizeOfText(title_).width + (image_ ? 4 : 0);
    return w + 8; // four points of margin on each side
}

// Places items leftwards from the right edge of the first screen, in creation order. With the edge
// at 1000 and widths 30 and 50, the second item starts at 1000 - 30 - 50 = 920. displayFrame_,
// when set, takes precedence; an item no longer in the bar gets a default Rect.
Rect StatusItem::ScreenFrame() const
{
    if (displayFrame_)
        return *displayFrame_;
    StatusBar& bar = StatusBar::System();
    const Rect screen = App().Screens().front().frame;
    double right = screen.MaxX();
    for (const StatusItem* item : bar.items_)
    {
        if (item == this)
            return Rect(right - Width(), screen.MaxY() - bar.Thickness(), Width(), bar.Thickness());
        right -= item->Width();
    }
    return Rect();
}

void StatusItem::PopUpStatusItemMenu(Menu& menu)
{
    const Rect r = ScreenFrame();
    if (MenuItem* chosen = menu.Track({r.MinX(), r.MinY()}))
        App().SendAction(chosen->Action(), chosen->Target(), chosen);
}

// The handler is asked first and returns true to end the click; after that a menu wins over the
// action.
void StatusItem::Click()
{
    if (clickHandler_ && clickHandler_())
        return;
    if (menu_)
        PopUpStatusItemMenu(*menu_);
    else if (!action_.empty())
        App().SendAction(action_, target_, this);
}

StatusBar& StatusBar::System()
{
    static StatusBar bar;
    return bar;
}

// The bar keeps a raw pointer and the caller owns the item: when the last reference goes, the
// destructor takes it off the bar.
std::shared_ptr<StatusItem> StatusBar::StatusItemWithLength(double length)
{
    auto item = std::make_shared<StatusItem>(length);
    items_.push_back(item.get());
    return item;
}

// Compares pointers without following them, and an absent item changes nothing, so the destructor
// may repeat an earlier removal.
void StatusBar::RemoveStatusItem(const StatusItem* item)
{
    std::erase(items_, item);
}

} // namespace platform::ui
