#pragma once
// The window of a hand-drawn menu: a borderless panel in the pop-up level
// whose content is a QVMenuSplitView. It places itself against an anchor
// rectangle or point by an alignment code, trying a list of codes until the
// menu fits the screen; runs its own event loop while the menu is open (in
// the modal-panel mode); opens submenu windows of its own class beside
// their items and hands the keyboard back and forth between a submenu and
// its parent; and closes on a click outside, when the program is left,
// when it stops being the key window for a moment, and when a browser
// toolbar is removed.
//
// Use: create; set the delegates; place (createMenuWithPoint,
// createMenuWithRect, createSubMenuWithRect, or createMenuWithRectOrPoint
// with a code or a list of codes); show (showMenu or
// showMenuSelectFirstItem); trackMenu, which returns once the menu closed.
// A chosen item's action arrives 0.25 s after the close (QVMenuSplitView.h).

#include <memory>
#include <string>
#include <vector>

#include "QVMenuSplitView.h"
#include "ui/Window.h"

class QVMenu;

/** Supplies the search results of a menu with a search field. */
class QVMenuDelegate
{
public:
    virtual ~QVMenuDelegate() = default;
    /** The platform menu of the results for the text (null: none). */
    virtual std::shared_ptr<platform::ui::Menu> getMenuForSearchString(const std::string& text) = 0;
};

/** Told when a menu's tracking loop has ended and the menu is hidden. */
class QVMenuTrackingDelegate
{
public:
    virtual ~QVMenuTrackingDelegate() = default;
    virtual void trackShouldBeFinished(QVMenu& menu) = 0;
};

/** Alignment code bits. Screen coordinates have y growing upwards. */
enum : unsigned
{
    kQVMenuAlignLeft = 0x1,       // the menu lies left of its anchor point (right edge at the point)
    kQVMenuAlignRight = 0x2,      // right of the point (left edge at the point)
    kQVMenuAlignAbove = 0x4,      // above the point (bottom edge at the point)
    kQVMenuAlignBelow = 0x8,      // below the point (top edge at the point)
    kQVMenuAlignSidesOfRect = 0x10, // at a rectangle: line up with its left or right side
    kQVMenuAlignEdgesOfRect = 0x20, // at a rectangle: line up with its top or bottom
    kQVMenuAlignHorizontal = 0x3,
    kQVMenuAlignVertical = 0xC,
};

/** Codes tried in turn: below the anchor (left edges, then right edges aligned), then above. */
inline constexpr unsigned aligns_preferBottom[4] = {0x1A, 0x19, 0x16, 0x15};
/** Codes tried in turn for submenus: right of the item, then left, top edges aligned; then bottom edges. */
inline constexpr unsigned aligns_preferRight[4] = {0x2A, 0x29, 0x26, 0x25};

/** Posted (object: any) before a browser toolbar is removed; a tracking menu closes on it. */
inline constexpr const char* kQVBeforeRemoveToolbar = "QVBeforeRemoveToolbar";
/** Posted by the program's main menu when it begins tracking (never on this system). */
inline constexpr const char* kMenuDidBeginTrackingNotification = "NSMenuDidBeginTrackingNotification";

class QVMenu : public platform::ui::Window
{
public:
    /** A new menu window, not yet placed or shown. */
    static std::shared_ptr<QVMenu> createWithNSMenu(const platform::ui::Menu* menu, const platform::ui::Menu* leftMenu,
                                                    bool showSearch);
    QVMenu(const platform::ui::Menu* menu, const platform::ui::Menu* leftMenu, bool showSearch);
    ~QVMenu() override;

    /** Forgets the search delegate and closes the window. */
    void close();
    bool CanBecomeKeyWindow() const override { return m_isShouldBecomeKeyAndMainWindow; }
    bool CanBecomeMainWindow() const override { return m_isShouldBecomeKeyAndMainWindow; }
    bool isExcludedFromWindowsMenu() const { return true; }

    // ---- Placement ----
    platform::ui::Size calcFrameSizeAtPoint(platform::ui::Point point, unsigned align);
    /** Below (else above) a screen rectangle. @return the content size; zero when the menu does not fit */
    platform::ui::Size createMenuWithRect(const platform::ui::Rect& rect);
    /** Below and right of (else around) a screen point. */
    platform::ui::Size createMenuWithPoint(platform::ui::Point point);
    /** Beside the parent item's screen rectangle: right of it, else left. */
    platform::ui::Size createSubMenuWithRect(const platform::ui::Rect& rect);
    /**
     * Places the menu at the rectangle (a zero one: at the point) by the
     * code, or with code 0 by the first code of order that fits the
     * visible frame of the main screen. @return the content size; zero when
     * the menu does not fit (the window is then not placed)
     */
    platform::ui::Size createMenuWithRectOrPoint(const platform::ui::Rect& rect, platform::ui::Point point,
                                                 unsigned align, const unsigned* order, std::size_t count);
    /** The anchor point at a rectangle for a code. */
    static platform::ui::Point pointFromRect(const platform::ui::Rect& rect, unsigned align);
    /** The menu's rectangle of a size at an anchor point for a code. */
    static platform::ui::Rect rectFromPoint(platform::ui::Point point, platform::ui::Size size, unsigned align);

