#pragma once
// Bringing an item's pair up to date after its operation: the destination's
// current state (re-read from the destination for a copied file), both
// stored states, the generation lists with this run's tags, and the extra
// values the job compares. A source that changed between the analysis and
// the copy, or during the copy, is detected and recorded here, and a
// destination that does not keep the times it is given is switched to time
// translation.

#include "synctypes.h"
#include "zot-error.h"
#include "zot-string.h"

class CSyncJob;
class XwFileSys;

/** A destination time within this many seconds of the source's counts as the same. */
constexpr uint32_t kXwTimeSlackSecs = 2;
/** A destination that must be copied again is dated this much before the source. */
constexpr uint32_t kXwForceRetryBackSecs = 3;

/** Filled with no kind bit: size, times and attributes 0, the name spelling
 *  emptied, the high four kind bits kept. */
void XwSetKnownAbsent(CFileState& state);

/** Appends the job's tag of side to the side's generations when a new
 *  generation was requested there (and clears the request). */
void XwAddNewGenerationTag(CSyncPairAndAction& pair, CSyncJob& job, int side);

/**
 * Re-reads the item after an operation from src to dst and updates the pair.
 * merge: the state-merge action (src 0, dst 1). changed is set when the
 * source changed during the operation.
 */
bool XwGetNewItemInfo(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], int src, int dst, bool merge,
                      bool& changed, ZotTermErr& err, CStringW& errText);

/**
 * After a transfer was cancelled because its source changed: records the
 * source's new state (or its disappearance, kind 6) so that the item can be
 * copied again; changed is set when the source still exists.
 */
bool XwGetNewItemInfoWhenCanceled(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], int src, int dst,
                                  bool& changed, ZotTermErr& err, CStringW& errText);
