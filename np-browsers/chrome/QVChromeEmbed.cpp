#include "QVChromeEmbed.h"

#include <memory>

#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "runloop/RunLoop.h"

namespace {
std::unique_ptr<QVChromeEmbed> g_embed;
}

QvScriptValue ChromeWebScriptObject::CallWebScriptMethod(const CStringW& method,
                                                         const std::vector<QvScriptValue>& args)
{
    (void)method, (void)args;
    return QvScriptValue();
}

BrowserFrameObject* QVChromeEmbed::createBrowser(const CStringW& browserId, IQvScriptObject* jsObject)
{
    auto* browser = new BrowserFrameObject;
    browser->initBrowser(browserId, jsObject);
    return browser;
}

QVChromeEmbed::~QVChromeEmbed()
{
    std::lock_guard<std::mutex> lock(m_scheduledLock);
    for (const auto& [key, timer] : m_scheduledCalls)
        platform::RunLoop::Current().CancelTimer(timer);
}

void QVChromeEmbed::scheduleCallWithKey(const std::string& key, std::function<void()> handler)
{
    platform::RunLoop& loop = platform::RunLoop::Current();
    std::lock_guard<std::mutex> lock(m_scheduledLock);
    const auto pending = m_scheduledCalls.find(key);
    if (pending != m_scheduledCalls.end())
        loop.CancelTimer(pending->second);
    m_scheduledCalls[key] = loop.AddTimer(platform::RunLoop::Duration::zero(), [this, key, handler] {
        {
            std::lock_guard<std::mutex> taken(m_scheduledLock);
            m_scheduledCalls.erase(key);
        }
        handler();
    });
}

bool QVChromeEmbed::runPasscard(const QvEmbedRequest& request, bool scheduled)
{
    scheduleCallWithKey("runPasscard", [this, request, scheduled] {
        QVBrowserEmbedBasicImpl(*this).runPasscard(request, scheduled);
    });
    return true;
}

void QVChromeEmbed::runForm(const QvEmbedRequest& request)
{
    scheduleCallWithKey("runForm", [this, request] { QVBrowserEmbedBasicImpl(*this).runForm(request); });
}

void QVChromeEmbed::runIdentity(const QvEmbedRequest& request)
{
    scheduleCallWithKey("runIdentity", [this, request] { QVBrowserEmbedBasicImpl(*this).runIdentity(request); });
}

void QVChromeEmbed::runUrl(const CStringW& url, QvBrowserWindow* window, bool newTab)
{
    scheduleCallWithKey("runUrl", [this, url, window, newTab] { QVBrowserEmbedBasicImpl(*this).runUrl(url, window, newTab); });
}

void QVChromeEmbed::runSearch(const QvEmbedRequest& request, bool scheduled)
{
    QVBrowserEmbedBasicImpl(*this).runSearch(request, scheduled);
}

void QVChromeEmbed::savePasscardInWindow(QvBrowserWindow* window)
{
    QVBrowserEmbedBasicImpl(*this).savePasscardInWindow(window);
}

void QVChromeEmbed::updateToolbar(QvBrowserWindow* window)
{
    QVBrowserEmbedBasicImpl(*this).updateToolbar(window);
}

bool QVChromeEmbed::getProp(const CStringW& name, CStringW& value)
{
    return QVBrowserEmbedBasicImpl(*this).getProp(name, value);
}

bool QVChromeEmbed::ensureUptodateGetTimeStamp(uint32_t* stamp)
{
    if (stamp == nullptr)
        return false;
    const bool upToDate = g_Settings.EnsureUptodate(&m_nLocalTimeStamp);
    *stamp = m_nLocalTimeStamp;
    return upToDate;
}

void QVChromeEmbed::setChromeActiveWindowId(const CStringW& windowId)
{
    m_sActiveWindowId = windowId;
    if (!windowId.IsEmpty())
        m_sLastActiveWindowId = windowId;
}

void QVChromeEmbed::deleteToolbarForWindowId(const CStringW& windowId)
{
    if (m_sLastActiveWindowId == windowId)
        m_sLastActiveWindowId.Empty();
    if (m_sActiveWindowId == windowId)
        m_sActiveWindowId.Empty();
}

bool initQvChromeEmbed()
{
    if (!g_embed) {
        QvInitMacModule();
        QVNotification& hub = QVNotification::SharedInstance();
        hub.LockPostScheduled(kQVLockInitChromeEmbed);
        hub.SubscribeToBrowserNotifications();
        hub.SubscribeToSyncNotifications();
        g_embed = std::make_unique<QVChromeEmbed>();
        hub.UnlockPostScheduled(kQVLockInitChromeEmbed);
    }
    return g_embed != nullptr;
}

QVChromeEmbed* getQvChromeEmbed()
{
    return g_embed.get();
}

void releaseQvChromeEmbed()
{
    g_embed.reset();
}
