#pragma once
// File operations that may need administrator rights. Each operation first
// tries the plain way with the user's own rights; only when that fails does
// it ask for an administrator's authorisation (with the caller's prompt
// text) and run a system tool with those rights. An authorisation, once
// given, serves the rest of the process; after the user cancels the prompt
// no prompt is shown again until setCancel(false).
//
// Tools get an argument vector whose options end with "--", so no path is
// ever read as an option. Copying or moving onto an existing item never
// removes it before the new content is complete: the new content is made
// under a temporary name beside the destination and then put in its place.
//
// Paths are UTF-8 platform strings. Failing operations answer false and set
// the current error only where their description names a text.

#include <sys/types.h>

#include <string>
#include <vector>

#include "process/Privileged.h"
#include "strings/PlatformString.h"

class PermissionsManager
{
public:
    using Str = platform::PlatformStringRef;

    /** The single instance, over the system's privileged runner. */
    static PermissionsManager& getInstance();

    /** An instance over another runner (tests script one). */
    explicit PermissionsManager(platform::PrivilegedRunner& runner);
    PermissionsManager(const PermissionsManager&) = delete;
    PermissionsManager& operator=(const PermissionsManager&) = delete;

    // ---- Properties ----
    const Str& currentUser() const { return m_currentUser; }
    void setCurrentUser(const Str& user) { m_currentUser = user; }
    const Str& homeDirectory() const { return m_homeDirectory; }
    void setHomeDirectory(const Str& home) { m_homeDirectory = home; }
    uid_t userID() const { return m_userID; }
    void setUserID(uid_t uid) { m_userID = uid; }
    gid_t groupID() const { return m_groupID; }
    void setGroupID(gid_t gid) { m_groupID = gid; }
    bool cancel() const { return m_cancel; }
    void setCancel(bool cancel) { m_cancel = cancel; }
    const Str& currentError() const { return m_currentError; }
    void setCurrentError(const Str& error) { m_currentError = error; }
    const Str& getError() const { return m_currentError; }

    // ---- Creating ----
    /** Every path through createFileWithFixedPermissions, going on after a
     *  failure; true when all succeeded (an empty list too). */
    bool createFilesWithFixedPermissions(const std::vector<Str>* paths, const Str& authMessage);
    /** The file exists (made empty when missing) and this process may read
     *  and write it (mode 0644 given where needed). */
    bool createFileWithFixedPermissions(const Str& path, const Str& authMessage);
    bool createDirectoriesWithFixedPermissions(const std::vector<Str>* paths, const Str& authMessage);
    /** The folder exists (with missing parents) and this process may read,
     *  write and search it (mode 0755 given where needed). */
    bool createDirectoryWithFixedPermisions(const Str& path, const Str& authMessage);
    /** The folder exists (with missing parents). */
    bool createDirectoryAtPath(const Str& path, const Str& authMessage);

    // ---- Copying, moving, removing, linking ----
    bool movePath(const Str& source, const Str& destination, bool copyOnly, const Str& authMessage);
    bool copyItemAtPath(const Str& source, const Str& destination, const Str& authMessage);
    bool moveItemAtPath(const Str& source, const Str& destination, const Str& authMessage);
    /** True when nothing is left at path (also when nothing was there). */
    bool removeItemAtPath(const Str& path, const Str& authMessage);
    bool createSymbolicLinkAtPath(const Str& linkPath, const Str& destinationPath, const Str& authMessage);

    // ---- Rights and ownership ----
    /** The held authorisation, obtained with the prompt when none is held;
     *  false when cancel is set or the authorisation was not given. */
    bool getAuthorizationWithMessage(const Str& authMessage);
    /** The item belongs to uid and gid (given to them where needed). */
    bool setFileUID(uid_t uid, gid_t gid, const char* path, const Str& authMessage);
    /** This process has the required access to path (0755 for a folder,
     *  0644 for a file given where needed). */
    bool setPermissionsforPath(const Str& path, bool isDir, const Str& authMessage);

    /** Run with the authorisation held, asking for none; true once the tool
     *  ran (its outcome is not looked at). */
    bool changeOwner(const char* owner, const Str& path);
    bool changeGroup(const char* group, const Str& path);
    bool changeMode(const char* mode, const Str& path);
    bool changeModeRecursively(const char* mode, const Str& path);

private:
    /** Starts tool with administrator rights (asking for them first when
     *  askAuthorization, else only with those already held) and waits;
     *  false when it could not be started, else exitCode is its status. */
    bool StartTool(const Str& authMessage, bool askAuthorization, const std::string& tool,
                   const std::vector<std::string>& arguments, int& exitCode);
    /** StartTool asking for rights; true when the tool exited with 0. */
    bool RunPrivileged(const Str& authMessage, const std::string& tool, const std::vector<std::string>& arguments);
    bool PrivilegedPlace(const std::string& prepared, const std::string& destination, const Str& authMessage);
    bool createDirectoryPass(const Str& path, const Str& authMessage, bool secondPass);
    bool createFilePass(const Str& path, const Str& authMessage, bool secondPass);
    void SetError(const std::string& text);

    platform::PrivilegedRunner& m_runner;
    bool m_authorized = false;
    Str m_currentError;
    bool m_cancel = false;
    uid_t m_userID = 0;
    gid_t m_groupID = 0;
    Str m_currentUser;
    Str m_homeDirectory;
};
