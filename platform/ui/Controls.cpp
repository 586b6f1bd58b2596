#include "ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "ui/Application.h"

namespace platform::ui {

namespace {

const Color kGray = Color::Rgba(0.5, 0.5, 0.5);

} // namespace

// ---- ImageView ----

ImageView::ImageView(Rect frame) : Control(frame)
{
    SetClassName("NSImageView");
}

Rect ImageView::ImageRect() const
{
    const Rect b = Bounds();
    if (!image_)
        return {};
    Size s = image_->GetSize();
    if (scaling_ == ImageScaling::AxesIndependently)
        return b;
    if (s.width > 0 && s.height > 0 && scaling_ != ImageScaling::None)
    {
        double k = std::min(b.Width() / s.width, b.Height() / s.height);
        if (scaling_ == ImageScaling::ProportionallyDown)
            k = std::min(k, 1.0);
        s = {s.width * k, s.height * k};
    }
    return {b.MidX() - s.width / 2, b.MidY() - s.height / 2, s.width, s.height};
}

void ImageView::SetTracksMouse(bool t)
{
    tracksMouse_ = t;
    UpdateTrackingAreas();
}

void ImageView::UpdateTrackingAreas()
{
    if (area_)
        RemoveTrackingArea(area_.get());
    area_.reset();
    if (!tracksMouse_)
    {
        inside_ = false;
        return;
    }
    area_ = std::make_shared<TrackingArea>(Bounds(), kTrackingMouseEnteredAndExited | kTrackingActiveAlways, this);
    AddTrackingArea(area_);
}

void ImageView::MouseEntered(const Event&)
{
    inside_ = true;
    Changed("hover");
    Send(Target(), "mouseEntered:", {static_cast<Responder*>(this)});
}

void ImageView::MouseExited(const Event&)
{
    inside_ = false;
    Changed("hover");
    Send(Target(), "mouseExited:", {static_cast<Responder*>(this)});
}

void ImageView::MouseDown(const Event& e)
{
    if (!SendAction())
        Control::MouseDown(e);
}

void ImageView::DrawRect(const Rect&)
{
    if (image_)
        image_->DrawInRect(ImageRect());
}

// ---- Box ----

Box::Box(Rect frame) : View(frame)
{
    SetClassName("NSBox");
}

Rect Box::ContentRect() const
{
    const Rect b = Bounds();
    if (type_ == BoxType::Separator)
        return {};
    const bool titled = titlePosition_ != TitlePosition::NoTitle && !Title().empty();
    const double titleHeight = titled ? Font::SystemFont(11).LineHeight() : 0;
    Rect r = b.Inset(1, 1);
    // Flipped or not, the title takes its height off the top.
    const bool top = titlePosition_ == TitlePosition::AboveTop || titlePosition_ == TitlePosition::AtTop ||
                     titlePosition_ == TitlePosition::BelowTop;
    if (titled)
    {
        if (top == IsFlipped())
            r.origin.y += titleHeight;
        r.size.height = std::max(0.0, r.size.height - titleHeight);
    }
    return r;
}

void Box::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr || transparent_)
        return;
    const Rect b = Bounds();
    if (type_ == BoxType::Separator)
    {
        ctx->SetFillColor(border_);
        BezierPath::FillRect(b.Width() >= b.Height() ? Rect(b.MinX(), b.MidY(), b.Width(), 1)
                                                     : Rect(b.MidX(), b.MinY(), 1, b.Height()));
        return;
    }
    const Rect content = ContentRect();
    if (fill_.alpha > 0)
    {
        ctx->SetFillColor(fill_);
        BezierPath::FillRect(content);
    }
    ctx->SetStrokeColor(border_);
    BezierPath::StrokeRect(content);
    if (titlePosition_ != TitlePosition::NoTitle && !Title().empty())
    {
        const Font f = Font::SystemFont(11);
        const double y = IsFlipped() ? b.MinY() : b.MaxY() - f.LineHeight();
        ctx->DrawText(Title(), Rect(b.MinX() + 6, y, b.Width() - 12, f.LineHeight()), f, Color::Black());
    }
}

