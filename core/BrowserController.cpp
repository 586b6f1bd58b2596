/*
 * Keeps the browser tabs and their frames as the connector reports them and turns those reports
 * into browser events. A controller maps browser ids to browser objects, each of which maps frame
 * ids to frames and holds itself as its top frame. Frame calls are routed by browser id to that
 * object, which raises navigation events on its sink and updates the matching entry in the tab's
 * frame set. A browser must be added first, as frames are registered only where a frame set
 * exists. The controller also tracks the active tab of each window and the one active overall.
 */
#include "BrowserController.h"

#include "FrameManager.h"
#include "QVMacDocument.h"
#include "zot-trace.h"

#include <vector>

namespace {

// Gets the wrapper for a browser or frame object and asks it for IWebBrowserApp. The result is
// empty for a null object, so callers can pass a failed lookup straight in.
CQvComQIPtr<IWebBrowserApp> WebBrowserOf(BrowserFrameObject* object)
{
    if (!object)
        return {};
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(object);
    return CQvComQIPtr<IWebBrowserApp>(app);
}

/** The frame set's entry of a frame's browser object, or null. */
CFrameData* FrameEntry(CFrameSet* set, IWebBrowserApp* frameWB)
{
    if (!set || !frameWB)
        return nullptr;
    // The set finds frames by their IUnknown pointer, which in COM is what identifies an object
    // whichever interface it was reached through.
    CQvComQIPtr<IUnknown> identity(static_cast<IUnknown*>(frameWB));
    return set->FindFrame(identity);
}

/** Raises DocumentComplete on the sink and attaches the frame's entry again. */
void RaiseDocumentComplete(IWebBrowserApp* browserWB, IWebBrowserApp* frameWB, BrowserFrameObject* frame)
{
    CQvComQIPtr<QVMacWebBrowserApp> app(browserWB);
    CQvComQIPtr<IDispEventSource> sink(app ? app->eventSink() : nullptr);
    if (sink) {
        CComVariant url(frame->url().value_or(CStringW()));
        sink->DocumentComplete(frameWB, &url);
    }
    // Looked up after the event rather than before, so the entry marked as attached is the one
    // present once the sink's handlers have run.
    CRefCountingPtr<CFrameSet> set;
    if (QvFindFrameSet(browserWB, set))
        if (CFrameData* entry = FrameEntry(set, frameWB))
            entry->m_bDetached = false;
}

} // namespace

// ---- BrowserFrameObject ------------------------------------------------------------------------

BrowserFrameObject* BrowserFrameObject::addFrame(const CStringW& frameId, bool top, const QvReportedText& url,
                                                 const QvReportedText& status, IQvScriptObject* jsObject)
{
    CRefCountingPtr<BrowserFrameObject> frame;
    if (top) {
        // The top frame is the browser object itself, so it takes over the reported values instead
        // of getting an object of its own. Values that were not reported leave the old ones in
        // place.
        frame = this;
        setFrameId(frameId);
        if (url)
            setUrl(*url);
        if (status)
            setStatus(*status);
        setJsObject(jsObject);
    } else {
        frame = createSameKind();
        frame->initFrame(frameId, false, url, status, jsObject);
    }
    frame->setBrowser(this);
    frame->setBrowserId(browserId());

    CQvComQIPtr<IWebBrowserApp> browserWB = WebBrowserOf(this);
    CQvComQIPtr<IWebBrowserApp> frameWB = WebBrowserOf(frame);
    CRefCountingPtr<CFrameSet> set;
    // The frame is entered in the map only after both wrappers and the frame set were found, so a
    // failed call registers no new frame.
    if (!browserWB || !frameWB || !QvFindFrameSet(browserWB, set))
        return nullptr;
    // The map's reference keeps the returned raw pointer valid. For the top frame it makes the
    // browser hold itself until removeFrame erases the entry.
    m_frames[frameId] = frame;

    CQvComQIPtr<QVMacWebBrowserApp> app(browserWB);
    CQvComQIPtr<IDispEventSource> sink(app->eventSink());
    // NavigateComplete comes first, and DocumentComplete follows at once if the frame was already
    // complete when reported. Without a reported address neither event is raised.
    if (sink && url) {
        CComVariant address(frame->url().value_or(CStringW()));
        sink->NavigateComplete(frameWB, &address);
        if (frame->isComplete())
            RaiseDocumentComplete(browserWB, frameWB, frame);
    }
    return frame;
}

bool BrowserFrameObject::removeFrame(const CStringW& frameId, bool deleteObject)
{
    CQvComQIPtr<IWebBrowserApp> browserWB = WebBrowserOf(this);
    if (!browserWB)
        return false;
    // A counted reference, because erasing the map entry below may drop the last other hold on the
    // frame, or on this object when it is the top frame.
    CRefCountingPtr<BrowserFrameObject> frame(frameWithId(frameId));
    if (!frame)
        return false;
    // Resets the load state, so that a frame kept in the map is compared with this status at its
    // next update.
    frame->setStatus(u"initial");
    CQvComQIPtr<IWebBrowserApp> frameWB = WebBrowserOf(frame);
    if (!frameWB)
        return false;
    CRefCountingPtr<CFrameSet> set;
    if (QvFindFrameSet(browserWB, set))
        if (CFrameData* entry = FrameEntry(set, frameWB))
            entry->DocumentGone();
    // With deleteObject false only the document is gone: the frame stays in the map and can
    // receive later updates.
    if (deleteObject) {
        m_frames.erase(frameId);
        if (frame != this)
            QVMacWebBrowserApp::removeFromMap(frame);
    }
    return true;
}

