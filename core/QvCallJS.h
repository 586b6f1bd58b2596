#pragma once
// Calls into the script the browser extension runs in each page: the
// synchronous call that waits for a text answer, the call that does not
// wait, which kind of script host a browser object offers, whether a page
// has forms, and the search and click of a login's submit control with the
// messages of a submit's outcome.
//
// While a call runs, g_nBlockTimers keeps the page model's timers from
// calling into the page; g_nExecutingJS marks a synchronous call.

#include <atomic>
#include <cstdint>

#include "QvComInterfaces.h"
#include "QvFillTypes.h"

class CIdentity;
class CPasscard;
class CSubmitFormInfo;
struct QvBrowserWindow;

/** A synchronous page-script call is running. */
extern std::atomic<int32_t> g_nExecutingJS;

/** The kind of host asked of a browser object. */
enum QvJSBrowserType : int
{
    QV_JSB_ANY = 0,        // any page-script host
    QV_JSB_FIREFOX = 1,    // the synchronous (Firefox) host
    QV_JSB_NOTFIREFOX = 2, // a host that is not the Firefox one (Safari, Chrome)
    // 3 to 6 are always answered with false.
};

/** Calls function with one text argument and waits; true with the answer when it was text. */
bool QvCallJS(IWebBrowserApp* wb, const CStringW& function, const CStringW& argument, CStringW& answer);
bool QvCallJS(IWebBrowserApp* wb, const CStringW& function, CStringW& answer);

/** Calls function without waiting; a browser object without host does nothing. */
void QvCallAsyncJS(IWebBrowserApp* wb, const CStringW& function);
void QvCallAsyncJS(IKelvanorJSHost* host, const CStringW& function);
void QvCallAsyncJS(IWebBrowserApp* wb, const CStringW& function, const CStringW& argument);
void QvCallAsyncJS(IKelvanorJSHost* host, const CStringW& function, const CStringW& argument);
/** Calls function with the filler data of the item (no stop-after, invisible fields filled). */
void QvCallAsyncJS(IWebBrowserApp* wb, const CStringW& function, const CIdentity* identity, const CPasscard* login,
                   bool bActuallyFill, bool bCountFields, bool bSubmit, bool bFillNonemptyFields,
                   bool bUseEnglishSelectValues);

/** Whether the browser object offers a host of the kind; the outputs receive the hosts it offers. */
bool QvIsJSBrowser(IWebBrowserApp* wb, int type, CQvComQIPtr<IKelvanorJSHost>* host = nullptr,
                   CQvComQIPtr<IKelvanorJSHostFirefox>* firefoxHost = nullptr);

/** Asks the page script "HaveForms"; count receives the number when the script gives one. */
bool QvHaveFormsJS(IHTMLDocument2* document, int& count);

/** Searches the control that submits the login's form (the script in Firefox, else the form filler). */
void _QvFindSubmitButton(IHTMLDocument2* document, IWebBrowserApp* wb, QvBrowserWindow* window,
                         const CSubmitFormInfo& info, const CFilledFormList& forms, bool flag,
                         CQvClickButtonCoords& coords);
/** Clicks the found control. */
void _QvClickSubmitButton(CQvClickButtonCoords& coords);

/** The message of a submit's result code (1 to 3; others report and give code 2's). */
CStringW QvGetSubmitErrMsg(int code);
/** Shows that message in a warning box over the window. */
void QvShowSubmitErrMsg(int code, QvBrowserWindow* window);
