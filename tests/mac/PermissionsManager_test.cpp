#include "PermissionsManager.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process/Privileged.h"
#include "support/AssertCapture.h"
#include "support/ScratchDir.h"

namespace {

using platform::PlatformString;
using platform::ScriptedPrivilegedRunner;
using Str = PermissionsManager::Str;

Str S(const std::string& s)
{
    return PlatformString::WithUtf8String(s.c_str());
}

std::string Error(const PermissionsManager& pm)
{
    return pm.currentError() ? pm.currentError()->Utf8String() : "";
}

ScriptedPrivilegedRunner::Answer Ok(int exitCode = 0)
{
    ScriptedPrivilegedRunner::Answer a;
    a.ok = true;
    a.exitCode = exitCode;
    return a;
}

// A path that exists and that no one may unlink or rename into, root
// included, so the plain operations fail for real.
constexpr const char kUnremovable[] = "/proc/self/status";

// The super-user's manager works for the user LOGNAME names; a test
// machine may start the tests without one.
struct EnsureLogName
{
    EnsureLogName()
    {
        if (const char* name = std::getenv("LOGNAME"); name && *name)
            return;
        if (const passwd* pw = ::getpwuid(::getuid()))
            ::setenv("LOGNAME", pw->pw_name, 1);
    }
};

class PermissionsManagerTest : public kvtest::ScratchDirTest
{
protected:
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_root))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    EnsureLogName logName;
    ScriptedPrivilegedRunner runner;
    PermissionsManager pm{runner};
};

TEST_F(PermissionsManagerTest, CreateOperationsRefuseRelativePathsWithoutPrompt)
{
    const std::vector<Str> relative = {S("rel/file")};
    const Str cases[] = {nullptr, S(""), S("rel/path"), S("~/x")};
    for (const Str& path : cases) {
        SCOPED_TRACE(path ? path->Utf8String() : "<null>");
        EXPECT_FALSE(pm.createFileWithFixedPermissions(path, S("prompt")));
        EXPECT_FALSE(pm.createDirectoryWithFixedPermisions(path, S("prompt")));
        EXPECT_FALSE(pm.createDirectoryAtPath(path, S("prompt")));
    }
    EXPECT_FALSE(pm.createFilesWithFixedPermissions(&relative, S("prompt")));
    EXPECT_TRUE(runner.Prompts().empty());
    EXPECT_TRUE(runner.Requests().empty());
}

TEST_F(PermissionsManagerTest, ListsOfPaths)
{
    const std::vector<Str> none;
    EXPECT_TRUE(pm.createFilesWithFixedPermissions(&none, nullptr));
    EXPECT_TRUE(pm.createDirectoriesWithFixedPermissions(&none, nullptr));

    EXPECT_FALSE(pm.createFilesWithFixedPermissions(nullptr, nullptr));
    EXPECT_EQ(Error(pm), "PermissionsManager::createFilessWithFixedPermissions : No path in paths array");
    EXPECT_FALSE(pm.createDirectoriesWithFixedPermissions(nullptr, nullptr));
    EXPECT_EQ(Error(pm), "PermissionsManager::createDirectoriesWithFixedPermissions : No path in paths array");

    // A failing path does not stop the ones after it.
    const std::vector<Str> folders = {S("relative"), S(Path("a/b")), S(Path("c"))};
    EXPECT_FALSE(pm.createDirectoriesWithFixedPermissions(&folders, nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(Path("a/b")));
    EXPECT_TRUE(std::filesystem::is_directory(Path("c")));
    const std::vector<Str> files = {S(Path("d/e/f.txt")), S(Path("g.txt"))};
    EXPECT_TRUE(pm.createFilesWithFixedPermissions(&files, nullptr));
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("d/e/f.txt")));
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("g.txt")));
}

TEST_F(PermissionsManagerTest, ExistingFileWithEnoughAccessIsLeftAsItIs)
{
    WriteFile("kept", "content");
    ASSERT_EQ(::chmod(Path("kept").c_str(), 0600), 0);
    pm.setUserID(12345);
    pm.setGroupID(23456);
    EXPECT_TRUE(pm.createFileWithFixedPermissions(S(Path("kept")), S("prompt")));
    struct stat st;
    ASSERT_EQ(::stat(Path("kept").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile("kept"), "content");
    if (::geteuid() == 0) {
        // The super-user hands the item to the user it works for.
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
    }
    EXPECT_TRUE(runner.Prompts().empty());
}

TEST_F(PermissionsManagerTest, ModesAreNeverFixedThroughALink)
{
    ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("link").c_str()), 0);
    runner.Push(Ok());
    runner.Push(Ok());
    EXPECT_FALSE(pm.createFileWithFixedPermissions(S(Path("link")), S("prompt")));
    EXPECT_EQ(Error(pm), "PermissionsManager::setPermissionsForPath : failed to fix permissions on file: " + Path("link"));
    EXPECT_TRUE(runner.Prompts().empty());
    EXPECT_FALSE(std::filesystem::exists(Path("elsewhere")));
}

