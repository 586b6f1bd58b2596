/*
 * Turns drawing calls into recorded operations, and supplies the colours, text measures, images
 * and cursors those calls use. A path, gradient or image fills in a DrawOp and passes it to the
 * calling thread's current GraphicsContext, whose Record adds the transform, clip and view in
 * force and appends it to the display list. A context must therefore be pushed before such a call
 * and stay alive until it is popped; without one the call records nothing. Text is recorded
 * directly on a context instead. The context stack belongs to its thread, while the current cursor
 * is shared by the whole process under a mutex.
 */
#include "ui/Graphics.h"

#include "image/Image.h"
#include "ui/Realisation.h"
#include "ui/gtk/CairoReplay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <mutex>

namespace platform::ui {

namespace {

// One row of the colour table; rgb is 0xRRGGBB, so no entry can be negative and NamedRgb is free
// to use -1 for an unknown name.
struct NamedColor
{
    const char* name;
    std::uint32_t rgb;
};

// The light appearance of the system colours the programs name.
constexpr NamedColor kNamedColors[] = {
    {"blackColor", 0x000000},
    {"whiteColor", 0xFFFFFF},
    {"scrollBarColor", 0xC2C2C2},
    {"controlBackgroundColor", 0xFFFFFF},
    {"windowFrameColor", 0xD4D4D4},
    {"controlColor", 0xFFFFFF},
    {"windowBackgroundColor", 0xECECEC},
    {"selectedMenuItemTextColor", 0xFFFFFF},
    {"windowFrameTextColor", 0x000000},
    {"selectedTextBackgroundColor", 0xB3D7FF},
    {"keyboardFocusIndicatorColor", 0x3B82D6},
    {"selectedTextColor", 0x000000},
    {"controlShadowColor", 0x808080},
    {"disabledControlTextColor", 0xA0A0A0},
    {"controlTextColor", 0x000000},
    {"controlHighlightColor", 0xDADADA},
    {"controlDarkShadowColor", 0x404040},
    {"controlLightHighlightColor", 0xFFFFFF},
    {"textColor", 0x000000},
    {"textBackgroundColor", 0xFFFFFF},
    {"highlightColor", 0xFFFFFF},
    {"selectedMenuItemColor", 0x3875D7},
};

// A circle's quarter as one cubic curve: control points at this fraction of the radius.
constexpr double kKappa = 0.5522847498307936;
constexpr double kPi = 3.14159265358979323846;

// The innermost context is last. The pointers do not own their contexts, and a context pushed on
// one thread is not current on another.
thread_local std::vector<GraphicsContext*> t_contexts;

} // namespace

Color Color::FromRgb(std::uint32_t rgb, double alpha)
{
    // Bits above the low 24 are ignored. 0xB3D7FF gives red 179/255 = 0.702, green 215/255 = 0.843
    // and blue 1.
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

long Color::NamedRgb(const std::string& name)
{
    // Names must match exactly, case included.
    for (const NamedColor& c : kNamedColors)
        if (name == c.name)
            return static_cast<long>(c.rgb);
    return -1;
}

std::optional<Color> Color::Named(const std::string& name)
{
    const long rgb = NamedRgb(name);
    // Zero is a valid result, since black is 0x000000, so just negative values mean unknown.
    if (rgb < 0)
        return std::nullopt;
    return FromRgb(static_cast<std::uint32_t>(rgb));
}

Color Gradient::ColorAt(double t) const
{
    // The cases of no colour and one colour must come first: the even spacing below divides by the
    // number of colours minus one.
    if (colors.empty())
        return Color::Clear();
    if (colors.size() == 1)
        return colors.front();
    t = std::clamp(t, 0.0, 1.0);
    // Locations count only when there is one for each colour; otherwise the stops are spread
    // evenly, three colours lying at 0, 0.5 and 1.
    auto at = [&](std::size_t i) {
        return locations.size() == colors.size() ? locations[i] : static_cast<double>(i) / (colors.size() - 1);
    };
    if (t <= at(0))
        return colors.front();
    // Finds the first stop at or after t, which relies on ascending locations. With stops at 0,
    // 0.5, 0.5 and 1 there is a hard edge: t = 0.5 gives the second colour, and anything just
    // above it starts from the third.
    for (std::size_t i = 1; i < colors.size(); ++i)
    {
        const double l0 = at(i - 1), l1 = at(i);
        if (t <= l1)
        {
            // The fraction of the way between the two stops: t = 0.4 between 0.25 and 1 gives 0.15
            // / 0.75 = 0.2, a fifth of the way from a to b.
            const double f = l1 > l0 ? (t - l0) / (l1 - l0) : 1;
            const Color& a = colors[i - 1];
            const Color& b = colors[i];
            return {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
                    a.blue + (b.blue - a.blue) * f, a.alpha + (b.alpha - a.alpha) * f};
        }
    }
    // Reached when t lies beyond a last location smaller than 1.
    return colors.back();
}

void Gradient::DrawInRect(const Rect& rect, double angleDegrees) const
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    DrawOp op;
    op.kind = DrawOp::Kind::Gradient;
    // The operation holds a copy, so changing this gradient afterwards does not alter what was
    // recorded.
    op.gradient = *this;
    op.angle = angleDegrees;
    op.rect = rect;
    ctx->Record(std::move(op));
}

std::optional<Font> Font::WithFamily(const std::string& family, bool bold, bool italic, double size)
{
    // The family must match a listed name exactly; size and traits are passed through unchecked.
    const auto& families = Families();
    if (std::find(families.begin(), families.end(), family) == families.end())
        return std::nullopt;
    return Font{family, size, bold, italic};
}

const std::vector<std::string>& Font::Families()
{
    // The families the headless metrics stand in for: the system face and the
    // generic ones every desktop maps to an installed font.
    static const std::vector<std::string> families = {"System", "Helvetica", "Helvetica Neue", "Lucida Grande",
                                                      "Arial", "Times", "Courier", "Monaco", "Menlo",
                                                      "Sans", "Serif", "Monospace"};
    return families;
}

// Takes the expected sequence length from the lead byte, then steps over the continuation bytes
// really present. The bytes C3 A9 count as one character; a sequence cut short, such as E2 82
// before "A", counts as one and the "A" as another.
std::size_t CountCharacters(const std::string& utf8)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n)
    {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // Starting at one guarantees progress even on a stray continuation byte or an invalid lead
        // byte.
        std::size_t j = 1;
        while (j < len && i + j < utf8.size() && (static_cast<unsigned char>(utf8[i + j]) & 0xC0) == 0x80)
            ++j;
        i += j;
    }
    return n;
}

