// Panes: children's views come with the pane's, children are laid out by
// the table layout inside the pane's scroll view, and wheel input a pane
// cannot use goes to the pane around it.

#include <gtest/gtest.h>

#include "NativeTest.h"
#include "support/ZotPrint.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace platform::ui;
using kvtest::TestNative;
using kvtest::TestTablePane;

namespace {

class ZotUIPaneTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::ResetShared(); }
    void TearDown() override { Application::ResetShared(); }
    std::shared_ptr<View> parent = std::make_shared<View>(Rect(0, 0, 400, 300));
};

// A child that can take the focus; it counts the calls it gets.
class FocusableChild : public TestNative
{
public:
    IZotUIElement* GetUIElement(EnUIElement which) override
    {
        return which == uieFocusable ? this : TestNative::GetUIElement(which);
    }
    void SetFocus() override { ++focusCalls; }
    bool IsFocusable() override { return true; }
    int focusCalls = 0;
};

TEST_F(ZotUIPaneTest, ChildrenGetViewsOnlyWithThePanesAndThoseAddedLaterAtOnce)
{
    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> a(new TestNative), b(new TestNative), late(new TestNative);
    EXPECT_EQ(pane->AddElement(a), 0);
    EXPECT_EQ(pane->AddElement(b), 1);
    EXPECT_EQ(a->GetParentElement(), pane);
    EXPECT_EQ(a->BackgroundView(), nullptr);
    EXPECT_EQ(pane->GetView(), nullptr);

    ASSERT_TRUE(pane->Initialize(parent, true));
    ASSERT_NE(pane->ContentView(), nullptr);
    EXPECT_EQ(pane->GetView(), pane->ContentView());
    // Background view > scroll view > clip view > content view > children's views.
    EXPECT_EQ(pane->ScrollView()->Superview(), pane->BackgroundView().get());
    EXPECT_EQ(pane->ScrollView()->DocumentView(), pane->ContentView().get());
    EXPECT_FALSE(pane->ScrollView()->DrawsBackground());
    EXPECT_EQ(pane->ScrollView()->VerticalScroller(), nullptr);
    EXPECT_EQ(pane->ScrollView()->HorizontalScroller(), nullptr);
    EXPECT_TRUE(pane->ScrollView()->IsFlipped());
    for (TestNative* child : {a.operator->(), b.operator->()}) {
        ASSERT_TRUE(child->IsInitialized());
        EXPECT_EQ(child->Background()->Superview(), pane->ContentView().get());
    }

    late->SetProperty(ZotUIStyle_BackgroundColor, CZotUIVariant(0xFF0000FFu));
    EXPECT_EQ(pane->AddElement(late), 2);
    ASSERT_TRUE(late->IsInitialized());
    EXPECT_EQ(late->Background()->Superview(), pane->ContentView().get());
    EXPECT_EQ(late->Background()->BackgroundColor(), Color::Rgba(1, 0, 0, 1));
}

TEST_F(ZotUIPaneTest, LayoutPlacesTheScrollViewAndTheChildrenInTheContentView)
{
    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> a(new TestNative), b(new TestNative);
    kvtest::FixedWidth(a, 30);
    kvtest::FixedWidth(b, 50);
    pane->AddElement(a);
    pane->AddElement(b);
    ASSERT_TRUE(pane->Initialize(parent, true));
    pane->UpdateLayout(ZotRect(10, 20, 210, 120), true);

    EXPECT_EQ(pane->BackgroundView()->Frame(), Rect(10, 20, 200, 100));
    EXPECT_EQ(pane->ScrollView()->Frame(), Rect(0, 0, 200, 100));
    EXPECT_EQ(pane->ContentView()->Frame(), Rect(0, 0, 200, 100));
    for (TestNative* child : {a.operator->(), b.operator->()}) {
        EXPECT_EQ(ZotRect(child->Background()->Frame()).Left(), child->GetPosition().Left());
        EXPECT_EQ(child->Background()->Frame(), child->GetPosition().Native());
        EXPECT_FALSE(child->Background()->IsHidden());
    }
    EXPECT_EQ(a->GetPosition().Width(), 30);
    EXPECT_EQ(b->GetPosition().Width(), 50);
    EXPECT_LE(a->GetPosition().Right(), b->GetPosition().Left());

    // A hidden pane hides its views and its children's.
    pane->SetVisible(false);
    pane->UpdateLayout(ZotRect(10, 20, 210, 120), true);
    EXPECT_TRUE(pane->ScrollView()->IsHidden());
    EXPECT_TRUE(pane->ContentView()->IsHidden());
    EXPECT_TRUE(pane->BackgroundView()->IsHidden());
    EXPECT_TRUE(a->Background()->IsHidden());
}

