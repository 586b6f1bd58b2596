// Tracked menus and alerts on the X server: the menu and the dialog are
// real GTK widgets, driven with xdotool while the model waits for them.

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "GtkFixture.h"
#include "ui/Alert.h"
#include "ui/Graphics.h"
#include "ui/Menu.h"
#include "ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Clock = std::chrono::steady_clock;

// The menu tests go through PopUpAndDrive and most modal alert tests through RunAlertDriven. Both
// block in the model's own loop, so the input has to come from a timer inside that loop, which
// starts xdotool without waiting for it and leaves the process in children_ to be collected later.
class GtkPromptsTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        menu_ = std::make_shared<Menu>();
        // The enabled flags below are the test's, not the validation's.
        menu_->SetAutoenablesItems(false);
        // The items made by Add share this one action, so the tag is what tells them apart. A
        // sender that is not a menu item is recorded as -1, which makes a wrong sender show up in
        // sent_ instead of passing unseen.
        target_.SetAction("pick:", [this](Responder* sender) {
            sent_.push_back(dynamic_cast<MenuItem*>(sender) != nullptr ? static_cast<MenuItem*>(sender)->Tag() : -1);
        });
        open_ = Add(*menu_, "Open", 1);
        menu_->AddItem(MenuItem::Separator());
        disabled_ = Add(*menu_, "Unavailable", 2);
        disabled_->SetEnabled(false);
        checked_ = Add(*menu_, "Show Details", 3);
        checked_->SetState(kOnState);
        auto more = std::make_shared<Menu>("More");
        more->SetAutoenablesItems(false);
        deep_ = Add(*more, "Deep Item", 4);
        // The parent item gets no action, so opening the submenu adds nothing to sent_; only the
        // item inside it does.
        auto moreItem = menu_->AddItem("More", {});
        moreItem->SetSubmenu(more);
        more_ = moreItem.get();
        hidden_ = Add(*menu_, "Hidden", 5);
        hidden_->SetHidden(true);
    }

    // The returned pointer owns nothing: it relies on the menu to hold the item, which is why the
    // fixture keeps menu_ for the whole test.
    MenuItem* Add(Menu& m, const std::string& title, long tag)
    {
        auto item = m.AddItem(title, "pick:");
        item->SetTag(tag);
        item->SetTarget(&target_);
        return item.get();
    }

    /**
     * Pops the menu up at a model screen point and, once the first step's
     * item is on screen, runs the step (which may start xdotool) on each
     * turn of a 50 ms timer until it returns true; then the next one.
     * @return whether an item was chosen
     */
    bool PopUpAndDrive(Point at, std::vector<std::pair<const MenuItem*, std::function<bool(Rect)>>> steps)
    {
        // Generous: under a loaded sanitizer run each screenshot try of a
        // step can take half a second, and the tries bound a step anyway.
        std::size_t next = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        // PopUpMenuPositioningItem returns only after the menu has closed, so the steps must run
        // from within it. The timer is therefore added for the common modes and not for the
        // default one alone.
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [&] {
                if (Clock::now() > deadline) // a lost click fails the test rather than hanging it
                    menu_->CancelTracking();
                // The timer goes on firing between the last step and the menu's closing; without
                // this check steps[next] would read past the end.
                if (next >= steps.size())
                    return;
                // The frame is asked for anew on each turn, and an item without one yet just makes
                // its step wait. One turn advances by one step at most, and a step that returns
                // false is called again with a fresh frame.
                if (std::optional<Rect> r = realiser().TrackedMenuItemFrame(*steps[next].first))
                    if (steps[next].second(*r))
                        ++next;
            },
            std::chrono::milliseconds(50), CommonModes());
        const bool chosen = menu_->PopUpMenuPositioningItem(nullptr, at, nullptr);
        // The callback holds next, deadline and steps by reference, so the timer must be gone
        // before this function returns.
        app().Loop().CancelTimer(timer);
        // The drivers are waited for here and not inside a step: a step runs in the loop that has
        // to handle the very events xdotool sends.
        for (ChildProcess& child : children_)
        {
            ExitStatus status;
            std::string error;
            EXPECT_TRUE(child.Wait(status, error)) << error;
        }
        children_.clear();
        EXPECT_EQ(next, steps.size()) << "the menu closed before every step ran";
        return chosen;
    }

    // Takes the row in X screen coordinates, as TrackedMenuItemFrame gives it. Move, pause and
    // click go to a single xdotool process, which keeps their order. The result is true so that a
    // step can end with this call.
    bool Click(Rect xRow)
    {
        children_.push_back(StartXdotool({"mousemove", std::to_string(static_cast<int>(xRow.MidX())),
                                          std::to_string(static_cast<int>(xRow.MidY())), "sleep", "0.2", "click",
                                          "1"}));
        return true;
    }
    bool Key(const std::string& key)
    {
        children_.push_back(StartXdotool({"key", key}));
        return true;
    }
    // The same click for alerts. The arguments in then are further xdotool commands for the same
    // process, so they run after the click; starting a second process instead would leave the
    // order of the two open.
    void ClickX(Rect xr, const std::vector<std::string>& then = {})
    {
        std::vector<std::string> args{"mousemove", std::to_string(static_cast<int>(xr.MidX())),
                                      std::to_string(static_cast<int>(xr.MidY())), "sleep", "0.2", "click", "1"};
        args.insert(args.end(), then.begin(), then.end());
        children_.push_back(StartXdotool(args));
    }
    void WaitForChildren()
    {
        for (ChildProcess& child : children_)
        {
            ExitStatus status;
            std::string error;
            EXPECT_TRUE(child.Wait(status, error)) << error;
        }
        children_.clear();
    }
    /** Runs the alert modally; each turn of a 100 ms timer gives step the chance to drive it. */
    long RunAlertDriven(Alert& alert, const std::function<void()>& step)
    {
        // RunModal turns the loop in the modal panel mode, so the timer is added for that mode;
        // otherwise step would not be called while the alert is up.
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(100),
            [&] {
                // Only once the last driver has finished.
                std::erase_if(children_, [](ChildProcess& child) {
                    // A wait of 0 ms is a poll. A child leaves the list when the call succeeds
                    // without a timeout; one that is still running stays and holds back the next
                    // step.
                    ExitStatus status;
                    std::string error;
                    return child.WaitFor(std::chrono::milliseconds(0), false, status, error) && !status.timedOut;
                });
                // A step runs again if the dialog is still up once its driver has finished, so
                // steps must bear being repeated or keep their own count, as the accessory tests
                // do.
                if (realiser().AlertXWindow() != 0 && children_.empty())
                    step();
            },
            std::chrono::milliseconds(100), {kModalPanelRunLoopMode});
        const long code = alert.RunModal();
        app().Loop().CancelTimer(timer);
        // The driver whose click ended the alert may still be finishing after the last turn of the
        // timer. It is collected here, so children_ is empty for the next run.
        WaitForChildren();
        return code;
    }

    std::shared_ptr<Menu> menu_;
    Responder target_;
    std::vector<long> sent_;
    // Running xdotool processes. An empty list also means that no input is pending, and the alert
    // timers test it before they start another driver.
    std::vector<ChildProcess> children_;
    MenuItem *open_ = nullptr, *disabled_ = nullptr, *checked_ = nullptr, *deep_ = nullptr, *more_ = nullptr,
             *hidden_ = nullptr;
};

