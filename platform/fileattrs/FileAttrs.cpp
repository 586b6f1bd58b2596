/*
 * Reads and changes file metadata: user extended attributes, access ACLs, times, volume kind and
 * names. Apart from HasNoExtAttrsAt, the public functions return 0 or an errno value and hand
 * results back through reference parameters. The attribute calls go through ListNames and
 * GetValue, which ask for a size and then fetch. Except in GetVolumeKind, a symbolic link named by
 * the path is handled as itself, not as its target.
 */
#include "fileattrs/FileAttrs.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr char kUserPrefix[] = "user.";
constexpr size_t kUserPrefixLen = sizeof(kUserPrefix) - 1;

// The bare prefix is refused too: "user." has 5 characters and fails, "user.a" has 6 and passes.
bool IsUserName(const std::string& name)
{
    return name.size() > kUserPrefixLen && name.compare(0, kUserPrefixLen, kUserPrefix) == 0;
}

bool Unsupported(int e) { return e == ENOTSUP || e == EOPNOTSUPP; }

// The names of the item's attributes, all namespaces.
int ListNames(const char* path, std::vector<std::string>& names)
{
    names.clear();
    std::string buffer;
    for (;;) {
        const ssize_t need = llistxattr(path, nullptr, 0);
        // A file system without attributes counts as an item with none: success with an empty
        // list.
        if (need < 0)
            return Unsupported(errno) ? 0 : errno;
        buffer.resize(size_t(need));
        // Skipped for an empty list, because a call with size 0 would only ask for the size again.
        const ssize_t got = need ? llistxattr(path, buffer.data(), buffer.size()) : 0;
        if (got < 0) {
            if (errno == ERANGE)
                continue; // grew between the two calls
            return Unsupported(errno) ? 0 : errno;
        }
        // The list may have shrunk since the size was asked, so the unused tail is cut off.
        buffer.resize(size_t(got));
        break;
    }
    // Splits the NUL-terminated names: "user.a\0user.b\0" is 14 bytes, so the first name ends at
    // 6, the second runs from 7 to 13, and at becomes 14, which ends the loop.
    for (size_t at = 0; at < buffer.size();) {
        const size_t end = buffer.find('\0', at);
        const size_t stop = end == std::string::npos ? buffer.size() : end;
        if (stop > at)
            names.emplace_back(buffer, at, stop - at);
        at = stop + 1;
    }
    return 0;
}

// Fetches one value in the same two steps as ListNames, starting over on ERANGE when the value
// grew in between. Unlike there, every other error is returned, ENODATA for a vanished attribute
// included.
int GetValue(const char* path, const std::string& name, std::string& value)
{
    for (;;) {
        const ssize_t need = lgetxattr(path, name.c_str(), nullptr, 0);
        if (need < 0)
            return errno;
        value.resize(size_t(need));
        const ssize_t got = need ? lgetxattr(path, name.c_str(), value.data(), value.size()) : 0;
        if (got < 0) {
            if (errno == ERANGE)
                continue;
            return errno;
        }
        value.resize(size_t(got));
        return 0;
    }
}

struct AclFree
{
    void operator()(void* p) const { acl_free(p); }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

} // namespace

int GetExtAttrs(const char* path, ExtAttrList& attrs)
{
    attrs.clear();
    std::vector<std::string> names;
    if (int e = ListNames(path, names))
        return e;
    // Sorting makes the result independent of the order in which the file system lists names.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!IsUserName(name))
            continue;
        std::string value;
        if (int e = GetValue(path, name, value)) {
            if (e == ENODATA)
                continue; // removed while we listed
            return e;
        }
        attrs.emplace_back(name, std::move(value));
    }
    return 0;
}

int SetExtAttrs(const char* path, const ExtAttrList& attrs)
{
    // All names are checked before anything is touched, so EPERM means the item is unchanged.
    // Later errors leave the changes made so far in place.
    for (const auto& [name, value] : attrs)
        if (!IsUserName(name))
            return EPERM;
    std::vector<std::string> present;
    if (int e = ListNames(path, present))
        return e;
    for (const std::string& name : present) {
        if (!IsUserName(name))
            continue;
        const bool kept = std::any_of(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == name; });
        // ENODATA means the attribute is already gone, which is the wanted result.
        if (!kept && lremovexattr(path, name.c_str()) != 0 && errno != ENODATA)
            return errno;
    }
    // Flags of 0 create or replace, so when a name occurs twice in attrs the last value stays.
    for (const auto& [name, value] : attrs)
        if (lsetxattr(path, name.c_str(), value.data(), value.size(), 0) != 0)
            return errno;
    return 0;
}

int GetAclText(const char* path, std::string& text)
{
    text.clear();
    struct stat st {};
    if (lstat(path, &st) != 0)
        return errno;
    // acl_get_file follows links, so without this test the target's ACL would be reported as the
    // link's.
    if (S_ISLNK(st.st_mode))
        return 0;
    AclPtr acl(acl_get_file(path, ACL_TYPE_ACCESS));
    if (!acl)
        return Unsupported(errno) ? 0 : errno;
    if (acl_equiv_mode(acl.get(), nullptr) == 0)
        return 0; // only the permission bits
    // Numeric ids keep the text independent of the user and group databases. The returned string
    // belongs to libacl and is released with acl_free after the copy.
    char* raw = acl_to_any_text(acl.get(), nullptr, ',', TEXT_NUMERIC_IDS);
    if (!raw)
        return errno;
    text = raw;
    acl_free(raw);
    return 0;
}

