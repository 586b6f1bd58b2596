// Menus and the command framework on the X server: a context menu opened at
// the pointer and chosen with xdotool, a menu opened under a view, and the
// main menu shown as the main window's menu bar, whose pop-up is filled
// from the command list when it opens.

#include <gtest/gtest.h>

#include <set>

#include "GtkFixture.h"
#include "MacStringUtil.h"
#include "ui/Menu.h"
#include "ui/Window.h"
#include "zot-ui-command.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Clock = std::chrono::steady_clock;

/** A view that opens its context menu on a right press. */
class ContextView : public View
{
public:
    explicit ContextView(Rect frame) : View(frame) {}
    bool AcceptsFirstMouse(const Event&) override { return true; }
    void RightMouseDown(const Event&) override
    {
        ++presses;
        if (open)
            open();
    }
    std::function<void()> open;
    int presses = 0;
};

class ZotMenuGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        window_ = std::make_unique<Window>(Rect(200, 300, 400, 300), kWindowTitled);
        window_->SetTitle("Menus");
        // Commands come to the window along the chain, as no item has a
        // target; validation keeps the items' own enabled flags.
        window_->SetAction("onCommand:", [this](Responder* sender) {
            received_.push_back(static_cast<MenuItem*>(sender)->Tag());
        });
        window_->SetValidator([](MenuItem& item) { return item.IsEnabled(); });
    }
    void TearDown() override
    {
        window_.reset();
        GtkTest::TearDown();
    }

    /**
     * Runs a 50 ms timer in the common modes (so it also fires while a
     * menu is tracked) that calls step until it returns true; a menu still
     * open after 20 s is closed so that a lost click fails the test.
     */
    TimerId Driver(std::function<bool()> step, std::shared_ptr<Menu> menu)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        auto done = std::make_shared<bool>(false);
        return app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [=] {
                if (Clock::now() > deadline)
                    menu->CancelTracking();
                if (!*done && step())
                    *done = true;
            },
            std::chrono::milliseconds(50), CommonModes());
    }
    void WaitForChildren()
    {
        for (ChildProcess& child : children_) {
            ExitStatus status;
            std::string error;
            EXPECT_TRUE(child.Wait(status, error)) << error;
        }
        children_.clear();
    }
    std::vector<std::string> ClickArgs(Rect xr, std::vector<std::string> then = {})
    {
        std::vector<std::string> args{"mousemove", std::to_string(static_cast<int>(xr.MidX())),
                                      std::to_string(static_cast<int>(xr.MidY())), "sleep", "0.2", "click", "1"};
        args.insert(args.end(), then.begin(), then.end());
        return args;
    }

    std::unique_ptr<Window> window_;
    std::vector<long> received_;
    std::vector<ChildProcess> children_;
};

TEST_F(ZotMenuGtkTest, ContextMenuOpensAtThePointerAndSendsTheChosenCommand)
{
    CZotUIMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(menu.AppendMenu(0, 31, u"Copy\tCtrl+C"));
    ASSERT_TRUE(menu.AppendMenu(kZotUIMenuSeparator, 0, u""));
    ASSERT_TRUE(menu.AppendMenu(kZotUIMenuGrayed, 32, u"Paste"));
    ASSERT_TRUE(menu.AppendMenu(0, 33, u"Delete"));
    MenuItem* paste = menu.GetItem(32, false);
    MenuItem* del = menu.GetItem(33, false);

    auto view = std::make_shared<ContextView>(Rect(0, 0, 400, 300));
    view->open = [&] { EXPECT_TRUE(menu.TrackPopupMenu(0, 0, 0, window_.get())); };
    window_->ContentView()->AddSubview(view);
    window_->MakeKeyAndOrderFront();
    ShowAndWait(*window_);

    // Right click at a point of the window: the menu opens there; Delete is chosen.
    const Point at(120, 200);
    const std::vector<std::string> xAt = XPoint(*window_, at);
    int menuX = -1, menuY = -1;
    TimerId driver = Driver(
        [&] {
            const std::optional<Rect> row = realiser().TrackedMenuItemFrame(*del);
            if (!row)
                return false;
            const WinInfo info = XWinInfo(std::to_string(realiser().TrackedMenuXWindow()));
            menuX = info.x;
            menuY = info.y;
            TakeScreenshot(std::to_string(realiser().TrackedMenuXWindow()), "context");
            children_.push_back(StartXdotool(ClickArgs(*row)));
            return true;
        },
        menu.GetMenu());
    Xdotool({"mousemove", xAt[0], xAt[1], "sleep", "0.2", "click", "3"});
    EXPECT_TRUE(RunUntil([&] { return !received_.empty(); }));
    app().Loop().CancelTimer(driver);
    WaitForChildren();
    EXPECT_EQ(received_, std::vector<long>{33});
    EXPECT_EQ(view->presses, 1);
    EXPECT_NEAR(menuX, std::stoi(xAt[0]), 3);
    EXPECT_NEAR(menuY, std::stoi(xAt[1]), 3);

    // The disabled item takes no click; Escape closes the menu with no command.
    received_.clear();
    bool closed = false;
    view->open = [&] {
        EXPECT_TRUE(menu.TrackPopupMenu(0, 0, 0, nullptr));
        closed = true;
    };
    driver = Driver(
        [&] {
            const std::optional<Rect> row = realiser().TrackedMenuItemFrame(*paste);
            if (!row)
                return false;
            children_.push_back(StartXdotool(ClickArgs(*row, {"sleep", "0.5", "key", "Escape"})));
            return true;
        },
        menu.GetMenu());
    Xdotool({"mousemove", xAt[0], xAt[1], "sleep", "0.2", "click", "3"});
    EXPECT_TRUE(RunUntil([&] { return closed; }));
    app().Loop().CancelTimer(driver);
    WaitForChildren();
    RunFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(received_.empty());
    EXPECT_EQ(paste->Title(), "Paste");
}

