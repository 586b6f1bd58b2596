// A tab that the add-on removes takes its notification bar along, whether
// or not the connector's registry knew the tab.

#include <gtest/gtest.h>

#include "QVFirefoxEmbed.h"
#include "QvFirefoxPlugin.h"
#include "browser-ui/NotificationBarFixture.h"

namespace {

class FirefoxRemoveBrowserTest : public kvtest::NotificationBarTest
{
};

TEST_F(FirefoxRemoveBrowserTest, ClosesTheBarOfAnUnknownTab)
{
    QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
    m_registry.addBrowser(u"7", QvWindowIdForWindow(&m_toolbars.browser), nullptr);
    Activate(u"7", m_toolbars.browser);
    std::shared_ptr<SafariNotificationBar> bar = Show(m_toolbars.browser);
    ASSERT_TRUE(bar);
    ASSERT_EQ(SafariNotificationBar::barForBrowserId(u"7"), bar);

    // The connector's own registry has not heard of tab 7.
    CJSVariant args[2];
    args[0].SetStrCopy(u"RemoveBrowser");
    args[1].SetStrCopy(u"7");
    EXPECT_FALSE(qv(2, args, nullptr));
    EXPECT_EQ(SafariNotificationBar::barForBrowserId(u"7"), nullptr);
    ASSERT_NE(bar->panel(), nullptr);
    EXPECT_FALSE(bar->panel()->IsVisible());
    for (CJSVariant& r : args)
        r.Free();
}

} // namespace
