// The hand-drawn menu as real windows on the X server: a two-panel menu
// with a search field over a test window. xdotool rests the pointer on an
// item until its submenu opens, moves into the submenu and clicks an item,
// whose action arrives; a click on the test window closes the whole chain;
// typing into the search field and pressing Down and Return chooses a
// result. Screenshots of the menus are checked for their size, their place
// and the highlight where the pointer is.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "QVMenu.h"
#include "ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Clock = std::chrono::steady_clock;

/** Hears the chosen items' actions. */
struct Target : Responder
{
    Target()
    {
        SetHandler("chosen:", [this](const Args& args) -> std::intptr_t {
            infos.push_back(Arg<QVMenuActionInfo>(args, 0));
            return 0;
        });
    }
    std::string ChosenTitle(std::size_t i) const
    {
        return std::any_cast<std::shared_ptr<QVMenuItem>>(infos.at(i).at(QVMenu_Object))->Title();
    }
    std::vector<QVMenuActionInfo> infos;
};

struct Results : QVMenuDelegate
{
    explicit Results(Responder* target) : target(target) {}
    std::shared_ptr<Menu> getMenuForSearchString(const std::string& text) override
    {
        auto menu = std::make_shared<Menu>();
        for (int i = 1; i <= 3; ++i)
            menu->AddItem(text + " match " + std::to_string(i), "chosen:")->SetTarget(target);
        return menu;
    }
    Responder* target;
};

/** A view that counts the presses it takes. */
struct PressCounter : View
{
    using View::View;
    bool AcceptsFirstMouse(const Event&) override { return true; }
    void MouseDown(const Event&) override { ++presses; }
    int presses = 0;
};

class QVMenuGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        window_ = std::make_unique<Window>(Rect(150, 250, 600, 450), kWindowTitled);
        window_->SetTitle("Browser");
        counter_ = std::make_shared<PressCounter>(Rect(0, 0, 600, 450));
        window_->SetContentView(counter_);
        ShowAndWait(*window_);

        menu_ = std::make_shared<Menu>("Logins");
        for (const char* title : {"Bank", "Mail", "Shops", "Forum", "News"})
            menu_->AddItem(title, "chosen:")->SetTarget(&target_);
        auto shops = std::make_shared<Menu>("Shops");
        for (const char* title : {"Books", "Music", "Garden", "Tools"})
            shops->AddItem(title, "chosen:")->SetTarget(&target_);
        menu_->ItemAt(2)->SetSubmenu(shops);
        commands_ = std::make_shared<Menu>("Commands");
        for (const char* title : {"New login", "Generate password", "Options"})
            commands_->AddItem(title, "chosen:")->SetTarget(&target_);
    }
    void TearDown() override
    {
        for (ChildProcess& child : children_)
        {
            ExitStatus status;
            std::string error;
            child.Wait(status, error);
        }
        children_.clear();
        menu_window_.reset();
        window_.reset();
        GtkTest::TearDown();
    }

    /** Opens the menu under a button-sized rectangle near the test window's top left. */
    QVMenu& Open()
    {
        menu_window_ = QVMenu::createWithNSMenu(menu_.get(), commands_.get(), true);
        menu_window_->setMenuDelegate(std::make_shared<Results>(&target_));
        const Rect button = window_->ConvertRectToScreen(Rect(40, 380, 80, 24));
        EXPECT_NE(menu_window_->createMenuWithRect(button), Size());
        EXPECT_EQ(menu_window_->menuAlign(), 0x1Au);
        menu_window_->showMenu();
        return *menu_window_;
    }

    /** An item's middle in screen coordinates. */
    static Point ScreenCentre(QVMenu& menu, QVMenuItem& item)
    {
        const Rect r = item.menuView()->ConvertRectToView(item.positionRect(), nullptr);
        return menu.ConvertPointToScreen({r.MidX(), r.MidY()});
    }

    /**
     * Runs a 50 ms timer in the common modes (it fires inside the menu's own
     * loop) that runs the steps in turn, each until it returns true; after
     * 30 s it ends the menu's loop so that a lost event fails the test.
     */
    TimerId Driver(std::vector<std::function<bool()>> steps)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        auto next = std::make_shared<std::size_t>(0);
        return app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [this, steps, next, deadline] {
                if (Clock::now() > deadline && menu_window_)
                {
                    ADD_FAILURE() << "the menu's loop was still running at step " << *next;
                    menu_window_->hideMenuAndParent(true);
                    app().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
                }
                if (*next < steps.size() && steps[*next]())
                    ++*next;
            },
            std::chrono::milliseconds(50), CommonModes());
    }
    void Move(Point screen, std::vector<std::string> then = {})
    {
        const auto xy = XPoint(screen);
        std::vector<std::string> args{"mousemove", xy[0], xy[1]};
        args.insert(args.end(), then.begin(), then.end());
        children_.push_back(StartXdotool(args));
    }
    /** A shown window painted at least once. */
    bool Painted(const Window& w) { return w.IsVisible() && realiser().PaintCount(w) > 0; }
    /** Checks a screenshot's size against the window and its place on the X screen. */
    void CheckPlace(const Window& w, const kvtest::Screenshot& shot)
    {
        EXPECT_EQ(shot.width, int(w.Frame().Width())) << shot.path;
        EXPECT_EQ(shot.height, int(w.Frame().Height())) << shot.path;
        const WinInfo info = XWinInfo(Xid(w));
        const auto topLeft = XPoint(Point{w.Frame().MinX(), w.Frame().MaxY()});
        EXPECT_NEAR(info.x, std::stoi(topLeft[0]), 1);
        EXPECT_NEAR(info.y, std::stoi(topLeft[1]), 1);
        EXPECT_EQ(info.mapState, "IsViewable");
    }
    /** Pixels of the highlight's blue (blended a little) in a window row. */
    static std::size_t BluePixels(const kvtest::Screenshot& shot, int y0, int y1)
    {
        std::size_t blue = 0;
        for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y)
            for (int x = 0; x < shot.width; ++x)
            {
                const std::uint32_t c = shot.At(x, y);
                const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
                if (b > 200 && r < 110 && g < 140)
                    ++blue;
            }
        return blue;
    }

    Target target_;
    std::unique_ptr<Window> window_;
    std::shared_ptr<PressCounter> counter_;
    std::shared_ptr<Menu> menu_;
    std::shared_ptr<Menu> commands_;
    std::shared_ptr<QVMenu> menu_window_;
    std::vector<ChildProcess> children_;
};

