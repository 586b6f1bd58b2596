/*
 * Drives outlines and tables with mouse and key events sent through the application, then compares
 * the state of the view with what its data source and delegate noted. TreeSource serves a Node
 * tree and counts the questions it gets, OutlineLog records callbacks and answers by its flags,
 * and OutlineWindow joins both to an outline that scrolls in a window. An item is known by its
 * pointer and not by its name, so the tree has to keep its nodes for expansion and selection to
 * last. Drags pass through the shared kDragPboard, whose content outlives a single drag. Accounts
 * and Cents cover the flat table with formatted values.
 */
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

namespace {

// The shared pointer to a node is itself the item the outline holds, so one node stays one item
// for as long as it exists.
struct Node
{
    std::string name;
    std::vector<std::shared_ptr<Node>> children;
    bool expandable = false;
};

// The root has no name and is not shown as a row. MakeTree(3, 2) gives "item 0" to "item 2", each
// with leaves such as "item 0.0" and "item 0.1". Top items are expandable even with no children.
std::shared_ptr<Node> MakeTree(int roots, int children)
{
    auto root = std::make_shared<Node>();
    for (int i = 0; i < roots; ++i)
    {
        auto n = std::make_shared<Node>();
        n->name = "item " + std::to_string(i);
        n->expandable = true;
        for (int j = 0; j < children; ++j)
            n->children.push_back(std::make_shared<Node>(Node{n->name + "." + std::to_string(j), {}, false}));
        root->children.push_back(n);
    }
    return root;
}

// Serves a tree and counts what it was asked.
class TreeSource : public OutlineDataSource
{
public:
    explicit TreeSource(std::shared_ptr<Node> root) : root_(std::move(root)) {}
    // A null item stands for the root. The cast holds because Child hands out nothing but Node
    // pointers.
    Node& Of(const OutlineItem& item) { return item ? *static_cast<Node*>(item.get()) : *root_; }

    long NumberOfChildren(OutlineView&, const OutlineItem& item) override
    {
        // The name is part of the key, so the root, whose name is empty, is counted under "count "
        // with the trailing blank.
        ++asked["count " + Of(item).name];
        return static_cast<long>(Of(item).children.size());
    }
    OutlineItem Child(OutlineView&, long index, const OutlineItem& item) override
    {
        ++asked["child"];
        // Returns the stored pointer, not a copy of the node, or the outline would see a new item
        // at each call. An index out of range throws.
        return Of(item).children.at(static_cast<std::size_t>(index));
    }
    bool IsItemExpandable(OutlineView&, const OutlineItem& item) override
    {
        ++asked["expandable"];
        return Of(item).expandable;
    }
    std::any ObjectValue(OutlineView&, TableColumn*, const OutlineItem& item) override
    {
        ++asked["value"];
        return Of(item).name;
    }
    void SetObjectValue(OutlineView&, const std::any& v, TableColumn*, const OutlineItem& item) override
    {
        // Throws if the outline passes anything but a std::string.
        Of(item).name = std::any_cast<std::string>(v);
        ++asked["set"];
    }
    bool WriteItems(OutlineView&, const std::vector<OutlineItem>& items, Pasteboard& pb) override
    {
        // Refuses before the pasteboard is touched.
        if (refuseDrag)
            return false;
        std::vector<std::string> paths;
        for (const OutlineItem& i : items)
            paths.push_back("/tmp/" + Of(i).name);
        // The type is declared first, and then the names are set under it.
        pb.DeclareTypes({kFilenamesPboardType});
        return pb.SetFilenames(paths);
    }
    unsigned ValidateDrop(OutlineView&, const DraggingInfo& info, const OutlineItem& item, long index) override
    {
        // Noted before the files are looked at, so an entry proves that the outline asked,
        // whatever the answer. The root shows as an empty name, as in "@2".
        validated.push_back(Of(item).name + "@" + std::to_string(index));
        auto files = info.pasteboard->Filenames();
        // Offers both operations and leaves it to the outline to narrow them by the mask of the
        // drag's source.
        return files && !files->empty() ? kDragOperationCopy | kDragOperationMove : kDragOperationNone;
    }
    bool AcceptDrop(OutlineView&, const DraggingInfo& info, const OutlineItem& item, long index) override
    {
        // A pasteboard without file names counts as an empty list, so nothing is inserted.
        const std::vector<std::string> files = info.pasteboard->Filenames().value_or(std::vector<std::string>{});
        // An index of -1 means a drop onto the item itself; max turns it into 0, the front of its
        // children.
        for (const std::string& f : files)
            Of(item).children.insert(Of(item).children.begin() + std::max(0L, index),
                                     std::make_shared<Node>(Node{f, {}, false}));
        return true;
    }

