// The go-fill engine of the synchronous road: for one frame whose document
// has loaded, decides whether the pending go-fill request or the multistep
// login in progress fills it now, later or not at all, and otherwise hands
// the page to the automatic filling.
#include "FrameManager.h"

#include "QVSettings.h"
#include "QvAfx.h"
#include "QvAccountService.h"
#include "QvCallJS.h"
#include "QvAutoFill.h"
#include "QvFillDriver.h"
#include "QvPasscardMatch.h"
#include "QvGoFill.h"
#include "QvPageModelLater.h"
#include "QvVersionReport.h"
#include "zot-trace.h"

namespace {

/** The fields with a value that the filler would put into the page (special
 *  fields such as the stored submit control end with "$" and do not count). */
int FieldsWithValues(const CPasscard& login)
{
    int n = 0;
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = login.m_lFields.GetNext(pos);
        if (!field.m_sValue.IsEmpty() && field.m_sName.Right(1) != u"$")
            ++n;
    }
    return n;
}

/** Whether the page has forms; through the page script also the size of its
 *  tree (the script's form count), when the script gives one. */
bool PageHasForms(IHTMLDocument2* document, IWebBrowserApp* wb, int64_t& treeSize)
{
    if (CQvComQIPtr<IKelvanorJSHostFirefox>(document) || QvIsJSBrowser(wb, QV_JSB_FIREFOX)) {
        int count = 0;
        const bool haveForms = QvHaveFormsJS(document, count);
        if (count >= 1)
            treeSize = count;
        return haveForms;
    }
    CQvComQIPtr<IHTMLElementCollection> all;
    return QvSucceeded(document->get_all(&all)) && all;
}

/** Whether the login does nothing but press its stored submit control (no
 *  values to fill), which a page without forms can still take. */
bool OnlySubmits(const CQvObjectName& name)
{
    CLockingPtr<CQVSettings::CQVPasscard> login("FindFillSubmit");
    CStringW errText;
    CSubmitFormInfo control;
    return g_Settings.GetPasscard(login, errText, name, false, CStringW(), true) && !login.IsNull() &&
           (login->HasFieldValues() || login->GetExecuteOnly()) && FieldsWithValues(*login) == 0 &&
           login->GetButtonToClick(control);
}

enum class QvStepChoice
{
    Chosen,      // one candidate fits the page
    None,        // no candidate: the page goes to the automatic filling
    NotYet,      // several fit a page still loading: look again later
    UserChooses, // several fit equally well
};

/** Picks the next step of the multistep login in progress among its
 *  candidates: the one that fits the page, or among several the only one
 *  that fits fully past the first rank. When none fits the multistep login
 *  ends. */
QvStepChoice ChooseMultistepStep(CFrameSet& set, IHTMLDocument2* document, bool bAutoFill, QvPageStatus status,
                                 CQvObjectName& chosen)
{
    if (!set.m_bMultistepFill)
        return QvStepChoice::None;
    CPasscardMatchList ranked;
    int nameNotValue = 0, named = 0, passwords = 0, blocking = 0, alsoFilling = 0;
    bool locked = false;
    QvFindPasscardToFill(document, ranked, bAutoFill, false, false, false, true, true, &set.m_aMultistepCandidates,
                         nameNotValue, named, passwords, blocking, alsoFilling, locked);
    if (ranked.GetCount() == 1) {
        chosen = ranked.GetHead().m_Name;
        return QvStepChoice::Chosen;
    }
    if (status == QV_PAGE_INTERACTIVE)
        return QvStepChoice::NotYet;
    if (ranked.GetCount() == 0) {
        set.CancelMultistepLogin();
        return QvStepChoice::None;
    }
    int good = 0;
    for (POSITION pos = ranked.GetUnsorted().GetStartPosition(); pos;) {
        CQvObjectName name;
        CPasscardMatch r;
        ranked.GetUnsorted().GetNextAssoc(pos, name, r);
        if (r.m_nScore == 21 && r.m_nRank > 1) {
            ++good;
            chosen = r.m_Name;
        }
    }
    if (good == 0) {
        set.CancelMultistepLogin();
        return QvStepChoice::None;
    }
    return good > 1 ? QvStepChoice::UserChooses : QvStepChoice::Chosen;
}

