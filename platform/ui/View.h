#pragma once
// Views: a tree of rectangles in a window. Each view has a frame in its
// superview's coordinates and bounds in its own, says whether it is flipped
// (y grows downwards), redraws the parts marked dirty, and takes mouse and
// key input through the responder chain (a view's next responder is its
// superview, the content view's is its window).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Accessibility.h"
#include "ui/Graphics.h"
#include "ui/Responder.h"

namespace platform::ui {

class Window;
class View;

/** Autoresizing mask bits: which margins and sizes follow the superview. */
enum : unsigned
{
    kViewNotSizable = 0,
    kViewMinXMargin = 1,
    kViewWidthSizable = 2,
    kViewMaxXMargin = 4,
    kViewMinYMargin = 8,
    kViewHeightSizable = 16,
    kViewMaxYMargin = 32,
};

/** Tracking-area options. */
enum : unsigned
{
    kTrackingMouseEnteredAndExited = 0x01,
    kTrackingMouseMoved = 0x02,
    kTrackingCursorUpdate = 0x04,
    kTrackingActiveWhenFirstResponder = 0x10,
    kTrackingActiveInKeyWindow = 0x20,
    kTrackingActiveInActiveApp = 0x40,
    kTrackingActiveAlways = 0x80,
    kTrackingAssumeInside = 0x100,
    kTrackingInVisibleRect = 0x200,
};

/** A region of a view whose owner hears the mouse enter, move and leave. */
class TrackingArea
{
public:
    TrackingArea(Rect rect, unsigned options, Responder* owner, std::string userInfo = {})
        : rect_(rect), options_(options), owner_(owner), userInfo_(std::move(userInfo)) {}
    Rect GetRect() const { return rect_; }
    unsigned Options() const { return options_; }
    Responder* Owner() const { return owner_; }
    const std::string& UserInfo() const { return userInfo_; }

private:
    friend class View;
    Rect rect_;
    unsigned options_;
    Responder* owner_;
    std::string userInfo_;
    View* view_ = nullptr;
};

/** Posted when a view that posts frame changes gets a new frame. */
inline constexpr const char* kViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";

class View : public Responder, public std::enable_shared_from_this<View>
{
public:
    explicit View(Rect frame = {});
    ~View() override;

    // ---- Tree ----
    View* Superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& Subviews() const { return subviews_; }
    /** Adds v on top of the other subviews (removing it from its old superview). */
    void AddSubview(const std::shared_ptr<View>& v);
    /** Adds v just above (or below) relativeTo; on top (bottom) when relativeTo is not a subview. */
    void AddSubview(const std::shared_ptr<View>& v, bool above, const View* relativeTo);
    void RemoveFromSuperview();
    /** Takes a subview an interface file puts inside this view: most add it, containers place it. */
    virtual void AddSubviewFromInterface(const std::shared_ptr<View>& v) { AddSubview(v); }
    bool IsDescendantOf(const View* other) const;
    Window* GetWindow() const;
    /** This view or the first descendant (depth first) with the tag; null when none. */
    View* ViewWithTag(long tag);
    long Tag() const { return tag_; }
    void SetTag(long t) { tag_ = t; }
    /** The class name for interface files and window walks ("NSView" here). */
    virtual std::string ClassName() const { return className_; }
    void SetClassName(std::string n) { className_ = std::move(n); }
    /** The title an interface file gives (boxes, buttons, labels show it). */
    const std::string& Title() const { return title_; }
    virtual void SetTitle(std::string t) { title_ = std::move(t); SetNeedsDisplay(true); }
    /** Whether the view sends an action to a target (controls do). */
    virtual bool SendsActions() const { return false; }
    /** Sets the target (null: along the responder chain) and action of a view that sends actions. */
    virtual void SetTargetAction(Responder* /*target*/, const Selector& /*action*/) {}
    const std::string& Identifier() const { return identifier_; }
    void SetIdentifier(std::string id) { identifier_ = std::move(id); }

