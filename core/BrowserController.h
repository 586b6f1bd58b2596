#pragma once
// The registry of the browsers (tabs) and frames a connector reports. A
// connector passes every report of its browser extension to one
// BrowserController (or its subclass); the controller keeps one
// BrowserFrameObject per browser and per frame, which browser is active in
// each window and overall, and turns the reports into the page model's
// events: it creates and releases each browser's frame set, raises the
// frame set's navigate-complete and document-complete events, marks frames
// detached or attached again, and hands page messages to the frame.
//
// Everything here runs on the thread on which the connector handles its
// browser's calls; the frame sets live in a registry of that thread.

#include <map>
#include <mutex>
#include <optional>

#include "QvPageSeams.h"
#include "zot-ptr.h"
#include "zot-string.h"

/** Orders ids as the dictionaries of the registry do. */
struct QvIdLess
{
    bool operator()(const CStringW& a, const CStringW& b) const { return a.Compare(b) < 0; }
};

/**
 * A reported address or status. nullopt is the script engine's undefined
 * value, which leaves the stored one unchanged.
 */
using QvReportedText = std::optional<CStringW>;

/** A browser (tab) or one frame of it. A browser object is its own top frame. */
class BrowserFrameObject : public CZotReferenceCountingT<BrowserFrameObject, IZotReference>
{
public:
    BrowserFrameObject() = default;
    ~BrowserFrameObject() override;
    BrowserFrameObject(const BrowserFrameObject&) = delete;
    BrowserFrameObject& operator=(const BrowserFrameObject&) = delete;

    /** Browser object: browser id and frame id both browserId; browser() stays unset. */
    void initBrowser(const CStringW& browserId, IQvScriptObject* jsObject);
    /** Frame object; with top, also browser id := frame id and browser := itself. */
    void initFrame(const CStringW& frameId, bool top, const QvReportedText& url, const QvReportedText& status,
                   IQvScriptObject* jsObject);
    /** A new object of the same class as this one (frames of a tab share its class). */
    virtual BrowserFrameObject* createSameKind() const { return new BrowserFrameObject; }

    bool isTop() const { return m_pBrowser == this; }
    /** Status "complete", compared without case; an unset status counts as complete. */
    bool isComplete() const;

    /** Adds or refreshes a frame of this browser; the frame object, or null. */
    virtual BrowserFrameObject* addFrame(const CStringW& frameId, bool top, const QvReportedText& url,
                                         const QvReportedText& status, IQvScriptObject* jsObject);
    /** Marks a frame removed (status "initial", detached); with deleteObject forgets it. */
    bool removeFrame(const CStringW& frameId, bool deleteObject);
    /** Records a new address and status, raising the completion events. */
    bool updateFrame(const CStringW& frameId, const QvReportedText& url, const QvReportedText& status);
    /** Delivers a page message of a frame to the frame set. */
    bool onMessage(const CStringW& frameId, const CStringW* message, const CStringW* data);

    /** The window showing the browser, through the embedding object. */
    QvBrowserWindow* window() const;
    /** A frame answers its browser's window id. */
    CStringW windowName() const;
    void setWindowName(const CStringW& windowId) { m_sWindowName = windowId; }

    // Properties; each read and write is atomic.
    CStringW browserId() const;
    void setBrowserId(const CStringW& id);
    CStringW frameId() const;
    void setFrameId(const CStringW& id);
    CRefCountingPtr<IQvScriptObject> jsObject() const;
    void setJsObject(IQvScriptObject* js);
    /** The last reported address; nullopt when none was ever reported. */
    std::optional<CStringW> url() const;
    void setUrl(const CStringW& url);
    std::optional<CStringW> status() const;
    void setStatus(const CStringW& status);
    BrowserFrameObject* browser() const { return m_pBrowser; }
    void setBrowser(BrowserFrameObject* browser) { m_pBrowser = browser; }