TEST_F(GtkPromptsTest, ClickedItemIsReturnedAndSent)
{
    // The menu's top-left corner is at the model point, y turned to X's top-left origin.
    const Point at{300, 700};
    const std::vector<std::string> expectAt = XPoint(at);
    std::optional<Rect> openRow;
    EXPECT_TRUE(PopUpAndDrive(at, {{open_, [&](Rect r) {
                                        openRow = r;
                                        return Click(r);
                                    }}}));
    EXPECT_EQ(sent_, std::vector<long>{1});
    ASSERT_TRUE(openRow);
    // "Open" is the first row, so its corner lies close to the menu's. The 12 pixels leave room
    // for the menu's border and padding.
    EXPECT_NEAR(openRow->MinX(), std::stod(expectAt[0]), 12);
    EXPECT_NEAR(openRow->MinY(), std::stod(expectAt[1]), 12);

    // A submenu's item: its row is shown once the pointer rests on the parent item.
    sent_.clear();
    // Traced: the first step clicks "More" and next becomes 1. "Deep Item" has no frame until the
    // submenu is on screen, so the turns until then do nothing; then it is clicked, next becomes 2
    // and the menu closes with a choice.
    EXPECT_TRUE(PopUpAndDrive(at, {{more_, [&](Rect r) { return Click(r); }}, {deep_, [&](Rect r) { return Click(r); }}}));
    EXPECT_EQ(sent_, std::vector<long>{4});
    EXPECT_FALSE(menu_->IsOpen());
}