// ---- SplitView ----

SplitView::SplitView(Rect frame) : View(frame)
{
    SetClassName("NSSplitView");
}

void SplitView::Place(const std::vector<double>& lengths)
{
    const Rect b = Bounds();
    double at = vertical_ ? b.MinX() : b.MinY();
    for (std::size_t i = 0; i < Subviews().size(); ++i)
    {
        View* v = Subviews()[i].get();
        const double len = std::max(0.0, lengths[i]);
        v->SetFrame(vertical_ ? Rect(at, b.MinY(), len, b.Height()) : Rect(b.MinX(), at, b.Width(), len));
        at += len + DividerThickness();
    }
    SetNeedsDisplay(true);
    NotifyRealisation(*this, "dividers");
    if (delegate_ != nullptr)
        delegate_->DidResizeSubviews(*this);
}

void SplitView::AddSubviewFromInterface(const std::shared_ptr<View>& v)
{
    AddSubview(v);
    AdjustSubviews();
}

void SplitView::AdjustSubviews()
{
    const std::size_t n = Subviews().size();
    if (n == 0)
        return;
    const double room = std::max(0.0, Length() - DividerThickness() * static_cast<double>(n - 1));
    double total = 0;
    std::vector<double> lengths;
    for (const auto& v : Subviews())
    {
        lengths.push_back(vertical_ ? v->Frame().Width() : v->Frame().Height());
        total += lengths.back();
    }
    for (double& l : lengths)
        l = total > 0 ? l * room / total : room / static_cast<double>(n);
    Place(lengths);
}

double SplitView::PositionOfDivider(std::size_t divider) const
{
    if (divider + 1 >= Subviews().size())
        return -1;
    const Rect f = Subviews()[divider]->Frame();
    return vertical_ ? f.MaxX() : f.MaxY();
}

void SplitView::SetPositionOfDivider(double position, std::size_t divider)
{
    if (divider + 1 >= Subviews().size())
        return;
    if (delegate_ != nullptr)
    {
        const double lo = delegate_->ConstrainMinCoordinate(*this, position, divider);
        const double hi = delegate_->ConstrainMaxCoordinate(*this, position, divider);
        position = std::max(lo, std::min(hi, position));
    }
    std::vector<double> lengths;
    for (const auto& v : Subviews())
        lengths.push_back(vertical_ ? v->Frame().Width() : v->Frame().Height());
    // The divider stays between the start of its pane and the end of the next.
    const double start = divider == 0 ? 0 : PositionOfDivider(divider - 1) + DividerThickness();
    const double end = start + lengths[divider] + DividerThickness() + lengths[divider + 1];
    position = std::clamp(position, start, std::max(start, end - DividerThickness()));
    lengths[divider] = position - start;
    lengths[divider + 1] = end - position - DividerThickness();
    Place(lengths);
}

void SplitView::ResizeWithOldSuperviewSize(Size oldSize)
{
    View::ResizeWithOldSuperviewSize(oldSize);
    AdjustSubviews();
}

void SplitView::MouseDown(const Event& e)
{
    const Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    const double at = vertical_ ? p.x : p.y;
    dragging_ = -1;
    for (std::size_t i = 0; i + 1 < Subviews().size(); ++i)
    {
        const double pos = PositionOfDivider(i);
        if (at >= pos - 2 && at <= pos + DividerThickness() + 2)
            dragging_ = static_cast<long>(i);
    }
}

void SplitView::MouseDragged(const Event& e)
{
    if (dragging_ < 0)
        return;
    const Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    SetPositionOfDivider(vertical_ ? p.x : p.y, static_cast<std::size_t>(dragging_));
}

void SplitView::MouseUp(const Event&)
{
    dragging_ = -1;
}

void SplitView::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    ctx->SetFillColor(kGray);
    const Rect b = Bounds();
    for (std::size_t i = 0; i + 1 < Subviews().size(); ++i)
    {
        const double pos = PositionOfDivider(i);
        BezierPath::FillRect(vertical_ ? Rect(pos, b.MinY(), DividerThickness(), b.Height())
                                       : Rect(b.MinX(), pos, b.Width(), DividerThickness()));
    }
}

