#pragma once
// Merging the usage history of the data folder ("mru.qvo") with the copy kept
// in the online account ("/mru.qvo" at the root of its storage), record by
// record by time stamp in both directions, after every online
// synchronisation. Each run writes a daily log in the data folder's
// "_xwdata_" folder.

#include <cstdint>

#include "zot-error.h"
#include "zot-string.h"

/** Runs of QvSyncUsageInfo in progress in this process (0 or 1). */
extern int32_t g_bUsageInfoSyncInProgeress;

/**
 * Downloads the account's copy, merges it into the local history, applies
 * the clear commands that arrived, stores the local history and uploads it
 * when the account's copy lacks something. Returns at once (true) while
 * another run is in progress or when there is no data folder.
 * @return true when both copies hold the merged history (or nothing had to
 *         be sent); false with the failing step's error
 */
bool QvSyncUsageInfo(const CStringW& login, const CStringW& password, ZotTermErr& err, CStringW& errText);
