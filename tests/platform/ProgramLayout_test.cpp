// The layout below an installation's prefix, worked out from a program's
// own path, and the programs of this build found through it.

#include "process/ProgramLayout.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

TEST(ProgramLayout, ThePrefixIsTheFolderAboveBinOrLibexec)
{
    struct Case
    {
        const char* program;
        const char* prefix;
    };
    const Case cases[] = {
        {"/usr/bin/kelvanor", "/usr"},
        {"/home/anne/.local/bin/kelvanor", "/home/anne/.local"},
        {"/home/anne/.local/libexec/kelvanor/kelvanor-tray", "/home/anne/.local"},
        {"/opt/k v/libexec/kelvanor/kelvanor-chrome-host", "/opt/k v"},
        {"/bin/kelvanor", "/"},
        {"/libexec/kelvanor/kelvanor-tray", "/"},
        // Anywhere else (a test program, a tool of the build folder): the folder above its own.
        {"/work/build/tests/platform_tests", "/work/build"},
        {"/work/build/editor/demo/kelvanor-demo-data", "/work/build/editor"},
        // Only whole folder names count.
        {"/opt/sbin/kelvanor", "/opt"},
        {"/opt/mylibexec/kelvanor/kelvanor-tray", "/opt/mylibexec"},
        {"/opt/libexec/other/kelvanor-tray", "/opt/libexec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(platform::LayoutPrefixOf(c.program), c.prefix);
    }
    EXPECT_EQ(platform::LayoutCompanionPath("/usr", "kelvanor-tray"), "/usr/libexec/kelvanor/kelvanor-tray");
    EXPECT_EQ(platform::LayoutMainProgramPath("/opt/k"), "/opt/k/bin/kelvanor");
    EXPECT_EQ(platform::LayoutResourcesFolder("/"), "/share/kelvanor");
}

bool Executable(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

TEST(ProgramLayout, TheBuildFolderPresentsTheLayoutOfAnInstallation)
{
    // This test program lies in <build>/tests: the prefix is the build folder.
    const std::string prefix = platform::OwnLayoutPrefix();
    ASSERT_FALSE(prefix.empty());
    EXPECT_EQ(prefix, std::filesystem::canonical(KV_KELVANOR).parent_path().parent_path().string());
    EXPECT_EQ(platform::LayoutMainProgramPath(prefix), std::filesystem::canonical(KV_KELVANOR).string());
    EXPECT_EQ(platform::LayoutCompanionPath(prefix, "kelvanor-tray"),
              std::filesystem::canonical(KV_TRAY_PROGRAM).string());
    EXPECT_EQ(platform::LayoutCompanionPath(prefix, "kelvanor-chrome-host"),
              std::filesystem::canonical(KV_CHROME_HOST).string());
    for (const char* name : {"kelvanor-tray", "kelvanor-chrome-host"})
        EXPECT_TRUE(Executable(platform::LayoutCompanionPath(prefix, name))) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(platform::LayoutResourcesFolder(prefix) + "/License-en.txt"));
    // Each program works out the same prefix from its own path.
    for (const char* program : {KV_KELVANOR, KV_TRAY_PROGRAM, KV_CHROME_HOST})
        EXPECT_EQ(platform::LayoutPrefixOf(std::filesystem::canonical(program).string()), prefix) << program;
}

} // namespace
