/*
 * Builds views from interface descriptions: a map ties class names to maker functions, and each
 * maker turns one InterfaceView into a view. A maker creates the view with its defaults, wraps the
 * description in a Props, passes each property that is present to a setter, and ends with
 * Props::Done, which returns the view or null. Makers that use ControlProps run it before their
 * own properties. A bad property does not stop a maker at once: the remaining setters still run on
 * a view that Done then drops. Some steps depend on earlier ones, such as items before their tags
 * or the selection.
 */
#include "ui/ControlClasses.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"

namespace platform::ui {

namespace {

/**
 * Reads the properties of one description. Each getter leaves the value
 * alone when the property is absent and records the first bad one; the
 * maker then makes no view and says why.
 */
class Props
{
public:
    // Keeps a reference, not a copy, so the description must outlive the Props. The makers meet
    // this by using it only within their own call.
    explicit Props(const InterfaceView& d) : d_(d) {}

    // Null means the property is absent, which differs from present but empty. The pointer leads
    // into the description's own map and holds as long as that entry does.
    const std::string* Find(const char* name) const
    {
        auto it = d_.properties.find(name);
        return it == d_.properties.end() ? nullptr : &it->second;
    }
    // Passes any text on, even an empty one. The setter runs before this returns, so lambdas may
    // capture the maker's locals by reference. A text that needs checking is checked in the
    // setter, which calls Bad itself.
    template <typename F>
    void Text(const char* name, F set) const
    {
        if (const std::string* v = Find(name))
            set(*v);
    }
    template <typename F>
    void Flag(const char* name, F set)
    {
        if (const std::string* v = Find(name))
        {
            // Only these four spellings count, case included: "YES", "True" and an empty text are
            // all refused.
            if (*v == "1" || *v == "true")
                set(true);
            else if (*v == "0" || *v == "false")
                set(false);
            else
                Bad(name, "true or false");
        }
    }
    // The whole text must be one finite number: "12.5" passes, "12px" stops at the "p" and is
    // refused, and "inf" or "nan" parse but fail the finite test.
    template <typename F>
    void Number(const char* name, F set)
    {
        if (const std::string* v = Find(name))
        {
            char* end = nullptr;
            // strtod sets errno on a range error but does not clear it on success, so an old
            // ERANGE would refuse a good number.
            errno = 0;
            const double d = std::strtod(v->c_str(), &end);
            // An empty text needs its own test: strtod then leaves end at the terminating zero,
            // which looks like a number read to its end.
            if (v->empty() || *end != '\0' || errno == ERANGE || !std::isfinite(d))
                Bad(name, "a number");
            else
                set(d);
        }
    }
    /** One of the names; its index goes to set. */
    template <typename F>
    void Choice(const char* name, std::initializer_list<const char*> names, F set)
    {
        if (const std::string* v = Find(name))
        {
            // The position in the list is the result, and most callers cast it straight to an
            // enum. The names must therefore stand in the order of the enum's values: "center" as
            // an alignment stops at 2, which is TextAlignment::Center. Adding or moving a name
            // here means checking the enum too.
            int i = 0;
            for (const char* n : names)
            {
                if (*v == n)
                {
                    set(i);
                    return;
                }
                ++i;
            }
            // Reached only when no name matched. The message lists what is allowed, as in: the
            // property "controlSize" is not one of regular, small, mini.
            std::string list;
            for (const char* n : names)
                list += std::string(list.empty() ? "" : ", ") + n;
            Bad(name, "one of " + list);
        }
    }
    // Public so that setters can refuse a value only they can judge, such as a colour name or a
    // picture file. Later calls change nothing, so the error names the first bad property in the
    // order the maker reads them, not in the order of the description.
    void Bad(const char* name, const std::string& what)
    {
        if (error_.empty())
            error_ = "the property \"" + std::string(name) + "\" is not " + what;
    }
    /** The view when every property was good, else null with the error set. */
    template <typename V>
    std::shared_ptr<View> Done(std::shared_ptr<V> v) const
    {
        // The error is kept in the Props until here, so the shared maker error is written once for
        // a failed view and not touched for a good one.
        if (error_.empty())
            return v;
        SetInterfaceMakerError(error_);
        return nullptr;
    }

private:
    const InterfaceView& d_;
    std::string error_;
};

/** The picture a control shows, from the file the "image" property names (the reader made it a path). */
template <typename F>
void ImageProp(Props& p, F set)
{
    // A file that cannot be loaded counts as a bad property, so the whole view is refused rather
    // than shown without its picture. The loader's own reason goes into the message in brackets.
    if (const std::string* path = p.Find("image"))
    {
        std::string error;
        if (std::shared_ptr<Image> image = Image::FromFile(*path, error))
            set(std::move(image));
        else
            p.Bad("image", "a readable picture (" + error + ")");
    }
}

// Properties shared by the Control classes. The three Choice lists follow the order of
// TextAlignment, LineBreakMode and ControlSize.
void ControlProps(Control& c, Props& p)
{
    p.Flag("enabled", [&](bool b) { c.SetEnabled(b); });
    p.Flag("continuous", [&](bool b) { c.SetContinuous(b); });
    p.Text("accessibilityLabel", [&](const std::string& s) { c.SetAccessibilityLabel(s); });
    p.Choice("alignment", {"left", "right", "center", "justified", "natural"},
             [&](int i) { c.SetAlignment(static_cast<TextAlignment>(i)); });
    p.Choice("lineBreak", {"word", "char", "clip", "head", "tail", "middle"},
             [&](int i) { c.SetLineBreakMode(static_cast<LineBreakMode>(i)); });
    p.Choice("controlSize", {"regular", "small", "mini"}, [&](int i) { c.SetControlSize(static_cast<ControlSize>(i)); });
    // Size and weight each change one part of the font the control has now, so giving one keeps
    // the other. With a size of 18 and bold on, the 13 point default first becomes 18, and the
    // bold step then starts from that 18 point font.
    p.Number("fontSize", [&](double s) {
        Font f = c.GetFont();
        f.size = s;
        c.SetFont(f);
    });
    p.Flag("bold", [&](bool b) {
        Font f = c.GetFont();
        f.bold = b;
        c.SetFont(f);
    });
}

// One maker for the four field classes. F is the exact class to make, and what only one class has
// is chosen at compile time below.
template <typename F>
std::shared_ptr<View> MakeField(const InterfaceView& d)
{
    auto f = std::make_shared<F>();
    Props p(d);
    ControlProps(*f, p);
    p.Flag("editable", [&](bool b) { f->SetEditable(b); });
    p.Flag("selectable", [&](bool b) { f->SetSelectable(b); });
    p.Flag("bezeled", [&](bool b) { f->SetBezeled(b); });
    p.Flag("bordered", [&](bool b) { f->SetBordered(b); });
    p.Flag("drawsBackground", [&](bool b) { f->SetDrawsBackground(b); });
    p.Text("placeholder", [&](const std::string& s) { f->SetPlaceholderString(s); });
    // The lookup gives no value for an unknown name. That is reported here, because passing it on
    // would mean "no colour given" and hide the mistake.
    p.Text("textColor", [&](const std::string& s) {
        if (std::optional<Color> c = Color::Named(s))
            f->SetTextColor(c);
        else
            p.Bad("textColor", "a named colour");
    });
    // AddItem and SetCompletes exist only in ComboBox, so a plain if would not compile for the
    // other fields.
    if constexpr (std::is_same_v<F, ComboBox>)
    {
        for (const std::string& item : d.items)
            f->AddItem(item);
        p.Flag("completes", [&](bool b) { f->SetCompletes(b); });
    }
    if constexpr (std::is_same_v<F, SearchField>)
        p.Flag("sendsWholeSearchString", [&](bool b) { f->SetSendsWholeSearchString(b); });
    return p.Done(f);
}

// TextView is a FieldEditor and not a Control, so ControlProps cannot take it and the
// accessibility label is read here. Its content comes from the "text" property.
std::shared_ptr<View> MakeTextView(const InterfaceView& d)
{
    auto t = std::make_shared<TextView>();
    Props p(d);
    p.Flag("editable", [&](bool b) { t->SetEditable(b); });
    p.Flag("allowsUndo", [&](bool b) { t->SetAllowsUndo(b); });
    p.Text("text", [&](const std::string& s) { t->SetStringValue(s); });
    p.Text("accessibilityLabel", [&](const std::string& s) { t->SetAccessibilityLabel(s); });
    return p.Done(t);
}

void ButtonProps(Button& b, Props& p)
{
    ControlProps(b, p);
    p.Choice("buttonType", {"push", "switch", "radio", "toggle", "onOff", "change"},
             [&](int i) { b.SetButtonType(static_cast<ButtonType>(i)); });
    p.Choice("bezel", {"rounded", "regularSquare", "shadowlessSquare", "smallSquare", "texturedRounded", "roundRect",
                       "recessed", "inline"},
             [&](int i) { b.SetBezelStyle(static_cast<BezelStyle>(i)); });
    p.Flag("bordered", [&](bool v) { b.SetBordered(v); });
    p.Flag("allowsMixedState", [&](bool v) { b.SetAllowsMixedState(v); });
    // The index serves as the state for off (0) and on (1), while mixed goes through its named
    // constant. It is read after "allowsMixedState", so the button already knows whether mixed is
    // allowed.
    p.Choice("state", {"off", "on", "mixed"}, [&](int i) { b.SetState(i == 2 ? kMixedState : i); });
    p.Text("alternateTitle", [&](const std::string& s) { b.SetAlternateTitle(s); });
    p.Choice("imagePosition", {"none", "only", "left", "right", "below", "above", "overlaps"},
             [&](int i) { b.SetImagePosition(static_cast<ImagePosition>(i)); });
    ImageProp(p, [&](std::shared_ptr<Image> image) { b.SetImage(std::move(image)); });
    // Return and Escape are named; any other key equivalent is its character.
    p.Text("keyEquivalent", [&](const std::string& s) {
        b.SetKeyEquivalent(s == "return" ? "\r" : s == "escape" ? "\x1b" : s);
    });
}

std::shared_ptr<View> MakeButton(const InterfaceView& d)
{
    auto b = std::make_shared<Button>();
    Props p(d);
    ButtonProps(*b, p);
    return p.Done(b);
}

// Reads the shared control properties but not ButtonProps, so "buttonType", "bezel" or "state"
// have no effect on a pop-up.
std::shared_ptr<View> MakePopUp(const InterfaceView& d)
{
    auto b = std::make_shared<PopUpButton>();
    Props p(d);
    ControlProps(*b, p);
    p.Flag("pullsDown", [&](bool v) { b->SetPullsDown(v); });
    // A pull-down may show a picture, with its title or in its place.
    p.Choice("imagePosition", {"none", "only", "left", "right", "below", "above", "overlaps"},
             [&](int i) { b->SetImagePosition(static_cast<ImagePosition>(i)); });
    ImageProp(p, [&](std::shared_ptr<Image> image) { b->SetImage(std::move(image)); });
    // The items must exist before the tags and the selection below, which address them by index.
    b->AddItemsWithTitles(d.items);
    // "itemTags": the items' tags in order, separated by blanks.
    p.Text("itemTags", [&](const std::string& tags) {
        std::size_t i = 0;
        // Stops at the end of the text or after the last item, whichever comes first: surplus tags
        // are not read, and items without one keep the tag they had. With three items, "5 -3" tags
        // the first 5 and the second -3 and leaves the third alone.
        for (const char* c = tags.c_str(); *c != '\0' && i < b->NumberOfItems(); ++i)
        {
            char* end = nullptr;
            const long tag = std::strtol(c, &end, 10);
            // No digits were read, as with "x" or the comma left over from "1,2". The return
            // leaves only this lambda; the recorded error makes Done refuse the view.
            if (end == c)
            {
                p.Bad("itemTags", "a list of whole numbers");
                return;
            }
            b->ItemAtIndex(i)->SetTag(tag);
            // Skipping the blanks brings c to the next number or to the end. Without it, a blank
            // after the last tag would start another round that finds no digits and refuses the
            // list.
            for (c = end; *c == ' '; ++c)
            {
            }
        }
    });
    // The fraction is cut off, so 1.9 selects the item at index 1.
    p.Number("selected", [&](double i) { b->SelectItemAtIndex(static_cast<long>(i)); });
    return p.Done(b);
}

std::shared_ptr<View> MakeImageView(const InterfaceView& d)
{
    auto v = std::make_shared<ImageView>();
    Props p(d);
    ControlProps(*v, p);
    p.Choice("scaling", {"down", "axes", "none", "upOrDown"}, [&](int i) { v->SetImageScaling(static_cast<ImageScaling>(i)); });
    ImageProp(p, [&](std::shared_ptr<Image> image) { v->SetImage(std::move(image)); });
    p.Flag("tracksMouse", [&](bool b) { v->SetTracksMouse(b); });
    return p.Done(v);
}

// The shared control properties are not read for a box, so "enabled" or "fontSize" in its
// description changes nothing.
std::shared_ptr<View> MakeBox(const InterfaceView& d)
{
    auto b = std::make_shared<Box>();
    Props p(d);
    p.Choice("boxType", {"primary", "secondary", "separator", "custom"}, [&](int i) { b->SetBoxType(static_cast<BoxType>(i)); });
    p.Choice("titlePosition", {"none", "aboveTop", "atTop", "belowTop", "aboveBottom", "atBottom", "belowBottom"},
             [&](int i) { b->SetTitlePosition(static_cast<TitlePosition>(i)); });
    p.Flag("transparent", [&](bool v) { b->SetTransparent(v); });
    return p.Done(b);
}

std::shared_ptr<View> MakeSplitView(const InterfaceView& d)
{
    auto s = std::make_shared<SplitView>();
    Props p(d);
    p.Flag("vertical", [&](bool v) { s->SetVertical(v); });
    p.Flag("thinDivider", [&](bool v) { s->SetThinDivider(v); });
    return p.Done(s);
}

std::shared_ptr<View> MakeTabView(const InterfaceView& d)
{
    auto t = std::make_shared<TabView>();
    Props p(d);
    p.Flag("drawsTabs", [&](bool v) { t->SetDrawsTabs(v); });
    return p.Done(t);
}

std::shared_ptr<View> MakeStepper(const InterfaceView& d)
{
    auto s = std::make_shared<Stepper>();
    Props p(d);
    ControlProps(*s, p);
    // The limits and the increment are set before the value, so SetValue meets the range the
    // description gives and not the default one.
    p.Number("min", [&](double v) { s->SetMinValue(v); });
    p.Number("max", [&](double v) { s->SetMaxValue(v); });
    p.Number("increment", [&](double v) { s->SetIncrement(v); });
    p.Number("value", [&](double v) { s->SetValue(v); });
    p.Flag("wraps", [&](bool v) { s->SetValueWraps(v); });
    return p.Done(s);
}

std::shared_ptr<View> MakeLevel(const InterfaceView& d)
{
    auto l = std::make_shared<LevelIndicator>();
    Props p(d);
    ControlProps(*l, p);
    p.Choice("style", {"relevancy", "continuous", "discrete", "rating"},
             [&](int i) { l->SetStyle(static_cast<LevelIndicatorStyle>(i)); });
    p.Number("min", [&](double v) { l->SetMinValue(v); });
    p.Number("max", [&](double v) { l->SetMaxValue(v); });
    p.Number("warning", [&](double v) { l->SetWarningValue(v); });
    p.Number("critical", [&](double v) { l->SetCriticalValue(v); });
    // Comes last, once the limits and both thresholds are in place.
    p.Number("value", [&](double v) { l->SetDoubleValue(v); });
    return p.Done(l);
}

std::shared_ptr<View> MakeSegmented(const InterfaceView& d)
{
    auto s = std::make_shared<SegmentedControl>();
    Props p(d);
    ControlProps(*s, p);
    // The count comes first so that each label below has a segment to go to; the segments are
    // numbered from 0 in item order.
    s->SetSegmentCount(static_cast<long>(d.items.size()));
    for (std::size_t i = 0; i < d.items.size(); ++i)
        s->SetLabel(d.items[i], static_cast<long>(i));
    p.Choice("tracking", {"selectOne", "selectAny", "momentary"},
             [&](int i) { s->SetTrackingMode(static_cast<SegmentTracking>(i)); });
    p.Number("selected", [&](double v) { s->SetSelectedSegment(static_cast<long>(v)); });
    return p.Done(s);
}

std::shared_ptr<View> MakeProgress(const InterfaceView& d)
{
    auto v = std::make_shared<ProgressIndicator>();
    Props p(d);
    p.Choice("style", {"bar", "spinning"}, [&](int i) { v->SetStyle(static_cast<ProgressStyle>(i)); });
    p.Flag("indeterminate", [&](bool b) { v->SetIndeterminate(b); });
    p.Number("min", [&](double x) { v->SetMinValue(x); });
    p.Number("max", [&](double x) { v->SetMaxValue(x); });
    // Set after "min" and "max", so the order of these three lines matters when the range is not
    // the default.
    p.Number("value", [&](double x) { v->SetDoubleValue(x); });
    p.Flag("displayedWhenStopped", [&](bool b) { v->SetDisplayedWhenStopped(b); });
    return p.Done(v);
}

std::shared_ptr<View> MakeScrollView(const InterfaceView& d)
{
    auto s = std::make_shared<ScrollView>();
    Props p(d);
    p.Flag("hasVerticalScroller", [&](bool b) { s->SetHasVerticalScroller(b); });
    p.Flag("hasHorizontalScroller", [&](bool b) { s->SetHasHorizontalScroller(b); });
    p.Flag("autohidesScrollers", [&](bool b) { s->SetAutohidesScrollers(b); });
    p.Flag("drawsBackground", [&](bool b) { s->SetDrawsBackground(b); });
    p.Choice("border", {"none", "line", "bezel", "groove"}, [&](int i) { s->SetBorderType(static_cast<BorderType>(i)); });
    return p.Done(s);
}

/** Columns are the items: "identifier" or "identifier:Title". */
template <typename T>
std::shared_ptr<View> MakeTable(const InterfaceView& d)
{
    auto t = std::make_shared<T>();
    Props p(d);
    ControlProps(*t, p);
    for (const std::string& item : d.items)
    {
        // Only the first colon divides the item. "name:File Name" gives the identifier "name" and
        // the title "File Name", and "a:b:c" gives "a" and "b:c". Without a colon, find returns
        // npos, substr takes the whole item, and the text serves as both.
        const std::size_t colon = item.find(':');
        auto column = std::make_shared<TableColumn>(item.substr(0, colon));
        column->SetTitle(colon == std::string::npos ? item : item.substr(colon + 1));
        t->AddTableColumn(column);
    }
    p.Number("rowHeight", [&](double h) { t->SetRowHeight(h); });
    p.Flag("allowsMultipleSelection", [&](bool b) { t->SetAllowsMultipleSelection(b); });
    p.Flag("allowsEmptySelection", [&](bool b) { t->SetAllowsEmptySelection(b); });
    p.Flag("headerView", [&](bool b) { t->SetHasHeader(b); });
    return p.Done(t);
}

} // namespace

// Adds to the caller's map and leaves other entries alone, but a class name already in it gets the
// maker from here. A new class needs a line here as well as its maker.
void AddControlViewClasses(std::map<std::string, ViewMaker>& m)
{
    m["NSTextField"] = MakeField<TextField>;
    m["NSSecureTextField"] = MakeField<SecureTextField>;
    m["NSSearchField"] = MakeField<SearchField>;
    m["NSComboBox"] = MakeField<ComboBox>;
    m["NSTextView"] = MakeTextView;
    m["NSButton"] = MakeButton;
    m["NSPopUpButton"] = MakePopUp;
    m["NSImageView"] = MakeImageView;
    m["NSBox"] = MakeBox;
    m["NSSplitView"] = MakeSplitView;
    m["NSTabView"] = MakeTabView;
    m["NSStepper"] = MakeStepper;
    m["NSLevelIndicator"] = MakeLevel;
    m["NSSegmentedControl"] = MakeSegmented;
    m["NSProgressIndicator"] = MakeProgress;
    m["NSScrollView"] = MakeScrollView;
    m["NSTableView"] = MakeTable<TableView>;
    m["NSOutlineView"] = MakeTable<OutlineView>;
}

} // namespace platform::ui
