/*
 * Draws recorded display lists onto a cairo context, and turns images into cairo surfaces or
 * straight RGBA bitmaps. A list is replayed one operation at a time: its clip is mapped from base
 * to device coordinates, its full matrix is set, and the drawing follows by kind. The maps are
 * multiplied here, not accumulated on the context, so the inner replay must start from an identity
 * matrix. An image may hold a picture, itself a display list, so image drawing and replay call
 * each other under a depth count. Surfaces returned to a caller are the caller's to destroy.
 */
#include "ui/gtk/CairoReplay.h"
#include "ui/gtk/PangoMeasure.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::ui::gtk {

namespace {

// Pictures may hold images that are pictures again; the nesting a program
// makes is shallow, a cycle is not.
constexpr int kMaxPictureDepth = 8;

cairo_matrix_t ToCairo(const AffineTransform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

void SetColor(cairo_t* cr, const Color& c)
{
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

cairo_operator_t OperatorFor(int operation)
{
    switch (operation)
    {
    case kCompositeClear: return CAIRO_OPERATOR_CLEAR;
    case kCompositeCopy: return CAIRO_OPERATOR_SOURCE;
    default: return CAIRO_OPERATOR_OVER;
    }
}

// Cairo transforms points as they are added, so the operation's matrix must be set before this
// runs. The path is left on the context for the fill or stroke that follows, which also clears it.
void AddPath(cairo_t* cr, const BezierPath& path)
{
    for (const BezierPath::Segment& s : path.Segments())
        switch (s.element)
        {
        case BezierPath::Element::MoveTo: cairo_move_to(cr, s.points[0].x, s.points[0].y); break;
        case BezierPath::Element::LineTo: cairo_line_to(cr, s.points[0].x, s.points[0].y); break;
        case BezierPath::Element::CurveTo:
            cairo_curve_to(cr, s.points[0].x, s.points[0].y, s.points[1].x, s.points[1].y, s.points[2].x,
                           s.points[2].y);
            break;
        case BezierPath::Element::Close: cairo_close_path(cr); break;
        }
}

void DrawGradient(cairo_t* cr, const DrawOp& op)
{
    const Gradient& g = op.gradient;
    if (g.colors.empty())
        return;
    const double rad = op.angle * M_PI / 180.0;
    const double dx = std::cos(rad), dy = std::sin(rad);
    const Rect& r = op.rect;
    const double cx = r.MinX() + r.Width() / 2, cy = r.MinY() + r.Height() / 2;
    // Half the rectangle's extent along the gradient direction, so that the end colours just reach
    // the outermost corners. For a 100 by 50 rectangle at 45 degrees it is about 53, and the axis
    // runs 37.5 either way from the centre in both x and y.
    const double half = (std::fabs(dx) * r.Width() + std::fabs(dy) * r.Height()) / 2;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
    for (std::size_t i = 0; i < g.colors.size(); ++i)
    {
        // Colours without a location of their own are spread evenly by index: three colours land
        // at 0, 0.5 and 1. A single colour takes 0, which avoids dividing by zero.
        double at = i < g.locations.size() ? g.locations[i]
                    : g.colors.size() > 1  ? static_cast<double>(i) / static_cast<double>(g.colors.size() - 1)
                                           : 0.0;
        const Color& c = g.colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, at, c.red, c.green, c.blue, c.alpha);
    }
    cairo_rectangle(cr, r.MinX(), r.MinY(), r.Width(), r.Height());
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

// Text is laid out upright in the box the recording gives, whatever the
// view's flip: the box is mapped to device space and the text drawn from its
// top-left corner at the size the map scales the font to.
void DrawText(cairo_t* cr, const DrawOp& op, const AffineTransform& userToDevice)
{
    const Rect box = userToDevice.Apply(op.rect);
    // The square root of the determinant is the map's mean scale, and the absolute value lets
    // flipped maps through: a = 2, d = -2 gives a determinant of -4 and a scale of 2.
    const double scale = std::sqrt(std::fabs(userToDevice.a * userToDevice.d - userToDevice.b * userToDevice.c));
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = NewPangoFont(op.font, scale);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, op.text.c_str(), static_cast<int>(op.text.size()));
    // Only text recorded with a rectangle wraps. Without a width Pango breaks lines only where the
    // text itself does.
    if (op.inRect && box.Width() > 0)
    {
        pango_layout_set_width(layout, static_cast<int>(box.Width() * PANGO_SCALE));
        pango_layout_set_wrap(layout, kLabelWrap);
    }
    cairo_identity_matrix(cr);
    SetColor(cr, op.color);
    cairo_move_to(cr, box.MinX(), box.MinY());
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// Returns a new surface, or null when the size is not positive, the pixel buffer is too short or
// cairo cannot make the surface.
cairo_surface_t* SurfaceFromPixels(const Image& image)
{
    const int w = image.PixelWidth(), h = image.PixelHeight();
    // The casts come before the multiplication because a large width times height would overflow
    // an int.
    if (w <= 0 || h <= 0 || image.Rgba().size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const std::uint8_t* src = image.Rgba().data();
    for (int y = 0; y < h; ++y)
    {
        // Rows are found through cairo's stride, which may be wider than the pixels need, while
        // the source rows are tightly packed.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x, src += 4)
        {
            // Cairo keeps premultiplied alpha in native-endian words.
            const unsigned a = src[3];
            const unsigned r = src[0] * a / 255, g = src[1] * a / 255, b = src[2] * a / 255;
            // Red 200 at alpha 128 is stored as 200 * 128 / 255 = 100, rounded down.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

void Replay(cairo_t* cr, const DisplayList& list, const AffineTransform& baseToDevice, const ReplayFilter& filter,
            int depth);

void DrawImage(cairo_t* cr, const DrawOp& op, const AffineTransform& userToDevice, int depth)
{
    // The outermost list has depth 0, so a picture that contains itself is replayed eight levels
    // down and then left out.
    if (!op.image || depth >= kMaxPictureDepth)
        return;
    const Image& image = *op.image;
    const Rect box = userToDevice.Apply(op.rect);
    if (box.IsEmpty())
        return;
    cairo_identity_matrix(cr);
    if (image.HasPixels())
    {
        cairo_surface_t* s = SurfaceFromPixels(image);
        if (s == nullptr)
            return;
        // The source rectangle is in points with y upwards; pixel rows run downwards.
        const Size size = image.GetSize();
        const double px = size.width > 0 ? image.PixelWidth() / size.width : 1;
        const double py = size.height > 0 ? image.PixelHeight() / size.height : 1;
        Rect from = op.fromRect.IsEmpty() ? Rect(Point{}, size) : op.fromRect;
        // Measured from the top of the image: for 10 by 10 points held in 20 by 20 pixels, the
        // upper half (y 5, height 5) gives srcY 0 and srcH 10.
        const double srcX = from.MinX() * px, srcY = (size.height - from.MaxY()) * py;
        const double srcW = from.Width() * px, srcH = from.Height() * py;
        cairo_save(cr);
        cairo_rectangle(cr, box.MinX(), box.MinY(), box.Width(), box.Height());
        cairo_clip(cr);
        cairo_translate(cr, box.MinX(), box.MinY());
        cairo_scale(cr, box.Width() / srcW, box.Height() / srcH);
        // The offset puts the source rectangle's top-left pixel at the box's corner. The clip set
        // above hides the rest of the image, which would otherwise spill outside the box.
        cairo_set_source_surface(cr, s, -srcX, -srcY);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint_with_alpha(cr, std::clamp(op.fraction, 0.0, 1.0));
        cairo_restore(cr);
        cairo_surface_destroy(s);
        return;
    }
    if (image.Picture())
    {
        const Size size = image.GetSize();
        // Written as a negation so that NaN is turned away too, before the divisions below.
        if (!(size.width > 0) || !(size.height > 0))
            return;
        const double sx = box.Width() / size.width, sy = box.Height() / size.height;
        // Flips the picture's upward y into the box: a picture 100 high in a box 50 high at y 20
        // has sy 0.5, so its top lands at 20 and its bottom at 70.
        const AffineTransform map{sx, 0, 0, -sy, box.MinX(), box.MinY() + size.height * sy};
        cairo_save(cr);
        cairo_rectangle(cr, box.MinX(), box.MinY(), box.Width(), box.Height());
        cairo_clip(cr);
        // A faded picture is drawn into a group first and painted once. Fading each operation by
        // itself would let overlapping shapes show through one another.
        if (op.fraction < 1)
            cairo_push_group(cr);
        // The caller's filter is not passed on, so its choice of view does not reach inside the
        // picture.
        Replay(cr, *image.Picture(), map, ReplayFilter{}, depth + 1);
        if (op.fraction < 1)
        {
            cairo_pop_group_to_source(cr);
            cairo_identity_matrix(cr);
            cairo_paint_with_alpha(cr, std::clamp(op.fraction, 0.0, 1.0));
        }
        cairo_restore(cr);
    }
}

void Replay(cairo_t* cr, const DisplayList& list, const AffineTransform& baseToDevice, const ReplayFilter& filter,
            int depth)
{
    for (const DrawOp& op : list.ops)
    {
        if (!filter.allViews && op.view != filter.view)
            continue;
        // Keeps this operation's clip, matrix and operator from leaking into the next one. Every
        // way out of the loop body must restore.
        cairo_save(cr);
        if (op.clipped)
        {
            // The clip is in base coordinates, so it is mapped without the operation's own matrix
            // and applied while the context is still at identity.
            const Rect clip = baseToDevice.Apply(op.clip);
            if (clip.IsEmpty())
            {
                cairo_restore(cr);
                continue;
            }
            cairo_rectangle(cr, clip.MinX(), clip.MinY(), clip.Width(), clip.Height());
            cairo_clip(cr);
        }
        // Takes a point through the operation's matrix first, then from base to device.
        const AffineTransform userToDevice = baseToDevice.Concat(op.ctm);
        const cairo_matrix_t m = ToCairo(userToDevice);
        cairo_set_matrix(cr, &m);
        switch (op.kind)
        {
        case DrawOp::Kind::Fill:
            AddPath(cr, op.path);
            cairo_set_operator(cr, OperatorFor(op.operation));
            SetColor(cr, op.color);
            cairo_fill(cr);
            break;
        case DrawOp::Kind::Stroke:
            AddPath(cr, op.path);
            cairo_set_operator(cr, OperatorFor(op.operation));
            SetColor(cr, op.color);
            // The width is in user units and scales with the matrix. Zero or less falls back to
            // the path's own width.
            cairo_set_line_width(cr, op.lineWidth > 0 ? op.lineWidth : op.path.LineWidth());
            cairo_stroke(cr);
            break;
        case DrawOp::Kind::Gradient: DrawGradient(cr, op); break;
        case DrawOp::Kind::Text: DrawText(cr, op, userToDevice); break;
        case DrawOp::Kind::Image: DrawImage(cr, op, userToDevice, depth); break;
        }
        cairo_restore(cr);
    }
}

} // namespace

void ReplayDisplayList(cairo_t* cr, const DisplayList& list, const AffineTransform& baseToDevice,
                       const ReplayFilter& filter)
{
    // Each operation sets its own matrix: the one cr came with (where GTK
    // put the widget in its window's buffer, below a toolbar or a menu bar)
    // goes into the map, or the drawing lands at the buffer's corner.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // A widget placed 30 down has y0 = 30; joined with a base map of d = -1, ty = 100, base y 100
    // lands at 30 instead of 0.
    const AffineTransform given{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    cairo_save(cr);
    cairo_identity_matrix(cr);
    Replay(cr, list, given.Concat(baseToDevice), filter, 0);
    cairo_restore(cr);
}

cairo_surface_t* RenderPicture(const DisplayList& list, Size size)
{
    // Rounds up so a fractional edge is kept: 100.2 points need 101 pixels. Sides over 8192 are
    // refused, which caps a surface at 256 MiB.
    const int w = static_cast<int>(std::ceil(size.width)), h = static_cast<int>(std::ceil(size.height));
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    // The flip uses the exact height, so the picture's top meets row 0 and any spare fraction of a
    // pixel falls at the bottom.
    ReplayDisplayList(cr, list, AffineTransform{1, 0, 0, -1, 0, size.height});
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

// Pixels win over a picture. They keep their pixel size, while a picture is drawn at one pixel per
// point. Null when the image has neither.
cairo_surface_t* RenderImage(const Image& image)
{
    if (image.HasPixels())
        return SurfaceFromPixels(image);
    if (image.Picture())
        return RenderPicture(*image.Picture(), image.GetSize());
    return nullptr;
}

// The size is read from the surface, as it may differ from the image's size in points. On failure
// out is left untouched.
bool RasteriseImage(const Image& image, Bitmap& out)
{
    cairo_surface_t* s = RenderImage(image);
    if (s == nullptr)
        return false;
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    Bitmap bitmap{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)};
    std::uint8_t* dst = bitmap.rgba.data();
    for (int y = 0; y < h; ++y)
    {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x, dst += 4)
        {
            // Back from cairo's premultiplied native-endian words to straight RGBA.
            const unsigned a = row[x] >> 24;
            // Adding a / 2 rounds to nearest, and alpha 0 gives black instead of a division by
            // zero. The earlier loss remains: 100 at alpha 128 comes back as 199, not 200.
            auto straight = [a](unsigned c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
            dst[0] = static_cast<std::uint8_t>(straight((row[x] >> 16) & 0xFF));
            dst[1] = static_cast<std::uint8_t>(straight((row[x] >> 8) & 0xFF));
            dst[2] = static_cast<std::uint8_t>(straight(row[x] & 0xFF));
            dst[3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(s);
    out = std::move(bitmap);
    return true;
}

} // namespace platform::ui::gtk