    // Tests replace this to serve new nodes and read it to see what a drop or an edit changed.
    std::shared_ptr<Node> root_;
    std::map<std::string, int> asked;
    std::vector<std::string> validated;
    bool refuseDrag = false;
};

// Its notes come in the order of the calls, which lets a test check that "will" comes before
// "did". The two flags switch on behaviour that a test asks for.
class OutlineLog : public OutlineDelegate
{
public:
    void ItemWillExpand(OutlineView&, const OutlineItem&) override { log.push_back("will expand"); }
    void ItemDidExpand(OutlineView&, const OutlineItem&) override { log.push_back("did expand"); }
    void ItemWillCollapse(OutlineView&, const OutlineItem&) override { log.push_back("will collapse"); }
    void ItemDidCollapse(OutlineView&, const OutlineItem&) override { log.push_back("did collapse"); }
    void SelectionDidChange(OutlineView&) override { log.push_back("selection"); }
    // Only top-level rows are groups, and only while the flag is set.
    bool IsGroupItem(OutlineView& o, const OutlineItem& item) override { return o.LevelForItem(item) == 0 && groups; }
    // One group row in the proposal turns all of it down: with {1, 2} selected, a proposal of {0}
    // gives {1, 2} back.
    std::set<long> SelectionForProposedSelection(OutlineView& o, const std::set<long>& current,
                                                 const std::set<long>& proposed) override
    {
        // Group rows are never selected: a proposal of one keeps what is there.
        for (long r : proposed)
            if (IsGroupItem(o, o.ItemAtRow(r)))
                return current;
        return proposed;
    }
    // Empty text is refused, which keeps the editor open.
    bool TextShouldEndEditing(OutlineView&, const std::string& text) override { return !text.empty(); }
    bool DoCommandBySelector(OutlineView& o, const Selector& sel) override
    {
        // Escape arrives under this selector. Returning false leaves the key to the outline, which
        // then cancels the edit in its own way.
        if (sel != "complete:" || !abortOnEscape)
            return false;
        // Closes the editor without a call to TextDidEndEditing; returning true then tells the
        // outline that the key has been dealt with.
        o.AbortEditing();
        return true;
    }
    // Needs a real item, as the pointer is used unchecked. Name and text are copied, so the entry
    // stays valid after the editor closes.
    void TextDidEndEditing(OutlineView& o, TableColumn*, const OutlineItem& item, TextMovement m,
                           const std::string& text) override
    {
        ended.push_back({static_cast<Node*>(item.get())->name, m, text});
        (void)o;
    }
    struct Ended
    {
        std::string name;
        TextMovement movement;
        std::string text;
        bool operator==(const Ended&) const = default;
    };
    std::vector<std::string> log;
    std::vector<Ended> ended;
    bool groups = false;
    bool abortOnEscape = false;
};

// An outline of one column in a scroll view of a window.
class OutlineWindow
{
public:
    // The default height of 100 shows at most six rows, which matters to the tests that count
    // questions. Tests that click further down pass 200.
    explicit OutlineWindow(std::shared_ptr<Node> tree, double height = 100)
        : w(Rect(100, 100, 220, height), kWindowTitled), source(std::move(tree))
    {
        scroll->SetHasVerticalScroller(true);
        scroll->SetAutohidesScrollers(true);
        auto column = std::make_shared<TableColumn>("name");
        column->SetWidth(180);
        outline->AddTableColumn(column);
        scroll->SetDocumentView(outline);
        w.SetContentView(scroll);
        outline->SetOutlineDelegate(&delegate);
        outline->SetOutlineDataSource(&source);
        w.MakeKeyAndOrderFront();
    }
    /** A point of the window in the middle of a row (the outline's flipped coordinates). */
    Point RowPoint(long row, double fraction = 0.5) const
    {
        // The coordinates are flipped, so a small fraction lies near the row's upper edge and one
        // near 1 at its lower edge. The result is in window coordinates; SendMouse needs it taken
        // through ConvertPointToScreen first.
        const Rect r = outline->RectOfRow(row);
        return outline->ConvertPointToView({40, r.MinY() + r.Height() * fraction}, nullptr);
    }
    Window w;
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>();
    std::shared_ptr<OutlineView> outline = std::make_shared<OutlineView>();
    TreeSource source;
    OutlineLog delegate;
};

} // namespace

