/*
 * Drives buttons, menus, indicators, steppers, segments, split, tab and image views through their
 * setters and through events sent to the application, then compares the state they report. Much of
 * it is table-driven: a local Case struct holds inputs and the expected result, and a loop applies
 * the rows in order. Actions reach Responder objects whose lambdas count or log them, while a
 * Script installed in the application answers for the user when a menu opens. A Recorder hears the
 * changes views announce by class name and aspect. Tests that use the mouse bring their window to
 * the front before sending events.
 */
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Realisation.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

TEST_F(UiTest, ButtonClicksMoveStateByTypeAndRadiosFormGroups)
{
    struct Case
    {
        ButtonType type;
        bool allowsMixed;
        int start;
        int afterClick;
    };
    const Case cases[] = {
        {ButtonType::MomentaryPushIn, false, kOffState, kOffState},
        {ButtonType::Switch, false, kOffState, kOnState},
        {ButtonType::Switch, false, kOnState, kOffState},
        {ButtonType::Switch, true, kMixedState, kOnState},
        {ButtonType::Toggle, false, kOnState, kOffState},
        {ButtonType::Radio, false, kOnState, kOnState},
    };
    for (const Case& c : cases)
    {
        Button b;
        b.SetButtonType(c.type);
        // Mixed has to be allowed before the state is set. Otherwise kMixedState is stored as
        // kOnState, as noMixed below shows, and the fourth row would start from on and end at off.
        b.SetAllowsMixedState(c.allowsMixed);
        b.SetState(c.start);
        int sent = 0;
        Responder target;
        // The comparison adds 1 when the sender is this button and 0 otherwise, so an action sent
        // with a wrong sender shows up as a missing count.
        target.SetAction("hit:", [&](Responder* sender) { sent += sender == &b; });
        b.SetTargetAction(&target, "hit:");
        b.PerformClick();
        EXPECT_EQ(b.State(), c.afterClick) << static_cast<int>(c.type) << " from " << c.start;
        EXPECT_EQ(sent, 1);
        // A disabled button ignores the click, so the count stays at the 1 left by the first
        // click.
        b.SetEnabled(false);
        b.PerformClick();
        EXPECT_EQ(sent, 1);
    }
    Button noMixed;
    noMixed.SetState(kMixedState);
    EXPECT_EQ(noMixed.State(), kOnState);

    // Radios under one superview with one action: one is on. A radio of another action is apart.
    Window w(Rect(0, 0, 300, 200), kWindowTitled);
    std::vector<std::shared_ptr<Button>> radios;
    for (const char* action : {"size:", "size:", "size:", "other:"})
    {
        // The radios are stacked 20 apart and 18 high: radios.size() runs from 0 to 3, which gives
        // y = 10, 30, 50 and 70.
        auto r = std::make_shared<Button>(Rect(10, 10 + 20.0 * static_cast<double>(radios.size()), 100, 18));
        r->SetButtonType(ButtonType::Radio);
        r->SetAction(action);
        w.ContentView()->AddSubview(r);
        radios.push_back(r);
    }
    // The radio with the other action is turned on first, so the two clicks that follow would
    // switch it off if grouping went by superview alone.
    radios[3]->SetState(kOnState);
    radios[0]->PerformClick();
    radios[2]->PerformClick();
    EXPECT_EQ(radios[0]->State(), kOffState);
    EXPECT_EQ(radios[2]->State(), kOnState);
    EXPECT_EQ(radios[3]->State(), kOnState);

    // A click by the mouse: pressed inside and released inside.
    w.MakeKeyAndOrderFront();
    // With x 15 and y 35 the point lies in radios[1], which covers x 10 to 110 and y 30 to 48. The
    // gap between rows keeps it clear of its neighbours.
    const Point at = w.ConvertPointToScreen({15, 35});
    app().SendMouse(EventType::LeftMouseDown, at);
    // The highlight has to be read between press and release, while the button is still held down.
    EXPECT_TRUE(radios[1]->IsHighlighted());
    app().SendMouse(EventType::LeftMouseUp, at);
    EXPECT_EQ(radios[1]->State(), kOnState);
    EXPECT_EQ(radios[2]->State(), kOffState);
}

