#include "fileflags/FileFlags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

uint32_t GetItemFlags(const char* path)
{
    if (!path)
        return 0;
    std::size_t end = std::strlen(path);
    while (end > 0 && path[end - 1] == '/')
        --end;
    std::size_t start = end;
    while (start > 0 && path[start - 1] != '/')
        --start;
    const std::size_t length = end - start;
    if (length == 0 || path[start] != '.')
        return 0;
    if (length == 1 || (length == 2 && path[start + 1] == '.'))
        return 0;
    return ItemFlagHidden;
}

int SetItemFlags(const char* path, uint32_t flags)
{
    // As a real flags call would, fail for an item that cannot be reached.
    struct stat info;
    if (::lstat(path, &info) != 0)
        return errno;
    if (flags & ItemFlagLocked)
        return ENOTSUP;
    if ((flags & ItemFlagHidden) && !(GetItemFlags(path) & ItemFlagHidden))
        return ENOTSUP;
    return 0;
}

ModeChange ChangeModeNoFollow(const char* path, mode_t mode, int& errorNumber)
{
    errorNumber = 0;
    if (::fchmodat(AT_FDCWD, path, mode & 07777, AT_SYMLINK_NOFOLLOW) == 0)
        return ModeChange::Changed;
    const int failure = errno;
    // The C library refuses a link with "not supported"; that is the one
    // case to skip. Anything else (including no /proc to work through) fails.
    if (failure == ENOTSUP || failure == EOPNOTSUPP) {
        struct stat info;
        if (::lstat(path, &info) == 0 && S_ISLNK(info.st_mode))
            return ModeChange::SkippedLink;
    }
    errorNumber = failure;
    return ModeChange::Failed;
}

ModeChange ChangeModeNoFollowAt(int dirFd, const char* name, mode_t mode, int& errorNumber)
{
    errorNumber = 0;
    // fchmodat2 takes AT_SYMLINK_NOFOLLOW itself (refusing a link with
    // "not supported"); the C library's fchmodat reaches the same through
    // an O_PATH descriptor and /proc, four calls instead of one.
#ifdef SYS_fchmodat2
    const long kFchmodat2 = SYS_fchmodat2;
#else
    const long kFchmodat2 = 452;
#endif
    int failure;
    if (::syscall(kFchmodat2, dirFd, name, mode & 07777, AT_SYMLINK_NOFOLLOW) == 0)
        return ModeChange::Changed;
    failure = errno;
    // An older kernel does not know the call; a sandbox may refuse it
    // with EPERM, which the C library's route then gives again if real.
    if (failure == ENOSYS || failure == EPERM) {
        if (::fchmodat(dirFd, name, mode & 07777, AT_SYMLINK_NOFOLLOW) == 0)
            return ModeChange::Changed;
        failure = errno;
    }
    if (failure == ENOTSUP || failure == EOPNOTSUPP) {
        struct stat info;
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            return ModeChange::SkippedLink;
    }
    errorNumber = failure;
    return ModeChange::Failed;
}

} // namespace platform
