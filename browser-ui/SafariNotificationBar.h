#pragma once
// The notification bars shown over the top-right corner of one browser tab
// (save a login, login saved, login tip): the window base of every bar, the
// record that names a tab, and the bar itself, which loads its window from
// its interface file, keeps at most one bar per tab in a process-wide
// registry, places the bar over its tab, shows it only while the tab is the
// active one, and removes it.
//
// The Chrome connector places bars from the tab's screen rectangle (the
// browser belongs to another process, so a 0.5 s timer keeps asking for
// it); every other connector places them over the web view of the tab's
// window. Where the bar finds those rectangles is the connector's business:
// it installs a QVNotificationBarHost.
//
// Main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BrowserController.h"
#include "notify/LocalNotifications.h"
#include "QvPageSeams.h"
#include "runloop/RunLoop.h"
#include "ui/Event.h"
#include "ui/Geometry.h"
#include "ui/Interface.h"
#include "zot-string.h"

namespace platform::ui {
class Window;
}
class SafariNotificationBar;

/** The bar kinds and the interface file of each. */
enum EnSafariBarType : int
{
    kBarSaveAsked = 0,    // "SafariNotificationBar_Save", with the save-as-bookmark check box
    kBarSaveOffered = 1,  // "SafariNotificationBar_Save", check box hidden (auto-save)
    kBarSaved = 2,        // "SafariNotificationBar_AfterSave"
    kBarLoginTip = 3,     // "SafariNotificationBar_LoginTip"
};

/** Where bars find the browser's windows and rectangles; the connector installs one. */
class QVNotificationBarHost
{
public:
    virtual ~QVNotificationBarHost() = default;
    /**
     * The window of the UI layer that stands for the browser window: the
     * object of its window notifications, and whose first responder takes
     * the keys a bar passes on. Null when there is none.
     */
    virtual platform::ui::Window* windowForBrowserWindow(QvBrowserWindow* window);
    /** The web view of the tab's window on the screen; false when it has none. */
    virtual bool webViewScreenRect(QvBrowserWindow* window, platform::ui::Rect& rect);
    /**
     * The browser frame of the toolbar's child window over the browser
     * window, on the screen, with that child window; false when none.
     */
    virtual bool childControllerFrame(QvBrowserWindow* window, platform::ui::Rect& frame,
                                      platform::ui::Window*& childWindow);
    /** Chrome: the tab's rectangle on the screen; false for no such tab. */
    virtual bool browserScreenRect(const CStringW& browserId, platform::ui::Rect& rect);
    /** Chrome: asks the tab for a fresh rectangle, without waiting. */
    virtual void scheduleGetScreenRect(const CStringW& browserId);
    /** Firefox: hides the page's caret while a bar hides. */
    virtual void hideCaret() {}
};

/** Installs the host (not owned; null: the default, which finds web views through the page model). */
void QVSetNotificationBarHost(QVNotificationBarHost* host);
QVNotificationBarHost& QVGetNotificationBarHost();

/** The delegate of a bar: supplies its content and carries out its buttons. */
class SNBDelegate
{
public:
    virtual ~SNBDelegate() = default;
};

/** The window of every bar: an interface owner that holds the bar's panel. */
class SafariNotificationWindowBase : public platform::ui::InterfaceOwner
{
public:
    SafariNotificationWindowBase();
    ~SafariNotificationWindowBase() override;

    /** Fills the window from the delegate; false: no bar. The base reports the call and refuses. */
    virtual bool initView();
    /** Removes the bar from its tab, then closes the panel. */
    virtual void close();
    /**
     * A key equivalent that no control of the bar took: Escape, the arrows
     * and keys without characters stay here (false); any other goes to the
     * first responder of the tab's browser window (true).
     */
    bool performKeyEquivalent(const platform::ui::Event& e);

    SafariNotificationBar* notificationBar() const { return m_bar; }
    void setNotificationBar(SafariNotificationBar* bar) { m_bar = bar; }
    const std::shared_ptr<SNBDelegate>& viewDelegate() const { return m_delegate; }
    void setViewDelegate(std::shared_ptr<SNBDelegate> delegate) { m_delegate = std::move(delegate); }

