// The icon-and-text cell's layout as recorded drawing, and the first-run
// screen's picture and label: what they draw and where their clicks go.

#include <gtest/gtest.h>

#include "InitialScreenControls.h"
#include "ui/Event.h"
#include "ui/Graphics.h"
#include "ui/View.h"

using namespace platform::ui;

namespace {

std::shared_ptr<Image> Bitmap(int side)
{
    return std::make_shared<Image>(side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 0xFF));
}

DisplayList Draw(BCIconTextCell& cell, const Rect& frame, bool flippedView)
{
    DisplayList list;
    GraphicsContext ctx(list, {}, flippedView);
    View view(Rect(0, 0, 300, 200));
    view.SetFlipped(flippedView);
    GraphicsContext::Push(ctx);
    cell.DrawWithFrame(frame, view);
    EXPECT_EQ(ctx.Depth(), 0u);
    EXPECT_EQ(ctx.Ctm(), AffineTransform{});
    GraphicsContext::Pop();
    return list;
}

std::vector<const DrawOp*> OfKind(const DisplayList& list, DrawOp::Kind kind)
{
    std::vector<const DrawOp*> out;
    for (const DrawOp& op : list.ops)
        if (op.kind == kind)
            out.push_back(&op);
    return out;
}

Color Named(const char* name, std::uint32_t fallback)
{
    return Color::Named(name).value_or(Color::FromRgb(fallback));
}

/** Counts the clicks a button's action delivers. */
struct ClickCounter : Responder
{
    int clicks = 0;
    ClickCounter() { SetAction("clicked:", [this](Responder*) { ++clicks; }); }
};

} // namespace

