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

// There is no automatic-fill dialogue on this platform: the call is reported
// and has no effect.
void IQvPageModelLater::CreateAutoFillDialogue(CFrameSet*, bool, bool, bool, const CStringW&)
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
}

// ---- the entry points ------------------------------------------------------------------------

void QvCreateAutoFillDialogue(CFrameSet* frameSet, bool identity, bool identityFits, bool automatic,
                              const CStringW& url)
{
    g_pLater->CreateAutoFillDialogue(frameSet, identity, identityFits, automatic, url);
}

bool MacShowPasscardTip(QvBrowserWindow* window, const CQvObjectName& login, CStringW& barId)
{
    return QvGetNotificationBars().ShowPasscardTip(window, login, barId);
}

void MacCancelPasscardTip(const CStringW& barId)
{
    if (!barId.IsEmpty())
        QvGetNotificationBars().CancelPasscardTip(barId);
}
