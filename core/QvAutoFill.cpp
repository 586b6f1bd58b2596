/*
 * Decides what happens to a page that stored logins or an identity could fill. AutoFill checks
 * policies and options, has QvFindPasscardToFill dry-run the logins that match the address, may
 * dry-run one identity, and then fills the window, opens the dialogue or returns a code that tells
 * why neither happened. The dry runs work on copies: a stored object is locked just long enough to
 * be copied, so these functions hold no CLockingPtr while the page is tried. The counts and scores
 * of the dry runs drive the final choice.
 */
#include "QvAutoFill.h"

#include <algorithm>
#include <memory>
#include <set>

#include "FrameManager.h"
#include "QVSettings.h"
#include "QvAfx.h"
#include "QvCallJS.h"
#include "QvFillDriver.h"
#include "QvGoFill.h"
#include "QvPageModelLater.h"
#include "QvPasscardMatch.h"
#include "QvVersionReport.h"

namespace {

/** The identity dry run's stop-after count and the largest sensible page. */
constexpr int kMaxIdentityFields = 499;

// Orders names without regard to case, so "Mail" and "mail" are one entry in the candidate set.
struct CNameLess
{
    bool operator()(const CStringW& a, const CStringW& b) const { return a.CompareNoCase(b) < 0; }
};

} // namespace

// Runs the filler over the document and turns its result code into a score: below 5 gives 0,
// exactly 5 gives 3, and above 5 gives 2, or 1 when something stored went unused. A higher score
// is therefore not a better fit throughout. The filler keeps a pointer to login, which has to stay
// alive for the whole call.
int QvTryFillFromPasscard(IHTMLDocument2* document, CPasscard& login, bool third, bool fillPermission,
                          bool checkSubmit, bool fillInvisibleFields, int& nameNotValue, int& name, int& passwords,
                          int& unfilled)
{
    CFormFillerData filler;
    filler.m_pPasscard = &login;
    filler.m_bFillPermission = fillPermission;
    QvFillDocument(filler, document, false, fillInvisibleFields, third);
    CSubmitFormInfo control;
    if (checkSubmit && (login.HasFieldValues() || login.GetExecuteOnly()) && login.GetButtonToClick(control)) {
        CQvClickButtonCoords coords;
        CQvComQIPtr<IWebBrowserApp> wb(document);
        _QvFindSubmitButton(document, wb, nullptr, control, filler.m_lFilledForms, false, coords);
        if (coords.m_pElement || coords.m_pForm || coords.m_bToEnter || coords.m_nSubmitButtonsFound > 0) {
            ++filler.m_nFieldsFilled_name;
            ++filler.m_nFieldsFilled_namenotvalue;
            ++filler.m_nFieldsCounted_fillable;
            ++filler.m_nFieldsCounted_visible_fillable;
            // A submit control that is found counts as one filled field and lifts the result code
            // to 7, so a login that merely presses a button fits even when none of its fields did.
            filler.m_frc = 7;
        } else {
            // A missing control turns a score of 2 into 1 but leaves 0 and 3 alone, because those
            // are decided before the unused count is looked at.
            ++filler.m_nFieldsFilled_unused;
        }
    }
    nameNotValue = filler.m_nFieldsFilled_namenotvalue;
    name = filler.m_nFieldsFilled_name;
    passwords = filler.m_nFieldsFilled_passwords;
    unfilled = filler.m_nFieldsFilled_unfilled;
    if (filler.m_frc < 5)
        return 0;
    if (filler.m_frc == 5)
        return 3;
    return filler.m_nFieldsFilled_unused == 0 ? 2 : 1;
}