TEST_F(ZotUIPaneTest, RemovingChildrenTakesTheirViewsOutAndDropsThem)
{
    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> a(new TestNative), b(new TestNative), c(new TestNative);
    for (TestNative* child : {a.operator->(), b.operator->(), c.operator->()})
        pane->AddElement(child);
    ASSERT_TRUE(pane->Initialize(parent, true));
    pane->UpdateLayout(ZotRect(0, 0, 200, 100), true);
    ASSERT_TRUE(pane->IsUptodate());

    // Removing an element that is not a child changes nothing.
    CRefCountingPtr<TestTablePane> other(new TestTablePane);
    other->RemoveElement(b);
    EXPECT_EQ(b->GetParentElement(), pane);
    EXPECT_EQ(b->Background()->Superview(), pane->ContentView().get());

    pane->RemoveElement(b);
    EXPECT_EQ(pane->GetCount(), 2);
    EXPECT_EQ(b->GetParentElement(), nullptr);
    EXPECT_EQ(b->Background()->Superview(), nullptr);
    EXPECT_FALSE(pane->IsUptodate());
    // Its own views stay with it.
    EXPECT_NE(b->Input()->Superview(), nullptr);

    pane->RemoveAll();
    EXPECT_EQ(pane->GetCount(), 0);
    EXPECT_TRUE(pane->ContentView()->Subviews().empty());
    EXPECT_EQ(a->GetParentElement(), nullptr);
    EXPECT_EQ(c->GetParentElement(), nullptr);

    // Destroying a pane disconnects the children others still hold.
    other->AddElement(a);
    other = nullptr;
    EXPECT_EQ(a->GetParentElement(), nullptr);
}

TEST_F(ZotUIPaneTest, FocusAndHitTestingGoThroughTheChildren)
{
    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> label(new TestNative);
    CRefCountingPtr<FocusableChild> first(new FocusableChild), second(new FocusableChild);
    pane->AddElement(label);
    EXPECT_FALSE(pane->IsFocusable());
    pane->SetFocus();

    for (TestNative* child : {first.operator->(), second.operator->()}) {
        kvtest::FixedWidth(child, 40);
        pane->AddElement(child);
    }
    kvtest::FixedWidth(label, 40);
    EXPECT_TRUE(pane->IsFocusable());
    pane->SetFocus();
    EXPECT_EQ(first->focusCalls, 1);
    EXPECT_EQ(second->focusCalls, 0);

    ASSERT_TRUE(pane->Initialize(parent, true));
    pane->UpdateLayout(ZotRect(0, 0, 300, 50), true);
    const ZotPoint inSecond = second->GetPosition().CenterPoint();
    EXPECT_EQ(pane->FindElementByPoint(inSecond.X(), inSecond.Y()), second);
    const ZotPoint inLabel = label->GetPosition().CenterPoint();
    EXPECT_EQ(pane->FindElementByPoint(inLabel.X(), inLabel.Y()), label);
    EXPECT_EQ(pane->FindElementByPoint(290, 10), pane);
    EXPECT_EQ(pane->FindElementByPoint(310, 10), nullptr);
    // A hidden child is passed over.
    second->SetVisible(false);
    EXPECT_EQ(pane->FindElementByPoint(inSecond.X(), inSecond.Y()), pane);
}

TEST_F(ZotUIPaneTest, EnablingReachesEveryChild)
{
    CRefCountingPtr<TestTablePane> pane(new TestTablePane), inner(new TestTablePane);
    CRefCountingPtr<TestNative> a(new TestNative), b(new TestNative);
    pane->AddElement(a);
    pane->AddElement(inner);
    inner->AddElement(b);
    ASSERT_TRUE(pane->Initialize(parent, false));
    EXPECT_FALSE(a->IsEnabled());
    EXPECT_FALSE(b->IsEnabled());
    pane->SetEnabled(true);
    EXPECT_TRUE(a->IsEnabled());
    EXPECT_TRUE(b->IsEnabled());
}