TEST_F(UiTest, ImageButtonShowsItsAlternateImageWhenOnOrPressed)
{
    auto normal = std::make_shared<Image>(Size{16, 16});
    auto alternate = std::make_shared<Image>(Size{16, 16});
    Button b(Rect(0, 0, 20, 20));
    b.SetButtonType(ButtonType::Toggle);
    b.SetBordered(false);
    b.SetImagePosition(ImagePosition::ImageOnly);
    b.SetImage(normal);
    b.SetAlternateImage(alternate);
    // The toggle starts off and shows its normal image; the click turns it on, which swaps in the
    // alternate.
    EXPECT_EQ(b.ShownImage(), normal);
    b.PerformClick();
    EXPECT_EQ(b.ShownImage(), alternate);
    // Without a border and with the image alone, the cell is as wide as the 16-point image and not
    // as the 20-point frame.
    EXPECT_DOUBLE_EQ(b.CellSize().width, 16);
}

namespace {

// Plays the user whenever a menu opens. The callable picks an item of the open menu; an empty
// callable or a null result means the menu closes without a choice. Tests replace choose between
// openings, so one installed script can give several answers.
class Script : public ScriptedResponder
{
public:
    std::function<MenuItem*(Menu&)> choose;
    MenuItem* MenuChoice(Menu& m) override { return choose ? choose(m) : nullptr; }
};

// Keeps the open and close notices in the order they arrive, so a test can also look at the log
// halfway, while the menu is still open.
class MenuLog : public MenuDelegate
{
public:
    void MenuWillOpen(Menu&) override { log.push_back("open"); }
    void MenuDidClose(Menu&) override { log.push_back("close"); }
    std::vector<std::string> log;
};

} // namespace

TEST_F(UiTest, PopUpButtonSelectsByTitleIndexAndTagAndByChoice)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    auto pop = std::make_shared<PopUpButton>(Rect(10, 10, 120, 22));
    w.ContentView()->AddSubview(pop);
    // Titles are unique in a pop-up button: adding one again drops the earlier item and appends
    // the new one. The second Firefox therefore ends up after Chromium, leaving three items. The
    // first item becomes the selection without being asked for.
    pop->AddItemsWithTitles({"Safari", "Firefox", "Chromium", "Firefox"});
    EXPECT_EQ(pop->ItemTitles(), (std::vector<std::string>{"Safari", "Chromium", "Firefox"}));
    EXPECT_EQ(pop->TitleOfSelectedItem(), "Safari");
    pop->ItemAtIndex(1)->SetTag(7);
    EXPECT_TRUE(pop->SelectItemWithTitle("Firefox"));
    EXPECT_EQ(pop->IndexOfSelectedItem(), 2);
    // An unknown title is reported by false and leaves the selection where it was, at index 2.
    EXPECT_FALSE(pop->SelectItemWithTitle("Opera"));
    EXPECT_EQ(pop->IndexOfSelectedItem(), 2);
    EXPECT_TRUE(pop->SelectItemWithTag(7));
    EXPECT_EQ(pop->StringValue(), "Chromium");
    // The selection is mirrored in the item states: moving it from index 2 to index 1 turns the
    // new item on and the old one off.
    EXPECT_EQ(pop->ItemAtIndex(1)->State(), kOnState);
    EXPECT_EQ(pop->ItemAtIndex(2)->State(), kOffState);
    // An index beyond the list clears the selection, unlike an unknown title, which keeps it.
    pop->SelectItemAtIndex(9);
    EXPECT_EQ(pop->IndexOfSelectedItem(), -1);
    // Removing an item while nothing is selected makes the first remaining one, Chromium, the
    // selection.
    pop->RemoveItemAtIndex(0);
    EXPECT_EQ(pop->IndexOfSelectedItem(), 0);

    // A click opens the menu; the user's choice is selected and the action sent.
    auto script = std::make_shared<Script>();
    script->choose = [](Menu& m) { return m.ItemWithTitle("Firefox"); };
    app().SetScript(script);
    Responder target;
    int sent = 0;
    target.SetAction("browser:", [&](Responder*) { ++sent; });
    pop->SetTargetAction(&target, "browser:");
    w.MakeKeyAndOrderFront();
    // The point (20, 20) is inside the button's frame of 10 to 130 by 10 to 32. The menu opens,
    // gets its answer from the script and closes within this call, so no release is needed before
    // checking.
    app().SendMouse(EventType::LeftMouseDown, w.ConvertPointToScreen({20, 20}));
    EXPECT_EQ(pop->TitleOfSelectedItem(), "Firefox");
    EXPECT_EQ(sent, 1);
    // With no choice made, Open returns false, the selection stays and no action is sent.
    script->choose = nullptr;
    EXPECT_FALSE(pop->Open());
    EXPECT_EQ(pop->TitleOfSelectedItem(), "Firefox");
    EXPECT_EQ(sent, 1);

    // A stand-alone item shows instead of the selection until the user chooses again.
    pop->SetStandaloneTitle("Pick a browser");
    EXPECT_EQ(pop->DisplayedTitle(), "Pick a browser");
    EXPECT_EQ(pop->TitleOfSelectedItem(), "Firefox");
    // The stand-alone title is kept apart from the list: Safari was removed earlier, and Chromium
    // and Firefox still make two items.
    EXPECT_EQ(pop->NumberOfItems(), 2u);
    script->choose = [](Menu& m) { return m.ItemWithTitle("Chromium"); };
    app().SendMouse(EventType::LeftMouseDown, w.ConvertPointToScreen({20, 20}));
    EXPECT_EQ(pop->DisplayedTitle(), "Chromium");
    EXPECT_EQ(pop->StandaloneTitle(), "");
}

