#pragma once
// The product's compiled-in English string table, generated from
// data/strings/en.txt. A program hands it to the localised string table once
// at start (QvInitStringTable); language files then translate it.

#include "zot-localize.h"

extern const ZotStringTableText g_aQvStringTable[];
/** The number of pointers in g_aQvStringTable (two per pair). */
extern const int g_nQvStringTableCount;
/** The numbers of the identity texts ("RI_", generated from
 *  data/identity/fields.txt): from the first up to, not including, the end. */
extern const unsigned g_nQvStringRIFirst;
extern const unsigned g_nQvStringRIEnd;

/** CLocalizedString::InitLocalization with the product's table. */
inline void QvInitStringTable()
{
    CLocalizedString::InitLocalization(g_aQvStringTable, g_nQvStringTableCount);
}
