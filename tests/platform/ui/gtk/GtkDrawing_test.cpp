// Custom drawing through cairo and Pango, checked on screenshots of the
// X window.

#include <gtk/gtk.h>

#include <algorithm>

#include "GtkFixture.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"
#include "ui/gtk/PangoMeasure.h"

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
protected:
    /** A rectangle of ink: x and y of its top-left, its width and height (0 when none). */
    struct Ink
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    /** The box around the dark pixels of [x0, x1) x [y0, y1) of a shot. */
    static Ink InkIn(const kvtest::Screenshot& shot, int x0, int y0, int x1, int y1)
    {
        int left = x1, right = x0 - 1, upper = y1, lower = y0 - 1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (shot.CountDark(x, y, x + 1, y + 1) != 0)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    upper = std::min(upper, y);
                    lower = std::max(lower, y);
                }
        return right < left ? Ink{} : Ink{left, upper, right - left + 1, lower - upper + 1};
    }
    /** Pango's ink rectangle of a text laid out in the model's font. */
    static Ink PangoInk(const std::string& text, const Font& font)
    {
        PangoContext* context = gdk_pango_context_get_for_screen(gdk_screen_get_default());
        PangoLayout* layout = pango_layout_new(context);
        g_object_unref(context);
        PangoFontDescription* d = gtk::NewPangoFont(font);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
        pango_layout_set_text(layout, text.c_str(), -1);
        PangoRectangle ink{};
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        g_object_unref(layout);
        return {ink.x, ink.y, ink.width, ink.height};
    }
};

TEST_F(GtkDrawingTest, RoundedRectTextAndImageLandOnTheirPixels)
{
    // The same scene unflipped, flipped, and under a toolbar (where the
    // content starts the bar's height down the X window).
    struct Case { bool flipped; bool toolbar; const char* name; };
    for (const Case& c : {Case{false, false, "drawing"}, Case{true, false, "drawing-flipped"},
                          Case{false, true, "drawing-under-toolbar"}})
    {
        SCOPED_TRACE(c.name);
        Window w(Rect(100, 100, 200, 200), c.toolbar ? kWindowTitled : kWindowBorderless);
        w.SetBackgroundColor(Color::White());
        if (c.toolbar)
            w.SetToolbar(std::make_shared<Toolbar>("empty"));
        auto scene = std::make_shared<Scene>(Rect(0, 0, 200, 200), c.flipped);
        w.ContentView()->AddSubview(scene);
        ShowAndWait(w);

        const kvtest::Screenshot shot = TakeScreenshot(w, c.name);
        const int top = c.toolbar ? static_cast<int>(kToolbarHeight) : 0;
        ASSERT_EQ(shot.width, 200);
        ASSERT_EQ(shot.height, 200 + top);
        // Inside the rectangle, away from the corners, and beside it.
        for (auto [x, y] : {std::pair{100, 60}, {25, 60}, {175, 60}, {100, 24}, {100, 96}})
            EXPECT_EQ(shot.At(x, top + y), kRed) << x << "," << y;
        // The corners are cut by the arcs: the background shows there.
        for (auto [x, y] : {std::pair{21, 21}, {178, 21}, {21, 98}, {178, 98}, {10, 10}})
            EXPECT_EQ(shot.At(x, top + y), kWhite) << x << "," << y;
        // The text's ink stands where Pango puts it in its box, as wide as Pango says.
        const Ink ink = InkIn(shot, 0, top + 105, 200, top + 160);
        const Ink pango = PangoInk("Kelvanor", Font::SystemFont(20));
        ASSERT_GT(ink.width, 0) << "no text in its box";
        EXPECT_NEAR(ink.x, 20 + pango.x, 2);
        EXPECT_NEAR(ink.y, top + 120 + pango.y, 2);
        EXPECT_NEAR(ink.width, pango.width, 3);
        EXPECT_NEAR(ink.height, pango.height, 2);
        EXPECT_EQ(shot.At(100, top + 155), kWhite);
        EXPECT_EQ(shot.At(180, top + 170), kGreen);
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