// ---- TabView ----

TabViewItem::TabViewItem(std::string identifier, std::string label, std::shared_ptr<View> view)
    : identifier_(std::move(identifier)), label_(std::move(label)), view_(std::move(view))
{
}

TabView::TabView(Rect frame) : View(frame)
{
    SetClassName("NSTabView");
}

namespace {
constexpr double kTabHeight = 24;
constexpr double kTabWidth = 100;
} // namespace

Rect TabView::ContentRect() const
{
    Rect r = Bounds();
    if (tabs_)
    {
        if (IsFlipped())
            r.origin.y += kTabHeight;
        r.size.height = std::max(0.0, r.size.height - kTabHeight);
    }
    return r;
}

Rect TabView::TabRect(std::size_t i) const
{
    const Rect b = Bounds();
    const double y = IsFlipped() ? b.MinY() : b.MaxY() - kTabHeight;
    const double x0 = b.MidX() - kTabWidth * static_cast<double>(items_.size()) / 2;
    return {x0 + kTabWidth * static_cast<double>(i), y, kTabWidth, kTabHeight};
}

void TabView::Layout()
{
    for (const auto& item : items_)
        if (item->view_ && item.get() != selected_)
            item->view_->RemoveFromSuperview();
    if (selected_ != nullptr && selected_->view_)
    {
        if (selected_->view_->Superview() != this)
            AddSubview(selected_->view_);
        selected_->view_->SetFrame(ContentRect());
    }
    SetNeedsDisplay(true);
    NotifyRealisation(*this, "selection");
}

void TabView::AddSubviewFromInterface(const std::shared_ptr<View>& v)
{
    const std::string n = std::to_string(items_.size() + 1);
    AddTabViewItem(std::make_shared<TabViewItem>(v->Identifier().empty() ? n : v->Identifier(),
                                                 v->Title().empty() ? n : v->Title(), v));
}

void TabView::AddTabViewItem(std::shared_ptr<TabViewItem> item)
{
    InsertTabViewItem(std::move(item), items_.size());
}

void TabView::InsertTabViewItem(std::shared_ptr<TabViewItem> item, std::size_t index)
{
    if (!item || item->tabView_ != nullptr)
        return;
    item->tabView_ = this;
    items_.insert(items_.begin() + static_cast<long>(std::min(index, items_.size())), item);
    NotifyRealisation(*this, "items");
    if (selected_ == nullptr)
        SelectTabViewItemAtIndex(IndexOfTabViewItemWithIdentifier(item->identifier_));
}

void TabView::RemoveTabViewItem(const TabViewItem* item)
{
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == item; });
    if (it == items_.end())
        return;
    std::shared_ptr<TabViewItem> keep = *it;
    const long at = it - items_.begin();
    items_.erase(it);
    keep->tabView_ = nullptr;
    if (keep->view_ && keep->view_->Superview() == this)
        keep->view_->RemoveFromSuperview();
    NotifyRealisation(*this, "items");
    if (selected_ == keep.get())
    {
        selected_ = nullptr;
        if (!items_.empty())
            SelectTabViewItemAtIndex(std::min<long>(at, static_cast<long>(items_.size()) - 1));
        else
            Layout();
    }
}

long TabView::IndexOfTabViewItemWithIdentifier(const std::string& id) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->identifier_ == id)
            return static_cast<long>(i);
    return -1;
}

long TabView::IndexOfSelectedTabViewItem() const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == selected_)
            return static_cast<long>(i);
    return -1;
}

bool TabView::SelectTabViewItemAtIndex(long index)
{
    if (index < 0 || index >= static_cast<long>(items_.size()))
        return false;
    TabViewItem& item = *items_[static_cast<std::size_t>(index)];
    if (&item == selected_)
        return true;
    if (delegate_ != nullptr && !delegate_->ShouldSelect(*this, item))
        return false;
    if (delegate_ != nullptr)
        delegate_->WillSelect(*this, item);
    selected_ = &item;
    Layout();
    if (delegate_ != nullptr)
        delegate_->DidSelect(*this, item);
    return true;
}

