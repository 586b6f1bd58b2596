// Scroll views as GTK scrolled windows and table and outline views as GTK
// tree views over the model's rows: the tree asks the model only for the
// rows it shows, clicks and typing go through the model, and the widgets
// follow its scroll position, selection and editing.

#include <gtk/gtk.h>

#include <map>
#include <set>

#include "GtkFixture.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Puts table, outline and scroll views in real GTK windows, drives them with xdotool or through
// the model, and compares the model's state with the widgets and, in places, with the pixels of a
// screenshot. Input arrives through the event loop, so a test waits with RunUntil for the model to
// react and calls realiser().Sync() where it then reads a widget that must have caught up. The
// data sources and the delegate record what they are asked and told, and the tests read those
// records. Views count y upwards from the window's bottom and screenshots downwards, hence the
// many "height - y" conversions.
class GtkListsTest : public kvtest::GtkTest
{
protected:
    GtkWidget* WidgetOf(const View& v) { return gtk::ControlWidget(realiser(), v); }

    // The widget kept for a table is a container, and the tree view sits inside a scrolled window
    // among its children. Gives null when the table has no widget or no such child, so callers
    // assert the result before using it.
    GtkTreeView* TreeOf(const TableView& t)
    {
        GtkWidget* holder = WidgetOf(t);
        if (holder == nullptr)
            return nullptr;
        // The list is a fresh allocation but the widgets in it still belong to the container: only
        // the list is freed.
        GList* children = gtk_container_get_children(GTK_CONTAINER(holder));
        GtkTreeView* tree = nullptr;
        for (GList* l = children; l != nullptr; l = l->next)
            if (GTK_IS_SCROLLED_WINDOW(l->data) && GTK_IS_TREE_VIEW(gtk_bin_get_child(GTK_BIN(l->data))))
                tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(l->data)));
        g_list_free(children);
        return tree;
    }

    // The cell editor is a direct child of the same container, beside the scrolled window. The
    // table must already have its widget when this is called.
    GtkEntry* EditorOf(const TableView& t)
    {
        GList* children = gtk_container_get_children(GTK_CONTAINER(WidgetOf(t)));
        GtkEntry* entry = nullptr;
        for (GList* l = children; l != nullptr; l = l->next)
            if (GTK_IS_ENTRY(l->data))
                entry = GTK_ENTRY(l->data);
        g_list_free(children);
        return entry;
    }

    // Converts from the view to its window, then to the x and y strings that xdotool takes. The
    // view must be in a window.
    std::vector<std::string> At(const View& v, Point inView)
    {
        return XPoint(*v.GetWindow(), v.ConvertPointToView(inView, nullptr));
    }
    // The pointer is moved first, and --sync waits for it to arrive, so that the press lands on
    // the intended row. A count of 2 sends two clicks 60 ms apart, which arrive as a double click.
    void Click(const View& v, Point inView, int count = 1)
    {
        const std::vector<std::string> at = At(v, inView);
        Xdotool({"mousemove", "--sync", at[0], at[1]});
        Xdotool({"click", "--repeat", std::to_string(count), "--delay", "60", "1"});
    }
};

/** Rows "Row 0" ... in one column, counting what it is asked. */
class Rows : public TableDataSource
{
public:
    explicit Rows(long n) : n_(n) {}
    long NumberOfRows(TableView&) override { return n_; }
    std::any ObjectValue(TableView&, TableColumn*, long row) override
    {
        // A set, so asking again for the same row adds nothing: its size is the number of
        // different rows asked for, however often they are redrawn.
        asked.insert(row);
        // An edited row answers with its new text from then on. Both branches give a std::string,
        // so the std::any holds that type and never a char pointer.
        auto it = edited.find(row);
        return it != edited.end() ? it->second : "Row " + std::to_string(row);
    }
    void SetObjectValue(TableView&, const std::any& value, TableColumn*, long row) override
    {
        // Edits must arrive as std::string; any other type makes any_cast throw std::bad_any_cast.
        edited[row] = std::any_cast<std::string>(value);
    }
    std::set<long> asked;
    std::map<long, std::string> edited;

private:
    long n_;
};

