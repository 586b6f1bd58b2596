#include "ui/DragSession.h"

#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Graphics.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"

namespace platform::ui {

namespace {
DragRealisation* g_drags = nullptr;
DragOffer g_lastOffer;
int g_dragCount = 0;
} // namespace

void SetDragRealisation(DragRealisation* r)
{
    g_drags = r;
}

DragRealisation* GetDragRealisation()
{
    return g_drags;
}

bool BeginDrag(const Pasteboard& board, std::shared_ptr<Image> image, const Rect& imageFrame, const Event* trigger)
{
    if (trigger == nullptr && Application::SharedIfExists() != nullptr)
        trigger = Application::SharedIfExists()->CurrentEvent();
    if (trigger == nullptr || !trigger->IsMouseDrag() || trigger->window == nullptr)
        return false;
    DragOffer offer;
    offer.types = board.Types();
    for (const std::string& type : offer.types)
        if (auto data = board.DataForType(type))
            offer.data[type] = std::move(*data);
    if (auto names = board.Filenames())
        offer.filenames = std::move(*names);
    offer.image = std::move(image);
    offer.imageFrame = imageFrame;
    offer.start = trigger->locationInWindow;
    g_lastOffer = offer;
    ++g_dragCount;
    if (g_drags == nullptr || g_drags->IsDragging())
        return false;
    Window& window = *trigger->window;
    if (!g_drags->BeginDrag(window, offer))
        return false;
    window.ReleasePressToDrag(trigger->buttonNumber);
    return true;
}

const DragOffer& LastDragOffer()
{
    return g_lastOffer;
}

int DragCount()
{
    return g_dragCount;
}

} // namespace platform::ui
