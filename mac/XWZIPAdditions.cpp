/*
 * Adds files to archives by running the zip command-line tool as a child process. The public
 * AddToZip variants differ only in the options they hand to Run, which lets BuildArgv assemble the
 * arguments, starts the tool and waits for it, so a call blocks until the tool ends. The tool's
 * path is the one piece of shared mutable state and is guarded by a mutex.
 */
#include "XWZIPAdditions.h"

#include <mutex>

#include "process/Spawn.h"

namespace {

const char kZipTool[] = "/usr/bin/zip";

std::mutex g_toolLock;
std::string g_tool = kZipTool;

std::string Tool()
{
    // Returns a copy made under the lock, so the caller can use it after the lock is released.
    std::lock_guard<std::mutex> lock(g_toolLock);
    return g_tool;
}

} // namespace

XWZIPAdditions& XWZIPAdditions::sharedInstance()
{
    static XWZIPAdditions instance;
    return instance;
}

void XWZIPAdditions::SetToolForTest(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_toolLock);
    // An empty path restores the default tool.
    g_tool = path.empty() ? kZipTool : path;
}

bool XWZIPAdditions::BuildArgv(const std::vector<std::string>& options, const platform::PlatformStringRef& zip,
                               const std::vector<std::string>& afterZip,
                               const std::vector<platform::PlatformStringRef>& sources,
                               std::vector<std::string>& argv)
{
    argv.clear();
    if (!zip)
        return false;
    // Sources are checked before anything is added, so argv is empty whenever this returns false.
    for (const auto& source : sources)
        if (!source)
            return false;
    argv.push_back(Tool());
    argv.insert(argv.end(), options.begin(), options.end());
    // zip takes "--" only after the archive's name, so that name is kept
    // from reading as an option by a "./" of its own.
    std::string archive = zip->Utf8String();
    if (!archive.empty() && archive[0] == '-')
        archive = "./" + archive;
    argv.push_back(archive);
    argv.insert(argv.end(), afterZip.begin(), afterZip.end());
    // Sources that begin with "-" are read as names after this. A filtered call ends up as: zip -r
    // a.zip -i pattern -- dir.
    argv.push_back("--");
    for (const auto& source : sources)
        argv.push_back(source->Utf8String());
    return true;
}

bool XWZIPAdditions::Run(const std::vector<std::string>& options, const platform::PlatformStringRef& zip,
                         const std::vector<std::string>& afterZip,
                         const std::vector<platform::PlatformStringRef>& sources) const
{
    platform::SpawnOptions spawn;
    if (!BuildArgv(options, zip, afterZip, sources, spawn.argv))
        return false;
    spawn.stdinMode = platform::StreamMode::Null;
    spawn.stdoutMode = platform::StreamMode::Null;
    spawn.stderrMode = platform::StreamMode::Null;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(spawn, child, error))
        return false;
    platform::ExitStatus status;
    // The status is read only after a successful wait; a non-successful exit of the tool also
    // gives false.
    return child.Wait(status, error) && status.Succeeded();
}

bool XWZIPAdditions::AddToZipWOPaths(const platform::PlatformStringRef& zip,
                                     const platform::PlatformStringRef& source) const
{
    // The -j option stores bare file names without their directories.
    return Run({"-r", "-j"}, zip, {}, {source});
}

bool XWZIPAdditions::AddToZip(const platform::PlatformStringRef& zip, const platform::PlatformStringRef& source) const
{
    return Run({"-r"}, zip, {}, {source});
}

bool XWZIPAdditions::AddToZipNR(const platform::PlatformStringRef& zip,
                                const std::vector<platform::PlatformStringRef>& sources) const
{
    // Without -r a directory among the sources adds its own entry but not its contents.
    return Run({}, zip, {}, sources);
}

bool XWZIPAdditions::AddToZip(const platform::PlatformStringRef& zip, const platform::PlatformStringRef& source,
                              const platform::PlatformStringRef& filter) const
{
    // The filter is dereferenced below, before BuildArgv makes its own null checks.
    if (!zip || !source || !filter)
        return false;
    return Run({"-r"}, zip, {"-i", filter->Utf8String()}, {source});
}
