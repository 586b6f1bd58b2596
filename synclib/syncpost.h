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

/** Below a folder to be deleted on destination: excluded items are marked
 *  absent there so that the folder can go. */
void XwDeleteAllSourceItems(SyncTreeNode* node, CSyncJob& job, int destination, int source);
/** Scans and prepares every folder that will be deleted with excluded content. */
void XwScanDeleteFolders(SyncTreeNode* node, CSyncJob& job, const CFileFilter& filter);
/** Includes the excluded items of folders that will be deleted. */
void XwDeleteExcludedItemsInFolders(SyncTreeNode* root, bool skipSelf);
/** Sets action on the items below node that viewMode shows. */
void XwChangeActionInVisible(SyncTreeNode* node, CSyncJob& job, bool skipSelf, int32_t action, int viewMode);
/** The user's action on node and on what the current view shows below it. */
void XwChangeItemActionAllBelow(SyncTreeNode* node, CSyncJob& job, const CFileFilter& filter, int32_t action);
/** How the conflicts of an analysed tree are resolved. */
enum XwEnResolutionMethod : int32_t
{
    RESOLVE_NEWER_WINS = 0,
    RESOLVE_LEFT_WINS = 1,
    RESOLVE_RIGHT_WINS = 2,
};

/** Resolves the conflicts at and below node: 0 the newer side wins, 1 the
 *  left, 2 the right (XwEnResolutionMethod); other methods resolve nothing. */
bool XwConflictResolver(SyncTreeNode* node, CSyncJob& job, const CFileFilter& filter, int method);
/** The post-analysis step over the job's tree, after the merge. */
void XwDoPostAnalysisStep(CSyncJob& job, const CFileFilter& filter);

/** Logs at level one line per item below node (node included) whose action
 *  changes something; an excluded item and everything below it give none. */
void XwDoListOfChanges(const SyncTreeNode* node, CSyncJob& job, int level);