TEST_F(GtkPromptsTest, DismissedOrDisabledChoosesNothing)
{
    // Escape closes the menu without a choice.
    EXPECT_FALSE(PopUpAndDrive({300, 700}, {{open_, [&](Rect) { return Key("Escape"); }}}));
    // A click on a disabled item leaves the menu open; Escape then closes it.
    EXPECT_FALSE(PopUpAndDrive({300, 700}, {{disabled_, [&](Rect r) {
                                                 // Click and Escape share one process because the
                                                 // step is not called again after it returns true.
                                                 // The half second lets the click take effect first:
                                                 // had the disabled item accepted it, sent_ would
                                                 // hold 2 and the pop-up would report a choice.
                                                 children_.push_back(StartXdotool(
                                                     {"mousemove", std::to_string(static_cast<int>(r.MidX())),
                                                      std::to_string(static_cast<int>(r.MidY())), "sleep", "0.2",
                                                      "click", "1", "sleep", "0.5", "key", "Escape"}));
                                                 return true;
                                             }}}));
    EXPECT_TRUE(sent_.empty());
    EXPECT_FALSE(menu_->IsOpen());
}

TEST_F(GtkPromptsTest, OpenMenuShowsItsItems)
{
    kvtest::Screenshot shot;
    int rowTop = 0, rowHeight = 0, tries = 0;
    // Starts as true so that a step which never got this far fails the check below instead of
    // passing it.
    bool hiddenShown = true;
    EXPECT_FALSE(PopUpAndDrive({300, 700}, {{open_, [&](Rect r) {
                                                 const std::string xid =
                                                     std::to_string(realiser().TrackedMenuXWindow());
                                                 EXPECT_NE(xid, "0");
                                                 // The menu is mapped before it is painted: shoot again until
                                                 // its picture is there (or the tries run out).
                                                 shot = TakeScreenshot(xid, "menu");
                                                 // A single colour means a blank window. Returning
                                                 // false repeats the step on the next turn; the 40th
                                                 // blank picture is accepted, so the checks below
                                                 // fail with a picture to look at instead of the menu
                                                 // staying open.
                                                 if (shot.Colours() < 2 && ++tries < 40)
                                                     return false;
                                                 rowTop = static_cast<int>(r.MinY()) - XWinInfo(xid).y;
                                                 rowHeight = static_cast<int>(r.Height());
                                                 hiddenShown = realiser().TrackedMenuItemFrame(*hidden_).has_value();
                                                 EXPECT_TRUE(realiser().TrackedMenuItemFrame(*checked_));
                                                 return Key("Escape");
                                             }}}));
    ASSERT_GT(shot.width, 0);
    EXPECT_FALSE(hiddenShown);
    // The "Open" row holds more than its background's colour: its text is drawn.
    ASSERT_GT(rowHeight, 0);
    // Collects the distinct colours of the row over the menu's full width. The ground and a border
    // can make two without any text, so more than two are asked for; smoothed letters bring in
    // several shades.
    std::set<std::uint32_t> row;
    for (int y = std::max(0, rowTop); y < std::min(shot.height, rowTop + rowHeight); ++y)
        for (int x = 0; x < shot.width; ++x)
            row.insert(shot.At(x, y));
    EXPECT_GT(row.size(), 2u) << shot.path;
}

