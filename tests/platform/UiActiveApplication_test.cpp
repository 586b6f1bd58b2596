/*
 * Feeds process ids to the active-application report and checks that observers hear only real
 * changes, with the display's own source detached meanwhile.
 */
#include "ui/ActiveApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

TEST_F(UiTest, ActiveApplicationReportPostsEachChangeOnce)
{
    // The scripted desktop, also when a display realisation is attached.
    ActiveApplicationSource* display = GetActiveApplicationSource();
    SetActiveApplicationSource(nullptr);
    // Sets a known start value, so that 4242 counts as a change.
    ReportActiveApplication(0);
    std::vector<std::string> heard;
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kActiveApplicationDidChangeNotification, platform::kAnyObject,
        [&](const platform::Notification& n) { heard.push_back(n.userInfo.at(kApplicationProcessIdentifierKey)); });
    for (int pid : {4242, 4242, 77, 0})
    {
        ReportActiveApplication(pid);
        EXPECT_EQ(ActiveApplicationProcessId(), pid);
    }
    // The observer captures the local vector by reference and must go before it does.
    platform::NotificationCenter::Default().RemoveObserver(token);
    SetActiveApplicationSource(display);
    EXPECT_EQ(heard, (std::vector<std::string>{"4242", "77", "0"}));
}
