#include "zot-ui-treecell.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/Graphics.h"

using platform::ui::Rect;
using platform::ui::Size;

namespace {

/** Cuts a slice of width from the left edge of r; returns the slice and leaves the rest in rest. */
Rect DivideLeft(const Rect& r, double width, Rect& rest)
{
    const double w = std::clamp(width, 0.0, r.Width());
    rest = Rect(r.MinX() + w, r.MinY(), r.Width() - w, r.Height());
    return Rect(r.MinX(), r.MinY(), w, r.Height());
}

/** The rest of a row after the image slice, where the text goes. */
Rect TextInset(const Rect& rest)
{
    return Rect(rest.MinX() + 2, rest.MinY() + 2, rest.Width(), std::max(0.0, rest.Height() - 4));
}

} // namespace

// ---- ZotImageAndTextCell ----

void ZotImageAndTextCell::AdjustImageSizeForCellFrame(const Rect& frame) const
{
    const std::shared_ptr<platform::ui::Image> img = GetImage();
    if (!img)
        return;
    const double side = ImageSide(frame);
    // An image holds one bitmap: that is its best representation at any size.
    if (img->HasPixels())
        img->SetSize(Size{double(img->PixelWidth()), double(img->PixelHeight())});
    if (img->GetSize().height > side)
        img->SetSize(Size{side, side});
}

Rect ZotImageAndTextCell::ImageFrameForCellFrame(const Rect& frame) const
{
    if (!GetImage())
        return {};
    AdjustImageSizeForCellFrame(frame);
    const Size s = GetImage()->GetSize();
    return Rect(frame.MinX() + kImageInset, frame.MinY() + std::ceil((frame.Height() - s.height) / 2), s.width,
                s.height);
}

Rect ZotImageAndTextCell::TitleRectForBounds(const Rect& bounds) const
{
    if (m_bDrawingText)
        return TextFieldCell::TitleRectForBounds(bounds);
    AdjustImageSizeForCellFrame(bounds);
    const double imageWidth = GetImage() ? GetImage()->GetSize().width : 0;
    Rect rest;
    DivideLeft(bounds, imageWidth + kImageInset, rest);
    return TextInset(rest);
}

Size ZotImageAndTextCell::CellSizeForBounds(const Rect& bounds) const
{
    Size s = TextFieldCell::CellSizeForBounds(bounds);
    s.width += (GetImage() ? GetImage()->GetSize().width : 0) + kImageInset;
    return s;
}

Rect ZotImageAndTextCell::TextFrameForDrawing(const Rect& frame) const
{
    if (GetImage() || !IsGroup())
    {
        Size imageSize{ImageSide(frame), ImageSide(frame)}; // without an image its slot stays free
        if (GetImage())
        {
            AdjustImageSizeForCellFrame(frame);
            imageSize = GetImage()->GetSize();
        }
        Rect rest;
        DivideLeft(frame, imageSize.width + kImageInset, rest);
        return TextInset(rest);
    }
    const Size text = GetFont().SizeOfText(StringValue());
    const double d = std::floor((frame.Height() - text.height) / 2);
    return Rect(frame.MinX(), frame.MinY() + d, frame.Width(), frame.Height() - 2 * d);
}

void ZotImageAndTextCell::DrawWithFrame(const Rect& frame, platform::ui::View& inView)
{
    if (const std::shared_ptr<platform::ui::Image> img = GetImage())
    {
        AdjustImageSizeForCellFrame(frame);
        const Size s = img->GetSize();
        const Rect slice(frame.MinX(), frame.MinY(), s.width + kImageInset, frame.Height());
        const Rect to(slice.MinX() + kImageInset, slice.MinY() - 1 + std::ceil((frame.Height() - s.height) / 2),
                      s.width, s.height);
        img->DrawInRect(to, {}, platform::ui::kCompositeSourceOver, 1.0);
    }
    const Rect textFrame = TextFrameForDrawing(frame);
    m_bDrawingText = true;
    TextFieldCell::DrawInteriorWithFrame(textFrame, inView);
    m_bDrawingText = false;
}

Rect ZotImageAndTextCell::ExpansionFrameWithFrame(const Rect& frame, platform::ui::View&) const
{
    const std::string text = StringValue();
    if (text.empty())
        return {};
    const double w = GetImage() ? GetImage()->GetSize().width + 6 : 0;
    const double textWidth = GetFont().SizeOfText(text).width;
    if (textWidth + w <= frame.Width())
        return {};
    return Rect(frame.MinX() + w, frame.MinY(), textWidth, frame.Height());
}

// ---- ZotTextCell ----

Rect ZotTextCell::DrawingRectForBounds(const Rect& bounds) const
{
    Rect r = TextFieldCell::DrawingRectForBounds(bounds);
    if (mIsEditingOrSelecting || m_bMeasuring)
        return r;
    m_bMeasuring = true;
    const Size text = CellSizeForBounds(bounds);
    m_bMeasuring = false;
    const float delta = static_cast<float>(r.Height() - text.height);
    if (delta > 0)
    {
        r.size.height -= delta;
        r.origin.y += delta / 2;
    }
    return r;
}

Rect ZotTextCell::EditingFrameForCellFrame(const Rect& frame)
{
    const Rect centred = DrawingRectForBounds(frame);
    mIsEditingOrSelecting = true;
    const Rect placed = TextFieldCell::EditingFrameForCellFrame(centred);
    mIsEditingOrSelecting = false;
    return placed;
}
