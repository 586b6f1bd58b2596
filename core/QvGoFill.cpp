/*
 * Turns a request to run a login into two effects: a go-fill request kept in g_Settings, and an
 * opened address whose page later picks that request up. QvGoFill settles which login is meant,
 * asks for parameters where needed, stores the request and passes the address down through
 * QvOpenUrlForPasscard to QvOpenUrl. There the road splits: with a browser object the address is
 * scheduled in its tab, without one a browser program is spawned. The order matters, because
 * QvReadGoFillRequest combines the stored request with the current login name, so both must be in
 * place before the page can load.
 */
#include "QvGoFill.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "FrameManager.h"
#include "QVBrowserTable.h"
#include "QVSettings.h"
#include "QvAutoSave.h"
#include "QvBrowserWindow.h"
#include "QvAfx.h"
#include "QvLog.h"
#include "QvPageModelLater.h"
#include "QvParametric.h"
#include "QvPrompts.h"
#include "process/Spawn.h"
#include "zot-localize.h"
#include "zot-url.h"
#include "zot-utf.h"

namespace {

// The setter and QvRunOptions share this one object through the reference. As a function-local
// static it is built on first use, so it can be set even during static initialization elsewhere.
std::function<void(int)>& ShowPreferencesHook()
{
    static std::function<void(int)> hook;
    return hook;
}

/** Maps the login target to the open target; an unknown value counts as a new window. */
int OpenTargetForLoginTarget(int target, const CQvObjectName& name)
{
    switch (target) {
    case QV_LOGIN_TARGET_CURRENT:
        return QV_OPEN_TARGET_SAME;
    case QV_LOGIN_TARGET_NEW:
        return QV_OPEN_TARGET_NEW;
    case QV_LOGIN_TARGET_OPTIONS:
        // The name is judged as it stands when the address is opened; QvGoFill may by then have
        // put a temporary login in the place of a query login.
        return name.m_Type == QVTYPE_PASSCARD && name.m_Mode == QV_OBJ_MODE_QUERY ? QV_OPEN_TARGET_SEARCH
                                                                                  : QV_OPEN_TARGET_TOOLBAR;
    default:
        QV_ASSERT_REPORT(u"FALSE");
        return QV_OPEN_TARGET_NEW;
    }
}

/** An address with a scheme ("x:" with letters, digits, "+", "-", "." after a letter). */
bool HasScheme(const CStringW& url)
{
    const int n = url.GetLength();
    // One letter and a colon is the shortest scheme, so "C:\x" passes as well. In "host/x:1" the
    // slash comes before the colon and ends the scan with false.
    if (n < 2 || !((url[0] >= u'a' && url[0] <= u'z') || (url[0] >= u'A' && url[0] <= u'Z')))
        return false;
    for (int i = 1; i < n; ++i) {
        const char16_t c = url[i];
        if (c == u':')
            return true;
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'+' || c == u'-' || c == u'.';
        if (!ok)
            return false;
    }
    return false;
}

/** The program line that opens an address in the browser the option names. */
std::vector<std::string> BrowserLine(const CStringW& option, bool& waitForAnswer)
{
    const std::string value = QvUnicodeToUtf8(option).GetString();
    waitForAnswer = false;
    if (value.empty() || value == "com.apple.Safari") {
        // The opener exits once it has handed the address over, so its exit status is worth
        // waiting for. The other lines may start the browser itself, which can run until the user
        // closes it.
        waitForAnswer = true;
        return {"xdg-open"};
    }
    // The suffix has 8 characters, so the size must exceed 8: a bare ".desktop" has no name and is
    // not taken as an id. Callers recognise the resulting line by its three words starting with
    // "gio" and replace the id with the file's path.
    if (value.size() > 8 && value.compare(value.size() - 8, 8, ".desktop") == 0) {
        // A desktop-file id: started through the desktop's launcher.
        return {"gio", "launch", value};
    }
    const std::vector<std::string> known = QVBrowserTable::Shared().BrowserCommand(value);
    if (!known.empty())
        return known;
    // A value the table does not know is taken as the program itself. It stays one argument, so
    // "/opt/my app/run" is not split at the space.
    return {value};
}

// What true means depends on the line used: for xdg-open that it ended successfully, for other
// programs only that they were started.
bool OpenInBrowser(const CStringW& url)
{
    // Only an address with a scheme is passed, so it can never read as an option.
    if (!HasScheme(url))
        return false;
    bool wait = false;
    std::vector<std::string> argv = BrowserLine(g_Settings.GetLoginBrowser(), wait);
    // The launcher works on a file, not an id, so the id is looked up first and a missing file
    // fails before anything is spawned. The test counts three words and so has to come before the
    // address is appended.
    if (argv.size() == 3 && argv[0] == "gio") {
        const std::string path = QvFindDesktopFile(argv[2]);
        if (path.empty())
            return false;
        argv[2] = path;
    }
    argv.push_back(QvUnicodeToUtf8(url).GetString());
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.stdoutMode = platform::StreamMode::Null;
    options.stderrMode = platform::StreamMode::Null;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(options, child, error))
        return false;
    if (!wait) {
        child.Detach();
        return true;
    }
    platform::ExitStatus status;
    return child.Wait(status, error) && status.Succeeded();
}

