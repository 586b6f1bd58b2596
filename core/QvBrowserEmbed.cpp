#include "QvBrowserEmbed.h"

#include <type_traits>

#include "BrowserController.h"
#include "QVMacDocument.h"
#include "QVSettings.h"
#include "QvBrowserWindow.h"
#include "QvFillDriver.h"
#include "QvGoFill.h"
#include "QvSearchList.h"
#include "QvPageModelLater.h"
#include "QvPageScriptJSON.h"
#include "QvSaveDriver.h"

// ---- reading a request ------------------------------------------------------------------

namespace {

/** The request's value under key as a one-entry dictionary when it is a plain
 *  value, so that the dictionary readers apply to it; empty otherwise. */
QvDictionary PlainEntry(const QvEmbedRequest& request, const char* key)
{
    QvDictionary entry;
    const auto it = request.find(key);
    if (it == request.end())
        return entry;
    std::visit(
        [&](const auto& value) {
            if constexpr (std::is_constructible_v<QvValue, decltype(value)>)
                entry.emplace(key, value);
        },
        it->second);
    return entry;
}

/** The browser a run request names and its web-browser object (neither is created). */
struct RequestBrowser
{
    BrowserFrameObject* browser = nullptr;
    CQvComQIPtr<IWebBrowserApp> wb;
    bool fromBrowserId = false;
};

CQvComQIPtr<IWebBrowserApp> WebBrowserOf(BrowserFrameObject* browser)
{
    if (!browser)
        return CQvComQIPtr<IWebBrowserApp>();
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstanceIfExists(browser);
    return CQvComQIPtr<IWebBrowserApp>(app);
}

RequestBrowser FindRequestBrowser(QVBrowserEmbedProtocol& embed, const QvEmbedRequest& request)
{
    RequestBrowser found;
    CStringW browserId;
    if (QvBrowserWindow* window = QvEmbedWindow(request, kQvEmbedBrowserWindow)) {
        browserId = embed.activeBrowserIdForWindow(window);
    } else {
        browserId = QvEmbedString(request, kQvEmbedBrowserId);
        found.fromBrowserId = true;
    }
    found.browser = embed.browserWithId(browserId);
    found.wb = WebBrowserOf(found.browser);
    return found;
}

/** The active browser of a window and its web-browser object. */
RequestBrowser WindowBrowser(QVBrowserEmbedProtocol& embed, QvBrowserWindow* window)
{
    RequestBrowser found;
    found.browser = embed.browserWithId(embed.activeBrowserIdForWindow(window));
    found.wb = WebBrowserOf(found.browser);
    return found;
}

CQvObjectName RequestItem(const QvEmbedRequest& request)
{
    return CQvObjectName(QvEmbedString(request, kQvEmbedObjectFullName),
                         int32_t(QvEmbedInt(request, kQvEmbedObjectType)),
                         int32_t(QvEmbedInt(request, kQvEmbedObjectMode)));
}

} // namespace

int64_t QvEmbedInt(const QvEmbedRequest& request, const char* key)
{
    return QvDictInt(PlainEntry(request, key), key);
}

bool QvEmbedBool(const QvEmbedRequest& request, const char* key)
{
    return QvDictBool(PlainEntry(request, key), key);
}

CStringW QvEmbedString(const QvEmbedRequest& request, const char* key)
{
    return QvDictString(PlainEntry(request, key), key);
}

QvBrowserWindow* QvEmbedWindow(const QvEmbedRequest& request, const char* key)
{
    const auto it = request.find(key);
    if (it == request.end())
        return nullptr;
    const auto* window = std::get_if<QvBrowserWindow*>(&it->second);
    return window ? *window : nullptr;
}

QvDictionary QvEmbedDictionary(const QvEmbedRequest& request, const char* key)
{
    const auto it = request.find(key);
    if (it == request.end())
        return QvDictionary();
    const auto* dict = std::get_if<QvDictionary>(&it->second);
    return dict ? *dict : QvDictionary();
}

// ---- the basic bodies -------------------------------------------------------------------

bool QVBrowserEmbedBasicImpl::runPasscard(const QvEmbedRequest& request, bool scheduled)
{
    const RequestBrowser target = FindRequestBrowser(m_realEmbed, request);
    QvBrowserWindow* window = QvEmbedWindow(request, kQvEmbedBrowserWindow);
    if (scheduled) {
        if (!target.browser || !target.wb)
            return false;
        if (target.fromBrowserId)
            window = target.browser->window();
    }

    const CQvObjectName item = RequestItem(request);
    const bool newWindow = QvEmbedBool(request, kQvEmbedOpenNewWindow);
    bool goFill = QvEmbedBool(request, kQvEmbedGoFill);
    bool submit = QvEmbedBool(request, kQvEmbedSubmit);

    {
        // Opened without a prompt: a login that cannot be read now keeps the
        // request's flags.
        CLockingPtr<CQVSettings::CQVPasscard> login("runPasscard");
        CStringW errText;
        if (g_Settings.GetPasscard(login, errText, item, false, CStringW(), true) && !login.IsNull() &&
            login->HasFieldValues() && (login->GetBlocking() & (1 | 2 | 16))) {
            goFill = false;
            submit = false;
        }
    }

    CStringW discarded;
    return QvGoFill(target.wb, goFill, submit, newWindow ? QV_LOGIN_TARGET_NEW : QV_LOGIN_TARGET_CURRENT, window,
                    item, CStringW(), true, discarded);
}