namespace {

class FixedMetrics final : public TextMeasurer
{
public:
    Size SizeOfText(const Font& font, const std::string& utf8) const override
    {
        // Counting starts at one line, so empty text has no width but still one line's height, and
        // a trailing newline adds a line.
        std::size_t longest = 0, lines = 1, start = 0;
        for (;;)
        {
            const std::size_t nl = utf8.find('\n', start);
            const std::string line = utf8.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            longest = std::max(longest, CountCharacters(line));
            if (nl == std::string::npos)
                break;
            ++lines;
            start = nl + 1;
        }
        return {static_cast<double>(longest) * font.Advance(), static_cast<double>(lines) * LineHeight(font)};
    }

    double LineHeight(const Font& font) const override { return font.size * 1.25; }

    // Wraps by character count, not at word boundaries. At size 10 and width 40, floor(40 / 6) = 6
    // characters fit on a line, so 14 characters take 3 lines and the result is 36 by 37.5. At
    // least one character is placed on a line, which keeps the division below valid for very
    // narrow widths.
    Size SizeOfWrappedText(const Font& font, const std::string& utf8, double width) const override
    {
        // Fixed advance: count the lines each paragraph takes at the width.
        const auto perLine = static_cast<std::size_t>(std::max(1.0, std::floor(width / font.Advance())));
        std::size_t lines = 0, start = 0;
        for (;;)
        {
            const std::size_t nl = utf8.find('\n', start);
            const std::size_t n = CountCharacters(utf8.substr(start, nl == std::string::npos ? nl : nl - start));
            // Rounds up, (14 + 5) / 6 = 3, and gives an empty paragraph one line of its own.
            lines += std::max<std::size_t>(1, (n + perLine - 1) / perLine);
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
        // The width is that of a full line, even when the text is shorter.
        return {static_cast<double>(perLine) * font.Advance(), static_cast<double>(lines) * LineHeight(font)};
    }
};

} // namespace

const TextMeasurer& FixedTextMeasurer()
{
    // Built on first use and shared from then on; it has no state, so sharing it between callers
    // is harmless.
    static const FixedMetrics fixed;
    return fixed;
}

double Font::LineHeight() const
{
    // Asks the installed measurer, so under a display the result may differ from the fixed metrics
    // that Advance describes.
    return GetTextMeasurer().LineHeight(*this);
}

Size Font::SizeOfText(const std::string& utf8) const
{
    return GetTextMeasurer().SizeOfText(*this, utf8);
}

Size Font::SizeOfWrappedText(const std::string& utf8, double width) const
{
    return GetTextMeasurer().SizeOfWrappedText(*this, utf8, width);
}

Image::Image(int width, int height, std::vector<std::uint8_t> rgba)
    : size_{static_cast<double>(width), static_cast<double>(height)}, pixelWidth_(width), pixelHeight_(height),
      rgba_(std::move(rgba))
{
}

std::shared_ptr<Image> Image::FromData(const void* data, std::size_t size, std::string& error)
{
    Bitmap bitmap;
    if (!DecodeImage(data, size, bitmap, error))
        return nullptr;
    return std::make_shared<Image>(bitmap.width, bitmap.height, std::move(bitmap.rgba));
}

namespace {

/**
 * The whole of a regular file of at most maxBytes bytes, read into a buffer
 * of the file's own size. Opened without waiting, so that a pipe in the
 * file's place is refused rather than waited on; a file that grows past
 * maxBytes while it is read is refused as well.
 */
bool ReadImageFile(const std::string& path, std::size_t maxBytes, std::vector<char>& bytes, std::string& error)
{
    // O_CLOEXEC keeps the descriptor from programs started by exec, and O_NOCTTY keeps a terminal
    // at this path from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        error = "cannot open " + path;
        return false;
    }
    // Closes the descriptor on each of the return paths below.
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // The open descriptor is examined rather than the path, so the file that was checked is the
    // file that is read, even if the path is replaced meanwhile.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        error = "cannot read " + path + ": not a regular file";
        return false;
    }
    // Refuses an oversized file before memory is reserved for it. The negative test must precede
    // the cast to an unsigned type.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes)
    {
        error = path + " is too large for an image";
        return false;
    }
    // One byte more than the file holds is asked for, so that growth shows.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t count = 0;
    for (;;)
    {
        // A full buffer means the file grew after its size was taken. The buffer then doubles, but
        // to no more than maxBytes + 1; filling that extra byte proves the file is over the limit.
        if (count == bytes.size())
        {
            if (bytes.size() > maxBytes)
            {
                error = path + " is too large for an image";
                return false;
            }
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + count, bytes.size() - count);
        // A signal interrupted the read before any data arrived; the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = "cannot read " + path;
            return false;
        }
        if (n == 0)
            break;
        count += static_cast<std::size_t>(n);
    }
    if (count > maxBytes)
    {
        error = path + " is too large for an image";
        return false;
    }
    // Drops the spare byte. An empty file ends here with an empty buffer and counts as a
    // successful read.
    bytes.resize(count);
    return true;
}

} // namespace

