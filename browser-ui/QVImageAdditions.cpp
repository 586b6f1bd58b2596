#include "QVImageAdditions.h"

using namespace platform::ui;

std::shared_ptr<Image> captureImageForWindow(Window& window, const Rect& rect)
{
    auto image = std::make_shared<Image>(rect.size);
    // The part of the window inside the rectangle, in the window's
    // coordinates (the snapshot's) and in the image's.
    const Rect inWindow = window.ConvertRectFromScreen(rect).Intersection(Rect(Point{}, window.Frame().size));
    auto picture = std::make_shared<DisplayList>();
    if (!inWindow.IsEmpty())
    {
        const std::shared_ptr<Image> whole = window.Snapshot();
        GraphicsContext ctx(*picture);
        GraphicsContext::Push(ctx);
        whole->DrawInRect(window.ConvertRectToScreen(inWindow).Offset(-rect.origin.x, -rect.origin.y), inWindow);
        GraphicsContext::Pop();
    }
    image->SetPicture(std::move(picture));
    return image;
}
