/*
 * Implements the view tree: its links, geometry, hit testing and drawing. A parent shares
 * ownership of its subviews, while superview_ and window_ are raw pointers back that AddSubview,
 * RemoveFromSuperview and the destructor keep in step. A new frame goes through SetFrame to
 * FrameChanged, which lets the subviews resize themselves through SetFrame in turn. Changes only
 * enlarge a view's dirty rectangle; DrawTree later draws each view before its subviews, so the
 * last subview ends up in front.
 */
#include "ui/View.h"

#include <algorithm>

#include "notify/LocalNotifications.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/Window.h"

namespace platform::ui {

View::View(Rect frame)
    : frame_(frame), bounds_(Point{}, frame.size)
{
}

View::~View()
{
    // Subviews with other owners outlive this view, so their pointers back are cleared.
    // SetWindowRecursive also makes the window drop them as first responder.
    for (auto& sub : subviews_)
    {
        sub->superview_ = nullptr;
        sub->SetNextResponder(nullptr);
        sub->SetWindowRecursive(nullptr);
    }
}

void View::AddSubview(const std::shared_ptr<View>& v)
{
    AddSubview(v, true, nullptr);
}

void View::AddSubview(const std::shared_ptr<View>& v, bool above, const View* relativeTo)
{
    // Adding a view to itself or to one of its own descendants would close a loop, and the walks
    // along superview_ would never end.
    if (!v || v.get() == this || IsDescendantOf(v.get()))
        return;
    const std::shared_ptr<View> keep = v; // removal may drop the last other owner
    // Detaching comes before the search, because moving a view within the same parent changes this
    // very list.
    keep->RemoveFromSuperview();
    // A null or unknown relativeTo matches nothing, so the view goes to the front (above) or the
    // back (below). In A, B, C, placing X above A gives A, X, B, C.
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == relativeTo; });
    if (it == subviews_.end())
        it = above ? subviews_.end() : subviews_.begin();
    else if (above)
        ++it;
    subviews_.insert(it, keep);
    // The parent is linked before the window, so that ViewDidMoveToWindow already finds its
    // superview.
    keep->superview_ = this;
    keep->SetNextResponder(this);
    keep->SetWindowRecursive(window_);
    keep->SetNeedsDisplay(true);
}

void View::RemoveFromSuperview()
{
    View* super = superview_;
    if (super == nullptr)
        return;
    // Keep this view alive until it is fully detached.
    std::shared_ptr<View> self;
    auto it = std::find_if(super->subviews_.begin(), super->subviews_.end(),
                           [&](const auto& s) { return s.get() == this; });
    if (it != super->subviews_.end())
    {
        self = *it;
        // frame_ is in the superview's coordinates, so this marks the area the view leaves
        // uncovered.
        super->SetNeedsDisplayInRect(frame_);
        super->subviews_.erase(it);
    }
    superview_ = nullptr;
    SetNextResponder(nullptr);
    SetWindowRecursive(nullptr);
}

bool View::IsDescendantOf(const View* other) const
{
    // The walk starts at the view itself, so a view counts as its own descendant; SetHidden relies
    // on this to cover the hidden view too.
    for (const View* v = this; v != nullptr; v = v->superview_)
        if (v == other)
            return true;
    return false;
}

Window* View::GetWindow() const
{
    return window_;
}

View* View::ViewWithTag(long tag)
{
    // Searches depth first, the view itself before its subviews; with duplicate tags the first one
    // met wins.
    if (tag_ == tag)
        return this;
    for (auto& sub : subviews_)
        if (View* found = sub->ViewWithTag(tag))
            return found;
    return nullptr;
}

void View::SetWindowRecursive(Window* w)
{
    // Subviews share their parent's window, so a match here means that nothing below needs
    // changing either.
    if (window_ == w)
        return;
    Window* old = window_;
    if (old != nullptr)
    {
        // A responder that leaves its window stops being its first responder,
        // and the mouse can no longer be inside its areas or pressed on it.
        if (old->firstResponder_ == this)
            old->firstResponder_ = old;
        // The window keeps a raw pointer, which must not remain once the view has left and may be
        // destroyed.
        if (old->initialFirstResponder_ == this)
            old->initialFirstResponder_ = nullptr;
        old->InvalidateCursorRects();
    }
    window_ = w;
    for (auto& sub : subviews_)
        sub->SetWindowRecursive(w);
    if (w != nullptr)
        w->InvalidateCursorRects();
    // Called after the subviews have moved, so the whole subtree is in the new window when the
    // hook runs.
    ViewDidMoveToWindow();
}

