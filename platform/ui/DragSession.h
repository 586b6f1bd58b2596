#pragma once
// A drag that leaves the window: the data of a pasteboard offered to
// whatever takes the drop, another program included. A view starts it from
// the mouse-dragged event it is handling; the display realisation carries
// it (on X11 as an XDND drag that any program's drop target reads). The
// press that began it belongs to the drag from then on: the window hears
// no more drags or the release of it, so no click follows. Without a
// display the drag is only recorded. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace platform::ui {

class Event;
class Image;
class Pasteboard;
class Window;

/** What a drag offers: the pasteboard's types and data as they were when it began. */
struct DragOffer
{
    std::vector<std::string> types;
    std::map<std::string, std::vector<std::uint8_t>> data;
    /** The file-name list, when the types hold one. */
    std::vector<std::string> filenames;
    /** The picture that follows the pointer (may be null) and its frame in the window's base coordinates. */
    std::shared_ptr<Image> image;
    Rect imageFrame;
    /** Where the drag began, in the window's base coordinates. */
    Point start;
};

/** The display's side of drags. */
class DragRealisation
{
public:
    virtual ~DragRealisation() = default;
    /** Begins the display's drag of offer out of window; false when it could not. */
    virtual bool BeginDrag(Window& window, const DragOffer& offer) = 0;
    /** Whether a drag begun here still runs. */
    virtual bool IsDragging() const = 0;
};

/** Installs (null: removes) the display's side of drags. */
void SetDragRealisation(DragRealisation* r);
DragRealisation* GetDragRealisation();

/**
 * Begins a drag of the pasteboard's data out of the window of trigger, a
 * mouse-dragged event (the event being dispatched when null), with the
 * image over imageFrame (window base coordinates) following the pointer.
 * @return true when the display carries the drag; false when the event is
 *         no mouse drag, a drag runs already or there is no display (the
 *         offer is then recorded all the same, unless no event was given)
 */
bool BeginDrag(const Pasteboard& board, std::shared_ptr<Image> image, const Rect& imageFrame,
               const Event* trigger = nullptr);

/** The offer of the last drag asked for; empty before the first. */
const DragOffer& LastDragOffer();
/** How many drags were asked for. */
int DragCount();

} // namespace platform::ui