// Keeps the ends of editing in the order they came, so a test can wait for the first one and then
// check the row, the key that ended it and the text.
class EndWatcher : public TableDelegate
{
public:
    void TextDidEndEditing(TableView&, TableColumn*, long row, TextMovement m, const std::string& text) override
    {
        ended.push_back({row, m, text});
    }
    struct End
    {
        long row;
        TextMovement movement;
        std::string text;
    };
    std::vector<End> ended;
};

// A table in a scroll view with everything it needs to live. The table is given the addresses of
// the source and delegate members, so a copy of this struct would still be wired to the first
// one's members.
struct TableWindow
{
    explicit TableWindow(long rows) : w(Rect(150, 150, 320, 220), kWindowTitled), source(rows)
    {
        scroll = std::make_shared<ScrollView>(Rect(10, 10, 300, 200));
        scroll->SetHasVerticalScroller(true);
        table = std::make_shared<TableView>(Rect(0, 0, 280, 200));
        auto column = std::make_shared<TableColumn>("name");
        // Narrower than the 280 wide table on purpose of layout: with the scroll view at x 10 the
        // column ends near x 260, which leaves bare ground from x 270 on for the ground test to
        // look at.
        column->SetWidth(250);
        table->AddTableColumn(column);
        table->SetDelegate(&delegate);
        table->SetDataSource(&source);
        scroll->SetDocumentView(table);
        w.ContentView()->AddSubview(scroll);
    }
    Window w;
    Rows source;
    EndWatcher delegate;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<TableView> table;
};

TEST_F(GtkListsTest, TreeAsksOnlyForShownRowsAndFollowsTheScrollPosition)
{
    TableWindow t(5000);
    ShowAndWait(t.w);
    GtkTreeView* tree = TreeOf(*t.table);
    ASSERT_NE(tree, nullptr);
    // A null iterator means the top level: the tree knows of all 5000 rows, although it has asked
    // for the values of only a few.
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(tree), nullptr), 5000);
    // That something does not happen cannot be waited for as a condition, so the loop runs for a
    // fixed time in which surplus requests would show up.
    RunFor(std::chrono::milliseconds(300));
    // About a screenful of rows is asked for, never the whole table.
    EXPECT_TRUE(t.source.asked.count(0));
    EXPECT_LE(t.source.asked.size(), 30u);

    // Scrolled by the model: the tree shows (and asks for) the rows the clip view shows.
    t.source.asked.clear();
    t.table->ScrollRowToVisible(3000);
    const auto [first, count] = t.table->VisibleRows();
    // Far fewer than 100 rows fit in the view, so with row 3000 visible the first visible row lies
    // above 2900.
    ASSERT_GT(first, 2900);
    EXPECT_TRUE(RunUntil([&] { return t.source.asked.count(first) != 0 && t.source.asked.count(3000) != 0; }));
    RunFor(std::chrono::milliseconds(200));
    EXPECT_LE(t.source.asked.size(), 30u);
    // Both paths are allocated for the caller, who frees them. One row of tolerance allows for a
    // row cut by the upper edge.
    GtkTreePath *start = nullptr, *end = nullptr;
    ASSERT_TRUE(gtk_tree_view_get_visible_range(tree, &start, &end));
    EXPECT_NEAR(gtk_tree_path_get_indices(start)[0], first, 1);
    gtk_tree_path_free(start);
    gtk_tree_path_free(end);
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(WidgetOf(*t.scroll)));
    EXPECT_NEAR(gtk_adjustment_get_value(v), t.scroll->DocumentVisibleRect().MinY(), 1);
}

