/*
 * Checks what views draw by reading the display list a window keeps from its last pass: the
 * operations, with their paths, colours, transforms and clips, are compared instead of pixels.
 * DrawView supplies the drawing as a lambda and logs the dirty rectangle of its passes, which also
 * shows which views were redrawn. Further tests cover images and their files, saved window frames,
 * the pasteboard, status items and the field editor. Application state such as the frame store and
 * the script is set up inside the tests that need it.
 */
#include "ui/Application.h"
#include "ui/Graphics.h"
#include "ui/Menu.h"
#include "ui/Pasteboard.h"
#include "ui/View.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

namespace {

// A view that draws with a function and counts its passes.
class DrawView : public View
{
public:
    // The function may be null; the view then just logs its passes.
    DrawView(Rect frame, std::function<void(const Rect&)> draw, bool flipped = false)
        : View(frame), draw_(std::move(draw))
    {
        SetFlipped(flipped);
    }
    void DrawRect(const Rect& dirty) override
    {
        dirtyRects.push_back(dirty);
        // Calling an empty std::function throws, so views made with nullptr skip the call.
        if (draw_)
            draw_(dirty);
    }
    std::vector<Rect> dirtyRects;

private:
    std::function<void(const Rect&)> draw_;
};

// Drops the points and keeps the element kinds, so the shape of a path can be compared without
// listing its coordinates.
std::vector<BezierPath::Element> Elements(const BezierPath& p)
{
    std::vector<BezierPath::Element> out;
    for (const auto& s : p.Segments())
        out.push_back(s.element);
    return out;
}

} // namespace

TEST_F(UiTest, DisplayListOfARoundedRectangleInAFlippedView)
{
    Window w(Rect(0, 0, 200, 100), kWindowTitled);
    auto v = std::make_shared<DrawView>(Rect(10, 20, 80, 40), [](const Rect&) {
        GraphicsContext::Current()->SetFillColor(*Color::Named("selectedMenuItemColor"));
        BezierPath::WithRoundedRect(Rect(0, 0, 80, 40), 6, 6).Fill();
        auto outline = BezierPath::WithRoundedRect(Rect(0, 0, 80, 40), 100, 4); // radius limited to half the side
        outline.SetLineWidth(2);
        GraphicsContext::Current()->SetStrokeColor(Color::Black());
        outline.Stroke();
    }, true);
    w.ContentView()->AddSubview(v);
    w.Display();
    const auto ops = w.LastDisplay().ByView(v.get());
    // Stops the test here when the count is wrong, since the lines below index into the list.
    ASSERT_EQ(ops.size(), 2u);
    using E = BezierPath::Element;
    // One move, a line and a curve for each of the four corners, then the close: ten elements.
    const std::vector<E> rounded = {E::MoveTo, E::LineTo, E::CurveTo, E::LineTo, E::CurveTo,
                                    E::LineTo, E::CurveTo, E::LineTo, E::CurveTo, E::Close};
    EXPECT_EQ(ops[0]->kind, DrawOp::Kind::Fill);
    EXPECT_EQ(Elements(ops[0]->path), rounded);
    EXPECT_EQ(ops[0]->path.Bounds(), Rect(0, 0, 80, 40));
    // The path starts on the y = 0 edge, one horizontal radius in from the corner, hence x = 6.
    EXPECT_EQ(ops[0]->path.Segments()[0].points[0], (Point{6, 0}));
    EXPECT_EQ(ops[0]->color, Color::FromRgb(0x3875D7));
    // The flipped view's (0, 0) is its top-left corner: window (10, 60).
    EXPECT_EQ(ops[0]->ctm.Apply(Point{0, 0}), (Point{10, 60}));
    // The frame's top edge is at 20 + 40 = 60 in the window, and y runs downwards in the view:
    // (80, 40) maps to x = 10 + 80 and y = 60 - 40.
    EXPECT_EQ(ops[0]->ctm.Apply(Point{80, 40}), (Point{90, 20}));
    EXPECT_TRUE(ops[0]->clipped);
    // The clip is recorded in window coordinates, so it equals the view's frame and not its
    // bounds.
    EXPECT_EQ(ops[0]->clip, Rect(10, 20, 80, 40));
    EXPECT_EQ(ops[1]->kind, DrawOp::Kind::Stroke);
    EXPECT_EQ(ops[1]->lineWidth, 2);
    // The radius of 100 was cut to 40, half the width of 80, so the start point moves to x = 40.
    EXPECT_EQ(ops[1]->path.Segments()[0].points[0], (Point{40, 0}));
    // The window's background comes first.
    EXPECT_EQ(w.LastDisplay().ops.front().color, *Color::Named("windowBackgroundColor"));
}

