#pragma once
// The request that builds the body of a printed item list, and the call
// that builds it. The list printer registers itself here; until one is
// registered no body can be made and printing stops.

#include <cstdint>

#include "QvObjectName.h"
#include "zot-list.h"
#include "zot-string.h"

/** What to print and where the body goes. */
struct CPreviewHtmlInfo
{
    int32_t m_nType = QVTYPE_PASSCARD;
    /** The items; empty means every item of the type in every mode. */
    ZOT::CZotArray<CQvObjectName> m_Names;
    CStringW m_sTitle;
    /** -1: each identity's own phone-prefix option. */
    int32_t m_nPhonePrefixMode = 2;
    int32_t m_nColumns = 1;
    /** 1 prints a login's whole address, anything else its domain. */
    int32_t m_nAddressMode = 0;
    /** Items with more printed fields go to the second list; -1 no second list. */
    int32_t m_nFieldLimit = 0;
    /** 0 or less: no page breaks. */
    int32_t m_nLinesPerPage = -1;
    /** 1 asks for item passwords; set to 0 when the user declines one. */
    signed char* m_pAskPasswords = nullptr;
    CStringW* m_pOutput = nullptr;
};

/** Builds the body into *info.m_pOutput.
 *  @return 0 on success; -2 without an output string; -1 when no list
 *          printer is present */
int QvCreatePreviewHtml(void* window, CPreviewHtmlInfo& info);

using QvPreviewHtmlMaker = int (*)(void* window, CPreviewHtmlInfo& info);
/** Registers the list printer (null: none); returns the one before. */
QvPreviewHtmlMaker QvSetPreviewHtmlMaker(QvPreviewHtmlMaker maker);
