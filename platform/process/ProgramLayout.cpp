/*
 * Finds an installation's prefix by cutting a known tail off the folder of a program's path, then
 * builds the paths of the other programs and the resources by joining fixed relative folders below
 * that prefix. It works on text alone, apart from OwnLayoutPrefix, which first asks for the
 * running executable's path.
 */
#include "process/ProgramLayout.h"

#include "process/ProgramPath.h"

// The folders below the prefix, relative, as the build configured them for
// the installation; the build folder uses the same.
#ifndef KV_LAYOUT_BINDIR
#define KV_LAYOUT_BINDIR "bin"
#endif
#ifndef KV_LAYOUT_LIBEXECDIR
#define KV_LAYOUT_LIBEXECDIR "libexec/kelvanor"
#endif
#ifndef KV_LAYOUT_DATADIR
#define KV_LAYOUT_DATADIR "share/kelvanor"
#endif

namespace platform {
namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/** folder without the trailing tail "/<relative>"; false when it does not end so. */
bool StripTail(const std::string& folder, const std::string& relative, std::string& prefix)
{
    // The leading slash makes the tail match whole folder names: "/opt/kv/bin" ends in "/bin" and
    // gives "/opt/kv", while "/opt/sbin" does not match.
    const std::string tail = "/" + relative;
    if (folder.size() < tail.size() || folder.compare(folder.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    prefix = folder.substr(0, folder.size() - tail.size());
    // "/bin" is all tail: the prefix is then the root, which Below joins without doubling the
    // slash.
    if (prefix.empty())
        prefix = "/";
    return true;
}

std::string Below(const std::string& prefix, const std::string& relative)
{
    return (prefix == "/" ? std::string() : prefix) + "/" + relative;
}

} // namespace

std::string LayoutPrefixOf(const std::string& program)
{
    const std::string folder = FolderOf(program);
    std::string prefix;
    if (StripTail(folder, KV_LAYOUT_LIBEXECDIR, prefix) || StripTail(folder, KV_LAYOUT_BINDIR, prefix))
        return prefix;
    // In neither folder: "/build/tests/tool" lies in "/build/tests" and gives "/build".
    return FolderOf(folder);
}

std::string LayoutCompanionPath(const std::string& prefix, const std::string& name)
{
    return Below(prefix, std::string(KV_LAYOUT_LIBEXECDIR) + "/" + name);
}

std::string LayoutMainProgramPath(const std::string& prefix)
{
    return Below(prefix, std::string(KV_LAYOUT_BINDIR) + "/kelvanor");
}

std::string LayoutResourcesFolder(const std::string& prefix)
{
    return Below(prefix, KV_LAYOUT_DATADIR);
}

std::string OwnLayoutPrefix()
{
    std::string program;
    int errorNumber = 0;
    if (!GetProgramPath(program, errorNumber))
        return {};
    return LayoutPrefixOf(program);
}

} // namespace platform
