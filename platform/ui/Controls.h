#pragma once
// The smaller views and controls: image view, box, split view, tab view,
// stepper, level indicator, segmented control and progress indicator.

#include <memory>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Menu.h"

namespace platform::ui {

enum class ImageScaling { ProportionallyDown, AxesIndependently, None, ProportionallyUpOrDown };

/** Shows an image, scaled into its bounds; it may watch the mouse enter and leave. */
class ImageView : public Control
{
public:
    explicit ImageView(Rect frame = {});
    std::shared_ptr<Image> GetImage() const { return image_; }
    void SetImage(std::shared_ptr<Image> i) { image_ = std::move(i); Changed("image"); }
    ImageScaling Scaling() const { return scaling_; }
    void SetImageScaling(ImageScaling s) { scaling_ = s; Changed("style"); }
    /** Where the image is drawn in the bounds (centred, scaled as set). */
    Rect ImageRect() const;

    /** Keeps a tracking rectangle over the bounds: the target hears "mouseEntered:" and "mouseExited:". */
    bool TracksMouse() const { return tracksMouse_; }
    void SetTracksMouse(bool t);
    bool IsMouseInside() const { return inside_; }
    void UpdateTrackingAreas() override;
    void MouseEntered(const Event& e) override;
    void MouseExited(const Event& e) override;
    void MouseDown(const Event& e) override;
    void DrawRect(const Rect& dirtyRect) override;

private:
    std::shared_ptr<Image> image_;
    ImageScaling scaling_ = ImageScaling::ProportionallyDown;
    bool tracksMouse_ = false;
    bool inside_ = false;
    std::shared_ptr<TrackingArea> area_;
};

enum class BoxType { Primary, Secondary, Separator, Custom };
enum class TitlePosition { NoTitle, AboveTop, AtTop, BelowTop, AboveBottom, AtBottom, BelowBottom };

/** A frame with an optional title around its subviews (its content). */
class Box : public View
{
public:
    explicit Box(Rect frame = {});
    BoxType GetBoxType() const { return type_; }
    void SetBoxType(BoxType t) { type_ = t; SetNeedsDisplay(true); }
    TitlePosition GetTitlePosition() const { return titlePosition_; }
    void SetTitlePosition(TitlePosition p) { titlePosition_ = p; SetNeedsDisplay(true); }
    Color FillColor() const { return fill_; }
    void SetFillColor(const Color& c) { fill_ = c; SetNeedsDisplay(true); }
    Color BorderColor() const { return border_; }
    void SetBorderColor(const Color& c) { border_ = c; SetNeedsDisplay(true); }
    bool IsTransparent() const { return transparent_; }
    void SetTransparent(bool t) { transparent_ = t; SetNeedsDisplay(true); }
    /** The part of the bounds the content takes: inside the border, below the title. */
    Rect ContentRect() const;
    void DrawRect(const Rect& dirtyRect) override;

private:
    BoxType type_ = BoxType::Primary;
    TitlePosition titlePosition_ = TitlePosition::AtTop;
    Color fill_ = Color::Clear();
    Color border_ = Color::Rgba(0.5, 0.5, 0.5);
    bool transparent_ = false;
};

class SplitView;

class SplitViewDelegate
{
public:
    virtual ~SplitViewDelegate() = default;
    /** The divider's lowest and highest positions (given the proposal). */
    virtual double ConstrainMinCoordinate(SplitView&, double proposed, std::size_t /*divider*/) { return proposed; }
    virtual double ConstrainMaxCoordinate(SplitView&, double proposed, std::size_t /*divider*/) { return proposed; }
    virtual void DidResizeSubviews(SplitView&) {}
};

/** Panes side by side (vertical dividers) or stacked, with dividers the user drags. */
class SplitView : public View
{
public:
    explicit SplitView(Rect frame = {});
    bool IsVertical() const { return vertical_; }
    void SetVertical(bool v) { vertical_ = v; AdjustSubviews(); }
    double DividerThickness() const { return thin_ ? 1 : 9; }
    void SetThinDivider(bool thin) { thin_ = thin; AdjustSubviews(); }
    SplitViewDelegate* Delegate() const { return delegate_; }
    void SetDelegate(SplitViewDelegate* d) { delegate_ = d; }
    /** Shares the length among the panes, keeping their proportions. */
    void AdjustSubviews();
    void AddSubviewFromInterface(const std::shared_ptr<View>& v) override;
    /** Puts divider i at position (the end of pane i), within the delegate's and the panes' limits. */
    void SetPositionOfDivider(double position, std::size_t divider);
    /** The divider's position, or -1 when there is no such divider. */
    double PositionOfDivider(std::size_t divider) const;
    void ResizeWithOldSuperviewSize(Size oldSize) override;
    void MouseDown(const Event& e) override;
    void MouseDragged(const Event& e) override;
    void MouseUp(const Event& e) override;
    void DrawRect(const Rect& dirtyRect) override;

private:
    double Length() const { return vertical_ ? Bounds().Width() : Bounds().Height(); }
    void Place(const std::vector<double>& lengths);
    bool vertical_ = true;
    bool thin_ = true;
    SplitViewDelegate* delegate_ = nullptr;
    long dragging_ = -1;
};

class TabView;

class TabViewItem
{
public:
    TabViewItem(std::string identifier, std::string label, std::shared_ptr<View> view = nullptr);
    const std::string& Identifier() const { return identifier_; }
    const std::string& Label() const { return label_; }
    void SetLabel(std::string l) { label_ = std::move(l); }
    std::shared_ptr<View> GetView() const { return view_; }
    void SetView(std::shared_ptr<View> v) { view_ = std::move(v); }
    TabView* GetTabView() const { return tabView_; }

private:
    friend class TabView;
    std::string identifier_;
    std::string label_;
    std::shared_ptr<View> view_;
    TabView* tabView_ = nullptr;
};

class TabViewDelegate
{
public:
    virtual ~TabViewDelegate() = default;
    virtual bool ShouldSelect(TabView&, TabViewItem&) { return true; }
    virtual void WillSelect(TabView&, TabViewItem&) {}
    virtual void DidSelect(TabView&, TabViewItem&) {}
};

/** Pages of which one shows: the selected item's view fills the content rectangle. */
class TabView : public View
{
public:
    explicit TabView(Rect frame = {});
    void AddTabViewItem(std::shared_ptr<TabViewItem> item);
    /** A view inside a tab view in an interface file is a page: its title the label, its id the identifier. */
    void AddSubviewFromInterface(const std::shared_ptr<View>& v) override;
    void InsertTabViewItem(std::shared_ptr<TabViewItem> item, std::size_t index);
    void RemoveTabViewItem(const TabViewItem* item);
    std::size_t NumberOfTabViewItems() const { return items_.size(); }
    TabViewItem* TabViewItemAt(std::size_t i) const { return i < items_.size() ? items_[i].get() : nullptr; }
    long IndexOfTabViewItemWithIdentifier(const std::string& id) const;
    /** Selects a page (the delegate may refuse). @return whether it is selected now */
    bool SelectTabViewItemAtIndex(long index);
    bool SelectTabViewItemWithIdentifier(const std::string& id);
    TabViewItem* SelectedTabViewItem() const { return selected_; }
    long IndexOfSelectedTabViewItem() const;
    TabViewDelegate* Delegate() const { return delegate_; }
    void SetDelegate(TabViewDelegate* d) { delegate_ = d; }
    bool DrawsTabs() const { return tabs_; }
    void SetDrawsTabs(bool t) { tabs_ = t; Layout(); }
    Rect ContentRect() const;
    /** The tab label under a point (bounds coordinates), or null. */
    TabViewItem* TabViewItemAtPoint(Point p) const;
    void MouseDown(const Event& e) override;
    void ResizeWithOldSuperviewSize(Size oldSize) override;
    void DrawRect(const Rect& dirtyRect) override;

private:
    void Layout();
    Rect TabRect(std::size_t i) const;
    std::vector<std::shared_ptr<TabViewItem>> items_;
    TabViewItem* selected_ = nullptr;
    TabViewDelegate* delegate_ = nullptr;
    bool tabs_ = true;
};

/** Up and down arrows over a number within limits. */
class Stepper : public Control
{
public:
    explicit Stepper(Rect frame = {});
    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }
    void SetMinValue(double v);
    void SetMaxValue(double v);
    double Increment() const { return increment_; }
    void SetIncrement(double i) { increment_ = i; }
    bool ValueWraps() const { return wraps_; }
    void SetValueWraps(bool w) { wraps_ = w; }
    bool Autorepeat() const { return autorepeat_; }
    void SetAutorepeat(bool a) { autorepeat_ = a; }
    /** Sets the value within the limits. */
    void SetValue(double v);
    /** One step up or down (wrapping or stopping at the limits) and the action. */
    void StepUp();
    void StepDown();
    void SetStringValue(std::string s) override;
    void MouseDown(const Event& e) override;
    void DrawRect(const Rect& dirtyRect) override;

private:
    void Step(double by);
    double min_ = 0;
    double max_ = 59;
    double increment_ = 1;
    bool wraps_ = false;
    bool autorepeat_ = true;
};

