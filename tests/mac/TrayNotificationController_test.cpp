// Which channel shows a notification under each mode, and what the
// notification centre receives, with time that moves only on request.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TrayNotificationController.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Event.h"
#include "ui/Graphics.h"

using namespace platform;
namespace ui = platform::ui;
using std::chrono::seconds;

namespace {

class FakeCenter : public TrayNotificationCenter
{
public:
    void RemoveAllDelivered() override { log.push_back("remove"); }
    void Deliver(const TrayUserNotification& n) override
    {
        log.push_back("deliver");
        delivered.push_back(n);
    }
    void SetActivationHandler(std::function<void()> fn) override { activate = std::move(fn); }

    std::vector<std::string> log;
    std::vector<TrayUserNotification> delivered;
    std::function<void()> activate;
};

struct CountingDelegate : TrayNotificationDelegate
{
    std::vector<std::string> clicks;
    void notificationClicked(const std::string& context) override { clicks.push_back(context); }
};

} // namespace

TEST(TrayNotificationDispatch, ChoosesTheChannelsByModeStickinessAndWhatIsAvailable)
{
    struct Case
    {
        unsigned mode;
        TrayNotificationConditions c;
        TrayNotificationRoute route; // framework, panel, centre
    };
    TrayNotificationConditions plain;                 // centre present, no framework, no panel view
    TrayNotificationConditions sticky = plain;
    sticky.sticky = true;
    TrayNotificationConditions withPanel = plain;
    withPanel.hasPanelView = true;
    TrayNotificationConditions stickyPanel = withPanel;
    stickyPanel.sticky = true;
    TrayNotificationConditions oldSystem;             // no centre, framework running
    oldSystem.centerAvailable = false;
    oldSystem.frameworkRunning = true;
    oldSystem.hasPanelView = true;
    TrayNotificationConditions oldFallback = oldSystem; // framework not running, fallback enabled
    oldFallback.frameworkRunning = false;
    oldFallback.fallbackEnabled = true;
    TrayNotificationConditions oldNothing = oldFallback;
    oldNothing.fallbackEnabled = false;
    TrayNotificationConditions runningWithCentre = withPanel; // the framework only counts without a centre
    runningWithCentre.frameworkRunning = true;
    runningWithCentre.fallbackEnabled = true;

    const Case cases[] = {
        {0x02, withPanel, {false, true, false}},
        {0x02, stickyPanel, {false, true, false}},
        {0x02, plain, {false, false, false}},  // no interface file: nothing, no failure
        {0x04, plain, {false, false, false}},
        {0x04, oldFallback, {true, false, false}},
        {0x08, plain, {false, false, false}},
        {0x08, oldSystem, {true, false, false}},
        {0x10, plain, {false, false, true}},
        {0x10, sticky, {false, false, false}},  // sticky never goes to the centre
        {0x12, withPanel, {false, true, true}},
        {0x12, stickyPanel, {false, true, false}},
        {0x0A, oldSystem, {true, false, false}},  // the framework runs: no panel
        {0x0A, oldNothing, {false, true, false}}, // it does not: the panel
        {0x1A, withPanel, {false, false, true}},  // 0x08 with a centre drops the panel
        {0x1E, runningWithCentre, {false, false, true}}, // ...and the fallback
        {28, plain, {false, false, true}},
        {28, sticky, {false, false, false}},
        {28, oldSystem, {true, false, false}},
        {28, oldFallback, {true, false, false}},
        {28, oldNothing, {false, false, false}},
        {0x06, oldFallback, {true, false, false}}, // the fallback takes it before the panel
        {0x01, withPanel, {false, false, false}},  // bit 0 means nothing
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << k.mode << " sticky " << k.c.sticky
                                        << " centre " << k.c.centerAvailable << " running "
                                        << k.c.frameworkRunning << " fallback " << k.c.fallbackEnabled);
        const TrayNotificationRoute r = TrayNotificationDispatch(k.mode, k.c);
        EXPECT_EQ(r.framework, k.route.framework);
        EXPECT_EQ(r.panel, k.route.panel);
        EXPECT_EQ(r.center, k.route.center);
    }
}

