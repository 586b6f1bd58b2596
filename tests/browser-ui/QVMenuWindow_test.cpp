// The hand-drawn menu's window: placement against an anchor at every screen
// edge, and the tracking loop, fed with queued events on a manual clock.

#include "QVMenuFixture.h"
#include "ui/ScrollView.h"

namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using kvtest::QVMenuTest;

// Counts the end-of-tracking callbacks and records whether the menu was still on screen when the
// latest one arrived, so a test can check the order of hiding and reporting as well as the count.
struct Finished : QVMenuTrackingDelegate
{
    void trackShouldBeFinished(QVMenu& menu) override
    {
        ++calls;
        visibleAtEnd = menu.IsVisible();
    }
    int calls = 0;
    // Starts as true so that a callback that never arrives cannot be mistaken for one that found
    // the menu hidden.
    bool visibleAtEnd = true;
};

/** A view that counts the presses it takes. */
struct PressCounter : View
{
    using View::View;
    void MouseDown(const Event&) override { ++presses; }
    int presses = 0;
};

TEST_F(QVMenuTest, TheWindowIsABorderlessTranslucentPopUp)
{
    auto menu = MakeMenu(3);
    // The last argument asks for the search box; showSearch() below reads it back.
    auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, true);
    EXPECT_EQ(window->StyleMask(), kWindowBorderless);
    EXPECT_EQ(window->Level(), kPopUpMenuWindowLevel);
    EXPECT_EQ(window->AlphaValue(), 0.95);
    EXPECT_TRUE(window->HasShadow());
    EXPECT_FALSE(window->IsOpaque());
    EXPECT_EQ(window->BackgroundColor(), Color::Clear());
    EXPECT_EQ(window->ContentView(), &window->splitView());
    EXPECT_TRUE(window->showSearch());
    EXPECT_TRUE(window->CanBecomeKeyWindow());
    // One flag governs both the key and the main status, so clearing it must turn both answers to
    // false.
    window->setIsShouldBecomeKeyAndMainWindow(false);
    EXPECT_FALSE(window->CanBecomeKeyWindow());
    EXPECT_FALSE(window->CanBecomeMainWindow());
    EXPECT_FALSE(window->isMenuVisible());
    EXPECT_FALSE(window->keepTracking());
}

TEST_F(QVMenuTest, AnchorsAtARectangle)
{
    // The rectangle spans x 100 to 140 and y 500 to 520, with y growing upwards. Hence 496 is its
    // bottom less 4, 524 its top plus 4, and 138 its right edge less 2.
    const Rect r(100, 500, 40, 20);
    struct Case
    {
        unsigned align;
        Point expected;
    };
    // The two lowest bits pick the side and 0x04 and 0x08 the height. In these rows 0x10 alone
    // exchanges the two sides, and 0x20 alone exchanges above and below; neither or both leaves
    // them as they are. So 0x0A gives x 138 but 0x1A gives 100, and 0x0A gives y 496 but 0x2A
    // gives 524. The last row has no height bit, so it gets the plain top edge, 520, without the 4
    // points.
    const Case cases[] = {
        {0x1A, {100, 496}},  // below, left edges aligned
        {0x19, {138, 496}},  // below, right edges aligned (the rectangle's right edge less 2)
        {0x16, {100, 524}},  // above, left edges aligned
        {0x15, {138, 524}},
        {0x2A, {138, 524}},  // right of it, top edges aligned (4 points above for the panel's margin)
        {0x29, {100, 524}},  // left of it
        {0x26, {138, 496}},
        {0x0A, {138, 496}},  // beside and below, no swap
        {0x3A, {138, 496}},  // both bits: no swap
        {0x00, {138, 496}},  // nothing: taken as 0x2A, after the swap
        {0x01, {100, 520}},
    };
    for (const Case& c : cases)
    {
        // The trace prints the code in decimal, so a failure for 0x1A is reported under 26.
        SCOPED_TRACE(c.align);
        EXPECT_EQ(QVMenu::pointFromRect(r, c.align), c.expected);
    }
    // The code also tells which corner of the menu the point is. With 0x1A it is the top left, so
    // the bottom lies at 500 - 30 = 470; with 0x15 it is the bottom right, so the left edge lies
    // at 100 - 50 = 50. With 0x30 no corner bit is set, and the rectangle keeps a zero origin.
    EXPECT_EQ(QVMenu::rectFromPoint({100, 500}, {50, 30}, 0x1A), Rect(100, 470, 50, 30));
    EXPECT_EQ(QVMenu::rectFromPoint({100, 500}, {50, 30}, 0x15), Rect(50, 500, 50, 30));
    EXPECT_EQ(QVMenu::rectFromPoint({100, 500}, {50, 30}, 0x30), Rect(0, 0, 50, 30));
}

