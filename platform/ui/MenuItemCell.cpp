#include "ui/MenuItemCell.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

void MenuItemCell::CalcSize()
{
    stateWidth_ = imageWidth_ = titleWidth_ = keyWidth_ = 0;
    if (item_ == nullptr || IsSeparator())
    {
        cellSize_ = {kStateColumnWidth + kRightMargin, kSeparatorHeight};
        sized_ = true;
        return;
    }
    const Font font = MenuFont();
    if (item_->State() != kOffState)
        stateWidth_ = kStateColumnWidth;
    double imageHeight = 0;
    if (const auto image = item_->GetImage())
    {
        imageWidth_ = std::ceil(image->GetSize().width);
        imageHeight = image->GetSize().height;
    }
    titleWidth_ = std::ceil(font.SizeOfText(title_.empty() ? " " : title_).width);
    if (item_->HasSubmenu())
        keyWidth_ = kSubmenuArrowWidth;
    else if (!item_->KeyEquivalent().empty())
        keyWidth_ = std::ceil(font.SizeOfText(item_->KeyEquivalent()).width);

    double width = kStateColumnWidth + IndentationWidth() + titleWidth_ + kRightMargin;
    if (imageWidth_ > 0)
        width += imageWidth_ + kImageTitleGap;
    if (keyWidth_ > 0)
        width += kTitleKeyGap + keyWidth_;
    const double height = std::ceil(std::max(font.LineHeight(), imageHeight)) + kVerticalPadding;
    cellSize_ = {width, height};
    sized_ = true;
}

Rect MenuItemCell::StateImageRectForBounds(const Rect& bounds) const
{
    return {bounds.MinX(), bounds.MinY(), stateWidth_, bounds.Height()};
}

Rect MenuItemCell::ImageRectForBounds(const Rect& bounds) const
{
    return {bounds.MinX() + kStateColumnWidth, bounds.MinY(), imageWidth_, bounds.Height()};
}

Rect MenuItemCell::TitleRectForBounds(const Rect& bounds) const
{
    double x = bounds.MinX() + kStateColumnWidth;
    if (imageWidth_ > 0)
        x += imageWidth_ + kImageTitleGap;
    return {x, bounds.MinY(), titleWidth_, bounds.Height()};
}

Rect MenuItemCell::KeyEquivalentRectForBounds(const Rect& bounds) const
{
    return {bounds.MaxX() - kRightMargin - keyWidth_, bounds.MinY(), keyWidth_, bounds.Height()};
}

void MenuItemCell::DrawWithFrame(const Rect& frame, View& inView)
{
    DrawBorderAndBackgroundWithFrame(frame, inView);
    DrawInteriorWithFrame(frame, inView);
}

void MenuItemCell::DrawBorderAndBackgroundWithFrame(const Rect&, View&) {}

void MenuItemCell::DrawInteriorWithFrame(const Rect& frame, View& inView)
{
    if (!sized_)
        CalcSize();
    if (IsSeparator())
    {
        DrawSeparatorItemWithFrame(frame, inView);
        return;
    }
    if (stateWidth_ > 0)
        DrawStateImageWithFrame(frame, inView);
    if (imageWidth_ > 0)
        DrawImageWithFrame(frame, inView);
    if (titleWidth_ > 0)
        DrawTitleWithFrame(frame, inView);
    if (keyWidth_ > 0)
        DrawKeyEquivalentWithFrame(frame, inView);
}

void MenuItemCell::DrawSeparatorItemWithFrame(const Rect& frame, View&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    ctx->SetFillColor(Color::Rgba(0.8, 0.8, 0.8));
    BezierPath::FillRect(Rect(frame.MinX(), std::floor(frame.MidY()), frame.Width(), 1));
}

void MenuItemCell::DrawStateImageWithFrame(const Rect& frame, View&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr || item_ == nullptr)
        return;
    const Font font = MenuFont();
    const std::string mark = item_->State() == kOnState ? "\u2713" : "\u2013";
    const Rect r = StateImageRectForBounds(frame);
    const Size s = font.SizeOfText(mark);
    ctx->DrawText(mark, Rect(r.MidX() - s.width / 2, r.MidY() - s.height / 2, s.width, s.height), font,
                  IsHighlighted() ? Color::White() : Color::Black());
}

void MenuItemCell::DrawImageWithFrame(const Rect& frame, View&)
{
    if (item_ == nullptr || !item_->GetImage())
        return;
    const Rect r = ImageRectForBounds(frame);
    const Size s = item_->GetImage()->GetSize();
    item_->GetImage()->DrawInRect(Rect(r.MinX(), r.MinY() + (r.Height() - s.height) / 2, s.width, s.height));
}

void MenuItemCell::DrawTitleWithFrame(const Rect& frame, View&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Font font = MenuFont();
    const Rect r = TitleRectForBounds(frame);
    const double h = font.LineHeight();
    ctx->DrawText(title_, Rect(r.MinX(), r.MinY() + (r.Height() - h) / 2, r.Width(), h), font,
                  IsHighlighted() ? Color::White() : Color::Black());
}

void MenuItemCell::DrawKeyEquivalentWithFrame(const Rect& frame, View&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr || item_ == nullptr)
        return;
    const Font font = MenuFont();
    const Rect r = KeyEquivalentRectForBounds(frame);
    const double h = font.LineHeight();
    ctx->DrawText(item_->KeyEquivalent(), Rect(r.MinX(), r.MinY() + (r.Height() - h) / 2, r.Width(), h), font,
                  IsHighlighted() ? Color::White() : Color::Black());
}

} // namespace platform::ui