TEST_F(UiTest, PullDownShowsItsCustomViewWhileOpenWithOpenAndCloseNotices)
{
    Window w(Rect(100, 300, 300, 200), kWindowTitled);
    // The second argument makes this a pull-down. It shows the title of its item 0 and reports -1
    // as its selection, before and after the menu has been open.
    auto pull = std::make_shared<PopUpButton>(Rect(10, 10, 120, 22), true);
    w.ContentView()->AddSubview(pull);
    pull->AddItemWithTitle("Values");
    auto list = std::make_shared<View>(Rect(0, 0, 180, 120));
    pull->ItemAtIndex(0)->SetView(list);
    MenuLog log;
    pull->GetMenu().SetDelegate(&log);
    EXPECT_EQ(pull->DisplayedTitle(), "Values");
    EXPECT_EQ(pull->IndexOfSelectedItem(), -1);

    bool shownWhileOpen = false;
    auto script = std::make_shared<Script>();
    // The checks run inside the choice callback because the menu window exists just while the menu
    // is open; after Open returns, MenuWindow is null. The result goes out through shownWhileOpen.
    script->choose = [&](Menu& m) {
        Window* mw = pull->MenuWindow();
        // The null test comes before the uses of mw, so a missing window gives false instead of a
        // crash. The log must hold one entry here: the opening notice has arrived and the closing
        // one has not.
        shownWhileOpen = m.IsOpen() && mw != nullptr && mw->IsVisible() && list->GetWindow() == mw &&
                         mw->Level() == kPopUpMenuWindowLevel && log.log == std::vector<std::string>{"open"};
        return nullptr;
    };
    app().SetScript(script);
    EXPECT_FALSE(pull->Open());
    EXPECT_TRUE(shownWhileOpen);
    EXPECT_EQ(log.log, (std::vector<std::string>{"open", "close"}));
    // Closing takes the custom view out of the menu's window again, so it is not left pointing at
    // a window that is gone.
    EXPECT_EQ(list->GetWindow(), nullptr);
    EXPECT_EQ(pull->MenuWindow(), nullptr);
    EXPECT_EQ(pull->IndexOfSelectedItem(), -1);
}

