// The table layout builder: cell setters describe the element added last,
// column skips, the splitter it sets up, gaps, and what ending does.

#include <gtest/gtest.h>

#include "NativeTest.h"
#include "ui/Application.h"
#include "zot-ui-button.h"
#include "zot-ui-splitter.h"
#include "zot-ui-tablepane.h"

using namespace platform::ui;
using kvtest::TestNative;

namespace {

class ZotUITableBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::ResetShared(); }
    void TearDown() override { Application::ResetShared(); }

    // A missing record fails the test but still yields an empty one, so the checks that follow can
    // run without a null pointer.
    const CZotUITableLayout::CElementInfo& Info(IZotUIElement* e)
    {
        const auto* info = pane->TableLayout().GetElementInfo(e);
        EXPECT_NE(info, nullptr);
        static const CZotUITableLayout::CElementInfo none;
        return info ? *info : none;
    }
    /** Lays the pane out in a w x h rectangle inside a parent view. */
    void Lay(int w, int h)
    {
        // The views must exist before styles are set, and styles come before layout because they
        // can change gaps and sizes. A failed assertion leaves only this helper.
        ASSERT_TRUE(pane->Initialize(parent, true));
        pane->InitializeStyle(nullptr, nullptr, nullptr);
        pane->UpdateLayout(ZotRect(0, 0, w, h), true);
    }

    std::shared_ptr<View> parent = std::make_shared<View>(Rect(0, 0, 800, 600));
    CRefCountingPtr<CZotUITablePane> pane{new CZotUITablePane};
    // Refers to the builder inside `pane`, so it must be declared after it, and a test must not
    // put another pane in `pane` while using `b`.
    CZotUITableLayoutBuilder& b = pane->Builder();
    CRefCountingPtr<TestNative> x{new TestNative}, y{new TestNative}, z{new TestNative};
};

} // namespace

TEST_F(ZotUITableBuilderTest, CellSettersDescribeTheElementAddedLast)
{
    kvtest::AssertCapture asserts;
    // Dropped: nothing is pending yet.
    b.Width(99).AlignBottom();
    // x takes column 0 of row 0. EndRow moves to row 1, and the skip moves y from column 0 to
    // column 1. The width of 250 belongs to x because y is not added until later.
    b.Add(x).Width(250).CenterVert().EndRow().SkipColumns(1).Add(y).FlexyWidth();
    // Ending adds the pending y and returns the owner as an element, hence the cast to the same
    // base before comparing.
    EXPECT_EQ(b.EndLayout(), static_cast<IZotUIElement*>(pane.operator->()));
    EXPECT_EQ(asserts.Count(), 0);
    ASSERT_EQ(pane->GetCount(), 2);

    const auto& a = Info(x);
    EXPECT_EQ(a.m_nActualColumn, 0);
    EXPECT_EQ(a.m_nActualRow, 0);
    EXPECT_EQ(a.m_Params.m_WidthLength.m_eMode, ZotUILength_Pixels);
    EXPECT_EQ(a.m_Params.m_WidthLength.m_nValue, 250);
    // CenterVert turns off the vertical fill that cells have by default; y, which asks for no
    // alignment, still has it below.
    EXPECT_FALSE(a.m_Params.m_bVerticalFill);
    EXPECT_EQ(a.m_Params.m_nVerticalAlign, ZotUIVAlign_Center);
    EXPECT_TRUE(a.m_Params.m_bLastInRow);

    const auto& c = Info(y);
    EXPECT_EQ(c.m_nActualColumn, 1);
    EXPECT_EQ(c.m_nActualRow, 1);
    EXPECT_TRUE(c.m_Params.m_WidthLength.IsFlexible());
    EXPECT_TRUE(c.m_Params.m_bVerticalFill);
    EXPECT_TRUE(b.AddedElements().empty());
    EXPECT_EQ(b.PendingElement(), nullptr);
}

TEST_F(ZotUITableBuilderTest, ColumnSkipsAndTheirReports)
{
    struct Case
    {
        int skip;
        int column;
        int asserts;
    };
    // A skip of 0 is reported, and the next element still takes the adjacent column 1. A skip of 2
    // leaves columns 1 and 2 empty, so the element lands in 0 + 1 + 2 = 3.
    for (const Case& c : {Case{0, 1, 1}, Case{2, 3, 0}}) {
        SCOPED_TRACE(c.skip);
        CRefCountingPtr<CZotUITablePane> p(new CZotUITablePane);
        CRefCountingPtr<TestNative> first(new TestNative), second(new TestNative);
        kvtest::AssertCapture asserts;
        p->Builder().Add(first).SkipColumns(c.skip).Add(second).EndLayout();
        EXPECT_EQ(asserts.Count(u"!m_bSkipColumns"), c.asserts);
        const auto* info = p->TableLayout().GetElementInfo(second);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->m_nActualColumn, c.column);
        EXPECT_EQ(info->m_nActualRow, 0);
    }
}

