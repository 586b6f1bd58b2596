#pragma once
// The capture of submitted logins: whether the login a page submitted is
// offered for saving (new logins, new accounts, password changes), the
// multistep follow-up logins a capture starts, and the blocking logins that
// stop offers and automatic filling on a site.

#include <cstdint>

#include "FFSettings.h"
#include "QvObjectName.h"
#include "zot-map.h"
#include "zot-string.h"

class CFrameSet;
struct QvBrowserWindow;

/** The record handed to the save-login bar. */
class CSavePassDlgData
{
public:
    CSavePassDlgData() = default;
    explicit CSavePassDlgData(const CPasscard& login) : m_Passcard(login) {}

    CPasscard m_Passcard;
    uint8_t m_bNewAccount = 0;
    CPasscard m_NewAccountPasscard;
    /** 0 automatic capture, 1 save on demand, 2 forced capture. */
    int32_t m_nKind = 0;
    CStringW m_sChangedPasscardName;
    int32_t m_nChangedPasscardType = QVTYPE_PASSCARD;
    int32_t m_nChangedPasscardMode = QV_OBJ_MODE_DEF;
    CStringW m_sSuggestedName;
    CStringW m_sItemName;
    CStringW m_sTitle;
    uint8_t m_bStoreOption = 0;
    CStringW m_sNavigatedUrl;
    uint8_t m_bCompleteMatchFound = 0;
    uint8_t m_bPasswordChanged = 0;
    CStringW m_sCompleteMatchName;
    int32_t m_nCompleteMatchType = 0;
    int32_t m_nCompleteMatchMode = QV_OBJ_MODE_DEF;
    uint8_t m_bPasswordUpdated = 0;
    CPasscard m_UpdatedPasscard;
    /** The page icon's address, from which the bar fetches the icon. */
    CStringW m_sPageIconUrl;
};

/** How a stored login compares with the capture. */
struct CPasscardMatchInfo
{
    /** 0 nothing in common, 1 unknown fields, 2 some values changed, 3 the same values. */
    int32_t m_nFillResult = 0;
    uint8_t m_bHasRealPasswords = 0;
    uint8_t m_bPasswordChangeCandidate = 0;
};
using CPasscardMatchInfoMap = ZOT::CZotMap<CQvObjectName, CPasscardMatchInfo>;

/** Offers the tab's pending capture; true asks the page to cancel its submit. */
bool QvAutoSave(CFrameSet* frameSet);
/** Analyses the pending capture and shows the bar when it is to be offered. */
void QvDoAutoSave(CFrameSet* frameSet, bool modal, bool quiet, bool& cancel);

/**
 * Decides whether a captured login is offered and fills the dialog data.
 * @param map        when given, receives the stored logins that share the
 *                   captured fields (results 2 and 3)
 * @param unopened   receives the first login that could not be opened without asking
 * @return true to offer
 */
bool QvAnalyzeMSHTMLAutoSave(CPasscard& captured, bool forced, const CStringW& title, const CStringW& navigatedUrl,
                             bool modal, bool completeMatchStops, CFrameSet* frameSet, QvBrowserWindow* window,
                             bool bar, CSavePassDlgData& data, CPasscardMatchInfoMap* map, bool& cancel,
                             bool& promptCancelled, CQvObjectName& unopened, bool& error);

/**
 * Creates or extends the blocking login of the address's site (block
 * filling: bits 1 and 2, block saving: bit 4); true when stored. A storing
 * failure is shown.
 */
bool QvCreateBlockingPasscard(const CStringW& address, bool blockFilling, bool blockSaving, QvBrowserWindow* window);
/**
 * Deletes a blocking login; a failure is shown over the window.
 * @return 1 when deleted, 0 when deleting failed
 */
int QvDeleteBlockingPasscard(const CQvObjectName& name, const CStringW& address, QvBrowserWindow* window);
/** The auto-save bar is not kept open on this platform: nothing to close. */
void CloseAutoSaveBar(CFrameSet* frameSet);
/** The item name of the address's blocking login (its registrable domain with suffix and " -Blocked-"). */
CStringW QvBlockingPasscardName(const CStringW& address);