bool BrowserFrameObject::updateFrame(const CStringW& frameId, const QvReportedText& url, const QvReportedText& status)
{
    CRefCountingPtr<BrowserFrameObject> frame(frameWithId(frameId));
    if (!frame)
        return true; // nothing is known of the frame, so nothing changes
    if (url)
        frame->setUrl(*url);
    if (!status)
        return true;
    const bool wasComplete = frame->isComplete();
    frame->setStatus(*status);
    const bool isComplete = frame->isComplete();
    // Only a change between complete and not complete has an effect. Two complete reports in a row
    // therefore raise DocumentComplete once, and an address without a status is just stored.
    if (wasComplete == isComplete)
        return true;
    CQvComQIPtr<IWebBrowserApp> browserWB = WebBrowserOf(this);
    CQvComQIPtr<IWebBrowserApp> frameWB = WebBrowserOf(frame);
    if (!browserWB || !frameWB)
        return false;
    if (isComplete) {
        RaiseDocumentComplete(browserWB, frameWB, frame);
    } else {
        // A new page is loading in the frame.
        CRefCountingPtr<CFrameSet> set;
        if (QvFindFrameSet(browserWB, set))
            if (CFrameData* entry = FrameEntry(set, frameWB))
                entry->DocumentGone();
    }
    return true;
}

bool BrowserFrameObject::onMessage(const CStringW& frameId, const CStringW* message, const CStringW* data)
{
    if (!message)
        return false;
    CQvComQIPtr<IWebBrowserApp> browserWB = WebBrowserOf(this);
    CRefCountingPtr<CFrameSet> set;
    if (!browserWB || !QvFindFrameSet(browserWB, set))
        return false;
    // Counted, so the entry outlives the call into it even if handling the message removes the
    // frame.
    CRefCountingPtr<CFrameData> entry;
    if (BrowserFrameObject* frame = frameWithId(frameId))
        entry = FrameEntry(set, WebBrowserOf(frame));
    if (!entry) {
        // A frame the connector never registered (or whose page the tab does
        // not follow) has no right to speak for another frame of the tab:
        // taken as the top frame's, a foreign iframe could answer a fill
        // that was sent to the top frame. Only the name is traced.
        const CStringW name = message->Left(64);
        ZotTraceW(u"Page message %s of an unknown frame dropped\n", name.GetString());
        return false;
    }
    // Missing data and empty data both reach the handler as an empty variant, so it cannot tell
    // them apart.
    const CComVariant value = data && !data->IsEmpty() ? CComVariant(*data) : CComVariant();
    CComVariant reply; // the reply does not go back to the script
    entry->OnJSResponce(*message, value, &reply);
    return true;
}

// ---- BrowserController ----------------------------------------------------------------------

BrowserController::~BrowserController()
{
    removeAllBrowsers();
}

void BrowserController::removeAllBrowsers()
{
    // A browser object holds itself as its top frame; removing each one ends
    // that hold and its frame set, so nothing outlives the controller.
    std::vector<CStringW> ids;
    // The ids are copied first because removeBrowser erases from m_browsers, which would
    // invalidate both the loop and a reference to the key.
    for (const auto& [id, browser] : m_browsers)
        ids.push_back(id);
    for (const CStringW& id : ids)
        removeBrowser(id);
}

// The base creates nothing and reports the call. A derived controller supplies the browser object;
// with this version addBrowser returns an empty pointer.
BrowserFrameObject* BrowserController::createBrowser(const CStringW&, IQvScriptObject*)
{
    QV_ASSERT_REPORT(u"NO");
    return nullptr;
}

CRefCountingPtr<BrowserFrameObject> BrowserController::addBrowser(const CStringW& browserId,
                                                                  const CStringW& windowId,
                                                                  IQvScriptObject* jsObject)
{
    CRefCountingPtr<BrowserFrameObject> browser(createBrowser(browserId, jsObject));
    CQvComQIPtr<IWebBrowserApp> wb = WebBrowserOf(browser);
    if (!browser || !wb)
        return {};
    CRefCountingPtr<CFrameSet> set;
    // Creates the frame set if the tab has none. The frame methods only look for an existing set,
    // so this has to happen before the first addFrame.
    if (QvFindCreateFrameSet(wb, set))
        m_browsers[browserId] = browser;
    browser->setWindowName(windowId);
    return browser;
}