bool QvTryFillFromIdentity(const CQvObjectName& identity, IHTMLDocument2* document, int threshold, int& name,
                           int& nameNotValue)
{
    name = nameNotValue = 0;
    CQVSettings::CQVIdentity copy;
    bool opened = false;
    {
        // This scope releases the lock before the dry run; the filler later points at the local
        // copy, not at the stored identity.
        CLockingPtr<CQVSettings::CQVIdentity> held("QvTryFillFromIdentity");
        CStringW errText;
        if (g_Settings.GetIdentity(held, errText, identity, CStringW(), true, false, true) && !held.IsNull() &&
            held->HasFieldNames()) {
            copy = *held;
            opened = true;
        }
    }
    // An identity that cannot be opened or has no field names is replaced by the built-in one for
    // the United States, so the page can still be tested. If that fails to load as well, both
    // counts are still 0.
    if (!opened) {
        copy = CQVSettings::CQVIdentity();
        copy.SetCountry(u"United States");
        CStringW errText;
        if (!copy.LoadIntellectFromResources(false, errText))
            return false;
    }
    CFormFillerData filler;
    filler.m_pIdentity = &copy;
    filler.m_bFillNonemptyFields = true;
    filler.m_nStopAfterMatchingFields = threshold;
    QvFillDocument(filler, document, false, false, false);
    name = filler.m_nFieldsFilled_name;
    nameNotValue = filler.m_nFieldsFilled_namenotvalue;
    return true;
}

int QvFindPasscardToFill(IHTMLDocument2* document, CPasscardMatchList& list, bool skipBasicAuth, bool addAll,
                         bool exactOnly, bool fillPermission, bool orderByUrlMatch, bool candidatesOnly,
                         const CQvObjectNameArray* candidates, int& maxNameNotValue, int& maxName,
                         int& maxPasswords, int& blocking, int& alsoFilling, bool& lockedLogin)
{
    maxNameNotValue = maxName = maxPasswords = blocking = alsoFilling = 0;
    lockedLogin = false;
    CStringW url;
    if (!QvGetUrlFromDoc(document, url))
        return 0;
    // One trailing slash is dropped before the lookup; an address that was nothing but "/" is then
    // empty and matches nothing.
    if (url.Right(1) == u"/")
        url = url.Left(url.GetLength() - 1);
    if (url.IsEmpty())
        return 0;
    std::set<CStringW, CNameLess> candidateNames;
    if (candidates)
        for (size_t i = 0; i < candidates->GetCount(); ++i)
            candidateNames.insert((*candidates)[i].m_sName);

    CPasscardMatchList found;
    g_Settings.GetMatchingPasscards(url, found, false, false, orderByUrlMatch, exactOnly, candidates, candidatesOnly);
    int best = 0;
    for (POSITION pos = found.GetUnsorted().GetStartPosition(); pos;) {
        CQvObjectName name;
        CPasscardMatch match;
        found.GetUnsorted().GetNextAssoc(pos, name, match);
        CPasscard login;
        {
            CLockingPtr<CQVSettings::CQVPasscard> held("QvFindPasscardToFill");
            CStringW errText;
            if (!g_Settings.GetPasscard(held, errText, match.m_Name, false, CStringW(), true) || held.IsNull() ||
                !held->m_bLoaded)
                continue;
            login = *held;
        }
        if (!login.HasFieldNames() && !login.GetExecuteOnly()) {
            // Locked by its item password: it counts as fitting, so that the
            // user is offered the choice rather than a silent fill.
            lockedLogin = true;
            // The best score is not raised here, so a caller has to look at lockedLogin as well as
            // the returned value.
            list.AddMatch(match);
            continue;
        }
        if (addAll) {
            list.AddMatch(match);
            continue;
        }
        // Blocking is checked before the basic authentication test and the dry run, so a blocking
        // login is reported even where it would not fit the page. The bits add up over the logins:
        // one with 1 and another with 2 give 3.
        const int bits = login.HasFieldValues() ? login.GetBlocking() & 3 : 0;
        if (bits) {
            blocking |= bits;
            list.AddMatch(CPasscardMatch(2, match.m_Name, false, false, false, 0));
            continue;
        }
        if (skipBasicAuth && login.IsBasicAuth())
            continue;
        int nameNotValue = 0, named = 0, passwords = 0, unfilled = 0;
        int score = QvTryFillFromPasscard(document, login, true, fillPermission, candidatesOnly, false, nameNotValue,
                                          named, passwords, unfilled);
        // Each maximum is taken on its own and before the score is tested, so the three may come
        // from different logins, even from one that scored 0.
        maxNameNotValue = std::max(maxNameNotValue, nameNotValue);
        maxName = std::max(maxName, named);
        maxPasswords = std::max(maxPasswords, passwords);
        // Outside a multi-step run a partial fit, 3, is lowered to 2, so that it does not outrank
        // a full fit.
        if (!candidatesOnly)
            score = std::min(score, 2);
        best = std::max(best, score);
        if (score == 0)
            continue;
        // A candidate counts for the sequence only with a score of 2 or 3. With 1, for instance
        // because its stored button is missing, it is still listed, but alsoFilling does not grow.
        const bool inCandidates = candidateNames.count(match.m_Name.m_sName) != 0 && score > 1;
        if (inCandidates)
            ++alsoFilling;
        list.AddMatch(CPasscardMatch(match.m_nScore, match.m_Name, inCandidates, match.m_bDefault != 0,
                                     match.m_bTopPage != 0, score));
    }
    list.SetOrderByUrlMatch(orderByUrlMatch);
    return best;
}