TEST_F(GtkPromptsTest, AlertAnswersWithThePressedButton)
{
    struct Case
    {
        std::vector<std::string> buttons;
        int click; // the button clicked, or -1 to press key
        std::string key;
        long code;
    };
    // The expected code is the first button's code plus the button's index in the order of adding.
    // Escape on "Keep", "Cancel", "Delete" gives plus 1, since "Cancel" stands second, and Return
    // gives the first button's code.
    const Case cases[] = {
        {{"Delete", "Cancel"}, 1, "", kAlertFirstButtonReturn + 1},
        {{"Keep", "Discard", "Cancel"}, 1, "", kAlertFirstButtonReturn + 1},
        {{"Delete", "Cancel"}, -1, "Return", kAlertFirstButtonReturn},
        {{"Keep", "Cancel", "Delete"}, -1, "Escape", kAlertFirstButtonReturn + 1},
        // A localised alert: Escape presses the button it was given, by role, not by title.
        {{"Behalten", "Löschen", "Abbrechen"}, -1, "Escape", kAlertFirstButtonReturn + 2},
    };
    for (const Case& c : cases)
    {
        Alert alert;
        alert.SetMessageText("Delete the item?");
        alert.SetInformativeText("It goes to the trash.");
        for (const std::string& b : c.buttons)
            alert.AddButton(b);
        if (c.buttons.back() == "Abbrechen")
            alert.SetButtonKeyEquivalent(2, "\x1b");
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(100),
            [&] {
                const std::uint64_t xid = realiser().AlertXWindow();
                // Nothing takes a child off the list while the alert runs, so this lets exactly
                // one driver start for each alert.
                if (xid == 0 || !children_.empty())
                    return;
                if (c.click >= 0)
                {
                    std::optional<Rect> r = realiser().AlertButtonFrame(static_cast<std::size_t>(c.click));
                    // ASSERT_TRUE leaves only this callback, not the test. The failure is recorded
                    // and the next turn of the timer tries again.
                    ASSERT_TRUE(r);
                    children_.push_back(StartXdotool({"mousemove", std::to_string(static_cast<int>(r->MidX())),
                                                      std::to_string(static_cast<int>(r->MidY())), "sleep", "0.2",
                                                      "click", "1"}));
                }
                else
                    children_.push_back(StartXdotool(
                        {"windowfocus", "--sync", std::to_string(xid), "sleep", "0.2", "key", c.key}));
            },
            std::chrono::milliseconds(100), {kModalPanelRunLoopMode});
        EXPECT_EQ(alert.RunModal(), c.code) << c.buttons[0] << " " << c.click << " " << c.key;
        app().Loop().CancelTimer(timer);
        EXPECT_EQ(realiser().AlertXWindow(), 0u);
        // Must come before the next case: with a child left in the list, that case's timer would
        // never act and its alert would get no answer.
        WaitForChildren();
    }
}

// Writes a window id as xprop prints it, in lower-case hex without leading zeros, so that it can
// be looked for in xprop's output. The longest result, "0x" and 16 digits with the closing null,
// takes 19 of the 32 bytes.
std::string HexId(std::uint64_t id)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(id));
    return buf;
}

