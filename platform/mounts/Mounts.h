#pragma once
// The mounted file systems and whether a block device holds removable media.
// The kernel lists the mounts of the calling process in /proc/self/mounts,
// in mount order (a later entry on the same mount point hides the earlier
// one); each block device says in sysfs whether its media can be removed.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/** One mounted file system; the texts are the kernel's bytes (UTF-8 as a
 *  rule, not checked). */
struct MountEntry
{
    std::string device;     // mounted from
    std::string mountPoint; // mounted on
    std::string type;       // file-system type name
};

/**
 * Appends the mounted file systems in the kernel's order.
 * @return false with the system error number in errorNumber when the table
 *         cannot be read; nothing is appended then.
 */
bool ReadMounts(std::vector<MountEntry>& mounts, int& errorNumber);

/**
 * Appends the entries of a mount table in the kernel's text form (one mount
 * a line: device, mount point, type, options, two numbers; a space, tab,
 * line feed or backslash inside a field written as \040, \011, \012, \134).
 * Lines with fewer than three fields are skipped.
 */
void ParseMounts(std::string_view text, std::vector<MountEntry>& mounts);

enum class Removable { No, Yes, Unknown };

/**
 * Whether the block device major:minor holds removable media. A partition
 * answers for the disk it lies on. Unknown when sysfs has no answer (not a
 * block device, or sysfs absent).
 * @param sysRoot the sysfs folder; tests pass a tree of their own
 */
Removable IsRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysRoot = "/sys");

/** Whether the file system that holds path (UTF-8) lies on removable media:
 *  the block device of its stat record, as above. Unknown for paths that
 *  cannot be read and for file systems without a block device. */
Removable IsRemovablePath(const char* path);

/**
 * The mount that holds a canonical path (absolute, without "." or ".." and
 * without symbolic links): the entry whose mount point is the path itself
 * or the nearest folder above it; of entries on the same mount point the
 * later, which hides the earlier. Null when none does (a relative path).
 */
const MountEntry* FindMountOf(const std::vector<MountEntry>& mounts, std::string_view canonicalPath);

/**
 * The mount that holds path (UTF-8), found in this process's table after the
 * path is resolved (realpath).
 * @return false with the system error number when the path cannot be
 *         resolved or the table read, ENOENT when no entry holds it; entry
 *         is then unchanged
 */
bool FindMountForPath(const char* path, MountEntry& entry, int& errorNumber);

/**
 * Whether the block device major:minor is attached through USB: some
 * folder above its device folder in sysfs belongs to the "usb" subsystem.
 * A partition answers through its disk. Unknown when sysfs does not know
 * the device.
 * @param sysRoot the sysfs folder; tests pass a tree of their own
 */
Removable IsUsbBlockDevice(unsigned major, unsigned minor, const std::string& sysRoot = "/sys");

/**
 * Whether a mounted volume lies on a USB device or on removable media: the
 * block device of its device node, or else of the stat record of path (a
 * file on it), asked through IsUsbBlockDevice and IsRemovableBlockDevice.
 * Unknown without a block device (tmpfs, network shares, overlays).
 */
Removable IsRemovableMount(const MountEntry& mount, const char* path, const std::string& sysRoot = "/sys");

/**
 * Whether file systems of this type tell upper from lower case in names.
 * False for the FAT family, exFAT, HFS and HFS+ (which the kernel folds),
 * and SMB shares (whose servers fold as a rule); true for every other type,
 * NTFS included (the kernel's drivers keep case apart).
 */
bool IsCaseSensitiveFileSystemType(std::string_view type);

} // namespace platform