TEST_F(ZotMenuGtkTest, MenuUnderAViewOpensJustBelowIt)
{
    // A flipped container, as the back end's views are, with a button-like view at (50, 40).
    auto container = std::make_shared<View>(Rect(0, 0, 400, 300));
    container->SetFlipped(true);
    window_->ContentView()->AddSubview(container);
    auto anchor = std::make_shared<View>(Rect(50, 40, 80, 24));
    anchor->SetFlipped(true);
    container->AddSubview(anchor);
    window_->MakeKeyAndOrderFront();
    ShowAndWait(*window_);

    CZotUIMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(menu.AppendMenu(0, 41, u"First"));
    ASSERT_TRUE(menu.AppendMenu(0, 42, u"Second"));
    MenuItem* second = menu.GetItem(42, false);
    WinInfo info;
    kvtest::Screenshot shot;
    int tries = 0;
    const TimerId driver = Driver(
        [&] {
            const std::optional<Rect> row = realiser().TrackedMenuItemFrame(*second);
            if (!row)
                return false;
            const std::string xid = std::to_string(realiser().TrackedMenuXWindow());
            // Mapped before it is painted: shoot again until its picture is there.
            shot = TakeScreenshot(xid, "under-view");
            if (shot.Colours() < 2 && ++tries < 40)
                return false;
            info = XWinInfo(xid);
            children_.push_back(StartXdotool(ClickArgs(*row)));
            return true;
        },
        menu.GetMenu());
    EXPECT_TRUE(menu.TrackPopupMenu(anchor));
    app().Loop().CancelTimer(driver);
    WaitForChildren();
    EXPECT_TRUE(RunUntil([&] { return !received_.empty(); }));
    EXPECT_EQ(received_, std::vector<long>{42});

    // The view's bottom-left corner in the window, 1 point right and 5.5 lower.
    const std::vector<std::string> expected = XPoint(*window_, Point(50 + 1, 300 - 40 - 24 - 5.5));
    EXPECT_NEAR(info.x, std::stod(expected[0]), 2);
    EXPECT_NEAR(info.y, std::stod(expected[1]), 2);
    EXPECT_EQ(info.mapState, "IsViewable");
    EXPECT_GE(shot.Colours(), 2u) << shot.path;
}

/** An editor-like owner of a command list whose main-menu pop-up fills when it opens. */
class Editor : public MenuDelegate
{
public:
    class Commands : public CZotUICommandSet
    {
    public:
        CStringW UILocalizeString(int id) override
        {
            static const std::map<int, const char16_t*> texts = {
                {100, u"File"}, {1, u"Open"}, {2, u"Close"}, {3, u"Secret"}, {4, u"Quit"}};
            auto it = texts.find(id);
            return it != texts.end() ? CStringW(it->second) : CStringW();
        }
    };

    Editor()
    {
        const unsigned show = kZotUIWordOnActivate | kZotUIStateShown;
        commands.UIBeginPopupMenu(101, 0, 0, 0);
        commands.UIBeginPopupMenu(102, 100, show, 0);
        Command(1, 1, show).OnCommand(this, &Editor::Open);
        commands.UIAddSeparator();
        commands.UIAddSeparator();
        Command(2, 2, show | kZotUIStateDisabled).OnCommand(this, &Editor::Close);
        Command(3, 3, kZotUIWordOnActivate); // hidden
        commands.UIAddSeparator();
        Command(4, 4, show).OnCommand(this, &Editor::Quit);
        commands.UIAddSeparator();
        commands.UIEndPopupMenu();
        commands.UIEndPopupMenu();
        commands.UIActivateCommands(ui, -1);
    }

    CZotUICommandSet::CUICommand& Command(int id, int text, unsigned activation)
    {
        CZotUICommandSet::CUICommand& c = commands.UIAddCommand(id);
        c.m_nTextID = text;
        c.m_nActivation = activation;
        c.m_nParent = commands.m_nCurrentPopup;
        return c;
    }

