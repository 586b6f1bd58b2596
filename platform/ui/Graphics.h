#pragma once
// Drawing: colours (with the named system colours), gradients, fonts with
// fixed metrics, paths, images, cursors, and the graphics context that
// records every drawing operation into a display list. Recording is the
// headless realisation's drawing; a display realisation replays the list.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace platform::ui {

struct Color
{
    double red = 0, green = 0, blue = 0, alpha = 0;

    static Color Rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    /** From 0xRRGGBB, opaque. */
    static Color FromRgb(std::uint32_t rgb, double alpha = 1);
    static Color Clear() { return {0, 0, 0, 0}; }
    static Color Black() { return {0, 0, 0, 1}; }
    static Color White() { return {1, 1, 1, 1}; }
    /**
     * A named system colour ("controlColor", "windowBackgroundColor", ...)
     * in the light appearance; nullopt for an unknown name.
     */
    static std::optional<Color> Named(const std::string& name);
    /** The light-appearance value (0xRRGGBB) of a named system colour, or -1. */
    static long NamedRgb(const std::string& name);

    Color WithAlpha(double a) const { return {red, green, blue, a}; }
    friend bool operator==(const Color&, const Color&) = default;
};

/** A linear gradient over two or more colours, evenly spaced unless locations are given. */
struct Gradient
{
    std::vector<Color> colors;
    std::vector<double> locations; // empty: evenly from 0 to 1

    Gradient() = default;
    explicit Gradient(std::vector<Color> c, std::vector<double> l = {})
        : colors(std::move(c)), locations(std::move(l)) {}
    /** The colour at position t (0..1), interpolated component-wise. */
    Color ColorAt(double t) const;
    /** Records the gradient filling rect, its axis turned by angle degrees from +x. */
    void DrawInRect(const Rect& rect, double angleDegrees) const;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

/**
 * A font: family, size and traits. Its measures come from the installed text
 * measurer (Realisation.h): fixed metrics without a display, the display's
 * own text layout under a toolkit.
 */
struct Font
{
    std::string family = "System";
    double size = 13;
    bool bold = false;
    bool italic = false;

    static Font LabelFont(double size) { return Font{"System", size, false, false}; }
    static Font SystemFont(double size) { return Font{"System", size, false, false}; }
    static Font BoldSystemFont(double size) { return Font{"System", size, true, false}; }
    /** A font of an installed family; nullopt for a family that is not installed. */
    static std::optional<Font> WithFamily(const std::string& family, bool bold, bool italic, double size);
    /** The families WithFamily knows. */
    static const std::vector<std::string>& Families();

    /** The fixed metrics' advance of every character. */
    double Advance() const { return size * 0.6; }
    double LineHeight() const;
    /** The size of a text drawn in this font: the longest line by the number of lines. */
    Size SizeOfText(const std::string& utf8) const;
    /** The size of the text wrapped at width (> 0). */
    Size SizeOfWrappedText(const std::string& utf8, double width) const;
    friend bool operator==(const Font&, const Font&) = default;
};

/** UTF-8 code points in s (malformed bytes count one each). */
std::size_t CountCharacters(const std::string& utf8);

class DisplayList;

/**
 * An image: a size in points and either pixels (upright RGBA, straight
 * alpha), a recorded picture (a window's or view's drawing), or both empty
 * for a placeholder of a size.
 */
class Image
{
public:
    Image() = default;
    explicit Image(Size size) : size_(size) {}
    Image(int width, int height, std::vector<std::uint8_t> rgba);

    /**
     * Decodes an image file held in memory (PNG, ICO, GIF, JPEG, BMP, ...);
     * its size in points is its size in pixels. @return null with error
     */
    static std::shared_ptr<Image> FromData(const void* data, std::size_t size, std::string& error);
    /** Files larger than this are refused before they are read. */
    static constexpr std::size_t kMaxFileBytes = std::size_t(16) << 20;
    /** Reads and decodes a regular file of at most kMaxFileBytes into a
     *  buffer of its own size. @return null with error */
    static std::shared_ptr<Image> FromFile(const std::string& path, std::string& error);
    /** The pixels (or the drawing, rendered without a display) as PNG. @return false with error for an empty image */
    bool PngData(std::vector<std::uint8_t>& out, std::string& error) const;

