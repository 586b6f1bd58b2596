#include "ui/View.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

namespace {

// A subview that, when its superview's size changes, runs what it was given
// (removing itself or a sibling) and records that it was resized.
class Acting : public View
{
public:
    explicit Acting(std::vector<const View*>& resized) : View(Rect(0, 0, 50, 50)), resized_(resized) {}
    std::function<void()> onResize;
    void ResizeWithOldSuperviewSize(Size oldSize) override
    {
        resized_.push_back(this);
        if (onResize)
            onResize();
        View::ResizeWithOldSuperviewSize(oldSize);
    }

private:
    std::vector<const View*>& resized_;
};

} // namespace

TEST_F(UiTest, ASuperviewsResizeReachesEverySubviewItHadEvenWhenOneChangesTheList)
{
    std::vector<const View*> resized;

    // The only subview takes itself out while it is being resized; it is not
    // destroyed before its resize ends, and it ends up without a superview.
    {
        auto super = std::make_shared<View>(Rect(0, 0, 100, 100));
        super->SetAutoresizesSubviews(true);
        auto only = std::make_shared<Acting>(resized);
        only->SetAutoresizingMask(kViewWidthSizable);
        super->AddSubview(only);
        const View* seen = only.get();
        std::weak_ptr<View> watch = only;
        only->onResize = [raw = only.get()] { raw->RemoveFromSuperview(); };
        only.reset(); // the superview holds the last reference
        super->SetFrameSize({160, 100});
        EXPECT_EQ(resized, std::vector<const View*>{seen});
        EXPECT_TRUE(super->Subviews().empty());
        EXPECT_TRUE(watch.expired());
    }

    // With several subviews, the first removing the second still leaves the
    // second resized, as every subview at the time of the change is.
    resized.clear();
    {
        auto super = std::make_shared<View>(Rect(0, 0, 100, 100));
        super->SetAutoresizesSubviews(true);
        auto first = std::make_shared<Acting>(resized);
        auto second = std::make_shared<Acting>(resized);
        second->SetAutoresizingMask(kViewWidthSizable);
        super->AddSubview(first);
        super->AddSubview(second);
        first->onResize = [raw = second.get()] { raw->RemoveFromSuperview(); };
        super->SetFrameSize({160, 100});
        EXPECT_EQ(resized, (std::vector<const View*>{first.get(), second.get()}));
        ASSERT_EQ(super->Subviews().size(), 1u);
        EXPECT_EQ(super->Subviews().front().get(), first.get());
    }
}
