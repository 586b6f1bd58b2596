#include "paths/UserFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace platform {

namespace {

/**
 * A configuration file of the user read whole: only a regular file (a pipe
 * in its place is never waited on) of at most 1 MiB, which no real one
 * reaches.
 */
bool ReadSmallRegularFile(const std::string& path, std::string& text)
{
    constexpr off_t kMaxBytes = 1 << 20;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxBytes;
    text.clear();
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, std::size_t(n));
        ok = text.size() <= std::size_t(kMaxBytes);
    }
    ::close(fd);
    return ok;
}

std::mutex g_reportsLock;
std::vector<std::string> g_reports;
std::set<std::string> g_reported;

// Each report is recorded once per process: a move that keeps failing is
// tried on every lookup but does not fill the log.
void Record(const std::string& report)
{
    std::lock_guard<std::mutex> lock(g_reportsLock);
    if (g_reported.insert(report).second)
        g_reports.push_back(report);
}

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback below the home folder.
std::string BaseFolder(const char* variable, const std::string& home, const char* belowHome)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return home.empty() ? std::string() : home + "/" + belowHome;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Creates the missing folders above path (not path itself), owner-only.
bool MakeParents(const std::string& path, std::string& error)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos || MakeFolders(path.substr(0, slash), error);
}

// The new folder, or the old one while it could not be moved.
std::string MovedFolder(const std::string& oldPath, const std::string& newPath)
{
    if (newPath.empty())
        return newPath;
    std::string report;
    if (MoveFolderOnce(oldPath, newPath, report) || report.empty())
        return newPath;
    return IsFolder(oldPath) && !Exists(newPath) ? oldPath : newPath;
}

} // namespace

std::string UserHomeFolder()
{
    // Only an absolute $HOME: a relative one would put the user's files
    // wherever the program happens to run.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return std::string();
}

namespace {

// One line of "user-dirs.dirs" for key: KEY="$HOME/sub", KEY="$HOME" or
// KEY="/absolute", with "\" escaping the next character. Any other form
// (a relative path, another variable) names no folder, as the desktop's
// own readers treat it.
bool ParseUserDirLine(const std::string& line, const std::string& key, const std::string& home, std::string& out)
{
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0)
        return false;
    i = line.find_first_not_of(" \t", i + key.size());
    if (i == std::string::npos || line[i] != '=')
        return false;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"')
        return false;
    ++i;
    std::string value;
    if (line.compare(i, 5, "$HOME") == 0) {
        i += 5;
        if (i < line.size() && line[i] != '/' && line[i] != '"')
            return false; // "$HOMEX" is another variable
        value = home;
    } else if (i >= line.size() || line[i] != '/') {
        return false;
    }
    for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        value += line[i];
    }
    if (i >= line.size())
        return false; // no closing quote
    out = value;
    return true;
}

} // namespace

std::string UserDesktopFolder()
{
    const std::string home = UserHomeFolder();
    if (home.empty())
        return home;
    std::string desktop = home + "/Desktop";
    const std::string config = BaseFolder("XDG_CONFIG_HOME", home, ".config");
    std::string text;
    if (ReadSmallRegularFile(config + "/user-dirs.dirs", text)) {
        // The last line that names the folder wins, as when the file is sourced.
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string value;
            if (ParseUserDirLine(line, "XDG_DESKTOP_DIR", home, value))
                desktop = value;
        }
    }
    return desktop;
}

std::string UserSettingsFolderFor(const std::string& home)
{
    const std::string base = BaseFolder("XDG_CONFIG_HOME", home, ".config");
    return base.empty() ? base : base + "/kelvanor";
}

std::string UserSettingsFolder()
{
    const std::string home = UserHomeFolder();
    return MovedFolder(home.empty() ? std::string() : home + "/.kelvanor", UserSettingsFolderFor(home));
}

std::string UserDataFolder()
{
    const std::string base = BaseFolder("XDG_DATA_HOME", UserHomeFolder(), ".local/share");
    return base.empty() ? base : MovedFolder(base + "/Kelvanor", base + "/kelvanor");
}

bool MakeFolders(const std::string& folder, std::string& error)
{
    std::string partial;
    std::size_t pos = 0;
    while (pos <= folder.size()) {
        std::size_t next = folder.find('/', pos);
        if (next == std::string::npos)
            next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make folder " + partial + ": " + std::strerror(errno);
            return false;
        }
        pos = next + 1;
    }
    return true;
}

bool MoveFolderOnce(const std::string& oldPath, const std::string& newPath, std::string& report)
{
    report.clear();
    if (oldPath.empty() || newPath.empty() || oldPath == newPath || !IsFolder(oldPath) || Exists(newPath))
        return false;
    std::string error;
    if (MakeParents(newPath, error)) {
        // Never replaces: a second program that moved it first wins, and
        // its folder is kept as it is.
        if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0 ||
            ((errno == EINVAL || errno == ENOSYS) && ::rename(oldPath.c_str(), newPath.c_str()) == 0)) {
            report = "Moved folder '" + oldPath + "' to '" + newPath + "'";
            Record(report);
            return true;
        }
        if (errno == EEXIST || errno == ENOTEMPTY || !IsFolder(oldPath))
            return false;
        error = std::strerror(errno);
    }
    report = "Cannot move folder '" + oldPath + "' to '" + newPath + "': " + error;
    Record(report);
    return false;
}

std::vector<std::string> TakeFolderMoveReports()
{
    std::lock_guard<std::mutex> lock(g_reportsLock);
    std::vector<std::string> reports;
    reports.swap(g_reports);
    return reports;
}

} // namespace platform
