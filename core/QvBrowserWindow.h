#pragma once
// What the page model needs of the browser's window system: the window that
// shows a tab, the tab's top browser object, the web view of a window, the
// save-login bar, the matching-logins update, and the stand-ins for the
// platform functions this system has no use for (element positions,
// pressing Enter, method exchange) with the live-window test.

#include <cstddef>

#include "QvComInterfaces.h"
#include "zot-string.h"

class CSavePassDlgData;
struct QvBrowserWindow;

/** The window that shows the browser object's tab, or null. */
QvBrowserWindow* QvGetWndFromWB(IWebBrowserApp* wb);
/** The browser object of the tab that holds the document; empty when the tab is gone. */
void QvGetTopLevelWB(IDispatch* document, CQvComQIPtr<IWebBrowserApp>& wb);

/** The view the save-login bar places itself by: Firefox's rule over the window classes; Chrome never has one. */
const QvBrowserWindow* GetBrowserWebView(const QvBrowserWindow* window, int tabIndex);

/** Shows the save-login bar for the record over the window; the bar is not modal and answers 1. */
int QVDoModalSavePassDlg(CSavePassDlgData& data, QvBrowserWindow* window);
/** The tab's matching logins and identities changed. */
void QVMatchBarUpdate(IWebBrowserApp* wb, bool logins, bool identities);

/**
 * Presses Enter in the element as a user would: key down, press and up with
 * key code 13, through an event object of the element's document. A document
 * that offers no event objects, or an element that takes no fired events
 * (the page model's own document has none), gets nothing: that is reported.
 */
void QVMacPressEnter(IHTMLElement* element);
/** The browser runs its own event loop: nothing to do. */
int ProcessMessages(const char16_t* name);
/** No method-exchange function exists here, so nothing is exchanged. */
void swizzle(const char* className, const char* selector, const char* otherSelector);
/**
 * Whether the pointer is one of the connector's live browser windows; never
 * dereferences it. largeEnough is set with a true answer.
 */
bool IsPointerAnObject(const void* pointer, bool* largeEnough);
