// The tree element over the layer's outline view: its handle cache,
// selection, expansion, rename in place, drag and drop, context menu and
// commands, driven headless with the layer's events.

#include <gtest/gtest.h>

#include <sstream>

#include "NativeTest.h"
#include "TreeTest.h"
#include "platform/UiFixture.h"
#include "support/Peer.h"
#include "ui/Window.h"

using namespace platform::ui;
using namespace kvtest::tree;

namespace {

/** A window showing the tree of three levels. */
class TreeTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        content.FillThreeLevels();
        window = std::make_unique<Window>(Rect(100, 100, 300, 400), kWindowTitled);
        tree = new CZotUITreeView;
    }
    void TearDown() override
    {
        tree.Release();
        window.reset();
        UiTest::TearDown();
    }
    /** Shows the tree in the window with the content. */
    void Show(bool bind = true)
    {
        if (bind)
            owner.BindAll(*tree);
        ASSERT_TRUE(tree->Initialize(window->ContentViewPtr(), true));
        tree->UpdateLayout(ZotRect(0, 0, 300, 400), true);
        tree->UpdateContent(&content);
        window->MakeKeyAndOrderFront();
    }
    ZotOutlineView& Outline() { return *tree->OutlineView(); }
    /** The screen point in the middle of a row's text. */
    Point RowOnScreen(long row)
    {
        const Rect r = Outline().FrameOfCell(0, row);
        return window->ConvertPointToScreen(Outline().ConvertPointToView({r.MidX(), r.MidY()}, nullptr));
    }
    long RowOf(std::intptr_t id) { return Outline().RowForItem(tree->DataSource().getCacheItem(H(id))); }

    Content content;
    Owner owner;
    std::unique_ptr<Window> window;
    CRefCountingPtr<CZotUITreeView> tree;
};

} // namespace

TEST(ZotTreeHandle, HashMatchesTheMixingStepsAndEqualityNeedsTheSameValue)
{
    const std::int64_t values[] = {0, 1, -1, std::int64_t(1) << 31, INT64_MAX, 0x00007f3a5c2e41a0, INT64_MIN};
    std::string input;
    for (std::int64_t v : values)
        input += std::to_string(v) + "\n";
    const std::string script = R"(
import sys
M = (1 << 64) - 1
def sar(x, n):
    if x >> 63:
        x -= 1 << 64
    return (x >> n) & M
for line in sys.stdin:
    v = int(line) & M
    x = ((~v & M) + ((v << 18) & M)) & M
    x ^= sar(x, 31)
    x = (x * 21) & M
    x ^= sar(x, 11)
    x = (x + (x << 6)) & M
    x ^= sar(x, 22)
    low = x & 0xFFFFFFFF
    print(low - (1 << 32) if low >> 31 else low)
)";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    std::istringstream expected(output);
    for (std::int64_t v : values)
    {
        SCOPED_TRACE(v);
        std::int64_t want = 0;
        ASSERT_TRUE(expected >> want);
        EXPECT_EQ(ZotTreeHandle(v).hash(), want);
        EXPECT_TRUE(ZotTreeHandle(v).isEqual(ZotTreeHandle::createWithLong(v).get()));
        EXPECT_FALSE(ZotTreeHandle(v).isEqual(ZotTreeHandle::createWithLong(v ^ 1).get()));
        EXPECT_FALSE(ZotTreeHandle(v).isEqual(nullptr));
    }
}

TEST_F(TreeTest, OneObjectPerHandleUntilTheCacheIsCleared)
{
    Show();
    ASSERT_EQ(Outline().NumberOfRows(), 2);
    const OutlineItem logins = Outline().ItemAtRow(0);
    EXPECT_EQ(TreeDataSource::object2itemId(logins), H(100));
    tree->UpdateContent(&content); // asked again: the same object
    EXPECT_EQ(Outline().ItemAtRow(0), logins);
    EXPECT_EQ(tree->DataSource().addCacheItem(H(100)), logins);

    // Children of a parent never expanded are unknown; expanding makes them known.
    EXPECT_FALSE(tree->SelectItem(H(111), false));
    EXPECT_FALSE(tree->EditItem(H(111)));
    EXPECT_TRUE(Outline().SelectedRowIndexes().empty());
    EXPECT_TRUE(tree->ExpandItem(H(100)));
    EXPECT_TRUE(tree->ExpandItem(H(110)));
    EXPECT_TRUE(tree->SelectItem(H(111), false));
    EXPECT_EQ(tree->GetSelection(), H(111));
    EXPECT_EQ(tree->GetItemAtRow(int(RowOf(112))), H(112));
    EXPECT_EQ(tree->GetItemAtRow(-1), nullptr);

    // Cached but no longer shown: nothing is done.
    EXPECT_TRUE(tree->CollapseItem(H(110)));
    tree->DeselectAll();
    for (bool done : {tree->SelectItem(H(112), false), tree->EditItem(H(112)), tree->DeselectItem(H(112)),
                      tree->EnsureVisibleItem(H(112))})
        EXPECT_FALSE(done);
    EXPECT_TRUE(Outline().SelectedRowIndexes().empty());

    tree->ClearCache();
    EXPECT_FALSE(tree->SelectItem(H(100), false));
    tree->UpdateContent(&content);
    EXPECT_NE(Outline().ItemAtRow(0), logins);
    EXPECT_EQ(TreeDataSource::object2itemId(Outline().ItemAtRow(0)), H(100));
    EXPECT_EQ(owner.Take(), (std::vector<std::string>{"expand 100", "expand 110", "sel ->2,", "collapse 110", "sel 2,->"}));
}

