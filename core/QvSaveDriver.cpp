#include "QvSaveDriver.h"

#include "FrameManager.h"
#include "QVSettings.h"
#include "QvAfx.h"
#include "QvAutoSave.h"
#include "QvBrowserWindow.h"
#include "QvCallJS.h"
#include "QvFillDriver.h"
#include "QvGoFill.h"
#include "QvPageScriptJSON.h"
#include "QvPrompts.h"
#include "zot-localize.h"

namespace {

const char16_t kNoBrowser[] = u"No Web Browser found";
const char16_t kNoUrl[] = u"No URL in the document";

void ShowError(QvBrowserWindow* window, const char16_t* name, const char16_t* english)
{
    QvErrorBox(4, window, CLocalizedString(name, english));
}

} // namespace

bool QvSavePasscardsInWindow(IWebBrowserApp* wb, bool bookmark)
{
    if (!wb) {
        ShowError(nullptr, u"IDS_NO_WEB_BROWSER", kNoBrowser);
        return false;
    }
    QvBrowserWindow* window = QvGetWndFromWB(wb);
    if (g_Settings.GetDisableSaveForms() || g_Settings.OptNoPasscards())
        return false;
    CRefCountingPtr<CFrameSet> set;
    if (!QvCancelAutoFill(wb, set) || !set) {
        ShowError(window, u"IDS_NO_WEB_BROWSER", kNoBrowser);
        return false;
    }
    int32_t idle = 0;
    if (!set->m_nSaveInProgress.compare_exchange_strong(idle, 1))
        return false;
    struct CLower
    {
        std::atomic<int32_t>& counter;
        ~CLower() { --counter; }
    } lower{set->m_nSaveInProgress};

    CQvComQIPtr<IDispatch> dispatch;
    if (!QvSucceeded(wb->get_Document(&dispatch)) || !dispatch) {
        ShowError(window, u"IDS_NO_DOCUMENT", u"No document. Wait until page fully loads.");
        return false;
    }
    CQvComQIPtr<IHTMLDocument2> document(dispatch);
    if (!document) {
        ShowError(window, u"IDS_NOT_HTML_DOCUMENT", u"This is not an HTML document");
        return false;
    }
    CStringW url;
    if (!QvGetUrlFromDoc(document, url) || url.IsEmpty()) {
        ShowError(window, u"IDS_NO_URL_IN_DOCUMENT", kNoUrl);
        return false;
    }
    if (!g_Settings.IsActionAllowedByPolicies(url, set->m_sTopReferrer, 1, 0))
        return false;

    QvSavePassArgs args;
    args.m_pWindow = window;
    args.m_sUrl = url;
    if (QvIsJSBrowser(wb, QV_JSB_NOTFIREFOX)) {
        // A second request during a run reuses its arguments and only asks
        // the script to collect again.
        if (!set->m_pSaveArgs) {
            set->m_pSaveArgs = std::make_unique<QvSavePassArgs>();
            set->m_pSaveArgs->m_pWindow = window;
            set->m_pSaveArgs->m_sUrl = url;
        }
        QvCallAsyncJS(wb, u"SaveFormsInWindow");
    } else if (bookmark) {
        CPasscard login;
        CStringW name;
        if (QvSavePasscardInFrame(document, args, login, name) == 1)
            QvShowSavePasscardDlg(login, name, false, window);
    } else {
        QvEnumAllFrames(*set, QvSaveFormsInFrame, &args, nullptr);
        QvShowSavePassDlgForCollectedPasscards(document, args, window);
    }
    return true;
}

int QvSavePasscardInFrame(IHTMLDocument2* document, QvSavePassArgs& args, CPasscard& login, CStringW& name)
{
    name.Empty();
    // Without the synchronous script the form filler reads the elements,
    // which no document offers here: the login stays without fields.
    if (CQvComQIPtr<IKelvanorJSHostFirefox>(document))
        QvSavePasscardFromDocJS(document, login, name);
    login.m_sGotoURL = args.m_sUrl;
    CStringW url;
    if (!QvGetUrlFromDoc(document, url) || url.IsEmpty()) {
        ShowError(args.m_pWindow, u"IDS_NO_URL_IN_DOCUMENT", kNoUrl);
        return 2;
    }
    login.m_sMatchURL = url;
    auto saved = args.m_saved.find(document);
    if (saved != args.m_saved.end())
        name = saved->second.second;
    if (name.IsEmpty())
        document->get_title(&name);
    QvCollectFramesURLsToSave(document, login);
    login.m_bNamesLoaded = login.m_bValuesLoaded = login.m_bLoaded = 1;
    return 1;
}