TEST_F(QVMenuGtkTest, APointerMovedIntoTheSubmenuChoosesItsItem)
{
    QVMenu& menu = Open();
    QVMenuSplitView& split = menu.splitView();
    auto shops = std::dynamic_pointer_cast<QVMenuItem>(split.nativeMenu().Items().at(2));
    kvtest::Screenshot opened, hovered, submenuShot;
    QVMenu* submenu = nullptr;
    const TimerId driver = Driver({
        [&] {
            if (!Painted(menu))
                return false;
            realiser().Sync();
            opened = TakeScreenshot(menu, "opened");
            Move(ScreenCentre(menu, *shops));
            return true;
        },
        [&] {
            if (!shops->submenuWindow() || !Painted(*shops->submenuWindow()) || split.activeItem() != shops)
                return false;
            submenu = shops->submenuWindow().get();
            realiser().Sync();
            hovered = TakeScreenshot(menu, "hovered");
            CheckPlace(menu, hovered);
            submenuShot = TakeScreenshot(*submenu, "submenu");
            CheckPlace(*submenu, submenuShot);
            auto garden = std::dynamic_pointer_cast<QVMenuItem>(submenu->splitView().nativeMenu().Items().at(2));
            Move(ScreenCentre(*submenu, *garden), {"sleep", "0.3", "click", "1"});
            return true;
        },
    });
    menu.trackMenu();
    app().Loop().CancelTimer(driver);
    EXPECT_FALSE(menu.IsVisible());
    ASSERT_NE(submenu, nullptr);
    EXPECT_FALSE(submenu->IsVisible());
    EXPECT_TRUE(target_.infos.empty()) << "the action comes after the close";
    EXPECT_TRUE(RunUntil([&] { return !target_.infos.empty(); }));
    ASSERT_EQ(target_.infos.size(), 1u);
    EXPECT_EQ(target_.ChosenTitle(0), "Garden");
    EXPECT_EQ(counter_->presses, 0);

    // The menu: the search strip's blue across the top beside its field,
    // and the hovered row's blue only once the pointer rested on it.
    EXPECT_GE(opened.Colours(), 4u) << opened.path;
    EXPECT_GT(BluePixels(opened, 2, 30), (opened.width - 170u) * 20u) << opened.path;
    const Rect row = shops->menuView()->ConvertRectToView(shops->positionRect(), nullptr);
    const int rowTop = int(menu.Frame().Height() - row.MaxY()), rowBottom = int(menu.Frame().Height() - row.MinY());
    EXPECT_LT(BluePixels(opened, rowTop + 2, rowBottom - 2), 10u) << opened.path;
    EXPECT_GT(BluePixels(hovered, rowTop + 2, rowBottom - 2), row.Width() * (rowBottom - rowTop - 4) / 3) << hovered.path;
    EXPECT_GT(hovered.CountDark(0, 40, hovered.width, hovered.height), 50u) << "the titles are inked";
    // The submenu beside its item, top edges lined up.
    EXPECT_GE(submenuShot.Colours(), 3u) << submenuShot.path;
    EXPECT_EQ(submenu->menuAlign(), 0x2Au);
    EXPECT_NEAR(submenu->Frame().MinX(), menu.ConvertRectToScreen(row).MaxX() - 2, 1);
}