TEST_F(UiTest, PathsArcsAndOvals)
{
    BezierPath arc;
    arc.AppendArc({0, 0}, 10, 0, 90);
    EXPECT_EQ(Elements(arc), (std::vector<BezierPath::Element>{BezierPath::Element::MoveTo, BezierPath::Element::CurveTo}));
    // The end point comes from trigonometry, where the cosine of 90 degrees is not exactly zero,
    // so a small tolerance is allowed.
    EXPECT_NEAR(arc.CurrentPoint().x, 0, 1e-9);
    EXPECT_NEAR(arc.CurrentPoint().y, 10, 1e-9);
    BezierPath full;
    full.AppendArc({5, 5}, 5, 0, 360);
    EXPECT_EQ(full.Segments().size(), 5u); // a move and four quarter curves
    BezierPath clockwise;
    clockwise.MoveTo({0, 0});
    // The arc starts at 180 degrees around (10, 0), which is (0, 0), the current point; a line is
    // added even so. Turning clockwise to 90 degrees is one quarter. The other way round would be
    // 270 degrees and need three curves.
    clockwise.AppendArc({10, 0}, 10, 180, 90, true);
    EXPECT_EQ(clockwise.Segments()[1].element, BezierPath::Element::LineTo);
    EXPECT_EQ(clockwise.Segments().size(), 3u); // move, line to the start, a quarter turning clockwise
    EXPECT_NEAR(clockwise.CurrentPoint().x, 10, 1e-9);
    EXPECT_NEAR(clockwise.CurrentPoint().y, 10, 1e-9);
    const BezierPath oval = BezierPath::WithOval(Rect(0, 0, 20, 10));
    EXPECT_EQ(oval.Bounds(), Rect(0, 0, 20, 10));
    // A zero radius in one direction is enough to give a plain rectangle, with the same elements
    // as WithRect and no flat curves.
    EXPECT_EQ(BezierPath::WithRoundedRect(Rect(0, 0, 20, 10), 0, 3), BezierPath::WithRect(Rect(0, 0, 20, 10)));
}

TEST_F(UiTest, DisplayListOfAGradientOfTwoAndThreeColours)
{
    const Gradient two({Color::Black(), Color::White()});
    const Gradient three({Color::FromRgb(0xFF0000), Color::FromRgb(0x00FF00), Color::FromRgb(0x0000FF)});
    struct Case { const Gradient* g; double t; Color expected; };
    // The colours are spread evenly from 0 to 1, so three of them sit at 0, 0.5 and 1. At 0.25 the
    // result is halfway from red to green, and at 0.75 halfway from green to blue. Positions past
    // the end are held to it: 2 gives white.
    const Case cases[] = {{&two, 0, Color::Black()}, {&two, 0.5, Color::Rgba(0.5, 0.5, 0.5)}, {&two, 2, Color::White()},
                          {&three, 0.25, Color::Rgba(0.5, 0.5, 0)}, {&three, 0.5, Color::FromRgb(0x00FF00)},
                          {&three, 0.75, Color::Rgba(0, 0.5, 0.5)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(c.g->ColorAt(c.t), c.expected);
    }
    Window w(Rect(0, 0, 100, 100), kWindowBorderless);
    auto v = std::make_shared<DrawView>(Rect(0, 0, 100, 50), [&](const Rect&) {
        three.DrawInRect(Rect(0, 0, 100, 50), 90);
    });
    w.ContentView()->AddSubview(v);
    w.Display();
    const auto ops = w.LastDisplay().ByView(v.get());
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->kind, DrawOp::Kind::Gradient);
    // The gradient is recorded as one operation with its colours and angle, not broken up into
    // bands.
    EXPECT_EQ(ops[0]->gradient, three);
    EXPECT_EQ(ops[0]->angle, 90);
    EXPECT_EQ(ops[0]->rect, Rect(0, 0, 100, 50));
}