    Size GetSize() const { return size_; }
    void SetSize(Size s) { size_ = s; }
    int PixelWidth() const { return pixelWidth_; }
    int PixelHeight() const { return pixelHeight_; }
    const std::vector<std::uint8_t>& Rgba() const { return rgba_; }
    bool HasPixels() const { return !rgba_.empty(); }
    void SetPicture(std::shared_ptr<const DisplayList> picture) { picture_ = std::move(picture); }
    const std::shared_ptr<const DisplayList>& Picture() const { return picture_; }
    bool IsFlipped() const { return flipped_; }
    void SetFlipped(bool f) { flipped_ = f; }
    const std::string& Name() const { return name_; }
    void SetName(std::string n) { name_ = std::move(n); }

    /** Records drawing fromRect of the image (empty: all of it) into toRect. */
    void DrawInRect(const Rect& toRect, const Rect& fromRect = {}, int compositeOperation = 2,
                    double fraction = 1.0) const;

private:
    Size size_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    std::vector<std::uint8_t> rgba_;
    std::shared_ptr<const DisplayList> picture_;
    bool flipped_ = false;
    std::string name_;
};

/** Composite operations used by the drawing code. */
enum : int
{
    kCompositeClear = 0,
    kCompositeCopy = 1,
    kCompositeSourceOver = 2,
};

/** A mouse cursor: one of the standard shapes, or an image with a hot spot. */
class Cursor
{
public:
    enum class Kind { Arrow, IBeam, PointingHand, OpenHand, ClosedHand, ResizeLeftRight, ResizeUpDown,
                      ResizeLeft, ResizeRight, ResizeUp, ResizeDown, Crosshair, Custom };

    explicit Cursor(Kind kind = Kind::Arrow) : kind_(kind) {}
    Cursor(std::shared_ptr<const Image> image, Point hotSpot)
        : kind_(Kind::Custom), image_(std::move(image)), hotSpot_(hotSpot) {}

    static const std::shared_ptr<Cursor>& Arrow();
    static const std::shared_ptr<Cursor>& IBeam();
    static const std::shared_ptr<Cursor>& PointingHand();
    static const std::shared_ptr<Cursor>& OpenHand();
    static const std::shared_ptr<Cursor>& ClosedHand();
    static const std::shared_ptr<Cursor>& ResizeLeftRight();
    static const std::shared_ptr<Cursor>& ResizeUpDown();

    /** The cursor shown now; Set makes one current. */
    static std::shared_ptr<Cursor> Current();
    void Set() const;

    Kind GetKind() const { return kind_; }
    const std::shared_ptr<const Image>& GetImage() const { return image_; }
    Point HotSpot() const { return hotSpot_; }

private:
    Kind kind_;
    std::shared_ptr<const Image> image_;
    Point hotSpot_;
};

/** A path of lines and cubic curves. */
class BezierPath
{
public:
    enum class Element { MoveTo, LineTo, CurveTo, Close };
    struct Segment
    {
        Element element;
        Point points[3]; // LineTo/MoveTo: [0]; CurveTo: control 1, control 2, end
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    static BezierPath WithRect(const Rect& r);
    static BezierPath WithOval(const Rect& r);
    /** A rectangle with corners rounded by the radii (limited to half the sides). */
    static BezierPath WithRoundedRect(const Rect& r, double xRadius, double yRadius);

    void MoveTo(Point p);
    void LineTo(Point p);
    void CurveTo(Point end, Point control1, Point control2);
    /** An arc around center from startAngle to endAngle (degrees), counter-clockwise
     *  unless clockwise; joined to the current point by a line. */
    void AppendArc(Point center, double radius, double startAngle, double endAngle, bool clockwise = false);
    void AppendRect(const Rect& r);
    void Close();