TEST_F(QVMenuGtkTest, AClickOnTheWindowBelowClosesTheChain)
{
    QVMenu& menu = Open();
    QVMenuSplitView& split = menu.splitView();
    auto shops = std::dynamic_pointer_cast<QVMenuItem>(split.nativeMenu().Items().at(2));
    const Point outside = window_->ConvertPointToScreen({550, 40});
    ASSERT_FALSE(menu.Frame().Contains(outside));
    const TimerId driver = Driver({
        [&] {
            if (!Painted(menu))
                return false;
            Move(ScreenCentre(menu, *shops));
            return true;
        },
        [&] {
            if (!shops->submenuWindow() || !Painted(*shops->submenuWindow()))
                return false;
            Move(outside, {"sleep", "0.2", "click", "1"});
            return true;
        },
    });
    menu.trackMenu();
    app().Loop().CancelTimer(driver);
    EXPECT_FALSE(menu.IsVisible());
    ASSERT_TRUE(shops->submenuWindow());
    EXPECT_FALSE(shops->submenuWindow()->IsVisible());
    EXPECT_TRUE(menu.hideParentOnExit());
    RunFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(target_.infos.empty());
    EXPECT_EQ(counter_->presses, 0) << "the click went to the menu, not the window under it";
}

TEST_F(QVMenuGtkTest, TypingIntoTheSearchFieldAndReturnChooseAResult)
{
    QVMenu& menu = Open();
    QVMenuSplitView& split = menu.splitView();
    kvtest::Screenshot results;
    const TimerId driver = Driver({
        [&] {
            if (!Painted(menu) || !menu.IsKeyWindow())
                return false;
            realiser().Sync();
            children_.push_back(StartXdotool({"type", "--delay", "50", "b"}));
            return true;
        },
        [&] {
            if (!split.showingSearchResults() || !Painted(menu))
                return false;
            realiser().Sync();
            // The results change the menu's width: the picture waits until the X window has it.
            if (XWinInfo(Xid(menu)).width != int(menu.Frame().Width()))
                return false;
            results = TakeScreenshot(menu, "results");
            children_.push_back(StartXdotool({"key", "Down", "sleep", "0.2", "key", "Return"}));
            return true;
        },
    });
    menu.trackMenu();
    app().Loop().CancelTimer(driver);
    EXPECT_TRUE(RunUntil([&] { return !target_.infos.empty(); }));
    ASSERT_EQ(target_.infos.size(), 1u);
    EXPECT_EQ(target_.ChosenTitle(0), "b match 2");
    EXPECT_EQ(results.width, int(menu.Frame().Width())) << results.path;
    EXPECT_GE(results.Colours(), 4u) << results.path;
}

} // namespace