TEST_F(ZotUIPaneTest, AWheelOverAPaneWhoseContentFitsReachesTheOuterScrollView)
{
    Window window(Rect(100, 100, 300, 200), kWindowBorderless);
    window.MakeKeyAndOrderFront();
    // An outer scroll view with more content than it shows; the pane inside it.
    auto outer = std::make_shared<ScrollView>(Rect(0, 0, 300, 200));
    outer->SetHasVerticalScroller(true);
    auto document = std::make_shared<View>(Rect(0, 0, 280, 1000));
    document->SetFlipped(true);
    outer->SetDocumentView(document);
    window.ContentView()->AddSubview(outer);

    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> child(new TestNative);
    pane->AddElement(child);
    ASSERT_TRUE(pane->Initialize(document, true));
    pane->UpdateLayout(ZotRect(0, 0, 250, 150), true);
    ASSERT_EQ(outer->ScrollPosition().y, 0);

    const Rect inWindow = child->Input()->ConvertRectToView(child->Input()->Bounds(), nullptr);
    App().SendEvent(Event::Scroll(&window, Point(inWindow.MidX(), inWindow.MidY()), 0, -3));
    EXPECT_GT(outer->ScrollPosition().y, 0);

    // A pane scroll view with a scroller whose content does not fit scrolls itself.
    const double before = outer->ScrollPosition().y;
    pane->ScrollView()->SetHasVerticalScroller(true);
    pane->ContentView()->SetFrameSize(Size(250, 600));
    pane->ScrollView()->Tile();
    ASSERT_LT(pane->ScrollView()->VerticalScroller()->KnobProportion(), 1);
    App().SendEvent(Event::Scroll(&window, Point(inWindow.MidX(), inWindow.MidY()), 0, -3));
    EXPECT_GT(pane->ScrollView()->ScrollPosition().y, 0);
    EXPECT_EQ(outer->ScrollPosition().y, before);
}

TEST_F(ZotUIPaneTest, AGroupBoxPaneKeepsRoomForItsFrameAndTitle)
{
    CRefCountingPtr<TestTablePane> untitled(new TestTablePane(u"")), titled(new TestTablePane(u"Group"));
    titled->SetProperty(ZotUIStyle_InsetLeft, CZotUIVariant(3));
    titled->SetProperty(ZotUIStyle_PaddingRight, CZotUIVariant(4));
    titled->SetProperty(ZotUIStyle_PaddingTop, CZotUIVariant(5));
    for (TestTablePane* pane : {untitled.operator->(), titled.operator->()}) {
        EXPECT_TRUE(pane->IsGroupBox());
        ASSERT_TRUE(pane->Initialize(parent, true));
        ASSERT_NE(pane->GroupBox(), nullptr);
        EXPECT_EQ(pane->GetView(), pane->GroupBox());
        EXPECT_EQ(pane->ScrollView(), nullptr);
        EXPECT_FALSE(pane->GroupBox()->IsFlipped());
        EXPECT_EQ(pane->Allowance(2), 14);
    }
    EXPECT_EQ(untitled->GroupBox()->GetTitlePosition(), TitlePosition::NoTitle);
    EXPECT_EQ(untitled->Allowance(3), 14);
    EXPECT_EQ(titled->GroupBox()->GetTitlePosition(), TitlePosition::AboveTop);
    EXPECT_EQ(titled->GroupBox()->Title(), "Group");
    EXPECT_GT(titled->Allowance(3), 14);
    EXPECT_EQ(titled->GetStyleProp(ZotUIStyle_MinWidth).GetInt(), 7);
    EXPECT_EQ(titled->GetStyleProp(ZotUIStyle_MinHeight).GetInt(), 5);

    titled->UpdateLayout(ZotRect(0, 0, 120, 80), true);
    EXPECT_EQ(titled->GroupBox()->Frame(), Rect(0, 0, 120, 80));
    EXPECT_NE(titled->ToString().Find(u"group"), -1);
}

} // namespace
