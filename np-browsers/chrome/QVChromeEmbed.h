#pragma once
// The Chrome connector's browser-embedding object as far as the command
// dispatcher needs it: the page model's browser and frame registry, the
// connector's copy of the data time stamp, and the window the extension
// reports active. The toolbar of each window, the window rectangles and the
// calls into the page script come with the connector's embed proper; until
// then the toolbar operations do nothing and a page call answers nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "BrowserController.h"
#include "QvBrowserEmbed.h"

/** The page-call object of a tab or frame. */
class ChromeWebScriptObject : public CZotReferenceCountingT<ChromeWebScriptObject, IQvScriptObject>
{
public:
    ChromeWebScriptObject(const CStringW& browserId, const CStringW& frameId)
        : _browserId(browserId), _frameId(frameId)
    {
    }
    /** The page script is reached through the port's messages; no call answers here. */
    QvScriptValue CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args) override;

    const CStringW _browserId;
    const CStringW _frameId; // empty for a tab's own object
};

class QVChromeEmbed : public BrowserController, public QVBrowserEmbedProtocol
{
public:
    QVChromeEmbed() = default;
    /** Cancels the calls still scheduled. */
    ~QVChromeEmbed() override;

    BrowserFrameObject* createBrowser(const CStringW& browserId, IQvScriptObject* jsObject) override;

    // The embedding protocol: the registry is the controller's; the four
    // runs are scheduled for the next turn of the run loop (a newer call of
    // the same kind replaces one still pending) and the rest run at once.
    using BrowserController::setActiveBrowserId;
    CStringW activeBrowserId() override { return BrowserController::activeBrowserId(); }
    CStringW activeBrowserIdForWindow(QvBrowserWindow* window) override
    {
        return BrowserController::activeBrowserIdForWindow(window);
    }
    void setActiveBrowserId(const CStringW& browserId) override { BrowserController::setActiveBrowserId(browserId); }
    void setActiveBrowserIdForWindow(const CStringW& browserId, QvBrowserWindow* window) override
    {
        BrowserController::setActiveBrowserIdForWindow(browserId, window);
    }
    QvBrowserWindow* windowForActiveBrowserId(const CStringW& browserId) override
    {
        return BrowserController::windowForActiveBrowserId(browserId);
    }
    QvBrowserWindow* windowForWindowId(const CStringW& windowId) override
    {
        return BrowserController::windowForWindowId(windowId);
    }
    CStringW windowIdForWindow(QvBrowserWindow* window) override { return BrowserController::windowIdForWindow(window); }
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
    /** Not filled in Chrome yet. */
    void fillPassword(const CStringW& password, const CStringW& browserId) override { (void)password, (void)browserId; }
    bool isInitialized() override { return true; }

    /**
     * Brings the process's copy of the data up to date against the embed's
     * own stamp, then gives that stamp.
     * @return true when nothing had changed since the stamp was taken;
     *         false for a null stamp or when the data were re-read
     */
    bool ensureUptodateGetTimeStamp(uint32_t* stamp);

    /** The Chrome window whose tab is active; empty when none. */
    const CStringW& chromeActiveWindowId() const { return m_sActiveWindowId; }
    void setChromeActiveWindowId(const CStringW& windowId);
    const CStringW& lastActiveWindowId() const { return m_sLastActiveWindowId; }

    /** Forgets the window: it is no longer the active or last active one. */
    void deleteToolbarForWindowId(const CStringW& windowId);
    /** Refreshes the toolbar of the window (none is shown yet). */
    void updateToolbar(const CStringW& windowId) { (void)windowId; }

    uint32_t localTimeStamp() const { return m_nLocalTimeStamp; }

private:
    /** Runs handler on the next turn of the thread's run loop, replacing a call pending under key. */
    void scheduleCallWithKey(const std::string& key, std::function<void()> handler);

    std::mutex m_scheduledLock;
    std::map<std::string, uint64_t> m_scheduledCalls; // key -> run-loop timer
    uint32_t m_nLocalTimeStamp = 0;
    CStringW m_sActiveWindowId;
    CStringW m_sLastActiveWindowId;
};

/**
 * Creates the process's embed once: starts the module, subscribes the hub
 * to browser and synchronisation notifications under the lock
 * "initQvChromeEmbed". Safe to call again.
 * @return whether an embed exists
 */
bool initQvChromeEmbed();
/** The embed, or null before initQvChromeEmbed. */
QVChromeEmbed* getQvChromeEmbed();
/** Deletes the embed (the host's end, and tests). */
void releaseQvChromeEmbed();