bool QvSavePasscardFromDocJS(IHTMLDocument2* document, CPasscard& login, CStringW& name)
{
    CQvComQIPtr<IWebBrowserApp> wb(document);
    CStringW answer;
    if (!wb || !QvCallJS(wb, u"SaveForms", answer))
        return false;
    bool forcedSave = false, pressKey = false;
    CStringW navigated, icon;
    return QvCreateFillerDataFromJSON(answer, login, forcedSave, pressKey, navigated, name, icon, nullptr);
}

bool QvCollectFramesURLsToSave(IHTMLDocument2*, CPasscard& login)
{
    login.m_mapFrameIndexByName.RemoveAll();
    login.m_mapFrameUrlByIndex.RemoveAll();
    // The frame element that holds a sub-frame's document is found through
    // the top document's element collection, which no document offers here.
    return false;
}

void QvAddPasscardToSave(IHTMLDocument2* document, const CPasscard& login, const CStringW& name,
                         QvSavePassArgs& args)
{
    if (args.m_saved.find(document) == args.m_saved.end())
        args.m_aHeld.emplace_back(document);
    args.m_saved[document] = {login, name};
    bool entered = false, values = false;
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = login.m_lFields.GetNext(pos);
        entered = entered || !field.m_bDefaultValue;
        values = values || !field.m_sValue.IsEmpty();
    }
    auto add = [document](std::vector<CQvComQIPtr<IHTMLDocument2>>& list) {
        for (const auto& d : list)
            if (static_cast<IHTMLDocument2*>(d) == document)
                return;
        list.emplace_back(document);
    };
    if (entered)
        add(args.m_aDocsEntered);
    if (values)
        add(args.m_aDocsValues);
}

void QvSaveFormsInFrame(CFrameData& frame, QvSelectionInfo&, void* data)
{
    QvSavePassArgs& args = *static_cast<QvSavePassArgs*>(data);
    CQvComQIPtr<IHTMLDocument2> document;
    if (!frame.IsFrameGoodForFormFilling(document, false))
        return;
    CPasscard login;
    CStringW name;
    if (QvSavePasscardInFrame(document, args, login, name) == 1)
        QvAddPasscardToSave(document, login, name, args);
}

int QvShowSavePassDlgForCollectedPasscards(IHTMLDocument2* document, QvSavePassArgs& args, QvBrowserWindow* window)
{
    const std::vector<CQvComQIPtr<IHTMLDocument2>>& list =
        !args.m_aDocsEntered.empty() ? args.m_aDocsEntered : args.m_aDocsValues;
    if (list.size() > 1) {
        CStringW count;
        count.Format(u"%d", int(list.size()));
        QvErrorBox(3, window,
                   CLocalizedString(u"IDS_SAVE_FRAMES_WARNING",
                                    u"There are %1 frames with filled forms on this web page. Forms from each frame "
                                    u"will be saved to a separate Passcard",
                                    count));
    }
    for (const auto& doc : list) {
        auto saved = args.m_saved.find(static_cast<IHTMLDocument2*>(doc));
        CPasscard login;
        CStringW name;
        if (saved == args.m_saved.end()) {
            QV_ASSERT_REPORT(u"pPair!=NULL");
        } else {
            login = saved->second.first;
            name = saved->second.second;
        }
        if (!args.m_icon.IsEmpty())
            login.SetIcon(args.m_icon);
        if (QvShowSavePasscardDlg(login, name, false, args.m_pWindow) != 1)
            break;
    }
    if (list.empty() && document) {
        CPasscard login;
        CStringW name;
        if (QvSavePasscardInFrame(document, args, login, name) == 1) {
            if (!args.m_icon.IsEmpty())
                login.SetIcon(args.m_icon);
            QvShowSavePasscardDlg(login, name, false, args.m_pWindow);
        }
    }
    return 1;
}

int QvShowSavePasscardDlg(const CPasscard& login, const CStringW& name, bool, QvBrowserWindow* window)
{
    CSavePassDlgData data(login);
    data.m_sItemName = name;
    data.m_nKind = 1;
    return QVDoModalSavePassDlg(data, window);
}
