#include "QvCallJS.h"

#include "FFSettings.h"
#include "QvPageScriptJSON.h"
#include "QvProductUrls.h"
#include "QvPrompts.h"
#include "QvTimer.h"
#include "zot-localize.h"

std::atomic<int32_t> g_nExecutingJS{0};

namespace {

/** Raises an atomic counter for its lifetime. */
class CRaise
{
public:
    explicit CRaise(std::atomic<int32_t>& counter) : m_counter(counter) { ++m_counter; }
    ~CRaise() { --m_counter; }
    CRaise(const CRaise&) = delete;
    CRaise& operator=(const CRaise&) = delete;

private:
    std::atomic<int32_t>& m_counter;
};

bool CallSync(IWebBrowserApp* wb, const CStringW& function, const CStringW* argument, CStringW& answer)
{
    if (g_nExecutingJS.load() != 0)
        QV_ASSERT_REPORT(u"g_nExecutingJS==0");
    CRaise executing(g_nExecutingJS);
    CRaise blocking(g_nBlockTimers);
    CQvComQIPtr<IKelvanorJSHost> host(wb);
    if (!host) {
        QV_ASSERT_REPORT(u"pJSHost");
        return false;
    }
    CComVariant arg = argument ? CComVariant(*argument) : CComVariant();
    CComVariant result;
    const HRESULT hr = host->CallJS(function, 0, argument ? &arg : nullptr, nullptr, nullptr, nullptr, nullptr,
                                    &result);
    if (!QvSucceeded(hr) || !result.IsText())
        return false;
    answer = result.Text();
    return true;
}

void CallAsync(IKelvanorJSHost* host, const CStringW& function, const CStringW* argument)
{
    if (!host)
        return;
    CRaise blocking(g_nBlockTimers);
    CComVariant arg = argument ? CComVariant(*argument) : CComVariant();
    host->CallJS(function, 1, argument ? &arg : nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool IsFirefoxHost(IWebBrowserApp* wb)
{
    return wb && QvIsJSBrowser(wb, QV_JSB_FIREFOX);
}

} // namespace

bool QvCallJS(IWebBrowserApp* wb, const CStringW& function, const CStringW& argument, CStringW& answer)
{
    return CallSync(wb, function, &argument, answer);
}

bool QvCallJS(IWebBrowserApp* wb, const CStringW& function, CStringW& answer)
{
    return CallSync(wb, function, nullptr, answer);
}

void QvCallAsyncJS(IWebBrowserApp* wb, const CStringW& function)
{
    CQvComQIPtr<IKelvanorJSHost> host(wb);
    CallAsync(host, function, nullptr);
}

void QvCallAsyncJS(IKelvanorJSHost* host, const CStringW& function)
{
    CallAsync(host, function, nullptr);
}

void QvCallAsyncJS(IWebBrowserApp* wb, const CStringW& function, const CStringW& argument)
{
    CQvComQIPtr<IKelvanorJSHost> host(wb);
    CallAsync(host, function, &argument);
}

void QvCallAsyncJS(IKelvanorJSHost* host, const CStringW& function, const CStringW& argument)
{
    CallAsync(host, function, &argument);
}

void QvCallAsyncJS(IWebBrowserApp* wb, const CStringW& function, const CIdentity* identity, const CPasscard* login,
                   bool bActuallyFill, bool bCountFields, bool bSubmit, bool bFillNonemptyFields,
                   bool bUseEnglishSelectValues)
{
    CQvComQIPtr<IKelvanorJSHost> host(wb);
    if (!host) {
        QV_ASSERT_REPORT(u"pJSHost");
        return;
    }
    const CStringW data = QvMakeFillerDataJSON(identity, login, bActuallyFill, 0, bCountFields, bSubmit,
                                               bFillNonemptyFields, bUseEnglishSelectValues, true);
    CallAsync(host, function, &data);
}

bool QvIsJSBrowser(IWebBrowserApp* wb, int type, CQvComQIPtr<IKelvanorJSHost>* host,
                   CQvComQIPtr<IKelvanorJSHostFirefox>* firefoxHost)
{
    if (!wb)
        return false;
    CQvComQIPtr<IKelvanorJSHost> general(wb);
    CQvComQIPtr<IKelvanorJSHostFirefox> firefox(wb);
    const bool hasGeneral = general, hasFirefox = firefox;
    if (host)
        *host = std::move(general);
    if (firefoxHost)
        *firefoxHost = std::move(firefox);
    switch (type) {
    case QV_JSB_ANY:
        return hasGeneral;
    case QV_JSB_FIREFOX:
        return hasFirefox;
    case QV_JSB_NOTFIREFOX:
        return hasGeneral && !hasFirefox;
    case 3:
    case 4:
    case 5:
    case 6:
        return false;
    default:
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
}

bool QvHaveFormsJS(IHTMLDocument2* document, int& count)
{
    CQvComQIPtr<IWebBrowserApp> wb(document);
    if (!wb) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    CStringW answer;
    if (!QvCallJS(wb, u"HaveForms", answer) || answer == u"false")
        return false;
    if (answer == u"true")
        return true;
    int n = 0;
    for (int i = 0; i < answer.GetLength() && answer[i] >= u'0' && answer[i] <= u'9' && n < 100000000; ++i)
        n = n * 10 + (answer[i] - u'0');
    if (n < 1)
        return false;
    count = n;
    return true;
}

void _QvFindSubmitButton(IHTMLDocument2* document, IWebBrowserApp* wb, QvBrowserWindow* window,
                         const CSubmitFormInfo& info, const CFilledFormList& forms, bool flag,
                         CQvClickButtonCoords& coords)
{
    if (IsFirefoxHost(wb)) {
        CStringW answer;
        if (QvCallJS(wb, u"FindSubmitButton", QvMakeSubmitButtonJSON(info), answer) &&
            QvParseSubmitButtonJSON(answer, coords)) {
            coords.m_pWB = wb;
            coords.m_pWindow = window;
        }
        return;
    }
    QvGetFormFillerService().FindSubmitButton(document, wb, window, info, forms, flag, coords);
}

void _QvClickSubmitButton(CQvClickButtonCoords& coords)
{
    if (IsFirefoxHost(coords.m_pWB)) {
        CStringW unused;
        QvCallJS(coords.m_pWB, u"ClickSubmitButton", unused);
        return;
    }
    QvGetFormFillerService().ClickSubmitButton(coords);
}

CStringW QvGetSubmitErrMsg(int code)
{
    const char16_t* name = nullptr;
    bool withAddress = false;
    switch (code) {
    case CQvClickButtonCoords::resultNoButton:
        name = u"Submitter_FoundNoButton";
        withAddress = true;
        break;
    case CQvClickButtonCoords::resultFilledTwoOrMoreForms:
        name = u"Submitter_FilledTwoOrMoreForms";
        withAddress = true;
        break;
    default:
        if (code != CQvClickButtonCoords::resultFilledNoForms)
            QV_ASSERT_REPORT(u"FALSE");
        name = u"Submitter_FilledNoForms";
        break;
    }
    CStringW text;
    CLocalizedString::StringIdToLocalized(name, text);
    if (withAddress) {
        text += u" ";
        text += kQvSupportEmailAddress;
    }
    return text;
}

void QvShowSubmitErrMsg(int code, QvBrowserWindow* window)
{
    QvErrorBox(QVB_WARNING, window, QvGetSubmitErrMsg(code), nullptr, QV_MB_OK);
}