TEST_F(TreeTest, SelectionNeedsAListenerAndGroupRowsExpand)
{
    Show(false);
    tree->OnSelChanged(&owner, &Owner::SelChanged).OnItemExpanding(&owner, &Owner::Expanding);
    EXPECT_TRUE(tree->SelectItem(H(200), false));
    EXPECT_EQ(owner.Take(), (std::vector<std::string>{"sel ->1,"}));
    // No modify-selection listener: a click keeps the selection.
    app().SendClick(RowOnScreen(0));
    EXPECT_EQ(tree->GetSelection(), H(200));
    EXPECT_TRUE(owner.Take().empty());

    tree->OnModifySelection(&owner, &Owner::Modify);
    // The same set and row again: nothing is raised.
    EXPECT_TRUE(tree->SelectItem(H(200), false));
    EXPECT_TRUE(owner.Take().empty());
    // Selecting the group row expands it.
    app().SendClick(RowOnScreen(0));
    EXPECT_EQ(tree->GetSelection(), H(100));
    EXPECT_EQ(owner.Take(), (std::vector<std::string>{"sel 1,->0,", "expand 100"}));
    EXPECT_EQ(Outline().NumberOfRows(), 4);
    owner.allowSelection = false;
    app().SendClick(RowOnScreen(3));
    EXPECT_EQ(tree->GetSelection(), H(100));
}

TEST_F(TreeTest, SelectedRowShowsTheAlternateImage)
{
    CZotUIImage normal(std::make_shared<Image>(Size{16, 16}));
    CZotUIImage selected(std::make_shared<Image>(Size{16, 16}));
    content.nodes[200].image = &normal;
    content.nodes[200].alt = &selected;
    content.nodes[100].image = &normal; // no alternate: the normal one stays
    Show();
    struct Case
    {
        long row;
        bool select;
        ZotNSImage shown;
    };
    const Case cases[] = {{1, false, normal.GetImage()}, {1, true, selected.GetImage()}, {0, true, normal.GetImage()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        tree->DeselectAll();
        if (c.select)
            tree->SelectItem(tree->GetItemAtRow(int(c.row)), false);
        TextFieldCell& cell = Outline().PreparedCell(0, c.row);
        EXPECT_EQ(cell.GetImage(), c.shown);
        EXPECT_EQ(dynamic_cast<ZotImageAndTextCell&>(cell).isGroup(), c.row == 0);
    }
}

TEST_F(TreeTest, RenameEndsOnTheMainQueueWithTheTextOfKeptMovements)
{
    Show();
    struct Case
    {
        TextMovement movement;
        std::string did;
    };
    const Case cases[] = {{TextMovement::Return, "did 200 Drafts"},
                          {TextMovement::Tab, "did 200 Drafts"},
                          {TextMovement::Backtab, "did 200 Drafts"},
                          {TextMovement::Other, "did 200 Drafts"},
                          {TextMovement::Cancel, "did 200 (none)"},
                          {static_cast<TextMovement>(0x14), "did 200 (none)"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.movement));
        ASSERT_TRUE(tree->EditItem(H(200)));
        FieldEditor* editor = Outline().CurrentEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Text(), "Notes");
        editor->SetText("Drafts");
        // The layer asks should-end only for the movements that keep the text.
        owner.allowEnd = false;
        if (c.movement != TextMovement::Cancel && int(c.movement) != 0x14)
        {
            EXPECT_FALSE(Outline().EndEditing(c.movement));
            EXPECT_NE(Outline().CurrentEditor(), nullptr);
        }
        owner.allowEnd = true;
        EXPECT_TRUE(Outline().EndEditing(c.movement));
        EXPECT_EQ(Outline().CurrentEditor(), nullptr);
        std::vector<std::string> seen = owner.Take();
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), c.did) == seen.end()); // not before the current event is done
        RunReady();
        seen = owner.Take();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.did);
    }

    // Escape aborts, ends with no text, and gives the focus back to the tree.
    ASSERT_TRUE(tree->EditItem(H(200)));
    app().SendKey("\x1b", kKeyCodeEscape);
    EXPECT_EQ(Outline().CurrentEditor(), nullptr);
    EXPECT_EQ(window->FirstResponder(), &Outline());
    RunReady();
    EXPECT_EQ(owner.Take(), (std::vector<std::string>{}));

    // Return from the keyboard; an item that left the cache meanwhile hears nothing.
    ASSERT_TRUE(tree->EditItem(H(200)));
    app().SendKey("\r", kKeyCodeReturn);
    tree->ClearCache();
    RunReady();
    EXPECT_EQ(owner.Take(), (std::vector<std::string>{"should 200 Notes"}));
}

