#pragma once
// The Chrome connector's browser-embedding object: the page model's browser
// and frame registry, one toolbar per Chrome window with the active and the
// last active window, the runs of logins, forms, identities and addresses
// (scheduled for the next turn of the run loop, the newest of a kind
// replacing one still pending), and the fill of a generated password.
//
// Its tab objects keep the screen rectangle of their browser window, which
// the page script reports on request ("ScheduleGetScreenRect" answered by
// the page message "GetScreenRect"); its page-call objects turn each call of
// the page model into a message to the extension, which answers nothing.
//
// Window changes are posted on the local notification centre:
// "QVChromeWindowActivated" and "QVChromeWindowDeactivated" with the
// window's toolbar panel as object, "QVChromeWindowRectChanged" with the
// panel and the user information "browserKey" (the tab id) and "frameId".
//
// Everything runs on the main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BrowserController.h"
#include "QVChromeToolbar.h"
#include "QVNotification.h"
#include "QVScheduledCall.h"
#include "QvBrowserEmbed.h"

inline constexpr const char* kQVChromeWindowActivated = "QVChromeWindowActivated";
inline constexpr const char* kQVChromeWindowDeactivated = "QVChromeWindowDeactivated";
inline constexpr const char* kQVChromeWindowRectChanged = "QVChromeWindowRectChanged";

/** A rectangle in screen coordinates, origin at the bottom left of the first screen. */
struct QvChromeScreenRect
{
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const QvChromeScreenRect&, const QvChromeScreenRect&) = default;
};

/** A tab (or frame) of Chrome with the screen rectangle of its browser window. */
class ChromeBrowserFrameObject : public BrowserFrameObject
{
public:
    BrowserFrameObject* createSameKind() const override { return new ChromeBrowserFrameObject; }

    /**
     * The registry's update, then for the tab's top frame: "about:blank"
     * releases the hub's lock "QVLockUntilEmptyPageCreated"; the
     * extension's own page in the web store sends the tab to QvHomeUrl.
     */
    bool updateFrame(const CStringW& frameId, const QvReportedText& url, const QvReportedText& status);
    /**
     * A page message. "GetScreenRect" is taken here (its argument is the
     * window report); "AutoSave" first forgets the stored rectangle; all
     * but "GetScreenRect" go on to the page model.
     */
    bool onMessage(const CStringW& frameId, const CStringW* message, const CStringW* data);
    /** Chrome shows no prompt of its own to the page model. */
    void OnPromptOpened() {}
    /** Asks the page script for the window report, without waiting. */
    void scheduleGetScreenRect();
    /**
     * Takes a window report: JSON with the members "screenLeft",
     * "screenTop", "innerWidth", "innerHeight", "outerWidth" and
     * "outerHeight" of "window". A changed rectangle is stored and posted.
     */
    void updateWindowWithArg(const CStringW& arg);

    QvChromeScreenRect screenRect() const;

private:
    mutable std::mutex m_rectLock;
    QvChromeScreenRect m_screenRect;
};

/** The page-call object of a tab or frame. */
class ChromeWebScriptObject : public CZotReferenceCountingT<ChromeWebScriptObject, IQvScriptObject>
{
public:
    ChromeWebScriptObject(const CStringW& browserId, const CStringW& frameId)
        : _browserId(browserId), _frameId(frameId)
    {
    }
    /**
     * Sends the call to the extension through the host's proxy (chunked
     * when large). The page script reports results with its own messages,
     * so nothing is answered.
     */
    QvScriptValue CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args) override;

    const CStringW _browserId;
    const CStringW _frameId; // empty for a tab's own object
};

/**
 * The message of a page call: "tabId", "frameId", "name" and "args", the
 * first five arguments as strings (a boolean as "true" or "false", a number
 * by its shortest text) with the empty ones left out, by the host's text rule.
 */
CStringW QvChromePageCallMessage(const CStringW& tabId, const CStringW& frameId, const CStringW& name,
                                 const std::vector<QvScriptValue>& args);

/** Where a tab showing the extension's own web-store page is sent. */
CStringW QvHomeUrl();

/** The address prefix of the extension web store (a setting of the installation). */
CStringW QvChromeWebStorePrefix();
void QvSetChromeWebStorePrefix(const CStringW& prefix);

class QVChromeNotificationBarHost;

