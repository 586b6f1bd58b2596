// The page script's messages to the page model: the go-fill exchange
// ("GoFill0", "GoFill1", "GoFill2"), automatic filling, the capture and save
// exchanges, the page icon, the start page and the delayed fill phases;
// and the version report written into the maker's own pages.
#include "FrameManager.h"

#include "FFIdentity.h"
#include "QVSettings.h"
#include "QvAutoSave.h"
#include "QvAccountService.h"
#include "QvBrowserWindow.h"
#include "QvSaveDriver.h"
#include "QvAfx.h"
#include "QvCallJS.h"
#include "QvFillDriver.h"
#include "QvGoFill.h"
#include "QvPageModelLater.h"
#include "QvPageScriptJSON.h"
#include "QvPrompts.h"
#include "QvStartPage.h"
#include "QvVersionReport.h"
#include "zot-hash.h"
#include "zot-localize.h"
#include "zot-trace.h"

namespace {

using CJSONValue = CJSONDocument::CValue;

/** Parses a message's string argument; anything else is reported and gives false. */
bool ParseArgument(const CComVariant& value, ZOT::CZotAutoPtr<CJSONValue>& root)
{
    if (!value.IsText()) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    ZotTermErr err{};
    CStringW errText;
    if (!JSONParse(value.Text(), root, err, errText) || !root) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    return true;
}

/** The frame and document the pending go-fill's dry run went to, and the
 *  request it was sent for. Only that document may answer the exchange; a
 *  request replaced by another program no longer matches it. */
struct GoFillBinding
{
    uint64_t document = 0; // 0: the dry run went nowhere yet
    CStringW url;
    CStringW login;
    uint32_t generation = 0;
};

GoFillBinding& Binding()
{
    // The page model runs on the connector's one thread.
    static GoFillBinding binding;
    return binding;
}

void EndGoFill()
{
    Binding() = GoFillBinding();
    g_Settings.ClearGoFillGlobal();
}

} // namespace

bool CFrameData::AnswersBoundGoFill(const QvGoFillRequest& request, const char16_t* message)
{
    const GoFillBinding& bound = Binding();
    const char16_t* why = nullptr;
    CQvComQIPtr<IHTMLDocument2> document;
    CStringW url;
    if (!request.m_bFill || bound.document == 0)
        why = u"no fill was sent";
    else if (bound.document != m_nDocumentSerial)
        why = u"another frame or document";
    else if (bound.generation != request.m_nGeneration || bound.url != request.m_sUrl ||
             bound.login.CompareNoCase(request.m_Login.m_sName) != 0)
        why = u"another request";
    else if (!IsFrameGoodForFormFilling(document, false) || !QvGetUrlFromDoc(document, url) ||
             !g_Settings.UrlDomainMatch(url, request.m_sUrl))
        why = u"the frame has left the site";
    if (!why)
        return true;
    // Names only: neither the addresses nor anything the message carries.
    ZotTraceW(u"GoFill: %s ignored (%s)\n", message, why);
    return false;
}

bool CFrameData::MayEndGoFill(const char16_t* message)
{
    const QvGoFillRequest request = QvReadGoFillRequest();
    if (!request.m_bFill)
        return true; // nothing pending that another page could take away
    const GoFillBinding& bound = Binding();
    // A binding left by an earlier request does not hold this one.
    const bool bindsThisRequest = bound.document != 0 && bound.generation == request.m_nGeneration &&
                                  bound.url == request.m_sUrl &&
                                  bound.login.CompareNoCase(request.m_Login.m_sName) == 0;
    const char16_t* why = nullptr;
    if (bindsThisRequest) {
        if (bound.document != m_nDocumentSerial)
            why = u"another frame or document";
    } else {
        CQvComQIPtr<IHTMLDocument2> document;
        CStringW url;
        if (!IsFrameGoodForFormFilling(document, false) || !QvGetUrlFromDoc(document, url) ||
            !g_Settings.UrlDomainMatch(url, request.m_sUrl))
            why = u"a frame of another site";
    }
    if (!why)
        return true;
    ZotTraceW(u"GoFill: %s does not end the request (%s)\n", message, why);
    return false;
}

