#pragma once
// Menus with the calls and flag words of a classic desktop menu interface,
// over the UI layer's menus, and the map of the pop-up menus that the
// command framework builds.
//
// Items that carry a command have the command id as their tag and send
// "onCommand:" with no target, so the message travels along the responder
// chain and the item is validated there.
//
// Main thread only.

#include <memory>

#include "ui/Menu.h"
#include "ui/Window.h"
#include "zot-map.h"
#include "zot-string.h"

using ZotNSMenu = std::shared_ptr<platform::ui::Menu>;
using ZotNSMenuItem = platform::ui::MenuItem*;

/** The message a command item sends along the responder chain; its sender is the item. */
inline constexpr const char* kZotUIMenuCommandAction = "onCommand:";
/** The title of a menu made by CreateMenu or CreatePopupMenu. */
inline constexpr const char* kZotUIMenuTitle = "CZotUIMenu";

// Bits of the flag word of the item operations, and of the state word the queries return.
inline constexpr unsigned kZotUIMenuGrayed = 0x1;
inline constexpr unsigned kZotUIMenuDisabled = 0x2;
inline constexpr unsigned kZotUIMenuBitmap = 0x4; // not supported
inline constexpr unsigned kZotUIMenuChecked = 0x8;
inline constexpr unsigned kZotUIMenuPopup = 0x10;
inline constexpr unsigned kZotUIMenuOwnerDraw = 0x100; // not supported
inline constexpr unsigned kZotUIMenuByPosition = 0x400;
inline constexpr unsigned kZotUIMenuSeparator = 0x800;
/** The bits that choose the kind of a new item. */
inline constexpr unsigned kZotUIMenuKindBits = kZotUIMenuBitmap | kZotUIMenuPopup | kZotUIMenuOwnerDraw;

/**
 * A value holding one shared reference to a menu, or none. Copies share the
 * menu; destroying a wrapper drops its reference only. Every item operation
 * on an empty wrapper does nothing and answers false, 0 or -1.
 *
 * In the item operations an id-or-position argument is a position (0-based)
 * when the flags have kZotUIMenuByPosition, else a command id (the item's tag;
 * the first item of this menu with it, sub-menus not searched).
 */
class CZotUIMenu
{
public:
    CZotUIMenu(ZotNSMenu menu = nullptr) : m_hMenu(std::move(menu)) {}

    /** Makes an empty menu titled "CZotUIMenu" when none is held; false (and no change) otherwise. */
    bool CreateMenu();
    bool CreatePopupMenu() { return CreateMenu(); }
    /** True when a menu is held; nothing else happens (the reference goes with the wrapper). */
    bool DestroyMenu() { return m_hMenu != nullptr; }
    /** The menu; the wrapper is left empty. */
    ZotNSMenu Detach() { return std::move(m_hMenu); }
    operator ZotNSMenu() const { return m_hMenu; }
    const ZotNSMenu& GetMenu() const { return m_hMenu; }

    /** The number of items; 0 without a menu. */
    int GetMenuItemCount() const;

    /**
     * Inserts one item at position (the end when it equals the count). A
     * text is cut at its last tab (the shortcut description after it is
     * dropped). A separator takes no other bits; a pop-up item (kind bits
     * exactly kZotUIMenuPopup) opens submenu and gives it its title; a
     * command item (no kind bits) has the id as its tag and sends
     * "onCommand:". Other kinds are reported ("FALSE") and make nothing.
     * The new item is checked by bit 8 and disabled by bit 1 or 2.
     * A position beyond the count is reported and the item is appended.
     * @return whether an item was made
     */
    bool InsertMenu(unsigned position, unsigned flags, int id, const CStringW& text);
    bool InsertMenu(unsigned position, unsigned flags, const CZotUIMenu& submenu, const CStringW& text);
    /** InsertMenu at the end. */
    bool AppendMenu(unsigned flags, int id, const CStringW& text);
    /** Appends a pop-up item for submenu; false (and nothing added) without the pop-up bit. */
    bool AppendMenu(unsigned flags, const CZotUIMenu& submenu, const CStringW& text);
    /** Removes the item; true when there was one. */
    bool DeleteMenu(int idOrPosition, unsigned flags);

    /** The item at a position below the count, or the first item with the tag; null otherwise. */
    ZotNSMenuItem GetItem(int idOrPosition, bool byPosition) const;
    /** Enables the item unless flags have bit 1 or 2; the previous state (0 enabled, 2 disabled) or -1. */
    int EnableMenuItem(int idOrPosition, unsigned flags);
    /** Checks the item by bit 8 of flags; the previous state (8 checked, 0 not) or -1. */
    int CheckMenuItem(int idOrPosition, unsigned flags);
    /** 8 when checked, plus 2 when disabled, plus 0x800 for a separator; -1 without such an item. */
    int GetMenuState(int idOrPosition, unsigned flags) const;

    /**
     * Shows the menu as a context menu for the application's current event
     * (at the pointer when there is none) and returns when it closes. For a
     * key event, which has no place, it opens at the point (x, y) of the
     * window's base coordinates when a window is given; the flags are not
     * used. A chosen item acts through its "onCommand:" message.
     * @return whether a menu is held
     */
    bool TrackPopupMenu(unsigned flags, int x, int y, platform::ui::Window* window, const void* reserved = nullptr);
    /**
     * Shows the menu as a context menu just under view: its top-left corner
     * 1 point right of the view's left edge and 5.5 points below its bottom
     * edge. @return true once it closed; false when no menu is held or the
     * view is null
     */
    bool TrackPopupMenu(const std::shared_ptr<platform::ui::View>& view);

private:
    bool Insert(unsigned position, unsigned flags, int id, const ZotNSMenu& submenu, const CStringW& text);

    ZotNSMenu m_hMenu;
};

/** Removes every item of the menu. */
void QvClearMenu(CZotUIMenu menu);

/**
 * For every pop-up menu that the command framework builds: the menu that
 * shows it, its parent menu and its place there; and which pop-ups are built
 * and need no filling when they open.
 */
class CZotUIPopupMenuMap
{
public:
    struct CUIPopupMenuInfo
    {
        CZotUIMenu m_menu;
        CZotUIMenu m_parentMenu;
        int m_nPosition = -1;
    };

    /** The id of the pop-up whose own menu this is; 0 when none. */
    int UIGetMenuID(const ZotNSMenu& menu) const;
    /** True puts the id into the set of built pop-ups, false takes it out. */
    void UISetPopupMenuCreated(int id, bool created);

    /** Pop-up id -> its menus and place. */
    ZOT::CZotMap<int, CUIPopupMenuInfo> m_mapPopupMenus;
    /** The built pop-ups (the value is always true). */
    ZOT::CZotMap<int, bool> m_mapPopupMenuCreated;
};
