#include "QvPageSeams.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<IQvBrowserEmbed*> g_pBrowserEmbed{nullptr};
std::atomic<IQvBrowserUISink*> g_pBrowserUISink{nullptr};
std::atomic<IQvNotificationBars*> g_pNotificationBars{nullptr};
std::atomic<int> g_nConnectorKind{QV_CONNECTOR_NONE};

IQvBrowserUISink& SilentSink()
{
    static IQvBrowserUISink* sink = new IQvBrowserUISink;
    return *sink;
}

IQvNotificationBars& NoBars()
{
    static IQvNotificationBars* bars = new IQvNotificationBars;
    return *bars;
}

} // namespace

QvBrowserWindow* IQvBrowserEmbed::WindowForWindowId(const CStringW& windowId)
{
    if (windowId.IsEmpty())
        return nullptr;
    for (QvBrowserWindow* w : Windows())
        if (QvWindowIdForWindow(w) == windowId)
            return w;
    return nullptr;
}

IQvBrowserEmbed* QvGetBrowserEmbed()
{
    return g_pBrowserEmbed.load();
}

IQvBrowserEmbed* QvSetBrowserEmbed(IQvBrowserEmbed* embed)
{
    return g_pBrowserEmbed.exchange(embed);
}

CStringW QvWindowIdForWindow(const QvBrowserWindow* window)
{
    if (!window)
        return CStringW();
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(window));
    return CStringW(text);
}

IQvBrowserUISink& QvGetBrowserUISink()
{
    IQvBrowserUISink* sink = g_pBrowserUISink.load();
    return sink ? *sink : SilentSink();
}

IQvBrowserUISink* QvSetBrowserUISink(IQvBrowserUISink* sink)
{
    return g_pBrowserUISink.exchange(sink);
}

IQvNotificationBars& QvGetNotificationBars()
{
    IQvNotificationBars* bars = g_pNotificationBars.load();
    return bars ? *bars : NoBars();
}

IQvNotificationBars* QvSetNotificationBars(IQvNotificationBars* bars)
{
    return g_pNotificationBars.exchange(bars);
}

EnQvConnectorKind QvGetConnectorKind()
{
    return EnQvConnectorKind(g_nConnectorKind.load());
}

void QvSetConnectorKind(EnQvConnectorKind kind)
{
    g_nConnectorKind.store(kind);
}