// Empty text, which GetAclText gives for an item with permission bits only, strips the ACL back to
// its three base entries.
int SetAclText(const char* path, const std::string& text)
{
    struct stat st {};
    if (lstat(path, &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return text.empty() ? 0 : ENOTSUP;
    AclPtr acl;
    if (text.empty()) {
        // The owner, owning-group and other entries as they stand; the
        // group entry's own bits, not the mask's, become the group's again.
        AclPtr current(acl_get_file(path, ACL_TYPE_ACCESS));
        // Where ACLs are unsupported there is nothing to strip, so this succeeds.
        if (!current)
            return Unsupported(errno) ? 0 : errno;
        acl.reset(acl_init(3));
        if (!acl)
            return errno;
        acl_entry_t entry;
        for (int id = ACL_FIRST_ENTRY; acl_get_entry(current.get(), id, &entry) == 1; id = ACL_NEXT_ENTRY) {
            acl_tag_t tag;
            if (acl_get_tag_type(entry, &tag) != 0)
                return errno;
            // Named users, named groups and the mask are left out. With group::rwx under
            // mask::r--, the group ends up with rwx.
            if (tag != ACL_USER_OBJ && tag != ACL_GROUP_OBJ && tag != ACL_OTHER)
                continue;
            acl_t target = acl.get();
            acl_entry_t copy;
            if (acl_create_entry(&target, &copy) != 0 || acl_copy_entry(copy, entry) != 0)
                return errno;
            // acl_create_entry may move the ACL and update target, so the old pointer is given up
            // without freeing it before the new one is owned.
            acl.release();
            acl.reset(target);
        }
    } else {
        acl.reset(acl_from_text(text.c_str()));
        if (!acl || acl_valid(acl.get()) != 0)
            return EINVAL;
    }
    return acl_set_file(path, ACL_TYPE_ACCESS, acl.get()) == 0 ? 0 : errno;
}

int GetBirthTime(const char* path, uint32_t& seconds)
{
    seconds = 0;
    struct statx stx {};
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) != 0)
        return errno;
    // The mask bit tells whether the file system supplied a birth time. Without it, or for a time
    // at or before 1970, seconds stays 0, meaning unknown.
    if ((stx.stx_mask & STATX_BTIME) && stx.stx_btime.tv_sec > 0)
        seconds = uint32_t(stx.stx_btime.tv_sec);
    return 0;
}

int StatWithBirthTime(int dirFd, const char* name, bool withBirth, struct stat& st, uint32_t& seconds)
{
    seconds = 0;
    struct statx stx {};
    // As lstat does, a mount point that is not mounted yet is not mounted
    // by being looked at.
    const unsigned mask = STATX_BASIC_STATS | (withBirth ? STATX_BTIME : 0u);
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &stx) != 0)
        return errno;
    // Only the fields set below are filled; the others, such as st_atim, st_ctim and st_blocks,
    // read as zero.
    st = {};
    st.st_mode = stx.stx_mode;
    st.st_size = off_t(stx.stx_size);
    st.st_mtim.tv_sec = stx.stx_mtime.tv_sec;
    st.st_mtim.tv_nsec = stx.stx_mtime.tv_nsec;
    st.st_uid = stx.stx_uid;
    st.st_gid = stx.stx_gid;
    st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    st.st_ino = ino_t(stx.stx_ino);
    st.st_nlink = nlink_t(stx.stx_nlink);
    if (withBirth && (stx.stx_mask & STATX_BTIME) && stx.stx_btime.tv_sec > 0)
        seconds = uint32_t(stx.stx_btime.tv_sec);
    return 0;
}

int SetTimesNoFollow(const char* path, uint32_t accessTime, uint32_t modTime)
{
    return SetTimesNoFollowAt(AT_FDCWD, path, accessTime, modTime);
}

int SetTimesNoFollowAt(int dirFd, const char* name, uint32_t accessTime, uint32_t modTime)
{
    // The nanoseconds stay zero, so both times are set to whole seconds.
    struct timespec times[2] = {};
    times[0].tv_sec = time_t(accessTime);
    times[1].tv_sec = time_t(modTime);
    return utimensat(dirFd, name, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// True proves there are no attributes; false means either that some exist or that the question
// could not be answered.
bool HasNoExtAttrsAt(int dirFd, const char* name)
{
#ifdef SYS_listxattrat
    const long kListxattrat = SYS_listxattrat;
#else
    const long kListxattrat = 465; // its number in the kernel's common table
#endif
    // Only the size is asked for: 0 means no name at all. Any failure
    // (an older kernel, a file system without attributes) leaves the
    // question to the path-based calls, which know how to treat it.
    return ::syscall(kListxattrat, dirFd, name, AT_SYMLINK_NOFOLLOW, nullptr, size_t(0)) == 0;
}

int GetVolumeKind(const char* path, VolumeKind& kind)
{
    kind = VolumeKind();
    struct statfs fs {};
    if (statfs(path, &fs) != 0)
        return errno;
    // The kernel's magic numbers of these file systems.
    constexpr uint64_t kMsdos = 0x4d44, kExfat = 0x2011BAB0, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42, kSmb = 0x517B,
                       kHfs = 0x4244, kHfsPlus = 0x482b;
    // f_type can be a signed 32-bit number, where 0xFF534D42 would widen with its sign; keeping
    // the low 32 bits makes the comparisons hold.
    kind.magic = uint64_t(fs.f_type) & 0xFFFFFFFFu;
    kind.fat = kind.magic == kMsdos || kind.magic == kExfat;
    kind.network = kind.magic == kCifs || kind.magic == kSmb2 || kind.magic == kSmb;
    kind.hfs = kind.magic == kHfs || kind.magic == kHfsPlus;
    return 0;
}

int RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // These two errors can mean that the file system or the kernel lacks the flag, so the plain
    // rename below is tried; others, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st;
    // lstat also finds a dangling link at the destination, which counts as existing.
    if (::lstat(to, &st) == 0)
        return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}

} // namespace platform
