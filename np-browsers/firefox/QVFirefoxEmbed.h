#pragma once
// The Firefox connector's browser-embedding object: the page model's
// registry of browsers and frames, the runs of logins, forms, identities
// and addresses (scheduled for the next turn of the run loop, the newest of
// a kind replacing one still pending), the fill of a generated password,
// and the page's caret hidden while the toolbar has the keyboard.
//
// Firefox windows are the windows the toolbar controllers are attached to:
// a browser's window name is the name of the toolbar over its window. A
// browser object also carries the bar under its authentication prompt.
//
// While the embed exists, application-defined events are not posted while
// a combo box's list is open (the list's own loop would take them).
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "BrowserController.h"
#include "QVNotification.h"
#include "QVScheduledCall.h"
#include "QvBrowserEmbed.h"
#include "notify/LocalNotifications.h"

namespace platform::ui {
class Window;
}
class QVBasicPromptBar;
class QVFirefoxNotificationBarHost;

/** A Firefox tab (or frame), with the bar of its authentication prompt. */
class FirefoxBrowserFrameObject : public BrowserFrameObject
{
public:
    BrowserFrameObject* createSameKind() const override { return new FirefoxBrowserFrameObject; }

    /**
     * "dialogaccept" and "dialogcancel" go to the prompt bar, which is then
     * dropped, and answer true; any other message goes to the page model.
     */
    bool onMessage(const CStringW& frameId, const CStringW* message, const CStringW* data);
    /** The browser's authentication prompt opened: a new prompt bar replaces the old one. */
    void OnPromptOpened(IQvScriptObject* jsObject);

    const std::shared_ptr<QVBasicPromptBar>& promptBar() const { return m_promptBar; }

private:
    std::shared_ptr<QVBasicPromptBar> m_promptBar;
};

/**
 * The window of the prompt: the first window of class "BaseWindow" whose
 * content view (class "NSView") holds a "ChildView" at least as large as
 * itself; null when none.
 */
platform::ui::Window* QvFirefoxPromptWindow();

class QVFirefoxEmbed : public BrowserController,
                       public QVBrowserEmbedProtocol,
                       public IQvBrowserEmbed,
                       public QVBrowserEmbed
{
public:
    /** Installs the combo-box filter and, for the first embed alive, the bars' host. */
    QVFirefoxEmbed();
    /** Cancels the calls still scheduled, removes the tabs and the filter. */
    ~QVFirefoxEmbed() override;

    BrowserFrameObject* createBrowser(const CStringW& browserId, IQvScriptObject* jsObject) override;
    FirefoxBrowserFrameObject* firefoxBrowserWithId(const CStringW& browserId) const;
    /** The tab's prompt opened; nothing for an unknown tab. */
    void OnPromptOpened(const CStringW& browserId, IQvScriptObject* jsObject);
    bool onMessage(const CStringW& browserId, const CStringW& frameId, const CStringW* message,
                   const CStringW* data, const void* arg3 = nullptr, const void* arg4 = nullptr,
                   const void* arg5 = nullptr);
    bool isTraceOn() const { return false; }

    // ---- the embedding protocol ----

    using BrowserController::setActiveBrowserId;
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
    /** The Firefox window under the toolbar of that name; null when it is not attached. */
    QvBrowserWindow* windowForWindowId(const CStringW& windowId) override;
    /** The name of the toolbar over the window; empty for none. */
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
     * Fills the password into every frame of the tab as a login whose one
     * field is "Password$"; nothing when the tab has no web-browser object yet.
     */
    void fillPassword(const CStringW& password, const CStringW& browserId) override;
    bool isInitialized() override { return true; }
    /** On the next turn: asks the active tab's script to hide the page's caret. */
    void hideCaret();

    /**
     * The window name of a window of the UI layer: from the window up its
     * parents, a toolbar's child window stands for the Firefox window it is
     * attached to, and a "ToolbarWindow" or "BorderlessWindow" ends the walk;
     * the name of the toolbar attached to the window found, or empty.
     */
    CStringW windowIdForUIWindow(platform::ui::Window* window);

    // ---- the page model's view of the windows ----

    std::vector<QvBrowserWindow*> Windows() override;
    QvBrowserWindow* WindowForWindowId(const CStringW& windowId) override { return windowForWindowId(windowId); }

    // ---- the hub's view ----

    bool IsInitialized() const override { return true; }
    platform::ui::Window* LastActiveToolbarWindow() const override;

    // ---- scheduled commands ----

    void scheduleCallWithKey(const std::string& key, std::function<void()> handler);
    std::shared_ptr<CQVScheduledCall> popScheduledCallWithKey(const std::string& key);

private:
    QVScheduledCalls m_scheduledCalls;
    std::unique_ptr<QVFirefoxNotificationBarHost> m_barHost; // the first embed alive only
};

/**
 * While a combo box's list is open no application-defined event is posted.
 * The filter follows the combo boxes' pop-up and dismiss notifications.
 */
void initFirefoxComboBoxFix();
void deinitFirefoxComboBoxFix();
/** Drops (true) or lets through (false) application-defined events; a repeat changes nothing. */
void QvDisableApplicationDefinedEvents(bool disable);

/**
 * Creates the process's embed once: marks the process as the Firefox
 * connector, starts the module, installs the toolbars' directory and the
 * connector's window side where the program has none (taken out again by
 * releaseQvFirefoxEmbed), and makes the embed the page model's and the
 * hub's embedding object. Safe to call again.
 * @return true when it was created now; false when one existed already
 */
bool initQvFirefoxEmbed();
/** The process's embed; null before "Initialize" and after "Uninitialize". */
QVFirefoxEmbed* getQvFirefoxEmbed();
/** Drops the embed, its registry and the thread's frame sets. */
void releaseQvFirefoxEmbed();