TEST(TrayNotificationController, Mode28GivesTheCentreEachNonStickyNotificationReplacingTheLast)
{
    auto center = std::make_shared<FakeCenter>();
    TrayNotificationController controller("Kelvanor", 28, center);
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1};

    controller.showMessage("3 items synchronised", "Sync", png, false, true, std::string("Show"),
                           std::string("Later"), std::nullopt, std::string("message-new-instant"));
    ASSERT_EQ(center->delivered.size(), 1u);
    const TrayUserNotification& n = center->delivered[0];
    EXPECT_EQ(n.title, "Sync");
    EXPECT_EQ(n.informativeText, "3 items synchronised");
    EXPECT_EQ(n.iconPng, png);
    EXPECT_EQ(n.actionButtonTitle, "Show");
    EXPECT_EQ(n.otherButtonTitle, "Later");
    EXPECT_EQ(n.soundName, "message-new-instant");
    EXPECT_TRUE(n.hasActionButton);

    // Without a title and without reflected clicks: no title, no action button;
    // the button titles and sound still travel.
    controller.showMessage("Done", "", {}, false, false, std::string("Show"), std::nullopt, std::nullopt,
                           std::string("bell"));
    ASSERT_EQ(center->delivered.size(), 2u);
    EXPECT_FALSE(center->delivered[1].title);
    EXPECT_FALSE(center->delivered[1].hasActionButton);
    EXPECT_EQ(center->delivered[1].actionButtonTitle, "Show");
    EXPECT_EQ(center->delivered[1].soundName, "bell");
    EXPECT_EQ(center->log, (std::vector<std::string>{"remove", "deliver", "remove", "deliver"}));

    // A sticky one is not shown at all.
    controller.showMessage("Waiting", "Sync", {}, true, true);
    EXPECT_EQ(center->delivered.size(), 2u);
    EXPECT_EQ(controller.lastRoute(), TrayNotificationRoute{});
}

TEST(TrayNotificationController, TheRecordCarriesEveryGivenValueAndLeavesOutAbsentOnes)
{
    TrayNotificationController controller("Kelvanor", 0, nullptr);
    UserInfo seen;
    const ObserverToken t = NotificationCenter::Default().AddObserver(
        kTrayNotificationPosted, &controller, [&](const Notification& n) { seen = n.userInfo; });
    const auto date = std::chrono::system_clock::time_point{std::chrono::milliseconds(1'800'000'000'123)};
    controller.showMessage("m", "t", {1, 2}, true, false, std::string("A"), std::string("O"), date, std::string("s"));
    EXPECT_EQ(seen, (UserInfo{{"NotificationName", "Kelvanor"},
                              {"NotificationTitle", "t"},
                              {"NotificationDescription", "m"},
                              {"NotificationSticky", "1"},
                              {kTrayNotificationIdentifier, "Kelvanor"},
                              {"NotificationIcon", std::string("\x01\x02", 2)},
                              {"NOTIFICATION_CENTER_ACTION_BUTTON_TITLE", "A"},
                              {"NOTIFICATION_CENTER_OTHER_BUTTON_TITLE", "O"},
                              {"NOTIFICATION_CENTER_DELIVERY_DATE", "1800000000123"},
                              {"NOTIFICATION_CENTER_SOUND_NAME", "s"}}));
    controller.showMessage("m", "t", {}, false, true);
    EXPECT_EQ(seen, (UserInfo{{"NotificationName", "Kelvanor"},
                              {"NotificationTitle", "t"},
                              {"NotificationDescription", "m"},
                              {"NotificationSticky", "0"},
                              {kTrayNotificationIdentifier, "Kelvanor"},
                              {"NotificationClickContext", "reflectOnClick"}}));
    NotificationCenter::Default().RemoveObserver(t);
    EXPECT_EQ(controller.notificationBridge(), nullptr);
}