std::shared_ptr<Image> Image::FromFile(const std::string& path, std::string& error)
{
    std::vector<char> bytes;
    if (!ReadImageFile(path, kMaxFileBytes, bytes, error))
        return nullptr;
    std::shared_ptr<Image> image = FromData(bytes.data(), bytes.size(), error);
    // The decoder is not given the path, so it is added here; ReadImageFile's own messages already
    // name it.
    if (!image)
        error = path + ": " + error;
    return image;
}

bool Image::PngData(std::vector<std::uint8_t>& out, std::string& error) const
{
    // Stored pixels take precedence over a recorded picture. A picture that cannot be rendered
    // ends in the same error as an image with neither.
    if (rgba_.empty())
    {
        // A drawn image is rendered into pixels of its size first.
        Bitmap drawn;
        if (picture_ && gtk::RasteriseImage(*this, drawn))
            return EncodePng(drawn, out, error);
        error = "the image has no pixels";
        return false;
    }
    return EncodePng(Bitmap{pixelWidth_, pixelHeight_, rgba_}, out, error);
}

void Image::DrawInRect(const Rect& toRect, const Rect& fromRect, int compositeOperation, double fraction) const
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    DrawOp op;
    op.kind = DrawOp::Kind::Image;
    // Records a snapshot of the image, so a later SetSize or SetPicture on this object leaves the
    // recorded operation unchanged. The pixels are copied with it, while a picture is shared.
    op.image = std::make_shared<Image>(*this);
    op.rect = toRect;
    // An empty source rectangle stands for the whole image.
    op.fromRect = fromRect.IsEmpty() ? Rect(Point{}, size_) : fromRect;
    // This value reaches the list as given, because Record replaces the operation of fills and
    // strokes only.
    op.operation = compositeOperation;
    op.fraction = fraction;
    ctx->Record(std::move(op));
}

