#include "zot-ui-tablelayout.h"

#include <gtest/gtest.h>

#include "ZtablesTest.h"

namespace {

using kvtest::TestElement;
using kvtest::TestPane;
using Ptr = CRefCountingPtr<TestElement>;

// A child whose content asks a fixed size.
Ptr Leaf(int w, int h, std::vector<std::pair<int, CZotUIVariant>> props = {})
{
    Ptr e(new TestElement);
    e->m_bHasContent = true;
    e->m_szContentMin = ZotSize(w, h);
    e->m_szContentPreferred = ZotSize(w, h);
    e->MarkInitialized();
    for (const auto& [id, v] : props)
        e->SetProperty(id, v);
    return e;
}

const std::pair<int, CZotUIVariant> Flexible{ZotUIStyle_CellWidthLengthMode, int(ZotUILength_Flexible)};
std::vector<std::pair<int, CZotUIVariant>> Pixels(int n)
{
    return {{ZotUIStyle_CellWidthLengthMode, int(ZotUILength_Pixels)}, {ZotUIStyle_CellWidthLengthValue, n}};
}

struct Table
{
    CRefCountingPtr<TestPane> pane{new TestPane};
    CZotUITableLayout layout;
    std::vector<Ptr> kids;

    ~Table() { pane->ReleaseChildren(); }
    TestElement* Add(Ptr child)
    {
        pane->Add(child);
        kids.push_back(child);
        return child;
    }
    IZotUIContainer* C() { return pane; }
    void Lay(int w, int h, bool mirror = false) { layout.UpdateLayout(C(), ZotRect(0, 0, w, h), true, mirror); }
    std::vector<int> Widths()
    {
        std::vector<int> w;
        for (int i = 0; i < layout.GetColumnsCount(); ++i)
            w.push_back(layout.GetColumnWidth(i));
        return w;
    }
    std::string Cell(size_t i)
    {
        const auto* info = layout.GetElementInfo(kids[i]);
        return std::to_string(info->m_nActualColumn) + "," + std::to_string(info->m_nActualRow) + " " +
               std::to_string(info->m_nColSpan) + "x" + std::to_string(info->m_nRowSpan);
    }
};

TEST(ZotUITableLayout, GridPlacement)
{
    using Props = std::vector<std::pair<int, CZotUIVariant>>;
    struct Case
    {
        const char* name;
        std::vector<Props> children;
        std::vector<const char*> cells;
    };
    const Props last{{ZotUIStyle_CellLastInRow, true}};
    const Case cases[] = {
        {"left to right", {{}, {}, {}}, {"0,0 1x1", "1,0 1x1", "2,0 1x1"}},
        {"last in row starts a new row", {{}, last, {}, {}}, {"0,0 1x1", "1,0 1x1", "0,1 1x1", "1,1 1x1"}},
        {"span 0 to the end", {{}, {}, last, {{ZotUIStyle_CellColSpan, 0}}}, {"0,0 1x1", "1,0 1x1", "2,0 1x1", "0,1 3x1"}},
        {"column -1 in the last column",
         {{}, {}, last, {{ZotUIStyle_CellColumn, -1}}},
         {"0,0 1x1", "1,0 1x1", "2,0 1x1", "2,1 1x1"}},
        {"relative columns and rows",
         {{},
          {{ZotUIStyle_CellNextInRow, false}, {ZotUIStyle_CellRelativeColumns, 2}},
          {{ZotUIStyle_CellNextInRow, false},
           {ZotUIStyle_CellRelativeColumns, -1},
           {ZotUIStyle_CellSameRow, false},
           {ZotUIStyle_CellRelativeRows, 1}}},
         {"0,0 1x1", "2,0 1x1", "1,1 1x1"}},
        {"reset position", {{}, {{ZotUIStyle_CellResetPosition, true}}, {}}, {"0,0 1x1", "1,0 1x1", "0,0 1x1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        for (const Props& p : c.children)
            t.Add(Leaf(10, 10, p));
        t.layout.UpdateGrid(t.C());
        for (size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_EQ(t.Cell(i), c.cells[i]) << "child " << i;
    }
}

TEST(ZotUITableLayout, CellsOutsideTheGridAreKeptInside)
{
    kvtest::AssertCapture asserts;
    Table t;
    for (int i = 0; i < 3; ++i)
        t.Add(Leaf(10, 10));
    t.Add(Leaf(10, 10, {{ZotUIStyle_CellColumn, -5}}));
    t.Lay(30, 10);
    EXPECT_EQ(t.Cell(3), "0,0 1x1");
    EXPECT_EQ(asserts.Count(u"info.m_nActualColumn >= 0"), 1);
    EXPECT_EQ(t.kids[3]->GetPosition().Left(), 0);
}

TEST(ZotUITableLayout, EmptyContainerHasNoSize)
{
    Table t;
    ZotSize s(5, 5);
    EXPECT_TRUE(t.layout.GetPreferredSize(t.C(), s));
    EXPECT_EQ(s.Width(), 0);
    EXPECT_EQ(s.Height(), 0);
    EXPECT_EQ(t.layout.GetMinSize(t.C()).Width(), 0);
    ZotSize a(0, 0);
    EXPECT_FALSE(t.layout.AdjustSize(t.C(), a));
    t.Lay(100, 100);
    EXPECT_EQ(t.layout.GetColumnWidth(0), 0);
}

TEST(ZotUITableLayout, ColumnLengths)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::pair<int, CZotUIVariant>>> children;
        std::vector<int> contentWidths;
        int width;
        std::vector<int> expected;
    };
    const auto px = Pixels(5);
    std::vector<std::pair<int, CZotUIVariant>> pct{{ZotUIStyle_CellWidthLengthMode, int(ZotUILength_Percents)},
                                                   {ZotUIStyle_CellWidthLengthValue, 50}};
    const Case cases[] = {
        {"three flexible share 10", {{Flexible}, {Flexible}, {Flexible}}, {0, 0, 0}, 10, {3, 3, 4}},
        {"a fixed column after them", {{Flexible}, {Flexible}, {Flexible}, px}, {0, 0, 0, 0}, 15, {3, 3, 3, 5}},
        {"minimums 30 and 10 share 20", {{Flexible}, {Flexible}}, {30, 10}, 20, {15, 5}},
        {"a large minimum keeps it", {{Flexible}, {Flexible}, {Flexible}}, {60, 0, 0}, 80, {60, 10, 10}},
        {"50 percent of 300", {pct, {}}, {10, 20}, 300, {150, 20}},
        {"too little room: flexible gets nothing", {px, {Flexible}}, {0, 0}, 4, {5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        for (size_t i = 0; i < c.children.size(); ++i)
            t.Add(Leaf(c.contentWidths[i], 10, c.children[i]));
        t.Lay(c.width, 10);
        EXPECT_EQ(t.Widths(), c.expected);
    }
}

TEST(ZotUITableLayout, ByContentColumnsGiveWayDownToTheirLeastWhereTheRoomIsShort)
{
    using Props = std::vector<std::pair<int, CZotUIVariant>>;
    struct Child
    {
        int least, preferred;
        Props props;
    };
    struct Case
    {
        const char* name;
        std::vector<Child> children;
        int width;
        std::vector<int> expected;
        int adjusted; // the width the table asks when offered width
    };
    const Props last{{ZotUIStyle_CellLastInRow, true}};
    const Props secondColumn{{ZotUIStyle_CellNextInRow, false}, {ZotUIStyle_CellColumn, 1}, {ZotUIStyle_CellLastInRow, true}};
    const Case cases[] = {
        {"room for both: each its preferred", {{20, 100, {}}, {20, 50, {}}}, 200, {100, 50}, 150},
        {"30 short: in proportion to what each holds above its least", {{20, 100, {}}, {20, 50, {}}}, 120, {78, 42}, 120},
        {"never below the least", {{20, 100, {}}, {20, 50, {}}}, 30, {20, 20}, 40},
        {"a flexible column keeps its minimum first", {{20, 100, {}}, {60, 60, {Flexible}}}, 120, {60, 60}, 120},
        {"a child spanning both holds both to its least",
         {{10, 10, secondColumn}, {50, 100, {{ZotUIStyle_CellColSpan, 2}}}},
         40,
         {40, 10},
         50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        for (const Child& child : c.children) {
            TestElement* e = t.Add(Leaf(child.least, 10, child.props));
            e->m_szContentPreferred = ZotSize(child.preferred, 10);
        }
        t.Lay(c.width, 20);
        EXPECT_EQ(t.Widths(), c.expected);
        for (size_t i = 0; i < t.kids.size(); ++i)
            EXPECT_GE(t.kids[i]->GetPosition().Width(), c.children[i].least) << "child " << i << " under its least";
        ZotSize offered(c.width, 20);
        t.layout.AdjustSize(t.C(), offered);
        EXPECT_EQ(offered.Width(), c.adjusted);
    }
}

TEST(ZotUITableLayout, LengthKindsInOneColumnAndSpans)
{
    // One column, three rows: by content beats flexible, fixed beats both.
    Table t;
    t.Add(Leaf(40, 10, {Flexible, {ZotUIStyle_CellLastInRow, true}}));
    t.Add(Leaf(30, 10, {{ZotUIStyle_CellLastInRow, true}}));
    t.Lay(100, 30);
    EXPECT_EQ(t.Widths(), std::vector<int>{30});
    t.Add(Leaf(10, 10, Pixels(20)));
    t.layout.Reset();
    t.Lay(100, 30);
    EXPECT_EQ(t.Widths(), std::vector<int>{20});

    // A child spanning a set column and an empty one: the empty first
    // column takes what is left after the other column and the gap.
    Table s;
    s.layout.SetGaps(10, 0);
    s.Add(Leaf(30, 10, {{ZotUIStyle_CellNextInRow, false}, {ZotUIStyle_CellColumn, 1}, {ZotUIStyle_CellLastInRow, true}}));
    s.Add(Leaf(100, 10, {{ZotUIStyle_CellColSpan, 2}}));
    s.Lay(100, 20);
    EXPECT_EQ(s.Widths(), (std::vector<int>{60, 30}));
}

TEST(ZotUITableLayout, PinsKeepTheirLengths)
{
    struct Case
    {
        const char* name;
        int width;
        bool proportional;
        int pinned, reference;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"room to spare", 100, false, 60, 0, {60, 40}},
        {"shrunk in proportion above the minimums", 50, false, 60, 0, {40, 10}},
        {"proportional 200 of 800 at 1000", 1000, true, 200, 800, {250, 750}},
        {"never below the minimum", 100, false, 2, 0, {10, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        t.Add(Leaf(10, 10, {Flexible}));
        t.Add(Leaf(10, 10, {Flexible}));
        t.layout.SetColumnWidth(0, c.pinned, c.proportional, c.reference);
        t.Lay(c.width, 10);
        EXPECT_EQ(t.Widths(), c.expected);
    }

    // Pins survive Reset and go with RemoveAll; the minimum lets flexible
    // columns fall to their minimums, pinned pixel columns count at the pin.
    Table t;
    t.Add(Leaf(10, 10, {Flexible}));
    t.Add(Leaf(10, 10, Pixels(30)));
    t.layout.SetColumnWidth(0, 70, false, 0);
    t.layout.SetColumnWidth(1, 50, false, 0);
    EXPECT_EQ(t.layout.GetMinSize(t.C()).Width(), 10 + 50);
    t.layout.Reset();
    t.Lay(200, 10);
    EXPECT_EQ(t.layout.GetColumnWidth(0), 70);
    EXPECT_EQ(t.layout.GetColumnWidth(1), 50);
    t.layout.RemoveAll();
    EXPECT_EQ(t.layout.GetColumnWidth(0), 0);
    t.Lay(200, 10);
    EXPECT_EQ(t.Widths(), (std::vector<int>{170, 30}));
    EXPECT_EQ(t.layout.GetColumnWidth(7), 0);
    t.layout.SetColumnWidth(-1, 5, false, 0); // ignored
}

TEST(ZotUITableLayout, PercentsGrowTheBasisOfMinimumAndPreferredSizes)
{
    const auto pct = [](int v) {
        return std::vector<std::pair<int, CZotUIVariant>>{{ZotUIStyle_CellWidthLengthMode, int(ZotUILength_Percents)},
                                                          {ZotUIStyle_CellWidthLengthValue, v}};
    };
    // 50 % asking 100 and 25 % asking 10: need = 110 x 100 / 75 = 146; the
    // first column would lose most (100 to 73), so every percent column is
    // scaled back by 100 / 73: 100 and 36 x 100 / 73 = 49.
    Table t;
    t.Add(Leaf(100, 10, pct(50)));
    t.Add(Leaf(10, 10, pct(25)));
    ZotSize pref;
    ASSERT_TRUE(t.layout.GetPreferredSize(t.C(), pref));
    EXPECT_EQ(pref.Width(), 149);
    EXPECT_EQ(t.layout.GetMinSize(t.C()).Width(), 149);

    // 50 % beside a by-content column of 40: the percent column grows to 100.
    Table u;
    u.Add(Leaf(60, 10, pct(50)));
    u.Add(Leaf(40, 10));
    EXPECT_EQ(u.layout.GetMinSize(u.C()).Width(), 140);
}

TEST(ZotUITableLayout, HiddenChildrenAndGaps)
{
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "hold place" : "hidden");
        Table t;
        t.layout.SetGaps(5, 0);
        t.Add(Leaf(20, 10, Pixels(20)));
        TestElement* hidden = t.Add(Leaf(20, 10, Pixels(20)));
        t.Add(Leaf(20, 10, Pixels(20)));
        hidden->SetVisible(false);
        hidden->SetProperty(ZotUIStyle_HoldPlace, hold);
        t.Lay(100, 10);
        EXPECT_EQ(t.kids[2]->GetPosition().Left(), hold ? 50 : 25);
        EXPECT_EQ(t.layout.GetMinSize(t.C()).Width(), hold ? 70 : 45);
    }
}

TEST(ZotUITableLayout, PlacingNonFillingChildren)
{
    const std::vector<std::pair<int, CZotUIVariant>> noFill{{ZotUIStyle_CellHorizontalFill, false}};
    // Centred in a 101-pixel cell of a two-column table.
    for (int asked : {50, 51}) {
        SCOPED_TRACE(asked);
        Table t;
        auto props = Pixels(101);
        props.insert(props.end(), noFill.begin(), noFill.end());
        props.push_back({ZotUIStyle_PreferredWidth, asked});
        t.Add(Leaf(asked, 10, props));
        t.Add(Leaf(10, 10, Pixels(10)));
        t.Lay(111, 10);
        const ZotRect r = t.kids[0]->GetPosition();
        EXPECT_EQ(r.Left(), 50 - 25);
        EXPECT_EQ(r.Right(), asked == 50 ? 75 : 76);
    }

    // A single column: aligned against the whole rectangle or the cell.
    struct Case
    {
        int align;
        int left, right;
    };
    const Case cases[] = {{ZotUIHAlign_Center, 75, 125}, {ZotUIHAlign_Left, 5, 55}, {ZotUIHAlign_Right, 150, 193}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        Table t;
        t.Add(Leaf(50, 10,
                   {{ZotUIStyle_CellHorizontalFill, false},
                    {ZotUIStyle_CellHorizontalAlign, c.align},
                    {ZotUIStyle_CellPaddingLeft, 5},
                    {ZotUIStyle_CellPaddingRight, 7},
                    {ZotUIStyle_PreferredWidth, 50},
                    {ZotUIStyle_CellWidthLengthMode, int(ZotUILength_Flexible)}}));
        t.Lay(200, 10);
        EXPECT_EQ(t.kids[0]->GetPosition().Left(), c.left);
        EXPECT_EQ(t.kids[0]->GetPosition().Right(), c.right);
    }

    // Mirrored: column 0 lands at the right.
    Table m;
    m.Add(Leaf(30, 10, Pixels(30)));
    m.Add(Leaf(70, 10, Pixels(70)));
    m.Lay(100, 10, true);
    EXPECT_EQ(m.kids[0]->GetPosition().Left(), 70);
    EXPECT_EQ(m.kids[0]->GetPosition().Right(), 100);
    EXPECT_EQ(m.kids[1]->GetPosition().Left(), 0);
}

// A text of 300 pixels wrapped into lines of 10 pixels' height.
class Wrapping : public TestElement
{
protected:
    bool DoAdjustSize(ZotSize& size) override
    {
        const int w = std::max(size.Width(), 1);
        const int h = (300 + w - 1) / w * 10;
        if (h == size.Height())
            return false;
        size.SetHeight(h);
        return true;
    }
};

TEST(ZotUITableLayout, RowsGrowForWrappedTextOnceTheWidthIsKnown)
{
    Table t;
    CRefCountingPtr<Wrapping> text(new Wrapping);
    text->m_bHasContent = true;
    text->m_szContentMin = ZotSize(10, 10);
    text->m_szContentPreferred = ZotSize(300, 10);
    for (const auto& [id, v] : Pixels(100))
        text->SetProperty(id, v);
    t.Add(static_cast<TestElement*>(text));
    t.Lay(100, 200);
    EXPECT_EQ(text->GetPosition().Height(), 30); // three lines, not the one it asked first
    ZotSize pref;
    t.layout.GetPreferredSize(t.C(), pref);
    EXPECT_EQ(pref.Width(), 100);
    EXPECT_EQ(pref.Height(), 30);

    const std::string dump = kvtest::Printable(t.layout.ToString(t.C()));
    EXPECT_NE(dump.find("100 Pixels"), std::string::npos);
    EXPECT_NE(dump.find("COLSPAN=1"), std::string::npos);
}

} // namespace

// ---- splitters ---------------------------------------------------------------------------------

namespace {

// A tree (column 0), a 4-pixel column splitter (column 1) and a flexible
// document (column 2), as a window's navigator and document area.
struct Split : Table
{
    TestElement* tree;
    TestElement* splitter;
    TestElement* doc;
    CRefCountingPtr<CZotUITableLayout::CSplitterHandler> handler;

    explicit Split(std::vector<std::pair<int, CZotUIVariant>> splitterProps = {}, bool flexibleTree = false)
    {
        std::vector<std::pair<int, CZotUIVariant>> treeProps{{ZotUIStyle_CellPaddingLeft, 2}};
        if (flexibleTree)
            treeProps.push_back(Flexible);
        tree = Add(Leaf(30, 10, treeProps));
        tree->m_szContentPreferred = ZotSize(60, 10);
        auto props = Pixels(4);
        props.push_back({ZotUIStyle_IsColumnSplitter, true});
        props.insert(props.end(), splitterProps.begin(), splitterProps.end());
        splitter = Add(Leaf(4, 10, props));
        doc = Add(Leaf(50, 10, {Flexible}));
        handler = new CZotUITableLayout::CSplitterHandler(&layout, splitter);
        splitter->AddEventListener(ZotUIEvent_Mouse, handler);
        splitter->AddEventListener(ZotUIEvent_Keyboard, handler);
    }
    void Open(int width)
    {
        pane->UpdateLayout(ZotRect(0, 0, width, 10), true);
        Lay(width, 10);
    }
    /** A press and one tracked move by dx, as the splitter element fires them: the step alone. */
    void Drag(int dx)
    {
        CZotUIEvent press(ZotUIEvent_Mouse, false, 4, 1, true);
        splitter->FireEvent(&press);
        ASSERT_TRUE(press.m_bReply);
        CZotUIEvent move(ZotUIEvent_Mouse, false, 2, 0, false);
        move.m_bReply = true;
        move.m_nX = dx;
        splitter->FireEvent(&move);
    }
    bool Key(int code, bool pressed = true)
    {
        CZotUIEvent key(ZotUIEvent_Keyboard, false, 0, 0, pressed);
        key.m_nKeyCode = code;
        return splitter->FireEvent(&key);
    }
};

} // namespace

TEST(ZotUITableSplitter, DragsPinTheControlledNeighbour)
{
    struct Case
    {
        const char* name;
        int width;
        int drag;
        std::vector<int> before, after;
    };
    const Case cases[] = {
        {"+10 with room", 200, 10, {62, 4, 134}, {72, 4, 124}},
        {"-10 with room", 200, -10, {62, 4, 134}, {52, 4, 144}},
        {"-40 stops at the tree's minimum plus padding", 200, -40, {62, 4, 134}, {32, 4, 164}},
        {"+10 when the document can give only 4", 120, 10, {62, 4, 54}, {66, 4, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Split s;
        s.Open(c.width);
        EXPECT_EQ(s.Widths(), c.before);
        s.Drag(c.drag);
        s.Lay(c.width, 10);
        EXPECT_EQ(s.Widths(), c.after);
    }

    // A column squeezed below its minimum jumps back to it when dragged smaller.
    Split squeezed({}, true);
    squeezed.Open(45);
    EXPECT_EQ(squeezed.layout.GetColumnWidth(0), 16);
    squeezed.Drag(-10);
    squeezed.Lay(200, 10);
    EXPECT_EQ(squeezed.layout.GetColumnWidth(0), 32);
}

TEST(ZotUITableSplitter, OnlyALeftPressStartsADragAndOnlyTrackedMovesCount)
{
    Split s;
    s.Open(200);
    struct Case
    {
        int button, payload4;
        bool pressed, reply;
    };
    for (const Case& c : {Case{1, 0, true, true}, Case{1, 0, false, false}, Case{3, 0, true, false},
                          Case{1, 7, true, false}}) {
        CZotUIEvent press(ZotUIEvent_Mouse, false, 4, c.button, c.pressed);
        press.m_nPayload4 = c.payload4;
        s.splitter->FireEvent(&press);
        EXPECT_EQ(press.m_bReply, c.reply) << c.button << " " << c.payload4 << " " << c.pressed;
    }
    CZotUIEvent untracked(ZotUIEvent_Mouse, false, 2, 0, false);
    untracked.m_nX = 30;
    s.splitter->FireEvent(&untracked);
    s.Lay(200, 10);
    EXPECT_EQ(s.layout.GetColumnWidth(0), 62);
}

TEST(ZotUITableSplitter, ArrowKeysRepeatFasterTheLongerTheyAreHeld)
{
    Split s;
    s.Open(100000);
    std::vector<int> steps;
    int width = s.layout.GetColumnWidth(0);
    for (int i = 0; i < 21; ++i) {
        EXPECT_TRUE(s.Key(39));
        s.Lay(100000, 10);
        steps.push_back(s.layout.GetColumnWidth(0) - width);
        width = s.layout.GetColumnWidth(0);
    }
    std::vector<int> expected{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2};
    EXPECT_EQ(steps, expected);
    for (int i = 0; i < 600; ++i)
        s.Key(39);
    s.Lay(100000, 10);
    width = s.layout.GetColumnWidth(0);
    s.Key(37);
    s.Lay(100000, 10);
    EXPECT_EQ(s.layout.GetColumnWidth(0), width - 50);
    // A release starts over at one pixel.
    s.Key(37, false);
    s.Lay(100000, 10);
    EXPECT_EQ(s.layout.GetColumnWidth(0), width - 51);
    // Another key is handled and moves nothing.
    EXPECT_TRUE(s.Key(38));
    s.Lay(100000, 10);
    EXPECT_EQ(s.layout.GetColumnWidth(0), width - 51);
}

TEST(ZotUITableSplitter, ProportionalPinsFollowTheContainer)
{
    Split s({{ZotUIStyle_ProportionalSplitter, true}});
    s.Open(800);
    s.Drag(200 - 62);
    s.Lay(800, 10);
    EXPECT_EQ(s.layout.GetColumnWidth(0), 200);
    s.Lay(1000, 10);
    EXPECT_EQ(s.layout.GetColumnWidth(0), 250);
    s.layout.Reset();
    s.Lay(1000, 10);
    EXPECT_EQ(s.layout.GetColumnWidth(0), 250);
}

TEST(ZotUITableSplitter, SplittersAtTheEdgeOfTheGridMoveNothing)
{
    kvtest::AssertCapture asserts;
    // In the first column: no previous neighbour to shrink.
    Table first;
    TestElement* splitter = first.Add(Leaf(4, 10, {{ZotUIStyle_IsColumnSplitter, true}}));
    first.Add(Leaf(50, 10, {Flexible}));
    first.Lay(100, 10);
    CZotUIEvent move(ZotUIEvent_Mouse, false, 2, 0, false);
    move.m_nX = 2 - 10;
    EXPECT_FALSE(first.layout.OnSplitterNotify(splitter, &move));
    EXPECT_EQ(asserts.Count(u"splitter neighbour inside the grid"), 1);

    // In the last column, controlling its (missing) next neighbour.
    Table last;
    last.Add(Leaf(50, 10, {Flexible}));
    TestElement* end = last.Add(
        Leaf(4, 10, {{ZotUIStyle_IsColumnSplitter, true}, {ZotUIStyle_SplitterControlsNextColRow, true}}));
    last.Lay(100, 10);
    const std::vector<int> before = last.Widths();
    move.m_nX = 2 + 10;
    EXPECT_FALSE(last.layout.OnSplitterNotify(end, &move));
    EXPECT_EQ(asserts.Count(u"splitter neighbour inside the grid"), 2);
    last.Lay(100, 10);
    EXPECT_EQ(last.Widths(), before);

    // Neither a column nor a row splitter; and an element the layout does not know.
    TestElement* plain = last.kids[0];
    EXPECT_FALSE(last.layout.OnSplitterNotify(plain, &move));
    EXPECT_EQ(asserts.Count(u"FALSE"), 1);
    Ptr stranger = Leaf(1, 1);
    EXPECT_FALSE(last.layout.OnSplitterNotify(stranger, &move));
}
