// The bars' registry and showing over the shared embed double: one bar per
// tab, tab switches for the window connectors and for Chrome, Firefox's
// removal by window, the clamp at the screen's origin and the keys a bar
// passes on to its browser window.

#include <gtest/gtest.h>

#include "NotificationBarFixture.h"

namespace kvtest {
namespace {

using platform::ui::Rect;
using platform::ui::Window;
using NotificationBarShowTest = NotificationBarTest;


TEST_F(NotificationBarShowTest, ASecondBarForATabClosesTheFirstBeforeItIsRegistered)
{
    // A web view wider than the bar, which is as wide as its buttons' titles need.
    m_host.webViews[&m_toolbars.browser] = Rect(100, 100, 800, 280);
    Activate(u"t1", m_toolbars.browser);
    auto first = Show(m_toolbars.browser);
    ASSERT_TRUE(first);
    EXPECT_EQ(Registered(), std::vector<std::string>{"t1"});
    EXPECT_TRUE(first->panel()->IsVisible());
    EXPECT_TRUE(first->panel()->IsKeyWindow()) << "the first showing takes the keyboard";

    auto second = Show(m_toolbars.browser);
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->panel()->IsClosed());
    EXPECT_EQ(SafariNotificationBar::barForBrowserId(u"t1"), second);
    EXPECT_EQ(Registered(), std::vector<std::string>{"t1"});

    // Placed at the top right of the web view, above the browser window.
    const Rect frame = second->panel()->Frame();
    EXPECT_EQ(frame.MaxX(), 900);
    EXPECT_EQ(frame.MaxY(), 380);
    EXPECT_GE(second->panel()->Level(), platform::ui::kFloatingWindowLevel);

    // The active tab of a window that is not the active one gets its bar, shown once its tab is.
    Activate(u"t2", m_second, false);
    auto waiting = Show(m_second);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(Registered(), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_FALSE(waiting->panel()->IsVisible());
    m_secondWindow->MakeKeyAndOrderFront();
    Activate(u"t2", m_second);
    EXPECT_TRUE(waiting->panel()->IsVisible());
    EXPECT_FALSE(second->panel()->IsVisible());
}

TEST_F(NotificationBarShowTest, ATabSwitchHidesTheBarAndSwitchingBackShowsIt)
{
    Activate(u"t1", m_toolbars.browser);
    auto bar = Show(m_toolbars.browser);
    ASSERT_TRUE(bar);
    Activate(u"t2", m_toolbars.browser);
    EXPECT_FALSE(bar->panel()->IsVisible());
    EXPECT_EQ(SafariNotificationBar::barForBrowserId(u"t1"), bar) << "hidden, not removed";
    m_firstWindow->MakeKeyAndOrderFront();
    Activate(u"t1", m_toolbars.browser);
    ASSERT_TRUE(m_firstWindow->IsKeyWindow());
    EXPECT_TRUE(bar->webFrameRepresentation().isActive());
    EXPECT_TRUE(bar->panel()->IsVisible());

    // The browser window losing the keyboard to another application's window hides it.
    m_secondWindow->MakeKeyAndOrderFront();
    Pump();
    EXPECT_FALSE(bar->panel()->IsVisible());
    m_firstWindow->MakeKeyAndOrderFront();
    Pump();
    EXPECT_TRUE(bar->panel()->IsVisible());

    // Its browser window closing closes it.
    m_firstWindow->Close();
    Pump();
    EXPECT_TRUE(bar->panel()->IsClosed());
    EXPECT_TRUE(Registered().empty());
}

TEST_F(NotificationBarShowTest, ChromeBarsFollowTheTabsRectangleAndTheWindowsActivation)
{
    QvSetConnectorKind(QV_CONNECTOR_CHROME);
    m_host.tabRects[u"t1"] = Rect(200, 150, 800, 500);
    Activate(u"t1", m_toolbars.browser);
    auto bar = Show(m_toolbars.browser);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->panel()->Frame().MaxX(), 1000);
    EXPECT_EQ(bar->panel()->Frame().MaxY(), 650);
    EXPECT_TRUE(bar->hasPositionTimer());

    // The timer keeps asking for the rectangle; a report moves the bar.
    m_host.asked.clear();
    Pump(std::chrono::milliseconds(1100));
    EXPECT_GE(m_host.asked.size(), 2u);
    m_host.tabRects[u"t1"] = Rect(0, 0, 640, 400);
    platform::NotificationCenter::Default().Post("QVChromeWindowRectChanged", m_firstWindow.get(),
                                                 {{"browserKey", "t1"}, {"frameId", "t1"}});
    EXPECT_EQ(bar->panel()->Frame().MaxX(), 640);
    EXPECT_EQ(bar->panel()->Frame().MaxY(), 400);

    platform::NotificationCenter::Default().Post("QVChromeWindowDeactivated", m_firstWindow.get());
    EXPECT_FALSE(bar->panel()->IsVisible());
    EXPECT_FALSE(bar->hasPositionTimer());
    platform::NotificationCenter::Default().Post("QVChromeWindowActivated", m_firstWindow.get());
    EXPECT_TRUE(bar->panel()->IsVisible());