// Defines an accessor whose cursor is created on first call and then shared, so repeated calls
// return the same object.
#define KV_STANDARD_CURSOR(fn, kind)                                                                   \
    const std::shared_ptr<Cursor>& Cursor::fn()                                                        \
    {                                                                                                  \
        static const std::shared_ptr<Cursor> c = std::make_shared<Cursor>(Kind::kind);                \
        return c;                                                                                      \
    }
KV_STANDARD_CURSOR(Arrow, Arrow)
KV_STANDARD_CURSOR(IBeam, IBeam)
KV_STANDARD_CURSOR(PointingHand, PointingHand)
KV_STANDARD_CURSOR(OpenHand, OpenHand)
KV_STANDARD_CURSOR(ClosedHand, ClosedHand)
KV_STANDARD_CURSOR(ResizeLeftRight, ResizeLeftRight)
KV_STANDARD_CURSOR(ResizeUpDown, ResizeUpDown)
#undef KV_STANDARD_CURSOR

namespace {
// Guards g_currentCursor, which any thread may read or replace.
std::mutex g_cursorMutex;
std::shared_ptr<Cursor> g_currentCursor;
} // namespace

std::shared_ptr<Cursor> Cursor::Current()
{
    std::lock_guard lock(g_cursorMutex);
    // The pointer is null until the first Set, and the arrow stands in until then.
    return g_currentCursor ? g_currentCursor : Arrow();
}

void Cursor::Set() const
{
    std::lock_guard lock(g_cursorMutex);
    // Stores a copy, so the cursor Set was called on may be destroyed afterwards.
    g_currentCursor = std::make_shared<Cursor>(*this);
}

BezierPath BezierPath::WithRect(const Rect& r)
{
    BezierPath p;
    p.AppendRect(r);
    return p;
}

BezierPath BezierPath::WithOval(const Rect& r)
{
    // Radii of half the sides shrink the straight edges to nothing, leaving four curves that meet.
    return WithRoundedRect(r, r.Width() / 2, r.Height() / 2);
}

BezierPath BezierPath::WithRoundedRect(const Rect& r, double rx, double ry)
{
    // On a 100 by 40 rectangle, radii of 30 become 30 and 20. If either radius is zero there is no
    // corner to round, and a plain rectangle results.
    rx = std::clamp(rx, 0.0, r.Width() / 2);
    ry = std::clamp(ry, 0.0, r.Height() / 2);
    if (rx == 0 || ry == 0)
        return WithRect(r);
    // How far the control points lie from the ends of a corner's curve, towards the corner itself.
    // For a rectangle from (0, 0) to (100, 40) with radius 10 this is 5.52, so the first corner
    // runs from (90, 0) to (100, 10) with controls (95.52, 0) and (100, 4.48).
    const double kx = rx * kKappa, ky = ry * kKappa;
    BezierPath p;
    p.MoveTo({r.MinX() + rx, r.MinY()});
    p.LineTo({r.MaxX() - rx, r.MinY()});
    p.CurveTo({r.MaxX(), r.MinY() + ry}, {r.MaxX() - rx + kx, r.MinY()}, {r.MaxX(), r.MinY() + ry - ky});
    p.LineTo({r.MaxX(), r.MaxY() - ry});
    p.CurveTo({r.MaxX() - rx, r.MaxY()}, {r.MaxX(), r.MaxY() - ry + ky}, {r.MaxX() - rx + kx, r.MaxY()});
    p.LineTo({r.MinX() + rx, r.MaxY()});
    p.CurveTo({r.MinX(), r.MaxY() - ry}, {r.MinX() + rx - kx, r.MaxY()}, {r.MinX(), r.MaxY() - ry + ky});
    p.LineTo({r.MinX(), r.MinY() + ry});
    p.CurveTo({r.MinX() + rx, r.MinY()}, {r.MinX(), r.MinY() + ry - ky}, {r.MinX() + rx - kx, r.MinY()});
    p.Close();
    return p;
}