TEST_F(UiTest, LevelIndicatorStateFollowsWarningAndCriticalValues)
{
    struct Case
    {
        double warning, critical, value;
        LevelState want;
    };
    // The order of the two limits gives the direction. With warning 6 below critical 8, values at
    // or above a limit trip it; with warning 4 above critical 2, values at or below do. Both
    // limits are inclusive, so 6 warns in the first set and 4 in the second. Two zeros mean no
    // limits, or else 9 would count as critical.
    const Case cases[] = {
        // Rising: high values warn (capacity).
        {6, 8, 5, LevelState::Normal},
        {6, 8, 6, LevelState::Warning},
        {6, 8, 8, LevelState::Critical},
        // Falling: low values warn (a password's strength).
        {4, 2, 5, LevelState::Normal},
        {4, 2, 4, LevelState::Warning},
        {4, 2, 1, LevelState::Critical},
        // Neither set.
        {0, 0, 9, LevelState::Normal},
    };
    LevelIndicator level(Rect(0, 0, 100, 10));
    level.SetMaxValue(10);
    for (const Case& c : cases)
    {
        level.SetWarningValue(c.warning);
        level.SetCriticalValue(c.critical);
        level.SetDoubleValue(c.value);
        EXPECT_EQ(level.State(), c.want) << c.warning << " " << c.critical << " " << c.value;
    }
    // A value past the maximum of 10 fills the bar's 100 points and no more.
    level.SetDoubleValue(25);
    EXPECT_DOUBLE_EQ(level.FilledRect().Width(), 100);
    level.SetStyle(LevelIndicatorStyle::DiscreteCapacity);
    // The discrete style fills whole segments: 3.4 of 10 lights three segments of 10 points,
    // giving 30, where a continuous bar would give 34.
    level.SetDoubleValue(3.4);
    EXPECT_DOUBLE_EQ(level.FilledRect().Width(), 30);
}

TEST_F(UiTest, StepperStepsWithinItsLimitsOrWraps)
{
    struct Case
    {
        bool wraps;
        double value;
        bool up;
        double want;
    };
    // At a limit the value stays put, or jumps to the other end when wrapping is on: 10 up gives 0
    // and 0 down gives 10. Away from the limits a step moves by 1.
    const Case cases[] = {
        {false, 9, true, 10}, {false, 10, true, 10}, {true, 10, true, 0},
        {false, 0, false, 0}, {true, 0, false, 10}, {false, 5, false, 4},
    };
    Stepper s;
    s.SetMinValue(0);
    s.SetMaxValue(10);
    int sent = 0;
    Responder target;
    target.SetAction("step:", [&](Responder*) { ++sent; });
    s.SetTargetAction(&target, "step:");
    for (const Case& c : cases)
    {
        s.SetValueWraps(c.wraps);
        s.SetValue(c.value);
        c.up ? s.StepUp() : s.StepDown();
        EXPECT_DOUBLE_EQ(s.DoubleValue(), c.want) << c.value << (c.up ? " up" : " down");
    }
    // Six rows give six actions. The steps held at 10 and at 0 send theirs too although the value
    // does not change, while SetValue sends none.
    EXPECT_EQ(sent, 6);
    // Text is read as a number and then held to the limits, so 99 becomes 10. Text that is no
    // number reads as 0.
    s.SetStringValue("99");
    EXPECT_DOUBLE_EQ(s.DoubleValue(), 10);
    s.SetStringValue("nonsense");
    EXPECT_DOUBLE_EQ(s.DoubleValue(), 0);
    // Large and fractional values keep every digit.
    s.SetMaxValue(1e9);
    // The maximum was raised first, since 10 would cut this value. It has an exact binary form, so
    // it can be compared with plain equality; a trip through six-digit text would lose the end of
    // it.
    s.SetValue(1234567.25);
    EXPECT_EQ(s.DoubleValue(), 1234567.25);
}