enum class QvLoginCopy
{
    Copied,
    Missing,   // not there or not readable
    Cancelled, // the user cancelled the item-password prompt
};

/** Copies the chosen login into login. A step of a multistep login is opened
 *  as for a change (its item password may be asked for); a requested login
 *  is only read. Each lock is held only while the login is copied. */
QvLoginCopy CopyChosenLogin(CFrameSet& set, bool inMultistep, const CQvObjectName& chosen, CPasscard& login)
{
    CStringW errText;
    if (inMultistep) {
        CQvLockingPtrWithSync<CQVSettings::CQVPasscard> opened("FindFillSubmit");
        const HRESULT hr =
            g_Settings.UpdatePasscard(opened, errText, set.GetBrowserWnd(), 0, true, chosen, CStringW());
        if (hr > 0)
            return QvLoginCopy::Cancelled;
        if (hr != S_OK || opened.IsNull())
            return QvLoginCopy::Missing;
        login = *opened;
        return QvLoginCopy::Copied;
    }
    CLockingPtr<CQVSettings::CQVPasscard> held("FindFillSubmit");
    if (!g_Settings.GetPasscard(held, errText, chosen, false, CStringW(), true) || held.IsNull())
        return QvLoginCopy::Missing;
    login = *held;
    return QvLoginCopy::Copied;
}

/** The request that started a multistep login no longer marks a start once
 *  its first step is filled. */
void ClearMultistepStart()
{
    CQvDoubleLock lock("InitiateMultistepLogin", g_csLocalDataAccess, g_SharedDataMutex);
    signed char f = 0, s = 0, m = 0;
    CStringW u;
    g_Settings.GetGoFillGlobal(f, s, m, u);
    if (m)
        g_Settings.UpdateGoFillGlobal(f, s, 0, u);
}

/** After a step is filled: the steps that may follow it become the
 *  candidates of the next page (starts: the step began the login). */
void MoveMultistepLoginOn(CFrameSet& set, bool starts, const CQvObjectName& filled)
{
    if (starts)
        ClearMultistepStart();
    CQvObjectNameArray after;
    if (g_Settings.GetMultiStepLoginInfo(filled, nullptr, nullptr, nullptr, &after)) {
        set.SetMultistepExecutionState(starts, filled, after);
    } else {
        QV_ASSERT_REPORT(u"FALSE");
        set.CancelMultistepLogin();
    }
}

} // namespace

/** What the go-fill request, or the multistep login in progress, asks of a page. */
struct CFrameData::GoFillIntent
{
    QvGoFillRequest request;
    bool submit = false;      // submit after filling
    bool multistep = false;   // a multistep login starts with the request or is in progress
    bool inMultistep = false; // a multistep login is in progress (not started by this request)
    bool matches = false;     // a fill is asked for and the page is at one of its addresses
};

void CFrameData::CountFields(IHTMLDocument2* document, int& fillable, int& visibleFillable, int& text,
                             int& textarea, int& passwords)
{
    fillable = visibleFillable = text = textarea = passwords = 0;
    CFormFillerData result;
    result.m_bCountFields = true;
    if (!QvFillDocument(result, document, false, true, false))
        return;
    fillable = result.m_nFieldsCounted_fillable;
    visibleFillable = result.m_nFieldsCounted_visible_fillable;
    text = result.m_nFieldsCounted_text;
    textarea = result.m_nFieldsCounted_textarea;
    passwords = result.m_nFieldsCounted_passwords;
}