void BezierPath::MoveTo(Point p)
{
    segments_.push_back({Element::MoveTo, {p, {}, {}}});
    // The start is remembered so that Close can return the current point to it.
    current_ = subpathStart_ = p;
}

void BezierPath::LineTo(Point p)
{
    // With no point to draw from, the first LineTo just sets the starting point.
    if (segments_.empty())
    {
        MoveTo(p);
        return;
    }
    segments_.push_back({Element::LineTo, {p, {}, {}}});
    current_ = p;
}

void BezierPath::CurveTo(Point end, Point c1, Point c2)
{
    // A curve on an empty path starts from the current point, which is then still (0, 0).
    if (segments_.empty())
        MoveTo(current_);
    // The end point comes first in the parameters but last in the segment.
    segments_.push_back({Element::CurveTo, {c1, c2, end}});
    current_ = end;
}

void BezierPath::AppendArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    // Adds or removes whole turns until the sweep has the sign of the wanted direction. From 350
    // to 10 degrees it is -340, which becomes 20; clockwise from 0 to 90 becomes -270. Equal
    // angles give no sweep.
    double sweep = endAngle - startAngle;
    if (clockwise)
        while (sweep > 0)
            sweep -= 360;
    else
        while (sweep < 0)
            sweep += 360;
    const auto at = [&](double deg) {
        const double rad = deg * kPi / 180;
        return Point{center.x + radius * std::cos(rad), center.y + radius * std::sin(rad)};
    };
    if (segments_.empty())
        MoveTo(at(startAngle));
    else
        LineTo(at(startAngle));
    // At most a quarter circle per curve keeps the approximation within 0.03%.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / 90 - 1e-9)));
    // A sweep of 270 degrees is cut into three steps of 90; clockwise steps are negative. The tiny
    // amount subtracted above keeps rounding noise at an exact multiple of 90 from adding a piece.
    const double step = sweep / pieces;
    for (int i = 0; i < pieces; ++i)
    {
        const double a0 = (startAngle + step * i) * kPi / 180, a1 = (startAngle + step * (i + 1)) * kPi / 180;
        // Control point distance for an arc of this angle: a quarter circle of radius 1 gives
        // 0.5523, in agreement with kKappa. It is negative for clockwise steps, which turns the
        // controls the right way round.
        const double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4) * radius;
        const Point p0 = at(startAngle + step * i), p1 = at(startAngle + step * (i + 1));
        // The controls lie on the tangents at both ends, forward from p0 and back from p1. For
        // radius 1 from 0 to 90 degrees they are (1, 0.552) and (0.552, 1).
        CurveTo(p1, {p0.x - k * std::sin(a0), p0.y + k * std::cos(a0)},
                {p1.x + k * std::sin(a1), p1.y - k * std::cos(a1)});
    }
}

void BezierPath::AppendRect(const Rect& r)
{
    MoveTo(r.origin);
    LineTo({r.MaxX(), r.MinY()});
    LineTo({r.MaxX(), r.MaxY()});
    LineTo({r.MinX(), r.MaxY()});
    // Close supplies the fourth side and returns the current point to the rectangle's origin.
    Close();
}

void BezierPath::Close()
{
    if (segments_.empty())
        return;
    segments_.push_back({Element::Close, {}});
    // A LineTo after this continues from the start of the closed subpath without a new MoveTo.
    current_ = subpathStart_;
}

Rect BezierPath::Bounds() const
{
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const Segment& s : segments_)
    {
        // Only the points the element uses are counted; the unused slots hold (0, 0) and would
        // stretch the box to the origin.
        const int n = s.element == Element::CurveTo ? 3 : s.element == Element::Close ? 0 : 1;
        for (int i = 0; i < n; ++i)
        {
            const Point p = s.points[i];
            // The first point sets the box, since starting from zeros would include the origin. A
            // path without points yields a zero rectangle.
            if (!any)
            {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void BezierPath::Fill() const
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr || segments_.empty())
        return;
    DrawOp op;
    op.kind = DrawOp::Kind::Fill;
    op.path = *this;
    // The fill colour is taken here, whereas Record supplies the colour for strokes.
    op.color = ctx->FillColor();
    ctx->Record(std::move(op));
}

void BezierPath::Stroke() const
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr || segments_.empty())
        return;
    DrawOp op;
    op.kind = DrawOp::Kind::Stroke;
    op.path = *this;
    op.lineWidth = lineWidth_;
    ctx->Record(std::move(op));
}

