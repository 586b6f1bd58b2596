/*
 * Forwards a request for a printed body to the one maker kept in a file-wide pointer, which is
 * null until something registers, and only when there is an output string.
 */
#include "QvPreviewHtml.h"

#include "zot-trace.h"

namespace {
QvPreviewHtmlMaker g_previewMaker = nullptr;
}

int QvCreatePreviewHtml(void* window, CPreviewHtmlInfo& info)
{
    if (!info.m_pOutput) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return -2;
    }
    if (!g_previewMaker)
        return -1;
    return g_previewMaker(window, info);
}

QvPreviewHtmlMaker QvSetPreviewHtmlMaker(QvPreviewHtmlMaker maker)
{
    QvPreviewHtmlMaker before = g_previewMaker;
    g_previewMaker = maker;
    return before;
}
