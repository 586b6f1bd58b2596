// The back end's elements on the GTK realisation: a background view's
// colour, gradient and image on the screen, clicks and wheel steps from the
// X server turned into toolkit events.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "NativeTest.h"
#include "support/Peer.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

using namespace platform::ui;
using kvtest::Seen;
using kvtest::TestNative;
using kvtest::TestTablePane;

namespace {

class ZtablesGtkTest : public kvtest::GtkTest
{
protected:
    std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail)
    {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
    /** The centre of an element's own view in its window's base coordinates. */
    static Point Centre(TestNative& e)
    {
        const Rect r = e.Input()->ConvertRectToView(e.Input()->Bounds(), nullptr);
        return Point(r.MidX(), r.MidY());
    }
};

// 0xRRGGBB channels.
int R(std::uint32_t c) { return int(c >> 16) & 0xFF; }
int G(std::uint32_t c) { return int(c >> 8) & 0xFF; }
int B(std::uint32_t c) { return int(c) & 0xFF; }

TEST_F(ZtablesGtkTest, BackgroundColourGradientAndImageAreDrawnInThatOrder)
{
    Window w(Rect(150, 150, 200, 100), kWindowBorderless);
    w.SetBackgroundColor(Color::White());
    CRefCountingPtr<TestNative> e(new TestNative);
    e->SetProperty(ZotUIStyle_BackgroundColor, CZotUIVariant(0xFF0000FFu));
    // From the clear colour on the left to opaque green on the right.
    e->SetProperty(ZotUIStyle_BackgroundGradient_Start, CZotUIVariant(0u));
    e->SetProperty(ZotUIStyle_BackgroundGradient_End, CZotUIVariant(0xFF00FF00u));
    // Transparent but for its bottom-right quarter, which is blue.
    const std::string corner = kvtest::DataDir() + "/ztables2mac/corner.png";
    e->SetProperty(ZotUIStyle_BackgroundImageFile,
                   CZotUIVariant(CStringW(std::u16string(corner.begin(), corner.end()).c_str())));
    ASSERT_TRUE(e->Initialize(w.ContentViewPtr(), true));
    e->UpdateLayout(ZotRect(0, 0, 200, 100), true);
    ShowAndWait(w);

    const kvtest::Screenshot shot = TakeScreenshot(w, "background");
    ASSERT_EQ(shot.width, 200);
    ASSERT_EQ(shot.height, 100);
    // Left: the colour shows through the clear end of the gradient.
    const std::uint32_t left = shot.At(3, 20);
    EXPECT_GT(R(left), 200);
    EXPECT_LT(G(left), 40);
    // Right, top: the gradient's green covers the colour.
    const std::uint32_t right = shot.At(196, 20);
    EXPECT_LT(R(right), 40);
    EXPECT_GT(G(right), 200);
    // Bottom right: the image's blue is drawn last, upright in the flipped view.
    const std::uint32_t image = shot.At(180, 85);
    EXPECT_EQ(image, 0x0000FFu);
    // Bottom left: no image there.
    EXPECT_GT(R(shot.At(3, 85)), 200);
    EXPECT_EQ(B(shot.At(3, 85)), 0);
}

TEST_F(ZtablesGtkTest, ClicksFromTheXServerBecomeToolkitEvents)
{
    Window w(Rect(200, 200, 300, 200), kWindowBorderless);
    CRefCountingPtr<TestNative> e(new TestNative);
    ASSERT_TRUE(e->Initialize(w.ContentViewPtr(), true));
    e->UpdateLayout(ZotRect(50, 40, 250, 140), true);
    std::vector<Seen> log;
    kvtest::Record(e, &log, "e");
    ShowAndWait(w);

    Xdotool(With({"mousemove", "--sync"}, XPoint(w, Centre(*e))));
    Xdotool({"click", "1"});
    RunUntil([&] { return log.size() >= 3; });
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], (Seen{4, false, 4, 1, true, 0, 0, "e"}));
    EXPECT_EQ(log[1], (Seen{4, false, 4, 1, false, 0, 0, "e"}));
    EXPECT_EQ(log[2], (Seen{1, true, 0, 0, false, 0, 0, "e"}));

    // A right click: its press and release, and the context menu at the point in the view.
    log.clear();
    Xdotool({"click", "3"});
    RunUntil([&] { return log.size() >= 3; });
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], (Seen{4, false, 4, 3, true, 0, 0, "e"}));
    EXPECT_EQ(log[1], (Seen{6, true, 0, 0, false, 100, 50, "e"}));
    EXPECT_EQ(log[2], (Seen{4, false, 4, 3, false, 0, 0, "e"}));
}

TEST_F(ZtablesGtkTest, LateClicksAfterThePaneIsGoneReachNothing)
{
    Window w(Rect(200, 200, 300, 200), kWindowBorderless);
    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> child(new TestNative);
    kvtest::FixedWidth(child, 100);
    pane->AddElement(child);
    ASSERT_TRUE(pane->Initialize(w.ContentViewPtr(), true));
    pane->UpdateLayout(ZotRect(0, 0, 300, 200), true);
    std::vector<Seen> log;
    kvtest::Record(child, &log, "child");
    ShowAndWait(w);
    const Point at = Centre(*child);
    const std::shared_ptr<kvtest::InputView> input = child->Input();
    const ZotNSView paneView = pane->BackgroundView();

    child = nullptr;
    pane = nullptr;
    Xdotool(With({"mousemove", "--sync"}, XPoint(w, at)));
    Xdotool({"click", "1"});
    RunFor(std::chrono::milliseconds(300));
    Send(paneView.get(), "onLayoutChanged");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(input->GetWindow(), &w);
}

TEST_F(ZtablesGtkTest, AWheelOverAPaneWhoseContentFitsScrollsTheOuterView)
{
    Window w(Rect(200, 200, 300, 200), kWindowBorderless);
    auto outer = std::make_shared<ScrollView>(Rect(0, 0, 300, 200));
    outer->SetHasVerticalScroller(true);
    auto document = std::make_shared<View>(Rect(0, 0, 280, 1000));
    document->SetFlipped(true);
    outer->SetDocumentView(document);
    w.ContentView()->AddSubview(outer);
    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> child(new TestNative);
    pane->AddElement(child);
    ASSERT_TRUE(pane->Initialize(document, true));
    pane->UpdateLayout(ZotRect(0, 0, 250, 150), true);
    ShowAndWait(w);

    Xdotool(With({"mousemove", "--sync"}, XPoint(w, Centre(*child))));
    Xdotool({"click", "5"});
    RunUntil([&] { return outer->ScrollPosition().y > 0; });
    EXPECT_EQ(pane->ScrollView()->ScrollPosition().y, 0);
}

} // namespace
