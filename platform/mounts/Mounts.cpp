#include "mounts/Mounts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>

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

} // namespace platform
