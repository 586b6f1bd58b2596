#pragma once
// Where the programs of one installation find each other and their
// resources. An installation and the build folder present the same layout
// below one prefix: the main program in "bin/", the companion programs (the
// menu-bar program, the Chrome host) in "libexec/kelvanor/", the libraries
// in "lib/" and the resources in "share/kelvanor/". Each program works the
// prefix out from its own executable, so an installation can be moved and
// no path of the build is compiled in.

#include <string>

namespace platform {

/**
 * The prefix of the layout that holds program (an absolute path with links
 * resolved, as /proc/self/exe gives it): the folder above "bin/", or above
 * "libexec/kelvanor/"; for a program anywhere else (a tool or test program
 * of the build folder) the folder above its own.
 */
std::string LayoutPrefixOf(const std::string& program);

/** The companion program name ("kelvanor-tray", "kelvanor-chrome-host") of the layout below prefix. */
std::string LayoutCompanionPath(const std::string& prefix, const std::string& name);
/** The main program "kelvanor" of the layout below prefix. */
std::string LayoutMainProgramPath(const std::string& prefix);
/** The resources folder of the layout below prefix, without a trailing slash. */
std::string LayoutResourcesFolder(const std::string& prefix);

/** LayoutPrefixOf the running program; empty when the kernel does not name it. */
std::string OwnLayoutPrefix();

} // namespace platform
