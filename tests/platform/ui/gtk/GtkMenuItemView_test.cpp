// A menu item that carries a view, in a GTK menu on the X server (a pop-up
// menu, or a menu of the main window's bar opened from the keyboard): the
// view is drawn inside the open menu between the titled rows, and the keys
// typed while the menu is open reach the view's field.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "ui/Control.h"
#include "ui/Graphics.h"
#include "ui/Menu.h"
#include "ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Clock = std::chrono::steady_clock;

/** A view filled with one strong colour, with a text field in its lower half. */
class Swatch : public View
{
public:
    explicit Swatch(Rect frame) : View(frame) {}
    void DrawRect(const Rect&) override
    {
        GraphicsContext* ctx = GraphicsContext::Current();
        if (ctx == nullptr)
            return;
        ctx->SetFillColor(Color::Rgba(0.9, 0.1, 0.1));
        BezierPath::FillRect(Bounds());
    }
};

class GtkMenuItemViewTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        menu_ = std::make_shared<Menu>();
        menu_->SetAutoenablesItems(false);
        target_.SetAction("pick:", [this](Responder*) { ++picked_; });
        before_ = menu_->AddItem("Before", "pick:").get();
        before_->SetTarget(&target_);
        swatch_ = std::make_shared<Swatch>(Rect(0, 0, 220, 60));
        field_ = std::make_shared<TextField>(Rect(10, 8, 200, 22));
        swatch_->AddSubview(field_);
        auto viewItem = menu_->AddItem("", {});
        viewItem->SetView(swatch_);
        viewItem_ = viewItem.get();
        after_ = menu_->AddItem("After", "pick:").get();
        after_->SetTarget(&target_);
    }

    /** Pops the menu up; on each turn of a 50 ms timer, step runs once the view's row is on screen until it says done. */
    bool PopUpAndDrive(const std::function<bool(Rect)>& step)
    {
        bool done = false;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [&] {
                if (Clock::now() > deadline)
                    menu_->CancelTracking();
                if (done)
                    return;
                if (std::optional<Rect> r = realiser().TrackedMenuItemFrame(*viewItem_))
                    done = step(*r);
            },
            std::chrono::milliseconds(50), CommonModes());
        const bool chosen = menu_->PopUpMenuPositioningItem(nullptr, {300, 700}, nullptr);
        app().Loop().CancelTimer(timer);
        for (ChildProcess& child : children_)
        {
            ExitStatus status;
            std::string error;
            EXPECT_TRUE(child.Wait(status, error)) << error;
        }
        children_.clear();
        EXPECT_TRUE(done) << "the menu closed before the view was seen";
        return chosen;
    }

    std::shared_ptr<Menu> menu_;
    Responder target_;
    int picked_ = 0;
    MenuItem *before_ = nullptr, *viewItem_ = nullptr, *after_ = nullptr;
    std::shared_ptr<Swatch> swatch_;
    std::shared_ptr<TextField> field_;
    std::vector<ChildProcess> children_;
};

TEST_F(GtkMenuItemViewTest, TheViewIsDrawnInItsRowBetweenTheTitledRowsAndTakesTheKeys)
{
    kvtest::Screenshot shot;
    Rect viewRow, beforeRow, afterRow;
    int tries = 0, menuY = 0, menuX = 0;
    bool typed = false;
    Window* hostDuring = nullptr;
    EXPECT_FALSE(PopUpAndDrive([&](Rect r) {
        if (!typed)
        {
            const std::string xid = std::to_string(realiser().TrackedMenuXWindow());
            shot = TakeScreenshot(xid, "menu-with-view");
            // Mapped before painted: shoot again until the red is there (or the tries run out).
            if (shot.CountUnlike(0xE61A1A, 0, 0, shot.width, shot.height, 40) ==
                    static_cast<std::size_t>(shot.width) * shot.height &&
                ++tries < 40)
                return false;
            const WinInfo info = XWinInfo(xid);
            menuX = info.x;
            menuY = info.y;
            viewRow = r;
            beforeRow = realiser().TrackedMenuItemFrame(*before_).value_or(Rect());
            afterRow = realiser().TrackedMenuItemFrame(*after_).value_or(Rect());
            hostDuring = swatch_->GetWindow();
            children_.push_back(StartXdotool({"type", "--delay", "60", "Cousin"}));
            typed = true;
            return false;
        }
        if (field_->StringValue() != "Cousin")
            return false;
        children_.push_back(StartXdotool({"key", "Escape"}));
        return true;
    }));
    EXPECT_EQ(picked_, 0);
    ASSERT_GT(shot.width, 0);
    // The row sits between the titled ones and is the view's size (GTK's row padding aside).
    EXPECT_GT(viewRow.MinY(), beforeRow.MinY());
    EXPECT_LT(viewRow.MinY(), afterRow.MinY());
    EXPECT_GE(viewRow.Height(), 60);
    EXPECT_GE(viewRow.Width(), 220);
    // The view's red fills its part of the row; the field's ground is not red.
    const int top = static_cast<int>(viewRow.MinY()) - menuY, left = static_cast<int>(viewRow.MinX()) - menuX;
    std::size_t red = 0;
    for (int y = top; y < top + static_cast<int>(viewRow.Height()) && y < shot.height; ++y)
        for (int x = left; x < left + static_cast<int>(viewRow.Width()) && x < shot.width; ++x)
            if (shot.CountUnlike(0xE61A1A, x, y, x + 1, y + 1, 40) == 0)
                ++red;
    EXPECT_GT(red, 220u * 60 / 2) << shot.path;
    EXPECT_LT(red, 220u * 60) << shot.path;
    // Above and below the view, the titled rows keep the menu's own ground.
    EXPECT_EQ(shot.CountUnlike(0xE61A1A, 0, 0, shot.width, std::max(0, top - 2), 40),
              static_cast<std::size_t>(shot.width) * std::max(0, top - 2))
        << shot.path;
    // The keys went to the field, not to the menu's rows.
    EXPECT_EQ(field_->StringValue(), "Cousin");
    // While open the view lives in a window of the realisation's; afterwards it belongs to nobody again.
    EXPECT_NE(hostDuring, nullptr);
    EXPECT_EQ(swatch_->GetWindow(), nullptr);
    EXPECT_EQ(swatch_->Superview(), nullptr);
}

