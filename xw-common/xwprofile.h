#pragma once
// The engine's profile folder: where its local data (the mirror state
// folders) lives. Normally "$HOME/.haldro"; for a program started from a
// removable volume, ".haldro" beside the executable, and the program then
// counts as portable (XwIsAppPortable).

#include "zot-string.h"

/**
 * Resolves, creates (mode 0700: what it holds names every synchronised
 * item) and caches the profile folder. An existing one must be a folder (not
 * a link or a file) of the user, and its mode is set to 0700. Later calls
 * return the cached folder without looking at the environment or the disk;
 * a failure caches nothing.
 * @return false with "Please set $HOME variable" (HOME not set, or
 *         ": it is empty" appended), the creation's error, or what is wrong
 *         with the folder found
 */
bool XwGetProfileFolder(CStringW& folder, CStringW& errText);

// ---- for tests ----------------------------------------------------------------------

/** Forgets the cached folder and the portable flag. */
void XwResetProfileFolderForTest();
/** Replaces the removable-volume test of the executable's folder (null
 *  restores the real one). */
void XwSetRemovableCheckForTest(bool (*isRemovable)(const CStringA& utf8Path));
