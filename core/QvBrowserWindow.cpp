#include "QvBrowserWindow.h"

#include "BrowserController.h"
#include "QVMacDocument.h"
#include "QvAfx.h"
#include "QvAutoSave.h"
#include "QvFillTypes.h"
#include "QvPageSeams.h"

QvBrowserWindow* QvGetWndFromWB(IWebBrowserApp* wb)
{
    if (!wb)
        return nullptr;
    CQvComQIPtr<QVMacWebBrowserApp> app(wb);
    if (!app)
        return nullptr;
    BrowserFrameObject* frame = app->frameObject();
    if (!frame)
        return nullptr;
    BrowserFrameObject* top = frame->browser() ? frame->browser() : frame;
    return top->window();
}

void QvGetTopLevelWB(IDispatch* document, CQvComQIPtr<IWebBrowserApp>& wb)
{
    wb = CQvComQIPtr<IWebBrowserApp>();
    CQvComQIPtr<QVMacHTMLDocument2> doc(document);
    if (!doc) {
        QV_ASSERT_REPORT(u"qvDoc");
        return;
    }
    CQvComQIPtr<IWebBrowserApp> owner(static_cast<IHTMLDocument2*>(doc));
    CQvComQIPtr<QVMacWebBrowserApp> app(owner);
    BrowserFrameObject* frame = app ? app->frameObject() : nullptr;
    BrowserFrameObject* top = frame ? frame->browser() : nullptr;
    if (!top)
        return;
    CQvComQIPtr<QVMacWebBrowserApp> topApp = QVMacWebBrowserApp::getInstanceIfExists(top);
    if (topApp)
        wb = CQvComQIPtr<IWebBrowserApp>(topApp);
}

const QvBrowserWindow* GetBrowserWebView(const QvBrowserWindow* window, int)
{
    if (QvGetConnectorKind() != QV_CONNECTOR_FIREFOX)
        return nullptr; // the page model has no access to Chrome's views
    // Firefox: the toolbar's own window, or the first of the parents that is one.
    for (const QvBrowserWindow* w = window; w; w = w->parent)
        if (w->className == u"ToolbarWindow" || w->className == u"BorderlessWindow")
            return w;
    return nullptr;
}

int QVDoModalSavePassDlg(CSavePassDlgData& data, QvBrowserWindow* window)
{
    // The offer is never modal: the bar stays over the tab while the page
    // goes on, and its own buttons save or decline.
    QvGetNotificationBars().ShowSaveBar(window, data);
    return 1;
}

void QVMatchBarUpdate(IWebBrowserApp* wb, bool, bool)
{
    QvGetBrowserUISink().UpdateMatchBar(QvGetWndFromWB(wb));
}

void QVMacPressEnter(void* coords)
{
    // Enter is pressed as the page would see it from the keyboard: key down,
    // press and up with key code 13, at the found field. The browser's own
    // document offers no elements, so there it is reported and nothing done.
    const auto* found = static_cast<const CQvClickButtonCoords*>(coords);
    IHTMLElement* element = found ? static_cast<IHTMLElement*>(found->m_pElement) : nullptr;
    CQvComQIPtr<IHTMLElement3> element3(element);
    CQvComQIPtr<IDispatch> documentDispatch;
    CQvComQIPtr<IHTMLDocument4> document;
    CQvComQIPtr<IHTMLEventObj> event;
    if (element3 && QvSucceeded(element->get_document(&documentDispatch)) && documentDispatch)
        document = static_cast<IDispatch*>(documentDispatch);
    if (!document || !QvSucceeded(document->createEventObject(nullptr, &event)) || !event) {
        QV_ASSERT_REPORT(u"FALSE");
        return;
    }
    event->put_keyCode(13);
    CComVariant eventArg(static_cast<IUnknown*>(static_cast<IHTMLEventObj*>(event)));
    for (const char16_t* name : {u"onkeydown", u"onkeypress", u"onkeyup"}) {
        bool cancelled = false;
        element3->FireEvent(name, &eventArg, &cancelled);
    }
}

int ProcessMessages(const char16_t*)
{
    return 1;
}

void swizzle(const char*, const char*, const char*) {}

bool IsPointerAnObject(const void* pointer, bool* largeEnough)
{
    if (largeEnough)
        *largeEnough = false;
    IQvBrowserEmbed* embed = QvGetBrowserEmbed();
    if (!pointer || !embed)
        return false;
    for (QvBrowserWindow* window : embed->Windows())
        if (window == pointer) {
            if (largeEnough)
                *largeEnough = true;
            return true;
        }
    return false;
}
