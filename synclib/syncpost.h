#pragma once
// The two-side passes around the merge: the filters on both sides, the
// folders above included items, empty folders; and the post-analysis steps
// that adjust the merged actions.

#include "syncfilter.h"
#include "synctypes.h"

class CSyncJob;
class CbJobProgress;

/** Excludes what the filter excludes given both sides' states; count
 *  receives the number excluded. */
void XwApplyFiltersBothSides(SyncTreeNode* root, CSyncJob& job, const CFileFilter& filter, int& count);
/** Makes every folder above an included item included again. */
void XwIncludeParentsOfIncluded(SyncTreeNode* root);
/** With excludeEmpty, excludes folders that hold nothing to synchronise
 *  (never the top node). */
void XwProcessEmptyFolders(SyncTreeNode* node, bool excludeEmpty, bool top);
/** Excludes node (unless skipSelf) and everything below it. */
void XwExcludeChildren(SyncTreeNode* node, CbJobProgress* sink, bool skipSelf);
/** In a one-way job: a deletion becomes an exclusion; count receives them. */
void XwDoNotPropagateDeletions(SyncTreeNode* node, CSyncJob& job, int& count);
/** Carries a folder's conflict down to its children. */
void XwDoPropagateVerticalConflictsDown(SyncTreeNode* node, CSyncJob& job);
/** Marks copies that replace a newer file with an older one. */
void XwDoWarnAboutOldFileWins(SyncTreeNode* node, CSyncJob& job);