TEST_F(UiTest, TextMetricsAreFixedAndTextIsRecorded)
{
    // Has to come before the measuring, so that the sizes below follow a fixed rule and not the
    // fonts of the machine.
    UseFixedMetrics();
    struct Case { const char* text; double size; Size expected; };
    const Case cases[] = {{"", 10, {0, 12.5}}, {"abc", 10, {18, 12.5}}, {"h\xc3\xa9llo", 20, {60, 25}},
                          {"ab\nabcd\n", 10, {24, 37.5}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Font::LabelFont(c.size).SizeOfText(c.text), c.expected);
    }
    // An unknown family gives an empty result and no substitute font.
    EXPECT_FALSE(Font::WithFamily("No Such Family", false, false, 12));
    const auto bold = Font::WithFamily("Helvetica", true, true, 12);
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->bold && bold->italic);

    Window w(Rect(0, 0, 100, 100), kWindowBorderless);
    auto v = std::make_shared<DrawView>(Rect(0, 0, 100, 100), [](const Rect&) {
        GraphicsContext& ctx = *GraphicsContext::Current();
        ctx.DrawText("Login", Point{4, 5}, Font::SystemFont(13), Color::Black());
        ctx.DrawText("Wrapped text", Rect(0, 20, 50, 40), Font::LabelFont(11), *Color::Named("controlTextColor"));
    });
    w.ContentView()->AddSubview(v);
    w.Display();
    const auto ops = w.LastDisplay().ByView(v.get());
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]->text, "Login");
    EXPECT_FALSE(ops[0]->inRect);
    // Text drawn at a point gets its rectangle from the metrics: five characters at 13 are 5 * 7.8
    // = 39 wide and 16.25 high. Text drawn into a rectangle keeps the one it was given.
    EXPECT_EQ(ops[0]->rect, Rect(4, 5, 39, 16.25));
    EXPECT_TRUE(ops[1]->inRect);
    EXPECT_EQ(ops[1]->rect, Rect(0, 20, 50, 40));
    EXPECT_EQ(ops[1]->font.size, 11);
}

TEST_F(UiTest, DisplayListOfAnImageFromARectangleIntoARectangle)
{
    // Four bytes per pixel, red, green, blue and alpha: an opaque red pixel and a half-transparent
    // blue one.
    const Image image(2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
    Window w(Rect(0, 0, 100, 100), kWindowBorderless);
    auto v = std::make_shared<DrawView>(Rect(0, 0, 100, 100), [&](const Rect&) {
        GraphicsContext& ctx = *GraphicsContext::Current();
        ctx.SaveState();
        // Moving before scaling keeps the offset at 10; in the other order it would be doubled to
        // 20.
        ctx.Translate(10, 10);
        ctx.Scale(2, 2);
        ctx.ClipToRect(Rect(0, 0, 5, 5));
        image.DrawInRect(Rect(0, 0, 4, 2), {}, kCompositeSourceOver, 0.5);
        ctx.RestoreState();
        image.DrawInRect(Rect(50, 50, 1, 1), Rect(1, 0, 1, 1), kCompositeCopy, 1.0);
        ctx.RestoreState(); // unbalanced: ignored
    });
    w.ContentView()->AddSubview(v);
    w.Display();
    const auto ops = w.LastDisplay().ByView(v.get());
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]->kind, DrawOp::Kind::Image);
    EXPECT_EQ(ops[0]->fromRect, Rect(0, 0, 2, 1)); // empty source: the whole image
    EXPECT_EQ(ops[0]->fraction, 0.5);
    // A corner maps to 10 + 2 * its coordinate, so 4 by 2 becomes 8 by 4 at (10, 10). The clip of
    // 5 by 5 goes through the same transform and becomes 10 by 10.
    EXPECT_EQ(ops[0]->ctm.Apply(Rect(0, 0, 4, 2)), Rect(10, 10, 8, 4));
    EXPECT_EQ(ops[0]->clip, Rect(10, 10, 10, 10));
    EXPECT_EQ(ops[0]->image->Rgba().size(), 8u);
    EXPECT_EQ(ops[1]->fromRect, Rect(1, 0, 1, 1));
    EXPECT_EQ(ops[1]->operation, kCompositeCopy);
    // RestoreState dropped the offset and the scale, and the view sits at the origin of a
    // borderless window, so the second image has the identity transform.
    EXPECT_EQ(ops[1]->ctm, AffineTransform());
}

