#pragma once
// Window toolbars: items made by the toolbar's delegate from identifiers
// (buttons with an image and a label, items showing a view, item groups,
// items that show a menu, the standard separator, space and flexible
// space), laid out across the window's width, shown or hidden, and
// validated through their targets.

#include <memory>
#include <string>
#include <vector>

#include "ui/Menu.h"
#include "ui/Window.h"

namespace platform::ui {

class Toolbar;

inline constexpr const char* kToolbarSeparatorItemIdentifier = "NSToolbarSeparatorItem";
inline constexpr const char* kToolbarSpaceItemIdentifier = "NSToolbarSpaceItem";
inline constexpr const char* kToolbarFlexibleSpaceItemIdentifier = "NSToolbarFlexibleSpaceItem";

/** The width of a fixed space and of a separator, and the toolbar's height. */
inline constexpr double kToolbarSpaceWidth = 32;
inline constexpr double kToolbarSeparatorWidth = 12;
inline constexpr double kToolbarHeight = 54;

enum class ToolbarDisplayMode { Default, IconAndLabel, IconOnly, LabelOnly };
enum class ToolbarSizeMode { Default, Regular, Small };

class ToolbarItem : public Responder
{
public:
    explicit ToolbarItem(std::string identifier);
    const std::string& Identifier() const { return identifier_; }
    bool IsSpace() const;
    bool IsFlexibleSpace() const { return identifier_ == kToolbarFlexibleSpaceItemIdentifier; }
    bool IsSeparator() const { return identifier_ == kToolbarSeparatorItemIdentifier; }

    const std::string& Label() const { return label_; }
    void SetLabel(std::string l) { label_ = std::move(l); Changed(); }
    const std::string& PaletteLabel() const { return paletteLabel_.empty() ? label_ : paletteLabel_; }
    void SetPaletteLabel(std::string l) { paletteLabel_ = std::move(l); }
    const std::string& ToolTip() const { return toolTip_; }
    void SetToolTip(std::string t) { toolTip_ = std::move(t); Changed(); }
    long Tag() const { return tag_; }
    void SetTag(long t) { tag_ = t; }
    std::shared_ptr<Image> GetImage() const { return image_; }
    void SetImage(std::shared_ptr<Image> i) { image_ = std::move(i); Changed(); }
    Responder* Target() const { return target_; }
    void SetTarget(Responder* t) { target_ = t; }
    const Selector& Action() const { return action_; }
    using Responder::SetAction;
    void SetAction(Selector a) { action_ = std::move(a); }
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool e)
    {
        if (enabled_ == e)
            return;
        enabled_ = e;
        Changed();
    }
    bool Autovalidates() const { return autovalidates_; }
    void SetAutovalidates(bool a) { autovalidates_ = a; }
    /** A view shown instead of the image (a search field, a segmented control). */
    std::shared_ptr<View> GetView() const { return view_; }
    void SetView(std::shared_ptr<View> v);
    Size MinSize() const { return minSize_; }
    Size MaxSize() const { return maxSize_; }
    void SetMinSize(Size s) { minSize_ = s; Changed(); }
    void SetMaxSize(Size s) { maxSize_ = s; Changed(); }
    /** A menu the item shows when pressed (at once, or after a delay with a click doing the action). */
    std::shared_ptr<Menu> GetMenu() const { return menu_; }
    void SetMenu(std::shared_ptr<Menu> m, bool afterDelay = false) { menu_ = std::move(m); menuDelayed_ = afterDelay; }
    bool ShowsMenuAfterDelay() const { return menuDelayed_; }

    Toolbar* GetToolbar() const { return toolbar_; }
    /** Where the item sits in the toolbar (after layout). */
    Rect Frame() const { return frame_; }
    /** The width the item wants (a flexible space: its least). */
    virtual double PreferredWidth() const;

    /** Enables the item by its target's "validateToolbarItem:" (when it autovalidates and has an action). */
    virtual void Validate();
    /** What a click does: the menu (when it shows one at once) or the action. @return whether something happened */
    bool Press(bool held = false);

protected:
    void Changed();

private:
    friend class Toolbar;
    friend class ToolbarItemGroup;
    std::string identifier_;
    std::string label_;
    std::string paletteLabel_;
    std::string toolTip_;
    long tag_ = 0;
    std::shared_ptr<Image> image_;
    Responder* target_ = nullptr;
    Selector action_;
    bool enabled_ = true;
    bool autovalidates_ = true;
    std::shared_ptr<View> view_;
    Size minSize_{0, 0};
    Size maxSize_{0, 0};
    std::shared_ptr<Menu> menu_;
    bool menuDelayed_ = false;
    Toolbar* toolbar_ = nullptr;
    Rect frame_;
};

