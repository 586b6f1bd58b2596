#pragma once
// The scan of one side of a job: every folder of the side is listed into
// the job's item tree as the side's current states, the side's state files
// are read into the same tree as the stored states, the built-in exclusions
// and the job's filters are applied item by item, and the side's New-Old
// pass decides what changed since the last synchronisation.

#include <array>
#include <cstdint>
#include <map>

#include "XwFileSys.h"
#include "syncfilter.h"
#include "synctypes.h"
#include "zot-error.h"
#include "zot-fileinfo.h"
#include "zot-list.h"
#include "zot-string.h"

class CSyncJob;

/** A listed folder to descend into: its name as listed and its node. */
struct XwFolderDescr
{
    CStringW m_sName;
    SyncTreeNode* m_pNode = nullptr;
};

/** The deepest folder level the scan enters below a side's root. */
constexpr int kXwMaxScanDepth = 30;

/**
 * Scans side into the tree below root, reads its state files and runs the
 * side's New-Old pass; one summary line goes to the job log.
 * @return false when the analysis must stop (err and errText say why)
 */
bool XwCompareCurrentAndStoredState(CSyncJob& job, int side, SyncTreeNode* root, const CFileFilter& filter,
                                    bool fullAnalysis, bool checkLocks, ZotTermErr& err, CStringW& errText);

/** Scans the folder at path ("/a/b"; empty: the side's root) and the
 *  folders below it. */
bool XwBuildFileState(CSyncJob& job, int side, SyncTreeNode* root, const CStringW& path, const CFileFilter& filter,
                      bool readRootState, bool checkLocks, bool parentExcluded, int depth, bool scanExcluded,
                      int& stateCount, bool& stateRead, ZotTermErr& err, CStringW& errText);

/** Classifies one listed entry and places its current state; false (kind 9)
 *  only when the node could not be placed. */
bool XwAddScannedFileFolderItemToTree(CSyncJob& job, int side, SyncTreeNode* root, const CStringW& path,
                                      const CFileInfo& info, const CFileFilter& filter, bool strict,
                                      bool parentExcluded, std::vector<XwFolderDescr>& folderList,
                                      SyncTreeNode*& node, ZotTermErr& err, CStringW& errText);

/**
 * Places state at path below root as side's current (stored false) or
 * stored state, making the nodes on the way; children stay in case-blind
 * order of their names, and two names that fold to one node are one node.
 * duplicate tells that a stored state was already there.
 * @return the node, or null with errText
 */
SyncTreeNode* XwSetNodeCS(CSyncJob& job, int side, SyncTreeNode* root, const CStringW& path, bool stored,
                          bool strict, const CFileState& state, bool& duplicate, CStringW& errText);

/** Calls visit for node, its descendants and its following siblings with
 *  theirs, each node before its children. */
template <typename F>
void XwPreOrder(SyncTreeNode* node, F&& visit)
{
    for (; node; node = node->m_pNext) {
        visit(node);
        XwPreOrder(node->m_pFirstChild, visit);
    }
}

/** The walks over items known only from a state file. */
void XwCopyOldStateToNewState(SyncTreeNode* node, CSyncJob& job, const CFileFilter& filter, int side);
void XwFilterOutOldStateItems(SyncTreeNode* node, CSyncJob& job, const CFileFilter& filter, int side);
void XwDoPropagateExclusionsDown(SyncTreeNode* node, CSyncJob& job);
/** Adds the nodes of the subtree whose stored state on a side is a folder. */
void XwCountFolders(const SyncTreeNode* node, int& count);
/** Scans on side every folder of the subtree that the first scan skipped. */
void XwScanAllUnScannedFolders(SyncTreeNode* node, CSyncJob& job, int side, const CFileFilter& filter);

/** Whether a listed name is one of the engine's own temporary transfer
 *  files on fs, which the scan may delete once stale. */
bool XwIsDeletableTempFileName(const XwFileSys& fs, const CStringW& name);

/**
 * The side's New-Old pass: decides for each item whether it changed on
 * side since the last synchronisation and asks for a new generation when
 * it did. changed counts the items found changed.
 */
void XwDiffBetweenFolderStates(SyncTreeNode* root, CSyncJob& job, int side, int& changed);

// ---- merging both sides ------------------------------------------------------------------

/** Whether a - b lies within 2 seconds of a non-zero whole number of hours
 *  (hours then holds it, positive when a is later; else 0). */
bool XwIsWholeHourDiff(uint32_t a, uint32_t b, int& hours);
/** Same kind, both or neither existing, and for files the same size and
 *  times within 2 seconds; names aside. */
bool XwStateEqualWithoutName(const CFileState& a, const CFileState& b);
/** The side's spelling of the item's current (Cur) or stored (Old) name. */
CStringW XwGetFsItemCurName(const SyncTreeNode* node, int side);
CStringW XwGetFsItemOldName(const SyncTreeNode* node, int side);
/**
 * Compares the two sides' generation histories: 1 the left is newer, -1 the
 * right, 0 the same version, 2 both changed. detail: with 2, 1 when the
 * sides share no history and 2 when both changed since the last common tag;
 * with 0, 1 when the lists matched only nearly or diverged.
 */
int CompareGenerations(const CSyncPairAndAction& pair, int& detail);
/** Decides the action of every pair below root. */
void XwMergeFolderStates(SyncTreeNode* root, CSyncJob& job);

/** Records one time-shift candidate of a pair (kind 0 to 3). */
void XwAddTimeShift(const CStringW& path, const char16_t* label, int kind, const char16_t* kindName, int hours,
                    CSyncJob& job, std::array<int16_t, 4>& codes, std::map<int16_t, int32_t>& map);
/** Tests two times for each kind of shift (kinds 1 to 3 only when coarse). */
void CheckForTimeShifts(const CStringW& path, const char16_t* label, uint32_t first, uint32_t second, bool coarse,
                        CSyncJob& job, std::array<int16_t, 4>& codes, std::map<int16_t, int32_t>& map);
/** Turns file copies into copy-time actions when enough of the compared
 *  items differ by the same whole number of hours. */
void XwLeftRightTimeShift(SyncTreeNode* root, CSyncJob& job);

/** Inserts src's tags that dst lacks; true when one was added. */
bool MergeGenerationsInto(CGenerationTagList& dst, const CGenerationTagList& src);
/** After an action: the histories of the pair joined on toSide. */
bool MergeGenerations(CSyncPairAndAction& pair, int fromSide, int toSide);
/**
 * Drops tags from the future (beyond now + window), near-duplicates, and all
 * but the three newest tags older than now - window. now 0 is the clock.
 * @return whether no tag lies inside the window
 */
bool XwCleanupOldGenerations(CGenerationTagList& gens, uint32_t window, uint32_t now = 0);