    platform::ui::Window* window() const { return m_objects.window.get(); }
    /** Loads the interface file (localised) with this window as owner and adds the key pass-on. */
    bool load(const CStringW& name);

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

protected:
    platform::ui::InterfaceObjects m_objects;
    SafariNotificationBar* m_bar = nullptr;
    std::shared_ptr<SNBDelegate> m_delegate;
    bool m_closing = false;
};

/** Names one browser tab by its browser id. */
class WebFrameRepresentation
{
public:
    explicit WebFrameRepresentation(CStringW key = CStringW()) : m_key(std::move(key)) {}
    static WebFrameRepresentation webFrameRepresentationWithBrowserKey(const CStringW& key)
    {
        return WebFrameRepresentation(key);
    }
    /** The active tab of a window, as the embedding object reports it. */
    static WebFrameRepresentation activeWebFrameRepresentationForWindow(QvBrowserWindow* window);
    /** The one active tab of the connector. */
    static WebFrameRepresentation activeWebFrameRepresentation();

    const CStringW& key() const { return m_key; }
    /** The window whose active tab this is, or null. */
    QvBrowserWindow* window() const;
    /** Whether this is the active tab (a record without a key never is). */
    bool isActive() const;

private:
    CStringW m_key;
};

/** One bar shown over one tab. */
class SafariNotificationBar : public std::enable_shared_from_this<SafariNotificationBar>
{
public:
    using Registry = std::map<CStringW, std::shared_ptr<SafariNotificationBar>, QvIdLess>;

    /** A bar for the window's active tab, or null (no data in the data folder, no window, refused content). */
    static std::shared_ptr<SafariNotificationBar> createWithType(int type, QvBrowserWindow* window,
                                                                 std::shared_ptr<SNBDelegate> delegate);
    /** The registry: browser id -> the bar shown for that tab. */
    static Registry& viewsWithNotifications();
    static std::shared_ptr<SafariNotificationBar> barForBrowserId(const CStringW& browserId);
    static std::shared_ptr<SafariNotificationBar> barForWebFrame(const WebFrameRepresentation& frame)
    {
        return barForBrowserId(frame.key());
    }
    /** The active tab changed: every registered bar re-checks whether it shows. */
    static void onSetActiveBrowserKey();
    /** Firefox: removes every bar whose tab lies in the window; elsewhere nothing. */
    static void removeAllFromWindow(QvBrowserWindow* window);
    /** The interface file of a bar type; empty for a type that has none. */
    static CStringW interfaceFileForType(int type);

    ~SafariNotificationBar();

    int barType() const { return m_barType; }
    const WebFrameRepresentation& webFrameRepresentation() const { return m_frame; }
    SafariNotificationWindowBase* getWindow() const { return m_window.get(); }
    platform::ui::Window* panel() const { return m_window ? m_window->window() : nullptr; }
    bool firstTimeShow() const { return m_firstTimeShow; }
    /** Whether the Chrome position timer runs. */
    bool hasPositionTimer() const { return m_timerGetRect != 0; }

    void showSelfWithWnd(QvBrowserWindow* window);
    void positionWindowOrderFront(bool orderFront);
    void performPosition() { positionWindowOrderFront(false); }
    void updatePosition() { positionWindowOrderFront(false); }
    void hideWindow();
    void removeFromWindow();
    void subscribeNotificationsInWindow(QvBrowserWindow* window);
    void unsubscribeNotifications();

    void viewFrameChanged();
    void windowStateChanged();
    void appStateChanged() { windowStateChanged(); }
    void windowWillClose(const std::string& name);
    void performStateChanged();
    // Chrome
    void periodicUpdatePosition();
    void chromeWindowActivated();
    void chromeWindowDeactivated();
    void chromeWindowRectChanged(const std::string& browserKey);

private:
    SafariNotificationBar() = default;
    bool initWithType(int type, QvBrowserWindow* window, std::shared_ptr<SNBDelegate> delegate);
    void placeAt(platform::ui::Point anchor);
    void cancelTimer(platform::TimerId& id);
    void removeObservers();

    std::shared_ptr<SafariNotificationWindowBase> m_window;
    int m_barType = -1;
    WebFrameRepresentation m_frame;
    QvBrowserWindow* m_browserWindow = nullptr;
    bool m_firstTimeShow = true;
    platform::TimerId m_timerGetRect = 0;
    platform::TimerId m_pendingPosition = 0;
    platform::TimerId m_pendingState = 0;
    std::vector<platform::ObserverToken> m_observers;
};
