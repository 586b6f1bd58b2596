/*
 * Shows part of a document view through a clip view whose bounds origin is the scroll position.
 * Frame changes of the scroll view or the document, and changes of scrollers or border, lead to
 * Tile, which decides what is shown, sets the clip view's frame and then calls ScrollToPoint. That
 * clamps the position and has UpdateScrollers turn it into knob sizes and values. The wheel and
 * ScrollRectToVisible also end in ScrollToPoint, so the limits are kept in one place. The
 * scrollers are plain state painted by DrawRect, not subviews.
 */
#include "ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "ui/Realisation.h"
#include "ui/TableView.h"

namespace platform::ui {

// The clip view takes the document's orientation, so that the scroll position and the document's
// coordinates run the same way.
bool ClipView::IsFlipped() const
{
    View* doc = DocumentView();
    return doc != nullptr ? doc->IsFlipped() : View::IsFlipped();
}

ScrollView::ScrollView(Rect frame) : View(frame), clip_(std::make_shared<ClipView>())
{
    SetClassName("NSScrollView");
    AddSubview(clip_);
    SetPostsFrameChangedNotifications(true);
    selfToken_ = NotificationCenter::Default().AddObserver(kViewFrameDidChangeNotification, this,
                                                           [this](const Notification&) { Tile(); });
    Tile();
}

ScrollView::~ScrollView()
{
    NotificationCenter::Default().RemoveObserver(selfToken_);
    // The document is shared and may outlive this view, so the observer on it, which captures
    // this, has to go too.
    if (documentToken_ != 0)
        NotificationCenter::Default().RemoveObserver(documentToken_);
}

double ScrollView::BorderWidth(BorderType border)
{
    switch (border)
    {
    case BorderType::LineBorder:
    case BorderType::BezelBorder: return 1;
    case BorderType::GrooveBorder: return 2;
    default: return 0;
    }
}

Size ScrollView::ContentSizeForFrameSize(Size frameSize, bool hasH, bool hasV, BorderType border)
{
    // The border counts on both sides. A 100 x 80 frame with a line border and a vertical scroller
    // leaves 100 - 2 - 15 = 83 by 80 - 2 = 78; a frame too small for its trimmings gives 0, not a
    // negative size.
    const double b = 2 * BorderWidth(border);
    return {std::max(0.0, frameSize.width - b - (hasV ? kScrollerWidth : 0)),
            std::max(0.0, frameSize.height - b - (hasH ? kScrollerWidth : 0))};
}

Size ScrollView::FrameSizeForContentSize(Size contentSize, bool hasH, bool hasV, BorderType border)
{
    // The reverse sum: 83 x 78 with the same border and scroller gives 100 x 80 again.
    const double b = 2 * BorderWidth(border);
    return {contentSize.width + b + (hasV ? kScrollerWidth : 0), contentSize.height + b + (hasH ? kScrollerWidth : 0)};
}

void ScrollView::SetDocumentView(std::shared_ptr<View> v)
{
    if (View* old = DocumentView())
        old->RemoveFromSuperview();
    if (documentToken_ != 0)
        NotificationCenter::Default().RemoveObserver(documentToken_);
    documentToken_ = 0;
    if (v)
    {
        // The scroll limits run from 0 to the document's size less the clip view's, which holds
        // only while the document sits at the clip view's origin.
        v->SetFrameOrigin({0, 0});
        clip_->AddSubview(v);
        v->SetPostsFrameChangedNotifications(true);
        documentToken_ = NotificationCenter::Default().AddObserver(kViewFrameDidChangeNotification, v.get(),
                                                                   [this](const Notification&) { Tile(); });
    }
    clip_->SetBoundsOrigin({0, 0});
    Tile();
}

Rect ScrollView::DocumentVisibleRect() const
{
    View* doc = DocumentView();
    if (doc == nullptr)
        return {};
    // Both rectangles are in the clip view's coordinates; the offset moves their overlap into the
    // document's own.
    return clip_->Bounds().Intersection(doc->Frame()).Offset(-doc->Frame().origin.x, -doc->Frame().origin.y);
}

void ScrollView::Tile()
{
    // If setting the clip view's frame changes the document's frame, the observer calls Tile
    // again; the flag stops that recursion.
    if (tiling_)
        return;
    tiling_ = true;
    // A table's column titles take a strip above the clip view.
    const auto* table = dynamic_cast<const TableView*>(DocumentView());
    const double header = table != nullptr ? table->HeaderHeight() : 0;
    const Size frame{Bounds().Width(), std::max(0.0, Bounds().Height() - header)};
    const Size doc = DocumentView() != nullptr ? DocumentView()->Frame().size : Size{0, 0};
    bool showV = hasV_, showH = hasH_;
    if (autohides_)
    {
        // A scroller shows only when the document does not fit; one shown
        // scroller takes room that may make the other needed too.
        showV = showH = false;
        for (int pass = 0; pass < 2; ++pass)
        {
            // A 95 x 120 document in a 100 x 100 frame without border: the first pass has room for
            // 100 x 100 and shows only the vertical scroller; the second has 85 x 100, so the
            // width no longer fits and the horizontal one shows too. Room only shrinks between
            // passes, so a third could change nothing.
            const Size room = ContentSizeForFrameSize(frame, showH, showV, border_);
            showV = hasV_ && doc.height > room.height;
            showH = hasH_ && doc.width > room.width;
        }
    }
    vertical_.hidden_ = !showV;
    horizontal_.hidden_ = !showH;
    const Size content = ContentSizeForFrameSize(frame, showH, showV, border_);
    const double bw = BorderWidth(border_);
    // Flipped, y counts from the top, so the clip view starts below border and header: 1 + 20 = 21
    // for a line border and a header of 20. Unflipped, it starts above the horizontal scroller, 1
    // + 15 = 16, and the header strip stays free at the top because frame was already shortened.
    clip_->SetFrame(Rect(bw, (IsFlipped() || !showH ? bw : bw + kScrollerWidth) + (IsFlipped() ? header : 0),
                         content.width, content.height));
    tiling_ = false;
    // Keep the scroll position within the new limits.
    ScrollToPoint(ScrollPosition());
}

void ScrollView::UpdateScrollers()
{
    const Size doc = DocumentView() != nullptr ? DocumentView()->Frame().size : Size{0, 0};
    const Size clip = clip_->Frame().size;
    const Point at = ScrollPosition();
    // A document 400 long in a clip view of 100 at position 150 gives a knob of 100 / 400 = 0.25
    // and a value of 150 / 300 = 0.5. A document that fits gives 1 and 0, which also avoids
    // dividing by zero.
    auto set = [](Scroller& s, double docLen, double clipLen, double pos) {
        s.knob_ = docLen > clipLen && docLen > 0 ? clipLen / docLen : 1;
        s.value_ = docLen > clipLen ? std::clamp(pos / (docLen - clipLen), 0.0, 1.0) : 0;
    };
    set(horizontal_, doc.width, clip.width, at.x);
    set(vertical_, doc.height, clip.height, at.y);
    // Unflipped documents start at the bottom: the scroller reads from the top.
    if (!clip_->IsFlipped() && doc.height > clip.height)
        vertical_.value_ = 1 - vertical_.value_;
}

void ScrollView::ScrollToPoint(Point p)
{
    const Size doc = DocumentView() != nullptr ? DocumentView()->Frame().size : Size{0, 0};
    const Size clip = clip_->Frame().size;
    // The inner max keeps the upper limit at 0 when the document is smaller than the clip view;
    // std::clamp needs a range that is not reversed.
    p.x = std::clamp(p.x, 0.0, std::max(0.0, doc.width - clip.width));
    p.y = std::clamp(p.y, 0.0, std::max(0.0, doc.height - clip.height));
    // This must be compared before the origin is set. The scrollers are refreshed even without a
    // move, since Tile comes here after size changes; redraw and notification follow a real move
    // only.
    const bool moved = p.x != ScrollPosition().x || p.y != ScrollPosition().y;
    clip_->SetBoundsOrigin(p);
    UpdateScrollers();
    if (moved)
    {
        SetNeedsDisplay(true);
        NotifyRealisation(*this, "scroll");
    }
}

bool ScrollView::ScrollRectToVisible(const Rect& r)
{
    const Rect visible = clip_->Bounds();
    Point p = visible.origin;
    // The far edge is tested first and the near edge last, so the near edge wins when r is larger
    // than the view. With 0 to 100 visible and r from 120 to 260, p becomes 160 and then 120.
    if (r.MaxX() > visible.MaxX())
        p.x = r.MaxX() - visible.Width();
    if (r.MinX() < p.x)
        p.x = r.MinX();
    if (r.MaxY() > visible.MaxY())
        p.y = r.MaxY() - visible.Height();
    if (r.MinY() < p.y)
        p.y = r.MinY();
    const Point before = ScrollPosition();
    ScrollToPoint(p);
    // The position is read again after clamping, so a request beyond the limits that moves nothing
    // answers false.
    return before.x != ScrollPosition().x || before.y != ScrollPosition().y;
}

void ScrollView::ScrollWheel(const Event& e)
{
    // An event with both deltas scrolls vertically only.
    const bool vertical = e.deltaY != 0;
    const bool horizontal = !vertical && e.deltaX != 0;
    const Scroller* s = vertical ? VerticalScroller() : horizontal ? HorizontalScroller() : nullptr;
    // A usable scroller keeps the event even at the end of its range; it is passed on only when
    // there is nothing to scroll along that axis.
    if (s == nullptr || s->IsHidden() || !(s->KnobProportion() < 1))
    {
        View::ScrollWheel(e);
        return;
    }
    // A positive delta moves the content down (towards the top of the document).
    Point p = ScrollPosition();
    // A delta of 2 moves y by 20 points: down to smaller values in a flipped document, up to
    // larger ones otherwise.
    if (vertical)
        p.y += (clip_->IsFlipped() ? -e.deltaY : e.deltaY) * kScrollLineHeight;
    else
        p.x -= e.deltaX * kScrollLineHeight;
    ScrollToPoint(p);
}

void ScrollView::ResizeWithOldSuperviewSize(Size oldSize)
{
    View::ResizeWithOldSuperviewSize(oldSize);
    Tile();
}

void ScrollView::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Rect b = Bounds();
    if (drawsBackground_)
    {
        ctx->SetFillColor(Color::White());
        BezierPath::FillRect(b);
    }
    if (border_ != BorderType::NoBorder)
    {
        ctx->SetStrokeColor(Color::Rgba(0.5, 0.5, 0.5));
        BezierPath::StrokeRect(b);
    }
    ctx->SetFillColor(Color::Rgba(0.8, 0.8, 0.8));
    const double bw = BorderWidth(border_);
    if (!vertical_.hidden_ && hasV_)
    {
        const Rect track(b.MaxX() - bw - kScrollerWidth, b.MinY() + bw, kScrollerWidth, clip_->Frame().Height());
        BezierPath::FillRect(Rect(track.MinX(), track.MinY() + track.Height() * (1 - vertical_.knob_) * vertical_.value_,
                                  track.Width(), track.Height() * vertical_.knob_));
    }
    if (!horizontal_.hidden_ && hasH_)
    {
        // The horizontal scroller lies along the bottom edge, which is the largest y when flipped
        // and the smallest otherwise.
        const double y = IsFlipped() ? b.MaxY() - bw - kScrollerWidth : b.MinY() + bw;
        const Rect track(b.MinX() + bw, y, clip_->Frame().Width(), kScrollerWidth);
        // The knob travels over the part of the track it does not cover: on a track of 200 with
        // knob 0.25 and value 0.5 it starts at 200 * 0.75 * 0.5 = 75 and is 50 wide.
        BezierPath::FillRect(Rect(track.MinX() + track.Width() * (1 - horizontal_.knob_) * horizontal_.value_,
                                  track.MinY(), track.Width() * horizontal_.knob_, track.Height()));
    }
}

} // namespace platform::ui