void View::SetFrame(const Rect& r)
{
    const Rect old = frame_;
    frame_ = r;
    // The bounds origin is kept, so a scrolled view stays scrolled when its frame changes.
    bounds_.size = r.size;
    if (old != r)
        FrameChanged(old.size);
}

void View::SetFrameOrigin(Point p)
{
    SetFrame(Rect(p, frame_.size));
}

void View::SetFrameSize(Size s)
{
    SetFrame(Rect(frame_.origin, s));
}

void View::FrameChanged(Size oldSize)
{
    if (oldSize != frame_.size && autoresizesSubviews_) {
        // Every view that was a subview when the size changed is resized and
        // kept alive meanwhile, even if one of them changes the list. Most
        // views hold one subview or none, which needs no copy of the list.
        if (subviews_.size() == 1) {
            const std::shared_ptr<View> sub = subviews_.front();
            sub->ResizeWithOldSuperviewSize(oldSize);
        } else if (!subviews_.empty()) {
            for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_))
                sub->ResizeWithOldSuperviewSize(oldSize);
        }
    }
    // The superview is marked whole because the old place needs repainting too, and only the old
    // size is passed in here, not the old origin.
    if (superview_ != nullptr)
        superview_->SetNeedsDisplay(true);
    SetNeedsDisplay(true);
    if (window_ != nullptr)
        window_->InvalidateCursorRects();
    if (oldSize != frame_.size)
        UpdateTrackingAreas();
    // Posted last, so observers find the subviews resized and the redraw marks set.
    if (postsFrameChanges_) {
        // Made once: the name is longer than a string holds without an allocation.
        static const std::string name(kViewFrameDidChangeNotification);
        NotificationCenter::Default().Post(name, this);
    }
}

void View::SetBoundsOrigin(Point p)
{
    bounds_.origin = p;
    SetNeedsDisplay(true);
}

void View::ResizeWithOldSuperviewSize(Size oldSize)
{
    if (superview_ == nullptr || autoresizingMask_ == kViewNotSizable)
        return;
    // SetFrame stores the superview's new size before its subviews are asked to resize, which is
    // why the old size comes as an argument.
    const Size newSize = superview_->frame_.size;
    // The change of the superview's side is shared evenly by the parts of
    // that axis that are flexible (margin before, size, margin after).
    auto axis = [](double delta, double& origin, double& length, bool minFlex, bool sizeFlex, bool maxFlex) {
        const int parts = int(minFlex) + int(sizeFlex) + int(maxFlex);
        if (parts == 0 || delta == 0)
            return;
        // If the superview widens from 300 to 360 and the width and right margin are flexible,
        // each gets 30: the width grows by 30 and the origin stays. The far margin's share needs
        // no storing, as it follows from the other two.
        const double share = delta / parts;
        if (minFlex)
            origin += share;
        // A length stops at 0 and the excess is not remembered: 10 shrunk by 30 becomes 0, and
        // growing by 30 then gives 30.
        if (sizeFlex)
            length = std::max(0.0, length + share);
    };
    Rect f = frame_;
    const unsigned m = autoresizingMask_;
    axis(newSize.width - oldSize.width, f.origin.x, f.size.width, m & kViewMinXMargin, m & kViewWidthSizable,
         m & kViewMaxXMargin);
    axis(newSize.height - oldSize.height, f.origin.y, f.size.height, m & kViewMinYMargin, m & kViewHeightSizable,
         m & kViewMaxYMargin);
    SetFrame(f);
}

void View::SetHidden(bool h)
{
    if (hidden_ == h)
        return;
    hidden_ = h;
    // The superview paints what lies under the view, so it is marked both for hiding and for
    // showing.
    if (superview_ != nullptr)
        superview_->SetNeedsDisplayInRect(frame_);
    if (h && window_ != nullptr)
    {
        // A hidden view gives up being first responder, like one that left.
        if (auto* fr = dynamic_cast<View*>(window_->FirstResponder()); fr != nullptr && fr->IsDescendantOf(this))
            window_->MakeFirstResponder(nullptr);
    }
    if (window_ != nullptr)
        window_->InvalidateCursorRects();
}