    // ---- Geometry ----
    Rect Frame() const { return frame_; }
    Rect Bounds() const { return bounds_; }
    void SetFrame(const Rect& r);
    void SetFrameOrigin(Point p);
    void SetFrameSize(Size s);
    /** Moves the bounds origin (scrolling); the size follows the frame. */
    void SetBoundsOrigin(Point p);
    virtual bool IsFlipped() const { return flipped_; }
    void SetFlipped(bool f) { flipped_ = f; }
    double AlphaValue() const { return alpha_; }
    void SetAlphaValue(double a) { alpha_ = a; SetNeedsDisplay(true); }
    bool IsHidden() const { return hidden_; }
    void SetHidden(bool h);
    /** Hidden itself or below a hidden ancestor. */
    bool IsHiddenOrHasHiddenAncestor() const;
    unsigned AutoresizingMask() const { return autoresizingMask_; }
    void SetAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    bool AutoresizesSubviews() const { return autoresizesSubviews_; }
    void SetAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    void SetPostsFrameChangedNotifications(bool p) { postsFrameChanges_ = p; }
    /**
     * Asks the processor to fetch what a frame change reads and writes of this
     * view, ahead of a pass that moves many views. Only a hint: nothing is read.
     */
    void PrefetchFrameState() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&superview_);
        __builtin_prefetch(&bounds_);
        __builtin_prefetch(&dirty_);
    }
    /** Called on each subview after its superview's size changed from oldSize. */
    virtual void ResizeWithOldSuperviewSize(Size oldSize);
    /** The part of the bounds not covered by ancestors' edges. */
    Rect VisibleRect() const;

    // Conversions. A null view stands for the window's base coordinates.
    Point ConvertPointToView(Point p, const View* to) const;
    Point ConvertPointFromView(Point p, const View* from) const;
    Rect ConvertRectToView(const Rect& r, const View* to) const;
    Rect ConvertRectFromView(const Rect& r, const View* from) const;
    /** Maps this view's coordinates to its window's base coordinates. */
    AffineTransform TransformToWindow() const;
    /** Maps this view's coordinates to its superview's. */
    AffineTransform TransformToSuperview() const;

    // ---- Hit testing and input ----
    /** The deepest visible view containing p (in the superview's coordinates), or null. */
    virtual View* HitTest(Point pInSuperview);
    /** Whether the view takes the click that also activates its window. */
    virtual bool AcceptsFirstMouse(const Event&) { return false; }
    /** Whether Tab reaches the view: by default, whether it takes the first responder. */
    virtual bool CanBecomeKeyView() { return AcceptsFirstResponder(); }
    /** Whether a ring is drawn around the view while it has the keyboard. */
    virtual bool ShowsFocusRing() const { return false; }
    void RightMouseDown(const Event& e) override;
    Menu* MenuForEvent(const Event&) override { return menu_.get(); }
    void SetMenu(std::shared_ptr<Menu> m) { menu_ = std::move(m); }

    void AddTrackingArea(const std::shared_ptr<TrackingArea>& area);
    void RemoveTrackingArea(const TrackingArea* area);
    const std::vector<std::shared_ptr<TrackingArea>>& TrackingAreas() const { return trackingAreas_; }
    /** Called when the window wants the areas rebuilt (after a resize); default nothing. */
    virtual void UpdateTrackingAreas() {}

    void AddCursorRect(const Rect& r, std::shared_ptr<Cursor> cursor);
    void DiscardCursorRects() { cursorRects_.clear(); }
    /** Rebuilds the cursor rectangles; the window calls it when they are invalid. */
    virtual void ResetCursorRects() {}
    const std::vector<std::pair<Rect, std::shared_ptr<Cursor>>>& CursorRects() const { return cursorRects_; }

    /**
     * What assistive technology sees of a view that draws its own parts:
     * the view itself (role and name) with its parts as children, each
     * frame in the view's coordinates. Null (the default) for views whose
     * drawing holds nothing to read or press.
     */
    virtual std::optional<AccessibleElement> AccessibleContent() const { return std::nullopt; }

    const std::string& ToolTip() const { return toolTip_; }
    void SetToolTip(std::string t) { toolTip_ = std::move(t); }

    // ---- Drawing ----
    bool NeedsDisplay() const { return !dirty_.IsEmpty(); }
    /** This view or a visible descendant needs drawing. */
    bool NeedsDisplayDeep() const;
    Rect DirtyRect() const { return dirty_; }
    void SetNeedsDisplay(bool needs);
    void SetNeedsDisplayInRect(const Rect& r);
    /** Draws the part of the view in dirtyRect (own coordinates); the default draws nothing. */
    virtual void DrawRect(const Rect& dirtyRect);
    /** Draws the view and its visible subviews within rect (own coordinates) into the context. */
    void DisplayRectIgnoringOpacity(const Rect& rect, GraphicsContext& ctx);
    /** A picture of the view's drawing within rect (own coordinates). */
    std::shared_ptr<Image> CacheDisplayInRect(const Rect& rect);
    /** Called once the view was put into (or taken out of) a window. */
    virtual void ViewDidMoveToWindow() {}

private:
    friend class Window;
    void SetWindowRecursive(Window* w);
    void ClearDirtyRecursive();
    void DrawTree(const Rect& rectInSelf, GraphicsContext& ctx, bool onlyDirty, bool clearDirty);
    void FrameChanged(Size oldSize);

    // What a frame change reads and writes comes first, together, so that a
    // layout pass over many views touches few cache lines of each.
    View* superview_ = nullptr;
    unsigned autoresizingMask_ = kViewNotSizable;
    bool flipped_ = false;
    bool hidden_ = false;
    bool autoresizesSubviews_ = true;
    bool postsFrameChanges_ = false;
    Window* window_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    Rect frame_;
    Rect bounds_;
    Rect dirty_;
    double alpha_ = 1;
    long tag_ = -1;
    std::string className_ = "NSView";
    std::string identifier_;
    std::string title_;
    std::shared_ptr<Menu> menu_;
    std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
    std::vector<std::pair<Rect, std::shared_ptr<Cursor>>> cursorRects_;
    std::string toolTip_;
};

} // namespace platform::ui