TEST_F(UiTest, OutlineAsksOnlyForWhatItShowsAndKeepsOneObjectPerItem)
{
    OutlineWindow ow(MakeTree(100, 3));
    OutlineView& o = *ow.outline;
    EXPECT_EQ(o.NumberOfRows(), 100);
    // Loading asks for the root's children, nothing else.
    EXPECT_EQ(ow.source.asked, (std::map<std::string, int>{{"count ", 1}, {"child", 100}}));

    ow.w.Display();
    const auto [first, count] = o.VisibleRows();
    EXPECT_EQ(first, 0);
    EXPECT_LE(count, 6);
    // The outline has one column, so one value is fetched for each visible row.
    EXPECT_EQ(ow.source.asked["value"], count);
    EXPECT_EQ(ow.source.asked["expandable"], count);
    // Uses count() because operator[] would insert the key it looks for.
    EXPECT_EQ(ow.source.asked.count("count item 0"), 0u);

    // The same object for one item, from the data source's own.
    const OutlineItem second = o.ItemAtRow(1);
    // Compares pointers: the row's item is the very node of the tree.
    EXPECT_EQ(second, ow.source.root_->children[1]);
    EXPECT_EQ(o.ItemAtRow(1).get(), second.get());
    EXPECT_EQ(o.RowForItem(second), 1);

    // Expanding asks for that item's children; the selection follows its item.
    o.SelectRowIndexes({2}, false);
    // Drops the entry made by the selection above, so that what follows comes from the expansion
    // alone.
    ow.delegate.log.clear();
    EXPECT_TRUE(o.ExpandItem(second));
    EXPECT_EQ(ow.delegate.log, (std::vector<std::string>{"will expand", "did expand"}));
    EXPECT_EQ(ow.source.asked["count item 1"], 1);
    EXPECT_EQ(o.NumberOfRows(), 103);
    EXPECT_EQ(o.LevelForRow(2), 1);
    EXPECT_EQ(o.ParentForItem(o.ItemAtRow(2)), second);
    // The three children of row 1 push the selected item from row 2 to row 5.
    EXPECT_EQ(o.SelectedRow(), 5);
    // Row 2 is now "item 1.0", which the source calls not expandable.
    EXPECT_FALSE(o.ExpandItem(o.ItemAtRow(2)));   // a leaf

    // A reload keeps expansion and selection as long as the objects are the same.
    o.ReloadData();
    EXPECT_TRUE(o.IsItemExpanded(second));
    EXPECT_EQ(o.SelectedRow(), 5);
    EXPECT_TRUE(o.CollapseItem(second));
    EXPECT_EQ(ow.delegate.log.back(), "did collapse");
    EXPECT_EQ(o.NumberOfRows(), 100);
    // Collapsing takes the three rows away again, and the selection follows its item from 5 back
    // to 2.
    EXPECT_EQ(o.SelectedRow(), 2);

    // New objects for the same names are new items: nothing is kept.
    o.ExpandItem(second);
    // The names are the same but the pointers are not. The variable second still keeps its old
    // node alive, so no new node can share its address.
    ow.source.root_ = MakeTree(100, 3);
    ow.delegate.log.clear();
    o.ReloadData();
    EXPECT_EQ(o.NumberOfRows(), 100);
    EXPECT_EQ(o.SelectedRow(), -1);
    // Losing the selection is reported, while the lost expansion is not: no collapse callbacks
    // come from a reload.
    EXPECT_EQ(ow.delegate.log, (std::vector<std::string>{"selection"}));

    // Scrolling down asks for the rows that come into view only.
    ow.source.asked.clear();
    // Puts the top of row 50 at the top of the view, far from the rows drawn before.
    ow.scroll->ScrollToPoint({0, o.RectOfRow(50).MinY()});
    ow.w.Display();
    EXPECT_LE(ow.source.asked["value"], 7);
    EXPECT_GT(ow.source.asked["value"], 0);
}

TEST_F(UiTest, OutlineSelectionGoesThroughProposalsAndSkipsGroupRows)
{
    OutlineWindow ow(MakeTree(3, 2), 200);
    OutlineView& o = *ow.outline;
    // The rows are now item 0, 0.0, 0.1, item 1 and item 2, so rows 0, 3 and 4 are the groups.
    o.ExpandItem(o.ItemAtRow(0));
    o.SetAllowsMultipleSelection(true);
    ow.delegate.groups = true;   // the three top items are groups
    ow.delegate.log.clear();

    struct Click
    {
        long row;
        ModifierFlags flags;
        std::set<long> want;
    };
    // The steps build on each other: each click starts from the selection the one before it left.
    // Shift extends from row 1 to row 2, and Command then takes row 1 out of {1, 2}.
    const Click clicks[] = {
        {1, 0, {1}},
        {2, kShiftKeyMask, {1, 2}},
        {0, 0, {1, 2}},            // a group: the proposal is turned down
        {1, kCommandKeyMask, {2}}, // toggled off
    };
    for (const Click& c : clicks)
    {
        // The release is sent as well, because a press inside a selection of several rows may
        // change it only at that point.
        app().SendMouse(EventType::LeftMouseDown, ow.w.ConvertPointToScreen(ow.RowPoint(c.row)), 1, c.flags);
        app().SendMouse(EventType::LeftMouseUp, ow.w.ConvertPointToScreen(ow.RowPoint(c.row)), 1, c.flags);
        EXPECT_EQ(o.SelectedRowIndexes(), c.want) << c.row;
        // The clicked row is set even where the selection was turned down.
        EXPECT_EQ(o.ClickedRow(), c.row);
    }
    // Four clicks but three changes: the click on the group left the selection as it was.
    EXPECT_EQ(std::count(ow.delegate.log.begin(), ow.delegate.log.end(), "selection"), 3);

    // Arrows move the selection; Right and Left expand and collapse.
    ow.delegate.groups = false;
    // From row 2 the next row is 3, a top item that can be selected now that groups are off.
    app().SendKey("", kKeyCodeDownArrow);
    EXPECT_EQ(o.SelectedRowIndexes(), (std::set<long>{3}));
    app().SendKey("", kKeyCodeRightArrow);
    EXPECT_TRUE(o.IsItemExpanded(o.ItemAtRow(3)));
    // Collapsing puts item 2 back at row 4, which the triangle click below counts on.
    app().SendKey("", kKeyCodeLeftArrow);
    EXPECT_FALSE(o.IsItemExpanded(o.ItemAtRow(3)));

    // The disclosure triangle toggles without selecting.
    const Rect row4 = o.RectOfRow(4);
    // The triangle sits to the left of the cell, so 7 points before the cell's edge hits it and
    // misses the text.
    const Point triangle = o.ConvertPointToView({o.FrameOfCell(0, 4).MinX() - 7, row4.MidY()}, nullptr);
    app().SendMouse(EventType::LeftMouseDown, ow.w.ConvertPointToScreen(triangle));
    EXPECT_TRUE(o.IsItemExpanded(o.ItemAtRow(4)));
    // The rows that appear are below row 4, so the selected row keeps its number.
    EXPECT_EQ(o.SelectedRowIndexes(), (std::set<long>{3}));
}