TEST(BCIconTextCell, PlacesTheTextsBesideTheIconSquareInTheirFontsAndColours)
{
    const Rect row(10, 40, 250, 36); // x, y, h = 36
    const Color text = Named("textColor", 0x000000);
    const Color dim = Named("disabledControlTextColor", 0xA0A0A0);
    const Color selected = Named("alternateSelectedControlTextColor", 0xFFFFFF);
    struct Case
    {
        const char* what;
        bool icon;
        bool secondary;
        bool highlighted;
        Point primaryAt;
        Color primaryColor;
        Color secondaryColor;
    };
    const Case cases[] = {
        {"two lines with an icon", true, true, false, {56, 43}, text, dim},
        {"two lines without an icon keep the icon's square free", false, true, false, {56, 43}, text, dim},
        {"one line sits a quarter down", true, false, false, {56, 49}, text, {}},
        {"one line without an icon", false, false, false, {56, 49}, text, {}},
        {"highlighted, both texts in the selected colour", true, true, true, {56, 43}, selected, selected},
        {"highlighted one line", false, false, true, {56, 49}, selected, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BCIconTextCell cell;
        cell.setPrimaryText("Logins and passwords that are long enough to pass the cell's right edge");
        if (c.secondary)
            cell.setSecondaryText("Where matching fills");
        if (c.icon)
            cell.setImage(Bitmap(32));
        cell.SetHighlighted(c.highlighted);
        const DisplayList list = Draw(cell, row, false);

        const auto texts = OfKind(list, DrawOp::Kind::Text);
        ASSERT_EQ(texts.size(), c.secondary ? 2u : 1u);
        // Drawn at a point, whole: neither clipped nor truncated.
        EXPECT_FALSE(texts[0]->inRect);
        EXPECT_FALSE(texts[0]->clipped);
        EXPECT_EQ(texts[0]->text, "Logins and passwords that are long enough to pass the cell's right edge");
        EXPECT_EQ(texts[0]->rect.origin, c.primaryAt);
        EXPECT_EQ(texts[0]->font, Font::SystemFont(13));
        EXPECT_EQ(texts[0]->color, c.primaryColor);
        if (c.secondary)
        {
            EXPECT_EQ(texts[1]->text, "Where matching fills");
            EXPECT_EQ(texts[1]->rect.origin, (Point{56, 61})); // y + h / 2 + 3
            EXPECT_EQ(texts[1]->font, Font::SystemFont(10));
            EXPECT_EQ(texts[1]->color, c.secondaryColor);
        }
        // Nothing but the texts and then the icon: no background, border or focus ring.
        ASSERT_EQ(list.ops.size(), texts.size() + (c.icon ? 1 : 0));
        if (c.icon)
        {
            EXPECT_EQ(list.ops.back().kind, DrawOp::Kind::Image);
        }
    }
}

TEST(BCIconTextCell, DrawsTheWholeIconUprightInTheInsetSquareOfAFlippedOrUnflippedView)
{
    const Rect row(4, 60, 200, 40);
    for (const bool flipped : {false, true})
    {
        SCOPED_TRACE(flipped ? "flipped" : "unflipped");
        BCIconTextCell cell;
        cell.setPrimaryText("Sync");
        const auto icon = Bitmap(16);
        cell.setImage(icon);
        const DisplayList list = Draw(cell, row, flipped);
        const auto images = OfKind(list, DrawOp::Kind::Image);
        ASSERT_EQ(images.size(), 1u);
        const DrawOp& op = *images[0];
        // In the view's coordinates the icon fills (x + 8, y + 4, h - 8, h - 8)...
        EXPECT_EQ(op.ctm.Apply(op.rect), Rect(12, 64, 32, 32));
        // ...and in a flipped view the square's own space turns upright again.
        EXPECT_EQ(op.ctm.d, flipped ? -1 : 1);
        EXPECT_EQ(op.fromRect, Rect(0, 0, 16, 16));
        EXPECT_EQ(op.operation, kCompositeSourceOver);
        EXPECT_EQ(op.fraction, 1.0);
        // The texts are not under the flipping transform.
        EXPECT_EQ(OfKind(list, DrawOp::Kind::Text)[0]->ctm, AffineTransform{});
    }
}

TEST(BCIconTextCell, CopiesKeepTheirOwnTexts)
{
    BCIconTextCell cell;
    cell.setPrimaryText("General");
    cell.setSecondaryText("Start and updates");
    auto copy = std::dynamic_pointer_cast<BCIconTextCell>(cell.Copy());
    ASSERT_TRUE(copy);
    cell.setPrimaryText("Other");
    cell.setSecondaryText(std::nullopt);
    EXPECT_EQ(copy->primaryText(), "General");
    EXPECT_EQ(copy->secondaryText(), "Start and updates");
}

TEST(QVInitialScreenHoveredPicture, DrawsTheHoveredImageUnscaledBehindItsOwnAtTheFraction)
{
    QVInitialScreenHoveredPicture picture(Rect(0, 0, 64, 64));
    const auto own = Bitmap(64);
    const auto hovered = Bitmap(32);
    picture.SetImage(own);
    picture.setHoveredImage(hovered);
    picture.SetNeedsDisplay(false);
    picture.setFraction(0.25);
    EXPECT_TRUE(picture.NeedsDisplay());
    EXPECT_EQ(picture.fraction(), 0.25);

    DisplayList list;
    GraphicsContext ctx(list);
    GraphicsContext::Push(ctx);
    const Rect dirty(8, 16, 20, 24);
    picture.DrawRect(dirty);
    GraphicsContext::Pop();
    ASSERT_EQ(list.ops.size(), 2u);
    EXPECT_EQ(list.ops[0].image->GetSize(), (Size{32, 32}));
    EXPECT_EQ(list.ops[0].fraction, 0.25);
    EXPECT_EQ(list.ops[1].image->GetSize(), (Size{64, 64}));
    EXPECT_EQ(list.ops[1].fraction, 1.0);
    for (const DrawOp& op : list.ops)
    {
        EXPECT_EQ(op.rect, dirty);
        EXPECT_EQ(op.fromRect, dirty);
        EXPECT_EQ(op.operation, kCompositeSourceOver);
    }
    EXPECT_EQ(QVInitialScreenHoveredPicture().fraction(), 0.0);
}

TEST(InitialScreenControls, AClickOnThePictureOrTheLabelClicksTheBuddyOnceAndWithoutOneNothing)
{
    ClickCounter target;
    auto button = Button::Push("Create a new data folder", &target, "clicked:");
    const Event click = Event::Mouse(EventType::LeftMouseDown, nullptr, Point{5, 5});

    QVInitialScreenHoveredPicture picture(Rect(0, 0, 40, 40));
    picture.MouseDown(click); // no buddy yet
    QVInitialScreenClickableLabel label(Rect(0, 0, 120, 20));
    label.MouseDown(click);
    EXPECT_EQ(target.clicks, 0);

    picture.setBuddyButton(button);
    picture.MouseDown(click);
    EXPECT_EQ(target.clicks, 1);
    label.setBuddyButton(button);
    label.MouseDown(click);
    EXPECT_EQ(target.clicks, 2);

    // A label's buddy may be any object answering "performClick:"; it hears the label as sender.
    auto other = std::make_shared<Responder>();
    Responder* sender = nullptr;
    other->SetAction("performClick:", [&](Responder* s) { sender = s; });
    label.setBuddyButton(other);
    label.MouseDown(click);
    EXPECT_EQ(sender, &label);
    EXPECT_EQ(target.clicks, 2);
}

TEST(QVInitialScreenClickableLabel, ShowsItsCursorOverItsWholeBoundsOnlyWhenOneIsSet)
{
    QVInitialScreenClickableLabel label(Rect(30, 40, 150, 18));
    label.ResetCursorRects();
    EXPECT_TRUE(label.CursorRects().empty());
    EXPECT_FALSE(label.cursor());

    label.setCursor(Cursor::PointingHand());
    label.DiscardCursorRects();
    label.ResetCursorRects();
    ASSERT_EQ(label.CursorRects().size(), 1u);
    EXPECT_EQ(label.CursorRects()[0].first, Rect(0, 0, 150, 18));
    EXPECT_EQ(label.CursorRects()[0].second, Cursor::PointingHand());
}
