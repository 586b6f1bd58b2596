// The tree element on the GTK realisation: a tree of three levels shown,
// selected, expanded, renamed and dragged with the X server's pointer and
// keys.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "NativeTest.h"
#include "TreeTest.h"
#include "ui/Window.h"

using namespace platform::ui;
using namespace kvtest::tree;

namespace {

/** A window with a tree filling it. */
struct TreeWindow
{
    explicit TreeWindow(Rect frame) : w(frame, kWindowTitled), tree(new CZotUITreeView)
    {
        content.FillThreeLevels();
        owner.BindAll(*tree);
    }
    ~TreeWindow() { tree.Release(); }
    bool Show()
    {
        if (!tree->Initialize(w.ContentViewPtr(), true))
            return false;
        tree->UpdateLayout(ZotRect(0, 0, int(w.ContentRect().Width()), int(w.ContentRect().Height())), true);
        tree->UpdateContent(&content);
        return true;
    }
    ZotOutlineView& Outline() { return *tree->OutlineView(); }
    /** A point in the window on a row's text (x points into the cell). */
    Point Row(long row, double x = 40)
    {
        const Rect r = Outline().FrameOfCell(0, row);
        return Outline().ConvertPointToView({r.MinX() + x, r.MidY()}, nullptr);
    }

    Window w;
    Content content;
    Owner owner;
    CRefCountingPtr<CZotUITreeView> tree;
};

class ZotTreeGtkTest : public kvtest::GtkTest
{
protected:
    void MoveTo(const Window& w, Point p)
    {
        const std::vector<std::string> at = XPoint(w, p);
        Xdotool({"mousemove", "--sync", at[0], at[1]});
    }
    void Click(const Window& w, Point p, int count = 1)
    {
        MoveTo(w, p);
        Xdotool({"click", "--repeat", std::to_string(count), "--delay", "60", "1"});
    }
};

bool Has(const std::vector<std::string>& log, const std::string& what)
{
    return std::find(log.begin(), log.end(), what) != log.end();
}

} // namespace

TEST_F(ZotTreeGtkTest, ThreeLevelsAreShownSelectedExpandedAndRenamed)
{
    TreeWindow t(Rect(150, 300, 300, 260));
    ASSERT_TRUE(t.Show());
    ShowAndWait(t.w);
    ASSERT_EQ(t.Outline().NumberOfRows(), 2);

    // A click on the group row selects it, which expands it; the disclosure of "Web" expands that.
    Click(t.w, t.Row(0));
    ASSERT_TRUE(RunUntil([&] { return t.Outline().NumberOfRows() == 4; }));
    EXPECT_EQ(t.tree->GetSelection(), H(100));
    EXPECT_TRUE(Has(t.owner.log, "expand 100"));
    Click(t.w, t.Outline().ConvertPointToView({t.Outline().IndentationPerLevel() + 7, t.Outline().RectOfRow(1).MidY()}, nullptr));
    ASSERT_TRUE(RunUntil([&] { return t.Outline().NumberOfRows() == 6; }));
    EXPECT_TRUE(Has(t.owner.log, "expand 110"));
    EXPECT_EQ(t.tree->GetItemAtRow(2), H(111));

    RunFor(std::chrono::milliseconds(300));
    const kvtest::Screenshot shot = TakeScreenshot(t.w, "tree");
    EXPECT_EQ(shot.width, 300);
    const int height = static_cast<int>(t.w.ContentRect().Height());
    // The three levels: a row's ink (its triangle) starts one indentation
    // right of its parent's, the leaf's further still; the selected row's
    // ground is the selection's colour, not an unselected row's.
    auto rowPixels = [&](long row) {
        const Rect r = t.Outline().ConvertRectToView(t.Outline().RectOfRow(row), nullptr);
        return std::pair{height - static_cast<int>(r.MaxY()) + 2, height - static_cast<int>(r.MinY()) - 2};
    };
    auto inkStart = [&](long row) {
        const auto [y0, y1] = rowPixels(row);
        const std::uint32_t ground = shot.At(shot.width - 5, (y0 + y1) / 2);
        int left = shot.width;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < left; ++x)
                if (shot.At(x, y) != ground)
                    left = x;
        return left;
    };
    const int indent = static_cast<int>(t.Outline().IndentationPerLevel());
    EXPECT_NEAR(inkStart(1) - inkStart(0), indent, 2);
    EXPECT_GT(inkStart(2), inkStart(1) + indent - 2);
    const long selected = t.Outline().SelectedRow();
    ASSERT_GE(selected, 0);
    const long other = selected == 3 ? 4 : 3;
    EXPECT_GT(shot.CountUnlike(shot.At(shot.width - 5, (rowPixels(other).first + rowPixels(other).second) / 2),
                               shot.width - 20, rowPixels(selected).first, shot.width - 2, rowPixels(selected).second, 24),
              0u)
        << "the selected row " << selected << " looks like row " << other;
    // Each of the six rows has ink in it; below them the view is empty.
    auto inked = [&](double yInWindow) {
        const int y = height - static_cast<int>(yInWindow);
        const std::uint32_t background = shot.At(shot.width - 5, y);
        for (int x = 0; x < shot.width - 10; ++x)
            if (shot.At(x, y) != background)
                return true;
        return false;
    };
    for (long row = 0; row < 6; ++row)
    {
        bool any = false;
        const Rect r = t.Outline().ConvertRectToView(t.Outline().RectOfRow(row), nullptr);
        for (double y = r.MinY() + 3; y < r.MaxY() - 3 && !any; y += 1)
            any = inked(y);
        EXPECT_TRUE(any) << "row " << row;
    }

    // A double-click renames "Notes"; Return ends it, and the new name arrives after the click's event.
    t.owner.log.clear();
    Click(t.w, t.Row(5), 2);
    ASSERT_TRUE(RunUntil([&] { return t.Outline().CurrentEditor() != nullptr; }));
    Xdotool({"key", "ctrl+a"});
    Xdotool({"type", "--delay", "30", "Drafts"});
    ASSERT_TRUE(RunUntil([&] { return t.Outline().CurrentEditor()->Text() == "Drafts"; }));
    Xdotool({"key", "Return"});
    ASSERT_TRUE(RunUntil([&] { return Has(t.owner.log, "did 200 Drafts"); }));
    EXPECT_TRUE(Has(t.owner.log, "should 200 Drafts"));
    EXPECT_EQ(t.Outline().CurrentEditor(), nullptr);

    // Escape cancels: no end with a text, and the tree has the focus again.
    t.owner.log.clear();
    Click(t.w, t.Row(5, 50), 2); // elsewhere on the row: a pointer that does not move keeps --sync waiting
    ASSERT_TRUE(RunUntil([&] { return t.Outline().CurrentEditor() != nullptr; }));
    Xdotool({"type", "--delay", "30", "xyz"});
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(RunUntil([&] { return t.Outline().CurrentEditor() == nullptr; }));
    RunFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::any_of(t.owner.log.begin(), t.owner.log.end(),
                             [](const std::string& s) { return s.rfind("did", 0) == 0; }));
    EXPECT_EQ(t.w.FirstResponder(), &t.Outline());
}