bool CFrameData::CapturedOnOwnSite(const CPasscard& login, const char16_t* message) const
{
    CQvComQIPtr<IHTMLDocument2> document;
    CStringW url;
    if (IsFrameGoodForFormFilling(document, false) && QvGetUrlFromDoc(document, url) && !url.IsEmpty() &&
        g_Settings.UrlDomainMatch(url, login.m_sMatchURL) &&
        (login.m_sGotoURL.IsEmpty() || g_Settings.UrlDomainMatch(url, login.m_sGotoURL)))
        return true;
    // Names only: neither the addresses nor anything of the form.
    ZotTraceW(u"%s: a form naming another site than its frame's ignored\n", message);
    return false;
}

bool QvHasFieldNamed(const CPasscard& login, const char16_t* name)
{
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;)
        if (login.m_lFields.GetNext(pos).m_sName == name)
            return true;
    return false;
}

bool QvHasFieldValued(const CPasscard& login, const char16_t* value)
{
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;)
        if (login.m_lFields.GetNext(pos).m_sValue == value)
            return true;
    return false;
}

// ---- the version report ----------------------------------------------------------------------

bool MatchURLs(const CStringW& lowerUrl, const char16_t* const* table, bool secureOnly)
{
    CStringW rest;
    if (lowerUrl.Left(8) == u"https://")
        rest = lowerUrl.Mid(8);
    else if (lowerUrl.Left(7) == u"http://") {
        if (secureOnly)
            return false;
        rest = lowerUrl.Mid(7);
    } else {
        if (secureOnly)
            return false;
        rest = lowerUrl;
    }
    for (int i = 0; table[i]; ++i) {
        const CStringW entry(table[i]);
        if (rest.Left(entry.GetLength()) == entry)
            return true;
    }
    return false;
}

CStringW MakeQvVerString()
{
    CStringW text;
    // No portable edition is built here, so its flag is always 0.
    text.Format(u"ver=%d-%d-%d|portable=%d|ent=%d|mac=%d", 2, 1, 1, 0, 1, 1);
    return text;
}

CStringW GetQvVerString()
{
    return g_Settings.GetVersionString(CStringW()) + u"\nLoaded plugins:\n" + QvGetLoadedPlugins();
}

CStringW GetQvOnString()
{
    CStringW text;
    text.Format(u"%d.%d.%d", 2, 1, 1);
    return text;
}

void CFrameData::ProcessJSQvVerURL(const CStringW& lowerUrl, const CJSONDocument::CValue* request)
{
    if (!request || !(MatchURLs(lowerUrl, g_szQvVerURLs, true) || MatchURLs(lowerUrl, g_szQvShortVerURLs, true)))
        return;
    auto flag = [request](const char16_t* key) {
        bool on = false;
        return request->GetBool(key, on) && on;
    };
    const bool ver = flag(u"_qv_ver_"), type = flag(u"_qv_type_"), on = flag(u"_qv_on_"),
               descr = flag(u"_qv_computerdescr_");
    if (!(ver || type || on || descr))
        return;
    CPasscard report;
    if (on)
        report.AddField(u"_qv_on_", GetQvOnString(), QvFieldText, 1);
    if (ver)
        report.AddField(u"_qv_ver_", GetQvVerString(), QvFieldText, 1);
    if (type)
        report.AddField(u"_qv_type_", MakeQvVerString(), QvFieldText, 1);
    if (descr)
        report.AddField(u"_qv_computerdescr_", QvGetQVODeviceDescr(), QvFieldText, 1);
    report.m_bLoaded = 1;
    report.m_bValuesLoaded = 1;
    QvCallAsyncJS(m_pWB, u"FillQvVer", nullptr, &report, true, false, false, true, false);
    m_bVersionPageHandled = true;
}

// ---- the message table ----------------------------------------------------------------------------

