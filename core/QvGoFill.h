#pragma once
// Running a login from a menu, the start page or the main program: the use
// is recorded, a go-fill request is left in the memory shared by all
// programs, and the login's address is opened in the tab or in the user's
// browser. Also the address helpers around it: opening an address, a
// document's address with file addresses decoded, the options window, and
// the go-fill request as the page model reads it.

#include <functional>
#include <string>
#include <vector>

#include "QvComInterfaces.h"
#include "QvObjectName.h"

/** Where QvGoFill opens the login. */
enum EnQvLoginTargetWindow : int
{
    QV_LOGIN_TARGET_OPTIONS = 0, // as the options say
    QV_LOGIN_TARGET_NEW = 1,     // a new window
    QV_LOGIN_TARGET_CURRENT = 2, // the given tab
};

/** Where QvOpenUrlForPasscard opens an address. */
enum EnQvOpenUrlTargetWindow : int
{
    QV_OPEN_TARGET_TOOLBAR = 0, // new window when "ToolbarOpensNewWindow"
    QV_OPEN_TARGET_SEARCH = 1,  // ... or else "ShowSearchResultsInNewWindow"
    QV_OPEN_TARGET_NEW = 2,     // always a new window
    QV_OPEN_TARGET_SAME = 3,    // never
};

/**
 * Runs a login: records the use, stores the go-fill request and opens the
 * address. An empty name runs the most recently used login; sUrl, when not
 * empty, is opened instead of the login's own address.
 * @return true when the run was started or there was nothing to run; false
 *         when it was refused, failed, or its address could not be opened
 *         (then the stored request is cleared again)
 */
bool QvGoFill(IWebBrowserApp* pWB, bool bGoFill, bool bSubmit, int target, void* hGUIParentWnd,
              const CQvObjectName& passcardName, const CStringW& sUrl, bool recordUsage, CStringW& tempText);

/** Loads the login (prompting when needed) and answers its two addresses;
 *  bGoFill is cleared for a "{Bookmark}" login. False when it cannot be used. */
bool QvCheckPasscardForGoFill(const CQvObjectName& name, void* hGUIParentWnd, bool& bGoFill, CStringW& gotoUrl,
                              CStringW& matchUrl);

/** Opens an address with the target resolved to a new-window flag; false for an unknown target. */
bool QvOpenUrlForPasscard(const CStringW& url, int target, IWebBrowserApp* pWB);
/** Opens an address in the tab (scheduled) or, without one, in the user's browser. */
bool QvOpenUrl(const CStringW& url, IWebBrowserApp* pWB, bool newWindow);
bool QvOpenUrl(const CStringW& url);
/**
 * Starts the browser that QvOpenUrl opens addresses in, on its own start
 * page. The desktop's default browser (no option, or "com.apple.Safari") is
 * the desktop file that handles https addresses, else the browser table's
 * first installed browser. False when no browser could be started.
 */
bool QvStartLoginBrowser();
/** The file of a desktop-file id ("chromium.desktop") in the XDG application
 *  folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS); empty when none has it. */
std::string QvFindDesktopFile(const std::string& id);
/**
 * An XDG base-folder search list, most important first: $homeVar, else
 * $HOME/homeDefault, then the ':'-separated $dirsVar, else dirsDefault.
 * Relative folders are left out.
 */
std::vector<std::string> QvXdgFolders(const char* homeVar, const char* homeDefault, const char* dirsVar,
                                      const char* dirsDefault);

/** The document's address; a file address is decoded. False without one. */
bool QvGetUrlFromDoc(IHTMLDocument2* document, CStringW& url);
/** Decodes "%XX" escapes in place, each to the one unit of that byte value. */
void QvDecodeUrl(CStringW& url);

/** Opens the options window at a page (the window and browser are not used). */
void QvRunOptions(void* window, IWebBrowserApp* browser, int page);
/** The application services install what QvRunOptions sends; null removes it. */
void QvSetShowPreferencesHook(std::function<void(int page)> hook);

/** The go-fill request as the page model reads it, with the current login. */
struct QvGoFillRequest
{
    bool m_bFill = false;
    bool m_bSubmit = false;
    bool m_bPending = false; // a multistep login starts with this request
    CStringW m_sUrl;
    CQvObjectName m_Login;
    uint32_t m_nGeneration = 0; // tells a re-made request from the earlier one
};
/** Reads the request and the current login under the "GetGoFill" double lock. */
QvGoFillRequest QvReadGoFillRequest();

/** After a page gave nothing to fill: sends the frame to the login's recorded
 *  frame address; true when it did. */
bool QvCheckAndRestoreFrameURLFromPasscard(IWebBrowserApp* wb);
/** Finds or creates the browser's frame set; nothing is cancelled. */
class CFrameSet;
bool QvCancelAutoFill(IWebBrowserApp* wb, CRefCountingPtr<CFrameSet>& frameSet);
