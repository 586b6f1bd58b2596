/*
 * Turns a captured form submission into an offer to save a login, and manages the logins that
 * block a site. QvAutoSave consumes the capture waiting in the frame set, QvDoAutoSave has
 * QvAnalyzeMSHTMLAutoSave compare it with the site's stored logins, and the save dialogue opens
 * when the outcome calls for it. ScheduleForcedSave is a second way into QvDoAutoSave, for forced
 * captures. The frame set's flags for pending, forced and suppressed saves carry the state between
 * these calls. A blocking login is stored like other logins, and its bits are obeyed by the
 * analysis here and by the filling code.
 */
#include "QvAutoSave.h"

#include "FrameManager.h"
#include "QVSettings.h"
#include "QvAfx.h"
#include "QvBrowserWindow.h"
#include "QvFillTypes.h"
#include "QvPageModelLater.h"
#include "QvParametric.h"
#include "QvPasscardMatch.h"
#include "QvPrompts.h"
#include "QvUrlParts.h"
#include "zot-localize.h"

namespace {

/** The online account's login form: host and path prefixes, without scheme. */
const char16_t* const kOwnLoginPages[] = {
    u"omnia.kelvanor.example/login", u"omnia.kelvanor.example/signin", u"www.kelvanor.example/account/login",
    u"kelvanor.example/account/login", u"omnia.norva.example/login",
};

// Strips the scheme without regard to case, then compares the start of the rest with case.
// Whatever follows a prefix, such as a query, does not matter; an address without a scheme is
// compared as it stands.
bool IsOwnLoginPage(const CStringW& address)
{
    CStringW rest = address;
    if (rest.Left(8).CompareNoCase(u"https://") == 0)
        rest = rest.Mid(8);
    else if (rest.Left(7).CompareNoCase(u"http://") == 0)
        rest = rest.Mid(7);
    for (const char16_t* prefix : kOwnLoginPages) {
        const CStringW p(prefix);
        if (rest.Left(p.GetLength()) == p)
            return true;
    }
    return false;
}

/** The capture has at least one changed text field and one non-empty password. */
bool ChangedWithPassword(const CPasscard& captured)
{
    return captured.m_nChangedTextFields > 0 && captured.m_nNonemptyPasswordFields > 0;
}

// Gives the longest start both names share, compared with case: "Mail Work" and "Mail Home" give
// "Mail ", with the blank. Names that differ at once, or an empty one, give an empty string.
CStringW CommonStart(const CStringW& a, const CStringW& b)
{
    int n = 0;
    while (n < a.GetLength() && n < b.GetLength() && a[n] == b[n])
        ++n;
    return a.Left(n);
}

/** The blocking login of a site (the whole registrable domain, suffix included). */
const char16_t kBlockedSuffix[] = u" -Blocked-";

} // namespace

// ---- the entry ----------------------------------------------------------------------------------

bool QvAutoSave(CFrameSet* frameSet)
{
    bool cancel = false;
    if (!frameSet || !frameSet->m_bCapturePending)
        return false;
    // The flag is cleared before the suppression test, so a capture is handled once at most and a
    // suppressed one does not come back later.
    frameSet->m_bCapturePending = false;
    if (frameSet->m_bAutoSaveSuppressed)
        return false;
    const bool modal = g_Settings.GetAutoSaveModal();
    // A quiet save needs a forced capture that is parametric or whose address contains "qvarg". It
    // skips the sequence start and the changed-field test in QvDoAutoSave.
    const bool quiet =
        (QvIsParametricPasscard(frameSet->m_CapturedPasscard, true, false) ||
         frameSet->m_sCapturedNavigatedUrl.Find(u"qvarg") >= 0) &&
        frameSet->m_bForcedSave;
    QvDoAutoSave(frameSet, modal, quiet, cancel);
    return cancel;
}