TEST_F(GtkListsTest, ClickSelectsAndDoubleClickEditsUntilReturn)
{
    TableWindow t(50);
    ShowAndWait(t.w);
    GtkTreeView* tree = TreeOf(*t.table);
    ASSERT_NE(tree, nullptr);

    // The distance from one row's top to the next. The middle of row n is at pitch * n + pitch /
    // 2, so row 3 is clicked 3.5 pitches down and row 5 at 5.5.
    const double pitch = t.table->RowHeight() + t.table->IntercellSpacing().height;
    Click(*t.table, Point{60, pitch * 3 + pitch / 2});
    ASSERT_TRUE(RunUntil([&] { return t.table->SelectedRow() == 3; }));
    realiser().Sync();
    GtkTreePath* p3 = gtk_tree_path_new_from_indices(3, -1);
    EXPECT_TRUE(gtk_tree_selection_path_is_selected(gtk_tree_view_get_selection(tree), p3));
    gtk_tree_path_free(p3);
    // Together with the check of path 3 above, a count of one shows that no other row is selected.
    EXPECT_EQ(gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tree)), 1);

    // The selected row under the pointer where GTK drew it: the highlight is there.
    RunFor(std::chrono::milliseconds(200));
    const kvtest::Screenshot shot = TakeScreenshot(t.w, "selected");
    const Rect row3 = t.table->ConvertRectToView(t.table->RectOfRow(3), nullptr);
    const Rect row6 = t.table->ConvertRectToView(t.table->RectOfRow(6), nullptr);
    const int height = static_cast<int>(t.w.ContentRect().Height());
    // Both pixels are taken at x 200, so they differ only by their row's background: row 3 is
    // selected and row 6 has not been clicked.
    EXPECT_NE(shot.At(200, height - static_cast<int>(row3.MidY())), shot.At(200, height - static_cast<int>(row6.MidY())));

    Click(*t.table, Point{60, pitch * 5 + pitch / 2}, 2);
    ASSERT_TRUE(RunUntil([&] { return t.table->EditedRow() == 5; }));
    realiser().Sync();
    GtkEntry* editor = EditorOf(*t.table);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(editor)));
    EXPECT_STREQ(gtk_entry_get_text(editor), "Row 5");
    Xdotool({"type", "--delay", "30", "Renamed"});
    // Nothing clears "Row 5" before the typing, so this holds only if the editor opens with its
    // whole text selected and the first letter replaces it.
    ASSERT_TRUE(RunUntil([&] { return std::string(gtk_entry_get_text(editor)) == "Renamed"; }));
    Xdotool({"key", "Return"});
    ASSERT_TRUE(RunUntil([&] { return !t.delegate.ended.empty(); }));
    EXPECT_EQ(t.delegate.ended[0].row, 5);
    EXPECT_EQ(t.delegate.ended[0].movement, TextMovement::Return);
    EXPECT_EQ(t.source.edited[5], "Renamed");
    realiser().Sync();
    // The entry outlives the edit and is merely hidden, which is why the pointer found earlier can
    // still be read here.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(editor)));
}

