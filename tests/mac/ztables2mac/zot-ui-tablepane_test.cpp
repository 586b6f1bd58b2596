// Table panes: the built-in table class, gaps that follow the pane's
// properties, and scrolling along the axes HScroll and VScroll ask for.

#include <gtest/gtest.h>

#include "NativeTest.h"
#include "ui/Application.h"
#include "zot-ui-stylesheet.h"
#include "zot-ui-tablepane.h"

using namespace platform::ui;
using kvtest::TestNative;

namespace {

class Sheet : public CZotUIStyleSheetT<Sheet>
{
};

/** A table pane whose allowances can be read. */
struct OpenTablePane : CZotUITablePane
{
    int LeftAllowance() const { return m_nLeftAllowance; }
    int TopAllowance() const { return m_nTopAllowance; }
};

class ZotUITablePaneTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::ResetShared(); }
    void TearDown() override { Application::ResetShared(); }

    /** A child of a fixed preferred (and minimum) size. */
    CRefCountingPtr<TestNative> Child(int w, int h)
    {
        CRefCountingPtr<TestNative> c(new TestNative);
        c->preferred = ZotSize(w, h);
        return c;
    }
    void Lay(const ZotRect& rect, const CZotUIStyleSheetBase* sheet = nullptr)
    {
        ASSERT_TRUE(pane->Initialize(parent, true));
        pane->InitializeStyle(sheet, nullptr, nullptr);
        pane->UpdateLayout(rect, true);
    }
    Rect Content() const { return pane->ContentView()->Frame(); }

    std::shared_ptr<View> parent = std::make_shared<View>(Rect(0, 0, 800, 600));
    CRefCountingPtr<OpenTablePane> pane{new OpenTablePane};
};

} // namespace

namespace platform::ui {
inline void PrintTo(const Rect& r, std::ostream* os)
{
    *os << r.origin.x << "," << r.origin.y << " " << r.size.width << "x" << r.size.height;
}
} // namespace platform::ui

TEST_F(ZotUITablePaneTest, TheTableClassRuleReachesEveryTablePaneAndSetsTheGaps)
{
    Sheet sheet;
    sheet.Class(kZotUIClassTable).ColRowGaps(5, 3);
    CRefCountingPtr<CZotUITablePane> inner(new CZotUITablePane);
    CRefCountingPtr<TestNative> a = Child(40, 20), b = Child(40, 20), c = Child(40, 20), d = Child(40, 20);
    inner->Builder().Add(c).Add(d).EndLayout();
    pane->Builder().Add(a).Add(b).EndRow().Add(inner).EndLayout();
    Lay(ZotRect(0, 0, 300, 200), &sheet);

    EXPECT_EQ(pane->GetStyleProp(ZotUIStyle_ColumnGap).GetInt(), 5);
    EXPECT_EQ(inner->GetStyleProp(ZotUIStyle_ColumnGap).GetInt(), 5);
    EXPECT_EQ(a->GetStyleProp(ZotUIStyle_ColumnGap).GetInt(), 0);
    EXPECT_EQ(b->GetPosition().Left() - a->GetPosition().Right(), 5);
    EXPECT_EQ(inner->GetPosition().Top() - a->GetPosition().Bottom(), 3);
    EXPECT_EQ(d->GetPosition().Left() - c->GetPosition().Right(), 5);

    // A changed gap is used by the next layout, with no other call.
    pane->SetProperty(ZotUIStyle_ColumnGap, CZotUIVariant(12));
    pane->UpdateLayout(ZotRect(0, 0, 300, 200), true);
    EXPECT_EQ(b->GetPosition().Left() - a->GetPosition().Right(), 12);
    EXPECT_EQ(inner->GetPosition().Top() - a->GetPosition().Bottom(), 3);
}

TEST_F(ZotUITablePaneTest, AnUnendedTableIsEndedWhenItsStyleIsInitialised)
{
    CRefCountingPtr<TestNative> a = Child(40, 20);
    pane->Builder().Add(a);
    EXPECT_EQ(pane->GetCount(), 0);
    Lay(ZotRect(0, 0, 100, 100));
    EXPECT_EQ(pane->GetCount(), 1);
    EXPECT_NE(pane->TableLayout().GetElementInfo(a), nullptr);
    EXPECT_EQ(a->GetPosition().Width(), 40);
}

TEST_F(ZotUITablePaneTest, RemovingChildrenKeepsTheLayoutsRecords)
{
    CRefCountingPtr<TestNative> a = Child(40, 20), b = Child(40, 20);
    pane->Builder().Add(a).Add(b).EndLayout();
    pane->TableLayout().SetColumnWidth(0, 70, false, 0);
    pane->RemoveElement(a);
    EXPECT_EQ(pane->TableLayout().GetElementInfo(a), nullptr);
    EXPECT_EQ(pane->GetCount(), 1);
    pane->RemoveAll();
    EXPECT_EQ(pane->TableLayout().GetElementInfo(b), nullptr);
    EXPECT_EQ(pane->GetCount(), 0);
}

