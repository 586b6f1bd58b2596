// The hosting view: its default root, layouts on frame changes and the
// deferred layout a changed tree asks for, on an injected clock.

#include <gtest/gtest.h>

#include "NativeTest.h"
#include "runloop/RunLoop.h"
#include "ui/Application.h"
#include "zot-ui-hostview.h"
#include "zot-ui-tablepane.h"

using namespace platform::ui;
using kvtest::TestNative;

namespace {

/** A table pane that counts its layouts. */
struct CountingPane : CZotUITablePane
{
    void UpdateLayout(const ZotRect& rect, bool visible) override
    {
        ++layouts;
        last = rect;
        CZotUITablePane::UpdateLayout(rect, visible);
    }
    int layouts = 0;
    ZotRect last;
};

struct Delegate : IZotUIDialogDelegate
{
    void OnInitDialog() override { ++calls; }
    int calls = 0;
};

class ZotUIHostViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::ResetShared();
        App().Loop().SetClock(clock);
    }
    void TearDown() override
    {
        view.reset();
        // The loop outlives the test; the clock does not.
        App().Loop().SetClock(platform::SteadyClock::Instance());
        Application::ResetShared();
    }
    /** Runs what is due in mode now, after moving the clock on by ms. */
    void After(int ms, const char* mode = platform::kDefaultMode)
    {
        clock.Advance(std::chrono::milliseconds(ms));
        App().Loop().RunInMode(mode, clock.Now());
    }
    CRefCountingPtr<CountingPane> Root()
    {
        CRefCountingPtr<CountingPane> root(new CountingPane);
        root->Builder().Add(child).Flexy().EndLayout();
        view->AttachElement(root, true);
        return root;
    }

    platform::ManualClock clock;
    std::shared_ptr<CZotUIZtablesView> view = std::make_shared<CZotUIZtablesView>(Rect(0, 0, 300, 200));
    CRefCountingPtr<TestNative> child{new TestNative};
};

} // namespace

TEST_F(ZotUIHostViewTest, AnElementAskedForBeforeAnyIsAttachedIsAnOwnedEmptyTablePane)
{
    IZotUIElement* root = view->Element();
    auto* pane = dynamic_cast<CZotUITablePane*>(root);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetCount(), 0);
    EXPECT_TRUE(view->IsOwn());
    EXPECT_EQ(view->Element(), root);
    EXPECT_FALSE(view->IsElementInitialized());
    view->UpdateLayout();
    EXPECT_TRUE(view->IsElementInitialized());
    EXPECT_EQ(pane->BackgroundView()->Superview(), view.get());
}

TEST_F(ZotUIHostViewTest, AFrameChangeLaysTheTreeOutAtOnce)
{
    view->StyleSheet().Prop(ZotUIStyle_PaddingLeft, 0);
    CRefCountingPtr<CountingPane> root = Root();
    view->SetFrame(Rect(0, 0, 320, 240));
    EXPECT_TRUE(view->IsElementInitialized());
    EXPECT_EQ(root->layouts, 1);
    EXPECT_TRUE(root->last.EqualRect(ZotRect(0, 0, 320, 240)));
    EXPECT_EQ(child->GetPosition().Width(), 320);
    EXPECT_EQ(child->GetPosition().Height(), 240);

    // A new root is initialised by the next layout.
    CRefCountingPtr<CountingPane> next(new CountingPane);
    view->AttachElement(next, true);
    EXPECT_FALSE(view->IsElementInitialized());
    view->SetFrame(Rect(0, 0, 100, 100));
    EXPECT_EQ(root->layouts, 1);
    EXPECT_EQ(next->layouts, 1);
    EXPECT_TRUE(next->IsInitialized());
}

TEST_F(ZotUIHostViewTest, EachReportedChangeSchedulesOneLayoutInTheCommonModes)
{
    CRefCountingPtr<CountingPane> root = Root();
    view->UpdateLayout();
    ASSERT_EQ(root->layouts, 1);

    for (int i = 0; i < 3; ++i)
        Send(view.get(), "onLayoutChanged");
    After(9);
    EXPECT_EQ(root->layouts, 1);
    After(1);
    EXPECT_EQ(root->layouts, 4);
    After(100);
    EXPECT_EQ(root->layouts, 4);

    // Inside a modal session as well.
    view->OnLayoutChanged();
    After(10, kModalPanelRunLoopMode);
    EXPECT_EQ(root->layouts, 5);

    // A child whose size changes makes the root report to its view.
    child->SetProperty(ZotUIStyle_MinWidth, CZotUIVariant(120));
    After(10);
    EXPECT_GE(root->layouts, 6);
}

TEST_F(ZotUIHostViewTest, AViewReleasedBeforeItsLayoutRunsIsKeptOrForgotten)
{
    CRefCountingPtr<CountingPane> root = Root();
    view->UpdateLayout();
    view->OnLayoutChanged();
    std::weak_ptr<CZotUIZtablesView> gone = view;
    view.reset();
    // The scheduled layout holds the view until it has run.
    ASSERT_FALSE(gone.expired());
    After(10);
    EXPECT_EQ(root->layouts, 2);
    EXPECT_TRUE(gone.expired());

    // A view nobody shares drops its scheduled layout with itself.
    {
        CZotUIZtablesView alone(Rect(0, 0, 50, 50));
        alone.AttachElement(root, true);
        alone.OnLayoutChanged();
    }
    After(10);
    EXPECT_EQ(root->layouts, 2);
}

TEST_F(ZotUIHostViewTest, TheDelegateIsCalledOnceAndNotOwnedRootsAreNotReleased)
{
    view->OnWindowDidBecomeKey(); // no delegate yet: a later call tries again
    Delegate d;
    view->SetModalDelegate(&d);
    view->OnWindowDidBecomeKey();
    view->OnWindowDidBecomeKey();
    EXPECT_EQ(d.calls, 1);

    CRefCountingPtr<CountingPane> kept(new CountingPane);
    view->AttachElement(kept, false);
    EXPECT_FALSE(view->IsOwn());
    view->ReleaseElement();
    view->UpdateLayout(); // a new default root
    EXPECT_NE(view->Element(), static_cast<IZotUIElement*>(kept.operator->()));
    EXPECT_EQ(kept->GetCount(), 0);
}