void CFrameData::OnJSResponce(const CStringW& message, const CComVariant& value, CComVariant* reply)
{
    m_sLastMessage = message;
    m_sLastMessageData = value.IsText() ? value.Text() : CStringW();
    if (!m_pFrameSet)
        return;
    CRefCountingPtr<CFrameSet> set(m_pFrameSet);
    CRefCountingPtr<CFrameData> keep(this);

    if (message == u"Clicked" || message == u"Pressed") {
        g_Settings.EnsureUptodate();
        if (MayEndGoFill(message.GetString()))
            EndGoFill();
    } else if (message == u"GoFill0") {
        OnGoFill0(value);
    } else if (message == u"GoFill1") {
        OnGoFill1(value);
    } else if (message == u"AutoFill") {
        OnAutoFillMessage(value);
    } else if (message == u"FillSubmit") {
    } else if (message == u"EndFillSubmit") {
        ZOT::CZotAutoPtr<CJSONValue> root;
        if (ParseArgument(value, root)) {
            bool autoFill = false, withoutAsking = false, submit = false;
            if (!root->GetBool(u"bAutoFill", autoFill) || !root->GetBool(u"bFillWithoutAsking", withoutAsking) ||
                !root->GetBool(u"bSubmit", submit))
                QV_ASSERT_REPORT(u"bHaveAll");
        }
    } else if (message == u"GoFill2" || message == u"FillFormsInFrame") {
        // A go-fill ends on the report of the frame it was sent to; the fill
        // driver's report ends it from any frame of the request's own site.
        const QvGoFillRequest request = QvReadGoFillRequest();
        if (request.m_bFill && !AnswersBoundGoFill(request, message.GetString())) {
            CQvComQIPtr<IHTMLDocument2> document;
            CStringW url;
            if (message == u"GoFill2" || !IsFrameGoodForFormFilling(document, false) ||
                !QvGetUrlFromDoc(document, url) || !g_Settings.UrlDomainMatch(url, request.m_sUrl))
                return;
        }
        ZOT::CZotAutoPtr<CJSONValue> root;
        if (ParseArgument(value, root)) {
            int frc = 0;
            bool submitted = false;
            if (!root->GetInt(u"m_frc", frc) || (frc >= 5 && !root->GetBool(u"submitted", submitted)))
                QV_ASSERT_REPORT(u"bHaveAll");
        }
        EndGoFill();
    } else if (message == u"AutoSave") {
        OnAutoSaveMessage(value, reply);
    } else if (message == u"SaveForms") {
        OnSaveForms(value);
    } else if (message == u"EndSaveForms") {
        OnEndSaveForms();
    } else if (message == u"SavePasscard" || message == u"SaveBookmark") {
        OnSavePasscard(value, message == u"SaveBookmark");
    } else if (message == u"GetRealUrlFromTab") {
    } else if (message == u"PickupObject") {
        if (MayEndGoFill(message.GetString()))
            EndGoFill();
    } else if (message == u"GetValueByID") {
        ZOT::CZotAutoPtr<CJSONValue> root;
        if (ParseArgument(value, root)) {
            CStringW file, action, text;
            if (!root->GetStr(u"parameters.qvfile$", file) || !root->GetStr(u"parameters.qvaction$", action) ||
                !root->GetStr(u"value", text))
                QV_ASSERT_REPORT(u"bHaveAll");
        }
        if (MayEndGoFill(message.GetString()))
            EndGoFill();
    } else if (message == u"QvStartPage_GetAction") {
        QvDoStartPageAction(set, value.IsText() ? value.Text() : CStringW());
    } else if (message == u"FillFormsInWindow_CallDll") {
        if (!value.IsText()) {
            QV_ASSERT_REPORT(u"FALSE");
            return;
        }
        m_sPendingFillRequest = value.Text();
        set->m_Dispatcher.StartDelayedFill(this, 1);
    } else {
        QV_ASSERT_REPORT(u"FALSE");
    }
}