TEST_F(UiTest, HomeEndAndTypedTextMoveTheOutlinesSelection)
{
    auto root = std::make_shared<Node>();
    for (const char* name : {"apple", "Banana", "blueberry", "cherry", "Bread"})
        root->children.push_back(std::make_shared<Node>(Node{name, {}, false}));
    OutlineWindow ow(root, 200);
    OutlineView& o = *ow.outline;
    ow.w.MakeFirstResponder(&o);
    // Starts in the middle, so that both End and Home have to move the selection.
    o.SelectRowIndexes({2}, false);

    struct Key
    {
        const char* characters;
        unsigned short keyCode;
        double pauseBefore; // seconds
        const char* selected;
    };
    // The steps run in sequence. "b" from apple finds Banana, and "l" half a second later makes it
    // "bl" and finds blueberry. After 1.5 s "b" begins anew below row 2, passes cherry and finds
    // Bread. A "b" again after 0.2 s wraps round to Banana.
    const Key keys[] = {
        {"", kKeyCodeEnd, 0, "Bread"},
        {"", kKeyCodeHome, 0, "apple"},
        {"b", 0, 0, "Banana"},         // the next row that starts so, whatever its case
        {"l", 0, 0.5, "blueberry"},    // the text grows while the keys come quickly
        {"b", 0, 1.5, "Bread"},        // after a pause a new search, past the selected row
        {"b", 0, 0.2, "Banana"},       // the same letter again steps on, round to the top
        {"z", 0, 1.5, "Banana"},       // nothing starts so: the selection stays
        {"C", 0, 1.5, "cherry"},
        {" ", 0, 1.5, "cherry"},       // a blank starts no search
    };
    for (const Key& k : keys)
    {
        SCOPED_TRACE(std::string(k.characters) + "/" + std::to_string(k.keyCode) + " -> " + k.selected);
        // The pause is turned into whole milliseconds, 0.5 becoming 500, and passes on the
        // fixture's clock before the key is sent.
        clock.Advance(std::chrono::milliseconds(static_cast<int>(k.pauseBefore * 1000)));
        app().SendKey(k.characters, k.keyCode);
        // Stops the test here on failure, since the next line needs a selected row.
        ASSERT_EQ(o.NumberOfSelectedRows(), 1);
        EXPECT_EQ(ow.source.Of(o.ItemAtRow(o.SelectedRow())).name, k.selected);
    }
    // Keys with the command or control key are commands, never searched for.
    app().SendKey("a", 0, kControlKeyMask);
    // A search for "a" could have found apple, so staying on cherry shows that none was made.
    EXPECT_EQ(ow.source.Of(o.ItemAtRow(o.SelectedRow())).name, "cherry");
}

