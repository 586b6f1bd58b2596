#pragma once
// Where the notification bars of the Chrome connector find their browser
// window: the browser belongs to another process, so a tab's rectangle is
// the one its page script last reported to the embed, and the window the
// bars follow is the toolbar panel of the tab's Chrome window (the object
// of "QVChromeWindowActivated", "QVChromeWindowDeactivated" and
// "QVChromeWindowRectChanged").
//
// Main thread only.

#include "SafariNotificationBar.h"

class QVChromeEmbed;

class QVChromeNotificationBarHost final : public QVNotificationBarHost
{
public:
    explicit QVChromeNotificationBarHost(QVChromeEmbed& embed) : m_embed(embed) {}

    /** The toolbar panel of the window; null for a window without a toolbar. */
    platform::ui::Window* windowForBrowserWindow(QvBrowserWindow* window) override;
    /** The tab's last reported rectangle (empty until one is reported); false for no such tab. */
    bool browserScreenRect(const CStringW& browserId, platform::ui::Rect& rect) override;
    /** Asks the tab's page script for a fresh report; nothing for no such tab. */
    void scheduleGetScreenRect(const CStringW& browserId) override;

private:
    QVChromeEmbed& m_embed;
};