TEST(TrayNotificationController, AFutureDeliveryDateWaitsOnTheLoopsClock)
{
    ManualClock clock;
    RunLoop& current = RunLoop::Current();
    current.SetClock(clock);
    struct Restore
    {
        RunLoop& loop;
        ~Restore() { loop.SetClock(SteadyClock::Instance()); }
    } restore{current};
    const auto wallStart = std::chrono::system_clock::time_point{seconds(1'000'000)};
    auto center = std::make_shared<FakeCenter>();
    {
        TrayNotificationController controller("Kelvanor", kTrayModeCenter, center,
                                              [&] { return wallStart + (clock.Now() - RunLoop::TimePoint{}); });
        controller.showMessage("later", "Sync", {}, false, false, std::nullopt, std::nullopt, wallStart + seconds(30));
        current.RunInMode(kDefaultMode, clock.Now());
        EXPECT_TRUE(center->delivered.empty());
        clock.Advance(seconds(29));
        current.RunInMode(kDefaultMode, clock.Now());
        EXPECT_TRUE(center->delivered.empty());
        clock.Advance(seconds(1));
        current.RunInMode(kDefaultMode, clock.Now());
        ASSERT_EQ(center->delivered.size(), 1u);
        EXPECT_EQ(center->delivered[0].informativeText, "later");

        // A date already past delivers at once; one pending at invalidate never comes.
        controller.showMessage("past", "", {}, false, false, std::nullopt, std::nullopt, wallStart);
        EXPECT_EQ(center->delivered.size(), 2u);
        controller.showMessage("never", "", {}, false, false, std::nullopt, std::nullopt, wallStart + seconds(90));
        controller.invalidate();
    }
    clock.Advance(seconds(120));
    current.RunInMode(kDefaultMode, clock.Now());
    EXPECT_EQ(center->delivered.size(), 2u);
}

TEST(TrayNotificationController, AClickReachesTheDelegateOnlyWhenReflectedAndNotAfterInvalidate)
{
    auto center = std::make_shared<FakeCenter>();
    TrayNotificationController controller("Kelvanor", 28, center);
    auto delegate = std::make_shared<CountingDelegate>();
    controller.setDelegate(delegate);

    controller.showMessage("m", "t", {}, false, true);
    ASSERT_TRUE(center->activate);
    center->activate();
    EXPECT_EQ(delegate->clicks, (std::vector<std::string>{""}));

    controller.showMessage("m", "t", {}, false, false);
    center->activate();
    EXPECT_EQ(delegate->clicks.size(), 1u);

    // Records posted by others reach the controller too.
    NotificationCenter::Default().Post(kTrayNotificationPosted, nullptr,
                                       {{"NotificationDescription", "from elsewhere"},
                                        {"NotificationClickContext", "reflectOnClick"},
                                        {"NOTIFICATION_CENTER_DELIVERY_DATE", "not a date"}});
    ASSERT_EQ(center->delivered.size(), 3u);
    EXPECT_EQ(center->delivered.back().informativeText, "from elsewhere");

    controller.invalidate();
    EXPECT_FALSE(center->activate);
    NotificationCenter::Default().Post(kTrayNotificationPosted, nullptr, {{"NotificationDescription", "x"}});
    EXPECT_EQ(center->delivered.size(), 3u);
}

