#pragma once
// Menus and menu items (title, tag, action and target, key equivalent,
// state, enabled and hidden flags, separators, submenus, custom views),
// validation along the responder chain, pop-up menus, and the status-bar
// item with its menu.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Responder.h"
#include "ui/View.h"

namespace platform::ui {

class Menu;

/** Item states. */
enum : int
{
    kOffState = 0,
    kOnState = 1,
    kMixedState = -1,
};

class MenuItem : public Responder
{
public:
    MenuItem(std::string title = {}, Selector action = {}, std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> Separator();

    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }
    long Tag() const { return tag_; }
    void SetTag(long t) { tag_ = t; }
    const Selector& Action() const { return action_; }
    void SetAction(Selector a) { action_ = std::move(a); }
    Responder* Target() const { return target_; }
    void SetTarget(Responder* t) { target_ = t; }
    const std::string& KeyEquivalent() const { return keyEquivalent_; }
    void SetKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); }
    ModifierFlags KeyEquivalentModifierMask() const { return keyMask_; }
    void SetKeyEquivalentModifierMask(ModifierFlags m) { keyMask_ = m; }
    int State() const { return state_; }
    void SetState(int s) { state_ = s; }
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool e) { enabled_ = e; }
    bool IsHidden() const { return hidden_; }
    void SetHidden(bool h) { hidden_ = h; }
    bool IsSeparatorItem() const { return separator_; }
    std::shared_ptr<Menu> Submenu() const { return submenu_; }
    void SetSubmenu(std::shared_ptr<Menu> m);
    bool HasSubmenu() const { return submenu_ != nullptr; }
    std::shared_ptr<View> GetView() const { return view_; }
    void SetView(std::shared_ptr<View> v) { view_ = std::move(v); }
    std::shared_ptr<Image> GetImage() const { return image_; }
    void SetImage(std::shared_ptr<Image> i) { image_ = std::move(i); }
    int IndentationLevel() const { return indentation_; }
    void SetIndentationLevel(int i) { indentation_ = i; }
    const std::string& ToolTip() const { return toolTip_; }
    void SetToolTip(std::string t) { toolTip_ = std::move(t); }
    /** Any value the owner keeps with the item. */
    std::any RepresentedObject() const { return represented_; }
    void SetRepresentedObject(std::any o) { represented_ = std::move(o); }
    Menu* GetMenu() const { return menu_; }

private:
    friend class Menu;
    std::string title_;
    long tag_ = 0;
    Selector action_;
    Responder* target_ = nullptr;
    std::string keyEquivalent_;
    ModifierFlags keyMask_ = kCommandKeyMask;
    int state_ = kOffState;
    bool enabled_ = true;
    bool hidden_ = false;
    bool separator_ = false;
    std::shared_ptr<Menu> submenu_;
    std::shared_ptr<View> view_;
    std::shared_ptr<Image> image_;
    int indentation_ = 0;
    std::string toolTip_;
    std::any represented_;
    Menu* menu_ = nullptr;
};

/** What a menu's delegate hears. */
class MenuDelegate
{
public:
    virtual ~MenuDelegate() = default;
    virtual void MenuWillOpen(Menu&) {}
    virtual void MenuDidClose(Menu&) {}
    /** Called before validation so the delegate can fill the menu. */
    virtual void MenuNeedsUpdate(Menu&) {}
};

class Menu : public Responder
{
public:
    explicit Menu(std::string title = {}) : title_(std::move(title)) {}
    ~Menu() override;

    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }
    const std::vector<std::shared_ptr<MenuItem>>& Items() const { return items_; }
    std::size_t NumberOfItems() const { return items_.size(); }
    MenuItem* ItemAt(std::size_t i) const { return i < items_.size() ? items_[i].get() : nullptr; }
    MenuItem* ItemWithTag(long tag) const;
    MenuItem* ItemWithTitle(const std::string& title) const;
    /** -1 when the item is not in this menu. */
    long IndexOfItem(const MenuItem* item) const;
    void AddItem(std::shared_ptr<MenuItem> item);
    std::shared_ptr<MenuItem> AddItem(std::string title, Selector action, std::string keyEquivalent = {});
    void InsertItem(std::shared_ptr<MenuItem> item, std::size_t index);
    void RemoveItem(const MenuItem* item);
    void RemoveItemAt(std::size_t index);
    void RemoveAllItems();
    Menu* Supermenu() const { return supermenu_; }

    bool AutoenablesItems() const { return autoenables_; }
    void SetAutoenablesItems(bool a) { autoenables_ = a; }
    MenuDelegate* Delegate() const { return delegate_; }
    void SetDelegate(MenuDelegate* d) { delegate_ = d; }
    Font GetFont() const { return font_; }
    void SetFont(const Font& f) { font_ = f; }
    double MinimumWidth() const { return minimumWidth_; }
    void SetMinimumWidth(double w) { minimumWidth_ = w; }
    /** The item the mouse or keys point at while the menu is open (or null). */
    MenuItem* HighlightedItem() const { return highlighted_; }
    void SetHighlightedItem(MenuItem* i) { highlighted_ = i; }
    bool IsOpen() const { return open_; }

    /**
     * Validates the items when the menu autoenables them: an item with an
     * action is enabled when its receiver (the target, or the first
     * implementer along the responder chain) validates it, or implements
     * the action and has no opinion; an item without an action keeps its
     * flag unless it has a submenu.
     */
    void Update();
    /** Performs the item's action through the application (after validating). */
    bool PerformActionForItemAt(std::size_t index);
    /** Looks for an enabled item (also in submenus) with the key equivalent; performs it. */
    bool PerformKeyEquivalent(const Event& e) override;

    /** Pops the menu up at the event's location in view; the chosen item's action is performed. */
    static void PopUpContextMenu(Menu& menu, const Event& e, View* view);
    /**
     * Pops the menu up with item at location in view (null: screen
     * coordinates). @return whether an item was chosen
     */
    bool PopUpMenuPositioningItem(MenuItem* item, Point location, View* view);
    /** Where the last pop-up was shown, in screen coordinates. */
    Point LastPopUpLocation() const { return lastPopUp_; }
    /** Closes an open menu (its tracking ends without a choice). */
    void CancelTracking();
    /** The size the menu takes on screen with the fixed font metrics. */
    Size GetSize() const;

