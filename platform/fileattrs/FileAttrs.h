#pragma once
// What the local file system reads and sets on an item beyond its mode:
// extended attributes, the access-control list as text, the creation
// (birth) time, modification times of links themselves, and the kind of
// volume a path lies on. None of these follows a final symbolic link.
//
// Only the "user." namespace of extended attributes is read or written; the
// others belong to the system. The access-control list is the POSIX access
// ACL; one that only repeats the permission bits counts as none.
// Paths are UTF-8. Functions return 0 or a system error number.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using ExtAttrList = std::vector<std::pair<std::string, std::string>>;

/** The item's "user." attributes (names with their prefix), sorted by name;
 *  a link or an item whose file system keeps none gives an empty list. */
int GetExtAttrs(const char* path, ExtAttrList& attrs);
/**
 * Makes the item's "user." attributes exactly attrs: values are set and
 * every other "user." attribute is removed. Names outside "user." are
 * refused with EPERM before anything changes.
 */
int SetExtAttrs(const char* path, const ExtAttrList& attrs);
/**
 * Whether item name in the folder open as dirFd (never a link's target)
 * certainly holds no extended attribute of any namespace, asked in one call
 * without a path through /proc. False when it holds some, or when the
 * kernel cannot answer this way: then ask by path.
 */
bool HasNoExtAttrsAt(int dirFd, const char* name);

/**
 * The item's extended access ACL in the short text form
 * ("user::rw-,user:1000:r--,group::r--,mask::r--,other::---"), or empty
 * when it has none (links never have one).
 */
int GetAclText(const char* path, std::string& text);
/** Sets the access ACL from text; an empty text removes the extra entries
 *  and keeps the permission bits. EINVAL for text that does not parse. */
int SetAclText(const char* path, const std::string& text);

/** Creation time in seconds since 1970; 0 when the file system keeps none. */
int GetBirthTime(const char* path, uint32_t& seconds);
/**
 * The status of item name in the folder open as dirFd (or a path, with
 * AT_FDCWD) without following a final link, and, when withBirth, its
 * creation time as GetBirthTime gives it: one call where a folder scan
 * would otherwise look the item up twice. Fills st_mode, st_size,
 * st_mtime, st_uid, st_gid, st_dev, st_ino and st_nlink.
 */
int StatWithBirthTime(int dirFd, const char* name, bool withBirth, struct stat& st, uint32_t& seconds);
/** Sets the access and modification times of the item itself (a link's
 *  own times, never its target's). */
int SetTimesNoFollow(const char* path, uint32_t accessTime, uint32_t modTime);
/** SetTimesNoFollow for item name in the folder open as dirFd. */
int SetTimesNoFollowAt(int dirFd, const char* name, uint32_t accessTime, uint32_t modTime);

/** The kind of volume a path lies on, by the file system's magic number. */
struct VolumeKind
{
    bool fat = false;      // MS-DOS, VFAT, exFAT: two-second times, local time
    bool network = false;  // CIFS, SMB2, SMB
    bool hfs = false;      // HFS, HFS+
    uint64_t magic = 0;
};
int GetVolumeKind(const char* path, VolumeKind& kind);

/**
 * Renames from to to, never replacing: an existing to (a file, folder or
 * link, of exactly that name) gives EEXIST and nothing changes. Where the
 * file system cannot refuse atomically, to is tested first.
 * @return 0 or a system error number
 */
int RenameNoReplace(const char* from, const char* to);

} // namespace platform