void CFrameData::OnGoFill0(const CComVariant& value)
{
    CQvComQIPtr<IHTMLDocument2> document;
    if (!IsFrameGoodForFormFilling(document, true))
        return;
    ZOT::CZotAutoPtr<CJSONValue> root;
    if (value.IsText() && !ParseArgument(value, root)) {
        if (MayEndGoFill(u"GoFill0"))
            EndGoFill();
        return;
    }
    CStringW url;
    if (!QvGetUrlFromDoc(document, url) || url.IsEmpty())
        return;
    url.MakeLower();
    const QvPageStatus status = GetPageStatus();
    if (root && !m_bVersionPageHandled)
        ProcessJSQvVerURL(url, root);

    const QvGoFillRequest request = QvReadGoFillRequest();
    if (!request.m_bFill || !g_Settings.UrlDomainMatch(url, request.m_sUrl))
        return; // the request waits for a page of its site
    if (!g_Settings.IsActionAllowedByPolicies(url, GetFrameSetUrl(), 3, request.m_bSubmit ? 2 : 0)) {
        m_bFillBusy = true;
        if (!MayEndGoFill(u"GoFill0"))
            return;
        EndGoFill();
        QvErrorBox(3, m_pFrameSet->GetBrowserWnd(), CLocalizedString(u"Policy_CommandDisabled_Message", u"The command is prohibited by policy"), CLocalizedString(u"FillDlg_FindFill_Title", u"Fill Forms - Kelvanor"));
        return;
    }
    const uint32_t now = QvPageTickCount();
    if (int32_t(now - m_dwStartTick) < 1000) {
        m_nIndex1 = m_nIndex2 = m_nIndex3 = -1;
        ScheduleRecurrentNavigateUpdate(false);
        return;
    }
    if (status == QV_PAGE_INTERACTIVE) {
        int treeSize = -1;
        if (root && !root->GetInt(u"tree_size", treeSize)) {
            if (MayEndGoFill(u"GoFill0"))
                EndGoFill();
            return;
        }
        if (treeSize != m_nLastTreeSize) {
            m_nLastTreeSize = treeSize;
            m_dwTreeChangeTick = now;
            ScheduleRecurrentNavigateUpdate(true);
            return;
        }
        if (now - m_dwTreeChangeTick <= 11999) {
            ScheduleRecurrentNavigateUpdate(true);
            return;
        }
    }
    CQvLockingPtrWithSync<CQVSettings::CQVPasscard> login("GoFill");
    CStringW errText;
    if (!g_Settings.GetPasscard(login, errText, request.m_Login, false, CStringW(), true) || login.IsNull() ||
        login->IsBasicAuth()) {
        EndGoFill();
        return;
    }
    bool submit = request.m_bSubmit;
    if (QvHasFieldNamed(*login, u"LoginTip$") || QvHasFieldValued(*login, u"$AnyValueHere$"))
        submit = false;
    // A dry run: the filler data names the login's fields and kinds, no value.
    CPasscard copy(*login);
    login.Release();
    Binding() = GoFillBinding{m_nDocumentSerial, request.m_sUrl, request.m_Login.m_sName, request.m_nGeneration};
    QvCallAsyncJS(m_pWB, u"GoFill1", nullptr, &copy, false, false, submit, false, false);
}