TEST_F(ZotUITableBuilderTest, PropertyIdsOutsideTheGapsAndCellsAreRefused)
{
    kvtest::AssertCapture asserts;
    b.Add(x);
    // The first and last ids lie just beyond the two ends of the accepted range. Each of the four
    // is reported once, which gives the count of 4 below.
    for (int id : {ZotUIStyle_RowGap - 1, 80, 81, ZotUIStyle_HoldPlace + 1})
        b.SetProperty(id, CZotUIVariant(7));
    b.SetProperty(ZotUIStyle_CellWidthLengthMode, CZotUIVariant(int(ZotUILength_Pixels)));
    b.SetProperty(ZotUIStyle_HoldPlace, CZotUIVariant(true));
    b.EndLayout();
    EXPECT_EQ(asserts.Count(u"FALSE"), 4);
    // Reads 0 and not 7: a refused property is dropped, not stored after the report.
    EXPECT_EQ(x->GetStyleProp(80).GetInt(), 0);
    EXPECT_EQ(x->GetStyleProp(ZotUIStyle_CellWidthLengthMode).GetInt(), int(ZotUILength_Pixels));
    EXPECT_TRUE(x->GetStyleProp(ZotUIStyle_HoldPlace).GetBool());

    // Gaps go to the owner; without one they are reported and dropped.
    CZotUITableLayout layout;
    // With no owner there is nowhere to keep gaps. Gaps(6) sets the column gap and the row gap
    // separately, so it is reported twice.
    CZotUITableLayoutBuilder ownerless(nullptr, &layout, nullptr);
    ownerless.Gaps(6);
    EXPECT_EQ(asserts.Count(u"m_pOwnerElement"), 2);
    // Unlike Width or AlignBottom, which are ignored silently when nothing is pending, this call
    // is reported.
    ownerless.ElementVisible(false);
    EXPECT_EQ(asserts.Count(u"m_pCurrentElement"), 1);
}

TEST_F(ZotUITableBuilderTest, ElementVisibleHidesThePendingElement)
{
    // Acts on x at once, while it is still pending; no EndLayout is needed, and y, added
    // afterwards, stays visible.
    b.Add(x).ElementVisible(false).Add(y);
    EXPECT_FALSE(x->IsVisible());
    EXPECT_TRUE(y->IsVisible());
}

TEST_F(ZotUITableBuilderTest, EndLayoutWithNothingPendingKeepsTheGrid)
{
    // EndTable adds the pending x and builds the grid but keeps the list of added elements, which
    // EndLayout clears later.
    b.Add(x).EndTable();
    EXPECT_NE(pane->TableLayout().GetElementInfo(x), nullptr);
    ASSERT_EQ(b.AddedElements().size(), 1u);
    // Goes straight to the pane, so the builder has nothing pending when EndLayout is called.
    pane->AddElement(y);
    EXPECT_EQ(b.EndLayout(), static_cast<IZotUIElement*>(pane.operator->()));
    EXPECT_TRUE(b.AddedElements().empty());
    // No regrid: the element added past the builder has no record yet.
    EXPECT_EQ(pane->TableLayout().GetElementInfo(y), nullptr);
}

TEST_F(ZotUITableBuilderTest, SpacesAndButtonFramesAreAddedAsElements)
{
    // The builder fills in these plain pointers. They hold no reference, so they are good only
    // while the pane keeps the elements as children.
    CZotUISpace* space = nullptr;
    CZotUISpace* flexy = nullptr;
    CZotUIButtonFrame* frame = nullptr;
    b.AddSpace(&space).Width(10).AddButtonFrame(x, &frame).AddFlexySpace(&flexy).EndLayout();
    ASSERT_EQ(pane->GetCount(), 3);
    EXPECT_EQ(pane->GetItem(0), static_cast<IZotUIElement*>(space));
    // The pane's child is the frame, not x: the button goes inside it, which is why the count is 3
    // and not 4.
    EXPECT_EQ(pane->GetItem(1), static_cast<IZotUIElement*>(frame));
    EXPECT_EQ(pane->GetItem(2), static_cast<IZotUIElement*>(flexy));
    EXPECT_EQ(space->GetView(), nullptr);
    EXPECT_TRUE(Info(flexy).m_Params.m_WidthLength.IsFlexible());
    EXPECT_TRUE(Info(flexy).m_Params.m_HeightLength.IsFlexible());
    EXPECT_EQ(Info(space).m_Params.m_WidthLength.m_nValue, 10);
}

namespace {

/** A splitter whose listener lists can be counted. */
struct OpenSplitter : CZotUISplitter
{
    OpenSplitter() : CZotUISplitter(true) {}
    using CZotUIElementBase::GetEventSink;
};

} // namespace

