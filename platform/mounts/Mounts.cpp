#include "mounts/Mounts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Undoes the kernel's escaping of white space and backslashes in a field.
std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value > 0 && value < 256) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool ReadWholeFile(const std::string& path, std::string& text, int& errorNumber)
{
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) {
        errorNumber = errno;
        return false;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    errorNumber = failed ? (errno ? errno : EIO) : 0;
    std::fclose(file);
    return !failed;
}

} // namespace

void ParseMounts(std::string_view text, std::vector<MountEntry>& mounts)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        std::string_view fields[3];
        int count = 0;
        std::size_t pos = 0;
        while (count < 3) {
            while (pos < line.size() && IsBlank(line[pos]))
                ++pos;
            if (pos == line.size())
                break;
            const std::size_t start = pos;
            while (pos < line.size() && !IsBlank(line[pos]))
                ++pos;
            fields[count++] = line.substr(start, pos - start);
        }
        if (count < 3)
            continue;
        mounts.push_back(MountEntry{Unescape(fields[0]), Unescape(fields[1]), Unescape(fields[2])});
    }
}

bool ReadMounts(std::vector<MountEntry>& mounts, int& errorNumber)
{
    std::string text;
    if (!ReadWholeFile("/proc/self/mounts", text, errorNumber))
        return false;
    ParseMounts(text, mounts);
    return true;
}

Removable IsRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysRoot)
{
    const std::string device = sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    // A partition has no answer of its own; its disk is the folder above it.
    for (const char* candidate : {"/removable", "/../removable"}) {
        std::string text;
        int errorNumber = 0;
        if (!ReadWholeFile(device + candidate, text, errorNumber))
            continue;
        if (!text.empty() && text[0] == '1')
            return Removable::Yes;
        if (!text.empty() && text[0] == '0')
            return Removable::No;
        return Removable::Unknown;
    }
    return Removable::Unknown;
}

Removable IsRemovablePath(const char* path)
{
    struct stat info;
    if (!path || ::stat(path, &info) != 0)
        return Removable::Unknown;
    return IsRemovableBlockDevice(major(info.st_dev), minor(info.st_dev));
}

const MountEntry* FindMountOf(const std::vector<MountEntry>& mounts, std::string_view canonicalPath)
{
    const MountEntry* found = nullptr;
    for (const MountEntry& mount : mounts) {
        const std::string_view point = mount.mountPoint;
        if (point.empty() || point[0] != '/' || canonicalPath.empty() || canonicalPath[0] != '/')
            continue;
        // A mount point holds the path when it is the path or a whole folder
        // above it: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
        const bool holds = point == "/" || canonicalPath == point ||
                           (canonicalPath.starts_with(point) && canonicalPath[point.size()] == '/');
        if (holds && (!found || point.size() >= found->mountPoint.size()))
            found = &mount;
    }
    return found;
}

bool FindMountForPath(const char* path, MountEntry& entry, int& errorNumber)
{
    if (!path) {
        errorNumber = EINVAL;
        return false;
    }
    char* resolved = ::realpath(path, nullptr);
    if (!resolved) {
        errorNumber = errno;
        return false;
    }
    const std::string canonical = resolved;
    std::free(resolved);
    std::vector<MountEntry> mounts;
    if (!ReadMounts(mounts, errorNumber))
        return false;
    const MountEntry* found = FindMountOf(mounts, canonical);
    if (!found) {
        errorNumber = ENOENT;
        return false;
    }
    entry = *found;
    return true;
}

Removable IsUsbBlockDevice(unsigned major, unsigned minor, const std::string& sysRoot)
{
    const std::string link = sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    char* resolved = ::realpath(link.c_str(), nullptr);
    if (!resolved)
        return Removable::Unknown;
    std::string folder = resolved;
    std::free(resolved);
    resolved = ::realpath(sysRoot.c_str(), nullptr);
    const std::string top = resolved ? resolved : sysRoot;
    std::free(resolved);

    // Walk from the device (or partition) towards the root of the device
    // tree; the USB device or interface that carries it lies on the way.
    while (folder.size() > top.size() && folder.starts_with(top)) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink((folder + "/subsystem").c_str(), target, sizeof target - 1);
        if (length > 0) {
            const std::string_view subsystem(target, static_cast<std::size_t>(length));
            const std::size_t slash = subsystem.rfind('/');
            if (subsystem.substr(slash == std::string_view::npos ? 0 : slash + 1) == "usb")
                return Removable::Yes;
        }
        folder.erase(folder.rfind('/'));
    }
    return Removable::No;
}

Removable IsRemovableMount(const MountEntry& mount, const char* path, const std::string& sysRoot)
{
    // The device node names the disk even where the file system reports a
    // device number of its own (btrfs); other volumes answer through the
    // device number of the path.
    struct stat info;
    dev_t device = 0;
    if (::stat(mount.device.c_str(), &info) == 0 && S_ISBLK(info.st_mode))
        device = info.st_rdev;
    else if (path && ::stat(path, &info) == 0 && major(info.st_dev) != 0)
        device = info.st_dev;
    else
        return Removable::Unknown;

    const Removable usb = IsUsbBlockDevice(major(device), minor(device), sysRoot);
    if (usb == Removable::Yes)
        return usb;
    const Removable media = IsRemovableBlockDevice(major(device), minor(device), sysRoot);
    return media == Removable::Unknown ? usb : media;
}

bool IsCaseSensitiveFileSystemType(std::string_view type)
{
    static constexpr std::string_view folding[] = {"vfat", "msdos", "fat",  "umsdos", "exfat",
                                                   "hfs",  "hfsplus", "cifs", "smb3",   "smbfs"};
    for (const std::string_view name : folding)
        if (type == name)
            return false;
    return true;
}

} // namespace platform
