#pragma once
// Adding files and folders to a zip archive with the system's zip tool.
// The tool starts from an argument vector (never a shell) in the process's
// current folder; its output is not read and goes to /dev/null. Names are
// passed after "--", so a name that begins with "-" is read as a name and
// never as an option; an archive name that begins with "-" gets "./" before
// it for the same reason.

#include <string>
#include <vector>

#include "strings/PlatformString.h"

/** Stateless; one shared instance. Each operation waits for the tool and is
 *  true exactly when it exits with status 0. A null (nil) name, or a tool
 *  that cannot be started, gives false without stopping the program. */
class XWZIPAdditions
{
public:
    static XWZIPAdditions& sharedInstance();

    /** zip -r -j: the files without their folder names. */
    bool AddToZipWOPaths(const platform::PlatformStringRef& zip, const platform::PlatformStringRef& source) const;
    /** zip -r: the paths kept as given. */
    bool AddToZip(const platform::PlatformStringRef& zip, const platform::PlatformStringRef& source) const;
    /** zip, no recursion: every source in order. */
    bool AddToZipNR(const platform::PlatformStringRef& zip,
                    const std::vector<platform::PlatformStringRef>& sources) const;
    /** zip -r with "-i filter"; false without starting the tool when any of
     *  the three is null. */
    bool AddToZip(const platform::PlatformStringRef& zip, const platform::PlatformStringRef& source,
                  const platform::PlatformStringRef& filter) const;

    /** The argument vector an operation runs (the tool first); false for a
     *  null name. Exposed for tests. */
    static bool BuildArgv(const std::vector<std::string>& options, const platform::PlatformStringRef& zip,
                          const std::vector<std::string>& afterZip,
                          const std::vector<platform::PlatformStringRef>& sources, std::vector<std::string>& argv);

    /** Tests only: the tool to run instead of "/usr/bin/zip"; empty restores it. */
    static void SetToolForTest(const std::string& path);

private:
    XWZIPAdditions() = default;
    bool Run(const std::vector<std::string>& options, const platform::PlatformStringRef& zip,
             const std::vector<std::string>& afterZip,
             const std::vector<platform::PlatformStringRef>& sources) const;
};