enum class LevelIndicatorStyle { Relevancy, ContinuousCapacity, DiscreteCapacity, Rating };
enum class LevelState { Normal, Warning, Critical };

/** A value drawn as a level, green, yellow past the warning value and red past the critical one. */
class LevelIndicator : public Control
{
public:
    explicit LevelIndicator(Rect frame = {});
    LevelIndicatorStyle Style() const { return style_; }
    void SetStyle(LevelIndicatorStyle s) { style_ = s; Changed("style"); }
    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }
    void SetMinValue(double v) { min_ = v; Changed("value"); }
    void SetMaxValue(double v) { max_ = v; Changed("value"); }
    double WarningValue() const { return warning_; }
    double CriticalValue() const { return critical_; }
    void SetWarningValue(double v) { warning_ = v; Changed("value"); }
    void SetCriticalValue(double v) { critical_ = v; Changed("value"); }
    /** The value's state: with warning below critical, high values warn; with warning above, low ones. */
    LevelState State() const;
    Color LevelColor() const;
    /** The filled part of the bounds. */
    Rect FilledRect() const;
    void DrawRect(const Rect& dirtyRect) override;

private:
    LevelIndicatorStyle style_ = LevelIndicatorStyle::ContinuousCapacity;
    double min_ = 0;
    double max_ = 1;
    double warning_ = 0;
    double critical_ = 0;
};

