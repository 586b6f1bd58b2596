// The notification bars' parts that stand without a browser: the name
// formatter, the site icon's refusals, the bar kinds and the empty data folder.

#include <gtest/gtest.h>

#include "LoginMenuFixture.h"
#include "SNBAutosave.h"
#include "SNBPasscardTip.h"
#include "SafariNotificationBar.h"

namespace kvtest {
namespace {

TEST(QVPasscardNameFormatter, RefusesWhatCannotNameAFile)
{
    struct Case { const char* typed; bool valid; };
    const Case cases[] = {{"", true},        {"Bank", true},      {"Bank.", true},   {"Bank  ", true},
                          {"Work/Bank", false}, {"a:b", false},    {"   ", false},     {".hidden", false},
                          {"a*b", false},    {"tab\there", false}};
    QVPasscardNameFormatter formatter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string error;
        EXPECT_EQ(formatter.IsPartialStringValid(c.typed, error), c.valid);
    }
    std::any value;
    std::string error;
    ASSERT_TRUE(formatter.GetObjectValue("Bank.", value, error));
    EXPECT_EQ(std::any_cast<std::string>(value), "Bank."); // kept as typed
}

TEST(QVPasscardNameFormatter, ShowsTheLastComponentUnlessPathsAreShown)
{
    QVPasscardNameFormatter formatter;
    EXPECT_EQ(formatter.StringForObjectValue(std::string("Work/Bank")), "Bank");
    formatter.setShowsPath(true);
    EXPECT_EQ(formatter.StringForObjectValue(std::string("Work/Bank")), "Work/Bank");
    EXPECT_EQ(formatter.StringForObjectValue(42), "");
}

TEST(QvDownloadSiteIcon, RefusesAddressesThatAreNotTheWebsWithoutReading)
{
    for (const char* url : {"file:///etc/passwd", "data:image/png;base64,AAAA", "ftp://127.0.0.1/x.png", ""}) {
        SCOPED_TRACE(url);
        platform::Bitmap image;
        CStringW why;
        EXPECT_FALSE(QvDownloadSiteIcon(QvUtf8ToUnicode(url), std::chrono::milliseconds(500), kSiteIconMaxBytes,
                                        image, why));
        EXPECT_EQ(why, u"not an http or https address");
        EXPECT_EQ(image.width, 0);
    }
}

TEST(SafariNotificationBar, EachKindHasItsInterfaceFile)
{
    EXPECT_EQ(SafariNotificationBar::interfaceFileForType(kBarSaveAsked), u"SafariNotificationBar_Save");
    EXPECT_EQ(SafariNotificationBar::interfaceFileForType(kBarSaveOffered), u"SafariNotificationBar_Save");
    EXPECT_EQ(SafariNotificationBar::interfaceFileForType(kBarSaved), u"SafariNotificationBar_AfterSave");
    EXPECT_EQ(SafariNotificationBar::interfaceFileForType(kBarLoginTip), u"SafariNotificationBar_LoginTip");
    EXPECT_TRUE(SafariNotificationBar::interfaceFileForType(4).IsEmpty());
}

using NotificationBarFolderTest = LoginMenuTest;

TEST_F(NotificationBarFolderTest, NoBarOnAnEmptyDataFolder)
{
    CSavePassDlgData data;
    data.m_Passcard.m_sGotoURL = u"https://bank.example/login";
    auto delegate = SNBAutosave::initWithDlgData(&data);
    ASSERT_TRUE(delegate);
    EXPECT_FALSE(SafariNotificationBar::createWithType(kBarSaveOffered, &m_toolbars.browser, delegate));
    EXPECT_TRUE(SafariNotificationBar::viewsWithNotifications().empty());
}

TEST_F(NotificationBarFolderTest, ACaptureWithoutAnAddressMakesNoDelegate)
{
    CSavePassDlgData data;
    EXPECT_FALSE(SNBAutosave::initWithDlgData(&data));
}

} // namespace
} // namespace kvtest