TEST_F(TreeTest, F2RenamesTheSelectedRowOnlyWhenItsItemMayBeRenamed)
{
    Show();
    const std::string f2 = "\xEF\x9C\x85"; // U+F705, the layer's F2 character
    window->MakeFirstResponder(&Outline());
    // Nothing selected, or a row that may not be renamed: F2 does nothing.
    app().SendKey(f2);
    EXPECT_EQ(Outline().CurrentEditor(), nullptr);
    content.Of(H(200)).editable = false;
    ASSERT_TRUE(tree->SelectItem(H(200), false));
    app().SendKey(f2);
    EXPECT_EQ(Outline().CurrentEditor(), nullptr);
    // With a modifier it is not the rename key.
    content.Of(H(200)).editable = true;
    app().SendKey(f2, 0, kShiftKeyMask);
    EXPECT_EQ(Outline().CurrentEditor(), nullptr);
    app().SendKey(f2);
    ASSERT_NE(Outline().CurrentEditor(), nullptr);
    EXPECT_EQ(Outline().CurrentEditor()->Text(), "Notes");
    EXPECT_EQ(Outline().CurrentEditor()->SelectionLength(), 5u) << "the name is selected, typing replaces it";
}

TEST_F(TreeTest, ShiftF10AndTheMenuKeyRaiseTheContextMenuEventAtTheSelectedRow)
{
    std::vector<kvtest::Seen> seen;
    kvtest::Record(tree, &seen, "tree");
    Show();
    window->MakeFirstResponder(&Outline());
    const std::string f10 = "\xEF\x9C\x8D";  // U+F70D, the layer's F10 character
    const std::string menu = "\xEF\x9C\xB5"; // U+F735, the Menu key's
    const auto menuEvents = [&] {
        std::vector<kvtest::Seen> out;
        for (const kvtest::Seen& s : seen)
            if (s.type == ZotUIEvent_ContextMenu)
                out.push_back(s);
        seen.clear();
        return out;
    };
    // Nothing selected: no menu.
    app().SendKey(f10, 0, kShiftKeyMask);
    app().SendKey(menu);
    EXPECT_TRUE(menuEvents().empty());

    ASSERT_TRUE(tree->SelectItem(H(200), false));
    const long row = RowOf(200);
    ASSERT_GE(row, 0);
    const Rect rect = Outline().RectOfRow(row);
    struct Case { const std::string* key; ModifierFlags flags; bool opens; };
    const Case cases[] = {
        {&f10, kShiftKeyMask, true},
        {&menu, 0, true},
        {&f10, 0, false},                               // F10 alone is the menu bar's
        {&f10, kShiftKeyMask | kCommandKeyMask, false},
        {&menu, kShiftKeyMask, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.key == &f10 ? "F10" : "Menu") << " flags " << c.flags);
        app().SendKey(*c.key, 0, c.flags);
        const std::vector<kvtest::Seen> got = menuEvents();
        if (!c.opens) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        // At the row's lower edge, where a right press on the row would be: the row is the one it is for.
        const Point at{double(got[0].x), double(got[0].y)};
        EXPECT_EQ(Outline().RowAtPoint(at), row);
        EXPECT_GE(at.y, rect.MaxY() - 2);
        EXPECT_EQ(tree->GetSelection(), H(200)) << "the key keeps the selection";
    }

    // While the row is being renamed the keys belong to the field.
    app().SendKey("\xEF\x9C\x85"); // F2
    ASSERT_NE(Outline().CurrentEditor(), nullptr);
    app().SendKey(f10, 0, kShiftKeyMask);
    EXPECT_TRUE(menuEvents().empty());
}

TEST_F(TreeTest, TreeDestroyedBeforeTheQueuedEndOfEditingIsNotReached)
{
    Show();
    ASSERT_TRUE(tree->EditItem(H(200)));
    app().SendKey("\r", kKeyCodeReturn);
    EXPECT_EQ(owner.Take(), (std::vector<std::string>{"sel ->1,", "should 200 Notes"}));
    // The owner rebuilds its view as the edit ends: the tree goes before the queue runs.
    tree.Release();
    RunReady();
    EXPECT_TRUE(owner.Take().empty());
}