TEST_F(PermissionsManagerTest, WrongUrlWhenOnlyTheRootExists)
{
    // A name too long for the file system cannot be made, by anyone.
    const std::string path = "/" + std::string(300, 'n') + "/sub";
    EXPECT_FALSE(pm.createDirectoryWithFixedPermisions(S(path), S("prompt")));
    EXPECT_EQ(Error(pm), "PermissionsManager::createDirectoryWithFixedPermisions : wrong url :" + path);
    EXPECT_TRUE(runner.Prompts().empty());
}

TEST_F(PermissionsManagerTest, CreateDirectoryAtPathFallsBackToMkdir)
{
    EXPECT_TRUE(pm.createDirectoryAtPath(S(Path("x/y")), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(Path("x/y")));
    EXPECT_TRUE(runner.Requests().empty());

    // A file in the way: the plain creation fails, the tool is asked.
    WriteFile("file", "");
    runner.Push(Ok());
    runner.Push(Ok(1));
    EXPECT_FALSE(pm.createDirectoryAtPath(S(Path("file/./sub/")), S("make it")));
    ASSERT_EQ(runner.Requests().size(), 1u);
    EXPECT_EQ(runner.Requests()[0].tool, "/bin/mkdir");
    EXPECT_EQ(runner.Requests()[0].arguments, (std::vector<std::string>{"-p", "--", Path("file/sub")}));
    EXPECT_EQ(runner.Requests()[0].prompt, "make it");
}

TEST_F(PermissionsManagerTest, RemoveItem)
{
    EXPECT_TRUE(pm.removeItemAtPath(S(Path("missing")), S("prompt")));
    std::filesystem::create_directories(Path("tree/a/b"));
    WriteFile("tree/a/b/f", "x");
    EXPECT_TRUE(pm.removeItemAtPath(S(Path("tree")), S("prompt")));
    EXPECT_FALSE(std::filesystem::exists(Path("tree")));
    // A link whose target is gone is still an item to remove.
    ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
    EXPECT_TRUE(pm.removeItemAtPath(S(Path("dangling")), S("prompt")));
    EXPECT_FALSE(std::filesystem::is_symlink(Path("dangling")));
    EXPECT_TRUE(runner.Prompts().empty());

    struct Case
    {
        int exitCode;
        bool result;
    };
    const Case cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitCode);
        runner.Push(Ok());
        runner.Push(Ok(c.exitCode));
        PermissionsManager fresh(runner);
        EXPECT_EQ(fresh.removeItemAtPath(S(kUnremovable), S("remove it")), c.result);
        EXPECT_EQ(runner.Requests().back().tool, "/bin/rm");
        EXPECT_EQ(runner.Requests().back().arguments, (std::vector<std::string>{"-f", "--", kUnremovable}));
    }
}

TEST_F(PermissionsManagerTest, CancelledPromptStopsLaterPromptsUntilCleared)
{
    ScriptedPrivilegedRunner::Answer cancelled;
    cancelled.cancelled = true;
    runner.Push(cancelled);
    EXPECT_FALSE(pm.removeItemAtPath(S(kUnremovable), S("remove it")));
    EXPECT_TRUE(pm.cancel());
    EXPECT_EQ(Error(pm), "PermissionsManager::getAuthorization : authorization failed");
    EXPECT_FALSE(pm.removeItemAtPath(S(kUnremovable), S("remove it")));
    EXPECT_FALSE(pm.getAuthorizationWithMessage(S("again")));
    EXPECT_EQ(runner.Prompts().size(), 1u);
    EXPECT_TRUE(runner.Requests().empty());

    pm.setCancel(false);
    runner.Push(Ok());
    runner.Push(Ok());
    runner.Push(Ok());
    EXPECT_TRUE(pm.removeItemAtPath(S(kUnremovable), S("remove it")));
    // The authorisation now held serves later runs without a prompt.
    EXPECT_TRUE(pm.removeItemAtPath(S(kUnremovable), S("remove it")));
    EXPECT_EQ(runner.Prompts(), (std::vector<std::string>{"remove it", "remove it"}));
    EXPECT_EQ(runner.Requests().size(), 2u);
}

