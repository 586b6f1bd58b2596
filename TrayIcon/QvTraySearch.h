#pragma once
// A search chosen in the menu-bar program's login menu runs without a
// browser page: its address is built and left as the go-fill address of the
// memory shared by all programs, and then opened in the user's browser.

#include "QvSearchEngines.h"
#include "zot-string.h"

/**
 * Builds the engine's address for the query and the page ("%url",
 * "%directory", "%domain", "%selection", and the identity markers
 * "%cid:Field%" and "%cid-encoding:Field%" filled from the most recently
 * used identity) and stores it as the go-fill address, with no fill or
 * submit asked for. The shared area keeps at most 4,095 units of it.
 */
void QvRunSearchEngineURL_NoBrowser(const CSearchEngineDescr& engine, const CStringW& query, const CStringW& pageUrl,
                                    const CStringW& selection);

/**
 * Opens the go-fill address in the user's browser (xdg-open, or the
 * configured browser command) when one is stored.
 * @return false when none is stored or the browser could not be started
 */
bool QvOpenGoFillAddressInBrowser();
