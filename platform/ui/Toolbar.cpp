/*
 * Lays out a window's toolbar items from left to right and keeps their views in one container view
 * that joins the window's responder chain. Items hold a raw pointer back to their toolbar, and
 * changes to an item's look or size go through Changed to Layout. Layout computes the frames, has
 * PlaceItemViews apply them and then reports the change. Validation runs from the toolbar through
 * its visible items to the responder that would take each action. Window::SetToolbar links toolbar
 * and window both ways, after unlinking the old toolbar.
 */
#include "ui/Toolbar.h"

#include <algorithm>

#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Realisation.h"

namespace platform::ui {

// ---- ToolbarItem ----

ToolbarItem::ToolbarItem(std::string identifier) : identifier_(std::move(identifier))
{
}

bool ToolbarItem::IsSpace() const
{
    return identifier_ == kToolbarSpaceItemIdentifier || identifier_ == kToolbarFlexibleSpaceItemIdentifier;
}

void ToolbarItem::SetView(std::shared_ptr<View> v)
{
    view_ = std::move(v);
    // Both limits are taken from the view only while neither width has been set: a view 120 wide
    // gives minimum and maximum 120. Once they are set, a later view is held to the same limits.
    if (view_ && minSize_.width == 0 && maxSize_.width == 0)
        minSize_ = maxSize_ = view_->Frame().size;
    Changed();
}

void ToolbarItem::Changed()
{
    // An item outside a toolbar needs no layout yet; inserting it runs Layout.
    if (toolbar_ != nullptr)
        toolbar_->Layout();
}

double ToolbarItem::PreferredWidth() const
{
    if (IsFlexibleSpace())
        return minSize_.width;
    if (identifier_ == kToolbarSpaceItemIdentifier)
        return kToolbarSpaceWidth;
    if (IsSeparator())
        return kToolbarSeparatorWidth;
    // A maximum width of 0 means no limit. With minimum 80 and maximum 200, a view 300 wide wants
    // 200 and a view 50 wide wants 80.
    if (view_)
        return std::max(minSize_.width, std::min(view_->Frame().Width(), maxSize_.width > 0 ? maxSize_.width : 1e9));
    const double label = Font::SystemFont(11).SizeOfText(label_).width;
    const double image = image_ ? image_->GetSize().width : 32;
    // The label and the image share one column, so the wider one counts. A label of 40 without an
    // image gives max(0, 40, 32) + 8 = 48.
    return std::max({minSize_.width, label, image}) + 8;
}

void ToolbarItem::Validate()
{
    if (!autovalidates_ || action_.empty())
        return;
    Responder* r = App().TargetForAction(action_, target_, this);
    if (r == nullptr)
    {
        // SetEnabled returns early when the state is unchanged, so repeated validation does not
        // run Layout each time.
        SetEnabled(false);
        return;
    }
    // A target without an opinion leaves the item enabled.
    SetEnabled(!r->RespondsTo("validateToolbarItem:") ||
               r->Perform("validateToolbarItem:", {static_cast<Responder*>(this)}) != 0);
}

bool ToolbarItem::Press(bool held)
{
    if (!enabled_)
        return false;
    // A menu shown at once takes precedence over the action. A delayed one opens only when the
    // press is held; a plain click falls through to the action.
    if (menu_ && (!menuDelayed_ || held))
    {
        Point at{frame_.MinX(), frame_.MinY()};
        if (toolbar_ != nullptr && toolbar_->GetWindow() != nullptr)
        {
            const Rect content = toolbar_->GetWindow()->ContentRect();
            // Item frames run downwards from the toolbar's top, while the content rectangle runs
            // upwards. With the content's top at 600 and an item ending at 50, the menu goes to
            // 600 + 54 - 50 = 604, the item's lower edge.
            at = {content.MinX() + frame_.MinX(), content.MaxY() + kToolbarHeight - frame_.MaxY()};
        }
        return menu_->PopUpMenuPositioningItem(nullptr, at, nullptr);
    }
    if (action_.empty())
        return false;
    return App().SendAction(action_, target_, this);
}

// ---- ToolbarItemGroup ----

void ToolbarItemGroup::SetSubitems(std::vector<std::shared_ptr<ToolbarItem>> items)
{
    subitems_ = std::move(items);
    // This is null while the group is in no toolbar; InsertItemWithItemIdentifier then sets the
    // pointer for the group and its sub-items.
    for (const auto& i : subitems_)
        i->toolbar_ = GetToolbar();
    Changed();
}

void ToolbarItemGroup::Validate()
{
    bool any = subitems_.empty();
    for (const auto& i : subitems_)
    {
        // Validate is called apart from the || below, so sub-items after the first enabled one are
        // still brought up to date.
        i->Validate();
        any = any || i->IsEnabled();
    }
    if (!subitems_.empty())
        SetEnabled(any);
    else
        ToolbarItem::Validate();
}

// ---- Toolbar ----

Toolbar::Toolbar(std::string identifier)
    : identifier_(std::move(identifier)), itemsView_(std::make_shared<View>())
{
    itemsView_->SetClassName("NSToolbarView");
    // Flipped, so that y runs down from the toolbar's top as in the item frames.
    itemsView_->SetFlipped(true);
}

Toolbar::~Toolbar()
{
    // Items are shared and may outlive the toolbar; a pointer left behind would make a later
    // Changed call Layout on a destroyed object.
    for (const auto& i : items_)
        i->toolbar_ = nullptr;
}

void Toolbar::SetDelegate(ToolbarDelegate* d)
{
    delegate_ = d;
    if (loaded_ || d == nullptr)
        return;
    // Set before the delegate is called, so a nested SetDelegate does not load the defaults twice.
    // Identifiers that yield no item are skipped without leaving a gap.
    loaded_ = true;
    for (const std::string& id : d->DefaultItemIdentifiers(*this))
        InsertItemWithItemIdentifier(id, items_.size());
}

std::shared_ptr<ToolbarItem> Toolbar::MakeItem(const std::string& identifier)
{
    // The standard items need neither a delegate nor an entry in its allowed list, and each call
    // makes a new one, so they can be repeated.
    if (identifier == kToolbarSeparatorItemIdentifier || identifier == kToolbarSpaceItemIdentifier ||
        identifier == kToolbarFlexibleSpaceItemIdentifier)
        return std::make_shared<ToolbarItem>(identifier);
    if (delegate_ == nullptr)
        return nullptr;
    const std::vector<std::string> allowed = delegate_->AllowedItemIdentifiers(*this);
    if (std::find(allowed.begin(), allowed.end(), identifier) == allowed.end())
        return nullptr;
    return delegate_->ItemForIdentifier(*this, identifier, true);
}

bool Toolbar::InsertItemWithItemIdentifier(const std::string& identifier, std::size_t index)
{
    std::shared_ptr<ToolbarItem> item = MakeItem(identifier);
    // An item already in a toolbar is refused, so a delegate that hands out the same object twice
    // cannot place it twice.
    if (!item || item->toolbar_ != nullptr)
        return false;
    item->toolbar_ = this;
    if (auto* group = dynamic_cast<ToolbarItemGroup*>(item.get()))
        for (const auto& sub : group->Subitems())
            sub->toolbar_ = this;
    // An index past the end appends: 10 in a list of 3 becomes 3. The item is moved from here, so
    // its pointers are set beforehand.
    items_.insert(items_.begin() + static_cast<long>(std::min(index, items_.size())), std::move(item));
    Layout();
    return true;
}

void Toolbar::RemoveItemAtIndex(std::size_t index)
{
    if (index >= items_.size())
        return;
    items_[index]->toolbar_ = nullptr;
    items_.erase(items_.begin() + static_cast<long>(index));
    Layout();
}

void Toolbar::RemoveAllItems()
{
    for (const auto& i : items_)
        i->toolbar_ = nullptr;
    items_.clear();
    // Laying out the empty list is what takes the old items' views out of itemsView_.
    Layout();
}

ToolbarItem* Toolbar::ItemWithIdentifier(const std::string& id) const
{
    for (const auto& i : items_)
        if (i->Identifier() == id)
            return i.get();
    return nullptr;
}

void Toolbar::SetVisible(bool v)
{
    if (visible_ == v)
        return;
    visible_ = v;
    // Hiding the container also takes the keyboard from a view inside it, through View::SetHidden.
    // The item frames stay as they are.
    itemsView_->SetHidden(!v);
    if (window_ != nullptr && window_->ContentView() != nullptr)
        NotifyRealisation(*window_->ContentView(), "toolbar");
}

double Toolbar::Width() const
{
    return window_ != nullptr ? window_->Frame().Width() : width_;
}

void Toolbar::Layout()
{
    const double width = Width();
    const double gap = 4;
    double used = 0;
    int flexible = 0;
    for (const auto& i : items_)
    {
        used += i->PreferredWidth() + gap;
        flexible += i->IsFlexibleSpace();
    }
    // Each item is followed by a gap and one more precedes the first. With width 400 and items
    // wanting 48, 0 (flexible) and 60, used is 120 and spare is 276, so the last item ends at 396.
    const double spare = std::max(0.0, width - used - gap);
    double x = gap;
    for (const auto& i : items_)
    {
        double w = i->PreferredWidth();
        // The division is reached only when at least one flexible space was counted. Without one,
        // an item with a view may grow to its maximum: 100 wanted, maximum 250 and spare 80 give
        // 180.
        if (i->IsFlexibleSpace())
            w += spare / flexible;
        else if (i->view_ && i->maxSize_.width > w && flexible == 0)
            w = std::min(i->maxSize_.width, w + spare);
        const double h = i->view_ ? std::min(kToolbarHeight, i->view_->Frame().Height()) : kToolbarHeight - 8;
        i->frame_ = Rect(x, (kToolbarHeight - h) / 2, w, h);
        x += w + gap;
    }
    // The views are placed from the frames computed above, and the notice goes out last so that it
    // follows the finished layout.
    PlaceItemViews();
    if (window_ != nullptr && window_->ContentView() != nullptr)
        NotifyRealisation(*window_->ContentView(), "toolbar");
}

void Toolbar::PlaceItemViews()
{
    const double top = window_ != nullptr ? window_->ContentRect().Height() : 0;
    itemsView_->SetFrame(Rect(0, top, Width(), kToolbarHeight));
    itemsView_->SetHidden(!visible_);
    auto isItemView = [&](const View* v) {
        return std::any_of(items_.begin(), items_.end(), [&](const auto& i) { return i->view_.get() == v; });
    };
    // Loops over a copy, because RemoveFromSuperview erases from the list being read.
    for (const std::shared_ptr<View>& sub : std::vector<std::shared_ptr<View>>(itemsView_->Subviews()))
        if (!isItemView(sub.get()))
            sub->RemoveFromSuperview();
    for (const auto& i : items_)
    {
        if (!i->view_)
            continue;
        // A view that several toolbars show (one search field for every
        // toolbar of a window) stays in the toolbar that is in a window
        // while another one is laid out away from it; it moves over when
        // that toolbar is set on the window.
        if (i->view_->Superview() != itemsView_.get() && window_ == nullptr && i->view_->GetWindow() != nullptr)
            continue;
        // Adding a view again would detach it from the window first and cost it the keyboard, so
        // one already here is left in place.
        if (i->view_->Superview() != itemsView_.get())
            itemsView_->AddSubview(i->view_);
        // The view keeps its own size (the item's wanted width is read from it); it sits centred in its item.
        i->view_->SetFrameOrigin({i->frame_.MinX(), i->frame_.MinY()});
    }
}

std::vector<ToolbarItem*> Toolbar::VisibleItems() const
{
    std::vector<ToolbarItem*> out;
    if (!visible_)
        return out;
    const double width = Width();
    // An item cut off by the right edge is left out. A width of 0 or less means that no width is
    // known, and then every item counts.
    for (const auto& i : items_)
        if (i->frame_.MaxX() <= width || width <= 0)
            out.push_back(i.get());
    return out;
}

void Toolbar::ValidateVisibleItems()
{
    for (ToolbarItem* i : VisibleItems())
        i->Validate();
}

// ---- The window's toolbar ----

void Window::DetachToolbar()
{
    if (!toolbar_)
        return;
    // toolbar_ itself stays set, since SetToolbar replaces it next. The container has no superview
    // to unlink it, so its responder and window links are cut here.
    toolbar_->window_ = nullptr;
    toolbar_->itemsView_->SetNextResponder(nullptr);
    toolbar_->itemsView_->SetWindowRecursive(nullptr);
}

void Window::SetToolbar(std::shared_ptr<Toolbar> t)
{
    if (t && t->window_ != nullptr && t->window_ != this)
        t->window_->SetToolbar(nullptr); // one window at a time
    // The keyboard stays in a toolbar's view that the new toolbar shows too
    // (the search field being typed into while the window changes its
    // toolbar), with its selection.
    View* typing = nullptr;
    std::size_t start = 0, length = 0;
    if (toolbar_)
    {
        // While a text field is edited, the first responder can be the field editor, so the field
        // is found through the editor's client.
        auto* focused = dynamic_cast<View*>(firstResponder_);
        if (auto* editor = dynamic_cast<FieldEditor*>(firstResponder_))
            focused = dynamic_cast<View*>(editor->Client());
        if (auto* field = dynamic_cast<TextField*>(focused))
            if (const FieldEditor* editor = field->CurrentEditor())
            {
                start = editor->SelectionStart();
                length = editor->SelectionLength();
            }
        if (focused != nullptr && focused->IsDescendantOf(toolbar_->itemsView_.get()))
            typing = focused;
    }
    // Replacing toolbar_ may destroy the old toolbar and its views, so the view is held weakly and
    // looked up again afterwards.
    const std::weak_ptr<View> kept = typing != nullptr ? typing->weak_from_this() : std::weak_ptr<View>();
    if (typing != nullptr)
        MakeFirstResponder(nullptr); // the field ends its editing with its text
    DetachToolbar();
    toolbar_ = std::move(t);
    if (toolbar_)
    {
        // Set before Layout, which takes the width from the window and places the container above
        // its content.
        toolbar_->window_ = this;
        toolbar_->itemsView_->SetNextResponder(this);
        toolbar_->itemsView_->SetWindowRecursive(this);
        toolbar_->Layout();
    }
    // The view is in this window again only if the new toolbar adopted it. It must become first
    // responder before the selection is restored, because the selection belongs to its current
    // editor.
    if (const std::shared_ptr<View> back = kept.lock(); back && back->GetWindow() == this && MakeFirstResponder(back.get()))
        if (auto* field = dynamic_cast<TextField*>(back.get()))
            if (FieldEditor* editor = field->CurrentEditor())
                editor->SetSelectedRange(start, length);
    if (ContentView() != nullptr)
        NotifyRealisation(*ContentView(), "toolbar");
}

} // namespace platform::ui
