#include "QvPageModelLater.h"

#include "FrameManager.h"
#include "QvAfx.h"
#include "QvCallJS.h"
#include "QvFillDriver.h"
#include "QvPageScriptJSON.h"
#include "QvPageSeams.h"
#include "QVSettings.h"

namespace {

IQvPageModelLater g_provisional;
IQvPageModelLater* g_pLater = &g_provisional;

} // namespace

IQvPageModelLater& QvGetPageModelLater()
{
    return *g_pLater;
}

IQvPageModelLater* QvSetPageModelLater(IQvPageModelLater* later)
{
    IQvPageModelLater* before = g_pLater == &g_provisional ? nullptr : g_pLater;
    g_pLater = later ? later : &g_provisional;
    return before;
}

// ---- provisional bodies ------------------------------------------------------------------

void IQvPageModelLater::CreateAutoFillDialogue(CFrameSet*, bool, bool, bool, const CStringW&) {}

bool IQvPageModelLater::AutoSave(CFrameSet*)
{
    return false; // provisional: no save offer yet
}

void IQvPageModelLater::CloseAutoSaveBar(CFrameSet*) {}
void IQvPageModelLater::CollectPasscard(CFrameData*, bool, bool) {}
void IQvPageModelLater::ScheduleForcedSave(CFrameSet*) {}

void IQvPageModelLater::AddAfterPasscards(CFrameSet* frameSet, const CQvObjectName& candidate)
{
    // Provisional: the candidate with its two addresses as its login gives them.
    CLockingPtr<CQVSettings::CQVPasscard> login("AddAfterPasscards");
    CStringW errText, match, go;
    if (g_Settings.GetPasscard(login, errText, candidate, false, CStringW(), false) && !login.IsNull()) {
        match = login->m_sMatchURL;
        go = login->m_sGotoURL;
    }
    frameSet->m_aMultistepUrls1.Add(match);
    frameSet->m_aMultistepUrls2.Add(go);
}

void IQvPageModelLater::SavePasscardsInWindow(IWebBrowserApp*, bool) {}

void IQvPageModelLater::AddPasscardToSave(QvSavePassArgs& args, const CPasscard& login, const CStringW& title)
{
    args.m_logins.push_back(login);
    args.m_titles.push_back(title);
}

void IQvPageModelLater::ShowSavePassDlgForCollectedPasscards(QvSavePassArgs&, QvBrowserWindow*) {}

QvBrowserWindow* IQvPageModelLater::GetWndFromWB(IWebBrowserApp*)
{
    return nullptr; // provisional
}

void IQvPageModelLater::MatchBarUpdate(IWebBrowserApp* wb, bool, bool)
{
    QvGetBrowserUISink().UpdateMatchBar(QvGetWndFromWB(wb));
}

bool IQvPageModelLater::ShowPasscardTip(QvBrowserWindow* window, const CQvObjectName& login, CStringW& barId)
{
    QvGetBrowserUISink().ShowLoginTip(window, login.m_sName);
    barId = login.m_sName;
    return true;
}

void IQvPageModelLater::CancelPasscardTip(const CStringW&) {}
void IQvPageModelLater::ProcessStartPage(IWebBrowserApp*, const CStringW&) {}
void IQvPageModelLater::DoStartPageAction(CFrameSet*, const CStringW&) {}

CStringW IQvPageModelLater::GetLoadedPlugins()
{
    return {}; // provisional
}

CStringW IQvPageModelLater::GetQVODeviceDescr()
{
    return {}; // provisional
}

// ---- the entry points ------------------------------------------------------------------------

void QvCreateAutoFillDialogue(CFrameSet* frameSet, bool identity, bool identityFits, bool automatic,
                              const CStringW& url)
{
    g_pLater->CreateAutoFillDialogue(frameSet, identity, identityFits, automatic, url);
}

bool QvAutoSave(CFrameSet* frameSet)
{
    return g_pLater->AutoSave(frameSet);
}

void CloseAutoSaveBar(CFrameSet* frameSet)
{
    g_pLater->CloseAutoSaveBar(frameSet);
}

QvBrowserWindow* QvGetWndFromWB(IWebBrowserApp* wb)
{
    return g_pLater->GetWndFromWB(wb);
}

void QVMatchBarUpdate(IWebBrowserApp* wb, bool logins, bool identities)
{
    g_pLater->MatchBarUpdate(wb, logins, identities);
}

bool MacShowPasscardTip(QvBrowserWindow* window, const CQvObjectName& login, CStringW& barId)
{
    return g_pLater->ShowPasscardTip(window, login, barId);
}

void MacCancelPasscardTip(const CStringW& barId)
{
    g_pLater->CancelPasscardTip(barId);
}

void QvProcessStartPage(IWebBrowserApp* wb, const CStringW& url)
{
    g_pLater->ProcessStartPage(wb, url);
}

void QvDoStartPageAction(CFrameSet* frameSet, const CStringW& request)
{
    g_pLater->DoStartPageAction(frameSet, request);
}

CStringW QvGetLoadedPlugins()
{
    return g_pLater->GetLoadedPlugins();
}

CStringW QvGetQVODeviceDescr()
{
    return g_pLater->GetQVODeviceDescr();
}

void QvSavePasscardsInWindow(IWebBrowserApp* wb, bool bookmark)
{
    g_pLater->SavePasscardsInWindow(wb, bookmark);
}

void CFrameData::CollectPasscard(bool bPresskey, bool bInstallHandler)
{
    g_pLater->CollectPasscard(this, bPresskey, bInstallHandler);
}

void CFrameSet::ScheduleForcedSave()
{
    g_pLater->ScheduleForcedSave(this);
}
