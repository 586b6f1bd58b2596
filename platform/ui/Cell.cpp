#include "ui/Cell.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

std::string TextFieldCell::StringValue() const
{
    return formatter_ ? formatter_->StringForObjectValue(value_) : StringOfValue(value_);
}

Size TextFieldCell::CellSizeForBounds(const Rect& bounds) const
{
    Size s = font_.SizeOfText(StringValue());
    const Rect inner = DrawingRectForBounds(Rect(0, 0, 1000, 1000));
    const double margin = 1000 - inner.Width();
    const bool wraps = lineBreak_ == LineBreakMode::WordWrapping || lineBreak_ == LineBreakMode::CharWrapping;
    if (wraps && bounds.Width() > margin && s.width > bounds.Width() - margin)
        s = font_.SizeOfWrappedText(StringValue(), bounds.Width() - margin);
    return {s.width + margin, s.height};
}

void TextFieldCell::DrawInteriorWithFrame(const Rect& frame, View&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Color color = highlighted_ ? Color::White() : enabled_ ? textColor_ : Color::Rgba(0.5, 0.5, 0.5);
    Font f = font_;
    if (group_)
        f.bold = true;
    ctx->DrawText(StringValue(), TitleRectForBounds(frame), f, color);
}

Rect ImageTextCell::ImageFrameForCellFrame(const Rect& frame) const
{
    if (!GetImage())
        return {frame.MinX(), frame.MinY(), 0, 0};
    Size s = GetImage()->GetSize();
    if (s.height > frame.Height() && s.height > 0)
        s = {s.width * frame.Height() / s.height, frame.Height()};
    return {frame.MinX() + kImageGap, frame.MidY() - s.height / 2, s.width, s.height};
}

Rect ImageTextCell::TitleRectForBounds(const Rect& bounds) const
{
    const Rect image = ImageFrameForCellFrame(bounds);
    const double left = GetImage() ? image.MaxX() + kImageGap : bounds.MinX();
    const Rect r(left, bounds.MinY(), std::max(0.0, bounds.MaxX() - left), bounds.Height());
    return TextFieldCell::TitleRectForBounds(r);
}

Size ImageTextCell::CellSizeForBounds(const Rect& bounds) const
{
    Size s = TextFieldCell::CellSizeForBounds(bounds);
    if (GetImage())
    {
        const Size img = GetImage()->GetSize();
        s.width += img.width + 2 * kImageGap;
        s.height = std::max(s.height, img.height);
    }
    return s;
}

void ImageTextCell::DrawWithFrame(const Rect& frame, View& inView)
{
    // The text first, the image over it last.
    DrawInteriorWithFrame(frame, inView);
    if (GetImage())
        GetImage()->DrawInRect(ImageFrameForCellFrame(frame));
}

} // namespace platform::ui