TEST_F(UiTest, OnlyDirtyViewsAreRedrawn)
{
    Window w(Rect(0, 0, 200, 100), kWindowTitled);
    auto a = std::make_shared<DrawView>(Rect(0, 0, 100, 100), nullptr);
    auto b = std::make_shared<DrawView>(Rect(100, 0, 100, 100), nullptr, true);
    auto inner = std::make_shared<DrawView>(Rect(10, 10, 20, 20), nullptr);
    b->AddSubview(inner);
    w.ContentView()->AddSubview(a);
    w.ContentView()->AddSubview(b);
    w.MakeKeyAndOrderFront();
    // New views start out dirty, so by the end of this call they have been drawn once.
    w.DisplayIfNeeded();
    EXPECT_EQ(a->dirtyRects.size(), 1u);
    EXPECT_EQ(inner->dirtyRects.size(), 1u);
    const int passes = w.DisplayCount();
    w.DisplayIfNeeded();
    EXPECT_EQ(w.DisplayCount(), passes); // nothing dirty, nothing drawn

    // The strip ends at y = 5 and the inner view begins at y = 10, so b is drawn again while inner
    // is left out.
    b->SetNeedsDisplayInRect(Rect(0, 0, 50, 5));
    w.DisplayIfNeeded();
    EXPECT_EQ(a->dirtyRects.size(), 1u);
    EXPECT_EQ(b->dirtyRects.back(), Rect(0, 0, 50, 5));
    EXPECT_EQ(inner->dirtyRects.size(), 1u); // outside the dirty part
    // A dirty child does not bring its parent along: inner reaches two passes while b stays at the
    // two it had.
    inner->SetNeedsDisplay(true);
    app().UpdateWindows();
    EXPECT_EQ(inner->dirtyRects.size(), 2u);
    EXPECT_EQ(b->dirtyRects.size(), 2u);
    // A dirty part beyond the bounds is cut to them.
    a->SetNeedsDisplayInRect(Rect(90, 90, 50, 50));
    // Read before another pass clears it. From 90 the rectangle would reach 140, and the bounds
    // end at 100, which leaves 10 by 10.
    EXPECT_EQ(a->DirtyRect(), Rect(90, 90, 10, 10));
}