    // ---- Showing and tracking ----
    void showMenuSelectFirstItem(bool selectFirst);
    /** Shows the menu when it has no parent or its parent is shown. */
    void showMenu();
    /** Hides the menu and, with the flag, its parents up the chain. */
    void hideMenuAndParent(bool hideParent);
    /** Runs the menu's event loop until it closes; returns at once when it already runs. */
    void trackMenu();
    /** Tracks a submenu; the keyboard returns to the parent afterwards unless the chain closes. */
    void trackMenuReturnToParent();
    /** Ends the menu's loop, also when it waits for an event. */
    void stopTracking();
    /** Whether the screen point is over a parent menu; with the flag this menu then stops tracking. */
    bool checkMouseOverParentMenu(platform::ui::Point screen, bool stop);
    /** Replaces the search results (null: none found) and redraws. */
    void updateWithMenu(const platform::ui::Menu* menu);
    void emulateMoveDown() { m_splitView->emulateMoveDown(); }
    void emulateMoveUp() { m_splitView->emulateMoveUp(); }
    void emulateEnter() { m_splitView->emulateEnter(); }
    /** The event addressed to this window: a mouse or key event of another window gets this one's coordinates. */
    platform::ui::Event transmogrify(const platform::ui::Event& e) const;

    void windowDidBecomeKey();
    void windowDidResignKey();
    void onAppMenuActivated();
    void beforeRemoveToolbar();

    // ---- Properties ----
    unsigned menuAlign() const { return m_menuAlign; }
    void setMenuAlign(unsigned a) { m_menuAlign = a; }
    platform::ui::Point origin() const { return m_origin; }
    QVMenu* parentMenu() const { return m_parentMenu; }
    void setParentMenu(QVMenu* p) { m_parentMenu = p; }
    bool keepTracking() const { return m_keepTracking; }
    void setKeepTracking(bool k) { m_keepTracking = k; }
    bool hideParentOnExit() const { return m_hideParentOnExit; }
    bool showSearch() const { return m_showSearch; }
    QVMenuSplitView& splitView() const { return *m_splitView; }
    bool isMenuVisible() const { return m_isMenuVisible; }
    bool isShouldBecomeKeyAndMainWindow() const { return m_isShouldBecomeKeyAndMainWindow; }
    void setIsShouldBecomeKeyAndMainWindow(bool s) { m_isShouldBecomeKeyAndMainWindow = s; }
    const std::shared_ptr<QVMenuDelegate>& menuDelegate() const { return m_menuDelegate; }
    void setMenuDelegate(std::shared_ptr<QVMenuDelegate> d) { m_menuDelegate = std::move(d); }
    const std::shared_ptr<QVMenuTrackingDelegate>& trackingDelegate() const { return m_trackingDelegate; }
    void setTrackingDelegate(std::shared_ptr<QVMenuTrackingDelegate> d) { m_trackingDelegate = std::move(d); }
    bool ignoreResignKey() const { return m_ignoreResignKey; }
    void setIgnoreResignKey(bool i) { m_ignoreResignKey = i; }

private:
    class Delegate;

    unsigned m_menuAlign = 0;
    platform::ui::Point m_origin;
    QVMenu* m_parentMenu = nullptr;
    bool m_keepTracking = false;
    bool m_hideParentOnExit = false;
    bool m_showSearch = false;
    std::shared_ptr<QVMenuSplitView> m_splitView;
    bool m_isMenuVisible = false;
    bool m_isShouldBecomeKeyAndMainWindow = true;
    std::shared_ptr<QVMenuDelegate> m_menuDelegate;
    std::shared_ptr<QVMenuTrackingDelegate> m_trackingDelegate;
    bool m_ignoreResignKey = false;
    std::unique_ptr<Delegate> m_delegate;
    platform::TimerId m_pendingStop = 0;
    platform::ObserverToken m_toolbarToken = 0;
    platform::ObserverToken m_appMenuToken = 0;
};
