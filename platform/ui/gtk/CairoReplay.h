#pragma once
// Replays the model's recorded drawing through cairo, with Pango for text.
// The recording is in a base space whose y grows upwards; the caller gives
// the map from that space to the cairo surface's pixels.

#include <cairo.h>

#include <string>

#include "image/Image.h"
#include "ui/Graphics.h"

namespace platform::ui::gtk {

/** The operations to replay: those drawn by one view, or every one. */
struct ReplayFilter
{
    bool allViews = true;
    const void* view = nullptr; // when !allViews: the view whose operations are drawn
};

/** Draws the list's operations onto cr; baseToDevice maps the list's base space to cr's user space. */
void ReplayDisplayList(cairo_t* cr, const DisplayList& list, const AffineTransform& baseToDevice,
                       const ReplayFilter& filter = {});

/** Renders a picture of the given size (points, one pixel each) into a new ARGB surface; null when empty. */
cairo_surface_t* RenderPicture(const DisplayList& list, Size size);

/** Renders an image (pixels or a picture) into a new ARGB surface of its size; null when empty. */
cairo_surface_t* RenderImage(const Image& image);

/** Draws an image (pixels or a picture) into a bitmap of its size on an image surface: no display is needed. */
bool RasteriseImage(const Image& image, Bitmap& out);

} // namespace platform::ui::gtk