TEST_F(UiTest, InPlaceEditingEndsWithATextMovement)
{
    struct Case
    {
        const char* name;
        std::function<void()> end;
        TextMovement movement;
        bool kept;
    };
    // The window is made anew for each case, after the lambdas are built. The click case therefore
    // reaches it through this pointer, which must be set before end() runs.
    OutlineWindow* current = nullptr;
    const Case cases[] = {
        {"return", [] { App().SendKey("\r", kKeyCodeReturn); }, TextMovement::Return, true},
        {"tab", [] { App().SendKey("\t", kKeyCodeTab); }, TextMovement::Tab, true},
        {"backtab", [] { App().SendKey("\t", kKeyCodeTab, kShiftKeyMask); }, TextMovement::Backtab, true},
        {"escape", [] { App().SendKey("\x1b", kKeyCodeEscape); }, TextMovement::Cancel, false},
        {"click elsewhere",
         [&] { App().SendMouse(EventType::LeftMouseDown, current->w.ConvertPointToScreen(current->RowPoint(2))); },
         TextMovement::Other, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh window for each case keeps ended at one entry and the name at "item 1".
        OutlineWindow ow(MakeTree(4, 0));
        current = &ow;
        OutlineView& o = *ow.outline;
        // A double click on a selected, editable row starts editing with the text selected.
        const Point at = ow.w.ConvertPointToScreen(ow.RowPoint(1));
        // The first press and release select the row; the second pair, sent with a click count of
        // 2, opens the editor.
        app().SendMouse(EventType::LeftMouseDown, at, 1);
        app().SendMouse(EventType::LeftMouseUp, at, 1);
        app().SendMouse(EventType::LeftMouseDown, at, 2);
        app().SendMouse(EventType::LeftMouseUp, at, 2);
        ASSERT_EQ(o.EditedRow(), 1);
        FieldEditor* editor = o.CurrentEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Text(), "item 1");
        // All six characters of "item 1" are selected, so the typed text replaces them.
        EXPECT_EQ(editor->SelectionLength(), 6u);
        EXPECT_TRUE(o.EditingFrame().Intersects(o.RectOfRow(1)));
        // The text has bytes outside ASCII, which must come back from the editor unchanged.
        app().TypeText("R\xC3\xA9sum\xC3\xA9");
        c.end();
        EXPECT_EQ(o.EditedRow(), -1);
        EXPECT_EQ(o.LastTextMovement(), c.movement);
        ASSERT_EQ(ow.delegate.ended.size(), 1u);
        EXPECT_EQ(ow.delegate.ended[0].movement, c.movement);
        // A cancelled edit is still reported to the delegate, but with empty text, and the source
        // keeps the old name.
        EXPECT_EQ(ow.delegate.ended[0].text, c.kept ? "R\xC3\xA9sum\xC3\xA9" : "");
        EXPECT_EQ(ow.source.root_->children[1]->name, c.kept ? "R\xC3\xA9sum\xC3\xA9" : "item 1");
        // The keyboard goes back to the outline, so arrow keys work again after an edit.
        EXPECT_EQ(ow.w.FirstResponder(), &o);
    }

    // The delegate may keep the editor open, or take Escape itself.
    OutlineWindow ow(MakeTree(2, 0));
    OutlineView& o = *ow.outline;
    ASSERT_TRUE(o.EditItem(o.ItemAtRow(0), true));
    // The editor opened with its text selected, so one Delete empties it. Return is then refused
    // by TextShouldEndEditing and row 0 stays in edit.
    app().SendKey("\x7f", kKeyCodeDelete);
    app().SendKey("\r", kKeyCodeReturn);
    EXPECT_EQ(o.EditedRow(), 0);
    EXPECT_TRUE(ow.delegate.ended.empty());
    ow.delegate.abortOnEscape = true;
    app().SendKey("\x1b", kKeyCodeEscape);
    EXPECT_EQ(o.EditedRow(), -1);
    // Differs from the "escape" case above, where the outline cancels and reports it: an abort by
    // the delegate reports nothing.
    EXPECT_TRUE(ow.delegate.ended.empty());
    EXPECT_EQ(ow.source.asked["set"], 0);
}

TEST_F(UiTest, RowsDragOutAsFileNamesAndDropWhereValidated)
{
    OutlineWindow from(MakeTree(3, 0));
    OutlineWindow to(MakeTree(2, 2));
    to.outline->ExpandItem(to.outline->ItemAtRow(0));   // rows: item 0, 0.0, 0.1, item 1
    from.outline->SetDraggingSourceOperationMask(kDragOperationMove, true);

    // Not registered for file names: refused without asking the data source.
    EXPECT_EQ(DragRowsBetween(*from.outline, {0}, *to.outline, to.RowPoint(0)), kDragOperationNone);
    EXPECT_TRUE(to.source.validated.empty());

    to.outline->RegisterForDraggedTypes({kFilenamesPboardType});
    struct Case
    {
        long row;
        double fraction;
        std::string target; // parent@index as validated
    };
    // The middle of a row targets the item itself, with index -1, and the parts near its edges
    // target a gap between rows. The lower edge of row 3 is the gap after both top items, hence
    // "@2".
    const Case cases[] = {
        {3, 0.5, "item 1@-1"},   // onto an item
        {1, 0.1, "item 0@0"},    // above a child
        {3, 0.9, "@2"},          // below the last top item: into the root
        {0, 0.9, "item 0@0"},    // below an expanded item: its first child
    };
    // Every drop changes the target's tree, but the outline is not reloaded, so the row numbers
    // above hold for all four cases.
    for (const Case& c : cases)
    {
        to.source.validated.clear();
        EXPECT_EQ(DragRowsBetween(*from.outline, {2}, *to.outline, to.RowPoint(c.row, c.fraction)),
                  kDragOperationMove);
        ASSERT_FALSE(to.source.validated.empty());
        // The first question of this drag is compared, as the list was cleared just before.
        EXPECT_EQ(to.source.validated.front(), c.target) << c.row << " " << c.fraction;
    }
    // Put there by the first case: row 2 of the source was dropped onto item 1, and its index of
    // -1 became 0.
    EXPECT_EQ(to.source.root_->children[1]->children.at(0)->name, "/tmp/item 2");
    EXPECT_EQ(Pasteboard::WithName(kDragPboard).Filenames(), (std::vector<std::string>{"/tmp/item 2"}));

    // The source's mask limits the operation; a refused write leaves nothing to drop.
    from.outline->SetDraggingSourceOperationMask(kDragOperationLink, true);
    // The target allows copy and move and the source offers link alone, so no operation is common
    // to both.
    EXPECT_EQ(DragRowsBetween(*from.outline, {0}, *to.outline, to.RowPoint(0)), kDragOperationNone);
    from.outline->SetDraggingSourceOperationMask(kDragOperationEvery, true);
    from.source.refuseDrag = true;
    // Earlier drags left file names on this pasteboard, so the empty type list below shows that a
    // refused write clears those too.
    EXPECT_FALSE(from.outline->WriteItemsForDrag({from.outline->ItemAtRow(0)}, Pasteboard::WithName(kDragPboard)));
    EXPECT_TRUE(Pasteboard::WithName(kDragPboard).Types().empty());
}

