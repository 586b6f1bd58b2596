#pragma once
// The content view of a hand-drawn menu window: up to two panels side by
// side, each a scroll view around a QVMenuView (the commands menu on the
// left; the main menu or, while the user searches, the search results on
// the right), and an optional search strip across the top. It lays the
// items out in as many columns as the screen's height needs, sizes the
// whole menu for an anchor point and alignment code, paints the
// background, and handles everything the user does in the menu: the
// active item, arrow keys across columns and panels, the mouse, submenus,
// the search field, and delivering a chosen item's action.
//
// The view is flipped and takes the keyboard.

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QVMenuItem.h"
#include "ui/ScrollView.h"

class QVMenu;

/** The argument of a chosen item's action: "object" holds the item, "modifier_flags" the flags. */
using QVMenuActionInfo = std::map<std::string, std::any>;
/** Key of the chosen QVMenuItem (a std::shared_ptr<QVMenuItem>) in the action's argument. */
inline constexpr const char* QVMenu_Object = "object";
/** Key of the modifier flags (platform::ui::ModifierFlags) of the event that chose it. */
inline constexpr const char* QVMenu_ModifierFlags = "modifier_flags";

class QVMenuSplitView : public platform::ui::View
{
public:
    /** The bounds an item cell is measured in. */
    static constexpr double kMeasureWidth = 200;
    static constexpr double kMeasureHeight = 22;
    static constexpr double kSearchStripHeight = 32;
    static constexpr double kTopWithoutSearch = 4;
    static constexpr double kBottomMargin = 4;
    static constexpr double kPanelTopMarginWithSearch = 4;
    static constexpr double kColumnGap = 1;
    /** The least width of the first search-result column, and of a menu with a search strip. */
    static constexpr double kMinSearchWidth = 168;
    static constexpr double kScreenInset = 1;
    static constexpr double kCornerRadius = 4;
    /** How long after the pointer reaches an item its submenu shows, and after the close an action comes. */
    static constexpr std::chrono::milliseconds kDelay{250};

    /**
     * Builds the view for a main menu, a commands menu (null or empty: no
     * left panel) and the search flag; the items are copied.
     */
    QVMenuSplitView(const platform::ui::Menu* menu, const platform::ui::Menu* commandsMenu, bool showSearch);
    ~QVMenuSplitView() override;

    bool IsFlipped() const override { return true; }
    bool AcceptsFirstResponder() override { return true; }

    // ---- Layout and sizing ----
    /**
     * Sizes both panels and the search strip for a menu anchored at the
     * screen point by the alignment code. @return the whole view's size
     */
    platform::ui::Size calcFrameSizeAtPoint(platform::ui::Point point, unsigned align);
    /**
     * Lays one menu's items out in columns of at most maxHeight (0: one
     * column) and counts the columns into columnCount. @return the panel's
     * content size; maxColWidth, when given, grows to the widest column
     */
    platform::ui::Size calcMenuSize(platform::ui::Menu& menu, long maxHeight, long* maxColWidth, long topMargin,
                                    long minItemWidth);
    /** Gives the items of one column their rectangles, starting at (x, *y), and advances *y. */
    void setMenuItemsRect(const std::vector<std::shared_ptr<platform::ui::MenuItem>>& items, std::size_t first,
                          std::size_t count, const std::vector<double>& heights, long width, long colNumber, long x,
                          long* y);
    void DrawRect(const platform::ui::Rect& dirtyRect) override;

    // ---- Accessors ----
    /** The search field when the menu has a search strip, else null. */
    QVMenuSearchField* searchControl() const;
    bool searchVisible() const { return m_searchVisible; }
    void setSearchVisible(bool v) { m_searchVisible = v; }
    const std::shared_ptr<QVMenuItem>& activeItem() const { return m_activeItem; }
    void setActiveItem(std::shared_ptr<QVMenuItem> item) { m_activeItem = std::move(item); }
    const std::shared_ptr<platform::ui::Menu>& searchResults() const { return m_searchResults; }
    void setSearchResults(std::shared_ptr<platform::ui::Menu> m) { m_searchResults = std::move(m); }
    bool showingSearchResults() const { return m_showSearchResults; }
    long columnCount() const { return m_columnCount; }
    const std::shared_ptr<QVMenu>& currentSubmenu() const { return m_currentSubmenu; }
    platform::ui::Menu& commandsMenu() const { return *m_commandsMenu; }
    platform::ui::Menu& nativeMenu() const { return *m_nativeMenu; }
    QVMenuView& commandsMenuView() const { return *m_commandsMenuView; }
    QVMenuView& nativeMenuView() const { return *m_nativeMenuView; }
    platform::ui::ScrollView& leftView() const { return *m_leftView; }
    platform::ui::ScrollView& rightView() const { return *m_rightView; }
    /** The search strip; null without one. */
    QVMenuSearchView* searchView() const { return m_searchView.get(); }
    /** The menu the right panel shows: the search results while they are shown, else the main menu's copy. */
    platform::ui::Menu& rightMenu() const;