void QvDoAutoSave(CFrameSet* frameSet, bool modal, bool quiet, bool& cancel)
{
    // The counted reference holds the frame set until the end, since its members are still written
    // after the dialogue has closed.
    CRefCountingPtr<CFrameSet> keep(frameSet);
    IWebBrowserApp* wb = frameSet->GetWB();
    if (!wb)
        return;
    QvBrowserWindow* window = QvGetWndFromWB(wb);
    MacCancelPasscardTip(frameSet->m_sTipBarId);

    const bool bar = !modal && !quiet;
    const bool forced = frameSet->m_bForcedSave;
    // This must be worked out before the analysis, which takes the capture by reference and may
    // shorten its match address to the bare domain; the path that is tested here would then be
    // gone.
    const bool ownPage = IsOwnLoginPage(frameSet->m_CapturedPasscard.m_sMatchURL);
    CSavePassDlgData data;
    CPasscardMatchInfoMap map;
    bool promptCancelled = false, error = false;
    CQvObjectName unopened;
    bool offer = QvAnalyzeMSHTMLAutoSave(frameSet->m_CapturedPasscard, forced, frameSet->m_sCapturedTitle,
                                         frameSet->m_sCapturedNavigatedUrl, modal, true, frameSet, window, bar, data,
                                         &map, cancel, promptCancelled, unopened, error);
    // On these pages a cancelled prompt does not end the matter: the save is offered all the same.
    // Setting modal also skips the sequence start below, but an unforced capture must still pass
    // the changed-field test unless the save is quiet.
    if (ownPage && (offer || promptCancelled)) {
        promptCancelled = false;
        modal = true;
        offer = true;
    }
    const CPasscard& captured = frameSet->m_CapturedPasscard;
    if (!quiet) {
        // A full match means the user has just submitted a stored login, so the logins that come
        // after it become candidates for the next page. The first such login opens the sequence
        // and later ones add to it; a sequence already running is left alone.
        if (!modal && data.m_bCompleteMatchFound && !frameSet->m_bMultistepActive && !map.IsEmpty()) {
            bool first = true;
            for (POSITION pos = map.GetStartPosition(); pos;) {
                CQvObjectName name;
                CPasscardMatchInfo info;
                map.GetNextAssoc(pos, name, info);
                CQvObjectNameArray after;
                if (info.m_nFillResult != 3 ||
                    !g_Settings.GetMultiStepLoginInfo(name, nullptr, nullptr, nullptr, &after))
                    continue;
                if (first)
                    frameSet->SetMultistepExecutionState(true, name, after);
                else
                    frameSet->AddAfterPasscards(after);
                first = false;
            }
        }
        if (!forced && !ChangedWithPassword(captured))
            offer = false;
    }
    // The reference named captured refers to this very member and reads as empty from here on. The
    // dialogue works from the copy in data, so the reset must stay below the last use of captured.
    frameSet->m_CapturedPasscard = CPasscard();
    if (offer) {
        data.m_sPageIconUrl = frameSet->m_sPageIconUrl;
        // The result 3 switches off QvAutoSave for this frame set until the flag is cleared
        // elsewhere.
        if (QVDoModalSavePassDlg(data, window) == 3)
            frameSet->m_bAutoSaveSuppressed = true;
    }
    // Forcing applies to one capture; left set, it would carry over to the next.
    frameSet->m_bForcedSave = false;
}

