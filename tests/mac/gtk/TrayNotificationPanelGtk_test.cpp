// The notification panel on a real X server: where it lies, how hovering
// holds it open, that quitting never waits on a hovered panel, and that it
// appears without taking the keyboard but answers it once the desktop gives
// it the keyboard.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "TrayNotificationController.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Event.h"
#include "ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

class TrayNotificationPanelTest : public kvtest::GtkTest
{
protected:
    void MovePointer(Point screen)
    {
        const auto at = XPoint(screen);
        Xdotool({"mousemove", "--sync", at[0], at[1]});
    }
    /** To a corner away from every window of this program, in one jump. */
    void MovePointerAway()
    {
        MovePointer(Point{5, 5});
        // When no window of ours lies under the pointer (the last test's panel
        // is gone) nothing tells the model where it went; a window it leaves
        // does, which is what the hover checks below rely on.
        Event::SetMouseLocation(Point{5, 5});
    }
    void MovePointerOnto(const Window& w) { MovePointer(Point{w.Frame().MidX(), w.Frame().MidY()}); }
    /** Waits for the shown panel's picture; unlike ShowAndWait it does not make the panel key. */
    void WaitPainted(const Window& w)
    {
        realiser().Sync();
        RunUntil([&] { return realiser().PaintCount(w) > 0; });
        realiser().Sync();
    }
};

TEST_F(TrayNotificationPanelTest, ThePanelSitsInTheTopRightCornerStaysWhileHoveredAndClosesAfter)
{
    TrayNotificationController controller("Kelvanor", kTrayModePanel, nullptr);
    ASSERT_TRUE(controller.loadPanel("TrayNotificationView"));
    Window* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    MovePointerAway();

    controller.showMessage("3 items synchronised", "Sync finished", {}, false, false);
    ASSERT_TRUE(RunUntil([&] { return panel->IsVisible(); }));
    WaitPainted(*panel);
    const Screen& screen = App().Screens()[0];
    const std::string xid = Xid(*panel);
    const WinInfo info = XWinInfo(xid);
    EXPECT_EQ(info.x + info.width, int(screen.visibleFrame.MaxX()) - 10);
    EXPECT_EQ(info.y, int(screen.frame.MaxY() - screen.visibleFrame.MaxY()) + 10);
    const Rect first = panel->Frame();

    // The rounded shape: its corner pixel is not the shape's dark fill.
    const kvtest::Screenshot shot = TakeScreenshot(*panel, "panel");
    EXPECT_NE(shot.At(0, 0), shot.At(shot.width / 2, 3));
    EXPECT_LT(int(shot.At(shot.width / 2, 1) & 0xFF), 80) << "no outline while not hovered";

    // A second, longer message reuses the panel and makes it taller, still in the corner.
    controller.showMessage("A much longer message that wraps over several lines of the panel's text "
                           "field, so the panel must grow to hold all of it",
                           "Sync finished", {}, false, false);
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_GT(panel->Frame().Height(), first.Height());
    EXPECT_EQ(panel->Frame().MaxY(), first.MaxY());
    EXPECT_EQ(panel->Frame().MaxX(), first.MaxX());

    // Hovered, it stays past its 5 seconds; once the pointer leaves it closes within 0.4 s.
    MovePointerOnto(*panel);
    ASSERT_TRUE(RunUntil([&] { return controller.notificationView()->mouseOverView(); }));
    RunFor(std::chrono::milliseconds(5600));
    EXPECT_TRUE(panel->IsVisible());
    MovePointerAway();
    const auto left = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return !controller.notificationView()->mouseOverView(); }, std::chrono::seconds(3)));
    EXPECT_TRUE(RunUntil([&] { return !panel->IsVisible(); }, std::chrono::seconds(3)));
    EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::milliseconds(600));

    // Quitting while the pointer rests on a shown panel ends the thread at once.
    // The pointer goes there first: the panel appears under it, still.
    controller.showMessage("Again", "Sync", {}, false, false);
    MovePointerOnto(*panel);
    ASSERT_TRUE(RunUntil([&] { return controller.notificationView()->mouseOverView(); }));
    controller.closeWindow(); // as the 5-second timer does: it now retries while hovered
    RunFor(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    controller.invalidate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_FALSE(controller.notificationThreadRunning());
}

TEST_F(TrayNotificationPanelTest, TheCloseButtonShowsWhileHoveredAndClosesTheStickyPanel)
{
    TrayNotificationController controller("Kelvanor", kTrayModePanel, nullptr);
    ASSERT_TRUE(controller.loadPanel("TrayNotificationView"));
    Window* panel = controller.panel();
    MovePointerAway();
    controller.showMessage("Stays until closed", "Sync", {}, true, false);
    ASSERT_TRUE(RunUntil([&] { return panel->IsVisible(); }));
    WaitPainted(*panel);
    const auto& close = controller.notificationView()->closeButton();
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->IsHidden());

    const Point at = close->ConvertPointToView(Point{close->Bounds().MidX(), close->Bounds().MidY()}, nullptr);
    const auto x = XPoint(*panel, at);
    Xdotool({"mousemove", "--sync", x[0], x[1]});
    ASSERT_TRUE(RunUntil([&] { return !close->IsHidden(); }));
    RunFor(std::chrono::milliseconds(200));
    // The button shows its picture, a light disc with a dark cross, on the dark panel.
    const kvtest::Screenshot shot = TakeScreenshot(*panel, "close-hovered");
    const Point centre = close->ConvertPointToView(Point{close->Bounds().MidX(), close->Bounds().MidY()}, nullptr);
    const int cx = int(centre.x), cy = shot.height - int(centre.y);
    auto grey = [&](int x, int y) { return int(shot.At(x, y) & 0xFF); };
    EXPECT_LT(grey(cx, cy), 110) << "the cross";
    EXPECT_GT(grey(cx - 5, cy), 150) << "the disc";
    EXPECT_LT(grey(cx - 12, cy), 80) << "the panel";
    // Hovered, the rounded shape has its light outline along the top edge.
    EXPECT_GT(grey(shot.width / 2, 1), 150) << "the hover outline";
    Xdotool({"click", "1"});
    EXPECT_TRUE(RunUntil([&] { return !panel->IsVisible(); }, std::chrono::seconds(3)));
    controller.invalidate();
}

