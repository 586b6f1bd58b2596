#pragma once
// Tests on the volume that holds a path: its mount point and device,
// whether it sits on a USB device (the synchronisation engine keeps its
// profile beside a program that runs from one), and whether it tells upper
// from lower case in names. Paths are UTF-8. Every failure answers false:
// the drive then counts as fixed and the volume as case-insensitive.

#include "zot-string.h"

/**
 * The device the volume holding path is mounted from (the kernel's text,
 * such as "/dev/sdb1") and its mount point.
 * @return false when the path or the mount table cannot be read; device and
 *         mountPoint are then unchanged
 */
bool getMountPointFromPath(const CStringA& path, CStringA& device, CStringA& mountPoint);

/**
 * Whether the volume holding path lies on a USB device or on media the
 * kernel calls removable (a card in a built-in reader). The start-up volume
 * ("/") never does; neither does a path that cannot be read nor a volume
 * without a block device.
 */
bool isRemovable(const CStringA& path);

/** Whether the volume holding path distinguishes upper and lower case in
 *  names; false for a path that cannot be read. */
bool isCaseSensitiveHFS(const CStringA& path);