/** The desktop's browser for web addresses started on no address: its
 *  desktop file through the launcher, else the browser table's first
 *  installed browser; empty when there is neither. */
std::vector<std::string> DefaultBrowserLine()
{
    platform::SpawnOptions query;
    query.argv = {"xdg-mime", "query", "default", "x-scheme-handler/https"};
    query.stderrMode = platform::StreamMode::Null;
    platform::CaptureResult result;
    std::string error;
    if (platform::RunAndCapture(query, std::string(), 4096, std::chrono::seconds(5), result, error) &&
        result.status.Succeeded()) {
        // Keeps the first line only: "firefox.desktop\n" becomes "firefox.desktop". Without a line
        // break substr takes the whole output, and empty output gives an empty id that fails the
        // length test below.
        std::string id = result.output.substr(0, result.output.find_first_of("\r\n"));
        // Only a plain desktop-file name is taken: no path, no option.
        if (id.size() > 8 && id.compare(id.size() - 8, 8, ".desktop") == 0 && id.find('/') == std::string::npos &&
            id[0] != '-' && !QvFindDesktopFile(id).empty())
            return {"gio", "launch", id};
    }
    const QVBrowserTable& table = QVBrowserTable::Shared();
    for (const std::string& id : table.InstalledBrowserIds()) {
        std::vector<std::string> line = table.BrowserCommand(id);
        // An installed browser without a usable command is passed over, so the search goes on to
        // the next id.
        if (!line.empty() && !line[0].empty())
            return line;
    }
    return {};
}

/** Opens a login for running it (prompting when protected); a load error is
 *  shown in a level-4 box, a cancelled prompt fails silently. */
bool LoadForGoFill(CQvLockingPtrWithSync<CQVSettings::CQVPasscard>& login, const CQvObjectName& name, void* window)
{
    CStringW errText;
    const HRESULT hr = g_Settings.UpdatePasscard(login, errText, window, 0, true, name, CStringW());
    if (hr == S_OK && !login.IsNull())
        return true;
    // Only a negative result is an error with a text to show. A positive one ends here without a
    // box, and so does S_OK that came with no login.
    if (hr < 0)
        QvErrorBox(4, window, errText);
    return false;
}

} // namespace