TEST_F(UiTest, PicturesOfAViewAndAWindow)
{
    Window w(Rect(0, 0, 200, 100), kWindowTitled);
    w.SetTitle("Picture");
    auto v = std::make_shared<DrawView>(Rect(20, 10, 60, 30), [](const Rect&) {
        BezierPath::FillRect(Rect(0, 0, 60, 30));
    }, true);
    w.ContentView()->AddSubview(v);
    // Marked dirty on purpose, so the check after the picture can tell whether taking it cleared
    // the mark.
    v->SetNeedsDisplay(true);
    const auto picture = v->CacheDisplayInRect(v->Bounds());
    EXPECT_EQ(picture->GetSize(), (Size{60, 30}));
    ASSERT_TRUE(picture->Picture());
    ASSERT_EQ(picture->Picture()->ops.size(), 1u);
    // Pictures grow upwards: the flipped view's top-left is the picture's (0, 30).
    EXPECT_EQ(picture->Picture()->ops[0].ctm.Apply(Point{0, 0}), (Point{0, 30}));
    EXPECT_TRUE(v->NeedsDisplay()); // taking a picture does not count as redrawing

    const auto shot = w.Snapshot();
    // A window's picture includes its title bar: the content height of 100 plus 22. That is also
    // why the title is looked for among the text operations.
    EXPECT_EQ(shot->GetSize(), (Size{200, 122}));
    bool sawTitle = false;
    for (const DrawOp& op : shot->Picture()->ops)
        sawTitle = sawTitle || (op.kind == DrawOp::Kind::Text && op.text == "Picture");
    EXPECT_TRUE(sawTitle);
}

TEST_F(UiTest, NamedSystemColours)
{
    struct Case { const char* name; long rgb; };
    const Case cases[] = {{"controlColor", 0xFFFFFF}, {"windowBackgroundColor", 0xECECEC},
                          {"selectedTextBackgroundColor", 0xB3D7FF}, {"controlDarkShadowColor", 0x404040},
                          {"noSuchColor", -1}};
    // One number serves two checks: -1 is what NamedRgb returns for an unknown name, and its sign
    // tells whether Named should hold a colour.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Color::NamedRgb(c.name), c.rgb);
        EXPECT_EQ(Color::Named(c.name).has_value(), c.rgb >= 0);
    }
    EXPECT_EQ(Color::Clear().alpha, 0);
}

TEST_F(UiTest, FrameAutosaveRoundTrip)
{
    // Keeps the saved frames in memory, so the test can read the stored text and leaves nothing on
    // disk.
    auto store = std::make_shared<MemoryFrameStore>();
    app().SetFrameStore(store);
    {
        // The inner block ends this window's life and so frees the name Main, which the window
        // after it can then take.
        Window w(Rect(100, 200, 300, 150), kWindowTitled);
        EXPECT_TRUE(w.SetFrameAutosaveName("Main"));
        // Taking a name saves the frame at once. The first four numbers are the frame, whose
        // height is the content's 150 plus 22 for the title bar; the last four are the screen area
        // it was saved on.
        EXPECT_EQ(store->frames["Main"], "100 200 300 172 0 0 1440 878 ");
        // A later change of the frame is saved under the same name without a further call.
        w.SetFrame(Rect(50, 60, 400, 250));
        EXPECT_EQ(store->frames["Main"], "50 60 400 250 0 0 1440 878 ");
        Window other(Rect(0, 0, 10, 10), kWindowTitled);
        EXPECT_FALSE(other.SetFrameAutosaveName("Main")); // one window per name
    }
    Window again(Rect(0, 0, 100, 100), kWindowTitled);
    // For a window that takes a name with a saved frame, the saved frame wins over the one it was
    // built with.
    EXPECT_TRUE(again.SetFrameAutosaveName("Main"));
    EXPECT_EQ(again.Frame(), Rect(50, 60, 400, 250));

    struct Case { const char* saved; bool ok; Rect frame; };
    // The screen part may be left out and a trailing space is accepted, but a zero width, a
    // missing number, extra text, a value that is not finite or empty text is refused. The frame
    // at 5000 is moved to the top left of the 878-high area: y = 878 - 40 = 838.
    const Case cases[] = {
        {"10 20 30 40", true, Rect(10, 20, 30, 40)},
        {"10 20 30 40 0 0 1440 878 ", true, Rect(10, 20, 30, 40)},
        {"5000 5000 30 40 0 0 1440 878", true, Rect(0, 838, 30, 40)}, // off every screen: back on the main one
        {"10 20 0 40", false, {}},
        {"10 20 30", false, {}},
        {"10 20 30 40 junk", false, {}},
        {"nan 20 30 40", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.saved);
        // A borderless window's frame equals its content rectangle, so a refused descriptor can be
        // checked against the very numbers given here.
        Window w(Rect(1, 2, 3, 4), kWindowBorderless);
        EXPECT_EQ(w.SetFrameFromDescriptor(c.saved), c.ok);
        EXPECT_EQ(w.Frame(), c.ok ? c.frame : Rect(1, 2, 3, 4));
    }
}