enum class SegmentTracking { SelectOne, SelectAny, Momentary };

/** A row of segments, each a label or image, of which one, any or none stays selected. */
class SegmentedControl : public Control
{
public:
    explicit SegmentedControl(Rect frame = {});
    long SegmentCount() const { return static_cast<long>(segments_.size()); }
    /** Grows or shrinks the row; new segments are empty. */
    void SetSegmentCount(long n);
    const std::string& LabelOf(long segment) const;
    void SetLabel(std::string label, long segment);
    /** The text shown while the pointer rests on the segment ("" for none). */
    const std::string& ToolTipOf(long segment) const;
    void SetToolTip(std::string toolTip, long segment);
    using View::SetToolTip;
    std::shared_ptr<Image> ImageOf(long segment) const;
    void SetImage(std::shared_ptr<Image> image, long segment);
    double WidthOf(long segment) const;
    /** 0: as wide as the label needs. */
    void SetWidth(double width, long segment);
    bool IsEnabledSegment(long segment) const;
    void SetEnabled(bool enabled, long segment);
    long TagOf(long segment) const;
    void SetTag(long tag, long segment);
    using Control::SetEnabled;
    using View::SetTag;
    SegmentTracking TrackingMode() const { return tracking_; }
    void SetTrackingMode(SegmentTracking t) { tracking_ = t; }
    bool IsSelected(long segment) const;
    void SetSelected(bool selected, long segment);
    /** The (last) selected segment, -1 when none. */
    long SelectedSegment() const { return selectedSegment_; }
    void SetSelectedSegment(long segment);
    /** Selects (by the tracking mode) and sends the action, as a click does. */
    void ClickSegment(long segment);
    /** The segment under a point in bounds coordinates, or -1. */
    long SegmentAtPoint(Point p) const;
    std::string StringValue() const override { return std::to_string(selectedSegment_); }
    void MouseDown(const Event& e) override;
    void DrawRect(const Rect& dirtyRect) override;

private:
    struct Segment
    {
        std::string label;
        std::string toolTip;
        std::shared_ptr<Image> image;
        double width = 0;
        bool enabled = true;
        bool selected = false;
        long tag = 0;
    };
    bool Valid(long s) const { return s >= 0 && s < SegmentCount(); }
    std::vector<Segment> segments_;
    SegmentTracking tracking_ = SegmentTracking::SelectOne;
    long selectedSegment_ = -1;
};

enum class ProgressStyle { Bar, Spinning };

/** Progress as a bar (determinate or not) or a spinner. */
class ProgressIndicator : public View
{
public:
    explicit ProgressIndicator(Rect frame = {});
    ProgressStyle Style() const { return style_; }
    void SetStyle(ProgressStyle s) { style_ = s; Changed("style"); }
    bool IsIndeterminate() const { return indeterminate_; }
    void SetIndeterminate(bool i) { indeterminate_ = i; Changed("style"); }
    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }
    void SetMinValue(double v) { min_ = v; SetDoubleValue(value_); }
    void SetMaxValue(double v) { max_ = v; SetDoubleValue(value_); }
    double DoubleValue() const { return value_; }
    /** Sets the value within the limits. */
    void SetDoubleValue(double v);
    void IncrementBy(double d) { SetDoubleValue(value_ + d); }
    /** The part done, 0 to 1 (0 when indeterminate or the limits are empty). */
    double Fraction() const;
    bool IsAnimating() const { return animating_; }
    void StartAnimation() { animating_ = true; Changed("animation"); }
    void StopAnimation() { animating_ = false; Changed("animation"); }
    bool IsDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void SetDisplayedWhenStopped(bool d) { displayedWhenStopped_ = d; Changed("style"); }
    /** What assistive technology reads for it: it shows no text of its own. */
    const std::string& AccessibilityLabel() const { return accessibilityLabel_; }
    void SetAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); Changed("value"); }
    void DrawRect(const Rect& dirtyRect) override;

private:
    void Changed(std::string_view aspect);
    std::string accessibilityLabel_;
    ProgressStyle style_ = ProgressStyle::Bar;
    bool indeterminate_ = true;
    double min_ = 0;
    double max_ = 100;
    double value_ = 0;
    bool animating_ = false;
    bool displayedWhenStopped_ = true;
};

} // namespace platform::ui
