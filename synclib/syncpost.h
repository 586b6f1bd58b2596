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

/** The winning side (0 left, 1 right) takes the conflict; with
 *  protectParents the folders above are kept. text (when set) is logged. */
void XwResolveConflictNode(SyncTreeNode* node, int winner, bool protectParents, CSyncJob& job, const CStringW& text);
/** Keeps the folders above node that its action needs. */
void XwDoNotDeleteUpperFolders(SyncTreeNode* node, CSyncJob& job, bool& changed);
/** Sets the user's action of one pair; false when it does not apply. */
bool XwSetUserAction(SyncTreeNode* node, CSyncJob& job, int32_t action);
/** In a one-way job (direction 1 or 2) every action goes that way. */
void XwDoOneWayForcedVerified(SyncTreeNode* node, CSyncJob& job, int direction);
/** Resolves conflicts by the job's rule. */
void XwAutoResolveConflicts(SyncTreeNode* node, CSyncJob& job);
/** A folder and its content that the run would treat in opposite ways
 *  become conflicts. */
void XwDoDetectVerticalDeleteConflicts(SyncTreeNode* node, CSyncJob& job);
