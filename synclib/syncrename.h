#pragma once
// Rename and move detection, run at the end of the post-analysis. After the
// merge an item renamed or moved on one side shows as a creation of the new
// name and a deletion of the old one on the other side. The detection pairs
// them by a key of size and comparison time and marks both items as partners
// (m_sMoveOther), so that the execution moves the existing item instead of
// copying it again; it raises folders whose whole content moved together
// into one folder move, and turns a copy that only changes the letter case
// of a name into a name-case action.
//
// Marks: "<" + the old path on the item to be created, ">" + the new path on
// the item to be deleted, "=" + its former mark on an item inside a folder
// that moves as a whole (it has no operation of its own).

#include <cstdint>

#include "synctypes.h"
#include "zot-map.h"
#include "zot-string.h"

class CSyncJob;

/** One slot pair of a candidate map: the item to be created and the item
 *  to be deleted under one rename key. */
struct CRenameMoveNamePair
{
    CStringW m_sNewPath;
    CStringW m_sOldPath;
    /** More than one item wanted the same slot: the key pairs nothing. */
    bool m_bAmbiguous = false;
};

/** Rename key to its slot pair; one map per direction. */
using XwRenameMap = ZOT::CZotMap<uint64_t, CRenameMoveNamePair>;

/**
 * The whole detection over root's tree (paths are looked up from
 * lookupRoot). Sets each connected side's m_bCanMove from its file system
 * when moves are detected. Never fails: an item that cannot be paired keeps
 * its copy or deletion.
 */
void XwDetectFileFolderRenamesAndMoves(SyncTreeNode* root, SyncTreeNode* lookupRoot, CSyncJob& job);

/**
 * Enters the rename candidates of node's subtree (node included) into the
 * left-to-right and right-to-left maps; the maps are keyed by
 * XwRenKeyOfState.
 */
void XwDetectFileRenamesAndMoves(SyncTreeNode* node, CSyncJob& job, XwRenameMap& mapLtoR, XwRenameMap& mapRtoL);

/**
 * The rename key of a state: high 32 bits 0xFFFFFFFF for a folder,
 * 0xFFFFFFFE for a link that is not a folder, else the low 32 bits of the
 * size; low 32 bits the comparison time. Key 0 is never paired.
 */
uint64_t XwRenKeyOfState(const CFileState& state);

/** Some child of node exists on at least one side; false (reported) for a
 *  missing node. */
bool XwHasLiveChildren(const SyncTreeNode* node);

/** Every ancestor of node below the root is a folder on each side where it
 *  exists; false for a missing node, true for the root. */
bool XwAreAllAncestorsFolders(const SyncTreeNode* node);

/** Marks the folders below and at folder whose every live child moved from
 *  (or to) one common folder under the same name. */
void XwExamineFolderRenamesAndMoves(SyncTreeNode* folder, SyncTreeNode* root, CSyncJob& job);
/** Keeps the folder marks whose partner's mark faces them back, and
 *  neutralises the content of each folder move kept. */
void XwCommitFolderRenamesAndMoves(SyncTreeNode* folder, SyncTreeNode* root);
/** Every marked descendant of node, and node itself unless top, becomes
 *  part of its folder's move: "=" mark, "parent folder renamed". */
void XwNeutralizeInternalRenames(SyncTreeNode* node, bool top);

/** The item is on both sides, equal but for its names, which differ only
 *  in the way the normalised names compare (letter case): a copy of it is
 *  a change of its name's case. */
bool XwIsNameCaseChangeOnly(const SyncTreeNode* node);

/** A copy between two equal items whose names differ only in the way the
 *  normalised names compare becomes the name-case action of its direction. */
void XwDetectCaseChanges(SyncTreeNode* node, CSyncJob& job);