TEST_F(UiTest, PressingAndMovingARowDragsItToAnotherWindowsOutline)
{
    OutlineWindow from(MakeTree(3, 0));
    OutlineWindow to(MakeTree(2, 0));
    // The first window ends at x = 320, so the two do not overlap and a point belongs to one of
    // them at most.
    to.w.SetFrameOrigin({400, 100});
    from.w.MakeKeyAndOrderFront();
    from.outline->SetAllowsMultipleSelection(true);
    from.outline->SetDraggingSourceOperationMask(kDragOperationMove | kDragOperationCopy, true);
    to.outline->RegisterForDraggedTypes({kFilenamesPboardType});
    const auto screen = [](OutlineWindow& ow, long row) { return ow.w.ConvertPointToScreen(ow.RowPoint(row)); };

    // Within the threshold the press stays a click: nothing is written.
    const long before = Pasteboard::WithName(kDragPboard).ChangeCount();
    // The offset stays one point short of the threshold.
    Point p = screen(from, 1);
    app().SendMouse(EventType::LeftMouseDown, p);
    app().SendMouse(EventType::LeftMouseDragged, {p.x + TableView::kDragThreshold - 1, p.y});
    EXPECT_FALSE(from.outline->IsDraggingRows());
    app().SendMouse(EventType::LeftMouseUp, {p.x + 1, p.y});
    // The change count would have moved if the press had written anything.
    EXPECT_EQ(Pasteboard::WithName(kDragPboard).ChangeCount(), before);
    EXPECT_EQ(from.outline->SelectedRowIndexes(), (std::set<long>{1}));
    // A press on one row of several selected narrows the selection only when released without a drag.
    from.outline->SelectRowIndexes({0, 2}, false);
    // Narrowing at the press would make it impossible to drag several rows, so the outline waits
    // to see whether a drag follows.
    app().SendMouse(EventType::LeftMouseDown, screen(from, 2));
    EXPECT_EQ(from.outline->SelectedRowIndexes(), (std::set<long>{0, 2}));
    app().SendMouse(EventType::LeftMouseUp, screen(from, 2));
    EXPECT_EQ(from.outline->SelectedRowIndexes(), (std::set<long>{2}));

    // Past it the selected rows are written; over the other outline it offers the validated operation.
    from.outline->SelectRowIndexes({0, 2}, false);
    p = screen(from, 2);
    app().SendMouse(EventType::LeftMouseDown, p); // a plain press keeps the selection it lands in
    // 20 points are past the threshold but still inside the source window.
    app().SendMouse(EventType::LeftMouseDragged, {p.x, p.y + 20});
    EXPECT_TRUE(from.outline->IsDraggingRows());
    EXPECT_EQ(from.outline->DragOperationNow(), kDragOperationNone); // still over its own window, not registered
    app().SendMouse(EventType::LeftMouseDragged, screen(to, 1));
    // Both the source's mask and the target's answer hold copy and move, so both remain.
    EXPECT_EQ(from.outline->DragOperationNow(), kDragOperationMove | kDragOperationCopy);
    app().SendMouse(EventType::LeftMouseUp, screen(to, 1));
    EXPECT_FALSE(from.outline->IsDraggingRows());
    EXPECT_EQ(from.outline->LastDragResult(), kDragOperationMove | kDragOperationCopy);
    // The rows come in ascending order and can still be read after the drag is over.
    EXPECT_EQ(from.outline->DraggedRows(), (std::vector<long>{0, 2}));
    EXPECT_EQ(Pasteboard::WithName(kDragPboard).Filenames(), (std::vector<std::string>{"/tmp/item 0", "/tmp/item 2"}));
    // After a drag the release does not narrow the selection to the pressed row, as it did for the
    // plain click above.
    EXPECT_EQ(from.outline->SelectedRowIndexes(), (std::set<long>{0, 2}));
    EXPECT_EQ(to.source.root_->children[1]->children.size(), 2u);
    EXPECT_EQ(to.source.validated.back(), "item 1@-1");

    // Dropped where nothing takes it, or refused by the source: no operation, nothing arrives.
    struct Case
    {
        bool refuse;
        Point at;
    };
    // The first point lies outside both windows. The second is over an outline that would take the
    // files, but there the source refuses to write them.
    const Case cases[] = {{false, {900, 700}}, {true, screen(to, 0)}};
    for (const Case& c : cases)
    {
        from.source.refuseDrag = c.refuse;
        to.source.validated.clear();
        p = screen(from, 0);
        app().SendMouse(EventType::LeftMouseDown, p);
        app().SendMouse(EventType::LeftMouseDragged, c.at);
        // Without a written pasteboard no drag begins, even though the mouse moved far enough.
        EXPECT_EQ(from.outline->IsDraggingRows(), !c.refuse);
        app().SendMouse(EventType::LeftMouseUp, c.at);
        EXPECT_EQ(from.outline->LastDragResult(), kDragOperationNone);
        EXPECT_TRUE(to.source.validated.empty());
        EXPECT_TRUE(to.source.root_->children[0]->children.empty());
    }
}