bool CFrameData::ProcessQvVerURL(IHTMLDocument2* document, const CStringW& lowerUrl, int fillable, int textarea)
{
    CPasscard report;
    bool fillInvisible = false;
    if ((fillable > 0 || textarea > 0) && MatchURLs(lowerUrl, g_szQvVerURLs, true)) {
        report.AddField(u"_qv_ver_", GetQvVerString(), QvFieldText, 1);
        report.AddField(u"_qv_type_", MakeQvVerString(), QvFieldText, 1);
        report.AddField(u"_qv_computerdescr_", QvGetQVODeviceDescr(), QvFieldText, 1);
    } else if (fillable > 0 && MatchURLs(lowerUrl, g_szQvShortVerURLs, true)) {
        report.AddField(u"_qv_on_", GetQvOnString(), QvFieldText, 1);
        report.AddField(u"_qv_type_", MakeQvVerString(), QvFieldText, 1);
        report.AddField(u"_qv_computerdescr_", QvGetQVODeviceDescr(), QvFieldText, 1);
        fillInvisible = true;
    } else {
        return false;
    }
    report.m_bLoaded = 1;
    report.m_bValuesLoaded = 1;
    CFormFillerData result;
    result.m_pPasscard = &report;
    if (!QvFillDocument(result, document, true, fillInvisible, false) ||
        result.m_nFieldsFilled_namenotvalue < 1)
        return false;
    m_bVersionPageHandled = true;
    return true;
}

int CFrameData::FindFillSubmit(bool bAutoFill, bool bTimed, bool bFillWithoutAsking, bool bSubmit)
{
    CFrameSet* set = m_pFrameSet;
    if (!set)
        return 0;
    CRefCountingPtr<CFrameSet> keep(set);
    CQvComQIPtr<IHTMLDocument2> document;
    CStringW url;
    if (!IsFrameGoodForFormFilling(document, true) || !QvGetUrlFromDoc(document, url))
        return 2;
    url.MakeLower();
    ZotMiniTrace(u"FS:\n", u"FS: t=%p u=%s pd=%p af=%d fwa=%d sb=%d\n", static_cast<void*>(this), url.GetString(),
                 static_cast<void*>(static_cast<IHTMLDocument2*>(document)), int(bAutoFill), int(bFillWithoutAsking),
                 int(bSubmit));
    const QvPageStatus status = GetPageStatus();

    int64_t treeSize = -1;
    const bool haveForms = PageHasForms(document, m_pWB, treeSize);
    const GoFillIntent intent = ReadGoFillIntent(*set, url);
    const bool goFill = bAutoFill && intent.matches;

    const uint32_t now = QvPageTickCount();
    if (goFill && bTimed && now - m_dwStartTick <= 999) {
        ForgetFieldCounts();
        return 1;
    }

    bool submitOnly = false;
    if (!intent.multistep && !haveForms) {
        if (!intent.matches || !intent.submit || !OnlySubmits(intent.request.m_Login))
            return 2;
        submitOnly = true;
    }

    int fillable = 0, visibleFillable = 0, text = 0, textarea = 0, passwords = 0;
    CountFields(document, fillable, visibleFillable, text, textarea, passwords);
    if (!m_bVersionPageHandled)
        ProcessQvVerURL(document, url, fillable, textarea);
    if (fillable == 0 && !intent.multistep && !submitOnly)
        return 2;

    int result = 0;
    if (goFill && GoFill(document, *set, url, status, treeSize, now, intent, bAutoFill, result))
        return result;

    // The automatic filling.
    if (bTimed && status == QV_PAGE_INTERACTIVE && visibleFillable == m_nIndex1)
        return 2;
    m_nIndex1 = visibleFillable;
    m_nIndex2 = text;
    m_nIndex3 = passwords;
    if (visibleFillable == 0)
        return 2;
    // A frame of another site than the multistep login's (an advert, a
    // foreign frame of the step's page) is not the step: it leaves the
    // tab's step pending for the page it belongs to.
    if (status != QV_PAGE_INTERACTIVE && (!intent.inMultistep || intent.matches))
        set->m_bMultistepFill = set->m_bMultistepSubmit = false;
    return AutoFill(bAutoFill, bTimed, bFillWithoutAsking, bSubmit, false, document, status == QV_PAGE_INTERACTIVE,
                    visibleFillable, 0, passwords, url);
}

