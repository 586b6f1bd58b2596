#include "ZotDaemonsController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "MacStringUtil.h"
#include "MacUserDefaults.h"
#include "sysevents/SystemEvents.h"

namespace {

std::string Text(const platform::PlatformStringRef& s)
{
    return s ? std::string(s->Utf8String()) : std::string();
}

std::string AgentPath(const platform::PlatformStringRef& name, const platform::PlatformStringRef& location)
{
    std::string folder = Text(location);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + Text(name);
}

void RunLoader(const char* verb, const platform::PlatformStringRef& sessionType, const std::string& path)
{
    std::string ignored;
    platform::SystemEvents::Instance().RunLaunchAgentLoader(
        {"/bin/launchctl", verb, "-F", "-S", Text(sessionType), path}, ignored);
}

} // namespace

platform::PlatformStringRef ZotDaemonsController::pathToUserLaunchAgents()
{
    std::string home = Text(toNSString(MacHomeFolder()));
    if (!home.empty() && home.back() != '/')
        home += '/';
    return platform::PlatformString::WithUtf8String((home + "Library/LaunchAgents").c_str());
}

bool ZotDaemonsController::isDaemonInstalled(const platform::PlatformStringRef& name,
                                             const platform::PlatformStringRef& location)
{
    struct stat st;
    return ::stat(AgentPath(name, location).c_str(), &st) == 0;
}

void ZotDaemonsController::installDaemon(const platform::PlatformStringRef& name,
                                         const platform::PlatformStringRef& location,
                                         const platform::PlatformStringRef& from)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string folder = Text(location);
    if (folder.empty() || Text(name).empty())
        return;
    fs::create_directories(folder, ec);
    // The new file is copied beside the old one and renamed over it, so a
    // failed copy leaves the installed agent as it was.
    const std::string target = AgentPath(name, location);
    const std::string temporary = target + ".new";
    fs::remove(temporary, ec);
    if (!fs::copy_file(AgentPath(name, from), temporary, ec) || ec) {
        fs::remove(temporary, ec);
        return;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        fs::remove(temporary, ec);
}

void ZotDaemonsController::startDaemon(const platform::PlatformStringRef& name,
                                       const platform::PlatformStringRef& location,
                                       const platform::PlatformStringRef& sessionType)
{
    RunLoader("load", sessionType, AgentPath(name, location));
}

void ZotDaemonsController::stopDaemon(const platform::PlatformStringRef& name,
                                      const platform::PlatformStringRef& location,
                                      const platform::PlatformStringRef& sessionType)
{
    const std::string path = AgentPath(name, location);
    RunLoader("unload", sessionType, path);
    // Only the agent's file goes; a folder of that name is not an agent.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(path.c_str());
}