TEST_F(QVMenuTest, PlacementTriesTheCodesUntilTheMenuFits)
{
    auto menu = MakeMenu(5);
    // A throwaway menu measures the size first, because the expected origins are computed from it
    // and would otherwise depend on how large the rows are drawn.
    const Size size = [&] {
        auto probe = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
        return probe->createMenuWithPoint({700, 500});
    }();
    ASSERT_NE(size, Size());
    struct Case
    {
        const char* name;
        Rect button;
        bool submenu;
        unsigned align;
        Point origin;
    };
    const double w = size.width, h = size.height;
    // Origins are bottom left corners. A menu below the first button has its top at 400 - 4 = 396,
    // hence 396 - h; one above the low button starts at 10 + 20 + 4 = 34. The submenu with room
    // starts at 300 + 100 - 2 = 398 and has its top at 400 + 22 + 4 = 426. At the right edge a
    // menu ends at 1420 + 20 - 2 = 1438, while a submenu flips to the left and ends at 1400.
    const Case cases[] = {
        // Right-aligned buttons overlap their menu by 2 points.
        {"room everywhere", Rect(300, 400, 40, 20), false, 0x1A, {300, 396 - h}},
        {"at the right edge", Rect(1420, 400, 20, 20), false, 0x19, {1438 - w, 396 - h}},
        {"at the bottom", Rect(300, 10, 40, 20), false, 0x16, {300, 34}},
        {"bottom right corner", Rect(1420, 10, 20, 20), false, 0x15, {1438 - w, 34}},
        {"submenu with room", Rect(300, 400, 100, 22), true, 0x2A, {398, 426 - h}},
        {"submenu at the right edge", Rect(1400, 400, 38, 22), true, 0x29, {1400 - w, 426 - h}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new window, so no alignment or origin is carried over from the case
        // before.
        auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
        const Size placed = c.submenu ? window->createSubMenuWithRect(c.button) : window->createMenuWithRect(c.button);
        EXPECT_EQ(placed, size);
        EXPECT_EQ(window->menuAlign(), c.align);
        EXPECT_EQ(window->origin(), c.origin);
        window->showMenu();
        // Placement reports a size and an origin; this checks that showing the window applies
        // exactly those two.
        EXPECT_EQ(window->Frame(), Rect(c.origin, size));
        EXPECT_TRUE(window->IsVisible());
    }
}

TEST_F(QVMenuTest, AMenuTooWideEvenScrolledIsNotPlaced)
{
    SetVisibleFrame(Rect(0, 0, 500, 200));
    // Sixty rows make nine columns: too wide, but scrolled the panel fits.
    auto many = MakeMenu(60);
    auto window = QVMenu::createWithNSMenu(many.get(), nullptr, false);
    const Size scrolled = window->createMenuWithPoint({10, 190});
    ASSERT_NE(scrolled, Size());
    // From x 10 to the right edge less a margin of 2, a screen 500 wide leaves 488 points.
    EXPECT_LE(scrolled.width, 500 - 10 - 2);
    EXPECT_TRUE(window->splitView().rightView().HasHorizontalScroller());
    // The rows keep their full width inside the narrower panel, which is what the scroller is for.
    EXPECT_GT(window->splitView().nativeMenuView().Frame().Width(), scrolled.width);

    // One item wider than the screen: no scrolling makes it fit.
    auto wide = std::make_shared<Menu>();
    wide->AddItem(std::string(80, 'W'), "chosen:");
    auto tooWide = QVMenu::createWithNSMenu(wide.get(), nullptr, false);
    // An empty size is the answer for a menu that cannot be placed, so callers have to compare
    // against it before showing. The three ways of placing must agree on it, and the origin stays
    // at zero.
    EXPECT_EQ(tooWide->createMenuWithPoint({10, 190}), Size());
    EXPECT_EQ(tooWide->createMenuWithRect(Rect(10, 150, 20, 20)), Size());
    EXPECT_EQ(tooWide->createMenuWithRectOrPoint(Rect(), {10, 190}, 0, nullptr, 0), Size());
    EXPECT_EQ(tooWide->origin(), Point());
}

TEST_F(QVMenuTest, AClickOutsideClosesTheChainAndReachesOnlyTheMenu)
{
    Window other(Rect(0, 0, 300, 300), kWindowTitled);
    auto counter = std::make_shared<PressCounter>(Rect(0, 0, 300, 300));
    other.SetContentView(counter);
    other.OrderFront();
    auto menu = MakeMenu(3);
    auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
    ASSERT_NE(window->createMenuWithPoint({600, 600}), Size());
    auto finished = std::make_shared<Finished>();
    window->setTrackingDelegate(finished);
    window->showMenu();
    // Both events are queued beforehand because trackMenu() does not return until tracking ends.
    app().PostEvent(Event::Mouse(EventType::LeftMouseDown, &other, {50, 50}));
    app().PostEvent(Event::Mouse(EventType::LeftMouseUp, &other, {50, 50}));
    window->trackMenu();
    EXPECT_FALSE(window->IsVisible());
    EXPECT_TRUE(window->hideParentOnExit());
    EXPECT_EQ(finished->calls, 1);
    // The delegate is told only after the window has been hidden.
    EXPECT_FALSE(finished->visibleAtEnd);
    EXPECT_EQ(counter->presses, 0) << "the click went to the menu, re-addressed";
    // The one event left is the release: the loop took the press and stopped without draining the
    // queue.
    EXPECT_EQ(app().QueuedEvents(), 1u) << "the loop ended at the press";
}

TEST_F(QVMenuTest, LeavingTheProgramOrRemovingAToolbarEndsTracking)
{
    struct Case
    {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"deactivated",
         [this] { app().PostEvent(Event::Other(EventType::AppKitDefined, kAppKitApplicationDeactivated)); }},
        {"toolbar removed",
         [this] {
             // The notification has to arrive while the loop is running, so it is posted from a
             // call that waits for the loop's own mode. The event queued after it gives the loop
             // something to wake up for.
             app().PerformAfterDelay(
                 [this] {
                     platform::NotificationCenter::Default().Post(kQVBeforeRemoveToolbar, this);
                     app().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
                 },
                 0ms, {kModalPanelRunLoopMode});
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto menu = MakeMenu(3);
        auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
        ASSERT_NE(window->createMenuWithPoint({600, 600}), Size());
        window->showMenu();
        auto finished = std::make_shared<Finished>();
        window->setTrackingDelegate(finished);
        c.end();
        window->trackMenu();
        EXPECT_FALSE(window->IsVisible());
        EXPECT_TRUE(window->hideParentOnExit());
        EXPECT_EQ(finished->calls, 1);
    }
}

TEST_F(QVMenuTest, TrackingAgainWhileTrackingReturnsAtOnce)
{
    auto menu = MakeMenu(3);
    auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
    auto finished = std::make_shared<Finished>();
    window->setTrackingDelegate(finished);
    // Setting the flag by hand poses as a loop already running. No event is queued, so a second
    // loop would have nothing to end it; the call must leave both the flag and the delegate alone.
    window->setKeepTracking(true);
    window->trackMenu();
    EXPECT_EQ(finished->calls, 0);
    EXPECT_TRUE(window->keepTracking());
}

TEST_F(QVMenuTest, LosingKeyStatusEndsTrackingAfterAQuarterSecondUnlessItReturns)
{
    for (bool returns : {false, true})
    {
        SCOPED_TRACE(returns ? "key again" : "stays away");
        auto menu = MakeMenu(3);
        auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
        ASSERT_NE(window->createMenuWithPoint({600, 600}), Size());
        window->showMenu();
        window->MakeKeyWindow();
        Window other(Rect(0, 0, 100, 100), kWindowTitled);
        other.OrderFront();
        // The flag is set without entering the loop, which lets the test move the clock itself and
        // watch the flag.
        window->setKeepTracking(true);
        other.MakeKeyWindow();
        ASSERT_FALSE(window->IsKeyWindow());
        Advance(200ms, kModalPanelRunLoopMode);
        if (returns)
            window->MakeKeyWindow();
        // 200 + 49 = 249 ms is still short of the quarter second; the next millisecond reaches 250
        // and decides. Key status regained at 200 ms must keep the flag set.
        Advance(49ms, kModalPanelRunLoopMode);
        EXPECT_TRUE(window->keepTracking());
        Advance(1ms, kModalPanelRunLoopMode);
        EXPECT_EQ(window->keepTracking(), returns);
        Advance(1s, platform::kDefaultMode);
        EXPECT_EQ(window->keepTracking(), returns) << "timed in the modal-panel mode only";
    }
    // While a submenu tracks, its parent ignores losing the keyboard.
    auto menu = MakeMenu(3);
    auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
    window->setIgnoreResignKey(true);
    window->setKeepTracking(true);
    // The handler is called directly, so this menu needs neither showing nor a second window to
    // lose the keyboard to.
    window->windowDidResignKey();
    Advance(1s, kModalPanelRunLoopMode);
    EXPECT_TRUE(window->keepTracking());
}

TEST_F(QVMenuTest, ShowingWithTheFirstItemSelectedLeavesTheSearchFieldEmptyOnceTracking)
{
    auto menu = MakeMenu(3);
    auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, true);
    ASSERT_NE(window->createMenuWithPoint({600, 600}), Size());
    window->showMenuSelectFirstItem(true);
    QVMenuSearchField* field = window->splitView().searchControl();
    // Until tracking starts the field holds a single space, not an empty text; the probe below
    // checks that it is gone by then.
    EXPECT_EQ(field->StringValue(), " ");
    EXPECT_EQ(window->splitView().activeItem(), ItemAt(window->splitView().nativeMenu(), 0));
    // A value the field never holds here, so a probe that did not run cannot pass for an empty
    // field.
    std::string seen = "?";
    Responder* responder = nullptr;
    // Runs inside the tracking loop, because it is scheduled for that loop's mode. It samples the
    // state and then queues the deactivation, without which trackMenu() would not return.
    app().PerformAfterDelay(
        [&] {
            seen = field->StringValue();
            responder = window->FirstResponder();
            app().PostEvent(Event::Other(EventType::AppKitDefined, kAppKitApplicationDeactivated));
        },
        0ms, {kModalPanelRunLoopMode});
    window->trackMenu();
    EXPECT_EQ(seen, "");
    // While a text field is being edited, its editor may be the first responder in its place, so
    // either one counts.
    EXPECT_TRUE(responder == field || responder == field->CurrentEditor()) << "the field has the keyboard";
    EXPECT_TRUE(window->IsKeyWindow() || !window->IsVisible());
}

TEST_F(QVMenuTest, ThePointerReachingTheParentEndsOnlyTheSubmenusLoop)
{
    auto menu = MakeMenu(4);
    menu->ItemAt(1)->SetSubmenu(MakeMenu(3, "Sub "));
    auto parent = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
    ASSERT_NE(parent->createMenuWithPoint({300, 600}), Size());
    parent->showMenu();
    parent->MakeKeyWindow();
    QVMenuSplitView& split = parent->splitView();
    auto item = ItemAt(split.nativeMenu(), 1);
    // Selecting the item with these arguments opens its submenu window, which the next lines rely
    // on.
    split.selectMenuItem(item, true, nullptr);
    ASSERT_TRUE(item->submenuWindow());
    QVMenu& submenu = *item->submenuWindow();
    ASSERT_TRUE(submenu.IsVisible());

    // A move over the parent's first item, as the parent's window reports it.
    const Rect first = ItemAt(split.nativeMenu(), 0)->positionRect();
    // A null target view means window coordinates, which is what a mouse event's location uses.
    const Point over = split.nativeMenuView().ConvertPointToView({first.MidX(), first.MidY()}, nullptr);
    app().PostEvent(Event::Mouse(EventType::MouseMoved, parent.get(), over));
    submenu.trackMenuReturnToParent();
    EXPECT_FALSE(submenu.isMenuVisible());
    // This separates the two ways out: here the parent stays open, whereas a click outside sets
    // the flag and takes the parent down too.
    EXPECT_FALSE(submenu.hideParentOnExit());
    EXPECT_TRUE(parent->IsVisible());
    EXPECT_TRUE(parent->IsKeyWindow());
    // The parent must heed the loss of the keyboard again once its submenu has finished, or it
    // would stay open when the user turns to another window.
    EXPECT_FALSE(parent->ignoreResignKey());

    // A click in the parent while the submenu tracks closes the whole chain.
    split.selectMenuItem(nullptr, false, nullptr);
    split.selectMenuItem(item, true, nullptr);
    ASSERT_TRUE(submenu.IsVisible());
    app().PostEvent(Event::Mouse(EventType::LeftMouseDown, parent.get(), over));
    submenu.trackMenuReturnToParent();
    EXPECT_FALSE(submenu.IsVisible());
    EXPECT_TRUE(submenu.IsClosed());
    EXPECT_FALSE(parent->IsVisible());
    EXPECT_FALSE(parent->isMenuVisible());
}

TEST_F(QVMenuTest, EventsOfOtherWindowsAreReaddressed)
{
    Window other(Rect(100, 100, 300, 300), kWindowTitled);
    auto menu = MakeMenu(3);
    auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
    ASSERT_NE(window->createMenuWithPoint({600, 600}), Size());
    window->showMenu();
    const Event key = Event::Key(EventType::KeyDown, &other, "a", 0, kShiftKeyMask);
    const Event moved = window->transmogrify(key);
    EXPECT_EQ(moved.window, window.get());
    EXPECT_EQ(moved.characters, "a");
    EXPECT_EQ(moved.modifierFlags, kShiftKeyMask);
    const Event click = window->transmogrify(Event::Mouse(EventType::LeftMouseDown, &other, {10, 20}, 2));
    EXPECT_EQ(click.window, window.get());
    EXPECT_EQ(click.clickCount, 2);
    // The two windows have different origins, so the location inside the window has to change for
    // the point on the screen to stay the same. The comparison is therefore made in screen
    // coordinates.
    EXPECT_EQ(window->ConvertPointToScreen(click.locationInWindow), other.ConvertPointToScreen({10, 20}));
    // An event already addressed to the menu keeps its location, and one without a window stays
    // without one.
    const Event own = Event::Mouse(EventType::LeftMouseDown, window.get(), {1, 2});
    EXPECT_EQ(window->transmogrify(own).locationInWindow, Point(1, 2));
    const Event screen = Event::Mouse(EventType::LeftMouseDown, nullptr, {5, 6});
    EXPECT_EQ(window->transmogrify(screen).window, nullptr);
}

} // namespace

namespace {

TEST_F(QVMenuTest, TheTrackingDelegateMayLetGoOfTheMenu)
{
    // Drops its reference to the menu from within the callback, while trackMenu() is still on the
    // stack. The menu must therefore stay usable until that call has returned.
    struct Owner : QVMenuTrackingDelegate
    {
        void trackShouldBeFinished(QVMenu&) override { menu.reset(); }
        std::shared_ptr<QVMenu> menu;
    };
    auto items = MakeMenu(3);
    auto owner = std::make_shared<Owner>();
    owner->menu = QVMenu::createWithNSMenu(items.get(), nullptr, false);
    // A plain pointer makes the call, so the test adds no reference of its own that would keep the
    // menu alive. It must not be used once trackMenu() has returned.
    QVMenu* menu = owner->menu.get();
    ASSERT_NE(menu->createMenuWithPoint({600, 600}), Size());
    menu->showMenu();
    menu->setTrackingDelegate(owner);
    app().PostEvent(Event::Other(EventType::AppKitDefined, kAppKitApplicationDeactivated));
    menu->trackMenu();
    EXPECT_EQ(owner->menu, nullptr);
}

} // namespace