    void MenuNeedsUpdate(Menu& menu) override
    {
        // The map holds the menu's owning reference; a non-owning one finds it.
        const int id = map.UIGetMenuID(ZotNSMenu(ZotNSMenu(), &menu));
        if (id != 0 && map.m_mapPopupMenuCreated.Lookup(id) == nullptr) {
            ++fills;
            commands.UIFillUpMenu(map.m_mapPopupMenus.Lookup(id)->m_value.m_menu, id, &map, &ui);
        }
    }

    void Open() { ran.push_back("open"); }
    void Close() { ran.push_back("close"); }
    void Quit() { ran.push_back("quit"); }

    Commands commands;
    CZotUpdateUI ui;
    CZotUIPopupMenuMap map;
    std::vector<std::string> ran;
    int fills = 0;
};

TEST_F(ZotMenuGtkTest, MainMenuPopUpIsFilledWhenItOpensAndRunsItsCommand)
{
    Editor editor;
    CZotUIMenu main;
    ASSERT_TRUE(main.CreateMenu());
    ASSERT_TRUE(editor.commands.UIFillUpMenu(main, 101, &editor.map, &editor.ui));
    ASSERT_EQ(main.GetMenuItemCount(), 1);
    MenuItem* file = main.GetItem(0, true);
    ASSERT_TRUE(file->HasSubmenu());
    file->Submenu()->SetDelegate(&editor);
    EXPECT_EQ(file->Submenu()->NumberOfItems(), 0u);
    app().SetMainMenu(main.GetMenu());
    window_->SetAction("onCommand:", [&](Responder* sender) {
        editor.commands.UIDoCommand(int(static_cast<MenuItem*>(sender)->Tag()));
    });
    window_->MakeKeyAndOrderFront();
    ShowAndWait(*window_);

    // The bar sits above the content, inside the window.
    const kvtest::Screenshot withBar = TakeScreenshot(*window_, "menubar");
    EXPECT_EQ(withBar.width, 400);
    EXPECT_GT(withBar.height, 300);
    std::optional<Rect> fileRow;
    ASSERT_TRUE(RunUntil([&] { return (fileRow = realiser().MenuBarItemFrame(*file)).has_value(); }));
    const WinInfo win = XWinInfo(Xid(*window_));
    EXPECT_NEAR(fileRow->MinY(), win.y, 2);

    Xdotool(ClickArgs(*fileRow));
    const Menu& popup = *file->Submenu();
    ASSERT_TRUE(RunUntil([&] {
        return popup.NumberOfItems() > 0 && popup.ItemWithTag(4) != nullptr &&
               realiser().MenuBarItemFrame(*popup.ItemWithTag(4)).has_value();
    }));
    EXPECT_EQ(editor.fills, 1);
    std::string model;
    for (const auto& item : popup.Items())
        model += (model.empty() ? "" : "|") +
                 (item->IsSeparatorItem() ? std::string("-") : item->Title() + (item->IsEnabled() ? "" : "(off)"));
    EXPECT_EQ(model, "Open|-|Close(off)|-|Quit");

    // On screen in the same order, separators between.
    std::vector<double> tops;
    for (const auto& item : popup.Items()) {
        const std::optional<Rect> r = realiser().MenuBarItemFrame(*item);
        ASSERT_TRUE(r) << item->Title();
        tops.push_back(r->MinY());
    }
    for (std::size_t i = 1; i < tops.size(); ++i)
        EXPECT_LT(tops[i - 1], tops[i]) << i;
    const Rect openRow = *realiser().MenuBarItemFrame(*popup.ItemWithTag(1));
    const Rect quitRow = *realiser().MenuBarItemFrame(*popup.ItemWithTag(4));
    // Sized for its rows: a menu measured before it was filled is a narrow strip.
    EXPECT_GE(openRow.Width(), 80);
    kvtest::Screenshot screen;
    std::set<std::uint32_t> rowColours;
    for (int tries = 0; tries < 40 && rowColours.size() < 3; ++tries) {
        RunFor(std::chrono::milliseconds(50));
        screen = TakeScreenshot("root", "menubar-open");
        rowColours.clear();
        for (int y = int(openRow.MinY()); y < int(openRow.MaxY()); ++y)
            for (int x = int(openRow.MinX()); x < int(openRow.MaxX()); ++x)
                rowColours.insert(screen.At(x, y));
    }
    EXPECT_GE(rowColours.size(), 3u) << screen.path;

    // Choosing Quit runs its handler through the responder chain.
    Xdotool(ClickArgs(quitRow));
    EXPECT_TRUE(RunUntil([&] { return !editor.ran.empty(); }));
    EXPECT_EQ(editor.ran, std::vector<std::string>{"quit"});

    // Built once: opening it again fills nothing more.
    Xdotool(ClickArgs(*fileRow, {"sleep", "0.3", "key", "Escape"}));
    RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(editor.fills, 1);
    EXPECT_EQ(popup.NumberOfItems(), 5u);
    app().SetMainMenu(nullptr);
}

} // namespace