TEST_F(ZotUITablePaneTest, ScrollingFollowsHScrollAndVScroll)
{
    const int w = 200, h = 100, sw = int(kScrollerWidth);
    struct Case
    {
        const char* name;
        bool hScroll, vScroll;
        int childW, childH, rows;
        Rect content;
        int left, top;
        bool hasH, hasV;
    };
    // Children fill their cells (flexible both ways), as an editor's do.
    const Case cases[] = {
        // Neither: the content view is the rectangle whatever the children need.
        {"none", false, false, 500, 300, 1, Rect(0, 0, w, h), 0, 0, false, false},
        // Vertical only, children higher than the rectangle: as high as they
        // need, and as wide as the scroller leaves.
        {"v tall", false, true, 40, 30, 6, Rect(0, 0, w - sw, 180), sw, 0, false, true},
        // Vertical only, room enough: the rectangle.
        {"v fits", false, true, 40, 30, 2, Rect(0, 0, w, h), 0, 0, false, true},
        // Horizontal only, wider than the rectangle and higher than what the scroller leaves.
        {"h wide", true, false, 500, 90, 1, Rect(0, 0, 500, h - sw), 0, sw, true, false},
        // Both, children larger on both axes: no allowance, both scrollers share the corner.
        {"both", true, true, 500, 30, 6, Rect(0, 0, 500, 180), 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane = new OpenTablePane;
        pane->SetProperty(ZotUIStyle_HScroll, CZotUIVariant(c.hScroll));
        pane->SetProperty(ZotUIStyle_VScroll, CZotUIVariant(c.vScroll));
        std::vector<CRefCountingPtr<TestNative>> kids;
        for (int i = 0; i < c.rows; ++i) {
            kids.push_back(Child(c.childW, c.childH));
            pane->Builder().Add(kids.back()).Flexy().EndRow();
        }
        pane->Builder().EndLayout();
        Lay(ZotRect(0, 0, w, h));
        EXPECT_EQ(Content(), c.content);
        EXPECT_EQ(pane->ScrollView()->Frame(), Rect(0, 0, w, h));
        EXPECT_EQ(pane->LeftAllowance(), c.left);
        EXPECT_EQ(pane->TopAllowance(), c.top);
        EXPECT_EQ(pane->ScrollView()->HorizontalScroller() != nullptr, c.hasH);
        EXPECT_EQ(pane->ScrollView()->VerticalScroller() != nullptr, c.hasV);
        // The children are laid out over the content view's height.
        // The children are laid out over the content view, clear of the scroller.
        EXPECT_EQ(kids.back()->GetPosition().Bottom(), int(c.content.size.height));
        EXPECT_EQ(kids.back()->GetPosition().Right(), int(c.content.size.width));
    }
}

TEST_F(ZotUITablePaneTest, EnsureVisibleScrollsJustEnoughToShowAChild)
{
    pane->SetProperty(ZotUIStyle_VScroll, CZotUIVariant(true));
    std::vector<CRefCountingPtr<TestNative>> kids;
    for (int i = 0; i < 10; ++i) {
        kids.push_back(Child(40, 30));
        pane->Builder().Add(kids.back()).FlexyWidth().EndRow();
    }
    pane->Builder().EndLayout();
    Lay(ZotRect(0, 0, 200, 100));
    ScrollView& scroll = *pane->ScrollView();
    ASSERT_EQ(scroll.ScrollPosition().y, 0);

    struct Case
    {
        const char* what;
        int child;
        double top;
    };
    const Case cases[] = {
        {"the last child, its bottom at the area's bottom", 9, 300 - 100},
        {"one in sight: no move", 8, 200},
        {"one above: its top at the area's top", 2, 60},
        {"the first", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane->EnsureVisible(kids[std::size_t(c.child)]);
        EXPECT_EQ(scroll.ScrollPosition().y, c.top);
    }

    // An element laid out elsewhere, or none, moves nothing; a pane that does not scroll does nothing.
    scroll.ScrollToPoint({0, 40});
    CRefCountingPtr<TestNative> stranger = Child(40, 30);
    ASSERT_TRUE(stranger->Initialize(parent, true));
    pane->EnsureVisible(stranger);
    pane->EnsureVisible(nullptr);
    EXPECT_EQ(scroll.ScrollPosition().y, 40);
    CRefCountingPtr<OpenTablePane> plain(new OpenTablePane);
    plain->EnsureVisible(kids[0]);
}