bool TabView::SelectTabViewItemWithIdentifier(const std::string& id)
{
    return SelectTabViewItemAtIndex(IndexOfTabViewItemWithIdentifier(id));
}

TabViewItem* TabView::TabViewItemAtPoint(Point p) const
{
    if (!tabs_)
        return nullptr;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (TabRect(i).Contains(p))
            return items_[i].get();
    return nullptr;
}

void TabView::MouseDown(const Event& e)
{
    if (TabViewItem* item = TabViewItemAtPoint(ConvertPointFromView(e.locationInWindow, nullptr)))
        SelectTabViewItemWithIdentifier(item->Identifier());
}

void TabView::ResizeWithOldSuperviewSize(Size oldSize)
{
    View::ResizeWithOldSuperviewSize(oldSize);
    Layout();
}

void TabView::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    ctx->SetStrokeColor(kGray);
    BezierPath::StrokeRect(ContentRect());
    if (!tabs_)
        return;
    for (std::size_t i = 0; i < items_.size(); ++i)
    {
        const Rect r = TabRect(i);
        if (items_[i].get() == selected_)
        {
            ctx->SetFillColor(Color::White());
            BezierPath::FillRect(r);
        }
        BezierPath::StrokeRect(r);
        ctx->DrawText(items_[i]->label_, r.Inset(6, 4), Font::SystemFont(13), Color::Black());
    }
}

// ---- Stepper ----

Stepper::Stepper(Rect frame) : Control(frame)
{
    SetClassName("NSStepper");
    value_ = "0";
}

void Stepper::SetMinValue(double v)
{
    min_ = v;
    SetValue(DoubleValue());
}

void Stepper::SetMaxValue(double v)
{
    max_ = v;
    SetValue(DoubleValue());
}

void Stepper::SetValue(double v)
{
    if (!std::isfinite(v))
        v = min_;
    Control::SetStringValue(StringOfValue(std::any(std::clamp(v, min_, std::max(min_, max_)))));
}

void Stepper::SetStringValue(std::string s)
{
    Control::SetStringValue(std::move(s));
    SetValue(DoubleValue());
}

void Stepper::Step(double by)
{
    if (!IsEnabled())
        return;
    double v = DoubleValue() + by;
    if (wraps_)
    {
        if (v > max_)
            v = min_;
        else if (v < min_)
            v = max_;
    }
    SetValue(v);
    SendAction();
}

void Stepper::StepUp()
{
    Step(increment_);
}

void Stepper::StepDown()
{
    Step(-increment_);
}

void Stepper::MouseDown(const Event& e)
{
    const Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    const bool upper = IsFlipped() ? p.y < Bounds().MidY() : p.y >= Bounds().MidY();
    upper ? StepUp() : StepDown();
}

void Stepper::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Rect b = Bounds();
    ctx->SetStrokeColor(kGray);
    BezierPath::StrokeRect(Rect(b.MinX(), b.MinY(), b.Width(), b.Height() / 2));
    BezierPath::StrokeRect(Rect(b.MinX(), b.MidY(), b.Width(), b.Height() / 2));
}

// ---- LevelIndicator ----

LevelIndicator::LevelIndicator(Rect frame) : Control(frame)
{
    SetClassName("NSLevelIndicator");
    value_ = "0";
}

LevelState LevelIndicator::State() const
{
    const double v = DoubleValue();
    if (warning_ == critical_)
        return warning_ != 0 && v >= critical_ ? LevelState::Critical : LevelState::Normal;
    if (warning_ < critical_)
        return v >= critical_ ? LevelState::Critical : v >= warning_ ? LevelState::Warning : LevelState::Normal;
    return v <= critical_ ? LevelState::Critical : v <= warning_ ? LevelState::Warning : LevelState::Normal;
}

Color LevelIndicator::LevelColor() const
{
    switch (State())
    {
    case LevelState::Critical: return Color::Rgba(1, 0, 0);
    case LevelState::Warning: return Color::Rgba(1, 0.8, 0);
    default: return Color::Rgba(0, 0.8, 0);
    }
}