TEST_F(UiTest, SegmentedControlSelectsByTrackingMode)
{
    SegmentedControl seg(Rect(0, 0, 96, 24));
    seg.SetSegmentCount(3);
    for (long i = 0; i < 3; ++i)
    {
        // Both setters take the value first and the segment index second. Three widths of 32 fill
        // the 96-point frame.
        seg.SetWidth(32, i);
        seg.SetTag(10 + i, i);
    }
    int sent = 0;
    Responder target;
    target.SetAction("seg:", [&](Responder*) { ++sent; });
    seg.SetTargetAction(&target, "seg:");

    // Segment 1 covers x from 32 to 64, so 40 hits it; 100 is past the last segment, and -1 means
    // none.
    EXPECT_EQ(seg.SegmentAtPoint({40, 5}), 1);
    EXPECT_EQ(seg.SegmentAtPoint({100, 5}), -1);
    seg.ClickSegment(1);
    seg.ClickSegment(2);
    EXPECT_FALSE(seg.IsSelected(1));
    EXPECT_EQ(seg.SelectedSegment(), 2);

    // In this mode a click toggles its own segment and leaves the others alone, so segment 2
    // remains selected from the clicks before.
    seg.SetTrackingMode(SegmentTracking::SelectAny);
    seg.ClickSegment(0);
    EXPECT_TRUE(seg.IsSelected(0));
    EXPECT_TRUE(seg.IsSelected(2));
    seg.ClickSegment(0);
    EXPECT_FALSE(seg.IsSelected(0));
    EXPECT_EQ(seg.SelectedSegment(), 2);

    seg.SetTrackingMode(SegmentTracking::Momentary);
    // The start value -2 is neither an index nor the -1 for no selection, so an action that never
    // ran cannot pass for a result.
    long during = -2;
    // A momentary segment is selected just while its action runs, which is why the handler reads
    // it. Setting the same action name again replaces the earlier handler, so a click still counts
    // once.
    target.SetAction("seg:", [&](Responder*) { during = seg.SelectedSegment(); ++sent; });
    seg.ClickSegment(1);
    EXPECT_EQ(during, 1);
    EXPECT_FALSE(seg.IsSelected(1));
    seg.SetEnabled(false, 0);
    seg.ClickSegment(0);
    // Four clicks in the first two modes and one momentary click make five; the click on the
    // disabled segment adds nothing.
    EXPECT_EQ(sent, 5);
    EXPECT_EQ(seg.TagOf(2), 12);
}

