#include "QVChromeNotificationBarHost.h"

#include "QVChromeEmbed.h"

platform::ui::Window* QVChromeNotificationBarHost::windowForBrowserWindow(QvBrowserWindow* window)
{
    if (window == nullptr)
        return nullptr;
    QVChromeToolbar* toolbar = m_embed.registeredToolbar(m_embed.windowIdForWindow(window));
    return toolbar ? toolbar->panel() : nullptr;
}

bool QVChromeNotificationBarHost::browserScreenRect(const CStringW& browserId, platform::ui::Rect& rect)
{
    ChromeBrowserFrameObject* browser = m_embed.chromeBrowserWithId(browserId);
    if (browser == nullptr)
        return false;
    const QvChromeScreenRect r = browser->screenRect();
    rect = platform::ui::Rect(r.x, r.y, r.width, r.height);
    return true;
}

void QVChromeNotificationBarHost::scheduleGetScreenRect(const CStringW& browserId)
{
    if (ChromeBrowserFrameObject* browser = m_embed.chromeBrowserWithId(browserId))
        browser->scheduleGetScreenRect();
}
