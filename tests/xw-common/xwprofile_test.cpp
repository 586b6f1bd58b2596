#include "xwprofile.h"
#include "zot-filefind.h"
#include "zot-sysinfo.h"

#include "portable/zot-fileio_test.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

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