    bool IsEmpty() const { return segments_.empty(); }
    const std::vector<Segment>& Segments() const { return segments_; }
    /** The bounding box of every point (control points included). */
    Rect Bounds() const;
    Point CurrentPoint() const { return current_; }
    double LineWidth() const { return lineWidth_; }
    void SetLineWidth(double w) { lineWidth_ = w; }

    /** Record a fill or stroke with the context's current colour. */
    void Fill() const;
    void Stroke() const;
    /** Intersects the context's clip with this path's bounds. */
    void AddClip() const;

    static void FillRect(const Rect& r);
    static void StrokeRect(const Rect& r);

    friend bool operator==(const BezierPath&, const BezierPath&) = default;

private:
    std::vector<Segment> segments_;
    Point current_;
    Point subpathStart_;
    double lineWidth_ = 1;
};

/** One recorded drawing operation, with the state it was drawn in. */
struct DrawOp
{
    enum class Kind { Fill, Stroke, Gradient, Text, Image };
    Kind kind = Kind::Fill;
    AffineTransform ctm;  // user space to the context's base space
    Rect clip;            // in base space; empty means nothing is clipped
    bool clipped = false; // whether clip applies
    const void* view = nullptr; // the view being drawn, when a view draws

    BezierPath path;       // Fill, Stroke
    Color color;           // Fill, Stroke, Text
    double lineWidth = 1;  // Stroke
    Gradient gradient;     // Gradient
    double angle = 0;      // Gradient, degrees
    std::string text;      // Text
    Font font;             // Text
    Rect rect;             // Gradient: the filled rect; Text: the box (origin only at a point); Image: destination
    bool inRect = false;   // Text: drawn in rect rather than at its origin
    std::shared_ptr<const Image> image; // Image
    Rect fromRect;         // Image: source rect in image points
    int operation = kCompositeSourceOver;
    double fraction = 1;   // Image
};

/** The recorded operations in drawing order. */
class DisplayList
{
public:
    std::vector<DrawOp> ops;
    /** The operations drawn while the given view was drawing. */
    std::vector<const DrawOp*> ByView(const void* view) const;
};

/**
 * The current drawing state and its destination. Contexts nest: Push makes a
 * context current for the calling thread until its Pop. Drawing with no
 * current context does nothing.
 */
class GraphicsContext
{
public:
    explicit GraphicsContext(DisplayList& list, AffineTransform base = {}, bool flipped = false);

    static GraphicsContext* Current();
    static void Push(GraphicsContext& ctx);
    static void Pop();

    void SaveState();
    /** Restores the last saved state; unbalanced restores are ignored. */
    void RestoreState();
    void Translate(double dx, double dy);
    void Scale(double sx, double sy);
    void Concat(const AffineTransform& t);
    /** Intersects the clip with r (user space). */
    void ClipToRect(const Rect& r);
    void SetFillColor(const Color& c) { state_.fill = c; }
    void SetStrokeColor(const Color& c) { state_.stroke = c; }
    /** Sets both colours, as a colour's "set" does. */
    void SetColor(const Color& c) { state_.fill = state_.stroke = c; }
    void SetCompositeOperation(int op) { state_.operation = op; }

    const AffineTransform& Ctm() const { return state_.ctm; }
    std::optional<Rect> ClipRect() const { return state_.clip; }
    Color FillColor() const { return state_.fill; }
    bool IsFlipped() const { return flipped_; }
    void SetFlipped(bool f) { flipped_ = f; }
    void SetView(const void* v) { state_.view = v; }
    const void* View() const { return state_.view; }
    std::size_t Depth() const { return saved_.size(); }

    void Record(DrawOp op);
    void DrawText(const std::string& text, Point at, const Font& font, const Color& color);
    void DrawText(const std::string& text, const Rect& in, const Font& font, const Color& color);

    DisplayList& List() { return *list_; }

private:
    struct State
    {
        AffineTransform ctm;
        std::optional<Rect> clip;
        Color fill = Color::Black();
        Color stroke = Color::Black();
        int operation = kCompositeSourceOver;
        const void* view = nullptr;
    };
    DisplayList* list_;
    State state_;
    std::vector<State> saved_;
    bool flipped_;
};

} // namespace platform::ui
