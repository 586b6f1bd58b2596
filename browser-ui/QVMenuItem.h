#pragma once
// The hand-drawn menu's items and how they are drawn: the item that
// remembers where the column layout put it, the short-lived cell that
// measures and draws one item, the panel view that draws a menu's items and
// the dividers between its columns, the search strip across the top, and
// the highlight gradient of the active item and the strip. Every view here
// is flipped: its origin is the top left corner.

#include <memory>
#include <string>

#include "notify/LocalNotifications.h"
#include "ui/Controls.h"
#include "ui/Menu.h"
#include "ui/MenuItemCell.h"
#include "ui/View.h"

class QVMenu;
class QVMenuView;
class QVMenuSplitView;

/** One item of the hand-drawn menu: a copy of a platform item bound to the panel view that draws it. */
class QVMenuItem : public platform::ui::MenuItem, public std::enable_shared_from_this<QVMenuItem>
{
public:
    /** A new empty item bound to the panel view. */
    static std::shared_ptr<QVMenuItem> createWithMenuView(QVMenuView* view);
    /** The same, a separator. */
    static std::shared_ptr<QVMenuItem> separatorWithMenuView(QVMenuView* view);
    /**
     * The copy of a platform item bound to the panel view. A platform
     * separator becomes a bare separator; any other item takes over what it
     * shows and does, with a copy of its submenu (never the submenu itself),
     * but not its custom view.
     */
    static std::shared_ptr<QVMenuItem> createWithNSMenuItem(const platform::ui::MenuItem& item, QVMenuView* view);

    ~QVMenuItem() override;

    QVMenuView* menuView() const { return m_menuView; }
    void setMenuView(QVMenuView* view) { m_menuView = view; }
    /** Where the column layout put the item in its panel view. */
    platform::ui::Rect positionRect() const { return m_positionRect; }
    void setPositionRect(const platform::ui::Rect& r) { m_positionRect = r; }
    /** The column of its panel the layout put it in (0 the leftmost). */
    long colNumber() const { return m_colNumber; }
    void setColNumber(long c) { m_colNumber = c; }
    /** This class's own separator test (a copy of a separator is a plain item with this set). */
    bool isSeparatorItem() const { return m_isSeparatorItem; }
    void setIsSeparatorItem(bool s) { m_isSeparatorItem = s; }
    /** The window of its submenu once made; closed when the item goes. */
    const std::shared_ptr<QVMenu>& submenuWindow() const { return m_submenuWindow; }
    void setSubmenuWindow(std::shared_ptr<QVMenu> w);

    /** Replaces the item's custom view: the old one leaves its superview, a new one joins the panel view. */
    void setView(std::shared_ptr<platform::ui::View> view);
    /** Whether the item is the active item of its panel's split view. */
    bool isHighlighted() const;

private:
    QVMenuView* m_menuView = nullptr;
    platform::ui::Rect m_positionRect;
    long m_colNumber = 0;
    bool m_isSeparatorItem = false;
    std::shared_ptr<QVMenu> m_submenuWindow;
};

/** A deep copy of a platform menu: items, their settings and their submenus. */
std::shared_ptr<platform::ui::Menu> QVCopyMenu(const platform::ui::Menu& menu);

/** The cell made for one item each time the item is measured or drawn. */
class QVMenuItemCell : public platform::ui::MenuItemCell
{
public:
    /** A new cell; a given item becomes its menu item and gives it its title. */
    static std::shared_ptr<QVMenuItemCell> createWithMenuItem(const std::shared_ptr<QVMenuItem>& item);

    QVMenuItem* menuItem() const { return static_cast<QVMenuItem*>(GetMenuItem()); }

    bool IsSeparator() const override;
    bool IsHighlighted() const override;
    /** The item's indentation level times 10 points. */
    double IndentationWidth() const override;
    /** White on the highlight; black for an enabled item, grey for a disabled one. */
    platform::ui::Color textColor() const;

