#include "QVChromeEmbed.h"

#include <memory>

#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"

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