TEST_F(PermissionsManagerTest, RefusedAuthorizationIsNotACancel)
{
    EXPECT_FALSE(pm.getAuthorizationWithMessage(nullptr));
    EXPECT_FALSE(pm.cancel());
    EXPECT_EQ(Error(pm), "PermissionsManager::getAuthorization : authorization failed");
    EXPECT_EQ(runner.Prompts(), (std::vector<std::string>{""}));
}

TEST_F(PermissionsManagerTest, PlainCopyAndMoveReplaceTheDestination)
{
    struct Case
    {
        const char* name;
        bool copyOnly;
        bool sourceIsFolder;
        bool destinationIsFolder;
    };
    const Case cases[] = {
        {"copy file over file", true, false, false},   {"move file over file", false, false, false},
        {"copy folder over folder", true, true, true}, {"move folder over folder", false, true, true},
        {"copy file over folder", true, false, true},  {"move folder over file", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path("src"));
        std::filesystem::remove_all(Path("dst"));
        if (c.sourceIsFolder) {
            std::filesystem::create_directories(Path("src/inner"));
            WriteFile("src/inner/new", "new");
        } else {
            WriteFile("src", "new");
        }
        if (c.destinationIsFolder) {
            std::filesystem::create_directories(Path("dst"));
            WriteFile("dst/old", "old");
        } else {
            WriteFile("dst", "old");
        }
        EXPECT_TRUE(pm.movePath(S(Path("src")), S(Path("dst")), c.copyOnly, S("prompt")));
        EXPECT_EQ(ReadFile(c.sourceIsFolder ? "dst/inner/new" : "dst"), "new");
        EXPECT_FALSE(std::filesystem::exists(Path("dst/old")));
        EXPECT_EQ(std::filesystem::exists(Path("src")), c.copyOnly);
        // No temporary name is left behind.
        EXPECT_EQ(Names(), c.copyOnly ? (std::vector<std::string>{"dst", "src"}) : (std::vector<std::string>{"dst"}));
    }
    EXPECT_TRUE(runner.Prompts().empty());
    EXPECT_FALSE(pm.copyItemAtPath(S(Path("missing")), S(Path("dst")), S("prompt")));
    EXPECT_TRUE(runner.Prompts().empty());
}

TEST_F(PermissionsManagerTest, FailedCopyLeavesTheDestination)
{
    // A pipe cannot be copied by the file copy; the tool is refused.
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    WriteFile("dst", "old");
    PermissionsManager refusing(platform::DefaultPrivilegedRunner());
    EXPECT_FALSE(refusing.copyItemAtPath(S(Path("pipe")), S(Path("dst")), S("prompt")));
    EXPECT_EQ(ReadFile("dst"), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"dst", "pipe"}));
}

TEST_F(PermissionsManagerTest, PrivilegedCopyPreparesBesideThenReplaces)
{
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    struct Case
    {
        const char* name;
        bool destinationIsFolder;
        std::vector<std::string> tools;
    };
    const Case cases[] = {
        {"file", false, {"/bin/cp", "/bin/mv"}},
        {"folder", true, {"/bin/cp", "/bin/mv", "/bin/mv", "/bin/rm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path("dst"));
        if (c.destinationIsFolder)
            std::filesystem::create_directories(Path("dst"));
        else
            WriteFile("dst", "old");
        ScriptedPrivilegedRunner scripted;
        scripted.Push(Ok());
        for (std::size_t i = 0; i < c.tools.size(); ++i)
            scripted.Push(Ok());
        PermissionsManager manager(scripted);
        EXPECT_TRUE(manager.copyItemAtPath(S(Path("pipe")), S(Path("dst")), S("update")));
        const auto& requests = scripted.Requests();
        ASSERT_EQ(requests.size(), c.tools.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].tool, c.tools[i]);
            EXPECT_EQ(requests[i].prompt, "update");
        }
        // Copied to a new name beside the destination; the destination is
        // touched only by the rename that follows.
        const std::vector<std::string>& copy = requests[0].arguments;
        ASSERT_EQ(copy.size(), 5u);
        EXPECT_EQ((std::vector<std::string>(copy.begin(), copy.begin() + 4)),
                  (std::vector<std::string>{"-R", "-T", "--", Path("pipe")}));
        const std::string prepared = copy[4];
        EXPECT_EQ(prepared.rfind(Path(".dst.kv-"), 0), 0u) << prepared;
        if (!c.destinationIsFolder) {
            EXPECT_EQ(requests[1].arguments, (std::vector<std::string>{"-f", "-T", "--", prepared, Path("dst")}));
        } else {
            const std::string aside = requests[1].arguments.back();
            EXPECT_EQ(requests[1].arguments, (std::vector<std::string>{"-T", "--", Path("dst"), aside}));
            EXPECT_EQ(requests[2].arguments, (std::vector<std::string>{"-T", "--", prepared, Path("dst")}));
            EXPECT_EQ(requests[3].arguments, (std::vector<std::string>{"-rf", "--", aside}));
        }
    }
}

