/*
 * Checks which frame changes of a view reach an observer of that view. Observers registered per
 * view with the shared notification centre record what they hear, first for frames set directly
 * and then for a subview stretched by its superview.
 */
#include "notify/LocalNotifications.h"
#include "ui/View.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

namespace {

// What a frame-change observer of one view heard.
struct Heard
{
    // Senders are kept as the untyped pointers the notification carries and compared with the
    // views' addresses.
    std::vector<const void*> objects;
};

} // namespace

TEST_F(UiTest, FrameChangesArePostedByTheViewsThatAskOnlyWhenTheFrameMoves)
{
    auto posting = std::make_shared<View>(Rect(0, 0, 100, 50));
    auto quiet = std::make_shared<View>(Rect(0, 0, 100, 50));
    // quiet is left at its initial setting, so its observer hears nothing although its frame grows
    // to 300 x 200.
    posting->SetPostsFrameChangedNotifications(true);
    Heard fromPosting, fromQuiet;
    auto& center = platform::NotificationCenter::Default();
    const auto a = center.AddObserver(kViewFrameDidChangeNotification, posting.get(),
                                      [&](const platform::Notification& n) { fromPosting.objects.push_back(n.object); });
    const auto b = center.AddObserver(kViewFrameDidChangeNotification, quiet.get(),
                                      [&](const platform::Notification& n) { fromQuiet.objects.push_back(n.object); });

    posting->SetFrame(Rect(0, 0, 100, 50)); // the same frame: nothing moves
    EXPECT_TRUE(fromPosting.objects.empty());
    posting->SetFrame(Rect(5, 0, 100, 50)); // moved only
    // Origin and size changes each post once, which gives the two entries expected below.
    posting->SetFrameSize({120, 60});       // resized
    quiet->SetFrame(Rect(0, 0, 300, 200));
    EXPECT_EQ(fromPosting.objects, (std::vector<const void*>{posting.get(), posting.get()}));
    EXPECT_TRUE(fromQuiet.objects.empty());

    // A view resized by its superview posts as well, with the new frame in place.
    auto super = std::make_shared<View>(Rect(0, 0, 200, 100));
    auto sub = std::make_shared<View>(Rect(0, 0, 200, 100));
    sub->SetAutoresizingMask(kViewWidthSizable);
    sub->SetPostsFrameChangedNotifications(true);
    super->AddSubview(sub);
    double widthSeen = 0;
    const auto c = center.AddObserver(kViewFrameDidChangeNotification, sub.get(),
                                      [&](const platform::Notification&) { widthSeen = sub->Frame().Width(); });
    // The superview grows by 60, so the width-sizable subview goes from 200 to 260 before its
    // observer reads Frame().
    super->SetFrameSize({260, 100});
    EXPECT_DOUBLE_EQ(widthSeen, 260);

    // The centre is shared and the handlers capture locals by reference, so they are removed
    // before those locals go away.
    center.RemoveObserver(a);
    center.RemoveObserver(b);
    center.RemoveObserver(c);
}