TEST(TrayNotificationController, AHoveredPanelClosesOnlyAfterThePointerLeavesAndNeverHoldsUpInvalidate)
{
    TrayNotificationController controller("Kelvanor", kTrayModePanel, nullptr);
    ASSERT_TRUE(controller.notificationThreadRunning());
    ASSERT_NE(controller.runLoop(), nullptr);
    auto view = std::make_shared<TrayNotificationView>();
    controller.setNotificationView(view);
    std::atomic<int> orderedOut{0};
    controller.setOrderOut([&] { ++orderedOut; });

    view->setMouseOverView(true);
    controller.closeWindow(); // retries every 0.2 s on the notification thread
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(orderedOut.load(), 0);
    view->setMouseOverView(false);
    const auto left = std::chrono::steady_clock::now();
    while (orderedOut.load() == 0 && std::chrono::steady_clock::now() - left < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(orderedOut.load(), 1);

    // Quitting while the pointer rests on the panel: the retries stop with the thread.
    view->setMouseOverView(true);
    controller.closeWindow();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    controller.invalidate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_FALSE(controller.notificationThreadRunning());
    EXPECT_EQ(controller.runLoop(), nullptr);
    EXPECT_EQ(orderedOut.load(), 1);
}

TEST(TrayNotificationController, TheModeStartsAndStopsTheNotificationThread)
{
    TrayNotificationController controller("Kelvanor", 28, nullptr);
    EXPECT_FALSE(controller.notificationThreadRunning());
    controller.setMode(28 | kTrayModePanel);
    EXPECT_TRUE(controller.notificationThreadRunning());
    controller.setMode(28);
    EXPECT_FALSE(controller.notificationThreadRunning());
    controller.setMode(kTrayModePanel);
    EXPECT_TRUE(controller.notificationThreadRunning());
    // The destructor ends it.
}

TEST(TrayNotificationView, OutlinesAndShowsTheCloseButtonOnlyWhileHoveredAndPassesClicksOn)
{
    auto view = std::make_shared<TrayNotificationView>(ui::Rect(0, 0, 300, 65));
    auto close = ui::Button::Push("x");
    view->AddSubview(close);
    view->setCloseButton(close);
    EXPECT_TRUE(close->IsHidden());
    EXPECT_EQ(close->AlphaValue(), 0.8);

    auto draw = [&] {
        ui::DisplayList list;
        ui::GraphicsContext ctx(list);
        ui::GraphicsContext::Push(ctx);
        view->DrawRect(view->Bounds());
        ui::GraphicsContext::Pop();
        return list;
    };
    ui::DisplayList plain = draw();
    ASSERT_EQ(plain.ops.size(), 2u); // clear, then the dark shape
    EXPECT_EQ(plain.ops[0].operation, ui::kCompositeCopy);
    EXPECT_EQ(plain.ops[0].color.alpha, 0);
    EXPECT_EQ(plain.ops[1].path.Bounds(), ui::Rect(1, 1, 298, 63));
    EXPECT_EQ(plain.ops[1].color, ui::Color::Rgba(0.1, 0.1, 0.1, 0.8));

    // Only the whole-view area's entry and exit count.
    ASSERT_EQ(view->TrackingAreas().size(), 1u);
    ui::Event enter = ui::Event::Mouse(ui::EventType::MouseEntered, nullptr, ui::Point{5, 5});
    ui::TrackingArea other(ui::Rect(0, 0, 10, 10), ui::kTrackingMouseEnteredAndExited, view.get());
    enter.trackingArea = &other;
    view->MouseEntered(enter);
    EXPECT_FALSE(view->mouseOverView());
    enter.trackingArea = view->TrackingAreas()[0].get();
    view->MouseEntered(enter);
    EXPECT_TRUE(view->mouseOverView());
    EXPECT_FALSE(close->IsHidden());
    ui::DisplayList hovered = draw();
    ASSERT_EQ(hovered.ops.size(), 3u);
    EXPECT_EQ(hovered.ops[2].kind, ui::DrawOp::Kind::Stroke);
    EXPECT_EQ(hovered.ops[2].lineWidth, 2);
    EXPECT_EQ(hovered.ops[2].color, ui::Color::Rgba(1, 1, 1, 0.8));

    // A click on the panel reaches the delegate of a reflected notification and closes;
    // the close button closes even while hovered.
    auto center = std::make_shared<FakeCenter>();
    TrayNotificationController controller("Kelvanor", 28, center);
    auto delegate = std::make_shared<CountingDelegate>();
    controller.setDelegate(delegate);
    controller.setNotificationView(view);
    int orderedOut = 0;
    controller.setOrderOut([&] { ++orderedOut; });
    controller.showMessage("m", "t", {}, false, true);
    view->setMouseOverView(false);
    view->MouseUp(ui::Event::Mouse(ui::EventType::LeftMouseUp, nullptr, ui::Point{5, 5}));
    EXPECT_EQ(delegate->clicks.size(), 1u);
    EXPECT_EQ(orderedOut, 1);
    view->setMouseOverView(true);
    close->PerformClick();
    EXPECT_FALSE(view->mouseOverView());
    EXPECT_EQ(orderedOut, 2);
}

TEST(TrayNotificationController, ThePanelTakesTheKeyboardOnlyFromTheDesktopAndItsCloseButtonAnswersKeys)
{
    ui::Application::ResetShared();
    {
        // The user types in another window, which keeps the keyboard while the panel shows.
        ui::Window user(ui::Rect(100, 100, 300, 100), ui::kWindowTitled);
        auto field = std::make_shared<ui::TextField>(ui::Rect(10, 40, 200, 22));
        user.ContentView()->AddSubview(field);
        user.MakeKeyAndOrderFront();
        ASSERT_EQ(user.FirstResponder(), field.get());

        TrayNotificationController controller("Kelvanor", kTrayModePanel, nullptr);
        ASSERT_TRUE(controller.loadPanel("TrayNotificationView"));
        ui::Window* panel = controller.panel();
        const auto& close = controller.notificationView()->closeButton();
        ASSERT_TRUE(close);
        auto show = [&] {
            controller.showMessage("Stays until closed", "Sync", {}, true, false);
            ASSERT_TRUE(panel->IsVisible());
        };
        auto give = [&] {
            ui::App().DesktopGaveKeyboard(*panel);
            ASSERT_TRUE(panel->IsKeyWindow());
            EXPECT_EQ(ui::App().KeyFromDesktop(), panel);
            EXPECT_FALSE(close->IsHidden()) << "the close button shows while the panel has the keyboard";
            EXPECT_EQ(panel->FirstResponder(), close.get());
        };
        show();
        EXPECT_TRUE(user.IsKeyWindow());
        EXPECT_TRUE(close->IsHidden());
        ui::App().TypeText("abc");
        EXPECT_EQ(field->StringValue(), "abc");

        // A window that is no non-activating panel leaves the key to the program.
        ui::Window other(ui::Rect(400, 100, 200, 100), ui::kWindowTitled);
        other.OrderFront();
        ui::App().DesktopGaveKeyboard(other);
        EXPECT_TRUE(user.IsKeyWindow());

        // Given the keyboard, Tab and Shift+Tab stay on the one control; each of
        // Space, Return and Escape closes the panel and the key goes back.
        struct Case
        {
            const char* name;
            std::string characters;
            unsigned short keyCode;
        };
        const Case keys[] = {{"space", " ", ui::kKeyCodeSpace},
                             {"return", "\r", ui::kKeyCodeReturn},
                             {"escape", "\x1b", ui::kKeyCodeEscape}};
        for (const Case& k : keys)
        {
            SCOPED_TRACE(k.name);
            show();
            give();
            ui::App().SendKey("\t", ui::kKeyCodeTab);
            ui::App().SendKey("\t", ui::kKeyCodeTab, ui::kShiftKeyMask);
            EXPECT_EQ(panel->FirstResponder(), close.get());
            EXPECT_TRUE(panel->IsVisible());
            ui::App().SendKey(k.characters, k.keyCode);
            EXPECT_FALSE(panel->IsVisible());
            EXPECT_TRUE(user.IsKeyWindow());
            EXPECT_EQ(ui::App().KeyFromDesktop(), nullptr);
            EXPECT_TRUE(close->IsHidden());
        }
        EXPECT_EQ(field->StringValue(), "abc");

        // The desktop takes the keyboard away again: the panel stays, without its button,
        // and holds up no close while it had the keyboard.
        show();
        give();
        ui::App().DesktopTookKeyboard(*panel);
        EXPECT_TRUE(user.IsKeyWindow());
        EXPECT_TRUE(panel->IsVisible());
        EXPECT_TRUE(close->IsHidden());
        EXPECT_FALSE(controller.notificationView()->hasKeyboard());
        ui::App().TypeText("d");
        EXPECT_EQ(field->StringValue(), "abcd");

        // When no window of the program had the keyboard, none has the key after the panel.
        user.OrderOut();
        other.OrderOut();
        ASSERT_EQ(ui::App().KeyWindow(), nullptr);
        give();
        ui::App().DesktopTookKeyboard(*panel);
        EXPECT_EQ(ui::App().KeyWindow(), nullptr);
        controller.invalidate();
    }
    ui::Application::ResetShared();
}
