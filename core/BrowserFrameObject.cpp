// The properties of a browser or frame object. The registry's operations on
// it are in BrowserController.cpp.
#include "BrowserController.h"

BrowserFrameObject::~BrowserFrameObject() = default;

void BrowserFrameObject::initBrowser(const CStringW& browserId, IQvScriptObject* jsObject)
{
    // The browser pointer stays null here, so isTop() answers false until setBrowser() makes the
    // object its own browser.
    setBrowserId(browserId);
    setFrameId(browserId);
    setJsObject(jsObject);
}

// A frame that is not top leaves here without a browser id or browser pointer. Until setBrowser()
// links it, windowName() answers the frame's own name instead of its browser's.
void BrowserFrameObject::initFrame(const CStringW& frameId, bool top, const QvReportedText& url,
                                   const QvReportedText& status, IQvScriptObject* jsObject)
{
    setFrameId(frameId);
    if (url)
        setUrl(*url);
    if (status)
        setStatus(*status);
    setJsObject(jsObject);
    if (top) {
        setBrowserId(frameId);
        m_pBrowser = this;
    }
}

bool BrowserFrameObject::isComplete() const
{
    // One copy serves both tests, so a setStatus() from another thread cannot slip in between the
    // null check and the comparison.
    const std::optional<CStringW> s = status();
    return !s || s->CompareNoCase(u"complete") == 0;
}

CStringW BrowserFrameObject::windowName() const
{
    // A top frame points at itself, so without the second test this call would recurse forever.
    if (m_pBrowser && m_pBrowser != this)
        return m_pBrowser->windowName();
    return m_sWindowName;
}

QvBrowserWindow* BrowserFrameObject::window() const
{
    IQvBrowserEmbed* embed = QvGetBrowserEmbed();
    return embed ? embed->WindowForWindowId(windowName()) : nullptr;
}

BrowserFrameObject* BrowserFrameObject::frameWithId(const CStringW& frameId) const
{
    auto it = m_frames.find(frameId);
    // The pointer is not counted for the caller: it is good only while m_frames, or a reference
    // the caller takes, holds the frame.
    return it == m_frames.end() ? nullptr : static_cast<BrowserFrameObject*>(it->second);
}

CStringW BrowserFrameObject::browserId() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sBrowserId;
}
void BrowserFrameObject::setBrowserId(const CStringW& id)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_sBrowserId = id;
}
CStringW BrowserFrameObject::frameId() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sFrameId;
}
void BrowserFrameObject::setFrameId(const CStringW& id)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_sFrameId = id;
}
CRefCountingPtr<IQvScriptObject> BrowserFrameObject::jsObject() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // The counted copy is made under the lock, so a concurrent setJsObject() cannot release the
    // object before its count is raised.
    return m_pJsObject;
}
void BrowserFrameObject::setJsObject(IQvScriptObject* js)
{
    // Declared before the guard and so destroyed after it. If the last reference ends here, the
    // object's cleanup may call back into this one, and the mutex is not recursive.
    CRefCountingPtr<IQvScriptObject> old;
    std::lock_guard<std::mutex> g(m_mutex);
    old = m_pJsObject; // released after the lock
    m_pJsObject = js;
}
std::optional<CStringW> BrowserFrameObject::url() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sUrl;
}
void BrowserFrameObject::setUrl(const CStringW& url)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_sUrl = url;
}
std::optional<CStringW> BrowserFrameObject::status() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sStatus;
}
void BrowserFrameObject::setStatus(const CStringW& status)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_sStatus = status;
}
