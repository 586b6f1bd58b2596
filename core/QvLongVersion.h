#pragma once
// The long version text of the diagnostic reports (support tickets, the page
// model's version text): the product's version, the interface language and
// the user's locale on the first line, then the report's texts one per line.

#include "zot-list.h"
#include "zot-string.h"

constexpr int kQvVersionMajor = 2;
constexpr int kQvVersionMinor = 1;
constexpr int kQvVersionBuild = 1;

/** The user's locale as the environment names it (LC_ALL, LC_MESSAGES,
 *  LANG, first set one wins) without its encoding part; "C" when none is. */
CStringW QvGetUserLocaleName();

/**
 * "Kelvanor for Mac Version 2.1.1 (<language>, <locale>)", then on further
 * lines the option summary, "Account: " and the online-account user text,
 * the report texts and the extra text; empty texts give no line. The two
 * flags ask for nothing more on this platform.
 */
CStringW QvGetLongVersion(const CStringW& optionSummary, const ZOT::CZotArray<CStringW>& reportTexts,
                          const CStringW& accountUser, const CStringW& extra, bool withSystemInfo,
                          bool withBrowsers);
