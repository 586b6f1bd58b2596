#pragma once
// The file manager's favourite places (its sidebar): whether a folder is
// there under a display name, and adding it. Entries carry no icon here:
// the desktop's favourites have none, so icon references are never made.

#include "zot-string.h"

/** An icon made from an icon file; never made on this system. */
using IconRef = const void*;

/** True when an entry with exactly this path and display name exists. */
bool isMacPlacesPresent(const CStringW& path, const CStringW& displayName);

/** The icon of an icon file, or null (always null on this system). */
IconRef IconRefFromIconFile(const CStringW& iconFile);

/**
 * Adds path at the end of the favourites under displayName.
 * @return false without a text when that entry is already there; false with
 *         "Couldn't get shared file list ref" or "Couldn't make path ref for
 *         path %s,  %s (error %d)"; true once the entry was inserted
 */
bool MacAddItemToPlaces(const CStringW& path, const CStringW& displayName, const CStringW& iconFile,
                        CStringW& errText);
bool MacAddItemToPlaces(const CStringW& path, const CStringW& displayName, const CStringW& iconFile);

/**
 * Removes every favourite place that resolves to the item at path (the
 * entries are resolved on the disk, nothing is mounted or asked).
 * @return false when the favourites cannot be read or written or path names
 *         no item; removed tells how many went
 */
bool MacRemoveItemFromPlaces(const CStringW& path, int& removed);