    // A tab switch hides it whatever window has the keyboard.
    Activate(u"t2", m_toolbars.browser);
    EXPECT_FALSE(bar->panel()->IsVisible());
    Activate(u"t1", m_toolbars.browser);
    EXPECT_TRUE(bar->panel()->IsVisible());

    // A tab without a rectangle yet is asked for one and not placed.
    m_host.asked.clear();
    Activate(u"t3", m_second);
    auto waiting = Show(m_second);
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->panel()->IsVisible());
    EXPECT_EQ(m_host.asked, std::vector<CStringW>{u"t3"});
}

TEST_F(NotificationBarShowTest, FirefoxRemovesOnlyTheBarsOfTheWindowThatGoes)
{
    QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
    Activate(u"t1", m_toolbars.browser);
    auto one = Show(m_toolbars.browser);
    Activate(u"t2", m_second);
    auto two = Show(m_second);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(Registered(), (std::vector<std::string>{"t1", "t2"}));
    SafariNotificationBar::removeAllFromWindow(&m_second);
    EXPECT_EQ(Registered(), std::vector<std::string>{"t1"});
    EXPECT_FALSE(two->panel()->IsVisible());

    QvSetConnectorKind(QV_CONNECTOR_CHROME);
    SafariNotificationBar::removeAllFromWindow(&m_toolbars.browser);
    EXPECT_EQ(Registered(), std::vector<std::string>{"t1"}) << "only Firefox removes by window";
}

TEST_F(NotificationBarShowTest, ABarNearTheScreensOriginStaysOnTheScreen)
{
    m_host.webViews[&m_toolbars.browser] = Rect(0, 0, 60, 20);
    Activate(u"t1", m_toolbars.browser);
    auto bar = Show(m_toolbars.browser);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->panel()->Frame().origin.x, 0);
    EXPECT_EQ(bar->panel()->Frame().origin.y, 0);
}

TEST_F(NotificationBarShowTest, EscapeAndTheArrowsStayWithTheBarOtherKeysGoToTheBrowser)
{
    auto sink = std::make_shared<KeySink>();
    m_firstWindow->ContentView()->AddSubview(sink);
    ASSERT_TRUE(m_firstWindow->MakeFirstResponder(sink.get()));
    Activate(u"t1", m_toolbars.browser);
    auto bar = Show(m_toolbars.browser);
    ASSERT_TRUE(bar);

    auto key = [](std::u16string chars) {
        platform::ui::Event e;
        e.type = platform::ui::EventType::KeyDown;
        e.characters = QvUnicodeToUtf8(CStringW(chars.c_str())).GetString();
        e.modifierFlags = platform::ui::kCommandKeyMask;
        return e;
    };
    struct Case { const char* what; std::u16string chars; bool passed; };
    const Case cases[] = {
        {"escape", u"\x1b", false},
        {"up", std::u16string(1, char16_t(platform::ui::kUpArrowFunctionKey)), false},
        {"right", std::u16string(1, char16_t(platform::ui::kUpArrowFunctionKey + 3)), false},
        {"no characters", u"", false},
        {"command-L", u"l", true},
        {"command-T", u"t", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink->keys.clear();
        EXPECT_EQ(bar->getWindow()->performKeyEquivalent(key(c.chars)), c.passed);
        EXPECT_EQ(sink->keys.size(), c.passed ? 1u : 0u);
    }
    // Through the bar's own window, as a key press arrives.
    sink->keys.clear();
    bar->panel()->PerformKeyEquivalentInViews(key(u"l"));
    EXPECT_EQ(sink->keys, std::vector<std::string>{"l"});
}

} // namespace
} // namespace kvtest

namespace kvtest {
namespace {

TEST_F(NotificationBarTest, TheBarsTextsComeFromTheStringTableByTheirTags)
{
    Activate(u"t1", m_toolbars.browser);
    m_data.m_nKind = 1;
    m_data.m_Passcard.m_sGotoURL = u"https://bank.example/login";
    SNBAutosave::showWithData(&m_data, &m_toolbars.browser);
    auto bar = SafariNotificationBar::barForBrowserId(u"t1");
    ASSERT_TRUE(bar);
    auto& w = *static_cast<SafariPasscardSaveWindow*>(bar->getWindow());
    EXPECT_EQ(w.messageText->StringValue(), "Would you like to save login info as:");
    EXPECT_EQ(w.saveButton->Title(), "Save");
    EXPECT_EQ(w.saveAsBookmark->Title(), "Save As Bookmark");
    EXPECT_EQ(w.neverSaveForSiteButton->Title(), "Never for This Site");
    EXPECT_EQ(w.storageLabel->StringValue(), "in");
    EXPECT_EQ(w.chooseFolderView.selectButton->Title(), "Select");
}

} // namespace
} // namespace kvtest