// The buttons stand as the desktop lays them out: the default one at the
// right end, highlighted, the others leftwards in the alert's order.
TEST_F(GtkPromptsTest, AlertPutsItsDefaultButtonRightAndHighlighted)
{
    Alert alert;
    alert.SetMessageText("Save the changes?");
    for (const char* b : {"Save", "Cancel", "Discard"})
        alert.AddButton(b);
    std::vector<Rect> frames;
    kvtest::Screenshot shot;
    int dialogX = 0, dialogY = 0;
    // The first turn comes after 300 ms because the picture is taken once, without retries, and
    // the dialog needs time to be painted. The filled frames list then keeps later turns from
    // acting again.
    const auto timer = app().Loop().AddTimer(
        std::chrono::milliseconds(300),
        [&] {
            const std::uint64_t xid = realiser().AlertXWindow();
            if (xid == 0 || !frames.empty())
                return;
            for (std::size_t i = 0; i < 3; ++i)
                frames.push_back(realiser().AlertButtonFrame(i).value_or(Rect()));
            const WinInfo info = XWinInfo(HexId(xid));
            dialogX = info.x;
            dialogY = info.y;
            shot = TakeScreenshot(HexId(xid), "order");
            children_.push_back(StartXdotool({"windowfocus", "--sync", std::to_string(xid), "sleep", "0.2", "key", "Return"}));
        },
        std::chrono::milliseconds(100), {kModalPanelRunLoopMode});
    EXPECT_EQ(alert.RunModal(), kAlertFirstButtonReturn);
    app().Loop().CancelTimer(timer);
    WaitForChildren();
    ASSERT_EQ(frames.size(), 3u);
    // From left to right the buttons stand as "Discard", "Cancel", "Save", the reverse of the
    // order they were added in. The 1 lets two buttons touch or overlap by a fraction of a pixel.
    EXPECT_GT(frames[0].MinX(), frames[1].MaxX() - 1);
    EXPECT_GT(frames[1].MinX(), frames[2].MaxX() - 1);
    // The default button's face in the theme's accent (blue), the others' not.
    auto bluish = [&](const Rect& r) {
        std::size_t n = 0;
        // Three pixels are left out on each side to keep the button's border and rounded edge from
        // counting. The frames are in screen coordinates, so the dialog's position is taken off
        // before the picture is read.
        for (int y = static_cast<int>(r.MinY()) + 3; y < static_cast<int>(r.MaxY()) - 3; ++y)
            for (int x = static_cast<int>(r.MinX()) + 3; x < static_cast<int>(r.MaxX()) - 3; ++x)
            {
                const std::uint32_t c = shot.At(x - dialogX, y - dialogY);
                // Blue is the low byte and red the third. 0x3060E0 counts, as 224 is more than 48
                // + 60; a grey such as 0xEBEBEB does not, as its blue and red are equal.
                if (int(c & 0xFF) > int((c >> 16) & 0xFF) + 60)
                    ++n;
            }
        return n;
    };
    // The area that bluish looks at in the default button. For a button of 86 by 36 it is 80 * 30
    // = 2400 pixels: more than 1200 of them must be blue, and fewer than 240 in the button beside
    // it.
    const double face = (frames[0].Width() - 6) * (frames[0].Height() - 6);
    EXPECT_GT(bluish(frames[0]), face / 2) << shot.path;
    EXPECT_LT(bluish(frames[1]), face / 10) << shot.path;
}

// Counts the presses that reach it, where they land, and fills itself with one colour.
class Pad : public View
{
public:
    Pad(Rect frame, std::uint32_t rgb) : View(frame), rgb_(rgb) {}
    // Takes a click even when the window is not the key one. A press missing from downs therefore
    // means the click was held back, not that it was spent on activating the window.
    bool AcceptsFirstMouse(const Event&) override { return true; }
    // Stored in the view's own coordinates, so a test can compare the point without knowing where
    // the window or dialog stands.
    void MouseDown(const Event& e) override { downs.push_back(ConvertPointFromView(e.locationInWindow, nullptr)); }
    // Off unless a test asks for it, so the pads that only count clicks do not take the keyboard
    // focus.
    bool AcceptsFirstResponder() override { return takesKeys; }
    void KeyDown(const Event& e) override { typed += e.characters; }
    void DrawRect(const Rect&) override
    {
        GraphicsContext::Current()->SetFillColor(Color::FromRgb(rgb_));
        BezierPath::FillRect(Bounds());
    }
    std::vector<Point> downs;
    bool takesKeys = false;
    std::string typed;

private:
    std::uint32_t rgb_;
};