// Returns true when the capture should be offered and fills data for the dialogue. A false result
// can have several reasons: promptCancelled and error mark two of them, and with neither set there
// was simply nothing to offer. Data and map may be partly filled even then, and QvDoAutoSave uses
// them. The capture itself is changed when a new account is recognised.
bool QvAnalyzeMSHTMLAutoSave(CPasscard& captured, bool forced, const CStringW& title, const CStringW& navigatedUrl,
                             bool modal, bool completeMatchStops, CFrameSet* frameSet, QvBrowserWindow* window,
                             bool bar, CSavePassDlgData& data, CPasscardMatchInfoMap* map, bool& cancel,
                             bool& promptCancelled, CQvObjectName& unopened, bool& error)
{
    (void)cancel;
    promptCancelled = false;
    error = false;
    unopened = CQvObjectName(CStringW(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    if (map)
        map->RemoveAll();
    data.m_Passcard = captured;
    data.m_sItemName = title;
    data.m_sTitle = title;
    data.m_nKind = forced ? 2 : 0;
    data.m_sNavigatedUrl = navigatedUrl;
    data.m_bCompleteMatchFound = 0;

    const bool c = forced;
    if (modal && !c && captured.m_nNonemptyPasswordFields <= 0)
        return false;
    g_Settings.ResetInactivityTimer();
    g_Settings.EnsureUptodate();
    // A forced save passes over the option but not over the policy test that follows.
    if (!c && !g_Settings.GetEffectiveAutoSave(false))
        return false;

    const CStringW address = captured.m_sMatchURL;
    bool allowed = !g_Settings.GetDisableSaveForms() && !g_Settings.OptNoPasscards();
    if (allowed) {
        const CStringW ref1 = frameSet ? frameSet->m_sTopReferrer : CStringW();
        const CStringW ref2 = frameSet ? frameSet->m_sReferrerAtSiteChange : CStringW();
        // Permission for either referrer is enough, so a site change between the two does not by
        // itself refuse the save.
        allowed = g_Settings.IsActionAllowedByPolicies(address, ref1, 1, forced ? 1 : 0) ||
                  g_Settings.IsActionAllowedByPolicies(address, ref2, 1, forced ? 1 : 0);
    }
    if (!allowed) {
        QV_ASSERT_REPORT(u"FALSE");
        QV_ASSERT_REPORT(u"FALSE");
        error = true;
        return false;
    }

    CStringW newPassword;
    signed char unmarked = 0;
    // A new account is assumed when the form holds the same password twice and the call also sets
    // its second output. The option tested further down can still withdraw this.
    bool newAccount = captured.HasDuplicatePassword(newPassword, unmarked) && unmarked;
    signed char hasUser = 0, hasPassword = 0;
    CStringW user, password;
    captured.GetTwoField(hasUser, user, hasPassword, password, 1);
    const int passwords = captured.NoPasswords(1);

    CPasscardMatchList first, second;
    g_Settings.GetMatchingPasscards(address, first, true, false, true, false, nullptr, false);
    // Both lists come from the same search. The second serves another pass over the same logins
    // with a different argument to UpdatePasscard; for a bar there is just the first pass.
    if (!bar)
        g_Settings.GetMatchingPasscards(address, second, true, false, true, false, nullptr, false);

    CQvObjectName changed(CStringW(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    bool haveChanged = false, passwordChanged = false, haveSuggestion = false;
    CStringW suggested;
    CPasscardMatchList* lists[] = {&first, bar ? nullptr : &second};
    for (int listIndex = 0; listIndex < 2; ++listIndex) {
        CPasscardMatchList* list = lists[listIndex];
        if (!list)
            continue;
        for (POSITION pos = list->GetHeadPosition(); pos;) {
            const CPasscardMatch match = list->GetNext(pos);
            CQvLockingPtrWithSync<CQVSettings::CQVPasscard> stored("QvAnalyzeMSHTMLAutoSave");
            CStringW errText;
            const HRESULT hr =
                g_Settings.UpdatePasscard(stored, errText, window, 0, listIndex == 1, match.m_Name, CStringW());
            // In the first pass a login that answers with QV_E_ABORT is left for the second, and
            // the first such name is handed to the caller in unopened. In the second pass the same
            // answer falls through to the general failure branch below.
            if (hr == QV_E_ABORT && listIndex == 0) {
                if (unopened.m_sName.IsEmpty())
                    unopened = match.m_Name;
                continue;
            }
            // A cancelled prompt ends the whole analysis at once, so that the user is not asked
            // again for the next login.
            if (hr == 1) {
                promptCancelled = true;
                return false;
            }
            // Without a second pass the result would rest on an incomplete comparison, so for a
            // bar the failure ends the analysis; otherwise just this login is passed over.
            if (hr != S_OK || stored.IsNull()) {
                if (bar) {
                    error = true;
                    return false;
                }
                if (listIndex == 1)
                    QV_ASSERT_REPORT(u"FALSE");
                continue;
            }
            // Bit 4 of a blocking login forbids saving for the site. One such login is enough to
            // end an unforced analysis, whatever the others hold.
            if (!forced && stored->HasFieldValues() && (stored->GetBlocking() & 4))
                return false;
            int changedFields = 0, matched = 0, matchedPasswords = 0, changedPasswords = 0, unmatched = 0;
            const int r = QvGetFormFillerService().CanFillAllIn(*stored, captured, changedFields, matched,
                                                                matchedPasswords, changedPasswords, unmatched);
            const bool real = stored->NoPasswords(1) > 0;
            // The map and the full match are recorded before the early return for an already
            // stored login, because QvDoAutoSave needs both to start a multi-step sequence even
            // when nothing is offered.
            if ((r == 2 || r == 3) && map) {
                CPasscardMatchInfo info;
                info.m_nFillResult = r;
                info.m_bHasRealPasswords = real;
                (*map)[match.m_Name] = info;
            }
            if (r == 3 && !data.m_bCompleteMatchFound) {
                data.m_sCompleteMatchName = match.m_Name.m_sName;
                data.m_nCompleteMatchType = match.m_Name.m_Type;
                data.m_nCompleteMatchMode = match.m_Name.m_Mode;
                data.m_bCompleteMatchFound = 1;
            }
            if (r == 3 && !stored->IsNewAccount() && !c)
                return false; // the site's login already holds these values
            // Three signs mark a stored login as the one whose password changed: at least two
            // fields match and the single changed field is a password; or the form has one or two
            // passwords and the user is the same; or it has three passwords and the captured one
            // equals the stored one. With 2 matched, 1 changed field and 1 changed password the
            // first sign holds. The first login that shows a sign is kept, and later ones do not
            // replace it.
            if (r != 3) {
                signed char storedHasUser = 0, storedHasPassword = 0;
                CStringW storedUser, storedPassword;
                CPasscard storedCopy(*stored);
                storedCopy.GetTwoField(storedHasUser, storedUser, storedHasPassword, storedPassword, 1);
                const bool a = r == 2 && matched >= 2 && changedFields == 1 && changedPasswords == 1;
                const bool b = (passwords == 1 || passwords == 2) && real && hasUser && storedHasUser &&
                               user == storedUser;
                const bool cc = passwords == 3 && real && hasPassword && storedHasPassword &&
                                storedPassword == password;
                if ((a || b || cc) && !haveChanged) {
                    haveChanged = true;
                    changed = match.m_Name;
                    if (cc)
                        passwordChanged = true;
                    if (map) {
                        CPasscardMatchInfo info;
                        // The lookup comes first so that an entry made above keeps its fill
                        // result; a login that had no entry gets one with the default values and
                        // this mark.
                        map->Lookup(match.m_Name, info);
                        info.m_bPasswordChangeCandidate = 1;
                        (*map)[match.m_Name] = info;
                    }
                }
            }
            const CStringW itemName = match.m_Name.m_sName;
            // The separate flag is needed because an empty common start is a valid state: testing
            // the text for emptiness would begin afresh with the next name.
            suggested = haveSuggestion ? CommonStart(suggested, itemName) : itemName;
            haveSuggestion = true;
        }
    }
    // The suggestion ends before its first blank, so a lone "Mail Work" suggests "Mail". When a
    // changed login was found, the common start is left uncut.
    if (!haveChanged) {
        const int blank = suggested.Find(u' ');
        if (blank >= 0)
            suggested = suggested.Left(blank);
    }

    // With the option off, an unforced capture of this kind is not offered at all, while a forced
    // one goes on as an ordinary save.
    if (newAccount && !g_Settings.GetAutoSaveUseNewAccountFeature()) {
        if (!forced) {
            if (!bar)
                QV_ASSERT_REPORT(u"FALSE");
            return false;
        }
        newAccount = false;
    }
    // The new account becomes a login of its own, with the user, the new password and the site's
    // domain. The captured form is kept beside it in data.m_Passcard, so the dialogue receives
    // both.
    if (newAccount) {
        CPasscard account;
        if (hasUser)
            account.SetTwoField(user, newPassword);
        else
            account.SetPasswordOnly(newPassword);
        account.SetNewAccount();
        const CStringW domain = QvDomainFromUrl(address, true, true, true, false);
        account.m_sGotoURL = account.m_sMatchURL = domain;
        CStringW note = u"Account Creation Data:\n";
        for (POSITION pos = captured.m_lFields.GetHeadPosition(); pos;) {
            const CPasscard::CField& field = captured.m_lFields.GetNext(pos);
            // The note leaves out empty and default values, the user and password already stored
            // in the login, and the submit entry. Of the field types, the mask 0xB6 admits 1, 2,
            // 4, 5 and 7; type 3 tests bit 8, which is not set. The "& 31" keeps the shift within
            // 32 bits.
            if (field.m_sValue.IsEmpty() || field.m_sValue == u"$DefaultValue$" || field.m_sValue == user ||
                field.m_sValue == newPassword || field.m_sName == u"Submit$" ||
                !(0xB6 & (1u << (field.m_field_type & 31))))
                continue;
            note += field.m_sName + u" = " + field.m_sValue + u"\n";
        }
        account.SetNoteText(note);
        data.m_NewAccountPasscard = account;
        data.m_bNewAccount = 1;
        captured.SetLoginTip(u"AutoSaved when creating New Account.");
        captured.m_sMatchURL = domain;
        // The copy made at the start predates the tip and the shortened address, so it is taken
        // again.
        data.m_Passcard = captured;
    }
    data.m_sSuggestedName = suggested;
    if (haveChanged) {
        data.m_sChangedPasscardName = changed.m_sName;
        data.m_nChangedPasscardType = changed.m_Type;
        data.m_nChangedPasscardMode = changed.m_Mode;
    }
    data.m_bPasswordChanged = passwordChanged;
    // With completeMatchStops true the result is true whatever was found; with false a full match
    // gives false. QvDoAutoSave passes true.
    return completeMatchStops || !data.m_bCompleteMatchFound;
}

// ---- the frame set's part ------------------------------------------------------------------

void CFrameSet::ScheduleForcedSave()
{
    // Parametric captures and "qvarg" addresses are left pending here; these are the ones that
    // QvAutoSave treats as quiet.
    if (g_Settings.GetAutoSaveModal() || !m_bCapturePending || !m_bForcedSave ||
        QvIsParametricPasscard(m_CapturedPasscard, true, false) || m_sCapturedNavigatedUrl.Find(u"qvarg") >= 0)
        return;
    int32_t expected = 0;
    // The exchange from 0 to 1 admits one caller. A call made while the dialogue is open, from
    // this thread or another, finds 1 and returns without touching the capture.
    if (!m_nForcedSaveBusy.compare_exchange_strong(expected, 1))
        return;
    CRefCountingPtr<CFrameSet> keep(this);
    bool cancel = false;
    QvDoAutoSave(this, false, false, cancel);
    m_bForcedSave = false;
    // Clearing the pending flag keeps QvAutoSave from handling the same capture again. Both flags
    // are cleared before the busy count drops, so the next caller admitted does not see the old
    // state.
    m_bCapturePending = false;
    --m_nForcedSaveBusy;
}

void CFrameSet::AddAfterPasscards(const CQvObjectNameArray& names)
{
    for (size_t i = 0; i < names.GetCount(); ++i) {
        const CQvObjectName& name = names[i];
        CStringW key = name.m_sName;
        // The map is keyed by the lower-case name, so "Mail" and "mail" count as one login. The
        // first one added keeps its place and its mode; later ones are skipped before the arrays
        // grow.
        key.MakeLower();
        if (m_mapMultistepCandidates.count(key))
            continue;
        m_aMultistepCandidates.Add(name);
        m_mapMultistepCandidates[key] = name.m_Mode;
        // The address arrays stay in step with the names, with empty
        // entries for a login that cannot be opened.
        CStringW match, start;
        {
            // The login is held just long enough to copy its two addresses.
            CLockingPtr<CQVSettings::CQVPasscard> login("AddAfterPasscards");
            CStringW errText;
            if (g_Settings.GetPasscard(login, errText, name, false, CStringW(), false) && !login.IsNull()) {
                match = login->m_sMatchURL;
                start = login->m_sGotoURL;
            }
        }
        m_aMultistepUrls1.Add(match);
        m_aMultistepUrls2.Add(start);
    }
}

void CloseAutoSaveBar(CFrameSet*) {}

void CFrameData::CollectPasscard(bool, bool)
{
    // The capture works on the page's element objects, which no object
    // implements here: without a window there is nothing to ask, and the
    // window's event object gives no source element.
    if (!m_xWindowHolder.Get()) {
        QV_ASSERT_REPORT(u"FALSE");
        return;
    }
}

// ---- blocking logins ----------------------------------------------------------------------------

CStringW QvBlockingPasscardName(const CStringW& address)
{
    return QvDomainFromUrl(address, true, false, true, true) + kBlockedSuffix;
}

bool QvCreateBlockingPasscard(const CStringW& address, bool blockFilling, bool blockSaving, QvBrowserWindow* window)
{
    const CStringW display = QvDomainFromUrl(address, true, true, true, true);
    const CStringW site = QvDomainFromUrl(address, true, false, false, false);
    CQvObjectName name(QvBlockingPasscardName(address), QVTYPE_PASSCARD, 0x601);
    // An item of the older name (the domain without its suffix) is extended
    // only when it blocks this very site: sites that share a name before
    // their suffix (example.com, example.org) each get their own item.
    const CQvObjectName legacy(QvDomainFromUrl(address, false, true, true, true) + kBlockedSuffix, QVTYPE_PASSCARD,
                               0x601);
    // Filling is blocked by bits 1 and 2 together and saving by bit 4, so asking for both gives 7.
    // QvFindPasscardToFill tests the first two and QvAnalyzeMSHTMLAutoSave the last.
    int flags = (blockFilling ? 3 : 0) | (blockSaving ? 4 : 0);
    // One change scope from the lookup to the time stamp: the store and
    // its mark reach the end of the scope, which carries them to the next
    // synchronisation, as one change.
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    CStringW errText;
    bool stored = false;
    {
        for (const CQvObjectName& candidate : {name, legacy}) {
            CQvLockingPtrWithSync<CQVSettings::CQVPasscard> existing("QvCreateBlockingPasscard");
            CStringW openErr;
            // A login that cannot be opened, or opens without field values, is passed over, so its
            // bits are not merged.
            if (g_Settings.UpdatePasscard(existing, openErr, window, 0, false, candidate, CStringW()) != S_OK ||
                existing.IsNull() || !existing->HasFieldValues())
                continue;
            if (&candidate != &name && QvDomainFromUrl(existing->m_sMatchURL, true, false, false, false) != site)
                continue;
            const int bits = existing->GetBlocking();
            // Old blocks are merged, not replaced: an item with 4 that is now to block filling
            // ends with 3 | 4 = 7. A lone bit 1 or 2 widens to 3.
            if (bits & 3)
                flags |= 3;
            if (bits & 4)
                flags |= 4;
            // Storing under the name that was found extends this item in place instead of adding a
            // second one.
            name = candidate;
            break;
        }
        // The stored item is built afresh: the merged bits are what it takes over from an existing
        // one, and both addresses are set to the display domain.
        CQVSettings::CQVPasscard blocking;
        blocking.SetBlocking(flags);
        blocking.SetName(name, g_Settings.GetRootUserDataDir());
        blocking.m_sGotoURL = blocking.m_sMatchURL = display;
        stored = g_Settings.StoreQVObject(blocking, errText);
    }
    // A failed store returns before the time stamp, so nothing is marked as changed.
    if (!stored) {
        QvErrorBox(4, window, errText);
        return false;
    }
    g_Settings.SetKelvanorTimeStampAndSync();
    g_Settings.EnsureUptodate();
    return true;
}

int QvDeleteBlockingPasscard(const CQvObjectName& name, const CStringW&, QvBrowserWindow* window)
{
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    CStringW errText;
    const bool deleted = g_Settings.DeletePasscard(name, errText);
    if (!deleted) {
        // The text is built with two values for %1 and %2; the error text is put in place of %3
        // afterwards.
        const CStringW text = CLocalizedString(u"IDS_ERROR_DELETING_ITEM", u"Error deleting %1 '%2':\n%3",
                                               CStringW(u"Passcard"), g_Settings.GetFullPathWExt(name));
        CStringW shown = text;
        shown.Replace(u"%3", errText);
        QvErrorBox(4, window, shown);
    }
    // This runs after a failed delete too; the returned 0 is what tells the caller that the login
    // may still be there.
    g_Settings.SetKelvanorTimeStampAndSync();
    g_Settings.EnsureUptodate();
    // A failed delete is reported to the caller too, so that the blocked
    // site is not shown as unblocked.
    return deleted ? 1 : 0;
}
