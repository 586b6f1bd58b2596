#include "PermissionsManager.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "XWAddition.h"
#include "zot-trace.h"

namespace fs = std::filesystem;
using Str = PermissionsManager::Str;

namespace {

constexpr const char kChmodTool[] = "/bin/chmod";
constexpr const char kChownTool[] = "/bin/chown";
constexpr const char kChgrpTool[] = "/bin/chgrp";
constexpr const char kMkdirTool[] = "/bin/mkdir";
constexpr const char kCopyTool[] = "/bin/cp";
constexpr const char kMoveTool[] = "/bin/mv";
constexpr const char kRemoveTool[] = "/bin/rm";
constexpr const char kLinkTool[] = "/bin/ln";

std::string Text(const Str& s)
{
    return s ? std::string(s->Utf8String()) : std::string();
}

Str MakeStr(const std::string& s)
{
    return platform::PlatformString::WithUtf8String(s.c_str());
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRealFolder(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string HomeOf(const std::string& user)
{
    if (const passwd* pw = ::getpwnam(user.c_str()); pw && pw->pw_dir)
        return pw->pw_dir;
    return std::string();
}

// The path as the tools get it: "~" expanded, "." and ".." and repeated or
// final slashes taken out.
std::string Standardized(const std::string& path, const std::string& home)
{
    std::string p = path;
    if (!p.empty() && p[0] == '~' && (p.size() == 1 || p[1] == '/') && !home.empty())
        p = home + p.substr(1);
    if (p.empty())
        return p;
    std::string normal = fs::path(p).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

std::string ParentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside path that nobody uses: ".<name>.kv-<random>".
std::string TemporaryBeside(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        const unsigned long fallback = (unsigned long)::getpid() ^ (unsigned long)(uintptr_t)&random;
        std::memcpy(random, &fallback, sizeof fallback < sizeof random ? sizeof fallback : sizeof random);
    }
    char hex[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
    return folder + "." + name + ".kv-" + hex;
}

// Copies an item (a folder with everything in it; links as links) to a new
// name.
bool CopyItem(const std::string& from, const std::string& to)
{
    std::error_code ec;
    if (IsRealFolder(from)) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    } else if (IsLink(from)) {
        fs::copy_symlink(from, to, ec);
    } else {
        fs::copy_file(from, to, fs::copy_options::none, ec);
    }
    if (ec) {
        fs::remove_all(to, ec);
        return false;
    }
    return true;
}

// Puts the prepared item in the place of destination with the user's own
// rights. The old destination is kept until the new one is in place.
bool PlainPlace(const std::string& prepared, const std::string& destination)
{
    if (!Exists(destination))
        return ::rename(prepared.c_str(), destination.c_str()) == 0;
    std::error_code ec;
    if (::renameat2(AT_FDCWD, prepared.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
        fs::remove_all(prepared, ec); // now the old destination
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without exchange: a file replaces a file in one rename;
    // otherwise the old item steps aside first and comes back on failure.
    if (!IsRealFolder(prepared) && !IsRealFolder(destination))
        return ::rename(prepared.c_str(), destination.c_str()) == 0;
    const std::string aside = TemporaryBeside(destination);
    if (::rename(destination.c_str(), aside.c_str()) != 0)
        return false;
    if (::rename(prepared.c_str(), destination.c_str()) != 0) {
        ::rename(aside.c_str(), destination.c_str());
        return false;
    }
    fs::remove_all(aside, ec);
    return true;
}

// The plain copy or move; false sends the caller to the privileged tools.
bool PlainCopyOrMove(const std::string& source, const std::string& destination, bool copyOnly)
{
    if (!copyOnly) {
        // A rename replaces a file, or an empty folder, in one step.
        if (::rename(source.c_str(), destination.c_str()) == 0)
            return true;
        if (errno != EXDEV && errno != ENOTEMPTY && errno != EEXIST && errno != EISDIR && errno != ENOTDIR)
            return false;
    }
    const std::string prepared = TemporaryBeside(destination);
    bool renamed = false;
    if (!copyOnly && ::rename(source.c_str(), prepared.c_str()) == 0)
        renamed = true;
    else if (!CopyItem(source, prepared))
        return false;
    if (!PlainPlace(prepared, destination)) {
        std::error_code ec;
        if (renamed)
            ::rename(prepared.c_str(), source.c_str());
        else
            fs::remove_all(prepared, ec);
        return false;
    }
    if (!copyOnly && !renamed) {
        std::error_code ec;
        fs::remove_all(source, ec);
        return !ec;
    }
    return true;
}

} // namespace

PermissionsManager& PermissionsManager::getInstance()
{
    static PermissionsManager instance(platform::DefaultPrivilegedRunner());
    return instance;
}

PermissionsManager::PermissionsManager(platform::PrivilegedRunner& runner) : m_runner(runner)
{
    m_cancel = false;
    m_userID = ::getuid();
    m_groupID = ::getgid();
    std::string user;
    if (const passwd* pw = ::getpwuid(m_userID); pw && pw->pw_name)
        user = pw->pw_name;
    if (m_userID == 0) {
        // The super-user works for the user who started it: LOGNAME names
        // that user, else the user logged in on the session's terminal.
        if (const char* logname = std::getenv("LOGNAME"); logname && *logname) {
            user = logname;
        } else {
            user.clear();
            if (const char* login = ::getlogin(); login && *login) {
                if (const passwd* pw = ::getpwnam(login)) {
                    user = login;
                    m_userID = pw->pw_uid;
                    m_groupID = pw->pw_gid;
                }
            }
        }
    }
    if (!user.empty()) {
        m_currentUser = MakeStr(user);
        m_homeDirectory = MakeStr(HomeOf(user));
    } else {
        m_cancel = true;
        ZOTASSERT(!"PermissionsManager: no current user");
    }
}

void PermissionsManager::SetError(const std::string& text)
{
    m_currentError = MakeStr(text);
}

bool PermissionsManager::getAuthorizationWithMessage(const Str& authMessage)
{
    if (m_cancel)
        return false;
    if (m_authorized)
        return true;
    bool cancelled = false;
    std::string error;
    const bool ok = m_runner.Authorize(Text(authMessage), cancelled, error);
    if (cancelled)
        m_cancel = true;
    if (!ok) {
        SetError("PermissionsManager::getAuthorization : authorization failed");
        return false;
    }
    m_authorized = true;
    return true;
}

bool PermissionsManager::StartTool(const Str& authMessage, bool askAuthorization, const std::string& tool,
                                   const std::vector<std::string>& arguments, int& exitCode)
{
    exitCode = -1;
    if (askAuthorization ? !getAuthorizationWithMessage(authMessage) : !m_authorized)
        return false;
    platform::PrivilegedRequest request;
    request.prompt = Text(authMessage);
    request.tool = tool;
    request.arguments = arguments;
    std::string error;
    return m_runner.Run(request, exitCode, error);
}

bool PermissionsManager::RunPrivileged(const Str& authMessage, const std::string& tool,
                                       const std::vector<std::string>& arguments)
{
    int exitCode = -1;
    return StartTool(authMessage, true, tool, arguments, exitCode) && exitCode == 0;
}

// ---- Rights and ownership ----

bool PermissionsManager::setPermissionsforPath(const Str& path, bool isDir, const Str& authMessage)
{
    const std::string p = Text(path);
    const mode_t mode = isDir ? 0755 : 0644;
    const int access = isDir ? (R_OK | W_OK | X_OK) : (R_OK | W_OK);
    if (!p.empty() && ::access(p.c_str(), access) == 0) {
        if (::geteuid() == 0)
            (void)::lchown(p.c_str(), m_userID, m_groupID);
        return true;
    }
    if (p.empty())
        return false;
    // Modes are never changed through a link: its target may be anything.
    if (IsLink(p)) {
        SetError("PermissionsManager::setPermissionsForPath : failed to fix permissions on file: " + p);
        return false;
    }
    if (::chmod(p.c_str(), mode) == 0)
        return true;

    int exitCode = -1;
    if (!StartTool(authMessage, true, kChmodTool, {"--", isDir ? "755" : "644", p}, exitCode)) {
        SetError("PermissionsManager::setPermissionsForPath : failed to run chmod tool in priveleged mod for file: " +
                 p);
        return false;
    }
    if (::access(p.c_str(), access) == 0)
        return true;
    if (setFileUID(m_userID, m_groupID, p.c_str(), authMessage))
        return true;
    SetError("PermissionsManager::setPermissionsForPath : failed to fix permissions on file: " + p);
    return false;
}

bool PermissionsManager::setFileUID(uid_t uid, gid_t gid, const char* path, const Str& authMessage)
{
    if (!path || !*path)
        return false;
    struct stat st;
    if (::lstat(path, &st) == 0 && st.st_uid == uid && st.st_gid == gid)
        return true;
    char owner[32];
    std::snprintf(owner, sizeof owner, "%u:%u", unsigned(uid), unsigned(gid));
    int exitCode = -1;
    // "-h" gives a link itself away, never what it points to.
    if (!StartTool(authMessage, true, kChownTool, {"-h", "--", owner, path}, exitCode)) {
        SetError("PermissionsManager::setFileUID : failed to run chown tool in priveleged mod");
        return false;
    }
    return exitCode == 0;
}

bool PermissionsManager::changeOwner(const char* owner, const Str& path)
{
    int exitCode = -1;
    const std::string p = Text(path);
    if (!owner || !StartTool(nullptr, false, kChownTool, {"-h", "--", owner, p}, exitCode)) {
        SetError("PermissionsManager::changeOwner : failed to change owner on file: " + p);
        return false;
    }
    return true;
}

bool PermissionsManager::changeGroup(const char* group, const Str& path)
{
    int exitCode = -1;
    const std::string p = Text(path);
    if (!group || !StartTool(nullptr, false, kChgrpTool, {"-h", "--", group, p}, exitCode)) {
        SetError("PermissionsManager::changeGroup : failed to change group on file: " + p);
        return false;
    }
    return true;
}

bool PermissionsManager::changeMode(const char* mode, const Str& path)
{
    int exitCode = -1;
    const std::string p = Text(path);
    if (!mode || !StartTool(nullptr, false, kChmodTool, {"--", mode, p}, exitCode)) {
        SetError("PermissionsManager::changeMode: failed to change mode on file: " + p);
        return false;
    }
    return true;
}

bool PermissionsManager::changeModeRecursively(const char* mode, const Str& path)
{
    int exitCode = -1;
    const std::string p = Text(path);
    if (!mode || !StartTool(nullptr, false, kChmodTool, {"-R", "--", mode, p}, exitCode)) {
        SetError("PermissionsManager::changeMode: failed to change mode on file: " + p);
        return false;
    }
    return true;
}

// ---- Creating ----

bool PermissionsManager::createDirectoryPass(const Str& path, const Str& authMessage, bool secondPass)
{
    if (!path || !XWAddition::hasSlashPrefix(path))
        return false;
    const std::string p = Text(path);
    if (IsFolder(p))
        return setPermissionsforPath(path, true, authMessage);
    std::error_code ec;
    fs::create_directories(p, ec);
    if (!ec && IsFolder(p))
        return true;

    std::string ancestor = ParentOf(p);
    while (!ancestor.empty() && ancestor != "/" && !IsFolder(ancestor))
        ancestor = ParentOf(ancestor);
    if (ancestor.empty() || ancestor == "/") {
        SetError("PermissionsManager::createDirectoryWithFixedPermisions : wrong url :" + p);
        return false;
    }
    if (!setPermissionsforPath(MakeStr(ancestor), true, authMessage))
        return false;
    return !secondPass && createDirectoryPass(path, authMessage, true);
}

bool PermissionsManager::createDirectoryWithFixedPermisions(const Str& path, const Str& authMessage)
{
    return createDirectoryPass(path, authMessage, false);
}

bool PermissionsManager::createFilePass(const Str& path, const Str& authMessage, bool secondPass)
{
    if (!path || !XWAddition::hasSlashPrefix(path))
        return false;
    const std::string p = Text(path);
    if (Exists(p))
        return setPermissionsforPath(path, false, authMessage);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (secondPass)
        return false;
    const std::string parent = ParentOf(p);
    if (parent.empty() || !createDirectoryWithFixedPermisions(MakeStr(parent), authMessage))
        return false;
    return createFilePass(path, authMessage, true);
}

bool PermissionsManager::createFileWithFixedPermissions(const Str& path, const Str& authMessage)
{
    return createFilePass(path, authMessage, false);
}

bool PermissionsManager::createFilesWithFixedPermissions(const std::vector<Str>* paths, const Str& authMessage)
{
    if (!paths) {
        SetError("PermissionsManager::createFilessWithFixedPermissions : No path in paths array");
        return false;
    }
    bool all = true;
    for (const Str& path : *paths)
        all = createFileWithFixedPermissions(path, authMessage) && all;
    return all;
}

bool PermissionsManager::createDirectoriesWithFixedPermissions(const std::vector<Str>* paths, const Str& authMessage)
{
    if (!paths) {
        SetError("PermissionsManager::createDirectoriesWithFixedPermissions : No path in paths array");
        return false;
    }
    bool all = true;
    for (const Str& path : *paths)
        all = createDirectoryWithFixedPermisions(path, authMessage) && all;
    return all;
}

bool PermissionsManager::createDirectoryAtPath(const Str& path, const Str& authMessage)
{
    if (!path || !XWAddition::hasSlashPrefix(path))
        return false;
    const std::string p = Text(path);
    if (IsFolder(p))
        return true;
    std::error_code ec;
    fs::create_directories(p, ec);
    if (!ec && IsFolder(p))
        return true;
    return RunPrivileged(authMessage, kMkdirTool, {"-p", "--", Standardized(p, Text(m_homeDirectory))});
}

// ---- Copying, moving, removing, linking ----

bool PermissionsManager::PrivilegedPlace(const std::string& prepared, const std::string& destination,
                                         const Str& authMessage)
{
    if (!Exists(destination) || (!IsRealFolder(prepared) && !IsRealFolder(destination)))
        return RunPrivileged(authMessage, kMoveTool, {"-f", "-T", "--", prepared, destination});
    const std::string aside = TemporaryBeside(destination);
    if (!RunPrivileged(authMessage, kMoveTool, {"-T", "--", destination, aside}))
        return false;
    if (!RunPrivileged(authMessage, kMoveTool, {"-T", "--", prepared, destination})) {
        RunPrivileged(authMessage, kMoveTool, {"-T", "--", aside, destination});
        return false;
    }
    RunPrivileged(authMessage, kRemoveTool, {"-rf", "--", aside});
    return true;
}

bool PermissionsManager::movePath(const Str& source, const Str& destination, bool copyOnly, const Str& authMessage)
{
    const std::string from = Text(source), to = Text(destination);
    if (from.empty() || to.empty() || !Exists(from))
        return false;
    if (PlainCopyOrMove(from, to, copyOnly))
        return true;

    const std::string home = Text(m_homeDirectory);
    const std::string src = Standardized(from, home), dst = Standardized(to, home);
    if (!copyOnly && !Exists(dst))
        return RunPrivileged(authMessage, kMoveTool, {"-T", "--", src, dst});
    // The new content is complete under a temporary name before the old
    // destination is touched.
    const std::string prepared = TemporaryBeside(dst);
    if (!RunPrivileged(authMessage, kCopyTool, {"-R", "-T", "--", src, prepared})) {
        if (Exists(prepared))
            RunPrivileged(authMessage, kRemoveTool, {"-rf", "--", prepared});
        return false;
    }
    if (!PrivilegedPlace(prepared, dst, authMessage)) {
        RunPrivileged(authMessage, kRemoveTool, {"-rf", "--", prepared});
        return false;
    }
    if (!copyOnly)
        return RunPrivileged(authMessage, kRemoveTool, {"-rf", "--", src});
    return true;
}

bool PermissionsManager::copyItemAtPath(const Str& source, const Str& destination, const Str& authMessage)
{
    return movePath(source, destination, true, authMessage);
}

bool PermissionsManager::moveItemAtPath(const Str& source, const Str& destination, const Str& authMessage)
{
    return movePath(source, destination, false, authMessage);
}

bool PermissionsManager::removeItemAtPath(const Str& path, const Str& authMessage)
{
    const std::string p = Text(path);
    if (p.empty() || !Exists(p))
        return true;
    std::error_code ec;
    fs::remove_all(p, ec);
    if (!ec && !Exists(p))
        return true;
    return RunPrivileged(authMessage, kRemoveTool,
                         {IsRealFolder(p) ? "-rf" : "-f", "--", Standardized(p, Text(m_homeDirectory))});
}

bool PermissionsManager::createSymbolicLinkAtPath(const Str& linkPath, const Str& destinationPath,
                                                  const Str& authMessage)
{
    const std::string link = Text(linkPath), dest = Text(destinationPath);
    if (link.empty() || Exists(link)) {
        SetError("symlink at path:" + link + " already exist");
        return false;
    }
    struct stat st;
    if (!dest.empty() && dest[0] == '/' && ::stat(dest.c_str(), &st) != 0) {
        SetError("destination item at path:" + dest + " does not exist");
        return false;
    }
    if (::symlink(dest.c_str(), link.c_str()) == 0)
        return true;
    const std::string home = Text(m_homeDirectory);
    const std::string target = !dest.empty() && dest[0] == '/' ? Standardized(dest, home) : dest;
    if (!RunPrivileged(authMessage, kLinkTool, {"-s", "--", target, Standardized(link, home)})) {
        SetError("failed to create link at path:" + link + ", to dest path:" + dest);
        return false;
    }
    return true;
}
