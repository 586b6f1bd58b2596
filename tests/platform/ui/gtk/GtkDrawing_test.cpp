// Custom drawing through cairo and Pango, checked on screenshots of the
// X window.

#include "GtkFixture.h"
#include "ui/Window.h"

using namespace platform::ui;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;

// Fills a red rounded rectangle, writes a text below it and puts a green
// image in the corner; `flipped` draws the same picture in flipped
// coordinates, so both must land on the same pixels.
class Scene : public View
{
public:
    Scene(Rect frame, bool flipped) : View(frame) { SetFlipped(flipped); }
    void DrawRect(const Rect&) override
    {
        GraphicsContext* ctx = GraphicsContext::Current();
        ctx->SetFillColor(Color::FromRgb(kRed));
        BezierPath::WithRoundedRect(Up(Rect(20, 20, 160, 80)), 20, 20).Fill();
        ctx->DrawText("Kelvanor", Up(Rect(20, 120, 160, 30)), Font::SystemFont(20), Color::Black());
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 4; ++i)
            px.insert(px.end(), {0, 255, 0, 255});
        Image(2, 2, px).DrawInRect(Up(Rect(170, 160, 20, 20)));
    }

private:
    // The scene is described from the top-left; an unflipped view turns it over.
    Rect Up(const Rect& topDown) const
    {
        return IsFlipped() ? topDown
                           : Rect(topDown.MinX(), Bounds().Height() - topDown.MaxY(), topDown.Width(), topDown.Height());
    }
};

class GtkDrawingTest : public kvtest::GtkTest
{
};

TEST_F(GtkDrawingTest, RoundedRectTextAndImageLandOnTheirPixels)
{
    for (bool flipped : {false, true})
    {
        SCOPED_TRACE(flipped ? "flipped" : "unflipped");
        Window w(Rect(100, 100, 200, 200), kWindowBorderless);
        w.SetBackgroundColor(Color::White());
        auto scene = std::make_shared<Scene>(Rect(0, 0, 200, 200), flipped);
        w.ContentView()->AddSubview(scene);
        ShowAndWait(w);

        const kvtest::Screenshot shot = TakeScreenshot(w, flipped ? "drawing-flipped" : "drawing");
        ASSERT_EQ(shot.width, 200);
        ASSERT_EQ(shot.height, 200);
        EXPECT_GT(shot.Colours(), 2u);
        // Inside the rectangle, away from the corners, and beside it.
        for (auto [x, y] : {std::pair{100, 60}, {25, 60}, {175, 60}, {100, 24}, {100, 96}})
            EXPECT_EQ(shot.At(x, y), kRed) << x << "," << y;
        // The corners are cut by the arcs: the background shows there.
        for (auto [x, y] : {std::pair{21, 21}, {178, 21}, {21, 98}, {178, 98}, {10, 10}})
            EXPECT_EQ(shot.At(x, y), kWhite) << x << "," << y;
        // The text leaves dark pixels in its box and none outside it.
        int inked = 0;
        for (int y = 120; y < 150; ++y)
            for (int x = 20; x < 180; ++x)
                inked += shot.At(x, y) != kWhite;
        EXPECT_GT(inked, 50);
        EXPECT_EQ(shot.At(100, 155), kWhite);
        EXPECT_EQ(shot.At(180, 170), kGreen);
    }
}

TEST_F(GtkDrawingTest, ARedrawInTheModelReachesTheScreen)
{
    class Fill : public View
    {
    public:
        using View::View;
        Color color = Color::FromRgb(kRed);
        void DrawRect(const Rect&) override
        {
            GraphicsContext::Current()->SetFillColor(color);
            BezierPath::FillRect(Bounds());
        }
    };
    Window w(Rect(300, 300, 60, 40), kWindowBorderless);
    auto fill = std::make_shared<Fill>(Rect(0, 0, 60, 40));
    w.ContentView()->AddSubview(fill);
    ShowAndWait(w);
    EXPECT_EQ(TakeScreenshot(w, "redraw-before").At(30, 20), kRed);

    fill->color = Color::FromRgb(kGreen);
    fill->SetNeedsDisplay(true);
    const int painted = realiser().PaintCount(w);
    RunUntil([&] { return realiser().PaintCount(w) > painted; });
    realiser().Sync();
    EXPECT_EQ(TakeScreenshot(w, "redraw-after").At(30, 20), kGreen);

    // A view moved in the model is drawn at its new place.
    fill->SetFrame(Rect(0, 0, 30, 40));
    w.ContentView()->SetNeedsDisplay(true);
    const int again = realiser().PaintCount(w);
    RunUntil([&] { return realiser().PaintCount(w) > again; });
    realiser().Sync();
    const kvtest::Screenshot shot = TakeScreenshot(w, "redraw-moved");
    EXPECT_EQ(shot.At(10, 20), kGreen);
    EXPECT_NE(shot.At(50, 20), kGreen);
}

} // namespace