private:
    friend class MenuItem;
    friend class StatusItem;
    friend class PopUpButton;
    /** Opens, asks the scripted user (else the display's), closes; the chosen item or null. */
    MenuItem* Track(Point screenLocation);

    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    Menu* supermenu_ = nullptr;
    bool autoenables_ = true;
    MenuDelegate* delegate_ = nullptr;
    Font font_ = Font::SystemFont(14);
    double minimumWidth_ = 0;
    MenuItem* highlighted_ = nullptr;
    bool open_ = false;
    bool cancelled_ = false;
    Point lastPopUp_;
};

/** Status-item lengths. */
inline constexpr double kVariableStatusItemLength = -1;
inline constexpr double kSquareStatusItemLength = -2;

/** An item in the status bar at the top right of the main screen. */
class StatusItem : public Responder
{
public:
    explicit StatusItem(double length) : length_(length) {}
    ~StatusItem() override;

    double Length() const { return length_; }
    void SetLength(double l) { length_ = l; }
    std::shared_ptr<Image> GetImage() const { return image_; }
    void SetImage(std::shared_ptr<Image> i) { image_ = std::move(i); }
    std::shared_ptr<Image> AlternateImage() const { return alternateImage_; }
    void SetAlternateImage(std::shared_ptr<Image> i) { alternateImage_ = std::move(i); }
    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }
    const std::string& ToolTip() const { return toolTip_; }
    void SetToolTip(std::string t) { toolTip_ = std::move(t); }
    std::shared_ptr<View> GetView() const { return view_; }
    /** A custom view replaces the image and title. */
    void SetView(std::shared_ptr<View> v);
    std::shared_ptr<Menu> GetMenu() const { return menu_; }
    void SetMenu(std::shared_ptr<Menu> m) { menu_ = std::move(m); }
    bool HighlightMode() const { return highlightMode_; }
    void SetHighlightMode(bool h) { highlightMode_ = h; }
    Selector Action() const { return action_; }
    void SetAction(Selector a) { action_ = std::move(a); }
    Responder* Target() const { return target_; }
    void SetTarget(Responder* t) { target_ = t; }
    /** The item's width in the bar. */
    double Width() const;
    /** The item's rectangle on the screen. */
    Rect ScreenFrame() const;
    /** Pops the item's menu up under it (from a custom view's mouse-down). */
    void PopUpStatusItemMenu(Menu& menu);
    /** A click on the item: the click handler when it takes it, else its
     *  menu, else its action. */
    void Click();
    /** Asked first on every click; true: the click was handled. */
    void SetClickHandler(std::function<bool()> h) { clickHandler_ = std::move(h); }
    /** Where the display says the item is (a display realisation sets it
     *  from the point the user activated it at); null: laid out in the bar. */
    void SetDisplayFrame(std::optional<Rect> r) { displayFrame_ = r; }

private:
    double length_;
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> alternateImage_;
    std::string title_;
    std::string toolTip_;
    std::shared_ptr<View> view_;
    std::shared_ptr<Menu> menu_;
    bool highlightMode_ = false;
    Selector action_;
    Responder* target_ = nullptr;
    std::optional<Rect> displayFrame_;
    std::function<bool()> clickHandler_;
};

/** The system status bar; items are laid out from the right edge leftwards. */
class StatusBar
{
public:
    static StatusBar& System();
    double Thickness() const { return 22; }
    std::shared_ptr<StatusItem> StatusItemWithLength(double length);
    void RemoveStatusItem(const StatusItem* item);
    const std::vector<StatusItem*>& Items() const { return items_; }

private:
    friend class StatusItem;
    std::vector<StatusItem*> items_; // the first is rightmost
};

} // namespace platform::ui