namespace {

// A table of accounts: a name and an amount shown through a formatter.
class Accounts : public TableDataSource, public TableDelegate
{
public:
    long NumberOfRows(TableView&) override { return static_cast<long>(rows.size()); }
    std::any ObjectValue(TableView&, TableColumn* c, long row) override
    {
        // Noted so that a test can tell whether a value was fetched at all; row counts are not
        // recorded.
        asked.push_back(row);
        const auto& [name, cents] = rows.at(static_cast<std::size_t>(row));
        // Both sides are wrapped in std::any because a string and a long have no common type for
        // the conditional operator.
        return c->Identifier() == "name" ? std::any(name) : std::any(cents);
    }
    void SetObjectValue(TableView&, const std::any& v, TableColumn* c, long row) override
    {
        // Only amounts are stored; a new name is ignored. The cast wants exactly a long, which is
        // what Cents produces.
        if (c->Identifier() == "amount")
            rows.at(static_cast<std::size_t>(row)).second = std::any_cast<long>(v);
    }
    void WillDisplayCell(TableView&, TextFieldCell& cell, TableColumn*, long row) override
    {
        // Sets the colour for either sign, so a red left on the cell by another row cannot carry
        // over.
        cell.SetTextColor(rows.at(static_cast<std::size_t>(row)).second < 0 ? Color::Rgba(1, 0, 0) : Color::Black());
    }
    // Amounts are whole cents: -120000 is shown as -1200.00.
    std::vector<std::pair<std::string, long>> rows{{"rent", -120000}, {"salary", 250050}, {"tea", -350}};
    std::vector<long> asked;
};

class Cents : public Formatter
{
public:
    std::string StringForObjectValue(const std::any& v) const override
    {
        // The pointer form of any_cast gives null for another type instead of throwing, and the
        // cell then shows an empty text.
        const long* c = std::any_cast<long>(&v);
        if (c == nullptr)
            return {};
        char buf[64];
        // The sign is written apart from the digits, since both quotient and remainder of a
        // negative number would carry one. -350 gives "-", 3 and 50, so "-3.50".
        std::snprintf(buf, sizeof buf, "%s%ld.%02ld", *c < 0 ? "-" : "", std::labs(*c) / 100, std::labs(*c) % 100);
        return buf;
    }
    bool GetObjectValue(const std::string& s, std::any& v, std::string& error) const override
    {
        long units = 0, cents = 0;
        char extra = 0;
        // Exactly two fields must be read. "12" gives one, and "12.25x" or "12.255" give three
        // because the last %c catches what follows, so these are all rejected.
        if (std::sscanf(s.c_str(), "%ld.%2ld%c", &units, &cents, &extra) != 2)
        {
            error = "not an amount";
            return false;
        }
        v = units * 100 + (units < 0 ? -cents : cents);
        return true;
    }
};

} // namespace

