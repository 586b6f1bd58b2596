#pragma once
// The toolbar's child windows over Firefox windows. The add-on names each
// toolbar (the name is also the window name of the browsers it reports)
// and reports the strip it reserves for it as geometry JSON; a controller
// per name keeps a borderless child window with the shared toolbar, finds
// the Firefox window whose content view lies exactly at the reported
// contents rectangle, attaches the child window to it and shows, moves,
// hides or rebuilds it as the reports and the window's state change.
//
// Geometry JSON (every member required; a number, null for 0, or a
// numeric text): "x", "y", "w", "h" (the strip's top-left corner and size,
// y downwards from the first screen's top), "window" and "oDoc", each with
// "mozInnerScreenX", "mozInnerScreenY", "innerWidth", "innerHeight",
// "outerWidth", "outerHeight". Only the strip and the four inner members of
// "window" are used; the rest must be present.
//
// While controllers exist the application's key-window rule lets a Firefox
// window read as key while its toolbar's child window has the keyboard.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "MacUtil.h"
#include "QvPageSeams.h"
#include "notify/LocalNotifications.h"
#include "runloop/RunLoop.h"
#include "ui/Window.h"
#include "zot-string.h"

/** The toolbar's child window: key but never main, not released when closed. */
class QVChildWindow final : public platform::ui::Window
{
public:
    static constexpr const char* kClassName = "QVChildWindow";

    QVChildWindow();
    bool CanBecomeKeyWindow() const override { return true; }
    bool CanBecomeMainWindow() const override { return false; }
    bool AcceptsFirstResponder() override { return false; }

    /**
     * A key equivalent that no view of the window took: one arriving while
     * another is handled answers false; one whose first character is not an
     * arrow key goes to the parent window's first responder as a key-down
     * and counts as handled; arrows and keys without characters are not.
     */
    bool passKeyEquivalent(const platform::ui::Event& e);

    /** How many key equivalents are being handled now (0 or 1). */
    int isPerformingKeyEquivalent() const { return m_performingKeyEquivalent; }
    /** Counts one key equivalent in; false (nothing counted) while another is handled. */
    bool beginKeyEquivalent() { return m_performingKeyEquivalent == 0 && ++m_performingKeyEquivalent == 1; }
    void endKeyEquivalent() { --m_performingKeyEquivalent; }

private:
    int m_performingKeyEquivalent = 0;
};

/** The toolbar over one Firefox window, by the name the add-on gave it. */
class QVChildController
{
public:
    using Rect = platform::ui::Rect;
    using WindowServerEntries = std::function<std::vector<ZotWindowServerEntry>()>;

    explicit QVChildController(const CStringW& name);
    ~QVChildController();
    QVChildController(const QVChildController&) = delete;
    QVChildController& operator=(const QVChildController&) = delete;

    // ---- the controllers ----

    /** A new child window: borderless, 640 x 23, clear, without shadow, ordered out. */
    static std::unique_ptr<QVChildWindow> createWindow();
    static QVChildController* getControllerWithName(const CStringW& name);
    static QVChildController* getControllerWithWnd(const platform::ui::Window* window);
    static QVChildController* getControllerWithHackedView(const platform::ui::View* view);
    static QVChildController* getControllerWithHackedWnd(const platform::ui::Window* window);
    /** Makes the controller of a name (initialising the tables first), replacing one of that name. */
    static QVChildController* makeControllerWithName(const CStringW& name);
    /** Detaches and drops the controller of that name; nothing for an unknown name. */
    static void deleteControllerWithName(const CStringW& name);
    /** The tables and the key-window rule; once until deinitControllers. */
    static void initControllers();
    /** Deletes every controller and removes the key-window rule. */
    static void deinitControllers();
    static bool areControllersInited();
    /** Every controller, by name order. */
    static std::vector<QVChildController*> allControllers();
    /**
     * Opens the connector's library once more (lazy binding), so it stays
     * loaded when the add-on lets it go; every call adds a reference.
     * @return whether the library was found and opened
     */
    static bool retainLibrary();

    /** Where the window server's sizes come from (tests script them; empty: the UI layer's). */
    static void setWindowServerEntries(WindowServerEntries entries);

    // ---- attaching ----