    platform::ui::Rect ImageRectForBounds(const platform::ui::Rect& bounds) const override;
    platform::ui::Rect TitleRectForBounds(const platform::ui::Rect& bounds) const override;
    platform::ui::Rect KeyEquivalentRectForBounds(const platform::ui::Rect& bounds) const override;

    void DrawBorderAndBackgroundWithFrame(const platform::ui::Rect& frame, platform::ui::View& inView) override;
    void DrawInteriorWithFrame(const platform::ui::Rect& frame, platform::ui::View& inView) override;
    void DrawImageWithFrame(const platform::ui::Rect& frame, platform::ui::View& inView) override;
    void DrawTitleWithFrame(const platform::ui::Rect& frame, platform::ui::View& inView) override;
    void DrawKeyEquivalentWithFrame(const platform::ui::Rect& frame, platform::ui::View& inView) override;
};

/** One panel: draws its menu's items where the layout put them, and the dividers between columns. */
class QVMenuView : public platform::ui::View
{
public:
    explicit QVMenuView(platform::ui::Rect frame = {});

    QVMenuSplitView* parentView() const { return m_parentView; }
    void setParentView(QVMenuSplitView* v) { m_parentView = v; }
    /** The menu whose items the panel draws (the split view owns it). */
    platform::ui::Menu* viewMenu() const { return m_viewMenu; }
    void setViewMenu(platform::ui::Menu* m) { m_viewMenu = m; }

    void DrawRect(const platform::ui::Rect& dirtyRect) override;
    void drawMenu(platform::ui::Menu& menu, const platform::ui::Rect& dirtyRect);
    /** Draws the item with a fresh cell, only when its rectangle meets the dirty rectangle. */
    void drawItem(const std::shared_ptr<QVMenuItem>& item, const platform::ui::Rect& dirtyRect);
    /** The first item, in item order, whose rectangle holds the point (view coordinates); null when none. */
    std::shared_ptr<QVMenuItem> menuHitTest(platform::ui::Point p) const;
    /**
     * The panel as a menu of the items it draws (separators as separators,
     * an item with a submenu as a menu of that submenu's items), each
     * pressed as a click on it chooses it.
     */
    std::optional<platform::ui::AccessibleElement> AccessibleContent() const override;

private:
    QVMenuSplitView* m_parentView = nullptr;
    platform::ui::Menu* m_viewMenu = nullptr;
};

/**
 * The search field of the menu: the keys that move or choose in the menu
 * (Return, Escape, the up and down arrows) are offered to its delegate as
 * commands ("control:textView:doCommandBySelector:" with the field and the
 * command's selector) before the field acts on them.
 */
class QVMenuSearchField : public platform::ui::SearchField
{
public:
    /** The name assistive technology reads for the field, which shows no label. */
    static constexpr const char* kAccessibleName = "Search";

    explicit QVMenuSearchField(platform::ui::Rect frame = {});

protected:
    bool EditorKey(const platform::ui::Event& e) override;
    bool EditorCommand(const platform::ui::Selector& sel) override;

private:
    bool OfferCommand(const platform::ui::Selector& sel);
};

/** The strip across the top of a menu with a search field. */
class QVMenuSearchView : public platform::ui::View
{
public:
    static constexpr double kFieldWidth = 160;
    static constexpr double kFieldHeight = 22;

    explicit QVMenuSearchView(platform::ui::Rect frame = {});
    ~QVMenuSearchView() override;

    QVMenuSearchField* searchControl() const { return m_searchControl.get(); }

    void DrawRect(const platform::ui::Rect& dirtyRect) override;
    /** Places the field near the side of the anchor the menu opens from, and shows it. */
    void frameChanged();

private:
    std::shared_ptr<QVMenuSearchField> m_searchControl;
    platform::ObserverToken m_frameToken = 0;
};

/** The highlight of the active item and the search strip. */
void DrawMenuItemGradient(const platform::ui::Rect& rect);
/** The colour of the highlight, opaque. */
platform::ui::Color QVMenuHighlightColor();