TEST_F(GtkPromptsTest, AlertSheetKeepsInputFromItsParentOnlyAndEndsThroughTheModel)
{
    Window parent(Rect(100, 200, 600, 400), kWindowTitled);
    auto behind = std::make_shared<Pad>(Rect(0, 0, 600, 400), 0xFFFFFF);
    parent.ContentView()->AddSubview(behind);
    ShowAndWait(parent);
    // The parent ends at x = 700 and this window starts at 800, so a click meant for one cannot
    // land on the other.
    Window other(Rect(800, 200, 200, 150), kWindowTitled);
    auto elsewhere = std::make_shared<Pad>(Rect(0, 0, 200, 150), 0xFFFFFF);
    other.ContentView()->AddSubview(elsewhere);
    ShowAndWait(other);
    parent.MakeKeyAndOrderFront();

    Alert alert;
    alert.SetMessageText("Remove the login?");
    alert.AddButton("Remove");
    alert.AddButton("Cancel");
    // A list and not a single value, so that a handler called twice would be noticed.
    std::vector<long> codes;
    int parentEnds = 0; // the parent's word that its sheet ended, seen before the handler
    const platform::ObserverToken endToken = platform::NotificationCenter::Default().AddObserver(
        kWindowDidEndSheetNotification, &parent, [&](const platform::Notification&) {
            EXPECT_TRUE(codes.empty());
            ++parentEnds;
        });
    // The observer refers to local variables, and a failing ASSERT leaves the test early. The
    // destructor removes it on every way out, and before codes and parentEnds are gone, since they
    // are declared earlier.
    struct RemoveOnExit
    {
        platform::ObserverToken token;
        ~RemoveOnExit() { platform::NotificationCenter::Default().RemoveObserver(token); }
    } removeEnd{endToken};
    alert.BeginSheetModalForWindow(parent, [&](long code) { codes.push_back(code); });
    ASSERT_TRUE(RunUntil([&] { return realiser().AlertXWindow() != 0; }));
    // Kept as text now, because AlertXWindow is 0 once the sheet has ended and the window is asked
    // about again after that.
    const std::string dialog = std::to_string(realiser().AlertXWindow());
    // The alert's own panel is not shown beside its dialog.
    EXPECT_EQ(realiser().XWindowOf(alert.GetWindow()), 0u);
    EXPECT_THAT(XProp(dialog, "WM_TRANSIENT_FOR"), ::testing::HasSubstr(HexId(realiser().XWindowOf(parent))));
    EXPECT_THAT(XProp(dialog, "_NET_WM_STATE"), ::testing::HasSubstr("_NET_WM_STATE_MODAL"));

    // A click on the parent (its bottom-left corner, clear of the dialog)
    // does not reach it; one on another window does.
    Xdotool({"mousemove", "--sync", XPoint(parent, {10, 10})[0], XPoint(parent, {10, 10})[1], "click", "1"});
    // This click also marks the time: it is sent after the one on the parent, so once it has
    // arrived the earlier one would have had its chance to arrive too. The 100 ms below add some
    // margin.
    Xdotool({"mousemove", "--sync", XPoint(other, {50, 50})[0], XPoint(other, {50, 50})[1], "click", "1"});
    RunUntil([&] { return !elsewhere->downs.empty(); });
    RunFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(behind->downs.empty());
    EXPECT_TRUE(codes.empty());

    std::optional<Rect> cancel = realiser().AlertButtonFrame(1);
    ASSERT_TRUE(cancel);
    ClickX(*cancel);
    RunUntil([&] { return !codes.empty(); });
    WaitForChildren();
    EXPECT_EQ(codes, std::vector<long>{kAlertFirstButtonReturn + 1});
    EXPECT_EQ(parentEnds, 1);
    EXPECT_EQ(parent.AttachedSheet(), nullptr);
    realiser().Sync();
    EXPECT_EQ(realiser().AlertXWindow(), 0u);
    EXPECT_EQ(XWinInfo(dialog).width, -1) << "the dialog is gone from the server";
    // The parent takes clicks again.
    Xdotool({"mousemove", "--sync", XPoint(parent, {10, 10})[0], XPoint(parent, {10, 10})[1], "click", "1"});
    RunUntil([&] { return !behind->downs.empty(); });
}

