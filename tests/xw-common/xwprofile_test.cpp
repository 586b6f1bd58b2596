#include "xwprofile.h"
#include "zot-filefind.h"
#include "zot-sysinfo.h"

#include "portable/zot-fileio_test.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kvfiletest::U8;

class ProfileFolder : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        XwResetProfileFolderForTest();
        XwSetRemovableCheckForTest([](const CStringA&) { return false; });
    }
    void TearDown() override
    {
        XwSetRemovableCheckForTest(nullptr);
        XwResetProfileFolderForTest();
        ScratchDirTest::TearDown();
    }
};

TEST_F(ProfileFolder, MadeUnderHomeOwnerOnlyAndCached)
{
    kvtest::ScopedEnv home("HOME", Path("home").c_str());
    std::filesystem::create_directory(Path("home"));
    CStringW folder, errText;
    ASSERT_TRUE(XwGetProfileFolder(folder, errText)) << U8(errText);
    EXPECT_EQ(U8(folder), Path("home/.haldro"));
    struct stat st {};
    ASSERT_EQ(stat(Path("home/.haldro").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(XwIsAppPortable());

    // Cached: neither a new HOME nor a removed folder changes the answer.
    std::filesystem::remove(Path("home/.haldro"));
    home.Set("HOME", Path("elsewhere").c_str());
    CStringW again;
    ASSERT_TRUE(XwGetProfileFolder(again, errText));
    EXPECT_EQ(U8(again), U8(folder));
    EXPECT_FALSE(std::filesystem::exists(Path("home/.haldro")));
}

TEST_F(ProfileFolder, FailuresCacheNothing)
{
    kvtest::ScopedEnv home("HOME", nullptr);
    CStringW folder, errText;
    EXPECT_FALSE(XwGetProfileFolder(folder, errText));
    EXPECT_EQ(U8(errText), "Please set $HOME variable");

    WriteFile("file", "x"); // a file where the home folder should be
    home.Set("HOME", Path("file").c_str());
    errText.Empty();
    EXPECT_FALSE(XwGetProfileFolder(folder, errText));
    EXPECT_FALSE(errText.IsEmpty());

    home.Set("HOME", m_root.c_str());
    ASSERT_TRUE(XwGetProfileFolder(folder, errText));
    EXPECT_EQ(U8(folder), Path(".haldro"));
}

TEST_F(ProfileFolder, EmptyHomeIsRefused)
{
    kvtest::ScopedEnv home("HOME", "");
    CStringW folder, errText;
    EXPECT_FALSE(XwGetProfileFolder(folder, errText));
    EXPECT_EQ(U8(errText), "Please set $HOME variable: it is empty");
    EXPECT_TRUE(folder.IsEmpty());
}

TEST_F(ProfileFolder, OnlyTheUsersOwnFolderIsTakenAndItIsMadePrivate)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make; // puts something at the folder's place
        bool ok;
        const char* text; // the start of the error text
    };
    namespace fs = std::filesystem;
    const Case cases[] = {
        {"missing", [](const std::string&) {}, true, ""},
        {"open to everyone", [](const std::string& p) { fs::create_directory(p); chmod(p.c_str(), 0777); }, true, ""},
        {"closed to its owner", [](const std::string& p) { fs::create_directory(p); chmod(p.c_str(), 0); }, true, ""},
        {"group-readable with set-group-id",
         [](const std::string& p) { fs::create_directory(p); chmod(p.c_str(), 02750); }, true, ""},
        {"a regular file", [](const std::string& p) { std::ofstream(p) << "x"; }, false,
         "The profile folder is not a folder (a file or a link stands in its place): "},
        {"a dangling link", [](const std::string& p) { fs::create_symlink(p + "-gone", p); }, false, ""},
        {"a link to a folder",
         [](const std::string& p) {
             fs::create_directory(p + "-real");
             fs::create_symlink(p + "-real", p);
         },
         false, "The profile folder is not a folder (a file or a link stands in its place): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XwResetProfileFolderForTest();
        const std::string home = Path(std::string("home-") + std::to_string(&c - cases));
        fs::create_directory(home);
        kvtest::ScopedEnv env("HOME", home.c_str());
        const std::string profile = home + "/.haldro";
        c.make(profile);
        CStringW folder, errText;
        EXPECT_EQ(XwGetProfileFolder(folder, errText), c.ok) << U8(errText);
        if (c.ok) {
            struct stat st {};
            ASSERT_EQ(lstat(profile.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(U8(folder), profile);
        } else {
            EXPECT_FALSE(errText.IsEmpty());
            EXPECT_EQ(U8(errText).rfind(c.text, 0), 0u) << U8(errText);
            EXPECT_FALSE(fs::is_directory(fs::symlink_status(profile)));
        }
    }
}

TEST_F(ProfileFolder, AFolderOfAnotherUserIsRefused)
{
    kvtest::ScopedEnv home("HOME", m_root.c_str());
    ASSERT_TRUE(std::filesystem::create_directory(Path(".haldro")));
    if (chown(Path(".haldro").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    CStringW folder, errText;
    EXPECT_FALSE(XwGetProfileFolder(folder, errText));
    EXPECT_EQ(U8(errText), "The profile folder belongs to another user: " + Path(".haldro"));
}

TEST_F(ProfileFolder, RemovableVolumeKeepsItBesideTheProgram)
{
    XwSetRemovableCheckForTest([](const CStringA&) { return true; });
    kvtest::ScopedEnv home("HOME", Path("home").c_str());
    CStringW folder, errText;
    ASSERT_TRUE(XwGetProfileFolder(folder, errText)) << U8(errText);
    const std::string expected = U8(XwGetFolderOfExe()) + "/.haldro";
    EXPECT_EQ(U8(folder), expected);
    EXPECT_TRUE(XwIsAppPortable());
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    std::filesystem::remove(expected);
}

} // namespace
