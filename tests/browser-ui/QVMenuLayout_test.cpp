// The hand-drawn menu's items, drawing, column layout and sizing, on the
// headless realisation's fixed metrics: a row of the menu font is 22
// points high, and "Item 1" is 78 points wide.

#include <algorithm>
#include <map>

#include "QVMenuFixture.h"
#include "ui/ScrollView.h"

namespace {

using namespace platform::ui;
using kvtest::QVMenuTest;

/** Counts how often each text is measured. */
class CountingMeasurer : public TextMeasurer
{
public:
    // Only single-line measuring is counted. The sizes are those of the fixed measurer, so the
    // layout comes out the same with or without the counting.
    Size SizeOfText(const Font& font, const std::string& text) const override
    {
        ++counts[text];
        return FixedTextMeasurer().SizeOfText(font, text);
    }
    double LineHeight(const Font& font) const override { return FixedTextMeasurer().LineHeight(font); }
    Size SizeOfWrappedText(const Font& font, const std::string& text, double width) const override
    {
        return FixedTextMeasurer().SizeOfWrappedText(font, text, width);
    }
    // Mutable because the measuring methods are const. The key is the text alone, so a count of 1
    // speaks for one item just where titles are unique.
    mutable std::map<std::string, int> counts;
};

// The pointers lead into list.ops, so they last no longer than the list and break if it grows. The
// order of drawing is kept.
std::vector<const DrawOp*> Ops(const DisplayList& list, DrawOp::Kind kind)
{
    std::vector<const DrawOp*> out;
    for (const DrawOp& op : list.ops)
        if (op.kind == kind)
            out.push_back(&op);
    return out;
}

// Gives the first text operation with exactly this text, or null when nothing drew it; tests use
// the null to show that an item was skipped.
const DrawOp* TextOp(const DisplayList& list, const std::string& text)
{
    for (const DrawOp& op : list.ops)
        if (op.kind == DrawOp::Kind::Text && op.text == text)
            return &op;
    return nullptr;
}

// Corners worked out by halves and differences may differ in the last bits, so they are compared
// with a tolerance and not with ==.
bool Near(Point a, Point b)
{
    return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9;
}

TEST_F(QVMenuTest, ItemsAreCopiesOfThePlatformItems)
{
    Menu platformMenu;
    auto sub = std::make_shared<Menu>("sub");
    sub->AddItem("Inner", "inner:");
    auto parent = platformMenu.AddItem("Parent", "parent:", "p");
    parent->SetSubmenu(sub);
    parent->SetTag(7);
    parent->SetState(kOnState);
    parent->SetRepresentedObject(std::string("represented"));
    parent->SetIndentationLevel(2);
    parent->SetEnabled(false);
    parent->SetToolTip("tip");
    parent->SetView(std::make_shared<View>(Rect(0, 0, 5, 5)));
    auto separator = MenuItem::Separator();
    // The title and the action are set on the separator so that the copy has something to drop.
    separator->SetTitle("not copied");
    separator->SetAction("neither:");
    platformMenu.AddItem(separator);

    QVMenuSplitView split(&platformMenu, nullptr, false);
    auto item = ItemAt(split.nativeMenu(), 0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Title(), "Parent");
    EXPECT_EQ(item->Action(), "parent:");
    EXPECT_EQ(item->KeyEquivalent(), "p");
    EXPECT_EQ(item->Tag(), 7);
    EXPECT_EQ(item->State(), kOnState);
    EXPECT_EQ(std::any_cast<std::string>(item->RepresentedObject()), "represented");
    EXPECT_EQ(item->IndentationLevel(), 2);
    EXPECT_FALSE(item->IsEnabled());
    EXPECT_EQ(item->ToolTip(), "tip");
    EXPECT_FALSE(item->GetView()) << "the custom view is not copied";
    EXPECT_EQ(item->menuView(), &split.nativeMenuView());
    // The submenu is a copy: later changes of the platform menu do not reach it.
    ASSERT_TRUE(item->Submenu());
    EXPECT_NE(item->Submenu(), sub);
    sub->AddItem("Later", "later:");
    sub->ItemAt(0)->SetTitle("Renamed");
    EXPECT_EQ(item->Submenu()->NumberOfItems(), 1u);
    EXPECT_EQ(item->Submenu()->ItemAt(0)->Title(), "Inner");

    auto copiedSeparator = ItemAt(split.nativeMenu(), 1);
    EXPECT_TRUE(copiedSeparator->isSeparatorItem());
    EXPECT_EQ(copiedSeparator->Title(), "");
    EXPECT_EQ(copiedSeparator->Action(), "");
}

TEST_F(QVMenuTest, FortyRowsFillColumnsBelowTheHeightLimit)
{
    // Visible height 500: the limit is 500 - 2 - 4 - 4 = 490, less the
    // scroller's 15, so 21 rows of 22 points fit in a column.
    SetVisibleFrame(Rect(0, 0, 1440, 500));
    auto menu = MakeMenu(40);
    QVMenuSplitView split(menu.get(), nullptr, false);
    // 475 points hold 475 / 22 = 21 whole rows, so the 40 items split into 21 and 19.
    const Size size = split.calcFrameSizeAtPoint({0, 0}, 0);
    EXPECT_EQ(split.columnCount(), 2);
    auto item = [&](std::size_t i) { return ItemAt(split.nativeMenu(), i); };
    const double firstWidth = item(9)->positionRect().Width(); // "Item 10" is the widest of column 0
    EXPECT_EQ(item(0)->positionRect(), Rect(0, 0, firstWidth, 22));
    EXPECT_EQ(item(20)->positionRect(), Rect(0, 440, firstWidth, 22));
    EXPECT_EQ(item(20)->colNumber(), 0);
    // Rows start at 0 again in the next column, one point to the right of the first for the
    // divider.
    EXPECT_EQ(item(21)->positionRect().origin, Point(firstWidth + 1, 0));
    EXPECT_EQ(item(21)->colNumber(), 1);
    EXPECT_EQ(item(39)->positionRect().MinY(), 18 * 22);
    const double secondWidth = item(39)->positionRect().Width();
    // No left panel: the right panel starts 1 point in; 4 points above and below the panels.
    EXPECT_EQ(split.rightView().Frame(), Rect(1, 4, firstWidth + 1 + secondWidth, 21 * 22));
    EXPECT_EQ(split.leftView().Frame().Width(), 0);
    // The width is the 1-point inset, both columns and their divider; the height is 21 * 22 + 8 =
    // 470, set by the fuller column.
    EXPECT_EQ(size, Size(1 + firstWidth + 1 + secondWidth, 21 * 22 + 8));
}

TEST_F(QVMenuTest, AHeightLimitOfZeroKeepsOneColumn)
{
    auto menu = MakeMenu(100);
    QVMenuSplitView split(menu.get(), nullptr, false);
    long widest = 0;
    // A limit of 0 means no limit, so the 100 rows stay in one column 2200 points high, far above
    // the screen's 878. The width of that column comes back in widest.
    const Size size = split.calcMenuSize(split.nativeMenu(), 0, &widest, 0, 0);
    EXPECT_EQ(split.columnCount(), 1);
    EXPECT_EQ(size.height, 100 * 22);
    EXPECT_EQ(size.width, widest);
    EXPECT_EQ(ItemAt(split.nativeMenu(), 99)->positionRect().MinY(), 99 * 22);
}

TEST_F(QVMenuTest, EveryItemIsMeasuredOncePerSizing)
{
    CountingMeasurer counting;
    SetTextMeasurer(&counting);
    auto commands = MakeMenu(3, "Command ");
    auto menu = MakeMenu(50);
    QVMenuSplitView split(menu.get(), commands.get(), true);
    // Drops whatever building the split view measured, so the counts belong to the sizing alone.
    counting.counts.clear();
    split.calcFrameSizeAtPoint({100, 800}, 0x1A);
    // A text that was not measured reads as 0, so the check catches a skipped item as well as one
    // measured twice.
    EXPECT_EQ(counting.counts["Item 1"], 1);
    EXPECT_EQ(counting.counts["Item 50"], 1);
    EXPECT_EQ(counting.counts["Command 2"], 1);
    // The measurer was installed by pointer and counting dies at the end of this body, before
    // TearDown runs, so it is replaced here.
    SetTextMeasurer(&FixedTextMeasurer());
}

TEST_F(QVMenuTest, SearchResultsAndTheSearchStripHaveTheLeastWidth)
{
    SetVisibleFrame(Rect(0, 0, 1440, 200));
    auto menu = MakeMenu(2, "A");
    QVMenuSplitView split(menu.get(), nullptr, true);
    // A narrow menu with a search strip is still 168 points wide.
    const Size plain = split.calcFrameSizeAtPoint({0, 0}, 0);
    // 168 is the 160-point search field with 4 points on either side.
    EXPECT_EQ(plain.width, 168);
    EXPECT_EQ(split.searchView()->Frame(), Rect(0, 0, 168, 32));
    // Two rows make 44, with 4 points below; the 36 above are the 32-point strip and a 4-point
    // margin: 84 in all.
    EXPECT_EQ(plain.height, 2 * 22 + 4 + 36);

    // Twelve results on a screen of 200 points: 198 - 32 - 4 = 162 less 15,
    // 4 points of top margin in the panel, so six rows a column.
    auto results = MakeMenu(12, "R");
    split.updateWithMenu(results.get());
    EXPECT_TRUE(split.showingSearchResults());
    auto first = ItemAt(*split.searchResults(), 0);
    auto later = ItemAt(*split.searchResults(), 6);
    // The first row starts at 4 because the results' top margin lies inside their panel. With it,
    // 147 - 4 = 143 points hold six rows.
    EXPECT_EQ(first->positionRect(), Rect(0, 4, 168, 22));
    EXPECT_EQ(later->colNumber(), 1);
    // The least width applies to the first column; a later one takes the width of its titles.
    EXPECT_LT(later->positionRect().Width(), 168);
    EXPECT_EQ(split.columnCount(), 2);
    // A full first column and a shorter second: as tall as the first column's bottom.
    EXPECT_EQ(split.rightView().Frame().Height(), 4 + 6 * 22);
    EXPECT_EQ(split.rightView().Frame().MinY(), 32);
}

TEST_F(QVMenuTest, PanelsArePaintedByWhatTheyHold)
{
    struct Case
    {
        const char* name;
        int commands;
        int items;
        // A negative value skips the check, for the cases where the left panel decides the
        // position.
        double rightX;
        int roundedFills; // the whole frame as one rounded rectangle
        // Null where no rounded fill is expected, because the name is then not looked up.
        const char* colour;
    };
    const Case cases[] = {
        {"no commands", 0, 3, 1, 1, "whiteColor"},
        {"empty main menu", 2, 0, -1, 1, "controlBackgroundColor"},
        {"both panels", 2, 3, -1, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto commands = MakeMenu(c.commands, "Command ");
        auto menu = MakeMenu(c.items);
        auto window = QVMenu::createWithNSMenu(menu.get(), commands.get(), false);
        ASSERT_NE(window->createMenuWithPoint({100, 700}), Size());
        QVMenuSplitView& split = window->splitView();
        if (c.rightX >= 0)
        {
            EXPECT_EQ(split.rightView().Frame().MinX(), c.rightX);
        }
        if (c.items == 0)
        {
            EXPECT_EQ(split.rightView().Frame().size, Size());
        }
        window->showMenu();
        window->Display();
        int rounded = 0;
        // More than five segments tells a rounded outline from a plain rectangle, and the bounds
        // tell it from a rounded fill of one panel.
        for (const DrawOp* op : Ops(window->LastDisplay(), DrawOp::Kind::Fill))
            if (op->view == &split && op->path.Segments().size() > 5 &&
                op->path.Bounds() == Rect(Point{}, split.Frame().size))
            {
                ++rounded;
                EXPECT_EQ(op->color, *Color::Named(c.colour));
            }
        EXPECT_EQ(rounded, c.roundedFills);
        if (c.roundedFills == 0)
        {
            // The right panel in white 0.95, the divider at the left panel's width.
            bool grey = false, divider = false;
            const double d = split.leftView().Frame().Width();
            for (const DrawOp* op : Ops(window->LastDisplay(), DrawOp::Kind::Fill))
            {
                grey = grey || (op->view == &split && op->color == Color::Rgba(0.95, 0.95, 0.95, 1));
                divider = divider || (op->view == &split && op->path.Bounds().MinX() == d &&
                                      op->path.Bounds().Width() == 1 && op->color == *Color::Named("windowFrameColor"));
            }
            EXPECT_TRUE(grey);
            EXPECT_TRUE(divider);
        }
    }
}

TEST_F(QVMenuTest, TheActiveItemIsDrawnOnTheGradientAndASubmenuGetsItsTriangle)
{
    auto menu = MakeMenu(3);
    auto sub = MakeMenu(2, "Sub ");
    menu->ItemAt(1)->SetSubmenu(sub);
    auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
    ASSERT_NE(window->createMenuWithPoint({100, 700}), Size());
    QVMenuSplitView& split = window->splitView();
    auto active = ItemAt(split.nativeMenu(), 0);
    split.setActiveItem(active);
    EXPECT_TRUE(active->isHighlighted());
    window->showMenu();
    window->Display();
    const DisplayList& list = window->LastDisplay();

    const auto gradients = Ops(list, DrawOp::Kind::Gradient);
    // Only the active row has a gradient, so one is expected for three rows. Its blue runs from
    // full opacity to 204 / 255 = 0.8.
    ASSERT_EQ(gradients.size(), 1u);
    const Color blue = Color::Rgba(43 / 255.0, 81 / 255.0, 244 / 255.0, 1.0);
    EXPECT_EQ(gradients[0]->gradient.colors, (std::vector<Color>{blue, blue.WithAlpha(204 / 255.0)}));
    EXPECT_EQ(gradients[0]->angle, 270);
    EXPECT_EQ(gradients[0]->rect, active->positionRect());
    ASSERT_NE(TextOp(list, "Item 1"), nullptr);
    EXPECT_EQ(TextOp(list, "Item 1")->color, Color::White());
    EXPECT_EQ(TextOp(list, "Item 3")->color, Color::Black());

    // The triangle: 6 wide, 9 high, its tip 2 points inside the key-equivalent
    // rectangle, whose right edge is 11 points inside the item.
    const Rect r = ItemAt(split.nativeMenu(), 1)->positionRect();
    // For a row of 22 points the corners lie at T + 6.5, T + 11 and T + 15.5, from R - 8 to the
    // tip at R - 2.
    const double R = r.MaxX() - 11, T = r.MinY(), H = r.Height();
    const Point corners[3] = {{R - 8, T + (H - 9) / 2}, {R - 2, T + H / 2}, {R - 8, T + (H + 9) / 2}};
    int triangles = 0;
    for (const DrawOp* op : Ops(list, DrawOp::Kind::Fill))
    {
        const auto& s = op->path.Segments();
        // A filled triangle is a move, two lines and a close. Comparing the corners in drawing
        // order leaves out other four-segment paths.
        if (s.size() == 4 && s[3].element == BezierPath::Element::Close && Near(s[0].points[0], corners[0]) &&
            Near(s[1].points[0], corners[1]) && Near(s[2].points[0], corners[2]))
            ++triangles;
    }
    EXPECT_EQ(triangles, 1);
}

TEST_F(QVMenuTest, DividersAreFilledEvenForItemsOutsideTheDirtyRectangle)
{
    SetVisibleFrame(Rect(0, 0, 1440, 200)); // seven rows a column
    auto menu = MakeMenu(8);
    // The untitled item becomes index 8, the second row of the second column after Item 8.
    menu->AddItem(std::make_shared<MenuItem>(""));
    QVMenuSplitView split(menu.get(), nullptr, false);
    split.calcFrameSizeAtPoint({0, 0}, 0);
    QVMenuView& view = split.nativeMenuView();
    auto first = ItemAt(split.nativeMenu(), 0);
    auto next = ItemAt(split.nativeMenu(), 7);
    ASSERT_EQ(next->colNumber(), 1);

    DisplayList list;
    GraphicsContext ctx(list);
    // Drawing goes to the context on top of the stack, so a pushed one sends it into list without
    // a window. A push without its pop would leave the stack pointing at a context that is gone.
    GraphicsContext::Push(ctx);
    view.drawMenu(split.nativeMenu(), first->positionRect());
    GraphicsContext::Pop();
    EXPECT_NE(TextOp(list, "Item 1"), nullptr);
    EXPECT_EQ(TextOp(list, "Item 8"), nullptr) << "outside the dirty rectangle";
    int dividers = 0;
    for (const DrawOp* op : Ops(list, DrawOp::Kind::Fill))
        if (op->color == *Color::Named("windowFrameColor") && op->path.Bounds().MinX() == first->positionRect().MaxX() &&
            op->path.Bounds().Width() == 1)
            ++dividers;
    // One boundary between two columns gives one divider. It is drawn although the item to its
    // right lies outside the rectangle given to drawMenu.
    EXPECT_EQ(dividers, 1);

    // An empty title keeps its row: it is drawn as a single space.
    auto blank = ItemAt(split.nativeMenu(), 8);
    DisplayList blankList;
    GraphicsContext blankCtx(blankList);
    GraphicsContext::Push(blankCtx);
    view.drawItem(blank, blank->positionRect());
    GraphicsContext::Pop();
    EXPECT_NE(TextOp(blankList, " "), nullptr);
    EXPECT_EQ(blank->positionRect().Height(), 22);

    // The divider and the room below the last item hit nothing.
    EXPECT_EQ(view.menuHitTest({first->positionRect().MaxX(), 5}), nullptr);
    // The second column has two rows and the first has seven, so the point lies inside the view's
    // height but below the last item.
    EXPECT_EQ(view.menuHitTest({next->positionRect().MidX(), blank->positionRect().MaxY() + 1}), nullptr);
    EXPECT_EQ(view.menuHitTest({next->positionRect().MidX(), next->positionRect().MidY()}), next);
}

TEST_F(QVMenuTest, IndentationMovesImageAndTitle)
{
    auto image = std::make_shared<Image>(Size{16, 16});
    std::map<int, Rect> titles, images;
    for (int level : {0, 2})
    {
        auto item = QVMenuItem::createWithMenuView(nullptr);
        item->SetTitle("Indented");
        item->SetImage(image);
        item->SetIndentationLevel(level);
        auto cell = QVMenuItemCell::createWithMenuItem(item);
        cell->CalcSize();
        const Rect bounds(0, 0, 300, 22);
        titles[level] = cell->TitleRectForBounds(bounds);
        images[level] = cell->ImageRectForBounds(bounds);
        DisplayList list;
        GraphicsContext ctx(list);
        GraphicsContext::Push(ctx);
        View view;
        cell->DrawInteriorWithFrame(bounds, view);
        GraphicsContext::Pop();
        const auto drawn = Ops(list, DrawOp::Kind::Image);
        ASSERT_EQ(drawn.size(), 1u);
        // The 16-point image in a 22-point row starts at (22 - 16) / 2 = 3.
        EXPECT_EQ(drawn[0]->rect, Rect(images[level].MinX(), 3, 16, 16)) << "centred in the row";
    }
    // Two levels of 10 points each. Image and title move by the same amount, so the gap between
    // them stays.
    EXPECT_EQ(titles[2].MinX() - titles[0].MinX(), 20);
    EXPECT_EQ(images[2].MinX() - images[0].MinX(), 20);
}

TEST_F(QVMenuTest, TheSearchFieldSitsOnTheAnchorsSide)
{
    auto menu = MakeMenu(3);
    for (unsigned align : {0x1Au, 0x19u})
    {
        SCOPED_TRACE(align);
        auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, true);
        ASSERT_NE(window->createMenuWithRectOrPoint(Rect(), {700, 700}, align, nullptr, 0), Size());
        QVMenuSearchField* field = window->splitView().searchControl();
        ASSERT_NE(field, nullptr);
        EXPECT_FALSE(field->IsHidden());
        const double width = window->splitView().searchView()->Frame().Width();
        // Either way 4 points are left on the chosen side: x is 4 at the left, and at the right
        // width - 164 + 160 ends 4 points short of the edge.
        EXPECT_EQ(field->Frame(), (align & kQVMenuAlignRight) ? Rect(4, 5, 160, 22) : Rect(width - 164, 5, 160, 22));
    }
}

} // namespace