TEST_F(UiTest, TableCellsDrawThroughFormatterAndDelegate)
{
    // The exact sizes and text widths below rest on these metrics.
    UseFixedMetrics();
    Window w(Rect(0, 0, 300, 200), kWindowTitled);
    auto table = std::make_shared<TableView>();
    auto name = std::make_shared<TableColumn>("name");
    auto amount = std::make_shared<TableColumn>("amount");
    amount->DataCell()->SetFormatter(std::make_shared<Cents>());
    table->AddTableColumn(name);
    table->AddTableColumn(amount);
    w.ContentView()->AddSubview(table);
    Accounts accounts;
    table->SetDelegate(&accounts);
    table->SetDataSource(&accounts);
    // Setting up the table fetches no values; they are asked for when it draws.
    EXPECT_TRUE(accounts.asked.empty());
    // Three rows in 57 points are 19 each, so y = 20 falls in row 1 and y = 60 lies below the last
    // row. Two equal columns in 206 are 103 each, so x = 150 is in the second.
    EXPECT_EQ(table->Frame().size, (Size{206, 57}));
    EXPECT_EQ(table->RowAtPoint({10, 20}), 1);
    EXPECT_EQ(table->ColumnAtPoint({150, 20}), 1);
    EXPECT_EQ(table->RowAtPoint({10, 60}), -1);

    w.Display();
    // Pairs each drawn text with the red part of its colour, in drawing order. The delegate
    // colours by row, so the name of a negative amount is red as well.
    std::vector<std::pair<std::string, double>> texts;
    for (const DrawOp& op : w.LastDisplay().ops)
        if (op.kind == DrawOp::Kind::Text)
            texts.push_back({op.text, op.color.red});
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, double>>{
                         {"rent", 1}, {"-1200.00", 1}, {"salary", 0}, {"2500.50", 0}, {"tea", 1}, {"-3.50", 1}}));

    // An edit goes back through the formatter into the data source.
    w.MakeKeyAndOrderFront();
    // The column comes before the row here: this is the amount of "tea".
    ASSERT_TRUE(table->EditColumn(1, 2, true));
    EXPECT_EQ(table->CurrentEditor()->Text(), "-3.50");
    app().TypeText("12.25");
    app().SendKey("\r", kKeyCodeReturn);
    // Return sends "12.25" through the formatter, 12 * 100 + 25 = 1225, and the source stores it
    // as a long.
    EXPECT_EQ(accounts.rows[2].second, 1225);

    // The image-and-text cell puts the image left and the text after it.
    ImageTextCell cell;
    cell.SetStringValue("Bank");
    cell.SetImage(std::make_shared<Image>(Size{16, 16}));
    const Rect frame(10, 0, 200, 20);
    // The image starts 3 points inside the cell, 10 + 3 = 13, and is centred in height, (20 - 16)
    // / 2 = 2.
    EXPECT_EQ(cell.ImageFrameForCellFrame(frame), (Rect{13, 2, 16, 16}));
    EXPECT_DOUBLE_EQ(cell.TitleRectForBounds(frame).MinX(), 13 + 16 + 3 + 2);
    EXPECT_DOUBLE_EQ(cell.CellSizeForBounds(frame).width, 4 * cell.GetFont().Advance() + 4 + 16 + 6);
    auto big = std::make_shared<Image>(Size{40, 40});
    cell.SetImage(big);
    // An image taller than the cell is scaled down to its height of 20 and keeps its square shape.
    EXPECT_EQ(cell.ImageFrameForCellFrame(frame).size, (Size{20, 20}));
}

TEST_F(UiTest, RightClickOnARowSetsTheClickedRowForItsMenu)
{
    OutlineWindow ow(MakeTree(5, 0));
    auto menu = std::make_shared<Menu>();
    // -1 already means no row, so -2 shows that the action never ran.
    long rowWhenChosen = -2;
    Responder target;
    // Reads the clicked row while the action runs, so the outline must have set it before the menu
    // item is chosen.
    target.SetAction("rename:", [&](Responder*) { rowWhenChosen = ow.outline->ClickedRow(); });
    menu->AddItem("Rename", "rename:")->SetTarget(&target);
    ow.outline->SetMenu(menu);
    class Pick : public ScriptedResponder
    {
    public:
        // Picks the first item whenever a menu asks, so the right click below runs through to the
        // action.
        MenuItem* MenuChoice(Menu& m) override { return m.ItemAt(0); }
    };
    app().SetScript(std::make_shared<Pick>());
    // An edit is left open on row 0 to show that a right click on another row ends it first.
    ASSERT_TRUE(ow.outline->EditItem(ow.outline->ItemAtRow(0), true));
    app().SendMouse(EventType::RightMouseDown, ow.w.ConvertPointToScreen(ow.RowPoint(3)));
    EXPECT_EQ(rowWhenChosen, 3);
    EXPECT_EQ(ow.outline->EditedRow(), -1);
    // The edit was closed in the regular way, with the delegate told once, and not aborted.
    EXPECT_EQ(ow.delegate.ended.size(), 1u);
}

// A table is never read out nameless: its accessibility label (a caption
// the window gives it) wins, else the first shown column with a title.
TEST(UiTableName, ALabelElseTheFirstShownTitledColumnNamesTheTable)
{
    TableView table(Rect(0, 0, 200, 100));
    // With neither a label nor a column the name is empty.
    EXPECT_EQ(table.AccessibleName(), "");
    // The first column has no title and the second is hidden, so both are passed over. "Name"
    // comes before "Address" and wins by its position.
    const struct
    {
        const char* id;
        const char* title;
        bool hidden;
    } columns[] = {{"mark", "", false}, {"gone", "Hidden", true}, {"name", "Name", false}, {"url", "Address", false}};
    for (const auto& c : columns)
    {
        auto column = std::make_shared<TableColumn>(c.id);
        column->SetTitle(c.title);
        column->SetHidden(c.hidden);
        table.AddTableColumn(column);
    }
    EXPECT_EQ(table.AccessibleName(), "Name");
    // Set while titled columns are present, so the label is seen to take precedence over them.
    table.SetAccessibilityLabel("Saved logins");
    EXPECT_EQ(table.AccessibleName(), "Saved logins");
}