// The table's ground is the list's colour over all its area, not only
// behind its rows; a scroller over a longer document shows a slider.
TEST_F(GtkListsTest, TableGroundFillsItsAreaAndTheScrollerShowsASlider)
{
    // Three rows leave ground uncovered below them; fifty are taller than the view and give the
    // scroller something to do.
    for (const long rows : {3L, 50L})
    {
        SCOPED_TRACE(rows);
        TableWindow t(rows);
        ShowAndWait(t.w);
        RunFor(std::chrono::milliseconds(300));
        const kvtest::Screenshot shot = TakeScreenshot(t.w, "rows" + std::to_string(rows));
        const int height = static_cast<int>(t.w.ContentRect().Height());
        ClipView* clip = t.scroll->ContentView();
        const Rect table = clip->ConvertRectToView(clip->Bounds(), nullptr);
        const Rect row0 = t.table->ConvertRectToView(t.table->RectOfRow(0), nullptr);
        // The ground behind the first row, right of its text.
        const std::uint32_t ground = shot.At(static_cast<int>(row0.MinX()) + 200, height - static_cast<int>(row0.MidY()));
        // Pixels are 0xRRGGBB, so this reads the red part: the ground has to be nearly white.
        EXPECT_GT((ground >> 16) & 0xFF, 0xF0u) << shot.path;
        // One pixel is left off at each side so that the edges of the clip view do not count as
        // strangers to the ground.
        const int x0 = static_cast<int>(table.MinX()) + 1, x1 = static_cast<int>(table.MaxX()) - 1;
        const int top = height - static_cast<int>(table.MaxY()) + 1, bottom = height - static_cast<int>(table.MinY()) - 1;
        if (rows == 3)
        {
            // Below the rows, and right of the column, the same ground.
            const int below = height - static_cast<int>(t.table->ConvertRectToView(t.table->RectOfRow(2), nullptr).MinY()) + 2;
            // Row 2 is the last of the three. Its MinY is its lower edge, as window y runs up, and
            // "below" starts two pixels under it.
            EXPECT_EQ(shot.CountUnlike(ground, x0, below, x1, bottom, 2), 0u) << shot.path;
            EXPECT_EQ(shot.CountUnlike(ground, 270, top, x1, below, 2), 0u) << shot.path;
        }
        else
        {
            // The scroller's strip right of the table: a slider stands out from its trough at the top.
            const Rect scroll = t.scroll->ConvertRectToView(t.scroll->Bounds(), nullptr);
            const int s0 = static_cast<int>(table.MaxX()) + 1, s1 = static_cast<int>(scroll.MaxX()) - 1;
            const int sTop = height - static_cast<int>(scroll.MaxY()) + 1, sBottom = height - static_cast<int>(scroll.MinY()) - 1;
            // Without a strip between the clip view and the scroll view's right edge, the samples
            // below would say nothing about a scroller.
            ASSERT_GT(s1 - s0, 4);
            // The table is not scrolled, so the slider rests at the top and a point near the
            // bottom shows the bare trough.
            const std::uint32_t trough = shot.At((s0 + s1) / 2, sBottom - 4);
            const int mid = (s0 + s1) / 2;
            // The sampled area is one pixel wide and covers the upper half of the strip, so the
            // count is a height: the slider must stand out over at least 21 pixels.
            const std::size_t slider = shot.CountUnlike(trough, mid, sTop, mid + 1, (sTop + sBottom) / 2, 8);
            EXPECT_GT(slider, 20u) << shot.path;
        }
    }
}

/** A small tree: folders with leaves, one object per item. */
class Tree : public OutlineDataSource
{
public:
    struct Node
    {
        std::string name;
        std::vector<std::shared_ptr<Node>> children;
    };
    // Gives Logins and Notes three children each, then Deep under "Logins 0" and Trash at the top:
    // three rows when all is closed.
    Tree()
    {
        root = std::make_shared<Node>();
        for (const char* folder : {"Logins", "Notes"})
        {
            auto f = std::make_shared<Node>(Node{folder, {}});
            for (int i = 0; i < 3; ++i)
                f->children.push_back(std::make_shared<Node>(Node{std::string(folder) + " " + std::to_string(i), {}}));
            root->children.push_back(f);
        }
        // A third level under "Logins 0", and a leaf at the top.
        root->children[0]->children[0]->children.push_back(std::make_shared<Node>(Node{"Deep", {}}));
        root->children.push_back(std::make_shared<Node>(Node{"Trash", {}}));
    }
    // A null item stands for the invisible root, so the top level is answered by the same code as
    // any folder. The cast relies on items being Nodes, which holds for those handed out by Child.
    Node& Of(const OutlineItem& item) { return item ? *static_cast<Node*>(item.get()) : *root; }
    long NumberOfChildren(OutlineView&, const OutlineItem& item) override
    {
        return static_cast<long>(Of(item).children.size());
    }
    // Returns the stored pointer, not a new object, so an item keeps its identity between calls.
    // An index out of range throws from at().
    OutlineItem Child(OutlineView&, long index, const OutlineItem& item) override
    {
        return Of(item).children.at(static_cast<std::size_t>(index));
    }
    bool IsItemExpandable(OutlineView&, const OutlineItem& item) override { return !Of(item).children.empty(); }
    std::any ObjectValue(OutlineView&, TableColumn*, const OutlineItem& item) override { return Of(item).name; }
    std::shared_ptr<Node> root;
};