TEST_F(GtkMenuItemViewTest, ATitledRowIsStillChosenBesideTheViewAndAViewInAWindowIsLeftThere)
{
    EXPECT_TRUE(PopUpAndDrive([&](Rect) {
        const std::optional<Rect> r = realiser().TrackedMenuItemFrame(*after_);
        if (!r)
            return false;
        children_.push_back(StartXdotool({"mousemove", std::to_string(static_cast<int>(r->MidX())),
                                          std::to_string(static_cast<int>(r->MidY())), "sleep", "0.2", "click", "1"}));
        return true;
    }));
    EXPECT_EQ(picked_, 1);

    // A view that a window shows already stays there: the row shows the item's title instead.
    Window owner(Rect(100, 100, 300, 100), kWindowTitled);
    owner.ContentView()->AddSubview(swatch_);
    viewItem_->SetTitle("Placeholder");
    EXPECT_FALSE(PopUpAndDrive([&](Rect) {
        children_.push_back(StartXdotool({"key", "Escape"}));
        return true;
    }));
    EXPECT_EQ(swatch_->GetWindow(), &owner);
}

TEST_F(GtkMenuItemViewTest, ABarMenuOpenedFromTheKeyboardShowsTheViewInItsRowAndTypingReachesIt)
{
    // The menu hangs from the main window's bar, opened with F10.
    auto main = std::make_shared<Menu>();
    auto tools = main->AddItem("Tools", {});
    tools->SetSubmenu(menu_);
    app().SetMainMenu(main);
    Window window(Rect(100, 300, 400, 300), kWindowTitled);
    window.MakeKeyAndOrderFront();
    app().SetMainWindow(&window);
    ShowAndWait(window);
    ASSERT_TRUE(RunUntil([&] { return realiser().MenuBarItemFrame(*tools).has_value(); }));

    Xdotool({"key", "--delay", "60", "F10"});
    std::optional<Rect> viewRow, beforeRow, afterRow;
    ASSERT_TRUE(RunUntil(
        [&] {
            viewRow = realiser().MenuBarItemFrame(*viewItem_);
            beforeRow = realiser().MenuBarItemFrame(*before_);
            afterRow = realiser().MenuBarItemFrame(*after_);
            return viewRow && beforeRow && afterRow;
        },
        std::chrono::seconds(10)))
        << "F10 did not open the bar menu with its three rows";
    EXPECT_LT(beforeRow->MinY(), viewRow->MinY());
    EXPECT_LT(viewRow->MinY(), afterRow->MinY());
    EXPECT_GE(viewRow->Height(), 60);
    EXPECT_GE(viewRow->Width(), 220);
    // The view's red is on the screen inside its row, once drawn.
    kvtest::Screenshot shot;
    std::size_t red = 0;
    for (int tries = 0; tries < 40 && red < 220u * 60 / 2; ++tries)
    {
        RunFor(std::chrono::milliseconds(50));
        shot = TakeScreenArea(int(viewRow->MinX()), int(viewRow->MinY()), int(viewRow->Width()),
                              int(viewRow->Height()), "bar-menu-with-view");
        red = static_cast<std::size_t>(shot.width) * shot.height - shot.CountUnlike(0xE61A1A, 0, 0, shot.width,
                                                                                     shot.height, 40);
    }
    EXPECT_GT(red, 220u * 60 / 2) << shot.path;
    EXPECT_LT(red, static_cast<std::size_t>(viewRow->Width() * viewRow->Height())) << "the field is not red";
    EXPECT_NE(swatch_->GetWindow(), nullptr);

    // Typed keys go to the view's field while the menu stays open; Escape closes it.
    Xdotool({"type", "--delay", "60", "Cousin"});
    EXPECT_TRUE(RunUntil([&] { return field_->StringValue() == "Cousin"; }, std::chrono::seconds(5)))
        << field_->StringValue();
    EXPECT_TRUE(realiser().MenuBarItemFrame(*viewItem_).has_value());
    EXPECT_EQ(picked_, 0);
    Xdotool({"key", "--delay", "60", "Escape", "Escape"});
    EXPECT_TRUE(RunUntil([&] { return !realiser().MenuBarItemFrame(*viewItem_).has_value(); },
                         std::chrono::seconds(5)));
    EXPECT_TRUE(RunUntil([&] { return swatch_->GetWindow() == nullptr; }, std::chrono::seconds(5)))
        << "the view is released when the menu closes";
    // Opened again, the menu is built again with the view in its row.
    Xdotool({"key", "--delay", "60", "F10"});
    EXPECT_TRUE(RunUntil([&] { return realiser().MenuBarItemFrame(*viewItem_).has_value(); },
                         std::chrono::seconds(10)));
    EXPECT_NE(swatch_->GetWindow(), nullptr);
    Xdotool({"key", "--delay", "60", "Escape", "Escape"});
    EXPECT_TRUE(RunUntil([&] { return swatch_->GetWindow() == nullptr; }, std::chrono::seconds(5)));
    app().SetMainWindow(nullptr);
    app().SetMainMenu(nullptr);
}

} // namespace