class QVChromeEmbed : public BrowserController,
                      public QVBrowserEmbedProtocol,
                      public IQvBrowserEmbed,
                      public QVBrowserEmbed
{
public:
    /** The first embed made (while it lives) is the process's embed, getQvChromeEmbed. */
    QVChromeEmbed();
    /** Cancels the calls still scheduled and removes the tabs, then the toolbars. */
    ~QVChromeEmbed() override;

    BrowserFrameObject* createBrowser(const CStringW& browserId, IQvScriptObject* jsObject) override;

    // The registry with Chrome's additions.
    bool updateFrame(const CStringW& browserId, const CStringW& frameId, const QvReportedText& url,
                     const QvReportedText& status);
    bool onMessage(const CStringW& browserId, const CStringW& frameId, const CStringW* message,
                   const CStringW* data, const void* arg3 = nullptr, const void* arg4 = nullptr,
                   const void* arg5 = nullptr);
    /** true for a tab that is not registered; else the tab's own removal of the frame. */
    bool removeFrame(const CStringW& browserId, const CStringW& frameId, bool deleteObject);
    /** The tab's OnPromptOpened (nothing in Chrome). */
    void OnPromptOpened(const CStringW& browserId);
    ChromeBrowserFrameObject* chromeBrowserWithId(const CStringW& browserId) const;

    // The embedding protocol: the registry is the controller's; the four
    // runs are scheduled for the next turn of the run loop (a newer call of
    // the same kind replaces one still pending) and the rest run at once.
    using BrowserController::setActiveBrowserId;
    /**
     * Makes the tab the window's active one and the window the active one.
     * When the window's tab changed (an empty tab always counts as a
     * change), a modal window of the application is aborted and closed,
     * and the window's toolbar leaves.
     */
    void setActiveBrowserId(const CStringW& browserId, const CStringW& windowId);
    CStringW activeBrowserId() override { return BrowserController::activeBrowserId(); }
    CStringW activeBrowserIdForWindow(QvBrowserWindow* window) override
    {
        return activeBrowserIdForWindowId(windowIdForWindow(window));
    }
    void setActiveBrowserId(const CStringW& browserId) override { BrowserController::setActiveBrowserId(browserId); }
    void setActiveBrowserIdForWindow(const CStringW& browserId, QvBrowserWindow* window) override
    {
        BrowserController::setActiveBrowserId(browserId, windowIdForWindow(window));
    }
    QvBrowserWindow* windowForActiveBrowserId(const CStringW& browserId) override
    {
        return windowForWindowId(windowIdForActiveBrowserId(browserId));
    }
    /** The window of the toolbar registered for the id; null when none (none is made). */
    QvBrowserWindow* windowForWindowId(const CStringW& windowId) override;
    /** The window id whose toolbar has this window; "undefined" when none. */
    CStringW windowIdForWindow(QvBrowserWindow* window) override;
    BrowserFrameObject* browserWithId(const CStringW& browserId) override
    {
        return BrowserController::browserWithId(browserId);
    }
    IQvScriptObject* jsObject() override { return nullptr; }
    bool runPasscard(const QvEmbedRequest& request, bool scheduled) override;
    void runForm(const QvEmbedRequest& request) override;
    void runIdentity(const QvEmbedRequest& request) override;
    void runUrl(const CStringW& url, QvBrowserWindow* window, bool newTab) override;
    void runSearch(const QvEmbedRequest& request, bool scheduled) override;
    void savePasscardInWindow(QvBrowserWindow* window) override;
    void updateToolbar(QvBrowserWindow* window) override;
    bool getProp(const CStringW& name, CStringW& value) override;
    /**
     * Fills the password into every frame of a registered tab as a login
     * whose one field is "Password$": into non-empty fields too, never
     * submitted. Nothing for a tab that is not registered.
     */
    void fillPassword(const CStringW& password, const CStringW& browserId) override;
    bool isInitialized() override { return true; }

    // The page model's view of the windows: the toolbars' windows.
    std::vector<QvBrowserWindow*> Windows() override;
    QvBrowserWindow* WindowForWindowId(const CStringW& windowId) override { return windowForWindowId(windowId); }

    // The hub's view.
    bool IsInitialized() const override { return true; }
    platform::ui::Window* LastActiveToolbarWindow() const override;

    /**
     * Brings the process's copy of the data up to date against the embed's
     * own stamp, then gives that stamp.
     * @return true when nothing had changed since the stamp was taken;
     *         false for a null stamp or when the data were re-read
     */
    bool ensureUptodateGetTimeStamp(uint32_t* stamp);
    uint32_t localTimeStamp() const { return m_nLocalTimeStamp; }

    // ---- windows and their toolbars ----

    /** The Chrome window whose tab is active; empty when none. */
    const CStringW& chromeActiveWindowId() const { return m_sActiveWindowId; }
    const CStringW& lastActiveWindowId() const { return m_sLastActiveWindowId; }
    /**
     * Makes the window the active one (empty: none). A change posts
     * "QVChromeWindowDeactivated" for the window that was active, then
     * "QVChromeWindowActivated" for the new one; the same window again
     * posts nothing.
     */
    void setActiveWindowId(const CStringW& windowId);
    /** The window's toolbar, made (vertical) when it has none; null for an empty id. */
    QVChromeToolbar* toolbarForWindowId(const CStringW& windowId);
    /** Makes and registers the window's toolbar (an empty id is reported). */
    QVChromeToolbar* createToolbarForWindowId(const CStringW& windowId, bool vertical);
    /** The window has gone: it is no longer active or last active, and its toolbar goes. */
    void deleteToolbarForWindowId(const CStringW& windowId);
    /** The toolbar registered for the id, or null; none is made. */
    QVChromeToolbar* registeredToolbar(const CStringW& windowId) const;
    QVChromeToolbar* activeNativeToolbar();
    QVChromeToolbar* lastActiveNativeToolbar();
    /** Refreshes what the window's toolbar shows. */
    void updateToolbar(const CStringW& windowId);

    // ---- scheduled commands ----

    /** Runs handler on the next turn of the thread's run loop, replacing a call pending under key. */
    void scheduleCallWithKey(const std::string& key, std::function<void()> handler);
    std::shared_ptr<CQVScheduledCall> popScheduledCallWithKey(const std::string& key);

private:
    QVScheduledCalls m_scheduledCalls;
    std::unique_ptr<QVChromeNotificationBarHost> m_barHost; // the process's embed only
    std::map<CStringW, std::unique_ptr<QVChromeToolbar>, QvIdLess> m_toolbarsForWindowId;
    uint32_t m_nLocalTimeStamp = 0;
    CStringW m_sActiveWindowId;
    CStringW m_sLastActiveWindowId;
};

/**
 * Creates the process's embed once: starts the module, subscribes the hub
 * to browser and synchronisation notifications under the lock
 * "initQvChromeEmbed", and makes the embed the process's embedding object.
 * Safe to call again.
 * @return whether an embed exists
 */
bool initQvChromeEmbed();
/** The process's embed, or null before one is made. */
QVChromeEmbed* getQvChromeEmbed();
/** Deletes the embed (the host's end, and tests). */
void releaseQvChromeEmbed();