TEST_F(GtkListsTest, OutlineShowsItsRowsIndentedAndFollowsExpansion)
{
    Window w(Rect(150, 150, 300, 200), kWindowTitled);
    auto outline = std::make_shared<OutlineView>(Rect(0, 0, 300, 200));
    auto column = std::make_shared<TableColumn>("name");
    column->SetWidth(280);
    outline->AddTableColumn(column);
    Tree tree;
    outline->SetOutlineDataSource(&tree);
    w.ContentView()->AddSubview(outline);
    ShowAndWait(w);
    GtkTreeView* view = TreeOf(*outline);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(view), nullptr), 3);

    // Logins, Logins 0, Deep, Logins 1, Logins 2, Notes, Trash.
    ASSERT_TRUE(outline->ExpandItem(outline->ItemAtRow(0)));
    // Row 1 is "Logins 0" only because Logins was opened first; before that it was Notes.
    ASSERT_TRUE(outline->ExpandItem(outline->ItemAtRow(1)));
    realiser().Sync();
    // The open rows all count as top-level nodes: GTK's model is a flat list, and the level of a
    // row shows only in how far it is indented.
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(view), nullptr), 7);
    RunFor(std::chrono::milliseconds(300));
    const kvtest::Screenshot shot = TakeScreenshot(w, "outline");

    // The first ink of a row, from x on: a leaf's is its text's, a folder's its triangle's.
    auto firstInk = [&](long row, int from = 0) {
        const Rect r = outline->ConvertRectToView(outline->RectOfRow(row), nullptr);
        // MaxY is the row's upper edge in the window, so subtracting it from the height gives the
        // first line of the row in the picture.
        const int y0 = static_cast<int>(w.ContentRect().Height() - r.MaxY()), y1 = y0 + static_cast<int>(r.Height());
        // Tests one column of pixels at a time from left to right, without the row's first and
        // last lines, where a neighbour could show. Gives -1 when the row has no ink.
        for (int x = from; x < static_cast<int>(r.MaxX()) - 8; ++x)
            if (shot.CountDark(x, y0 + 1, x + 1, y1 - 1) != 0)
                return x;
        return -1;
    };
    // Leaves at levels 0, 1 and 2: their texts start one indentation further each.
    const int indent = static_cast<int>(outline->IndentationPerLevel());
    const int trash = firstInk(6), logins1 = firstInk(3), deep = firstInk(2);
    ASSERT_GE(trash, 0) << shot.path;
    EXPECT_NEAR(logins1 - trash, indent, 2) << shot.path;
    EXPECT_NEAR(deep - logins1, indent, 2) << shot.path;
    // A folder's triangle stands where the model takes its clicks, its text where a leaf's of its level does.
    for (long row : {0L, 1L})
    {
        SCOPED_TRACE(row);
        const Rect r = outline->RectOfRow(row);
        const Rect triangle = outline->ConvertRectToView(
            Rect(outline->RectOfColumn(0).MinX() + double(outline->LevelForRow(row) * indent), r.MinY(),
                 OutlineView::kDisclosureWidth, r.Height()),
            nullptr);
        const int mark = firstInk(row);
        EXPECT_GE(mark, static_cast<int>(triangle.MinX()));
        EXPECT_LT(mark, static_cast<int>(triangle.MaxX()));
        // The search starts past the triangle, so it finds the text. Row 0 is compared with Trash,
        // also at level 0, and row 1 with "Logins 1", also at level 1.
        EXPECT_NEAR(firstInk(row, static_cast<int>(triangle.MaxX())), row == 0 ? trash : logins1, 2);
    }
}

