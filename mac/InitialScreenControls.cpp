#include "InitialScreenControls.h"

#include "ui/Event.h"

using namespace platform::ui;

namespace {

// The toolkit's table of named colours may not know every name; these are
// their light-appearance values.
Color SystemColor(const char* name, std::uint32_t lightRgb)
{
    return Color::Named(name).value_or(Color::FromRgb(lightRgb));
}

Color PrimaryColor(bool highlighted)
{
    return highlighted ? SystemColor("alternateSelectedControlTextColor", 0xFFFFFF)
                       : SystemColor("textColor", 0x000000);
}

Color SecondaryColor(bool highlighted)
{
    return highlighted ? SystemColor("alternateSelectedControlTextColor", 0xFFFFFF)
                       : SystemColor("disabledControlTextColor", 0xA0A0A0);
}

} // namespace

void BCIconTextCell::drawWithFrame(const Rect& cellFrame, View& controlView)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const double x = cellFrame.origin.x;
    const double y = cellFrame.origin.y;
    const double h = cellFrame.size.height;
    const bool highlighted = IsHighlighted();

    // Texts are drawn at a point: neither clipped to the cell nor truncated.
    const Font primaryFont = Font::SystemFont(13);
    if (m_secondaryTextKeyPath)
    {
        ctx->DrawText(m_primaryTextKeyPath, Point{x + h + 10, y + 3}, primaryFont, PrimaryColor(highlighted));
        ctx->DrawText(*m_secondaryTextKeyPath, Point{x + h + 10, y + h / 2 + 3}, Font::SystemFont(10),
                      SecondaryColor(highlighted));
    }
    else
    {
        ctx->DrawText(m_primaryTextKeyPath, Point{x + h + 10, y + h / 4}, primaryFont, PrimaryColor(highlighted));
    }

    if (!m_iconImage)
        return;
    ctx->SaveState();
    Rect square(x, y, h, h);
    if (controlView.IsFlipped())
    {
        // Turn the square's space back upright so the icon is not drawn upside down.
        ctx->Translate(0, h);
        ctx->Scale(1, -1);
        square.origin.y = -square.origin.y;
    }
    const Rect inset(square.origin.x + 8, square.origin.y + 4, square.size.width - 8, square.size.height - 8);
    m_iconImage->DrawInRect(inset, Rect{}, kCompositeSourceOver, 1.0);
    ctx->RestoreState();
}

QVInitialScreenHoveredPicture::QVInitialScreenHoveredPicture(Rect frame) : View(frame)
{
    SetClassName("QVInitialScreenHoveredPicture");
}

void QVInitialScreenHoveredPicture::SetImage(std::shared_ptr<Image> image)
{
    m_image = std::move(image);
    SetNeedsDisplay(true);
}

void QVInitialScreenHoveredPicture::setFraction(double fraction)
{
    m_hoveredFraction = fraction;
    SetNeedsDisplay(true);
}

void QVInitialScreenHoveredPicture::DrawRect(const Rect& dirtyRect)
{
    // Unscaled, in view coordinates: the hovered image shows only where the
    // view's own image is transparent.
    if (m_hoveredImage)
        m_hoveredImage->DrawInRect(dirtyRect, dirtyRect, kCompositeSourceOver, m_hoveredFraction);
    if (const std::shared_ptr<Image> own = GetImage())
        own->DrawInRect(dirtyRect, dirtyRect, kCompositeSourceOver, 1.0);
}

void QVInitialScreenHoveredPicture::MouseDown(const Event&)
{
    if (m_buddyButton)
        m_buddyButton->PerformClick();
}

QVInitialScreenClickableLabel::QVInitialScreenClickableLabel(Rect frame) : TextField(frame)
{
    SetEditable(false);
    SetSelectable(false);
    SetBezeled(false);
    SetDrawsBackground(false);
}

std::shared_ptr<Cursor> QVInitialScreenClickableLabel::cursor() const
{
    std::lock_guard<std::mutex> lock(m_cursorLock);
    return m_cursor;
}

void QVInitialScreenClickableLabel::setCursor(std::shared_ptr<Cursor> cursor)
{
    std::lock_guard<std::mutex> lock(m_cursorLock);
    m_cursor = std::move(cursor);
}

void QVInitialScreenClickableLabel::ResetCursorRects()
{
    TextField::ResetCursorRects();
    if (std::shared_ptr<Cursor> c = cursor())
        AddCursorRect(Bounds(), std::move(c));
}

void QVInitialScreenClickableLabel::MouseDown(const Event&)
{
    if (!m_buddyButton)
        return;
    if (auto* button = dynamic_cast<Button*>(m_buddyButton.get()))
        button->PerformClick();
    else
        m_buddyButton->Perform("performClick:", {static_cast<Responder*>(this)});
}