// Takes the tab out of the active records first, then releases its frame set, and finally drops
// its objects. The active ids are cleared even if the browser turns out to be unknown and the
// result is false.
bool BrowserController::removeBrowser(const CStringW& browserId)
{
    const CStringW windowId = windowIdForActiveBrowserId(browserId);
    if (!windowId.IsEmpty() && activeBrowserIdForWindowId(windowId) == browserId)
        setActiveBrowserId(CStringW(), windowId);
    if (!browserId.IsEmpty() && m_sActiveBrowserId == browserId)
        setActiveBrowserId(CStringW());

    // Holds the browser through the steps below, which remove its hold on itself and then the
    // controller's.
    CRefCountingPtr<BrowserFrameObject> browser(browserWithId(browserId));
    CQvComQIPtr<IWebBrowserApp> wb = WebBrowserOf(browser);
    if (!wb)
        return false;
    CRefCountingPtr<CFrameSet> set;
    if (QvFindFrameSet(wb, set))
        QvReleaseThreadFrameSet(set, QV_ATTACH_CONNECTOR);
    // These local references are dropped before the teardown, so they do not prolong the life of
    // the set or the wrapper.
    set.Release();
    wb.Release();
    // Removing the top frame erases the browser's entry for itself. Without this the reference
    // cycle would keep the object alive after it leaves m_browsers.
    browser->removeFrame(browser->frameId(), true);
    m_browsers.erase(browserId);
    return true;
}

BrowserFrameObject* BrowserController::addFrame(const CStringW& browserId, const CStringW& frameId, bool top,
                                                const QvReportedText& url, const QvReportedText& status,
                                                IQvScriptObject* jsObject)
{
    BrowserFrameObject* browser = browserWithId(browserId);
    return browser ? browser->addFrame(frameId, top, url, status, jsObject) : nullptr;
}

bool BrowserController::removeFrame(const CStringW& browserId, const CStringW& frameId, bool deleteObject)
{
    BrowserFrameObject* browser = browserWithId(browserId);
    return browser && browser->removeFrame(frameId, deleteObject);
}

bool BrowserController::updateFrame(const CStringW& browserId, const CStringW& frameId, const QvReportedText& url,
                                    const QvReportedText& status)
{
    BrowserFrameObject* browser = browserWithId(browserId);
    return browser && browser->updateFrame(frameId, url, status);
}

bool BrowserController::onMessage(const CStringW& browserId, const CStringW& frameId, const CStringW* message,
                                  const CStringW* data, const void*, const void*, const void*)
{
    BrowserFrameObject* browser = browserWithId(browserId);
    return browser && browser->onMessage(frameId, message, data);
}

// Returns a borrowed pointer that stays valid only while m_browsers or another counted reference
// holds the browser.
BrowserFrameObject* BrowserController::browserWithId(const CStringW& browserId) const
{
    auto it = m_browsers.find(browserId);
    return it == m_browsers.end() ? nullptr : static_cast<BrowserFrameObject*>(it->second);
}

CStringW BrowserController::activeBrowserIdForWindowId(const CStringW& windowId) const
{
    if (windowId.IsEmpty())
        return CStringW();
    auto it = m_activeBrowsers.find(windowId);
    return it == m_activeBrowsers.end() ? CStringW() : it->second;
}

void BrowserController::setActiveBrowserId(const CStringW& browserId)
{
    if (browserId == m_sActiveBrowserId)
        return;
    // The window is looked up by the old id, so its toolbar tracking and mini dialog have to be
    // ended before the id is replaced.
    if (QvBrowserWindow* window = windowForActiveBrowserId(m_sActiveBrowserId)) {
        QvGetBrowserUISink().ToolbarTrackShouldBeFinished(window, false);
        QvGetBrowserUISink().ToolbarCloseMiniDialog(window);
    }
    m_sActiveBrowserId = browserId;
    // The bars are told after the new id is stored, so a bar that asks for the active tab does not
    // get the old one.
    QvGetNotificationBars().OnSetActiveBrowserKey(browserId);
}

// Keeps a tab active in at most one window. If tab 7 is active in window A and is then reported
// for window B, A's entry is erased and B maps to 7; A has no active tab until one is reported. An
// empty browser id just clears the window's entry.
void BrowserController::setActiveBrowserId(const CStringW& browserId, const CStringW& windowId)
{
    if (windowId.IsEmpty())
        return;
    const CStringW current = windowIdForActiveBrowserId(browserId);
    if (!current.IsEmpty() && current != windowId)
        m_activeBrowsers.erase(current);
    if (browserId.IsEmpty())
        m_activeBrowsers.erase(windowId);
    else
        m_activeBrowsers[windowId] = browserId;
}

CStringW BrowserController::windowIdForActiveBrowserId(const CStringW& browserId) const
{
    if (browserId.IsEmpty())
        return CStringW();
    // Searches by value, since the map runs from window to tab. At most one window can match, and
    // a tab that is not active in its window gives an empty id.
    for (const auto& [windowId, active] : m_activeBrowsers)
        if (active == browserId)
            return windowId;
    return CStringW();
}

QvBrowserWindow* BrowserController::windowForWindowId(const CStringW& windowId)
{
    IQvBrowserEmbed* embed = QvGetBrowserEmbed();
    // Null when no embedding object is installed, so callers have to be ready for a window id
    // without a window.
    return embed ? embed->WindowForWindowId(windowId) : nullptr;
}
