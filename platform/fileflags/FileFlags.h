#pragma once
// The item flags "hidden" and "locked" (immutable), and mode changes that
// never follow a symbolic link.
//
// This platform keeps neither flag on the item: an item is hidden when its
// name starts with "." (the names "." and ".." themselves excepted), and
// there is no lock to read or set. A request that would need a flag the
// item cannot hold fails as "not supported" (ENOTSUP).

#include <sys/types.h>

#include <cstdint>

namespace platform {

constexpr uint32_t ItemFlagHidden = 0x1;
constexpr uint32_t ItemFlagLocked = 0x2;

/** The flags of the item at path (UTF-8): ItemFlagHidden when its last
 *  component starts with "."; never ItemFlagLocked. Trailing "/" ignored. */
uint32_t GetItemFlags(const char* path);

/**
 * Gives the item exactly the flags asked for, without following a final
 * link. Leaving a flag off always succeeds (a dot name stays hidden: its
 * name is what hides it); asking for hidden succeeds only for a name that is
 * already hidden; asking for the lock never does.
 * @return 0, ENOTSUP, or the error number of a failed lstat
 */
int SetItemFlags(const char* path, uint32_t flags);

/** Result of ChangeModeNoFollow. */
enum class ModeChange { Changed, SkippedLink, Failed };

/**
 * Sets the permission bits (with set-user-id, set-group-id and sticky) of the
 * item itself. A symbolic link has no mode of its own here and its target is
 * never touched: it is skipped. On Failed, errorNumber holds the system
 * error number.
 */
ModeChange ChangeModeNoFollow(const char* path, mode_t mode, int& errorNumber);
/** ChangeModeNoFollow for item name in the folder open as dirFd: one call
 *  where the kernel changes a mode without following a link itself. */
ModeChange ChangeModeNoFollowAt(int dirFd, const char* name, mode_t mode, int& errorNumber);

} // namespace platform