    /**
     * The window's content view when the window is a visible Firefox window
     * ("ToolbarWindow") that no controller is attached to, whose content
     * view is a plain "NSView" lying exactly at contents on the screen; else null.
     */
    static platform::ui::View* findViewToHackInWnd(platform::ui::Window* window, const Rect& contents);
    /** The first view findViewToHackInWnd answers over the application's windows, in their order. */
    static platform::ui::View* findViewToHack(const Rect& contents);
    /**
     * A tab of the window named windowName became active: when the frontmost
     * visible Firefox window ("ToolbarWindow" or "BorderlessWindow") is not
     * the one that toolbar is attached to, the toolbar attached to the
     * frontmost window is detached and attached again only where its stored
     * contents still match, and the named toolbar moves to a window whose
     * contents match its own stored contents.
     */
    static void reattachForActiveWindow(const CStringW& windowName);

    /** Detaches, then attaches to the view (and its window). */
    void hackView(platform::ui::View* view);
    void unhackView();
    void setHackedView(platform::ui::View* view);
    void setHackedWnd(platform::ui::Window* window);

    // ---- showing ----

    /** Stores the strip (screen coordinates, y upwards) and shows or hides the child window. */
    void setPreferredFrame(const Rect& frame);
    void tryToShow() { setPreferredFrame(m_preferredFrame); }
    /** Replaces the child window when the window server shows it at another size than its frame. */
    void checkAndRecreateWnd();
    /** The attached window's browser area below the toolbar, in that window's base coordinates. */
    Rect browserFrame() const;
    /** Whether a retry of tryToShow is pending. */
    bool isRetryPending() const { return m_retry != 0; }

    // ---- properties ----

    platform::ui::Window* wnd() const { return m_wnd.get(); }
    /** The attached Firefox content view, or null (also once it left its window). */
    platform::ui::View* hackedView() const;
    /** The attached Firefox window, or null (also once it closed). */
    platform::ui::Window* hackedWnd() const;
    const CStringW& name() const { return m_name; }
    const Rect& preferredFrame() const { return m_preferredFrame; }
    const Rect& preferredWindowContentsFrame() const { return m_preferredWindowContentsFrame; }
    void setPreferredWindowContentsFrame(const Rect& frame)
    {
        m_preferredWindowContentsFrame = frame;
        m_haveContentsFrame = true;
    }
    /** The browser window the page model knows the attached Firefox window by (class "ToolbarWindow"). */
    QvBrowserWindow* browserWindow() { return &m_browserWindow; }

private:
    void hide();
    void observeWindow();
    void childBecameKey();
    bool isBlocked(platform::ui::Window* window) const;

    CStringW m_name;
    std::unique_ptr<QVChildWindow> m_wnd;
    std::vector<std::unique_ptr<QVChildWindow>> m_retired; // replaced child windows, kept until the controller goes
    std::weak_ptr<platform::ui::View> m_hackedView;
    platform::ui::Window* m_hackedWnd = nullptr;
    int m_hackedWndNumber = 0;
    Rect m_preferredFrame;
    Rect m_preferredWindowContentsFrame;
    bool m_haveContentsFrame = false; // the add-on reported the contents once
    QvBrowserWindow m_browserWindow;
    platform::TimerId m_retry = 0;
    std::vector<platform::ObserverToken> m_hackedTokens;
    platform::ObserverToken m_keyToken = 0;
};

/** The toolbar of this connector: built into and taken out of a child window. */
namespace QVFirefoxToolbar {
/** Builds the shared toolbar in the child window's content view; false when it cannot be loaded. */
bool addFirefoxToolbar(platform::ui::Window* childWindow);
/**
 * Takes the toolbar out of the child window: posts "QVBeforeRemoveToolbar"
 * with the toolbar, stops its notifications, removes the window's bars,
 * ends its tracking and removes its view.
 */
void removeFirefoxToolbar(platform::ui::Window* childWindow);
} // namespace QVFirefoxToolbar

/**
 * The strip and contents rectangles of a geometry report, in screen
 * coordinates with y upwards.
 * @return false (reported) when the text is no JSON object or a member is missing
 */
bool QvFirefoxToolbarGeometry(const CStringW& json, platform::ui::Rect& toolbar, platform::ui::Rect& contents);

// The exports the add-on calls; the name is UTF-8, the JSON one character per byte.
extern "C" {
void initToolbarWithNameAndRect(const char* name, const char* json);
void resizeToolbarWithNameAndRect(const char* name, const char* json);
void deinitToolbarWithName(const char* name);
int32_t getToolbarHeight(const char* name);
bool isToolbarPlaced(const char* name);
}