TEST_F(ZotUITableBuilderTest, VerticalSplitterTakesTheNextColumnAndMovesThePreviousOne)
{
    kvtest::FixedWidth(x, 100);
    // The preferred width of 60 is below the narrowest width the drags ask for, 80, so no minimum
    // cuts a step short.
    x->preferred = ZotSize(60, 20);
    CRefCountingPtr<OpenSplitter> splitter(new OpenSplitter);
    // FlexyWidth follows Add(y) and so describes y, not the splitter. z opens a second row, which
    // the splitter's row span must take in although z is added after it.
    b.Add(x).AddVertSplitter(splitter.operator->()).Add(y).FlexyWidth().EndRow().Add(z).EndLayout();
    const auto& s = Info(splitter);
    EXPECT_EQ(s.m_nActualColumn, 1);
    EXPECT_EQ(s.m_nActualRow, 0);
    EXPECT_EQ(s.m_nRowSpan, 2); // the remainder of the column: both rows
    EXPECT_EQ(s.m_Params.m_WidthLength.m_nValue, 4);
    EXPECT_EQ(s.m_Params.m_WidthLength.m_eMode, ZotUILength_Pixels);
    EXPECT_TRUE(s.m_Params.m_HeightLength.IsFlexible());
    EXPECT_TRUE(s.m_Params.m_bColumnSplitter);
    EXPECT_TRUE(s.m_Params.m_bControlsPrev);
    EXPECT_FALSE(s.m_Params.m_bControlsNext);
    EXPECT_TRUE(s.m_Params.m_bLimitByNextMin);
    EXPECT_EQ(Info(y).m_nActualColumn, 2);
    // The builder attaches one mouse and one keyboard listener. The mouse listener is what accepts
    // the press and resizes the column in the drags below.
    EXPECT_EQ(splitter->GetEventSink(ZotUIEvent_Mouse)->GetCount(), 1);
    EXPECT_EQ(splitter->GetEventSink(ZotUIEvent_Keyboard)->GetCount(), 1);

    Lay(400, 100);
    ASSERT_EQ(pane->TableLayout().GetColumnWidth(0), 100);
    const auto drag = [&](int step) {
        // The layout's listener must answer the press before any move counts; m_bReply shows that
        // it did.
        CZotUIEvent press(ZotUIEvent_Mouse, false, 4, 1, true);
        splitter->FireEvent(&press);
        ASSERT_TRUE(press.m_bReply);
        // As the splitter fires a drag step: the pointer's offset from the bar.
        CZotUIEvent move(ZotUIEvent_Mouse, false, 2, 1, true);
        move.m_bReply = true;
        move.m_nX = step;
        splitter->FireEvent(&move);
        // A drag only records a new column width, so the pane is laid out again before the next
        // step is measured.
        pane->UpdateLayout(ZotRect(0, 0, 400, 100), true);
    };
    // The bar follows the pointer exactly; a pointer still on it moves nothing.
    drag(10);
    EXPECT_EQ(pane->TableLayout().GetColumnWidth(0), 110);
    drag(0);
    EXPECT_EQ(pane->TableLayout().GetColumnWidth(0), 110);
    // Each step counts from the bar's present place, not from where the first drag began: 100 + 10
    // = 110, then 110 + 0, then 110 - 30 = 80.
    drag(-30);
    EXPECT_EQ(pane->TableLayout().GetColumnWidth(0), 80);
    EXPECT_EQ(x->GetPosition().Width(), 80);
}

TEST_F(ZotUITableBuilderTest, GapsReachBothGapsOfThePane)
{
    kvtest::FixedWidth(x, 40);
    kvtest::FixedWidth(y, 40);
    // Gaps come before any Add because they belong to the pane and need no pending element.
    b.Gaps(6).Add(x).Add(y).EndRow().Add(z).EndLayout();
    EXPECT_EQ(pane->GetStyleProp(ZotUIStyle_ColumnGap).GetInt(), 6);
    EXPECT_EQ(pane->GetStyleProp(ZotUIStyle_RowGap).GetInt(), 6);
    Lay(300, 200);
    // With x 40 wide from the left edge, y starts at 46. Both widths are fixed so that spare room
    // in the 300 points cannot blur the gap.
    EXPECT_EQ(y->GetPosition().Left(), x->GetPosition().Right() + 6);
    EXPECT_EQ(z->GetPosition().Top(), x->GetPosition().Bottom() + 6);
}

TEST_F(ZotUITableBuilderTest, BuiltSplitterShowsTheResizeCursor)
{
    CZotUISplitter* made = nullptr;
    // Given the address of a pointer, the builder makes the splitter itself and hands it back,
    // where the earlier test passed in its own.
    b.Add(x).AddVertSplitter(&made).Add(y).EndLayout();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsVertical());
    CZotUIImage* cursor = nullptr;
    // The pane is never laid out here, so the cursor must be available before the splitter has
    // views.
    EXPECT_TRUE(made->GetCursor(cursor));
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(Info(made).m_nActualColumn, 1);
}