/** Items shown as one (a segmented control as its view, one segment a sub-item). */
class ToolbarItemGroup : public ToolbarItem
{
public:
    using ToolbarItem::ToolbarItem;
    const std::vector<std::shared_ptr<ToolbarItem>>& Subitems() const { return subitems_; }
    void SetSubitems(std::vector<std::shared_ptr<ToolbarItem>> items);
    /** Validates the sub-items, then enables the group when any of them is. */
    void Validate() override;

private:
    std::vector<std::shared_ptr<ToolbarItem>> subitems_;
};

class ToolbarDelegate
{
public:
    virtual ~ToolbarDelegate() = default;
    virtual std::vector<std::string> AllowedItemIdentifiers(Toolbar&) = 0;
    virtual std::vector<std::string> DefaultItemIdentifiers(Toolbar&) = 0;
    /** The item for an identifier (null: none); willBeInserted when it goes into the toolbar. */
    virtual std::shared_ptr<ToolbarItem> ItemForIdentifier(Toolbar&, const std::string& identifier,
                                                           bool willBeInserted) = 0;
};

class Toolbar : public Responder
{
public:
    explicit Toolbar(std::string identifier);
    ~Toolbar() override;
    const std::string& Identifier() const { return identifier_; }
    ToolbarDelegate* Delegate() const { return delegate_; }
    /** Sets the delegate; the first time the default items are made from it. */
    void SetDelegate(ToolbarDelegate* d);

    const std::vector<std::shared_ptr<ToolbarItem>>& Items() const { return items_; }
    /** The items that fit in the window's width, in order. */
    std::vector<ToolbarItem*> VisibleItems() const;
    ToolbarItem* ItemWithIdentifier(const std::string& id) const;
    /**
     * Asks the delegate for the item and inserts it (the standard spaces and
     * separator are made here). @return false when there was no item or the
     * identifier is not allowed
     */
    bool InsertItemWithItemIdentifier(const std::string& identifier, std::size_t index);
    void RemoveItemAtIndex(std::size_t index);
    void RemoveAllItems();

    bool IsVisible() const { return visible_; }
    void SetVisible(bool v);
    ToolbarDisplayMode DisplayMode() const { return displayMode_; }
    void SetDisplayMode(ToolbarDisplayMode m) { displayMode_ = m; Layout(); }
    ToolbarSizeMode SizeMode() const { return sizeMode_; }
    void SetSizeMode(ToolbarSizeMode m) { sizeMode_ = m; Layout(); }
    bool AllowsUserCustomization() const { return customizable_; }
    void SetAllowsUserCustomization(bool c) { customizable_ = c; }
    bool AutosavesConfiguration() const { return autosaves_; }
    void SetAutosavesConfiguration(bool a) { autosaves_ = a; }
    /** Whether the application validates the visible items after every event it handles, so that each
     *  button shows its command's state at once (off: the owner validates when it chooses). */
    bool ValidatesAfterEvents() const { return validatesAfterEvents_; }
    void SetValidatesAfterEvents(bool v) { validatesAfterEvents_ = v; }

    Window* GetWindow() const { return window_; }
    /**
     * The view holding the item views, so they belong to the window like its
     * content does: a field in the toolbar becomes first responder, edits
     * through the window's field editor, passes actions along the responder
     * chain and takes its place in the key view loop. It lies just above the
     * content (window base coordinates, flipped), its next responder is the
     * window, and it is hidden with the toolbar.
     */
    View* ItemsView() const { return itemsView_.get(); }
    /** The width the items are laid out in: the window's, or the one set for a toolbar without one. */
    double Width() const;
    void SetWidth(double w) { width_ = w; Layout(); }
    /** Places the items from the left; flexible spaces share what is left. */
    void Layout();
    /** Validates every visible item; the base asks each item. */
    virtual void ValidateVisibleItems();

private:
    friend class Window;
    friend class ToolbarItem;
    std::shared_ptr<ToolbarItem> MakeItem(const std::string& identifier);
    /** Puts the items' views into the items view at their places; views of items gone leave it. */
    void PlaceItemViews();
    std::string identifier_;
    ToolbarDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<ToolbarItem>> items_;
    bool visible_ = true;
    ToolbarDisplayMode displayMode_ = ToolbarDisplayMode::Default;
    ToolbarSizeMode sizeMode_ = ToolbarSizeMode::Default;
    bool customizable_ = false;
    bool autosaves_ = false;
    bool validatesAfterEvents_ = false;
    Window* window_ = nullptr;
    double width_ = 0;
    bool loaded_ = false;
    std::shared_ptr<View> itemsView_;
};

} // namespace platform::ui