CFrameData::GoFillIntent CFrameData::ReadGoFillIntent(CFrameSet& set, const CStringW& url)
{
    GoFillIntent intent;
    intent.request = QvReadGoFillRequest();
    const QvGoFillRequest& request = intent.request;
    bool fill = request.m_bFill;
    intent.submit = request.m_bSubmit;
    ZOT::CZotArray<CStringW> domains;
    domains.Add(request.m_sUrl);
    if (request.m_bPending) {
        // A newly opened login replaces whatever multistep login this tab
        // was still running: its remaining steps must not fill the new site.
        set.CancelMultistepLogin();
        intent.multistep = true;
    } else if (set.m_bMultistepActive) {
        fill = set.m_bMultistepFill;
        intent.submit = set.m_bMultistepSubmit;
        domains.RemoveAll();
        for (const ZOT::CZotArray<CStringW>* list : {&set.m_aMultistepUrls1, &set.m_aMultistepUrls2})
            for (size_t i = 0; i < list->GetCount(); ++i)
                if (!(*list)[i].IsEmpty())
                    domains.Add((*list)[i]);
        intent.multistep = true;
    }
    intent.inMultistep = set.m_bMultistepActive && !request.m_bPending;
    intent.matches = fill && !domains.IsEmpty() && g_Settings.UrlDomainMatch(domains, url);
    return intent;
}

bool CFrameData::IsTreeStable(QvPageStatus status, int64_t treeSize, uint32_t now)
{
    if (status != QV_PAGE_INTERACTIVE)
        return status == QV_PAGE_COMPLETE;
    if (treeSize != m_nLastTreeSize) {
        m_nLastTreeSize = treeSize;
        m_dwTreeChangeTick = now;
    }
    return now - m_dwTreeChangeTick > 11999;
}

bool CFrameData::GoFill(IHTMLDocument2* document, CFrameSet& set, const CStringW& url, QvPageStatus status,
                        int64_t treeSize, uint32_t now, const GoFillIntent& intent, bool bAutoFill, int& result)
{
    if (!g_Settings.IsActionAllowedByPolicies(url, GetFrameSetUrl(), 3, intent.submit ? 2 : 0)) {
        m_bFillBusy = true;
        g_Settings.ClearGoFillGlobal();
        result = 4;
        return true;
    }
    if (!IsTreeStable(status, treeSize, now))
        return false;

    CQvObjectName chosen;
    if (!intent.inMultistep) {
        chosen = intent.request.m_Login;
    } else {
        switch (ChooseMultistepStep(set, document, bAutoFill, status, chosen)) {
        case QvStepChoice::Chosen:
            break;
        case QvStepChoice::None:
            return false;
        case QvStepChoice::NotYet:
            ForgetFieldCounts();
            result = 4;
            return true;
        case QvStepChoice::UserChooses:
            result = 7;
            return true;
        }
    }

    CPasscard login;
    switch (CopyChosenLogin(set, intent.inMultistep, chosen, login)) {
    case QvLoginCopy::Copied:
        break;
    case QvLoginCopy::Cancelled:
        result = 0;
        return true;
    case QvLoginCopy::Missing:
        if (status != QV_PAGE_INTERACTIVE)
            return false;
        ForgetFieldCounts();
        result = 4;
        return true;
    }
    if ((!login.HasFieldNames() && !login.GetExecuteOnly()) || login.IsBasicAuth())
        return false;

    int nameNotValue = 0, named = 0, passwords = 0, unfilled = 0;
    const int score = QvTryFillFromPasscard(document, login, false, false, intent.inMultistep, true, nameNotValue,
                                            named, passwords, unfilled);
    if (status == QV_PAGE_INTERACTIVE && score <= 1)
        return false;
    if (status != QV_PAGE_INTERACTIVE && score <= 0) {
        result = 4;
        return true;
    }
    return FillChosenLogin(document, set, login, chosen, intent, result);
}