    // ---- Selection, submenus and actions ----
    /** Makes the item (or none) active. @return the item active before */
    std::shared_ptr<QVMenuItem> selectMenuItem(std::shared_ptr<QVMenuItem> item, bool expandSubMenu,
                                               const platform::ui::Event* event);
    /** Redraws the active item and clears it. */
    void deactivateItems();
    /** Makes, shows and tracks the item's submenu window as the flags say. */
    void expandSubmenu(std::shared_ptr<QVMenuItem> item, bool expand, bool track, bool delayed,
                       bool selectFirsts);
    /** Makes the window the current submenu and has it show itself after the delay, in the modal-panel mode. */
    void showSubMenu(const std::shared_ptr<QVMenu>& submenu);
    /** Hides a shown current submenu (passing the flag) or cancels its pending show; clears it. */
    void hideSubmenu(bool hideParent);
    /**
     * Closes the menu and all its parents and, when the item is an enabled
     * item whose target answers its action, sends the action the delay
     * later in the default mode with the item and the flags.
     */
    void performItemAction(std::shared_ptr<QVMenuItem> item, platform::ui::ModifierFlags flags);
    /**
     * An item pressed through assistive technology, as a click on it: an
     * item with a submenu shows the submenu (the keyboard stays here), any
     * other enabled item is chosen. A disabled item or a separator does
     * nothing.
     */
    void pressItem(const std::shared_ptr<QVMenuItem>& item);
    /** An item of the item's submenu, by its indexes below it: the submenu shows and its item is pressed. */
    void pressSubmenuItem(const std::shared_ptr<QVMenuItem>& item, const std::vector<std::size_t>& path);
    /** The item an arrow key leads to, or null. */
    std::shared_ptr<QVMenuItem> getNextItem(bool forward, bool sameColumn) const;

    void KeyDown(const platform::ui::Event& e) override;
    void MouseDown(const platform::ui::Event& e) override;
    void MouseUp(const platform::ui::Event& e) override;
    void MouseMoved(const platform::ui::Event& e) override;
    void emulateMoveDown();
    void emulateMoveUp();
    void emulateEnter();

    // ---- Search ----
    void controlTextDidChange();
    void controlTextDidEndEditing();
    /** The search field's commands: true when handled. */
    bool doCommandBySelector(const platform::ui::Selector& sel);
    /** Copies the items with a title (and separators) as the search results and shows them. */
    void updateWithMenu(const platform::ui::Menu* menu);
    /** Switches the right panel between the main menu and the search results, resizing the window. */
    void showSearchResults(bool show);

private:
    QVMenu* menuWindow() const;
    /** The item under the event's pointer, or null. */
    std::shared_ptr<QVMenuItem> itemAtEvent(const platform::ui::Event& e);
    void redrawItem(const std::shared_ptr<QVMenuItem>& item);
    void closeChain();
    void handleKey(const platform::ui::Event& e);
    std::shared_ptr<platform::ui::Menu> copyMenu(const platform::ui::Menu* menu, const char* title,
                                                 QVMenuView* view) const;

    std::shared_ptr<QVMenuView> m_commandsMenuView;
    std::shared_ptr<QVMenuView> m_nativeMenuView;
    bool m_searchVisible = false;
    bool m_showSearchResults = false;
    std::shared_ptr<QVMenuItem> m_activeItem;
    std::shared_ptr<platform::ui::Menu> m_commandsMenu;
    std::shared_ptr<platform::ui::Menu> m_nativeMenu;
    std::shared_ptr<platform::ui::Menu> m_searchResults;
    long m_columnCount = 0;
    std::shared_ptr<QVMenu> m_currentSubmenu;
    std::shared_ptr<platform::ui::ScrollView> m_leftView;
    std::shared_ptr<platform::ui::ScrollView> m_rightView;
    std::shared_ptr<QVMenuSearchView> m_searchView;
};
