// What the user does in the hand-drawn menu, headless on a manual clock:
// the arrow keys across columns and panels, the mouse, submenus, the
// search field, and the chosen item's action 0.25 s after the close.

#include "QVMenuFixture.h"

namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using kvtest::QVMenuTest;

// Drives a shown menu with made-up key and mouse events and checks the active item, the visible
// windows and what reaches the target. Open() builds the items and commands, gives them one
// target, and copies them into a shown window. Events go straight to the split view, or through
// app() where the search field must have the focus. A choice closes the window first and sends its
// action 250 ms later, so a test has to advance the clock before it counts actions. Results
// answers the searches with menus whose items have no target.
Event Arrow(char32_t key, unsigned short keyCode, Window* w = nullptr)
{
    return Event::Key(EventType::KeyDown, w, Utf8OfCodePoint(key), keyCode, kFunctionKeyMask);
}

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
    // Nothing clears this during a test, so its size is a running total: after one action by
    // Return, the Escape that follows must leave it at 1.
    std::vector<QVMenuActionInfo> infos;
};

struct Results : QVMenuDelegate
{
    // Null for none leads to the single empty-results row. Other text gives three results that
    // have an action but no target, plus an untitled item that the menu must drop.
    std::shared_ptr<Menu> getMenuForSearchString(const std::string& text) override
    {
        asked.push_back(text);
        if (text == "none")
            return nullptr;
        auto menu = std::make_shared<Menu>();
        for (int i = 1; i <= 3; ++i)
            menu->AddItem(text + " result " + std::to_string(i), "chosen:");
        menu->AddItem(std::make_shared<MenuItem>("")); // dropped: no title
        return menu;
    }
    std::vector<std::string> asked;
};

class QVMenuInteractionTest : public QVMenuTest
{
protected:
    /** A shown menu of `items` rows under a 200-point screen, with three commands. */
    std::shared_ptr<QVMenu> Open(int items, bool search, int commands = 3)
    {
        // At this height seven rows fit in a column, or six with a search strip, so a dozen items
        // are enough for a second column.
        SetVisibleFrame(Rect(0, 0, 1440, 200));
        // createWithNSMenu takes raw pointers; the members keep both menus alive until the test
        // ends or another Open() replaces them.
        m_menu = MakeMenu(items);
        m_commands = MakeMenu(commands, "Command ");
        // The targets are set before the window copies the items, as a later change to these menus
        // does not reach the copies.
        for (const auto& m : {m_menu, m_commands})
            for (const auto& item : m->Items())
                item->SetTarget(&target);
        auto window = QVMenu::createWithNSMenu(m_menu.get(), m_commands.get(), search);
        EXPECT_NE(window->createMenuWithPoint({300, 190}), Size());
        window->showMenu();
        return window;
    }
    /** The window point at the middle of an item. */
    static Point Centre(const QVMenuItem& item)
    {
        // positionRect is in the menu view's coordinates, while mouse events take window points; a
        // null view stands for the window. The item therefore needs a menu view.
        const Rect r = item.menuView()->ConvertRectToView(item.positionRect(), nullptr);
        return {r.MidX(), r.MidY()};
    }

    Target target;
    std::shared_ptr<Menu> m_menu;
    std::shared_ptr<Menu> m_commands;
};

