#include "LoginItemsSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ScratchDir.h"
#include "sysevents/SystemEvents.h"

namespace {

using namespace platform;

class LoginItemsSupportTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        std::filesystem::create_directories(Path("apps/Folder App"));
        WriteFile("apps/tray", "");
        SystemEvents::Instance().SetLoginItemsFolderForTest(Path("state"));
        SystemEvents::Instance().ClearSentEventsForTest();
        SystemEvents::Instance().SetRecordingForTest(true);
    }
    void TearDown() override
    {
        SystemEvents::Instance().SetLoginItemsFolderForTest("");
        SystemEvents::Instance().SetRecordingForTest(false);
        SystemEvents::Instance().ClearSentEventsForTest();
        kvtest::ScratchDirTest::TearDown();
    }

    static PlatformStringRef S(const std::string& s) { return PlatformString::WithUtf8String(s.c_str()); }
    static const std::vector<AppleEvent>& Sent() { return SystemEvents::Instance().SentEventsForTest(); }
};

TEST_F(LoginItemsSupportTest, SupportByPath)
{
    const PlatformStringRef tray = S(Path("apps/tray"));
    const PlatformStringRef folder = S(Path("apps/Folder App"));
    EXPECT_EQ(LoginItemsSupport::indexForLoginItemWithPath(tray), -1);
    SystemEvents::Instance().ClearSentEventsForTest();
    EXPECT_FALSE(LoginItemsSupport::removeLoginItemWithPath(tray));
    for (const AppleEvent& event : Sent())
        EXPECT_NE(FourCharText(event.eventID), "delo");

    EXPECT_TRUE(LoginItemsSupport::addLoginItemWithPath(folder, false));
    EXPECT_TRUE(LoginItemsSupport::addLoginItemWithPath(tray, false));
    EXPECT_EQ(LoginItemsSupport::indexForLoginItemWithPath(tray), 1);
    EXPECT_EQ(LoginItemsSupport::indexForLoginItemWithPath(folder), 0);
    const LoginItemArrayRef all = LoginItemsSupport::allLoginItems();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);

    EXPECT_TRUE(LoginItemsSupport::removeLoginItemWithPath(folder));
    EXPECT_EQ(LoginItemsSupport::indexForLoginItemWithPath(folder), -1);
    EXPECT_EQ(LoginItemsSupport::indexForLoginItemWithPath(tray), 0);
    EXPECT_FALSE(LoginItemsSupport::removeLoginItemAtIndex(3));
    EXPECT_TRUE(LoginItemsSupport::removeLoginItemAtIndex(0));
    EXPECT_EQ(LoginItemsSupport::indexForLoginItemWithPath(tray), -1);

    EXPECT_FALSE(LoginItemsSupport::addLoginItemWithPath(S(Path("apps/gone")), false));
    EXPECT_FALSE(LoginItemsSupport::addLoginItemWithPath(nullptr, false));
    EXPECT_EQ(LoginItemsSupport::indexForLoginItemWithPath(nullptr), -1);
}

} // namespace