    /** The frames of a browser object, its own top frame included. */
    const std::map<CStringW, CRefCountingPtr<BrowserFrameObject>, QvIdLess>& frames() const { return m_frames; }
    BrowserFrameObject* frameWithId(const CStringW& frameId) const;

private:
    std::map<CStringW, CRefCountingPtr<BrowserFrameObject>, QvIdLess> m_frames;
    CStringW m_sWindowName;
    mutable std::mutex m_mutex;
    CStringW m_sBrowserId;
    CStringW m_sFrameId;
    CRefCountingPtr<IQvScriptObject> m_pJsObject;
    std::optional<CStringW> m_sUrl;
    std::optional<CStringW> m_sStatus;
    BrowserFrameObject* m_pBrowser = nullptr; // not counted
};

/** The connector's registry of browsers and their active state. */
class BrowserController
{
public:
    BrowserController() = default;
    /** Removes every browser still registered. */
    virtual ~BrowserController();
    BrowserController(const BrowserController&) = delete;
    BrowserController& operator=(const BrowserController&) = delete;

    /**
     * Makes the connector's kind of browser object with initBrowser. The
     * base reports "NO" and makes none, so a connector without its own
     * registers nothing.
     */
    virtual BrowserFrameObject* createBrowser(const CStringW& browserId, IQvScriptObject* jsObject);

    /**
     * Registers a new browser with its frame set. The object is returned
     * (with the caller's reference) also when its frame set could not be
     * made; then it is not registered. Null when no browser object could be had.
     */
    CRefCountingPtr<BrowserFrameObject> addBrowser(const CStringW& browserId, const CStringW& windowId,
                                                   IQvScriptObject* jsObject);
    /** Unregisters a browser and releases its frame set; true when its web-browser object was found. */
    bool removeBrowser(const CStringW& browserId);
    /** Removes every registered browser. */
    void removeAllBrowsers();
    virtual BrowserFrameObject* addFrame(const CStringW& browserId, const CStringW& frameId, bool top,
                                         const QvReportedText& url, const QvReportedText& status,
                                         IQvScriptObject* jsObject);
    bool removeFrame(const CStringW& browserId, const CStringW& frameId, bool deleteObject);
    bool updateFrame(const CStringW& browserId, const CStringW& frameId, const QvReportedText& url,
                     const QvReportedText& status);
    /** A page message; the three further values are not used. */
    bool onMessage(const CStringW& browserId, const CStringW& frameId, const CStringW* message,
                   const CStringW* data, const void* arg3 = nullptr, const void* arg4 = nullptr,
                   const void* arg5 = nullptr);

    BrowserFrameObject* browserWithId(const CStringW& browserId) const;
    const CStringW& activeBrowserId() const { return m_sActiveBrowserId; }
    CStringW activeWindowId() const { return windowIdForActiveBrowserId(m_sActiveBrowserId); }
    CStringW activeBrowserIdForWindowId(const CStringW& windowId) const;
    /** Makes a browser active overall (empty: none). */
    void setActiveBrowserId(const CStringW& browserId);
    /** Makes a browser the active one of a window (empty: none); a browser is active in one window at most. */
    void setActiveBrowserId(const CStringW& browserId, const CStringW& windowId);
    /** The first window id (in id order) whose active browser is this one; empty for none. */
    CStringW windowIdForActiveBrowserId(const CStringW& browserId) const;

    CStringW activeBrowserIdForWindow(const QvBrowserWindow* window) const
    {
        return activeBrowserIdForWindowId(windowIdForWindow(window));
    }
    void setActiveBrowserIdForWindow(const CStringW& browserId, const QvBrowserWindow* window)
    {
        setActiveBrowserId(browserId, windowIdForWindow(window));
    }
    QvBrowserWindow* windowForActiveBrowserId(const CStringW& browserId) const
    {
        return windowForWindowId(windowIdForActiveBrowserId(browserId));
    }
    static CStringW windowIdForWindow(const QvBrowserWindow* window) { return QvWindowIdForWindow(window); }
    /** The first live window with that id, or null. */
    static QvBrowserWindow* windowForWindowId(const CStringW& windowId);

    const std::map<CStringW, CRefCountingPtr<BrowserFrameObject>, QvIdLess>& browsers() const { return m_browsers; }

private:
    std::map<CStringW, CRefCountingPtr<BrowserFrameObject>, QvIdLess> m_browsers;
    std::map<CStringW, CStringW, QvIdLess> m_activeBrowsers; // window id -> browser id
    CStringW m_sActiveBrowserId;
};