TEST_F(UiTest, PasteboardTypesDataAndChangeCount)
{
    Pasteboard& pb = Pasteboard::WithName("test board");
    // The count is compared with its value at the start, since a named board may have been used
    // before.
    const long start = pb.ChangeCount();
    // Declaring types takes over the board: the count goes up by one and the new count is
    // returned. Data can then be set for declared types.
    EXPECT_EQ(pb.DeclareTypes({"com.example.private"}), start + 1);
    EXPECT_TRUE(pb.SetData({1, 2, 3}, "com.example.private"));
    EXPECT_FALSE(pb.SetString("x")); // not declared
    // Adding a type keeps the data already there and does not count as a change of contents.
    pb.AddTypes({kStringPboardType});
    EXPECT_EQ(pb.ChangeCount(), start + 1);
    EXPECT_TRUE(pb.SetString("hello"));
    EXPECT_EQ(pb.StringForType(), "hello");
    EXPECT_EQ(pb.DataForType("com.example.private"), (std::vector<std::uint8_t>{1, 2, 3}));
    // The first wanted type that the board holds is returned; other is absent, so the string type
    // is chosen.
    EXPECT_EQ(pb.AvailableTypeFromArray({"other", kStringPboardType}), kStringPboardType);

    // A new declaration drops the earlier types together with their data, which is why both
    // lookups below come back empty.
    pb.DeclareTypes({kStringPboardType});
    EXPECT_EQ(pb.ChangeCount(), start + 2);
    EXPECT_EQ(pb.Types(), std::vector<std::string>{kStringPboardType});
    EXPECT_FALSE(pb.DataForType("com.example.private"));
    EXPECT_FALSE(pb.StringForType()); // declared, no data yet

    pb.DeclareTypes({kFilenamesPboardType});
    EXPECT_TRUE(pb.SetFilenames({"/tmp/a b", "/tmp/c"}));
    EXPECT_EQ(pb.Filenames(), (std::vector<std::string>{"/tmp/a b", "/tmp/c"}));
    // The file names are also readable as text, one path to a line with a newline after the last.
    // The space in the first path is kept as it is.
    EXPECT_EQ(pb.StringForType(kFilenamesPboardType), "/tmp/a b\n/tmp/c\n");
    EXPECT_NE(&Pasteboard::General(), &pb);
}