Rect LevelIndicator::FilledRect() const
{
    const Rect b = Bounds();
    if (!(max_ > min_))
        return {b.origin, Size{0, b.Height()}};
    const double f = std::clamp((DoubleValue() - min_) / (max_ - min_), 0.0, 1.0);
    double w = b.Width() * f;
    if (style_ == LevelIndicatorStyle::DiscreteCapacity || style_ == LevelIndicatorStyle::Rating)
    {
        // Whole cells only, rounded to the nearest.
        const double cells = std::max(1.0, max_ - min_);
        w = b.Width() * std::round(f * cells) / cells;
    }
    return {b.origin, Size{w, b.Height()}};
}

void LevelIndicator::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    ctx->SetFillColor(LevelColor());
    BezierPath::FillRect(FilledRect());
    ctx->SetStrokeColor(kGray);
    BezierPath::StrokeRect(Bounds());
}

// ---- SegmentedControl ----

SegmentedControl::SegmentedControl(Rect frame) : Control(frame)
{
    SetClassName("NSSegmentedControl");
}

void SegmentedControl::SetSegmentCount(long n)
{
    segments_.resize(static_cast<std::size_t>(std::max(0L, n)));
    if (selectedSegment_ >= SegmentCount())
        selectedSegment_ = -1;
    Changed("items");
}

const std::string& SegmentedControl::LabelOf(long s) const
{
    static const std::string none;
    return Valid(s) ? segments_[static_cast<std::size_t>(s)].label : none;
}

void SegmentedControl::SetLabel(std::string label, long s)
{
    if (Valid(s))
        segments_[static_cast<std::size_t>(s)].label = std::move(label);
    Changed("items");
}

const std::string& SegmentedControl::ToolTipOf(long s) const
{
    static const std::string none;
    return Valid(s) ? segments_[static_cast<std::size_t>(s)].toolTip : none;
}

void SegmentedControl::SetToolTip(std::string toolTip, long s)
{
    if (Valid(s))
        segments_[static_cast<std::size_t>(s)].toolTip = std::move(toolTip);
    Changed("items");
}

std::shared_ptr<Image> SegmentedControl::ImageOf(long s) const
{
    return Valid(s) ? segments_[static_cast<std::size_t>(s)].image : nullptr;
}

void SegmentedControl::SetImage(std::shared_ptr<Image> image, long s)
{
    if (Valid(s))
        segments_[static_cast<std::size_t>(s)].image = std::move(image);
    Changed("items");
}

double SegmentedControl::WidthOf(long s) const
{
    if (!Valid(s))
        return 0;
    const Segment& seg = segments_[static_cast<std::size_t>(s)];
    if (seg.width > 0)
        return seg.width;
    const double img = seg.image ? seg.image->GetSize().width : 0;
    return std::max(img, GetFont().SizeOfText(seg.label).width) + 12;
}

void SegmentedControl::SetWidth(double width, long s)
{
    if (Valid(s))
        segments_[static_cast<std::size_t>(s)].width = std::max(0.0, width);
    Changed("items");
}

bool SegmentedControl::IsEnabledSegment(long s) const
{
    return Valid(s) && segments_[static_cast<std::size_t>(s)].enabled;
}

void SegmentedControl::SetEnabled(bool enabled, long s)
{
    if (Valid(s))
        segments_[static_cast<std::size_t>(s)].enabled = enabled;
    Changed("enabled");
}

long SegmentedControl::TagOf(long s) const
{
    return Valid(s) ? segments_[static_cast<std::size_t>(s)].tag : 0;
}

void SegmentedControl::SetTag(long tag, long s)
{
    if (Valid(s))
        segments_[static_cast<std::size_t>(s)].tag = tag;
}

bool SegmentedControl::IsSelected(long s) const
{
    return Valid(s) && segments_[static_cast<std::size_t>(s)].selected;
}