void CFrameData::OnGoFill1(const CComVariant& value)
{
    const QvGoFillRequest first = QvReadGoFillRequest();
    // Only the frame and document the dry run went to may answer it, and
    // only while it shows the login's site: any other report is a page's own
    // and leaves the request as it is.
    if (!AnswersBoundGoFill(first, u"GoFill1"))
        return;
    ZOT::CZotAutoPtr<CJSONValue> root;
    if (!ParseArgument(value, root)) {
        EndGoFill();
        return;
    }
    {
        CQvLockingPtrWithSync<CQVSettings::CQVPasscard> login("GoFill1");
        CStringW errText;
        if (!g_Settings.GetPasscard(login, errText, first.m_Login, false, CStringW(), false) || login.IsNull()) {
            EndGoFill();
            return;
        }
    }
    int frc = 0, nameNotValue = 0, passwords = 0, unused = 0;
    if (!root->GetInt(u"m_frc", frc) || !root->GetInt(u"m_nFieldsFilled_namenotvalue", nameNotValue) ||
        !root->GetInt(u"m_nFieldsFilled_passwords", passwords) || !root->GetInt(u"m_nFieldsFilled_unused", unused)) {
        EndGoFill();
        return;
    }
    if (frc < 5)
        return; // too weak a match: the request waits for a better page
    const QvGoFillRequest request = QvReadGoFillRequest();
    if (!request.m_bFill) {
        QV_ASSERT_REPORT(u"bGoFill");
        EndGoFill();
        return;
    }
    CQvLockingPtrWithSync<CQVSettings::CQVPasscard> opened("GoFill1");
    CStringW errText;
    QvBrowserWindow* window = m_pFrameSet->GetBrowserWnd();
    if (g_Settings.UpdatePasscard(opened, errText, window, 0, true, request.m_Login, CStringW()) != S_OK ||
        opened.IsNull()) {
        EndGoFill();
        return;
    }
    bool submit = request.m_bSubmit;
    CPasscard copy(*opened);
    opened.Release();
    // The item-password prompt may have let the page move on meanwhile.
    if (!AnswersBoundGoFill(QvReadGoFillRequest(), u"GoFill1"))
        return;
    if (QvHasFieldNamed(copy, u"LoginTip$")) {
        m_pFrameSet->ShowPasscardTip(request.m_Login);
        submit = false;
    } else if (QvHasFieldValued(copy, u"$AnyValueHere$")) {
        submit = false;
    }
    QvCallAsyncJS(m_pWB, u"GoFill2", nullptr, &copy, true, false, submit, true, false);
}

void CFrameData::OnAutoFillMessage(const CComVariant& value)
{
    ZOT::CZotAutoPtr<CJSONValue> root;
    if (!ParseArgument(value, root))
        return;
    const ZOT::CAutoPtrList<CJSONValue>* fields = nullptr;
    if (!root->GetArrayElementsList(u"fields", fields) || !fields) {
        QV_ASSERT_REPORT(u"bHaveAll");
        return;
    }
    int count = 0, passwords = 0;
    for (POSITION pos = fields->GetHeadPosition(); pos;) {
        const CJSONValue* field = fields->GetNext(pos);
        ++count;
        CStringW type;
        if (!field || !field->GetStr(u"sType", type)) {
            QV_ASSERT_REPORT(u"bHaveAll");
            continue;
        }
        if (type == u"password")
            ++passwords;
    }
    if (count == 0)
        return;
    CQvComQIPtr<IHTMLDocument2> document;
    if (!IsFrameGoodForFormFilling(document, false))
        return;
    CStringW url;
    if (!QvGetUrlFromDoc(document, url) || url.IsEmpty())
        return;
    url.MakeLower();
    AutoFill(true, true, !g_Settings.GetConfirmAutoFillEnable(), false, false, document, false, count, 0, passwords,
             url);
}

void CFrameData::OnAutoSaveMessage(const CComVariant& value, CComVariant* reply)
{
    CPasscard login;
    bool forcedSave = false, pressKey = false;
    CStringW navigated, title, icon;
    if (!value.IsText() ||
        !QvCreateFillerDataFromJSON(value.Text(), login, forcedSave, pressKey, navigated, title, icon, nullptr)) {
        QV_ASSERT_REPORT(u"FALSE");
        if (MayEndGoFill(u"AutoSave"))
            EndGoFill();
        return;
    }
    // A frame offers logins of its own site only.
    if (!CapturedOnOwnSite(login, u"AutoSave"))
        return;
    CFrameSet* set = m_pFrameSet;
    set->m_CapturedPasscard = login;
    set->m_bCapturePending = true;
    set->m_sCapturedTitle = title;
    set->m_sCapturedNavigatedUrl = navigated;
    set->m_bForcedSave = false;
    if (forcedSave)
        set->m_bForcedSave = pressKey ? g_Settings.GetAutoSaveShiftEnterEnable() != 0
                                      : g_Settings.GetAutoSaveAltClickEnable() != 0;
    if ((g_Settings.GetEffectiveAutoSave(false) || set->m_bForcedSave) &&
        (set->m_bForcedSave || !AreAutoFunctionsDisabled())) {
        set->m_bAutoSaveSuppressed = false;
        set->m_sPageIconUrl = icon;
        if (QvAutoSave(set) && reply)
            *reply = CComVariant(u"cancel");
        if (MayEndGoFill(u"AutoSave"))
            EndGoFill();
    }
}