TEST_F(UiTest, StatusItemsSitRightToLeftAndOpenTheirMenu)
{
    struct Script : ScriptedResponder
    {
        MenuItem* MenuChoice(Menu& m) override { return m.ItemWithTag(2); }
    };
    app().SetScript(std::make_shared<Script>());
    auto first = StatusBar::System().StatusItemWithLength(kVariableStatusItemLength);
    auto second = StatusBar::System().StatusItemWithLength(kSquareStatusItemLength);
    first->SetImage(std::make_shared<Image>(Size{16, 16}));
    // The screen is 1440 by 900 and the bar 22 high. A variable item is as wide as its image plus
    // 8, so 16 gives 24, and the first item takes the right end.
    EXPECT_EQ(first->ScreenFrame(), Rect(1440 - 24, 900 - 22, 24, 22));
    EXPECT_EQ(second->ScreenFrame(), Rect(1440 - 24 - 22, 900 - 22, 22, 22));
    // A custom view sets the width by itself, 30 with nothing added, and the item to its left
    // moves along.
    first->SetView(std::make_shared<View>(Rect(0, 0, 30, 22)));
    EXPECT_EQ(second->ScreenFrame().MinX(), 1440 - 30 - 22);

    auto menu = std::make_shared<Menu>();
    Responder target;
    int synced = 0;
    target.SetAction("sync:", [&](Responder*) { ++synced; });
    menu->AddItem("Open", "open:")->SetTag(1);
    auto sync = menu->AddItem("Sync now", "sync:");
    sync->SetTag(2);
    sync->SetTarget(&target);
    first->SetMenu(menu);
    // The click opens the menu, the script picks the item tagged 2, and its action reaches the
    // target before Click returns.
    first->Click();
    EXPECT_EQ(synced, 1);
    // The menu opens at the lower left corner of its item, now 30 wide.
    EXPECT_EQ(menu->LastPopUpLocation(), (Point{1440 - 30, 900 - 22}));
    // An item stays in the bar as long as its owner holds it; letting go of both leaves the bar
    // empty for the tests that follow.
    second.reset();
    first.reset();
    EXPECT_TRUE(StatusBar::System().Items().empty());
}

TEST_F(UiTest, FieldEditorEditsTheTextTyped)
{
    Window w(Rect(0, 0, 200, 100), kWindowTitled);
    w.MakeKeyAndOrderFront();
    // True creates the editor if there is none; false just returns the one the window has.
    FieldEditor* editor = w.GetFieldEditor(true);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(w.GetFieldEditor(false), editor);
    Responder client;
    int changes = 0;
    client.SetHandler("textDidChange:", [&](const Args&) { ++changes; return 0; });
    editor->SetClient(&client);
    EXPECT_TRUE(w.MakeFirstResponder(editor));
    app().TypeText("pa\xc3\xa9s");
    app().SendKey("\x7f", kKeyCodeDelete);
    // Delete has removed the s, and the arrow puts the caret before the accented letter, so the X
    // lands between a and that letter.
    app().SendKey("", kKeyCodeLeftArrow);
    app().TypeText("X");
    EXPECT_EQ(editor->Text(), "paX\xc3\xa9");
    // Four typed characters, one deletion and one insertion make six. The two-byte letter counts
    // as one, and moving the caret is no change.
    EXPECT_EQ(changes, 6);
    // The range is a start and a length, and the length is cut to the end of the text. Inserting
    // empty text over it then deletes the selection, which leaves the first letter.
    editor->SetSelectedRange(1, 100);
    editor->InsertText("");
    EXPECT_EQ(editor->Text(), "p");
}