TEST_F(QVMenuInteractionTest, ArrowsMoveWithinAndAcrossColumnsAndPanels)
{
    // With a search strip six rows fit a column: columns 0-5, 6-11 and 12-13.
    struct Case
    {
        const char* name;
        bool search;
        int start;       // index into the main menu, -1 none, -2 - n command n
        char32_t key;
        int expected;    // the same encoding
    };
    // With 14 items, right from 1 goes to 1 + 6 = 7, but right from 9, row 3 of its column, finds
    // a last column with two rows and stops at 13. Left from row 2 of column 0 reaches command 2,
    // coded -4, and right from command 1, coded -3, reaches item 1. The ends do not wrap around.
    const Case cases[] = {
        {"down from nothing", true, -1, kDownArrowFunctionKey, 0},
        {"up from nothing", true, -1, kUpArrowFunctionKey, 13},
        {"down at a column's end", true, 5, kDownArrowFunctionKey, 6},
        {"down at the menu's end", true, 13, kDownArrowFunctionKey, 13},
        {"up at the top", true, 0, kUpArrowFunctionKey, 0},
        {"right keeps the row", true, 1, kRightArrowFunctionKey, 7},
        {"right into a shorter column", true, 9, kRightArrowFunctionKey, 13},
        {"right in the last column", true, 13, kRightArrowFunctionKey, 13},
        {"left keeps the row", true, 7, kLeftArrowFunctionKey, 1},
        {"left from column 0 to the commands", true, 2, kLeftArrowFunctionKey, -2 - 2},
        {"left from column 0 without search", false, 2, kLeftArrowFunctionKey, 2},
        {"right from the commands", true, -2 - 1, kRightArrowFunctionKey, 1},
        {"left in the commands", true, -2 - 0, kLeftArrowFunctionKey, -2 - 0},
        {"down at the commands' end", true, -2 - 2, kDownArrowFunctionKey, -2 - 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto window = Open(14, c.search);
        QVMenuSplitView& split = window->splitView();
        // Undoes the coding of the table: 0 and up index the main menu, and -4 becomes command -2
        // - (-4) = 2.
        auto at = [&](int code) -> std::shared_ptr<QVMenuItem> {
            if (code == -1)
                return nullptr;
            return code >= 0 ? ItemAt(split.nativeMenu(), std::size_t(code))
                             : ItemAt(split.commandsMenu(), std::size_t(-2 - code));
        };
        if (c.search)
        {
            // The expected indexes hold only if the second column starts at item 6, so this stops
            // the test if the metrics change.
            ASSERT_EQ(ItemAt(split.nativeMenu(), 6)->colNumber(), 1);
        }
        split.selectMenuItem(at(c.start), false, nullptr);
        // Indexed by the distance from the up-arrow character: up, down, left and right have
        // consecutive function-key codes in that order, so the array must keep it.
        const unsigned short codes[] = {kKeyCodeUpArrow, kKeyCodeDownArrow, kKeyCodeLeftArrow, kKeyCodeRightArrow};
        split.KeyDown(Arrow(c.key, codes[c.key - kUpArrowFunctionKey]));
        EXPECT_EQ(split.activeItem(), at(c.expected));
    }
}

TEST_F(QVMenuInteractionTest, DisabledItemsAndSeparatorsAreNeverHighlighted)
{
    auto window = Open(6, false);
    QVMenuSplitView& split = window->splitView();
    ItemAt(split.nativeMenu(), 2)->SetEnabled(false);
    auto separator = QVMenuItem::separatorWithMenuView(&split.nativeMenuView());
    // The separator joins after the layout has run, so it gets a place by hand, below the six rows
    // that end at 6 * 22 = 132.
    separator->setPositionRect(Rect(0, 200, 50, 12));
    split.nativeMenu().AddItem(separator);

    split.selectMenuItem(ItemAt(split.nativeMenu(), 1), false, nullptr);
    split.KeyDown(Arrow(kDownArrowFunctionKey, kKeyCodeDownArrow));
    EXPECT_EQ(split.activeItem(), nullptr) << "the arrow leads onto the disabled row, which clears the highlight";

    split.selectMenuItem(ItemAt(split.nativeMenu(), 1), false, nullptr);
    Event moved = Event::Mouse(EventType::MouseMoved, window.get(), Centre(*ItemAt(split.nativeMenu(), 2)));
    split.MouseMoved(moved);
    EXPECT_EQ(split.activeItem(), nullptr);
    split.selectMenuItem(separator, false, nullptr);
    EXPECT_EQ(split.activeItem(), nullptr);
}

TEST_F(QVMenuInteractionTest, ReturnChoosesTheActiveItemAndEscapeClosesTheChain)
{
    auto window = Open(4, false);
    QVMenuSplitView& split = window->splitView();
    split.KeyDown(Event::Key(EventType::KeyDown, nullptr, "\r", kKeyCodeReturn));
    EXPECT_TRUE(window->isMenuVisible()) << "Return with nothing active does nothing";
    Advance(1s);
    EXPECT_TRUE(target.infos.empty());

    split.KeyDown(Arrow(kDownArrowFunctionKey, kKeyCodeDownArrow));
    split.KeyDown(Event::Key(EventType::KeyDown, nullptr, "\r", kKeyCodeReturn, kShiftKeyMask));
    EXPECT_FALSE(window->isMenuVisible());
    EXPECT_FALSE(window->IsVisible());
    Advance(250ms);
    ASSERT_EQ(target.infos.size(), 1u);
    EXPECT_EQ(std::any_cast<std::shared_ptr<QVMenuItem>>(target.infos[0].at(QVMenu_Object))->Title(), "Item 1");

    auto again = Open(4, false);
    again->splitView().KeyDown(Event::Key(EventType::KeyDown, nullptr, "\x1b", kKeyCodeEscape));
    EXPECT_FALSE(again->IsVisible());
    Advance(1s);
    EXPECT_EQ(target.infos.size(), 1u);
}

TEST_F(QVMenuInteractionTest, AClickDeliversTheActionAQuarterSecondAfterTheClose)
{
    auto window = Open(4, false);
    QVMenuSplitView& split = window->splitView();
    m_menu->ItemAt(2)->SetTag(42);
    auto item = ItemAt(split.nativeMenu(), 2);
    // The action carries the window's copy of the item, so the tag has to be on that copy to be
    // seen below.
    item->SetTag(42);
    // The modifier comes with this event, so it must be kept with the choice until the action goes
    // out.
    split.MouseUp(Event::Mouse(EventType::LeftMouseUp, window.get(), Centre(*item), 1, kAlternateKeyMask));
    EXPECT_FALSE(window->IsVisible());
    Advance(249ms);
    EXPECT_TRUE(target.infos.empty());
    Advance(1ms);
    ASSERT_EQ(target.infos.size(), 1u);
    const auto chosen = std::any_cast<std::shared_ptr<QVMenuItem>>(target.infos[0].at(QVMenu_Object));
    EXPECT_EQ(chosen, item);
    EXPECT_EQ(chosen->Tag(), 42);
    EXPECT_EQ(std::any_cast<ModifierFlags>(target.infos[0].at(QVMenu_ModifierFlags)) & kAlternateKeyMask,
              kAlternateKeyMask);
}

TEST_F(QVMenuInteractionTest, AClickOnADisabledItemStillSendsTheActionItCarries)
{
    auto window = Open(4, false);
    QVMenuSplitView& split = window->splitView();
    auto item = ItemAt(split.nativeMenu(), 1);
    // Disabling leaves the action and the target on the item, so a click still has something to
    // send, though the item cannot be highlighted.
    item->SetEnabled(false);
    split.MouseUp(Event::Mouse(EventType::LeftMouseUp, window.get(), Centre(*item)));
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(split.activeItem(), nullptr) << "the click chose it without highlighting it";
    Advance(250ms);
    ASSERT_EQ(target.infos.size(), 1u);
    EXPECT_EQ(std::any_cast<std::shared_ptr<QVMenuItem>>(target.infos[0].at(QVMenu_Object)), item);
}

TEST_F(QVMenuInteractionTest, SeparatorsAndGapsCloseWithoutAnAction)
{
    struct Case
    {
        const char* name;
        std::function<Point(QVMenuSplitView&)> where;
    };
    const Case cases[] = {
        {"a separator",
         [](QVMenuSplitView& s) {
             auto item = ItemAt(s.nativeMenu(), 1);
             item->setIsSeparatorItem(true);
             return Centre(*item);
         }},
        {"the gap between columns",
         [](QVMenuSplitView& s) {
             // Twelve items make columns of seven and five. The first ends at MaxX and the next
             // starts one point further on, so MaxX lies on the divider between them.
             const Rect r = ItemAt(s.nativeMenu(), 0)->positionRect();
             return s.nativeMenuView().ConvertPointToView({r.MaxX(), r.MidY()}, nullptr);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto window = Open(12, false);
        QVMenuSplitView& split = window->splitView();
        const Point p = c.where(split);
        split.MouseUp(Event::Mouse(EventType::LeftMouseUp, window.get(), p));
        EXPECT_FALSE(window->IsVisible());
        Advance(1s);
        EXPECT_TRUE(target.infos.empty());
    }
}

TEST_F(QVMenuInteractionTest, HoveringShowsTheSubmenuAfterAQuarterSecondBesideItsItem)
{
    auto window = Open(4, false);
    QVMenuSplitView& split = window->splitView();
    auto item = ItemAt(split.nativeMenu(), 1);
    item->SetSubmenu(MakeMenu(3, "Sub "));
    split.MouseMoved(Event::Mouse(EventType::MouseMoved, window.get(), Centre(*item)));
    ASSERT_TRUE(item->submenuWindow());
    QVMenu& submenu = *item->submenuWindow();
    EXPECT_EQ(split.currentSubmenu().get(), &submenu);
    EXPECT_EQ(submenu.parentMenu(), window.get());
    // The show is timed in the modal mode, in which the menu's own loop runs, so Advance() must
    // name that mode; its default mode is the one the chosen actions arrive in.
    Advance(249ms, kModalPanelRunLoopMode);
    EXPECT_FALSE(submenu.IsVisible());
    Advance(1ms, kModalPanelRunLoopMode);
    EXPECT_TRUE(submenu.IsVisible());
    const Rect itemOnScreen =
        window->ConvertRectToScreen(item->menuView()->ConvertRectToView(item->positionRect(), nullptr));
    EXPECT_EQ(submenu.menuAlign(), 0x2Au);
    // The submenu overlaps its item by 2 points at the side. Its top is 4 points higher, the
    // margin above a panel, which puts its first row level with the item.
    EXPECT_EQ(submenu.Frame().MinX(), itemOnScreen.MaxX() - 2);
    EXPECT_EQ(submenu.Frame().MaxY(), itemOnScreen.MaxY() + 4);

    // Moving to another item before the delay cancels the show.
    split.selectMenuItem(nullptr, false, nullptr);
    EXPECT_FALSE(submenu.IsVisible());
    split.MouseMoved(Event::Mouse(EventType::MouseMoved, window.get(), Centre(*item)));
    split.MouseMoved(Event::Mouse(EventType::MouseMoved, window.get(), Centre(*ItemAt(split.nativeMenu(), 2))));
    Advance(1s, kModalPanelRunLoopMode);
    EXPECT_FALSE(submenu.IsVisible());
}

TEST_F(QVMenuInteractionTest, LeftArrowInASubmenuClosesOnlyItAndEscapeClosesTheChain)
{
    for (bool escape : {false, true})
    {
        SCOPED_TRACE(escape ? "escape" : "left arrow");
        auto window = Open(4, false);
        QVMenuSplitView& split = window->splitView();
        auto item = ItemAt(split.nativeMenu(), 0);
        item->SetSubmenu(MakeMenu(3, "Sub "));
        split.selectMenuItem(item, false, nullptr);
        // The submenu's loop takes the key the user presses next.
        app().PostEvent(escape ? Event::Key(EventType::KeyDown, nullptr, "\x1b", kKeyCodeEscape)
                               : Arrow(kLeftArrowFunctionKey, kKeyCodeLeftArrow));
        // Right opens the submenu and runs its loop, which returns after a key has closed the
        // submenu. The key must be in the queue beforehand, or the call would go on waiting.
        split.KeyDown(Arrow(kRightArrowFunctionKey, kKeyCodeRightArrow));
        ASSERT_TRUE(item->submenuWindow());
        EXPECT_FALSE(item->submenuWindow()->IsVisible());
        EXPECT_EQ(window->IsVisible(), !escape);
        if (!escape)
        {
            EXPECT_TRUE(window->IsKeyWindow());
            EXPECT_EQ(window->FirstResponder(), &split);
        }
    }
}

TEST_F(QVMenuInteractionTest, SearchReplacesTheRightPanelAndKeepsTheTopEdge)
{
    auto window = Open(14, true);
    auto results = std::make_shared<Results>();
    window->setMenuDelegate(results);
    QVMenuSplitView& split = window->splitView();
    QVMenuSearchField* field = split.searchControl();
    ASSERT_NE(field, nullptr);
    // Typed text goes to the first responder of the key window, so both have to be set before
    // TypeText.
    window->MakeKeyWindow();
    window->MakeFirstResponder(field);
    // Screen coordinates grow upwards, so the top is MaxY: when the results change the height, the
    // origin has to move to keep it.
    const double top = window->Frame().MaxY();
    const double left = window->Frame().MinX();
    const Size before = window->Frame().size;

    app().TypeText("k");
    EXPECT_EQ(results->asked, std::vector<std::string>{"k"});
    ASSERT_TRUE(split.showingSearchResults());
    EXPECT_EQ(split.searchResults()->NumberOfItems(), 3u) << "the untitled item is dropped";
    EXPECT_EQ(split.activeItem(), ItemAt(*split.searchResults(), 0));
    EXPECT_EQ(window->Frame().MaxY(), top);
    EXPECT_EQ(window->Frame().MinX(), left);
    EXPECT_EQ(split.leftView().Frame().Width(), 0) << "no commands beside the results";

    // The field's arrow keys move in the results; Return chooses.
    app().SendKey(Utf8OfCodePoint(kDownArrowFunctionKey), kKeyCodeDownArrow);
    EXPECT_EQ(split.activeItem(), ItemAt(*split.searchResults(), 1));

    app().SendKey("\x7f", kKeyCodeDelete);
    EXPECT_FALSE(split.showingSearchResults());
    EXPECT_EQ(window->Frame().MaxY(), top);
    EXPECT_EQ(window->Frame().size, before);
    EXPECT_EQ(split.activeItem(), nullptr);

    app().TypeText("none");
    ASSERT_EQ(split.searchResults()->NumberOfItems(), 1u);
    EXPECT_EQ(split.searchResults()->ItemAt(0)->Title(), "Search results empty");
    EXPECT_EQ(split.activeItem(), nullptr);
    split.emulateMoveDown();
    EXPECT_EQ(split.activeItem(), nullptr) << "the empty row cannot be highlighted";

    // Three deletes take none back to n; the x makes it nx, which the delegate answers with
    // results, so Return has an active item to choose.
    app().SendKey("\x7f", kKeyCodeDelete);
    app().SendKey("\x7f", kKeyCodeDelete);
    app().SendKey("\x7f", kKeyCodeDelete);
    app().TypeText("x");
    app().SendKey("\r", kKeyCodeReturn);
    EXPECT_FALSE(window->IsVisible());
    Advance(250ms);
    ASSERT_EQ(target.infos.size(), 0u) << "results without a target have no action to send";
}

TEST_F(QVMenuInteractionTest, LeftInTheFirstColumnOfTheResultsLeadsNowhere)
{
    auto window = Open(14, true);
    auto results = std::make_shared<Results>();
    window->setMenuDelegate(results);
    QVMenuSplitView& split = window->splitView();
    window->MakeKeyWindow();
    window->MakeFirstResponder(split.searchControl());
    app().TypeText("k");
    ASSERT_TRUE(split.showingSearchResults());
    const auto first = ItemAt(*split.searchResults(), 0);
    ASSERT_EQ(split.activeItem(), first);
    // In the main menu, left from column 0 leads to the commands; this is the position where the
    // results must not do the same.
    ASSERT_EQ(first->colNumber(), 0);

    // The commands panel is hidden beside the results, so Return after Left
    // must not run a command the user cannot see.
    split.KeyDown(Arrow(kLeftArrowFunctionKey, kKeyCodeLeftArrow));
    EXPECT_EQ(split.activeItem(), first);
    // Return chooses the first result, which has no target. The commands do have one, so a command
    // run by mistake would show up in infos.
    split.KeyDown(Event::Key(EventType::KeyDown, nullptr, "\r", kKeyCodeReturn));
    Advance(1s);
    EXPECT_TRUE(target.infos.empty()) << "no command of the hidden panel was sent";
}

TEST_F(QVMenuInteractionTest, EscapeInTheSearchFieldClosesTheMenu)
{
    auto window = Open(4, true);
    window->MakeKeyWindow();
    window->MakeFirstResponder(window->splitView().searchControl());
    app().SendKey("\x1b", kKeyCodeEscape);
    EXPECT_FALSE(window->IsVisible());
}

} // namespace