TEST_F(TrayNotificationPanelTest, WithoutTheInterfaceFileNothingIsShownAndNothingFails)
{
    TrayNotificationController controller("Kelvanor", kTrayModePanel, nullptr);
    EXPECT_FALSE(controller.loadPanel("NoSuchNotificationView"));
    controller.showMessage("m", "t", {}, false, false);
    EXPECT_FALSE(controller.lastRoute().panel);
    RunFor(std::chrono::milliseconds(200));
}

TEST_F(TrayNotificationPanelTest, GivenTheKeyboardByTheDesktopThePanelShowsItsCloseButtonWhichKeysPress)
{
    // The user types in a window that keeps the keyboard while the panel appears.
    Window user(Rect(200, 200, 320, 80), kWindowTitled);
    auto field = std::make_shared<TextField>(Rect(10, 30, 300, 24));
    user.ContentView()->AddSubview(field);
    ShowAndWait(user);
    user.MakeKeyAndOrderFront();
    TrayNotificationController controller("Kelvanor", kTrayModePanel, nullptr);
    ASSERT_TRUE(controller.loadPanel("TrayNotificationView"));
    Window* panel = controller.panel();
    const auto& close = controller.notificationView()->closeButton();
    ASSERT_TRUE(close);
    MovePointerAway();
    auto keys = [&](std::vector<std::string> k) {
        k.insert(k.begin(), {"key", "--delay", "40"});
        Xdotool(k);
    };
    auto show = [&] {
        controller.showMessage("Stays until closed", "Sync", {}, true, false);
        ASSERT_TRUE(RunUntil([&] { return panel->IsVisible(); }));
        WaitPainted(*panel);
    };
    show();
    Xdotool({"type", "--delay", "40", "abc"});
    ASSERT_TRUE(RunUntil([&] { return field->StringValue() == "abc"; })) << field->StringValue();
    EXPECT_TRUE(user.IsKeyWindow());
    EXPECT_TRUE(close->IsHidden());
    EXPECT_NE(XProp(Xid(*panel), "WM_HINTS"), "") << "the panel tells the desktop it takes the keyboard when given";

    // Each of Space, Return and Escape closes the panel once the desktop gave
    // it the keyboard, and the keyboard stays where the desktop puts it.
    for (const char* key : {"space", "Return", "Escape"})
    {
        SCOPED_TRACE(key);
        show();
        Xdotool({"windowfocus", "--sync", Xid(*panel)});
        ASSERT_TRUE(RunUntil([&] { return panel->IsKeyWindow(); }));
        EXPECT_EQ(panel->FirstResponder(), close.get());
        realiser().Sync();
        EXPECT_FALSE(close->IsHidden());
        keys({"Tab", "shift+Tab"});
        RunFor(std::chrono::milliseconds(200));
        EXPECT_EQ(panel->FirstResponder(), close.get());
        EXPECT_TRUE(panel->IsVisible());
        keys({key});
        ASSERT_TRUE(RunUntil([&] { return !panel->IsVisible(); }, std::chrono::seconds(3)));
        EXPECT_TRUE(RunUntil([&] { return user.IsKeyWindow(); }));
        Xdotool({"windowfocus", "--sync", Xid(user)});
    }
    EXPECT_EQ(field->StringValue(), "abc") << "no key meant for the panel reached the field";

    // Shown with the close button visible, the panel takes a screenshot with it drawn.
    show();
    Xdotool({"windowfocus", "--sync", Xid(*panel)});
    ASSERT_TRUE(RunUntil([&] { return panel->IsKeyWindow() && !close->IsHidden(); }));
    RunFor(std::chrono::milliseconds(200));
    const kvtest::Screenshot shot = TakeScreenshot(*panel, "panel-keyboard");
    EXPECT_GT(int(shot.At(shot.width / 2, 1) & 0xFF), 150) << "the outline shows the panel has the keyboard";

    // The desktop moves the keyboard back to the user's window: the panel stays, without its button.
    Xdotool({"windowfocus", "--sync", Xid(user)});
    ASSERT_TRUE(RunUntil([&] { return user.IsKeyWindow() && close->IsHidden(); }));
    EXPECT_TRUE(panel->IsVisible());
    Xdotool({"type", "--delay", "40", "d"});
    ASSERT_TRUE(RunUntil([&] { return field->StringValue() == "abcd"; })) << field->StringValue();
    controller.invalidate();
}

} // namespace