namespace {

// CRC-32 as PNG uses it, worked bit by bit from the low end. The result is the raw register: the
// caller has to invert it, as PngOfSize does with ~.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0xFFFFFFFFu)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in just when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

/** A valid PNG of exactly size bytes: png with a private ancillary chunk,
 *  which decoders skip, inserted after its header chunk. */
std::vector<std::uint8_t> PngOfSize(const std::vector<std::uint8_t>& png, std::size_t size)
{
    constexpr std::size_t kAfterHeader = 8 + 25; // signature, IHDR
    // The 12 bytes are the chunk's length, type and checksum, 4 each. The subtraction is unsigned,
    // so size must be at least png.size() + 12.
    const std::size_t room = size - png.size() - 12;
    std::vector<std::uint8_t> chunk;
    // PNG numbers are stored high byte first, and the length counts the data alone: 65536 is
    // written as 0, 1, 0, 0.
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<std::uint8_t>(room >> shift));
    // The case of the letters carries meaning: a lower-case first letter marks the chunk as
    // ancillary, and a lower-case second one as private.
    for (char c : std::string("kvPd"))
        chunk.push_back(static_cast<std::uint8_t>(c));
    chunk.resize(chunk.size() + room, 0x5A);
    // The checksum covers the type and the data but not the length, hence the 4 bytes skipped.
    const std::uint32_t crc = ~Crc32(chunk.data() + 4, chunk.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    std::vector<std::uint8_t> out(png.begin(), png.begin() + kAfterHeader);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

} // namespace

// Image files are read whole into buffers of their own size, up to the cap;
// a file past it is refused before it is read, and what is no regular file
// (a pipe, a folder) is refused at once instead of being waited on.
TEST_F(UiTest, ImageFilesOfAnySizeUpToTheCapAreRead)
{
    const Image red(2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
    std::vector<std::uint8_t> png;
    std::string error;
    ASSERT_TRUE(red.PngData(png, error)) << error;
    // The process number in the name keeps test processes that run at the same time from writing
    // to one file.
    const std::string path = ::testing::TempDir() + "ui-image-" + std::to_string(::getpid()) + ".png";
    struct Case
    {
        const char* what;
        std::size_t size;
        bool read;
    };
    // The last two rows are the two sides of the cap: a file of exactly kMaxFileBytes is read, and
    // one byte more is refused.
    const Case cases[] = {
        {"as encoded", png.size(), true},
        {"one byte past 64 KiB", (std::size_t(64) << 10) + 1, true},
        {"3 MiB", std::size_t(3) << 20, true},
        {"at the cap", Image::kMaxFileBytes, true},
        {"one byte past the cap", Image::kMaxFileBytes + 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The encoded image is written as it is in the first row, since padding cannot make it
        // less than 12 bytes longer.
        const std::vector<std::uint8_t> bytes = c.size == png.size() ? png : PngOfSize(png, c.size);
        ASSERT_EQ(bytes.size(), c.size);
        {
            // The block closes the stream, so the bytes are written out before the file is read
            // back.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        error.clear();
        const auto image = Image::FromFile(path, error);
        EXPECT_EQ(image != nullptr, c.read) << error;
        if (image)
            EXPECT_EQ(image->Rgba(), red.Rgba());
        else
            EXPECT_NE(error.find("too large"), std::string::npos) << error;
    }
    // The path has to be free for the next step, because mkfifo fails on a name that exists.
    std::remove(path.c_str());

    // A pipe with no writer: refused at once, never waited on.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(Image::FromFile(path, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    std::remove(path.c_str());
    EXPECT_FALSE(Image::FromFile(::testing::TempDir(), error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST_F(UiTest, ImagesDecodeEncodeAndMakeCursors)
{
    const Image red(2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
    std::vector<std::uint8_t> png;
    std::string error;
    ASSERT_TRUE(red.PngData(png, error)) << error;
    ASSERT_GT(png.size(), 8u);
    // A PNG begins with the byte 0x89 followed by the letters PNG, so the P is at index 1.
    EXPECT_EQ(png[1], 'P');
    const auto back = Image::FromData(png.data(), png.size(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->GetSize(), (Size{2, 1}));
    // The pixels come back unchanged, including the blue one with alpha 128, so the colours are
    // not altered by their transparency on the way.
    EXPECT_EQ(back->Rgba(), red.Rgba());

    const std::string path = ::testing::TempDir() + "ui-image.png";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    const auto fromFile = Image::FromFile(path, error);
    ASSERT_TRUE(fromFile) << error;
    EXPECT_EQ(fromFile->PixelWidth(), 2);
    std::remove(path.c_str());
    EXPECT_FALSE(Image::FromFile(path, error));
    const char junk[] = "not an image";
    EXPECT_FALSE(Image::FromData(junk, sizeof junk, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Image(Size{4, 4}).PngData(png, error)); // a placeholder has no pixels

    const Cursor hand(back, Point{1, 0});
    EXPECT_EQ(hand.GetKind(), Cursor::Kind::Custom);
    EXPECT_EQ(hand.HotSpot(), (Point{1, 0}));
    hand.Set();
    // Set makes the cursor the current one for the application. The arrow is put back afterwards
    // so that the custom cursor does not stay in force.
    EXPECT_EQ(Cursor::Current()->GetImage(), back);
    Cursor::Arrow()->Set();
}