// Gives true for pages that match g_szQvShortVerURLs, except where the address ends in "/login" or
// "/login/", either as a whole or before its first "?" or "#". An address ending in
// "/login?next=a" fails the first test, but the part before "?" passes the second, so the result
// is false.
bool CFrameData::AreAutoFunctionsDisabled()
{
    if (!m_pFrameSet)
        return false;
    CStringW lower = m_sUrl;
    lower.MakeLower();
    if (!MatchURLs(lower, g_szQvShortVerURLs, false))
        return false;
    // The maker's own login pages keep their automatic functions; the
    // endings are compared with case, as the site writes them.
    auto loginPage = [](const CStringW& text) {
        return text.Right(6) == u"/login" || text.Right(7) == u"/login/";
    };
    if (loginPage(m_sUrl))
        return false;
    int cut = m_sUrl.GetLength();
    for (int i = 0; i < m_sUrl.GetLength(); ++i)
        if (m_sUrl[i] == u'?' || m_sUrl[i] == u'#') {
            cut = i;
            break;
        }
    const CStringW part = m_sUrl.Left(cut);
    return part.IsEmpty() || !loginPage(part);
}

// Returns 7 when it has started a fill or opened the dialogue. Otherwise it gives 2 without a
// frame set, 1 when filling without asking meets bInteractive, 0 when Firefox does not confirm an
// active tab, 3 when a login blocks filling, and 4 when the page, the policies or the dry runs
// leave nothing to do.
int CFrameData::AutoFill(bool bAutoFill, bool, bool bFillWithoutAsking, bool bSubmit, bool bMultistep,
                         IHTMLDocument2* document, bool bInteractive, int visibleFillable, int, int passwords,
                         const CStringW& url)
{
    CFrameSet* set = m_pFrameSet;
    if (!set)
        return 2;
    CRefCountingPtr<CFrameSet> keep(set);
    if (AreAutoFunctionsDisabled())
        return 4;
    const CStringW setUrl = GetFrameSetUrl();
    bool forcedSubmit = false;
    const bool forced = g_Settings.MustBeFilledWithoutAsking(url, setUrl, &forcedSubmit);
    bool allowed = true;
    bool withoutAsking = bFillWithoutAsking, submit = bSubmit;
    if (bAutoFill) {
        allowed = g_Settings.GetEffectiveAutoFill(false) && g_Settings.IsActionAllowedByPolicies(url, setUrl, 2, 0);
        // A forced address goes on even when the option or the policy says no, and its own submit
        // setting replaces the caller's.
        if (forced) {
            withoutAsking = true;
            submit = forcedSubmit;
        } else if (!allowed) {
            return 4;
        }
    }
    if (withoutAsking && bInteractive)
        return 1;
    CQvComQIPtr<IKelvanorJSHostFirefox> firefox;
    if (QvIsJSBrowser(m_pWB, QV_JSB_FIREFOX, nullptr, std::addressof(firefox))) {
        // This platform's browser objects answer no tab-activity question,
        // so in Firefox nothing is filled automatically.
        bool active = false;
        if (!firefox || !QvSucceeded(firefox->IsActiveTab(&active)) || !active)
            return 0;
    }

    const bool action6 = g_Settings.IsActionAllowedByPolicies(setUrl, GetFrameSetReferrer(), 6, 0);
    CPasscardMatchList logins;
    int maxNameNotValue = 0, B = 0, C = 0, blocking = 0, alsoFilling = 0;
    bool locked = false;
    QvFindPasscardToFill(document, logins, bAutoFill, false, forced && !action6, action6,
                         g_Settings.GetOrderByUrlMatch(), bMultistep, &set->m_aMultistepCandidates, maxNameNotValue, B,
                         C, blocking, alsoFilling, locked);
    // Bit 1 stops logins and identities alike; bit 2 alone merely keeps the identity from being
    // tried below.
    if (blocking & 1)
        return 3;
    if (bMultistep && alsoFilling == 0)
        set->CancelMultistepLogin();

    bool tryIdentities = false, heldBack = false;
    int threshold = 1;
    CQvObjectName identity(CStringW(), QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    // For a forced address none of these options is read: no identity is tried, logins are not
    // held back and the threshold stays 1.
    if (!forced) {
        CQvDoubleLock lock("FindFillSubmit2", g_csLocalDataAccess, g_SharedDataMutex);
        const int sources = g_Settings.GetAutoFillFromIdentityOrPasscard();
        tryIdentities = !QvIsJSBrowser(m_pWB, QV_JSB_NOTFIREFOX) && (sources & 2);
        heldBack = bAutoFill && !bMultistep &&
                   (!(sources & 1) || (g_Settings.GetAutoFillOnlyIfPasswords() && passwords == 0));
        threshold = std::max(1, g_Settings.GetAutoFillThreshold());
        if (tryIdentities && !g_Settings.GetTopMRUObject(QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, identity))
            identity = g_Settings.GetFirstIdentityForFilling();
    }
    int I = 0, identityNotValue = 0;
    if (tryIdentities && !identity.m_sName.IsEmpty() && visibleFillable >= 1 &&
        visibleFillable <= kMaxIdentityFields && !(blocking & 2) && (!bAutoFill || visibleFillable >= threshold))
        QvTryFillFromIdentity(identity, document, threshold, I, identityNotValue);

    const bool loginsFit = logins.GetCount() >= 1 && (locked || B > 0);
    const bool identityFits = bAutoFill ? I >= threshold : I > 0;
    bool useIdentity = false;
    if (forced) {
        useIdentity = false;
    } else if (loginsFit && identityFits) {
        // When both fit, a login that can fill a password wins outright. With B = 2, I = 5 and C =
        // 0 the identity is taken; with C = 1 the login is.
        useIdentity = (B < I || B < threshold) && C < 1;
    } else if (identityFits) {
        useIdentity = true;
    } else if (loginsFit) {
        if (heldBack)
            return 4;
    } else {
        return 4;
    }

    const bool fillNonempty = !g_Settings.GetFillEmptyFieldsOnlyIdentity() || !g_Settings.GetFillEmptyFieldsOnlyPasscard();
    if (useIdentity) {
        if (withoutAsking) {
            QvFillFormsInWindow(set->GetWB(), identity, false, fillNonempty, false, nullptr, true, CStringW(), true,
                                submit, true, nullptr, -1);
            return 7;
        }
    } else {
        const size_t count = logins.GetCount(), exact = logins.GetExactMatches();
        // Filling without asking needs one clear login: a single match, or a single exact match
        // among several. A forced address takes the head of the list however many there are.
        const bool single = forced ? (count >= 1 || exact >= 1) : (count == 1 || exact == 1);
        if (withoutAsking && single) {
            const CQvObjectName top = logins.GetHead().m_Name;
            QvFillFormsInWindow(set->GetWB(), top, false, fillNonempty, false, nullptr, true, CStringW(), true,
                                submit, true, nullptr, -1);
            return 7;
        }
        // An address that is not forced has already returned 4 when not allowed, so this stops a
        // forced one for which no login was found.
        if (!allowed)
            return 4;
    }
    QvCreateAutoFillDialogue(set, useIdentity, identityFits, bAutoFill, url);
    return 7;
}
