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

} // namespace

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

    // 2. Forms present?
    bool haveForms = false;
    int64_t treeSize = -1;
    if (CQvComQIPtr<IKelvanorJSHostFirefox>(document) || QvIsJSBrowser(m_pWB, QV_JSB_FIREFOX)) {
        int count = 0;
        haveForms = QvHaveFormsJS(document, count);
        if (count >= 1)
            treeSize = count;
    } else {
        CQvComQIPtr<IHTMLElementCollection> all;
        haveForms = QvSucceeded(document->get_all(&all)) && all;
    }

    // 3. The request, or the multistep login in progress.
    const QvGoFillRequest request = QvReadGoFillRequest();
    bool fill = request.m_bFill, submit = request.m_bSubmit, special = false;
    ZOT::CZotArray<CStringW> domains;
    domains.Add(request.m_sUrl);
    if (request.m_bPending) {
        set->m_bMultistepFill = set->m_bMultistepSubmit = false;
        special = true;
    } else if (set->m_bMultistepActive) {
        fill = set->m_bMultistepFill;
        submit = set->m_bMultistepSubmit;
        domains.RemoveAll();
        for (const ZOT::CZotArray<CStringW>* list : {&set->m_aMultistepUrls1, &set->m_aMultistepUrls2})
            for (size_t i = 0; i < list->GetCount(); ++i)
                if (!(*list)[i].IsEmpty())
                    domains.Add((*list)[i]);
        special = true;
    }
    const bool inMultistep = set->m_bMultistepActive && !request.m_bPending;
    const bool matches = fill && !domains.IsEmpty() && g_Settings.UrlDomainMatch(domains, url);
    const bool goFill = bAutoFill && matches;

    // 4. Too early.
    const uint32_t now = QvPageTickCount();
    if (goFill && bTimed && now - m_dwStartTick <= 999) {
        m_nIndex1 = m_nIndex2 = m_nIndex3 = -1;
        return 1;
    }

    // 5. A page without forms.
    bool submitOnly = false;
    if (!special && !haveForms) {
        if (matches && submit) {
            CLockingPtr<CQVSettings::CQVPasscard> login("FindFillSubmit");
            CStringW errText;
            CSubmitFormInfo control;
            if (g_Settings.GetPasscard(login, errText, request.m_Login, false, CStringW(), true) && !login.IsNull() &&
                (login->HasFieldValues() || login->GetExecuteOnly()) && FieldsWithValues(*login) == 0 &&
                login->GetButtonToClick(control))
                submitOnly = true;
            if (!submitOnly)
                return 2;
        } else {
            return 2;
        }
    }

    // 6. and 7. Field counts and the version report.
    int fillable = 0, visibleFillable = 0, text = 0, textarea = 0, passwords = 0;
    CountFields(document, fillable, visibleFillable, text, textarea, passwords);
    if (!m_bVersionPageHandled)
        ProcessQvVerURL(document, url, fillable, textarea);

    // 8.
    if (fillable == 0 && !special && !submitOnly)
        return 2;

    // 9. The go-fill path.
    bool toAutoFill = !goFill;
    if (goFill) {
        if (!g_Settings.IsActionAllowedByPolicies(url, GetFrameSetUrl(), 3, submit ? 2 : 0)) {
            m_bFillBusy = true;
            g_Settings.ClearGoFillGlobal();
            return 4;
        }
        bool stable = status == QV_PAGE_COMPLETE;
        if (status == QV_PAGE_INTERACTIVE) {
            if (treeSize != m_nLastTreeSize) {
                m_nLastTreeSize = treeSize;
                m_dwTreeChangeTick = now;
            }
            stable = now - m_dwTreeChangeTick > 11999;
        }
        toAutoFill = !stable;
        CQvObjectName chosen;
        if (stable) {
            if (inMultistep) {
                if (!set->m_bMultistepFill) {
                    toAutoFill = true;
                } else {
                    CPasscardMatchList ranked;
                    int nameNotValue = 0, named = 0, passwords = 0, blocking = 0, alsoFilling = 0;
                    bool locked = false;
                    QvFindPasscardToFill(document, ranked, bAutoFill, false, false, false, true, true,
                                         &set->m_aMultistepCandidates, nameNotValue, named, passwords, blocking,
                                         alsoFilling, locked);
                    if (ranked.GetCount() == 1) {
                        chosen = ranked.GetHead().m_Name;
                    } else if (status == QV_PAGE_INTERACTIVE) {
                        m_nIndex1 = m_nIndex2 = m_nIndex3 = -1;
                        return 4;
                    } else if (ranked.GetCount() == 0) {
                        set->CancelMultistepLogin();
                        toAutoFill = true;
                    } else {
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
                            set->CancelMultistepLogin();
                            toAutoFill = true;
                        } else if (good > 1) {
                            return 7; // the user chooses
                        }
                    }
                }
            } else {
                chosen = request.m_Login;
            }
        }
        if (!toAutoFill) {
            CPasscard login;
            bool haveLogin = false;
            CStringW errText;
            if (inMultistep) {
                CQvLockingPtrWithSync<CQVSettings::CQVPasscard> opened("FindFillSubmit");
                const HRESULT hr = g_Settings.UpdatePasscard(opened, errText, set->GetBrowserWnd(), 0, true, chosen,
                                                             CStringW());
                if (hr > 0)
                    return 0; // the item-password prompt was cancelled
                if (hr == S_OK && !opened.IsNull()) {
                    login = *opened;
                    haveLogin = true;
                }
            } else {
                CLockingPtr<CQVSettings::CQVPasscard> held("FindFillSubmit");
                if (g_Settings.GetPasscard(held, errText, chosen, false, CStringW(), true) && !held.IsNull()) {
                    login = *held;
                    haveLogin = true;
                }
            }
            if (!haveLogin) {
                if (status == QV_PAGE_INTERACTIVE) {
                    m_nIndex1 = m_nIndex2 = m_nIndex3 = -1;
                    return 4;
                }
                toAutoFill = true;
            } else {
                if ((!login.HasFieldNames() && !login.GetExecuteOnly()) || login.IsBasicAuth()) {
                    toAutoFill = true;
                } else {
                    int nameNotValue = 0, named = 0, passwords = 0, unfilled = 0;
                    const int score = QvTryFillFromPasscard(document, login, false, false, inMultistep, true,
                                                            nameNotValue, named, passwords, unfilled);
                    if (status == QV_PAGE_INTERACTIVE ? score <= 1 : score <= 0) {
                        if (status != QV_PAGE_INTERACTIVE)
                            return 4;
                        toAutoFill = true;
                    } else {
                        // f. Fill.
                        bool showTip = false;
                        bool doSubmit = submit;
                        if (QvHasFieldNamed(login, u"LoginTip$")) {
                            doSubmit = false;
                            showTip = true;
                        } else if (QvHasFieldValued(login, u"$AnyValueHere$")) {
                            doSubmit = false;
                        }
                        g_Settings.ClearGoFillGlobal();
                        CQvLockingPtrWithSync<CQVSettings::CQVPasscard> full("FindFillSubmit");
                        CStringW fillErr;
                        CPasscard toFill(login);
                        if (g_Settings.UpdatePasscard(full, fillErr, set->GetBrowserWnd(), 0, true, chosen,
                                                      CStringW()) == S_OK &&
                            !full.IsNull())
                            toFill = *full;
                        full.Release();
                        CFormFillerData result;
                        result.m_pPasscard = &toFill;
                        QvFillDocument(result, document, true, true, false);
                        if (doSubmit && result.m_frc == 7)
                            QvDoAfterFillBeforeSubmit(document);
                        // g.
                        const bool filled = showTip || FieldsWithValues(toFill) == 0 || result.m_frc == 5 ||
                                            result.m_frc == 7;
                        if (showTip)
                            set->ShowPasscardTip(chosen);
                        if (!filled) {
                            toAutoFill = true;
                        } else {
                            // h. Submit.
                            CQvClickButtonCoords coords;
                            if (doSubmit) {
                                CSubmitFormInfo info;
                                toFill.GetButtonToClick(info);
                                _QvFindSubmitButton(document, m_pWB, set->GetBrowserWnd(), info,
                                                    result.m_lFilledForms, false, coords);
                                if (!coords.m_pElement && !coords.m_bToEnter && coords.m_nSubmitButtonsFound <= 0)
                                    return 1; // filled, but nothing to submit it with
                            }
                            m_bFillBusy = true;
                            if (request.m_bPending || inMultistep) {
                                if (request.m_bPending) {
                                    CQvDoubleLock lock("InitiateMultistepLogin", g_csLocalDataAccess,
                                                       g_SharedDataMutex);
                                    signed char f = 0, s = 0, m = 0;
                                    CStringW u;
                                    g_Settings.GetGoFillGlobal(f, s, m, u);
                                    if (m)
                                        g_Settings.SetGoFillGlobal(f, s, 0, u);
                                }
                                CQvObjectNameArray after;
                                if (g_Settings.GetMultiStepLoginInfo(chosen, nullptr, nullptr, nullptr, &after)) {
                                    set->SetMultistepExecutionState(request.m_bPending, chosen, after);
                                } else {
                                    QV_ASSERT_REPORT(u"FALSE");
                                    set->CancelMultistepLogin();
                                }
                            }
                            CQvComQIPtr<IHTMLDocument2> still;
                            if (doSubmit && IsFrameGoodForFormFilling(still, true))
                                _QvClickSubmitButton(coords);
                            return 7;
                        }
                    }
                }
            }
        }
    }

    // 10. Automatic filling.
    if (bTimed && status == QV_PAGE_INTERACTIVE && visibleFillable == m_nIndex1)
        return 2;
    m_nIndex1 = visibleFillable;
    m_nIndex2 = text;
    m_nIndex3 = passwords;
    if (visibleFillable == 0)
        return 2;
    if (status != QV_PAGE_INTERACTIVE)
        set->m_bMultistepFill = set->m_bMultistepSubmit = false;
    return AutoFill(bAutoFill, bTimed, bFillWithoutAsking, bSubmit, false, document, status == QV_PAGE_INTERACTIVE,
                    visibleFillable, 0, passwords, url);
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
