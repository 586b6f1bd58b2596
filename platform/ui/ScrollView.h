#pragma once
// Scroll views: a clip view showing part of a document view, with a
// vertical and a horizontal scroller that may hide themselves when the
// document fits. The wheel scrolls along a shown scroller whose knob is
// smaller than its track; otherwise it goes to the next responder, so an
// outer scroll view scrolls instead.

#include <memory>

#include "notify/LocalNotifications.h"
#include "ui/View.h"

namespace platform::ui {

/** Border types, numbered as interface files give them. */
enum class BorderType : int { NoBorder = 0, LineBorder = 1, BezelBorder = 2, GrooveBorder = 3 };

/** The width of a scroller (and the height of a horizontal one), in points. */
inline constexpr double kScrollerWidth = 15;
/** How far one wheel step (a delta of 1) scrolls, in points. */
inline constexpr double kScrollLineHeight = 10;

/** The state of a scroller: shown or not, the knob's share of the track and its place (0 to 1). */
class Scroller
{
public:
    bool IsHidden() const { return hidden_; }
    double KnobProportion() const { return knob_; }
    double Value() const { return value_; }

private:
    friend class ScrollView;
    bool hidden_ = true;
    double knob_ = 1;
    double value_ = 0;
};

/** The view that clips the document; its bounds origin is the scroll position. */
class ClipView : public View
{
public:
    explicit ClipView(Rect frame = {}) : View(frame) { SetClassName("NSClipView"); }
    bool IsFlipped() const override;
    View* DocumentView() const { return Subviews().empty() ? nullptr : Subviews().front().get(); }
};

class ScrollView : public View
{
public:
    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    /** The content size a scroll view of frameSize has with those scrollers and border. */
    static Size ContentSizeForFrameSize(Size frameSize, bool hasHorizontalScroller, bool hasVerticalScroller,
                                        BorderType border);
    /** The frame size a scroll view needs to show contentSize with those scrollers and border. */
    static Size FrameSizeForContentSize(Size contentSize, bool hasHorizontalScroller, bool hasVerticalScroller,
                                        BorderType border);
    static double BorderWidth(BorderType border);

    ClipView* ContentView() const { return clip_.get(); }
    View* DocumentView() const { return clip_->DocumentView(); }
    /** Puts the view into the clip view (replacing the old document view) at the top left. */
    void SetDocumentView(std::shared_ptr<View> v);
    /** A view inside a scroll view in an interface file is its document view. */
    void AddSubviewFromInterface(const std::shared_ptr<View>& v) override { SetDocumentView(v); }
    /** The part of the document view shown, in its coordinates. */
    Rect DocumentVisibleRect() const;
    /** The clip view's size now. */
    Size ContentSize() const { return clip_->Frame().size; }

    bool HasVerticalScroller() const { return hasV_; }
    bool HasHorizontalScroller() const { return hasH_; }
    void SetHasVerticalScroller(bool h) { hasV_ = h; Tile(); }
    void SetHasHorizontalScroller(bool h) { hasH_ = h; Tile(); }
    bool AutohidesScrollers() const { return autohides_; }
    void SetAutohidesScrollers(bool a) { autohides_ = a; Tile(); }
    BorderType GetBorderType() const { return border_; }
    void SetBorderType(BorderType b) { border_ = b; Tile(); }
    bool DrawsBackground() const { return drawsBackground_; }
    void SetDrawsBackground(bool d) { drawsBackground_ = d; SetNeedsDisplay(true); }
    /** The scrollers; null when the view has none of that kind. */
    const Scroller* VerticalScroller() const { return hasV_ ? &vertical_ : nullptr; }
    const Scroller* HorizontalScroller() const { return hasH_ ? &horizontal_ : nullptr; }

    /** Scrolls so that the clip view's origin is at p (document coordinates), within the limits. */
    void ScrollToPoint(Point p);
    /** Scrolls as little as needed to show r (document coordinates). @return whether it scrolled */
    bool ScrollRectToVisible(const Rect& r);
    Point ScrollPosition() const { return clip_->Bounds().origin; }
    /** Lays out the clip view and the scrollers for the frame and the document's size. */
    void Tile();

    void ScrollWheel(const Event& e) override;
    void ResizeWithOldSuperviewSize(Size oldSize) override;
    void DrawRect(const Rect& dirtyRect) override;

private:
    void UpdateScrollers();
    std::shared_ptr<ClipView> clip_;
    bool hasV_ = false;
    bool hasH_ = false;
    bool autohides_ = false;
    BorderType border_ = BorderType::NoBorder;
    bool drawsBackground_ = true;
    Scroller vertical_;
    Scroller horizontal_;
    ObserverToken selfToken_ = 0;
    ObserverToken documentToken_ = 0;
    bool tiling_ = false;
};

} // namespace platform::ui