TEST_F(PermissionsManagerTest, PrivilegedCopyThatFailsRemovesNothing)
{
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    WriteFile("dst", "old");
    runner.Push(Ok());
    runner.Push(Ok(1)); // cp fails
    EXPECT_FALSE(pm.copyItemAtPath(S(Path("pipe")), S(Path("dst")), S("update")));
    ASSERT_EQ(runner.Requests().size(), 1u);
    EXPECT_EQ(runner.Requests()[0].tool, "/bin/cp");
    EXPECT_EQ(ReadFile("dst"), "old");
}

TEST_F(PermissionsManagerTest, PrivilegedMoveToNewPlace)
{
    WriteFile("src", "x");
    runner.Push(Ok());
    runner.Push(Ok());
    EXPECT_TRUE(pm.moveItemAtPath(S(Path("src")), S("/proc/self/kv-moved"), S("move")));
    ASSERT_EQ(runner.Requests().size(), 1u);
    EXPECT_EQ(runner.Requests()[0].tool, "/bin/mv");
    EXPECT_EQ(runner.Requests()[0].arguments,
              (std::vector<std::string>{"-T", "--", Path("src"), "/proc/self/kv-moved"}));
}

TEST_F(PermissionsManagerTest, SymbolicLinks)
{
    WriteFile("target", "t");
    WriteFile("taken", "");
    EXPECT_FALSE(pm.createSymbolicLinkAtPath(S(Path("taken")), S(Path("target")), nullptr));
    EXPECT_EQ(Error(pm), "symlink at path:" + Path("taken") + " already exist");
    EXPECT_FALSE(pm.createSymbolicLinkAtPath(S(Path("link")), S(Path("gone")), nullptr));
    EXPECT_EQ(Error(pm), "destination item at path:" + Path("gone") + " does not exist");

    EXPECT_TRUE(pm.createSymbolicLinkAtPath(S(Path("link")), S(Path("target")), nullptr));
    EXPECT_EQ(std::filesystem::read_symlink(Path("link")).string(), Path("target"));
    // A relative destination is taken as it is.
    EXPECT_TRUE(pm.createSymbolicLinkAtPath(S(Path("rel")), S("not/there"), nullptr));
    EXPECT_EQ(std::filesystem::read_symlink(Path("rel")).string(), "not/there");
    EXPECT_TRUE(runner.Prompts().empty());

    runner.Push(Ok());
    runner.Push(Ok(1));
    EXPECT_FALSE(pm.createSymbolicLinkAtPath(S("/proc/self/kv-link"), S(Path("target")), S("link")));
    EXPECT_EQ(Error(pm), "failed to create link at path:/proc/self/kv-link, to dest path:" + Path("target"));
    ASSERT_EQ(runner.Requests().size(), 1u);
    EXPECT_EQ(runner.Requests()[0].tool, "/bin/ln");
    EXPECT_EQ(runner.Requests()[0].arguments,
              (std::vector<std::string>{"-s", "--", Path("target"), "/proc/self/kv-link"}));
}

TEST_F(PermissionsManagerTest, GivingAnItemToTheUser)
{
    WriteFile("item", "");
    struct stat st;
    ASSERT_EQ(::lstat(Path("item").c_str(), &st), 0);
    EXPECT_TRUE(pm.setFileUID(st.st_uid, st.st_gid, Path("item").c_str(), S("prompt")));
    EXPECT_TRUE(runner.Prompts().empty());

    struct Case
    {
        bool started;
        int exitCode;
        bool result;
    };
    const Case cases[] = {{true, 0, true}, {true, 1, false}, {false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.started << " " << c.exitCode);
        ScriptedPrivilegedRunner scripted;
        scripted.Push(Ok());
        ScriptedPrivilegedRunner::Answer run = Ok(c.exitCode);
        run.ok = c.started;
        scripted.Push(run);
        PermissionsManager manager(scripted);
        EXPECT_EQ(manager.setFileUID(st.st_uid + 1, st.st_gid + 2, Path("item").c_str(), S("give")), c.result);
        ASSERT_EQ(scripted.Requests().size(), 1u);
        EXPECT_EQ(scripted.Requests()[0].tool, "/bin/chown");
        EXPECT_EQ(scripted.Requests()[0].arguments,
                  (std::vector<std::string>{"-h", "--", std::to_string(st.st_uid + 1) + ":" +
                                                            std::to_string(st.st_gid + 2),
                                            Path("item")}));
        EXPECT_EQ(Error(manager), c.started ? "" : "PermissionsManager::setFileUID : failed to run chown tool in priveleged mod");
    }
}