void QVBrowserEmbedBasicImpl::runForm(const QvEmbedRequest& request)
{
    const RequestBrowser target = FindRequestBrowser(m_realEmbed, request);
    if (!target.browser || !target.wb)
        return;
    QvFillFormsInWindow(target.wb, RequestItem(request), true, QvEmbedBool(request, kQvEmbedFillNonEmptyFields), false,
                        nullptr, true, CStringW(), false, QvEmbedBool(request, kQvEmbedSubmit), false, nullptr, -1);
}

void QVBrowserEmbedBasicImpl::runIdentity(const QvEmbedRequest& request)
{
    const RequestBrowser target = FindRequestBrowser(m_realEmbed, request);
    if (!target.browser || !target.wb)
        return;
    std::map<CStringW, CStringW> instances;
    for (const auto& [group, value] : QvEmbedDictionary(request, kQvEmbedFillingInstances))
        if (const auto* instance = std::get_if<CStringW>(&value))
            instances[CStringW(group.c_str())] = *instance;
    QvFillFormsInWindow(target.wb, RequestItem(request), true, QvEmbedBool(request, kQvEmbedFillNonEmptyFields), false,
                        nullptr, true, CStringW(), false, false, false, instances.empty() ? nullptr : &instances, -1);
}

void QVBrowserEmbedBasicImpl::runUrl(const CStringW& url, QvBrowserWindow* window, bool newTab)
{
    const RequestBrowser target = WindowBrowser(m_realEmbed, window);
    if (target.wb) {
        QvOpenUrl(url, target.wb, newTab);
        return;
    }
    if (IQvScriptObject* js = m_realEmbed.jsObject())
        js->CallWebScriptMethod(u"makeWebBrowser", {QvScriptValue::Text(url)});
}

void QVBrowserEmbedBasicImpl::runSearch(const QvEmbedRequest& request, bool scheduled)
{
    const RequestBrowser target = WindowBrowser(m_realEmbed, QvEmbedWindow(request, kQvEmbedBrowserWindow));
    if (scheduled && (!target.browser || !target.wb))
        return;
    CSearchEngineDescr engine;
    SerializeSearchEngineDescr(engine, QvEmbedDictionary(request, kQvEmbedSearchEngine));
    QvRunSearchEngineURL(engine, QvEmbedString(request, kQvEmbedSearchQuery), false, CStringW(), CStringW(),
                         target.wb);
}

void QVBrowserEmbedBasicImpl::savePasscardInWindow(QvBrowserWindow* window)
{
    const RequestBrowser target = WindowBrowser(m_realEmbed, window);
    if (target.browser && target.wb)
        QvSavePasscardsInWindow(target.wb, false);
}

void QVBrowserEmbedBasicImpl::updateToolbar(QvBrowserWindow* window)
{
    const RequestBrowser target = WindowBrowser(m_realEmbed, window);
    if (target.wb) {
        QVMatchBarUpdate(target.wb, true, true);
        return;
    }
    QvGetBrowserUISink().ToolbarShowNoMatches(window);
}

bool QVBrowserEmbedBasicImpl::getProp(const CStringW& name, CStringW& value)
{
    if (name == u"filler-rules") {
        value = QvGetFillerRulesJS();
        return true;
    }
    if (name == u"filler-localization") {
        value = QvGetFillerLocalizationJS();
        return true;
    }
    return false;
}

void QvFillPasswordIntoPage(IWebBrowserApp* wb, const CStringW& password)
{
    CRefCountingPtr<CFrameSet> set;
    if (wb == nullptr || !QvFindCreateFrameSet(wb, set) || !set)
        return;
    CPasscard login;
    login.AddField(u"Password$", password, QvFieldPassword, 0);
    login.m_bLoaded = 1;
    login.m_bValuesLoaded = 1;
    login.UpdateFieldCounters();
    set->CancelFindFill(true);
    QvFormFillSubmitArgs args;
    args.m_pFrameSet = set;
    args.m_pPasscard = &login;
    args.m_bFillNonemptyFields = true;
    args.m_bSubmit = false;
    QvEnumAllFrames(*set, QvDoFillFormsInFrame, &args, nullptr);
}