TEST_F(GtkListsTest, WheelOverAViewThatFitsScrollsTheOuterOne)
{
    Window w(Rect(150, 150, 300, 300), kWindowTitled);
    auto outer = std::make_shared<ScrollView>(Rect(0, 0, 300, 300));
    outer->SetHasVerticalScroller(true);
    auto doc = std::make_shared<View>(Rect(0, 0, 280, 1200));
    // Flipped, y 0 is the top: the inner view at y 20 is in sight at the start, and scrolling down
    // raises MinY from 0.
    doc->SetFlipped(true);
    outer->SetDocumentView(doc);
    auto inner = std::make_shared<ScrollView>(Rect(20, 20, 200, 100));
    inner->SetHasVerticalScroller(true);
    inner->SetAutohidesScrollers(true);
    // 60 high in a view of 100, so the inner view has nowhere to scroll.
    inner->SetDocumentView(std::make_shared<View>(Rect(0, 0, 180, 60)));
    doc->AddSubview(inner);
    w.ContentView()->AddSubview(outer);
    ShowAndWait(w);

    GtkWidget* innerWidget = WidgetOf(*inner);
    GtkWidget* outerWidget = WidgetOf(*outer);
    ASSERT_TRUE(innerWidget != nullptr && GTK_IS_SCROLLED_WINDOW(innerWidget));
    ASSERT_TRUE(outerWidget != nullptr && GTK_IS_SCROLLED_WINDOW(outerWidget));
    GtkPolicyType h, v;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(innerWidget), &h, &v);
    EXPECT_NE(v, GTK_POLICY_ALWAYS) << "a view that fits hides its scroller";
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(outerWidget), &h, &v);
    EXPECT_EQ(v, GTK_POLICY_ALWAYS);

    const std::vector<std::string> at = XPoint(w, inner->ConvertPointToView(Point{100, 50}, nullptr));
    Xdotool({"mousemove", "--sync", at[0], at[1]});
    // Button 5 is a notch of the wheel downwards. The distance per notch is not fixed here, so the
    // test only waits for the outer view to have moved.
    Xdotool({"click", "--repeat", "3", "--delay", "50", "5"});
    ASSERT_TRUE(RunUntil([&] { return outer->DocumentVisibleRect().MinY() > 0; }));
    EXPECT_EQ(inner->DocumentVisibleRect().MinY(), 0);
    realiser().Sync();
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(outerWidget));
    EXPECT_NEAR(gtk_adjustment_get_value(adj), outer->DocumentVisibleRect().MinY(), 1);
    // The upper bound is the extent of the document, 1200 high, and not that of the 300 high view.
    EXPECT_GT(gtk_adjustment_get_upper(adj), 1100);
}

} // namespace

