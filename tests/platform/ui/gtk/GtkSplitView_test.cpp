// A split view shown as a chain of GTK paneds, one per divider: every
// divider stands where the model puts it, and a divider dragged on the X
// server moves in the model.

#include <gtk/gtk.h>

#include <cmath>

#include "GtkFixture.h"
#include "ui/Controls.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Builds split views in a real window and checks that the GTK paneds and the model agree on where
// the dividers are. One helper reads the handle positions from the widgets, another turns the
// model's positions into the same top or left based pixels, and a third compares the two lists.
// The tests poll that comparison while events run, first after layout and moves made in the model,
// then after drags made with the X pointer.
class GtkSplitViewTest : public kvtest::GtkTest
{
protected:
    /** Where each GTK handle starts, from the split view's top or left edge. */
    static std::vector<int> HandleStarts(GtkWidget* outer)
    {
        // Each paned holds one pane as its first child and the rest of the chain as its second, so
        // the walk ends at the last pane, which is no paned. A handle starts where the first child
        // ends, measured against the outermost paned.
        std::vector<int> out;
        const bool across = gtk_orientable_get_orientation(GTK_ORIENTABLE(outer)) == GTK_ORIENTATION_HORIZONTAL;
        for (GtkWidget* p = outer; p != nullptr && GTK_IS_PANED(p);)
        {
            GtkWidget* first = gtk_paned_get_child1(GTK_PANED(p));
            GtkAllocation a;
            gtk_widget_get_allocation(first, &a);
            gint x = 0, y = 0;
            gtk_widget_translate_coordinates(first, outer, 0, 0, &x, &y);
            out.push_back(across ? x + a.width : y + a.height);
            p = gtk_paned_get_child2(GTK_PANED(p));
        }
        return out;
    }

    /** The model's dividers, from the top or left edge, in the order shown. */
    static std::vector<int> ModelStarts(const SplitView& split)
    {
        // A negative position marks the end of the dividers. Stacked positions are flipped to
        // count from the top: in a height of 300, a divider at 200 that is 10 thick starts at 300
        // - 200 - 10 = 90. The flip reverses the order, hence the sort.
        std::vector<int> out;
        for (std::size_t i = 0; split.PositionOfDivider(i) >= 0; ++i)
        {
            const double at = split.PositionOfDivider(i);
            out.push_back(static_cast<int>(std::lround(
                split.IsVertical() ? at : split.Bounds().Height() - at - split.DividerThickness())));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Allows one pixel of rounding per divider. Two empty lists match as well, so a caller has to
    // check the count separately.
    bool Matches(const std::vector<int>& shown, const std::vector<int>& model)
    {
        if (shown.size() != model.size())
            return false;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (std::abs(shown[i] - model[i]) > 1)
                return false;
        return true;
    }
};

TEST_F(GtkSplitViewTest, EveryDividerShowsWhereTheModelHasIt)
{
    struct Case
    {
        const char* name;
        bool vertical;
        bool thin;
    };
    for (const Case c : {Case{"side by side", true, false}, Case{"stacked", false, false}, Case{"thin", true, true}})
    {
        SCOPED_TRACE(c.name);
        Window w(Rect(150, 150, 420, 320), kWindowTitled);
        auto split = std::make_shared<SplitView>(Rect(10, 10, 400, 300));
        split->SetVertical(c.vertical);
        split->SetThinDivider(c.thin);
        // The lengths do not add up to the split view's own: 440 across a width of 400, or 220
        // down a height of 300.
        for (double length : {100.0, 150.0, 130.0, 60.0})
            split->AddSubview(std::make_shared<View>(c.vertical ? Rect(0, 0, length, 300) : Rect(0, 0, 400, length / 2)));
        split->AdjustSubviews();
        w.ContentView()->AddSubview(split);
        ShowAndWait(w);
        GtkWidget* outer = gtk::ControlWidget(realiser(), *split);
        // Must stop the test on failure, since HandleStarts reads the paned's children without
        // checking them.
        ASSERT_TRUE(outer != nullptr && GTK_IS_PANED(outer));
        EXPECT_TRUE(RunUntil([&] { return Matches(HandleStarts(outer), ModelStarts(*split)); }))
            << ::testing::PrintToString(HandleStarts(outer)) << " vs " << ::testing::PrintToString(ModelStarts(*split));
        EXPECT_EQ(HandleStarts(outer).size(), 3u);

        // The model's moves show, for the last divider as for the first.
        split->SetPositionOfDivider(split->PositionOfDivider(2) - 20, 2);
        split->SetPositionOfDivider(split->PositionOfDivider(0) + 15, 0);
        EXPECT_TRUE(RunUntil([&] { return Matches(HandleStarts(outer), ModelStarts(*split)); }))
            << ::testing::PrintToString(HandleStarts(outer)) << " vs " << ::testing::PrintToString(ModelStarts(*split));
    }
}

TEST_F(GtkSplitViewTest, DraggingAnyDividerMovesItInTheModel)
{
    Window w(Rect(150, 150, 420, 220), kWindowTitled);
    auto split = std::make_shared<SplitView>(Rect(10, 10, 400, 200));
    split->SetThinDivider(false);
    // The panes take 382 of the 400, which leaves 18 for the two dividers.
    for (double width : {100.0, 150.0, 132.0})
        split->AddSubview(std::make_shared<View>(Rect(0, 0, width, 200)));
    split->AdjustSubviews();
    w.ContentView()->AddSubview(split);
    ShowAndWait(w);
    GtkWidget* outer = gtk::ControlWidget(realiser(), *split);
    ASSERT_NE(outer, nullptr);

    // With exactly two dividers, 1 - divider is the index of the other one.
    for (std::size_t divider : {1u, 0u})
    {
        SCOPED_TRACE(divider);
        const double before = split->PositionOfDivider(divider);
        const double other = split->PositionOfDivider(1 - divider);
        // The middle of the handle in window coordinates: 10 is the split view's left edge in the
        // window, so a divider at 100 that is 8 thick is grabbed at 114.
        const double grab = 10 + before + split->DividerThickness() / 2;
        auto move = [&](double x) {
            std::vector<std::string> args{"mousemove", "--sync"};
            for (const std::string& a : XPoint(w, Point{x, 110}))
                args.push_back(a);
            Xdotool(args);
        };
        move(grab);
        Xdotool({"mousedown", "1"});
        move(grab + 20);
        move(grab + 30);
        Xdotool({"mouseup", "1"});
        // The pointer travels 30 in all; the divider may end 1 short of that or up to 6 beyond it.
        EXPECT_TRUE(RunUntil([&] { return split->PositionOfDivider(divider) >= before + 29; }))
            << split->PositionOfDivider(divider);
        EXPECT_LE(split->PositionOfDivider(divider), before + 36);
        // Compared exactly, so not even a rounding to the widget's whole pixels may reach the
        // divider that was not dragged.
        EXPECT_EQ(split->PositionOfDivider(1 - divider), other) << "the other divider stays";
        EXPECT_TRUE(RunUntil([&] { return Matches(HandleStarts(outer), ModelStarts(*split)); }))
            << ::testing::PrintToString(HandleStarts(outer)) << " vs " << ::testing::PrintToString(ModelStarts(*split));
    }
    const kvtest::Screenshot shot = TakeScreenshot(w, "split");
    EXPECT_GT(shot.Colours(), 1u);
}

} // namespace