void CFrameData::OnSaveForms(const CComVariant& value)
{
    CPasscard login;
    bool forcedSave = false, pressKey = false;
    CStringW navigated, title, icon;
    if (value.IsText() &&
        QvCreateFillerDataFromJSON(value.Text(), login, forcedSave, pressKey, navigated, title, icon, nullptr)) {
        CFrameSet* set = m_pFrameSet;
        if (!set->m_pSaveArgs) {
            set->m_pSaveArgs = std::make_unique<QvSavePassArgs>();
            set->m_pSaveArgs->m_pWindow = set->GetBrowserWnd();
            set->m_pSaveArgs->m_sUrl = QvFrameSetUrl(set->GetWB());
        }
        // Only a frame whose form is taken gives the icon that the saved logins show:
        // a frame of another site must not dress them in its own.
        CQvComQIPtr<IHTMLDocument2> document;
        if (IsFrameGoodForFormFilling(document, false) && CapturedOnOwnSite(login, u"SaveForms")) {
            set->m_sPageIconUrl = icon;
            QvAddPasscardToSave(document, login, title, *set->m_pSaveArgs);
        }
    }
    QvCallAsyncJS(m_pWB, u"SaveNextUnsavedFrame");
}

void CFrameData::OnEndSaveForms()
{
    CFrameSet* set = m_pFrameSet;
    // The run ends here whatever happens: its arguments are the frame set's no more.
    std::unique_ptr<QvSavePassArgs> collected = std::move(set->m_pSaveArgs);
    CQvComQIPtr<IHTMLDocument2> document;
    if (collected && IsFrameGoodForFormFilling(document, false))
        QvShowSavePassDlgForCollectedPasscards(document, *collected, collected->m_pWindow);
}

void CFrameData::OnSavePasscard(const CComVariant& value, bool bookmark)
{
    ZOT::CZotAutoPtr<CJSONValue> root;
    if (value.IsText() && ParseArgument(value, root)) {
        const ZOT::CAutoPtrList<CJSONValue>* bytes = nullptr;
        CStringW mime;
        bool good = root->GetArrayElementsList(u"favIconData", bytes) && bytes && root->GetStr(u"favIconMimeType", mime) &&
                    !mime.IsEmpty();
        std::vector<unsigned char> data;
        if (good) {
            for (POSITION pos = bytes->GetHeadPosition(); pos && good;) {
                const CJSONValue* element = bytes->GetNext(pos);
                long long n = -1;
                good = element && element->IsNumber() && !element->IsFloat() && element->GetInt(n) && n >= 0 &&
                       n <= 255;
                if (good)
                    data.push_back((unsigned char)n);
            }
        }
        if (good && !data.empty()) {
            const CStringA base64 = ZotBase64EncodeBinary(data.data(), int(data.size()), false);
            m_pFrameSet->m_sPageIconUrl = u"data:image/" + mime + u";base64," + CStringW(base64);
        } else {
            m_pFrameSet->m_sPageIconUrl.Empty();
        }
    }
    QvSavePasscardsInWindow(m_pFrameSet->GetWB(), bookmark);
}

// ---- the delayed fill phases ---------------------------------------------------------------------

void CFrameData::FillFormsInWindow_Delayed()
{
    ++m_nDelayedFills;
    if (m_sPendingFillRequest.IsEmpty())
        return;
    CComVariant text(m_sPendingFillRequest);
    m_sPendingFillRequest.Empty();
    ZOT::CZotAutoPtr<CJSONValue> root;
    if (!ParseArgument(text, root))
        return;
    CStringW phase;
    if (!root->GetStr(u"phase", phase))
        return;
    const CJSONValue* argsValue = nullptr;
    if (!root->GetObj(u"args", argsValue))
        argsValue = nullptr;
    QvRunBoundFillPhase(*this, phase, argsValue);
}