TEST_F(TreeTest, DragsNeedDeclaredTypesAndEveryWriteAndDropsTheValidatedOperation)
{
    // Settings made before the views exist take effect when they are made.
    tree->SetDragSourceMask(kDragOperationMove, true).SetDragSourceMask(kDragOperationCopy, false);
    tree->RegisterForDraggingTypes({kFilenamesPboardType});
    Show();
    EXPECT_EQ(Outline().DraggingSourceOperationMask(true), kDragOperationMove);
    EXPECT_EQ(Outline().DraggingSourceOperationMask(false), kDragOperationCopy);
    EXPECT_EQ(Outline().RegisteredDraggedTypes(), (std::vector<std::string>{kFilenamesPboardType}));
    // Set afterwards: at once.
    tree->SetDragSourceMask(kDragOperationEvery, true).RegisterForDraggingTypes({kFilenamesPboardType, "kv.item"});
    EXPECT_EQ(Outline().DraggingSourceOperationMask(true), kDragOperationEvery);
    EXPECT_EQ(Outline().RegisteredDraggedTypes().size(), 2u);

    Pasteboard& pb = Pasteboard::WithName(kDragPboard);
    const std::vector<OutlineItem> both{Outline().ItemAtRow(0), Outline().ItemAtRow(1)};
    struct Case
    {
        std::vector<std::string> declare;
        void* refuse;
        bool written;
    };
    const Case cases[] = {{{}, nullptr, false},
                          {{kFilenamesPboardType}, H(200), false},
                          {{kFilenamesPboardType, "kv.item"}, nullptr, true}};
    for (const Case& c : cases)
    {
        owner.declare = c.declare;
        owner.refuseWriteOf = c.refuse;
        EXPECT_EQ(Outline().WriteItemsForDrag(both, pb), c.written);
    }
    EXPECT_EQ(pb.Filenames(), (std::vector<std::string>{"NSFilenamesPboardType:100", "NSFilenamesPboardType:200"}));
    EXPECT_EQ(pb.StringForType("kv.item"), R"(["kv.item:100","kv.item:200"])");

    // Onto row 1 (Notes): the listener's operation, or none when it returns false whatever it wrote.
    const Point onNotes = window->ConvertPointFromScreen(RowOnScreen(1));
    DraggingInfo info{&pb, kDragOperationEvery, nullptr, onNotes};
    EXPECT_EQ(Outline().DraggingUpdated(info), kDragOperationCopy);
    owner.validate = false;
    EXPECT_EQ(Outline().DraggingUpdated(info), kDragOperationNone);
    EXPECT_FALSE(Outline().PerformDragOperation(info));
    owner.validate = true;
    EXPECT_TRUE(Outline().PerformDragOperation(info));
    EXPECT_EQ(owner.Take(), (std::vector<std::string>{"drop 200@-1"}));
}

TEST_F(TreeTest, RightPressRaisesTheContextMenuEventAndMenuItemsSendCommands)
{
    std::vector<kvtest::Seen> seen;
    kvtest::Record(tree, &seen, "tree");
    Show();
    auto menu = std::make_shared<Menu>("own");
    menu->AddItem("Open", "");
    Outline().SetMenu(menu);
    const Point before = menu->LastPopUpLocation();

    app().SendMouse(EventType::RightMouseDown, RowOnScreen(1), 1, 0);
    app().SendMouse(EventType::RightMouseUp, RowOnScreen(1), 1, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const kvtest::Seen& s) { return s.type == ZotUIEvent_ContextMenu; }), 1);
    EXPECT_EQ(menu->LastPopUpLocation(), before);

    seen.clear();
    app().SendClick(RowOnScreen(1), 1, kControlKeyMask);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const kvtest::Seen& s) { return s.type == ZotUIEvent_ContextMenu; }), 0);
    EXPECT_EQ(menu->LastPopUpLocation(), RowOnScreen(1));

    // Taking the focus raises the element's focus event.
    seen.clear();
    window->MakeFirstResponder(window.get());
    window->MakeFirstResponder(&Outline());
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const kvtest::Seen& s) { return s.type == ZotUIEvent_Focus; }), 1);

    MenuItem copy("Copy", "copy:", "c");
    copy.SetTag(57634);
    MenuItem paste("Paste", "paste:", "v");
    paste.SetTag(57637);
    View other;
    EXPECT_TRUE(app().SendAction("copy:", &Outline(), &copy));
    EXPECT_TRUE(app().SendAction("paste:", &Outline(), &paste));
    app().SendAction("copy:", &Outline(), &other);
    EXPECT_EQ(owner.Take(), (std::vector<std::string>{"command 57634", "command 57637"}));
}