TEST_F(PermissionsManagerTest, ChangesUseOnlyTheHeldAuthorization)
{
    struct Case
    {
        const char* name;
        bool (PermissionsManager::*change)(const char*, const Str&);
        const char* value;
        const char* tool;
        std::vector<std::string> arguments;
        const char* error;
    };
    const std::string p = Path("f");
    const Case cases[] = {
        {"owner", &PermissionsManager::changeOwner, "alice", "/bin/chown", {"-h", "--", "alice", p},
         "PermissionsManager::changeOwner : failed to change owner on file: "},
        {"group", &PermissionsManager::changeGroup, "staff", "/bin/chgrp", {"-h", "--", "staff", p},
         "PermissionsManager::changeGroup : failed to change group on file: "},
        {"mode", &PermissionsManager::changeMode, "-w", "/bin/chmod", {"--", "-w", p},
         "PermissionsManager::changeMode: failed to change mode on file: "},
        {"mode -R", &PermissionsManager::changeModeRecursively, "700", "/bin/chmod", {"-R", "--", "700", p},
         "PermissionsManager::changeMode: failed to change mode on file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrivilegedRunner scripted;
        PermissionsManager manager(scripted);
        EXPECT_FALSE((manager.*c.change)(c.value, S(p)));
        EXPECT_EQ(Error(manager), c.error + p);
        EXPECT_TRUE(scripted.Prompts().empty());
        EXPECT_TRUE(scripted.Requests().empty());

        scripted.Push(Ok());
        scripted.Push(Ok(1)); // the tool's status is not looked at
        ASSERT_TRUE(manager.getAuthorizationWithMessage(S("rights")));
        EXPECT_TRUE((manager.*c.change)(c.value, S(p)));
        ASSERT_EQ(scripted.Requests().size(), 1u);
        EXPECT_EQ(scripted.Requests()[0].tool, c.tool);
        EXPECT_EQ(scripted.Requests()[0].arguments, c.arguments);
    }
}

TEST_F(PermissionsManagerTest, StartsWithTheRunningUser)
{
    if (::getuid() != 0) {
        PermissionsManager manager(runner);
        EXPECT_FALSE(manager.cancel());
        EXPECT_EQ(manager.userID(), ::getuid());
        EXPECT_EQ(manager.groupID(), ::getgid());
        ASSERT_TRUE(manager.currentUser());
        ASSERT_TRUE(manager.homeDirectory());
        EXPECT_NE(std::string(manager.homeDirectory()->Utf8String()), "");
        return;
    }
    // The super-user works for the user LOGNAME names.
    const char* saved = std::getenv("LOGNAME");
    const std::string savedValue = saved ? saved : "";
    ::setenv("LOGNAME", "root", 1);
    {
        PermissionsManager manager(runner);
        EXPECT_FALSE(manager.cancel());
        ASSERT_TRUE(manager.currentUser());
        EXPECT_EQ(std::string(manager.currentUser()->Utf8String()), "root");
        ASSERT_TRUE(manager.homeDirectory());
        EXPECT_EQ(std::string(manager.homeDirectory()->Utf8String()), "/root");
        EXPECT_EQ(manager.userID(), 0u);
    }
    // Without it, the user of the session's terminal; with none, nothing is
    // asked for at all.
    ::unsetenv("LOGNAME");
    {
        kvtest::AssertCapture capture;
        PermissionsManager manager(runner);
        if (!::getlogin()) {
            EXPECT_TRUE(manager.cancel());
            EXPECT_EQ(capture.Count(), 1);
            EXPECT_FALSE(manager.removeItemAtPath(S(kUnremovable), S("prompt")));
            EXPECT_TRUE(runner.Prompts().empty());
        } else {
            EXPECT_FALSE(manager.cancel());
        }
    }
    if (saved)
        ::setenv("LOGNAME", savedValue.c_str(), 1);
    EXPECT_EQ(&PermissionsManager::getInstance(), &PermissionsManager::getInstance());
}

} // namespace