bool View::IsHiddenOrHasHiddenAncestor() const
{
    for (const View* v = this; v != nullptr; v = v->superview_)
        if (v->hidden_)
            return true;
    return false;
}

Rect View::VisibleRect() const
{
    // Starts from the whole bounds and cuts them by each ancestor's bounds; hidden views and
    // overlapping siblings are not considered. A view 200 high at y 50 in a parent 100 high, both
    // unflipped and unscrolled, shows 0 to 50.
    Rect visible = bounds_;
    const View* child = this;
    AffineTransform toChild; // maps the current ancestor's coordinates into this view's
    for (const View* v = superview_; v != nullptr; child = v, v = v->superview_)
    {
        // The new step goes on the right because it applies first: ancestor to child, then on down
        // to this view.
        toChild = toChild.Concat(child->TransformToSuperview().Inverted());
        visible = visible.Intersection(toChild.Apply(v->bounds_));
    }
    return visible;
}

AffineTransform View::TransformToSuperview() const
{
    // Within this view a point lies (y - bounds.y) from the bounds origin, up
    // or down as the view is flipped; it lies the same way in the superview
    // unless exactly one of the two is flipped.
    const bool superFlipped = superview_ != nullptr && superview_->IsFlipped();
    const double tx = frame_.origin.x - bounds_.origin.x;
    // A flipped view at y 20 with height 100 in an unflipped superview maps its y 0 to 120 and its
    // y 100 to 20. A view without a superview is measured against unflipped coordinates, as for
    // the toolbar's container.
    if (IsFlipped() != superFlipped)
        return {1, 0, 0, -1, tx, frame_.origin.y + frame_.size.height + bounds_.origin.y};
    return {1, 0, 0, 1, tx, frame_.origin.y - bounds_.origin.y};
}

AffineTransform View::TransformToWindow() const
{
    AffineTransform t;
    // Each ancestor's transform is put on the left, so it applies after those of the views below
    // it.
    for (const View* v = this; v != nullptr; v = v->superview_)
        t = v->TransformToSuperview().Concat(t);
    return t;
}

Point View::ConvertPointToView(Point p, const View* to) const
{
    // Conversions go by way of window coordinates, which a null view stands for. Two views must be
    // in the same tree for the result to relate them.
    const Point inWindow = TransformToWindow().Apply(p);
    return to == nullptr ? inWindow : to->TransformToWindow().Inverted().Apply(inWindow);
}

Point View::ConvertPointFromView(Point p, const View* from) const
{
    const Point inWindow = from == nullptr ? p : from->TransformToWindow().Apply(p);
    return TransformToWindow().Inverted().Apply(inWindow);
}

Rect View::ConvertRectToView(const Rect& r, const View* to) const
{
    const Rect inWindow = TransformToWindow().Apply(r);
    return to == nullptr ? inWindow : to->TransformToWindow().Inverted().Apply(inWindow);
}

Rect View::ConvertRectFromView(const Rect& r, const View* from) const
{
    const Rect inWindow = from == nullptr ? r : from->TransformToWindow().Apply(r);
    return TransformToWindow().Inverted().Apply(inWindow);
}

View* View::HitTest(Point pInSuperview)
{
    if (hidden_)
        return nullptr;
    const Point p = TransformToSuperview().Inverted().Apply(pInSuperview);
    // Rejecting the point here rejects the subtree too, so a part of a subview that sticks out of
    // its parent cannot be hit.
    if (!bounds_.Contains(p))
        return nullptr;
    // Frontmost subviews are last.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->HitTest(p))
            return hit;
    return this;
}

void View::RightMouseDown(const Event& e)
{
    if (Menu* menu = MenuForEvent(e))
    {
        Menu::PopUpContextMenu(*menu, e, this);
        return;
    }
    Responder::RightMouseDown(e);
}

void View::AddTrackingArea(const std::shared_ptr<TrackingArea>& area)
{
    if (!area)
        return;
    area->view_ = this;
    trackingAreas_.push_back(area);
}

void View::RemoveTrackingArea(const TrackingArea* area)
{
    // Removes every entry for the area, even if it was added more than once.
    std::erase_if(trackingAreas_, [&](const auto& a) { return a.get() == area; });
}

void View::AddCursorRect(const Rect& r, std::shared_ptr<Cursor> cursor)
{
    cursorRects_.emplace_back(r, std::move(cursor));
}