bool CFrameData::FillChosenLogin(IHTMLDocument2* document, CFrameSet& set, const CPasscard& login,
                                 const CQvObjectName& chosen, const GoFillIntent& intent, int& result)
{
    bool showTip = false;
    bool doSubmit = intent.submit;
    if (QvHasFieldNamed(login, u"LoginTip$")) {
        doSubmit = false;
        showTip = true;
    } else if (QvHasFieldValued(login, u"$AnyValueHere$")) {
        doSubmit = false;
    }
    g_Settings.ClearGoFillGlobal();
    // Its change scope lasts until the submit is done; only the lock goes
    // before the page is filled.
    CQvLockingPtrWithSync<CQVSettings::CQVPasscard> full("FindFillSubmit");
    CStringW fillErr;
    CPasscard toFill(login);
    if (g_Settings.UpdatePasscard(full, fillErr, set.GetBrowserWnd(), 0, true, chosen, CStringW()) == S_OK &&
        !full.IsNull())
        toFill = *full;
    full.Release();
    CFormFillerData filled;
    filled.m_pPasscard = &toFill;
    QvFillDocument(filled, document, true, true, false);
    if (doSubmit && filled.m_frc == 7)
        QvDoAfterFillBeforeSubmit(document);
    const bool done = showTip || FieldsWithValues(toFill) == 0 || filled.m_frc == 5 || filled.m_frc == 7;
    if (showTip)
        set.ShowPasscardTip(chosen);
    if (!done)
        return false;
    result = SubmitFilledLogin(document, set, toFill, filled, chosen, doSubmit, intent);
    return true;
}

int CFrameData::SubmitFilledLogin(IHTMLDocument2* document, CFrameSet& set, const CPasscard& login,
                                  const CFormFillerData& filled, const CQvObjectName& chosen, bool doSubmit,
                                  const GoFillIntent& intent)
{
    CQvClickButtonCoords coords;
    if (doSubmit) {
        CSubmitFormInfo info;
        login.GetButtonToClick(info);
        _QvFindSubmitButton(document, m_pWB, set.GetBrowserWnd(), info, filled.m_lFilledForms, false, coords);
        if (!coords.m_pElement && !coords.m_bToEnter && coords.m_nSubmitButtonsFound <= 0)
            return 1; // filled, but nothing to submit it with
    }
    m_bFillBusy = true;
    if (intent.request.m_bPending || intent.inMultistep)
        MoveMultistepLoginOn(set, intent.request.m_bPending, chosen);
    CQvComQIPtr<IHTMLDocument2> still;
    if (doSubmit && IsFrameGoodForFormFilling(still, true))
        _QvClickSubmitButton(coords);
    return 7;
}

bool QvCheckAndRestoreFrameURLFromPasscard(IWebBrowserApp* wb)
{
    if (!wb)
        return false;
    const QvGoFillRequest request = QvReadGoFillRequest();
    if (request.m_sUrl.IsEmpty() || request.m_Login.m_sName.IsEmpty())
        return false;
    CLockingPtr<CQVSettings::CQVPasscard> login("QvCheckAndRestoreFrameURLFromPasscard");
    CStringW errText;
    if (!g_Settings.GetPasscard(login, errText, request.m_Login, false, CStringW(), true) || login.IsNull())
        return false;
    if (!(login->HasFieldValues() || login->GetExecuteOnly()) || login->m_mapFrameUrlByIndex.IsEmpty())
        return false;
    // The document interfaces of this platform give no frames collection, so
    // no frame's entry in the top document can be found.
    return false;
}

bool QvCancelAutoFill(IWebBrowserApp* wb, CRefCountingPtr<CFrameSet>& frameSet)
{
    return QvFindCreateFrameSet(wb, frameSet);
}
