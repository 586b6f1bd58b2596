// Tracked menus and alerts on the X server: the menu and the dialog are
// real GTK widgets, driven with xdotool while the model waits for them.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "GtkFixture.h"
#include "ui/Alert.h"
#include "ui/Menu.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Clock = std::chrono::steady_clock;

class GtkPromptsTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        menu_ = std::make_shared<Menu>();
        // The enabled flags below are the test's, not the validation's.
        menu_->SetAutoenablesItems(false);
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
        auto moreItem = menu_->AddItem("More", {});
        moreItem->SetSubmenu(more);
        more_ = moreItem.get();
        hidden_ = Add(*menu_, "Hidden", 5);
        hidden_->SetHidden(true);
    }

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
        std::size_t next = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [&] {
                if (Clock::now() > deadline) // a lost click fails the test rather than hanging it
                    menu_->CancelTracking();
                if (next >= steps.size())
                    return;
                if (std::optional<Rect> r = realiser().TrackedMenuItemFrame(*steps[next].first))
                    if (steps[next].second(*r))
                        ++next;
            },
            std::chrono::milliseconds(50), CommonModes());
        const bool chosen = menu_->PopUpMenuPositioningItem(nullptr, at, nullptr);
        app().Loop().CancelTimer(timer);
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

    std::shared_ptr<Menu> menu_;
    Responder target_;
    std::vector<long> sent_;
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
    EXPECT_NEAR(openRow->MinX(), std::stod(expectAt[0]), 12);
    EXPECT_NEAR(openRow->MinY(), std::stod(expectAt[1]), 12);

    // A submenu's item: its row is shown once the pointer rests on the parent item.
    sent_.clear();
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
    bool hiddenShown = true;
    EXPECT_FALSE(PopUpAndDrive({300, 700}, {{open_, [&](Rect r) {
                                                 const std::string xid =
                                                     std::to_string(realiser().TrackedMenuXWindow());
                                                 EXPECT_NE(xid, "0");
                                                 // The menu is mapped before it is painted: shoot again until
                                                 // its picture is there (or the tries run out).
                                                 shot = TakeScreenshot(xid, "menu");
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
    const Case cases[] = {
        {{"Delete", "Cancel"}, 1, "", kAlertFirstButtonReturn + 1},
        {{"Keep", "Discard", "Cancel"}, 1, "", kAlertFirstButtonReturn + 1},
        {{"Delete", "Cancel"}, -1, "Return", kAlertFirstButtonReturn},
        {{"Keep", "Cancel", "Delete"}, -1, "Escape", kAlertFirstButtonReturn + 1},
    };
    for (const Case& c : cases)
    {
        Alert alert;
        alert.SetMessageText("Delete the item?");
        alert.SetInformativeText("It goes to the trash.");
        for (const std::string& b : c.buttons)
            alert.AddButton(b);
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(100),
            [&] {
                const std::uint64_t xid = realiser().AlertXWindow();
                if (xid == 0 || !children_.empty())
                    return;
                if (c.click >= 0)
                {
                    std::optional<Rect> r = realiser().AlertButtonFrame(static_cast<std::size_t>(c.click));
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
        for (ChildProcess& child : children_)
        {
            ExitStatus status;
            std::string error;
            EXPECT_TRUE(child.Wait(status, error)) << error;
        }
        children_.clear();
    }
}

} // namespace