namespace {

/** The small tree, whose rows drag out as file names and take drops of them. */
class DragTree : public Tree
{
public:
    // Each row travels as a path made from its name: "Logins 1" becomes "/tmp/Logins 1". No such
    // file has to exist, as only the names are compared.
    bool WriteItems(OutlineView&, const std::vector<OutlineItem>& items, Pasteboard& pb) override
    {
        std::vector<std::string> names;
        for (const OutlineItem& i : items)
            names.push_back("/tmp/" + Of(i).name);
        pb.DeclareTypes({kFilenamesPboardType});
        return pb.SetFilenames(names);
    }
    unsigned ValidateDrop(OutlineView&, const DraggingInfo&, const OutlineItem& item, long index) override
    {
        // Overwritten at each call, so it ends as the last place proposed. "Notes@-1" is a drop
        // onto Notes itself, with no position among its children.
        target = Of(item).name + "@" + std::to_string(index);
        return kDragOperationCopy;
    }
    bool AcceptDrop(OutlineView&, const DraggingInfo& info, const OutlineItem&, long) override
    {
        // A pasteboard without file names leaves an empty list, which the test tells apart from a
        // drop that brought the row.
        dropped = info.pasteboard->Filenames().value_or(std::vector<std::string>{});
        return true;
    }
    std::string target;
    std::vector<std::string> dropped;
};

// Each window has its own tree, so what the target received is read from its tree and cannot be
// mixed up with the source's.
struct OutlineWindow
{
    explicit OutlineWindow(Rect frame) : w(frame, kWindowTitled)
    {
        outline = std::make_shared<OutlineView>(Rect(0, 0, frame.Width(), frame.Height()));
        auto column = std::make_shared<TableColumn>("name");
        column->SetWidth(frame.Width() - 20);
        outline->AddTableColumn(column);
        outline->SetOutlineDataSource(&tree);
        outline->RegisterForDraggedTypes({kFilenamesPboardType});
        w.ContentView()->AddSubview(outline);
    }
    Window w;
    DragTree tree;
    std::shared_ptr<OutlineView> outline;
};

} // namespace

TEST_F(GtkListsTest, RowDraggedWithThePointerArrivesInAnotherWindowsOutline)
{
    OutlineWindow from(Rect(100, 300, 260, 200));
    OutlineWindow to(Rect(500, 300, 260, 200));
    ShowAndWait(to.w);
    ShowAndWait(from.w); // the key window: its first press reaches the outline
    ASSERT_TRUE(from.outline->ExpandItem(from.outline->ItemAtRow(0)));
    const double pitch = from.outline->RowHeight() + from.outline->IntercellSpacing().height;
    const std::vector<std::string> start = At(*from.outline, Point{80, pitch * 2 + pitch / 2}); // "Logins 1"
    // This outline stays closed, so its row 1 is Notes; in the source, row 1 is "Logins 0" once
    // Logins is open.
    const std::vector<std::string> end = At(*to.outline, Point{80, pitch + pitch / 2});         // onto "Notes"
    Xdotool({"mousemove", "--sync", start[0], start[1]});
    Xdotool({"mousedown", "1"});
    // The selection shows that the press has been handled before the pointer starts to move.
    ASSERT_TRUE(RunUntil([&] { return from.outline->SelectedRow() == 2; }));
    // Moved in steps, as a hand does, first past the threshold, then over the other window.
    const int x0 = std::stoi(start[0]), y0 = std::stoi(start[1]), x1 = std::stoi(end[0]), y1 = std::stoi(end[1]);
    // Multiplying before dividing makes step 8 land exactly on the end point. With 400 pixels
    // between the two points, each step is 50.
    for (int step = 1; step <= 8; ++step)
        Xdotool({"mousemove", "--sync", std::to_string(x0 + (x1 - x0) * step / 8), std::to_string(y0 + (y1 - y0) * step / 8)});
    ASSERT_TRUE(RunUntil([&] { return from.outline->IsDraggingRows(); }));
    // The button is held until the other window has agreed to a copy; let go earlier, the drop
    // could come before the target had accepted it.
    ASSERT_TRUE(RunUntil([&] { return from.outline->DragOperationNow() == kDragOperationCopy; }));
    Xdotool({"mouseup", "1"});
    ASSERT_TRUE(RunUntil([&] { return !from.outline->IsDraggingRows(); }));
    EXPECT_EQ(from.outline->LastDragResult(), kDragOperationCopy);
    EXPECT_EQ(to.tree.target, "Notes@-1");
    EXPECT_EQ(to.tree.dropped, (std::vector<std::string>{"/tmp/Logins 1"}));
}