TEST_F(GtkPromptsTest, SuppressionCheckboxIsReadBackIntoTheAlert)
{
    struct Case
    {
        bool sheet;
        bool initially;
        bool toggle;
        bool expected;
    };
    // The expected state is the initial one, turned over when the box is clicked. The second case
    // leaves a ticked box alone, which shows that the state set before the alert opened survives
    // it.
    const Case cases[] = {
        {false, false, true, true},
        {false, true, false, true},
        {true, false, true, true},
        {true, true, true, false},
    };
    Window parent(Rect(100, 200, 600, 400), kWindowTitled);
    ShowAndWait(parent);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "sheet " << c.sheet << " initially " << c.initially);
        Alert alert;
        alert.SetMessageText("Fill in the form?");
        alert.AddButton("Fill");
        alert.SetShowsSuppressionButton(true);
        alert.SetSuppressionState(c.initially);
        auto drive = [&] {
            std::optional<Rect> box = realiser().AlertSuppressionFrame();
            std::optional<Rect> fill = realiser().AlertButtonFrame(0);
            ASSERT_TRUE(box && fill);
            if (c.toggle)
            {
                // The box and then "Fill" are clicked by one process, since the second click ends
                // the alert and must not overtake the first.
                ClickX(*box, {"sleep", "0.2", "mousemove", std::to_string(static_cast<int>(fill->MidX())),
                              std::to_string(static_cast<int>(fill->MidY())), "sleep", "0.2", "click", "1"});
            }
            else
                ClickX(*fill);
        };
        if (!c.sheet)
            EXPECT_EQ(RunAlertDriven(alert, drive), kAlertFirstButtonReturn);
        else
        {
            // 0 stands for not answered yet; the wait below depends on no button having that code.
            // A sheet does not block, so drive is called once from here, as soon as the checkbox
            // has a frame.
            long code = 0;
            alert.BeginSheetModalForWindow(parent, [&](long c) { code = c; });
            ASSERT_TRUE(RunUntil([&] { return realiser().AlertSuppressionFrame().has_value(); }));
            drive();
            RunUntil([&] { return code != 0; });
            WaitForChildren();
            EXPECT_EQ(code, kAlertFirstButtonReturn);
        }
        EXPECT_EQ(alert.SuppressionState(), c.expected);
    }
}

TEST_F(GtkPromptsTest, AlertShowsItsIconAndItsAccessoryViewTakesClicks)
{
    constexpr std::uint32_t kMagenta = 0xFF00FF, kGreen = 0x00FF00;
    std::vector<std::uint8_t> px;
    // Four bytes to a pixel, red, green, blue and alpha: opaque magenta in a picture of 48 by 48.
    for (int i = 0; i < 48 * 48; ++i)
        px.insert(px.end(), {255, 0, 255, 255});
    Alert alert;
    alert.SetMessageText("Choose a colour");
    alert.AddButton("OK");
    alert.SetIcon(std::make_shared<Image>(48, 48, px));
    // The frame's origin is deliberately not zero: the press below is aimed at (30, 10) of the
    // hosting window and must arrive as (30, 10) in the view, so the view has to sit at that
    // window's corner whatever its origin was.
    auto accessory = std::make_shared<Pad>(Rect(7, 9, 120, 40), kGreen);
    alert.SetAccessoryView(accessory);

    kvtest::Screenshot shot;
    int tries = 0;
    std::vector<std::string> at;
    EXPECT_EQ(RunAlertDriven(alert,
                             [&] {
                                 const Window* host = realiser().AlertAccessoryWindow();
                                 ASSERT_NE(host, nullptr);
                                 if (realiser().PaintCount(*host) == 0)
                                     return;
                                 // The dialog is mapped before it is painted: shoot until its picture is there.
                                 shot = TakeScreenshot(std::to_string(realiser().AlertXWindow()), "alert");
                                 std::size_t green = 0, magenta = 0;
                                 for (int y = 0; y < shot.height; ++y)
                                     for (int x = 0; x < shot.width; ++x)
                                     {
                                         green += shot.At(x, y) == kGreen;
                                         magenta += shot.At(x, y) == kMagenta;
                                     }
                                 // Fewer than 4800 green or 2304 magenta pixels means the picture
                                 // is not complete yet, and the next turn shoots again. Once the
                                 // tries are used up the exact counts below report the failure;
                                 // they also catch an icon or view that is scaled or partly
                                 // covered.
                                 if ((green < 120 * 40 || magenta < 48 * 48) && ++tries < 40)
                                     return;
                                 EXPECT_EQ(green, 120u * 40u) << shot.path;
                                 EXPECT_EQ(magenta, 48u * 48u) << shot.path;
                                 // The first complete picture leads to a click on the view. When
                                 // that driver has finished and the press has arrived, the next
                                 // call gets past this point and presses the button that ends the
                                 // alert.
                                 if (accessory->downs.empty())
                                 {
                                     // A point 30 right of the view's left edge and 10 above its bottom.
                                     at = XPoint(*host, {30, 10});
                                     children_.push_back(StartXdotool({"mousemove", at[0], at[1], "sleep", "0.2",
                                                                       "click", "1"}));
                                     return;
                                 }
                                 ClickX(*realiser().AlertButtonFrame(0));
                             }),
              kAlertFirstButtonReturn);
    ASSERT_EQ(accessory->downs.size(), 1u);
    EXPECT_EQ(accessory->downs[0], Point(30, 10));
    // The view is the alert's again, out of the dialog.
    EXPECT_EQ(accessory->Superview(), nullptr);
    EXPECT_EQ(realiser().AlertAccessoryWindow(), nullptr);
}

