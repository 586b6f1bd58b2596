#include "machine/Machine.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>

namespace platform {

namespace {

// These files are a few hundred bytes; anything far larger is not one of them.
constexpr std::size_t kMaxFactsFile = 64 * 1024;

std::mutex s_rootMutex;
std::string s_root; // guarded by s_rootMutex; empty for "/"

std::string UnderRoot(const char* path)
{
    std::lock_guard<std::mutex> guard(s_rootMutex);
    return s_root + path;
}

bool ReadSmallFile(const std::string& path, std::string& text, int& errorNumber)
{
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        errorNumber = errno;
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            errorNumber = errno;
            ::close(fd);
            text.clear();
            return false;
        }
        if (got == 0)
            break;
        text.append(buffer, std::size_t(got));
        if (text.size() > kMaxFactsFile) {
            ::close(fd);
            text.clear();
            errorNumber = EFBIG;
            return false;
        }
    }
    ::close(fd);
    errorNumber = 0;
    return true;
}

// One value of an assignment, unquoted as the shell would.
std::string Unquote(std::string_view value)
{
    std::string out;
    enum { Plain, Double, Single } mode = Plain;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (mode) {
        case Plain:
            if (c == '"')
                mode = Double;
            else if (c == '\'')
                mode = Single;
            else if (c == '\\' && i + 1 < value.size())
                out += value[++i];
            else
                out += c;
            break;
        case Double:
            if (c == '"')
                mode = Plain;
            else if (c == '\\' && i + 1 < value.size() &&
                     (value[i + 1] == '$' || value[i + 1] == '"' || value[i + 1] == '\\' || value[i + 1] == '`'))
                out += value[++i];
            else
                out += c;
            break;
        case Single:
            if (c == '\'')
                mode = Plain;
            else
                out += c;
            break;
        }
    }
    return out;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The three numbers at the start of the dot-separated pieces of text.
void ParseVersionNumbers(const std::string& text, SystemVersion& version)
{
    int* numbers[] = {&version.major, &version.minor, &version.fix};
    std::size_t pos = 0;
    for (int* number : numbers) {
        long long value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + (text[pos] - '0');
            if (value > INT_MAX)
                value = INT_MAX;
            ++pos;
        }
        *number = int(value);
        pos = text.find('.', pos);
        if (pos == std::string::npos)
            break;
        ++pos;
    }
}

} // namespace

void ParseOsRelease(std::string_view text, OsRelease& release)
{
    release = OsRelease{"Linux", "linux", "", ""};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && IsBlank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        const std::string_view key = line.substr(0, equals);
        const std::string value = Unquote(line.substr(equals + 1));
        if (key == "NAME")
            release.name = value;
        else if (key == "ID")
            release.id = value;
        else if (key == "VERSION_ID")
            release.versionId = value;
        else if (key == "PRETTY_NAME")
            release.prettyName = value;
    }
}

bool ReadOsRelease(OsRelease& release, int& errorNumber)
{
    ParseOsRelease({}, release);
    std::string text;
    if (!ReadSmallFile(UnderRoot("/etc/os-release"), text, errorNumber)) {
        // The file in /etc may be missing; the vendor's copy then applies.
        if (errorNumber != ENOENT || !ReadSmallFile(UnderRoot("/usr/lib/os-release"), text, errorNumber))
            return false;
    }
    ParseOsRelease(text, release);
    return true;
}

bool GetKernelInfo(KernelInfo& kernel, int& errorNumber)
{
    struct utsname names;
    if (::uname(&names) != 0) {
        errorNumber = errno;
        return false;
    }
    kernel = KernelInfo{names.sysname, names.release, names.machine};
    errorNumber = 0;
    return true;
}

bool ReadMachineId(std::string& id, int& errorNumber)
{
    id.clear();
    std::string text;
    if (!ReadSmallFile(UnderRoot("/etc/machine-id"), text, errorNumber))
        return false;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    bool valid = text.size() == 32;
    for (const char c : text)
        valid = valid && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!valid) {
        errorNumber = EINVAL;
        return false;
    }
    id = text;
    errorNumber = 0;
    return true;
}

bool GetHardwareModel(std::string& model, int& errorNumber)
{
    model.clear();
    errorNumber = ENOENT;
    for (const char* path : {"/sys/class/dmi/id/product_name", "/proc/device-tree/model"}) {
        std::string text;
        int readError = 0;
        if (!ReadSmallFile(UnderRoot(path), text, readError)) {
            errorNumber = readError;
            continue;
        }
        // The device tree ends its strings with a zero byte; DMI with a line end.
        while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        if (!text.empty()) {
            model = text;
            errorNumber = 0;
            return true;
        }
        errorNumber = ENOENT;
    }
    return false;
}

bool GetHostName(std::string& name, int& errorNumber)
{
    name.clear();
    // One byte beyond the kernel's limit keeps the text terminated even
    // where gethostname cuts a longer name without a terminator.
    char buffer[HOST_NAME_MAX + 2] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        errorNumber = errno;
        return false;
    }
    name = buffer;
    errorNumber = 0;
    return true;
}

SystemVersion MakeSystemVersion(const OsRelease* release, const KernelInfo* kernel)
{
    SystemVersion version;
    if (release && !release->versionId.empty() && release->versionId[0] >= '0' && release->versionId[0] <= '9') {
        version.name = release->name.empty() ? "Linux" : release->name;
        ParseVersionNumbers(release->versionId, version);
    } else if (kernel) {
        version.name = kernel->sysname.empty() ? "Linux" : kernel->sysname;
        ParseVersionNumbers(kernel->release, version);
    } else {
        version.name = "Linux";
    }
    return version;
}

SystemVersion GetSystemVersion()
{
    OsRelease release;
    KernelInfo kernel;
    int errorNumber = 0;
    const bool haveRelease = ReadOsRelease(release, errorNumber);
    const bool haveKernel = GetKernelInfo(kernel, errorNumber);
    return MakeSystemVersion(haveRelease ? &release : nullptr, haveKernel ? &kernel : nullptr);
}

void SetMachineRootForTest(const std::string& root)
{
    std::lock_guard<std::mutex> guard(s_rootMutex);
    s_root = root == "/" ? std::string() : root;
}

} // namespace platform