TEST_F(UiTest, SplitTabImageAndProgressViewsLayOutTheirContent)
{
    // Split view: the divider stays within the delegate's limits and the panes.
    class Limits : public SplitViewDelegate
    {
    public:
        double ConstrainMinCoordinate(SplitView&, double, std::size_t) override { return 50; }
        double ConstrainMaxCoordinate(SplitView&, double, std::size_t) override { return 250; }
    };
    Limits limits;
    // The width of 301 is 100 and 200 for the panes plus 1 for the divider, so the second pane
    // starts at 101.
    SplitView split(Rect(0, 0, 301, 100));
    split.AddSubview(std::make_shared<View>(Rect(0, 0, 100, 100)));
    split.AddSubview(std::make_shared<View>(Rect(0, 0, 200, 100)));
    split.AdjustSubviews();
    EXPECT_DOUBLE_EQ(split.PositionOfDivider(0), 100);
    EXPECT_DOUBLE_EQ(split.Subviews()[1]->Frame().MinX(), 101);
    // Two panes have a single divider, index 0; asking for another returns -1.
    EXPECT_DOUBLE_EQ(split.PositionOfDivider(1), -1);
    split.SetDelegate(&limits);
    // Requests are cut to the delegate's 50 and 250: 10 becomes 50, 400 becomes 250 and 180
    // passes. The second pane takes what is left, for example 300 - 250 = 50.
    for (const auto& [asked, got] : std::vector<std::pair<double, double>>{{10, 50}, {180, 180}, {400, 250}})
    {
        split.SetPositionOfDivider(asked, 0);
        EXPECT_DOUBLE_EQ(split.PositionOfDivider(0), got) << asked;
        EXPECT_DOUBLE_EQ(split.Subviews()[1]->Frame().Width(), 300 - got);
    }

    // Tab view: the selected page's view alone is shown; the delegate may refuse.
    class Refuse : public TabViewDelegate
    {
    public:
        bool ShouldSelect(TabView&, TabViewItem& i) override { return unlocked || i.Identifier() != "locked"; }
        void DidSelect(TabView&, TabViewItem& i) override { selected.push_back(i.Identifier()); }
        std::vector<std::string> selected;
        bool unlocked = false;
    };
    Refuse refuse;
    TabView tabs(Rect(0, 0, 300, 200));
    tabs.SetDelegate(&refuse);
    auto general = std::make_shared<View>(), locked = std::make_shared<View>(), sync = std::make_shared<View>();
    tabs.AddTabViewItem(std::make_shared<TabViewItem>("general", "General", general));
    tabs.AddTabViewItem(std::make_shared<TabViewItem>("locked", "Locked", locked));
    tabs.AddTabViewItem(std::make_shared<TabViewItem>("sync", "Sync", sync));
    // The first page added is selected without a call, and the delegate hears of it, which is why
    // its log begins with general.
    EXPECT_EQ(tabs.SelectedTabViewItem()->Identifier(), "general");
    EXPECT_FALSE(tabs.SelectTabViewItemWithIdentifier("locked"));
    EXPECT_TRUE(tabs.SelectTabViewItemWithIdentifier("sync"));
    EXPECT_EQ(sync->Superview(), &tabs);
    EXPECT_EQ(general->Superview(), nullptr);
    EXPECT_EQ(sync->Frame(), tabs.ContentRect());
    // Removing the selected last page moves the selection to the page before it, which is the
    // locked one. It is unlocked first so that the delegate does not refuse it.
    refuse.unlocked = true;
    tabs.RemoveTabViewItem(tabs.SelectedTabViewItem());
    EXPECT_EQ(tabs.SelectedTabViewItem()->Identifier(), "locked");
    EXPECT_EQ(refuse.selected, (std::vector<std::string>{"general", "sync", "locked"}));

    // Image view: scaled into its bounds, centred.
    struct Case
    {
        ImageScaling scaling;
        Size image;
        Rect want;
    };
    // Proportional scaling takes the smaller of the two ratios: 200 by 100 in a 100-point square
    // gives 0.5, so 100 by 50, centred at y = (100 - 50) / 2 = 25. Scaling down alone leaves the
    // 20 by 10 image at its size, at (40, 45). Unscaled, the wide image overhangs by 50 at both
    // sides, hence x = -50.
    const Case cases[] = {
        {ImageScaling::ProportionallyDown, {200, 100}, {0, 25, 100, 50}},
        {ImageScaling::ProportionallyDown, {20, 10}, {40, 45, 20, 10}},
        {ImageScaling::ProportionallyUpOrDown, {20, 10}, {0, 25, 100, 50}},
        {ImageScaling::AxesIndependently, {20, 10}, {0, 0, 100, 100}},
        {ImageScaling::None, {200, 100}, {-50, 0, 200, 100}},
    };
    ImageView iv(Rect(0, 0, 100, 100));
    for (const Case& c : cases)
    {
        iv.SetImage(std::make_shared<Image>(c.image));
        iv.SetImageScaling(c.scaling);
        EXPECT_EQ(iv.ImageRect(), c.want) << static_cast<int>(c.scaling);
    }

    ProgressIndicator progress;
    progress.SetIndeterminate(false);
    progress.SetMaxValue(50);
    progress.SetDoubleValue(20);
    // 20 + 40 would be 60, so the value stops at the maximum of 50 and the fraction is 1. An
    // indeterminate indicator reports 0 whatever its value.
    progress.IncrementBy(40);
    EXPECT_DOUBLE_EQ(progress.DoubleValue(), 50);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 1);
    progress.SetIndeterminate(true);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0);
}