void SegmentedControl::SetSelected(bool selected, long s)
{
    if (!Valid(s))
        return;
    if (selected && tracking_ != SegmentTracking::SelectAny)
        for (Segment& seg : segments_)
            seg.selected = false;
    segments_[static_cast<std::size_t>(s)].selected = selected;
    if (selected)
        selectedSegment_ = s;
    else if (selectedSegment_ == s)
    {
        selectedSegment_ = -1;
        for (long i = SegmentCount() - 1; i >= 0 && selectedSegment_ < 0; --i)
            if (segments_[static_cast<std::size_t>(i)].selected)
                selectedSegment_ = i;
    }
    Changed("selection");
}

void SegmentedControl::SetSelectedSegment(long s)
{
    if (s < 0)
    {
        for (Segment& seg : segments_)
            seg.selected = false;
        selectedSegment_ = -1;
        Changed("selection");
        return;
    }
    SetSelected(true, s);
}

void SegmentedControl::ClickSegment(long s)
{
    if (!IsEnabled() || !IsEnabledSegment(s))
        return;
    switch (tracking_)
    {
    case SegmentTracking::SelectOne: SetSelected(true, s); break;
    case SegmentTracking::SelectAny: SetSelected(!IsSelected(s), s); break;
    case SegmentTracking::Momentary:
        // The segment is selected for the action only.
        selectedSegment_ = s;
        SendAction();
        for (Segment& seg : segments_)
            seg.selected = false;
        Changed("selection");
        return;
    }
    SendAction();
}

long SegmentedControl::SegmentAtPoint(Point p) const
{
    const Rect b = Bounds();
    if (!b.Contains(p))
        return -1;
    double x = b.MinX();
    for (long s = 0; s < SegmentCount(); ++s)
    {
        const double w = WidthOf(s);
        if (p.x >= x && p.x < x + w)
            return s;
        x += w;
    }
    return -1;
}

void SegmentedControl::MouseDown(const Event& e)
{
    const long s = SegmentAtPoint(ConvertPointFromView(e.locationInWindow, nullptr));
    if (s >= 0)
        ClickSegment(s);
}

void SegmentedControl::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Rect b = Bounds();
    double x = b.MinX();
    for (long s = 0; s < SegmentCount(); ++s)
    {
        const Rect r(x, b.MinY(), WidthOf(s), b.Height());
        const Segment& seg = segments_[static_cast<std::size_t>(s)];
        ctx->SetFillColor(seg.selected ? Color::Rgba(0.3, 0.5, 1) : Color::White());
        BezierPath::FillRect(r);
        ctx->SetStrokeColor(kGray);
        BezierPath::StrokeRect(r);
        if (seg.image)
            seg.image->DrawInRect(Rect(r.MidX() - seg.image->GetSize().width / 2,
                                       r.MidY() - seg.image->GetSize().height / 2, seg.image->GetSize().width,
                                       seg.image->GetSize().height));
        else
            ctx->DrawText(seg.label, r.Inset(6, 2), GetFont(), seg.enabled ? Color::Black() : kGray);
        x += r.Width();
    }
}

// ---- ProgressIndicator ----

ProgressIndicator::ProgressIndicator(Rect frame) : View(frame)
{
    SetClassName("NSProgressIndicator");
}

void ProgressIndicator::Changed(std::string_view aspect)
{
    SetNeedsDisplay(true);
    NotifyRealisation(*this, aspect);
}

void ProgressIndicator::SetDoubleValue(double v)
{
    if (!std::isfinite(v))
        v = min_;
    value_ = std::clamp(v, min_, std::max(min_, max_));
    Changed("value");
}

double ProgressIndicator::Fraction() const
{
    if (indeterminate_ || !(max_ > min_))
        return 0;
    return (value_ - min_) / (max_ - min_);
}

void ProgressIndicator::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr || (!animating_ && !displayedWhenStopped_))
        return;
    const Rect b = Bounds();
    ctx->SetStrokeColor(kGray);
    BezierPath::StrokeRect(b);
    if (style_ == ProgressStyle::Bar && !indeterminate_)
    {
        ctx->SetFillColor(Color::Rgba(0.3, 0.5, 1));
        BezierPath::FillRect(Rect(b.origin, Size{b.Width() * Fraction(), b.Height()}));
    }
}

} // namespace platform::ui