std::vector<std::string> QvXdgFolders(const char* homeVar, const char* homeDefault, const char* dirsVar,
                                      const char* dirsDefault)
{
    // Only absolute folders count: a relative one would be read from wherever the program happens to run.
    std::vector<std::string> folders;
    const char* home = getenv(homeVar);
    // A relative value counts as not set and falls back to $HOME. If that is not absolute either,
    // the list simply starts with the folders of dirsVar.
    if (home && home[0] == '/')
        folders.push_back(home);
    else if (const char* h = getenv("HOME"); h && h[0] == '/')
        folders.push_back(std::string(h) + "/" + homeDefault);
    const char* dirs = getenv(dirsVar);
    // A variable that is set but empty counts as unset and gives the default list.
    const std::string list = dirs && *dirs ? dirs : dirsDefault;
    std::size_t start = 0;
    // With "/a::b:/c" the pieces are "/a" (kept), an empty one (skipped), "b" (relative, dropped)
    // and "/c" (kept). The last piece has no colon, so end is the list's size 8, and start becomes
    // 9, which ends the loop.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start && list[start] == '/')
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::string QvFindDesktopFile(const std::string& id)
{
    for (const std::string& root :
         QvXdgFolders("XDG_DATA_HOME", ".local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        const std::string path = root + "/applications/" + id;
        // The first readable file wins, so an entry in the user's own data folder hides one of the
        // same name in the system folders.
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return {};
}

// ---- addresses -----------------------------------------------------------------------------

void QvDecodeUrl(CStringW& url)
{
    const int n = url.GetLength();
    if (n == 0)
        return;
    std::u16string out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const char16_t c = url[i];
        // Both digits must lie inside the string, so a "%4" at the end is copied unchanged. The
        // same happens to "%zz", whose characters are not hex digits.
        if (c == u'%' && i + 2 < n) {
            const int hi = AtlHexValue(url[i + 1]), lo = AtlHexValue(url[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // Bytes are not joined into characters: "%C3%A9" gives the two units 0xC3 and
                // 0xA9.
                out.push_back(char16_t(hi * 16 + lo));
                // Together with the loop's own step this passes the whole escape. Decoded output
                // is not scanned again, so "%2541" becomes "%41" and not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    // Assigned only now because the loop still reads from url.
    url = CStringW(out.data(), int(out.size()));
}

bool QvGetUrlFromDoc(IHTMLDocument2* document, CStringW& url)
{
    if (!document) {
        QV_ASSERT_REPORT(u"pDoc");
        return false;
    }
    if (!QvSucceeded(document->get_URL(&url)))
        return false;
    // Only local file addresses are decoded, so "C:\a%20b" becomes "C:\a b". A web address keeps
    // its escapes, since turning "%26" into "&" would change its meaning. The length is tested
    // first to keep both index reads in range.
    const bool driveLetter = url.GetLength() >= 2 &&
                             ((url[0] >= u'a' && url[0] <= u'z') || (url[0] >= u'A' && url[0] <= u'Z')) &&
                             url[1] == u':';
    if (driveLetter || url.Left(7) == u"file://")
        QvDecodeUrl(url);
    return true;
}

bool QvOpenUrl(const CStringW& url, IWebBrowserApp* pWB, bool newWindow)
{
    // Without a tab newWindow has no effect; the started browser decides where the address
    // appears.
    if (!pWB)
        return OpenInBrowser(url);
    CRefCountingPtr<CFrameSet> set;
    if (!QvFindCreateFrameSet(pWB, set))
        return false;
    // Whatever the tab still has running or showing for the page it is leaving is cancelled before
    // the new address is scheduled, so it cannot carry over to the next page.
    set->CancelFindFill(true);
    CloseAutoSaveBar(set);
    set->CancelPasscardTip();
    set->m_bAutoSaveOffered = false;
    // The navigation is only scheduled here, so the true below does not mean that the page has
    // loaded.
    QvThreadScheduleGoto(set->m_xWebBrowserHolder.GetWBUnknown(), url, newWindow);
    return true;
}

bool QvOpenUrl(const CStringW& url)
{
    return QvOpenUrl(url, nullptr, false);
}

bool QvStartLoginBrowser()
{
    bool wait = false;
    std::vector<std::string> argv = BrowserLine(g_Settings.GetLoginBrowser(), wait);
    if (argv.size() == 1 && argv[0] == "xdg-open") {
        // The opener needs an address; the program behind it is asked for instead.
        argv = DefaultBrowserLine();
        if (argv.empty())
            return false;
    }
    // Covers both sources of a launcher line: a desktop-file id set as the option and the one
    // DefaultBrowserLine found.
    if (argv.size() == 3 && argv[0] == "gio") {
        const std::string path = QvFindDesktopFile(argv[2]);
        if (path.empty())
            return false;
        argv[2] = path;
    }
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.stdoutMode = platform::StreamMode::Null;
    options.stderrMode = platform::StreamMode::Null;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(options, child, error))
        return false;
    // The browser is not waited for, whatever wait says; true means only that the program was
    // started.
    child.Detach();
    return true;
}

bool QvOpenUrlForPasscard(const CStringW& url, int target, IWebBrowserApp* pWB)
{
    bool newWindow = false;
    switch (target) {
    case QV_OPEN_TARGET_TOOLBAR:
        newWindow = g_Settings.GetToolbarOpensNewWindow() != 0;
        break;
    case QV_OPEN_TARGET_SEARCH:
        // Either setting is enough: with the toolbar setting off and the search setting on, a
        // query login opens a new window while an ordinary one stays in the tab.
        newWindow = g_Settings.GetToolbarOpensNewWindow() != 0 || g_Settings.GetShowSearchResultsInNewWindow() != 0;
        break;
    case QV_OPEN_TARGET_NEW:
        newWindow = true;
        break;
    case QV_OPEN_TARGET_SAME:
        newWindow = false;
        break;
    // An unknown value fails here and nothing is opened, unlike in OpenTargetForLoginTarget, which
    // falls back to a new window.
    default:
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    return QvOpenUrl(url, pWB, newWindow);
}

// ---- running a login -----------------------------------------------------------------------

bool QvCheckPasscardForGoFill(const CQvObjectName& name, void* hGUIParentWnd, bool& bGoFill, CStringW& gotoUrl,
                              CStringW& matchUrl)
{
    // Tested before the load, so a prohibited type is refused here without a password prompt.
    if (!g_Settings.IsObjectNameEnabled(name)) {
        const CStringW plural = CLocalizedString(CQVSettings::GetQvTypeObjectIds(name.m_Type, true));
        QvErrorBox(4, hGUIParentWnd, CLocalizedString(u"Policy_ObjectsProhibited_Message", u"%1 are prohibited by policy", plural));
        return false;
    }
    CQvLockingPtrWithSync<CQVSettings::CQVPasscard> login("QvCheckPasscardForGoFill");
    if (!LoadForGoFill(login, name, hGUIParentWnd))
        return false;
    gotoUrl = login->m_sGotoURL;
    matchUrl = login->m_sMatchURL;
    // The flag is only ever cleared here, never set. The caller must therefore store its request
    // after this call, or a bookmark would be stored as a fill.
    if (login->m_sMatchURL == u"{Bookmark}")
        bGoFill = false;
    return true;
}

bool QvGoFill(IWebBrowserApp* pWB, bool bGoFill, bool bSubmit, int target, void* hGUIParentWnd,
              const CQvObjectName& passcardName, const CStringW& sUrl, bool recordUsage, CStringW& tempText)
{
    g_Settings.EnsureUptodate();
    // A working copy, because the name may be replaced twice below: by the most recently used
    // login and by a temporary one.
    CQvObjectName name = passcardName;
    // Submitting takes precedence: a run with bSubmit is logged as "login" whether or not bGoFill
    // is set.
    const char* event = bSubmit ? "login" : bGoFill ? "gofill" : "goto";
    g_QvLog.LogObjectUse(event, g_Settings.GetFullPathWExt(name), CStringW());
    // Stays in scope until QvGoFill returns, on the early failures too, so it spans all the
    // settings changes below.
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_2);

    if (name.m_sName.IsEmpty())
        g_Settings.GetTopMRUObject(QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, name);

    bool multiStep = false;
    bool addressChosen = false;
    CStringW address, matchAddress;
    if (!name.m_sName.IsEmpty()) {
        // A run counts as multistep only when it both fills and submits and at least one step
        // follows. The lookup comes before the name can change to a temporary login, so it uses
        // the stored login's name.
        if (bGoFill && bSubmit) {
            CQvObjectNameArray after;
            if (g_Settings.GetMultiStepLoginInfo(name, nullptr, nullptr, nullptr, &after) && !after.IsEmpty())
                multiStep = true;
        }
        if (name.m_Type == QVTYPE_PASSCARD && name.m_Mode == QV_OBJ_MODE_QUERY) {
            CQvLockingPtrWithSync<CQVSettings::CQVPasscard> login("QvGoFill");
            if (!LoadForGoFill(login, name, hGUIParentWnd))
                return false;
            // Recorded while name still means the stored login, and before the parameter prompt,
            // so a run cancelled at that prompt has already been counted.
            if (recordUsage)
                g_Settings.UpdateObjectUsageInfo(name, true, false);
            const bool parametric = QvIsParametricURL(*login, true);
            const bool autocomplete = QvIsDomainAutocompleteURL(login->m_sGotoURL);
            // A query login whose address needs no input and that is not to be filled skips the
            // prompt and is opened like an ordinary login further down.
            if (parametric || autocomplete || bGoFill) {
                // An address of the autocomplete kind may go on to the prompt without parameters;
                // for the others, having none is an error.
                if (!autocomplete && !QvIsParametricPasscard(*login, true, true)) {
                    QvErrorBox(3, hGUIParentWnd, CLocalizedString(u"Query_NoParameters_Message", u"There is no parameters"));
                    return false;
                }
                // The answers go into a copy, so the stored login keeps its placeholders for the
                // next run.
                CQVSettings::CQVPasscard copy(*login);
                if (QvAskForParameters(hGUIParentWnd, name.m_sName, copy) != 1)
                    return false;
                // When form fields depend on the answers, the page needs a login that holds them,
                // and it finds its login by name. The answers are therefore saved as a temporary
                // login, which takes over as name for the rest of the run.
                if (QvIsParametricWithFormFilling(copy, true)) {
                    CQvObjectName temp(name.m_sName, name.m_Type, bGoFill ? QV_OBJ_MODE_DEF : QV_OBJ_MODE_BOOKMARK);
                    bool flag = false;
                    CStringW makeErr;
                    if (!QvMakeTempPasscard(u"tmp_query", makeErr, copy, temp, flag, tempText)) {
                        QvErrorBox(4, hGUIParentWnd, makeErr);
                        return false;
                    }
                    name = temp;
                } else {
                    // Only the address took answers, so it is opened as it is. Loading the login
                    // again below would bring back the address with its placeholders.
                    address = copy.m_sGotoURL;
                    addressChosen = true;
                }
            }
        } else if (recordUsage) {
            g_Settings.UpdateObjectUsageInfo(name, true, false);
        }
        // QvReadGoFillRequest takes its login from this current name, so it has to be set before
        // the request is stored, and after any change to a temporary login.
        g_Settings.SetCurrentName(name);
    }

    if (!addressChosen) {
        if (!QvCheckPasscardForGoFill(name, hGUIParentWnd, bGoFill, address, matchAddress))
            return false;
        // Replaces only the address to open. matchAddress stays the login's own, and that is the
        // one stored with the request.
        if (!sUrl.IsEmpty())
            address = sUrl;
    }
    // Stored before the address is opened, because the page may load and look for the request at
    // once. It also has to follow the check above, which can clear bGoFill.
    g_Settings.SetGoFillGlobal(bGoFill, bSubmit, multiStep, matchAddress);
    if (!QvOpenUrlForPasscard(address, OpenTargetForLoginTarget(target, name), pWB)) {
        // A request whose page never opens would fill the user's next visit
        // to the site unasked: it goes with the failed open.
        g_Settings.ClearGoFillGlobal();
        return false;
    }
    return true;
}

// ---- options window, go-fill request ------------------------------------------------------------

void QvSetShowPreferencesHook(std::function<void(int)> hook)
{
    ShowPreferencesHook() = std::move(hook);
}

void QvRunOptions(void*, IWebBrowserApp*, int page)
{
    // With no hook installed the call does nothing; invoking an empty std::function would throw.
    if (ShowPreferencesHook())
        ShowPreferencesHook()(page);
}

QvGoFillRequest QvReadGoFillRequest()
{
    QvGoFillRequest request;
    // Held until the return, so that flags, address, login and generation all belong to the same
    // request. The two locks are named in the same order as in ClearMultistepStart, which updates
    // the request.
    CQvDoubleLock lock("GetGoFill", g_csLocalDataAccess, g_SharedDataMutex);
    signed char fill = 0, submit = 0, pending = 0;
    g_Settings.GetGoFillGlobal(fill, submit, pending, request.m_sUrl);
    request.m_bFill = fill != 0;
    request.m_bSubmit = submit != 0;
    request.m_bPending = pending != 0;
    request.m_Login = g_Settings.GetCurrentName(QVTYPE_PASSCARD, false);
    request.m_nGeneration = g_Settings.GetGoFillGeneration();
    return request;
}
