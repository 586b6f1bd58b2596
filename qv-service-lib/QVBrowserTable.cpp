/*
 * Answers which program stands for a browser identifier by checking a fixed table against the
 * system each time it is asked. Installation is decided by looking commands up in PATH, running
 * state by reading the process list and comparing executable names. Nothing found is cached, so a
 * browser installed or started later is seen by the next call. The pointers handed out lead into
 * the table's own entries and hold only as long as the table does; the shared table is built on
 * first use and lasts for the process.
 */
#include "QVBrowserTable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "paths/UserFolders.h"
#include "process/Spawn.h"

namespace {

std::string BaseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The owner of the process's folder under /proc is compared with the real user id. A process that
// ended after the list was taken has no folder any more and counts as not owned.
bool IsOwnProcess(int pid)
{
    struct stat st;
    const std::string dir = "/proc/" + std::to_string(pid);
    return ::stat(dir.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

} // namespace

std::string QvFindCommand(const std::string& command)
{
    if (command.empty())
        return {};
    // A command with a slash is taken as a path and never searched for; it comes back unchanged,
    // so a relative path stays relative.
    if (command.find('/') != std::string::npos)
        return ::access(command.c_str(), X_OK) == 0 ? command : std::string();
    const char* pathList = std::getenv("PATH");
    std::string list = pathList != nullptr ? pathList : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The bound is inclusive so that the last folder is handled too. With "/usr/bin:/bin" (13
    // characters) the first round ends at 8, the second starts at 9 and ends at 13, and start
    // becomes 14, which stops the loop.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, end - start);
        // Empty and relative entries of PATH are skipped, so the result does not depend on the
        // current folder.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + command;
            struct stat st;
            // The file type is tested as well because a folder can carry execute permission and
            // would pass access() alone.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// The order inside an entry is the preference: with both Firefox commands installed, firefox-esr
// wins. An entry without programs is known to Find but never counts as installed; BrowserName
// supplies its name.
QVBrowserTable::QVBrowserTable()
    : QVBrowserTable({
          {kQVChromeBundleId,
           {{"google-chrome", {"chrome", "google-chrome"}, "google-chrome", "Google Chrome"},
            {"chromium", {"chromium", "chromium-browser"}, "chromium", "Chromium"}}},
          {kQVFirefoxBundleId,
           {{"firefox-esr", {"firefox-esr"}, "mozilla/firefox", "Firefox"},
            {"firefox", {"firefox", "firefox-bin"}, "mozilla/firefox", "Firefox"}}},
          {kQVSafariBundleId, {}},
          {kQVChromeCanaryBundleId, {}},
          {kQVFirefoxAuroraBundleId, {}},
      })
{
}

QVBrowserTable::QVBrowserTable(std::vector<QVBrowserEntry> entries) : m_entries(std::move(entries)) {}

const QVBrowserTable& QVBrowserTable::Shared()
{
    static const QVBrowserTable table;
    return table;
}

const QVBrowserEntry* QVBrowserTable::Find(const std::string& bundleId) const
{
    for (const auto& entry : m_entries)
        if (QvSameId(entry.bundleId, bundleId))
            return &entry;
    return nullptr;
}

const QVBrowserProgram* QVBrowserTable::InstalledProgram(const std::string& bundleId) const
{
    const QVBrowserEntry* entry = Find(bundleId);
    if (entry == nullptr)
        return nullptr;
    for (const auto& program : entry->programs)
        if (!QvFindCommand(program.command).empty())
            return &program;
    return nullptr;
}

// Serves callers that need a name even when nothing is installed: without Chrome and Chromium, the
// Chrome identifier still yields the google-chrome program.
const QVBrowserProgram* QVBrowserTable::PreferredProgram(const std::string& bundleId) const
{
    if (const QVBrowserProgram* installed = InstalledProgram(bundleId))
        return installed;
    const QVBrowserEntry* entry = Find(bundleId);
    return entry != nullptr && !entry->programs.empty() ? &entry->programs.front() : nullptr;
}

std::vector<const QVBrowserProgram*> QVBrowserTable::Programs(const std::string& bundleId) const
{
    std::vector<const QVBrowserProgram*> programs;
    if (const QVBrowserEntry* entry = Find(bundleId))
        for (const auto& program : entry->programs)
            programs.push_back(&program);
    return programs;
}

std::vector<std::string> QVBrowserTable::InstalledBrowserIds() const
{
    std::vector<std::string> ids;
    for (const auto& entry : m_entries)
        if (InstalledProgram(entry.bundleId) != nullptr)
            ids.push_back(entry.bundleId);
    return ids;
}

std::vector<int> QVBrowserTable::RunningProcesses(const std::string& bundleId) const
{
    std::vector<int> pids;
    const QVBrowserEntry* entry = Find(bundleId);
    if (entry == nullptr)
        return pids;
    std::vector<platform::RunningProcess> processes;
    std::string error;
    if (!platform::ListRunningProcesses(processes, error))
        return pids;
    for (const auto& process : processes) {
        // Only the user's own programs, known by their executable.
        if (process.executable.empty() || !IsOwnProcess(process.pid))
            continue;
        const std::string base = BaseName(process.executable);
        for (const auto& program : entry->programs) {
            // All programs of the entry are compared, not just the preferred one, so a running
            // Chromium counts for the Chrome identifier even when google-chrome is installed. The
            // break keeps a pid from being listed twice when two programs share an executable
            // name.
            if (std::find(program.executables.begin(), program.executables.end(), base) != program.executables.end()) {
                pids.push_back(process.pid);
                break;
            }
        }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<std::string> QVBrowserTable::BrowserCommand(const std::string& bundleId) const
{
    const QVBrowserProgram* program = InstalledProgram(bundleId);
    if (program == nullptr)
        return {};
    return {QvFindCommand(program->command)};
}

std::string QVBrowserTable::BundleIdForExecutable(const std::string& executable) const
{
    const std::string base = BaseName(executable);
    for (const auto& entry : m_entries)
        for (const auto& program : entry.programs)
            if (std::find(program.executables.begin(), program.executables.end(), base) != program.executables.end())
                return entry.bundleId;
    return {};
}

bool QVBrowserTable::IsBundleRunning(const std::string& bundleId) const
{
    return !RunningProcesses(bundleId).empty();
}

std::string QVBrowserTable::BrowserName(const std::string& bundleId) const
{
    const QVBrowserProgram* program = PreferredProgram(bundleId);
    if (program != nullptr)
        return program->name;
    if (QvSameId(bundleId, kQVSafariBundleId))
        return "Safari";
    if (QvSameId(bundleId, kQVChromeCanaryBundleId))
        return "Google Chrome Canary";
    if (QvSameId(bundleId, kQVFirefoxAuroraBundleId))
        return "Firefox Aurora";
    return {};
}

std::string QVBrowserTable::TrayAppPath() const
{
    return QvTrayAppPath();
}

std::string QvProgramsFolder()
{
    return platform::UserHomeFolder() + "/.local/lib/kelvanor";
}

std::string QvTrayAppPath()
{
    return QvProgramsFolder() + "/kelvanor-tray";
}
