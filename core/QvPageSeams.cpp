#include "QvPageSeams.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<IQvBrowserEmbed*> g_pBrowserEmbed{nullptr};
std::atomic<IQvBrowserUISink*> g_pBrowserUISink{nullptr};
std::atomic<int> g_nConnectorKind{QV_CONNECTOR_NONE};

IQvBrowserUISink& SilentSink()
{
    static IQvBrowserUISink* sink = new IQvBrowserUISink;
    return *sink;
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

EnQvConnectorKind QvGetConnectorKind()
{
    return EnQvConnectorKind(g_nConnectorKind.load());
}

void QvSetConnectorKind(EnQvConnectorKind kind)
{
    g_nConnectorKind.store(kind);
}
