#pragma once
// The maker's own pages that carry hidden fields for the system's version
// description: the version-report pages (long form: host and one-level
// path) and the maker's whole sites (short form: host). Both tables hold
// lower-case prefixes without scheme and end with a null entry.

#include "zot-string.h"

extern const char16_t* const g_szQvVerURLs[];
extern const char16_t* const g_szQvShortVerURLs[];

/**
 * Whether a lower-cased address, after its "http://" or "https://", begins
 * with an entry of the table. With secureOnly an "http://" address never
 * matches: the report carries the user's device description and is only
 * written into pages that came over TLS.
 */
bool MatchURLs(const CStringW& lowerUrl, const char16_t* const* table, bool secureOnly);

/** "ver=2-1-1|portable=%d|ent=1|mac=1". */
CStringW MakeQvVerString();
/** The settings store's version text, then the loaded bundles. */
CStringW GetQvVerString();
/** "2.1.1". */
CStringW GetQvOnString();