TEST_F(ZotTreeGtkTest, RowDraggedToASecondTreesWindowArrivesWithItsTypes)
{
    TreeWindow from(Rect(100, 300, 260, 220));
    TreeWindow to(Rect(500, 300, 260, 220));
    from.tree->SetDragSourceMask(kDragOperationMove, true).SetDragSourceMask(kDragOperationCopy, false);
    to.tree->RegisterForDraggingTypes({kFilenamesPboardType, "kv.item"});
    from.owner.declare = {kFilenamesPboardType, "kv.item"};
    to.owner.operation = kDragOperationMove | kDragOperationCopy;
    ASSERT_TRUE(from.Show());
    ASSERT_TRUE(to.Show());
    ShowAndWait(to.w);
    ShowAndWait(from.w);

    const std::vector<std::string> start = XPoint(from.w, from.Row(1)); // "Notes"
    const std::vector<std::string> end = XPoint(to.w, to.Row(0));       // onto "Logins"
    Xdotool({"mousemove", "--sync", start[0], start[1]});
    Xdotool({"mousedown", "1"});
    const int x0 = std::stoi(start[0]), y0 = std::stoi(start[1]), x1 = std::stoi(end[0]), y1 = std::stoi(end[1]);
    for (int step = 1; step <= 8; ++step)
        Xdotool({"mousemove", "--sync", std::to_string(x0 + (x1 - x0) * step / 8),
                 std::to_string(y0 + (y1 - y0) * step / 8)});
    ASSERT_TRUE(RunUntil([&] { return from.Outline().DragOperationNow() != kDragOperationNone; }));
    Xdotool({"mouseup", "1"});
    ASSERT_TRUE(RunUntil([&] { return Has(to.owner.log, "drop 100@-1"); }));
    // Inside the program the local mask limits what the validation offered.
    EXPECT_EQ(from.Outline().LastDragResult(), kDragOperationMove);
    EXPECT_EQ(to.owner.droppedTypes, (std::vector<std::string>{kFilenamesPboardType, "kv.item"}));
    EXPECT_EQ(Pasteboard::WithName(kDragPboard).StringForType("kv.item"), R"(["kv.item:200"])");
}