void View::SetNeedsDisplay(bool needs)
{
    // Clearing with false affects this view alone; ClearDirtyRecursive also clears the subviews.
    if (needs)
        SetNeedsDisplayInRect(bounds_);
    else
        dirty_ = Rect();
}

void View::SetNeedsDisplayInRect(const Rect& r)
{
    // One rectangle holds all the damage, so marking two opposite corners marks everything between
    // them. Ancestors are not told; NeedsDisplayDeep finds the mark by walking down.
    const Rect clipped = r.Intersection(bounds_);
    if (!clipped.IsEmpty())
        dirty_ = dirty_.Union(clipped);
}

void View::DrawRect(const Rect&) {}

void View::ClearDirtyRecursive()
{
    dirty_ = Rect();
    for (auto& sub : subviews_)
        sub->ClearDirtyRecursive();
}

void View::DrawTree(const Rect& rectInSelf, GraphicsContext& ctx, bool onlyDirty, bool clearDirty)
{
    // Returning before the marks are cleared keeps changes made while hidden for when the view is
    // shown.
    if (hidden_)
        return;
    // When called for a subview, the rectangle is the part its parent has just painted over, so it
    // must be redrawn even if the subview is not dirty. Its own damage is added to that.
    Rect area = rectInSelf.Intersection(bounds_);
    if (onlyDirty)
        area = dirty_.Intersection(bounds_).Union(area);
    if (!area.IsEmpty())
    {
        ctx.SaveState();
        ctx.ClipToRect(area);
        ctx.SetView(this);
        ctx.SetFlipped(IsFlipped());
        DrawRect(area);
        if (ShowsFocusRing() && window_ != nullptr && window_->FirstResponder() == this)
        {
            // The keyboard's place, drawn over the control's own face.
            ctx.SetStrokeColor(*Color::Named("keyboardFocusIndicatorColor"));
            BezierPath::StrokeRect(bounds_.Inset(1, 1));
        }
        // Restored before the subviews are drawn, so a dirty subview is not clipped to the area
        // this view repainted.
        ctx.RestoreState();
    }
    if (clearDirty)
        dirty_ = Rect();
    for (auto& sub : subviews_)
    {
        const AffineTransform toSuper = sub->TransformToSuperview();
        // Draw the part of the subview under this view's area; a dirty
        // subview adds its own dirty part below.
        const Rect subArea = area.IsEmpty() ? Rect() : toSuper.Inverted().Apply(area);
        // An untouched subview is skipped unless dirty parts are wanted and something in it is
        // dirty, perhaps only a view deeper down.
        if (subArea.IsEmpty() && !(onlyDirty && sub->NeedsDisplayDeep()))
            continue;
        ctx.SaveState();
        ctx.Concat(toSuper);
        sub->DrawTree(subArea, ctx, onlyDirty, clearDirty);
        ctx.RestoreState();
    }
}

bool View::NeedsDisplayDeep() const
{
    // Must agree with DrawTree, which draws nothing under a hidden view.
    if (hidden_)
        return false;
    if (NeedsDisplay())
        return true;
    for (const auto& sub : subviews_)
        if (sub->NeedsDisplayDeep())
            return true;
    return false;
}

void View::DisplayRectIgnoringOpacity(const Rect& rect, GraphicsContext& ctx)
{
    DrawTree(rect, ctx, false, true);
}

std::shared_ptr<Image> View::CacheDisplayInRect(const Rect& rect)
{
    auto list = std::make_shared<DisplayList>();
    // The picture's origin is rect's corner, y upwards as images are.
    AffineTransform base = AffineTransform::Translation(-rect.MinX(), -rect.MinY());
    // Turns a flipped view upright: for a rectangle from y 10 to 60, y 60 maps to 0 and y 10 to
    // 50.
    if (IsFlipped())
        base = AffineTransform{1, 0, 0, -1, -rect.MinX(), rect.MaxY()};
    GraphicsContext ctx(*list, base, IsFlipped());
    // DrawRect is given no context, so this one has to be the current context while the tree
    // draws; the Pop below must balance it.
    GraphicsContext::Push(ctx);
    // The dirty marks stay, since drawing into a picture does not bring the screen up to date.
    DrawTree(rect, ctx, false, false);
    GraphicsContext::Pop();
    auto image = std::make_shared<Image>(rect.size);
    image->SetPicture(std::move(list));
    return image;
}

} // namespace platform::ui