TEST_F(GtkPromptsTest, AccessoryFieldTakesTypingWhileReturnStillAnswers)
{
    Alert alert;
    alert.SetMessageText("Name the new folder");
    alert.AddButton("Create");
    alert.AddButton("Cancel");
    // The view that takes keys is a child of the accessory and not the accessory itself, so the
    // focus has to reach a view further down.
    auto holder = std::make_shared<View>(Rect(0, 0, 200, 30));
    auto field = std::make_shared<Pad>(Rect(10, 5, 180, 20), 0xFFFFFF);
    field->takesKeys = true;
    holder->AddSubview(field);
    alert.SetAccessoryView(holder);
    // Typed first, then (once the typing is done) Return: `type` takes every argument after it.
    int step = 0;
    EXPECT_EQ(RunAlertDriven(alert,
                             [&] {
                                 // The first call types, and later ones send nothing until all
                                 // three letters have arrived. Return sent earlier could end the
                                 // alert with part of the word missing.
                                 if (step++ == 0)
                                     children_.push_back(StartXdotool({"windowfocus", "--sync",
                                                                       std::to_string(realiser().AlertXWindow()),
                                                                       "sleep", "0.2", "type", "--delay", "20", "Tax"}));
                                 else if (field->typed.size() >= 3)
                                     children_.push_back(StartXdotool({"key", "Return"}));
                             }),
              kAlertFirstButtonReturn);
    // The exact match also shows that Return went to the alert and added no character to the
    // field.
    EXPECT_EQ(field->typed, "Tax");
}

} // namespace

// A wait that runs out while an alert its events opened is still up cancels
// the alert (its Escape button answers) and fails with what it waited for,
// instead of holding the program in the alert's loop.
TEST_F(GtkPromptsTest, AnAlertLeftOpenWhenAWaitRunsOutIsCancelled)
{
    Alert alert;
    alert.SetMessageText("Keep the changes?");
    alert.AddButton("Keep");
    alert.AddButton("Cancel");
    long code = 0;
    // Queued and not called directly, because RunModal would block here with no one to answer.
    // This way the alert opens inside the loop of the wait below, which is the situation under
    // test.
    app().PerformAfterDelay([&] { code = alert.RunModal(); }, std::chrono::milliseconds(0));
    // The condition is never true, so the wait can end only by running out. The macro turns that
    // expected failure into a pass, provided its text contains the given words; the 2 seconds
    // appear there as 2000 ms.
    EXPECT_NONFATAL_FAILURE(RunUntil("an answer no one gives", [] { return false; }, std::chrono::seconds(2)),
                            "waited 2000 ms for an answer no one gives in vain; meanwhile 1 prompt(s)");
    // "Cancel" is the second button, hence plus 1. A code still at 0 would mean that RunModal had
    // not returned.
    EXPECT_EQ(code, kAlertFirstButtonReturn + 1) << "the alert was answered by its Escape button";
    EXPECT_EQ(realiser().AlertXWindow(), 0u);
}