TEST_F(UiTest, ImageViewTracksTheMouseEnteringAndLeaving)
{
    Window w(Rect(0, 0, 200, 200), kWindowTitled);
    auto iv = std::make_shared<ImageView>(Rect(50, 50, 40, 40));
    w.ContentView()->AddSubview(iv);
    w.SetAcceptsMouseMovedEvents(true);
    w.MakeKeyAndOrderFront();
    Responder target;
    std::vector<std::string> heard;
    target.SetHandler("mouseEntered:", [&](const Args&) { heard.push_back("in"); return 1; });
    target.SetHandler("mouseExited:", [&](const Args&) { heard.push_back("out"); return 1; });
    iv->SetTarget(&target);
    iv->SetTracksMouse(true);
    // The path goes outside, inside, inside, outside. The second inside point must not report
    // another entry, so two notices are expected from four moves.
    for (Point p : {Point{10, 10}, Point{60, 60}, Point{70, 70}, Point{150, 150}})
        app().SendMouse(EventType::MouseMoved, w.ConvertPointToScreen(p));
    EXPECT_EQ(heard, (std::vector<std::string>{"in", "out"}));
    EXPECT_FALSE(iv->IsMouseInside());
}

namespace {

// Records what a display realisation would hear.
class Recorder : public ControlRealisation
{
public:
    void ViewChanged(View& v, std::string_view aspect) override
    {
        // The aspect is a view of text owned by the caller, so it is copied into the stored
        // string.
        heard.push_back(v.ClassName() + " " + std::string(aspect));
    }
    // Looks through the whole log and not just the last entry, because one change may be announced
    // by several views.
    bool Heard(const std::string& s) const { return std::find(heard.begin(), heard.end(), s) != heard.end(); }
    std::vector<std::string> heard;
};

} // namespace

TEST_F(UiTest, RealisationHearsEachChangeByViewAndAspect)
{
    Recorder rec;
    // The realisation is registered for the whole process by plain pointer, so rec is declared
    // before the window and unregistered before the test ends.
    SetControlRealisation(&rec);
    Window w(Rect(0, 0, 300, 300), kWindowTitled);
    auto field = std::make_shared<SecureTextField>(Rect(0, 0, 100, 22));
    auto pop = std::make_shared<PopUpButton>(Rect(0, 30, 100, 22));
    auto scroll = std::make_shared<ScrollView>(Rect(0, 60, 100, 100));
    w.ContentView()->AddSubview(field);
    w.ContentView()->AddSubview(pop);
    w.ContentView()->AddSubview(scroll);
    w.MakeKeyAndOrderFront();
    struct Case
    {
        const char* name;
        std::function<void()> change;
        const char* heard;
    };
    // The rows depend on their order. Typing in the first row also makes the field editor report
    // its value and caret, so the next two rows do nothing and just look for those entries. The
    // item must exist before it can be selected.
    const Case cases[] = {
        {"typing", [&] { w.MakeFirstResponder(field.get()); App().TypeText("a"); }, "NSSecureTextField value"},
        {"editor", [] {}, "NSTextView value"},
        {"caret", [] {}, "NSTextView selection"},
        {"items", [&] { pop->AddItemWithTitle("One"); }, "NSPopUpButton items"},
        {"selection", [&] { pop->SelectItemAtIndex(0); }, "NSPopUpButton selection"},
        {"disabled", [&] { pop->SetEnabled(false); }, "NSPopUpButton enabled"},
        {"scroll",
         [&] {
             // The document is 500 high in a view of 100, which leaves room to scroll down by 50.
             scroll->SetDocumentView(std::make_shared<View>(Rect(0, 0, 100, 500)));
             scroll->ScrollToPoint({0, 50});
         },
         "NSScrollView scroll"},
    };
    for (const Case& c : cases)
    {
        c.change();
        EXPECT_TRUE(rec.Heard(c.heard)) << c.name;
    }
    SetControlRealisation(nullptr);
    rec.heard.clear();
    // The button was disabled by a row above, so this is a real change, and an empty log shows
    // that the recorder was detached.
    pop->SetEnabled(true);
    EXPECT_TRUE(rec.heard.empty());
}