void BezierPath::AddClip() const
{
    // The clip is a rectangle, so an oval clips to its box and not to its outline.
    if (GraphicsContext* ctx = GraphicsContext::Current())
        ctx->ClipToRect(Bounds());
}

void BezierPath::FillRect(const Rect& r)
{
    WithRect(r).Fill();
}

void BezierPath::StrokeRect(const Rect& r)
{
    WithRect(r).Stroke();
}

std::vector<const DrawOp*> DisplayList::ByView(const void* view) const
{
    // The pointers refer into ops and become invalid when operations are added or removed. A null
    // view selects what was recorded outside any view.
    std::vector<const DrawOp*> out;
    for (const DrawOp& op : ops)
        if (op.view == view)
            out.push_back(&op);
    return out;
}

// Keeps a pointer to the list, which must outlive the context. The flipped flag is merely stored;
// any flip of the coordinates has to be part of base.
GraphicsContext::GraphicsContext(DisplayList& list, AffineTransform base, bool flipped)
    : list_(&list), flipped_(flipped)
{
    state_.ctm = base;
}

GraphicsContext* GraphicsContext::Current()
{
    return t_contexts.empty() ? nullptr : t_contexts.back();
}

void GraphicsContext::Push(GraphicsContext& ctx)
{
    t_contexts.push_back(&ctx);
}

void GraphicsContext::Pop()
{
    if (!t_contexts.empty())
        t_contexts.pop_back();
}

void GraphicsContext::SaveState()
{
    // Saves transform, clip, colours, operation and view together; the flipped flag lies outside
    // the state and is not restored.
    saved_.push_back(state_);
}

void GraphicsContext::RestoreState()
{
    if (saved_.empty())
        return;
    state_ = saved_.back();
    saved_.pop_back();
}

void GraphicsContext::Translate(double dx, double dy)
{
    Concat(AffineTransform::Translation(dx, dy));
}

void GraphicsContext::Scale(double sx, double sy)
{
    Concat(AffineTransform::Scale(sx, sy));
}

void GraphicsContext::Concat(const AffineTransform& t)
{
    // The new map is applied to points before the existing one: after Translate(10, 0) and
    // Scale(2, 2), the point (1, 1) lands at (12, 2).
    state_.ctm = state_.ctm.Concat(t);
}

void GraphicsContext::ClipToRect(const Rect& r)
{
    // The clip is kept in base space, so later transforms do not move it. Under a rotation it
    // becomes the bounding box of the turned rectangle.
    const Rect base = state_.ctm.Apply(r);
    // A clip can shrink but not grow; RestoreState brings back a wider one. Clips that do not
    // overlap leave an empty rectangle that is still set, which differs from having no clip.
    state_.clip = state_.clip ? state_.clip->Intersection(base) : base;
}

// The one place where operations enter the list. Whatever the caller put in the transform, clip
// and view fields is overwritten, so these reflect the state at the moment of recording.
void GraphicsContext::Record(DrawOp op)
{
    op.ctm = state_.ctm;
    op.clipped = state_.clip.has_value();
    op.clip = state_.clip.value_or(Rect());
    op.view = state_.view;
    if (op.kind == DrawOp::Kind::Stroke)
        op.color = state_.stroke;
    // Images keep the operation their caller chose, and text and gradients keep DrawOp's default
    // of source-over.
    if (op.kind == DrawOp::Kind::Fill || op.kind == DrawOp::Kind::Stroke)
        op.operation = state_.operation;
    list_->ops.push_back(std::move(op));
}

void GraphicsContext::DrawText(const std::string& text, Point at, const Font& font, const Color& color)
{
    DrawOp op;
    op.kind = DrawOp::Kind::Text;
    op.text = text;
    op.font = font;
    op.color = color;
    // The box is measured now, with the measurer installed at recording time; inRect stays false,
    // marking that just its origin was given.
    op.rect = Rect(at, font.SizeOfText(text));
    Record(std::move(op));
}

void GraphicsContext::DrawText(const std::string& text, const Rect& in, const Font& font, const Color& color)
{
    DrawOp op;
    op.kind = DrawOp::Kind::Text;
    op.text = text;
    op.font = font;
    op.color = color;
    // The caller's rectangle is stored unmeasured, and inRect tells a replay to lay the text out
    // within it.
    op.rect = in;
    op.inRect = true;
    Record(std::move(op));
}

} // namespace platform::ui
