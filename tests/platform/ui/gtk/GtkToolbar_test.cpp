// A window's toolbar as a GtkToolbar above its content: the model's items,
// groups and spaces, presses going to the model's items, shown or hidden;
// a field in it edited from the X server's keys, segments added late.

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "ExtraKeys.h"
#include "GtkFixture.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Items records presses by number: each button made here targets this object with "press:", and
// the handler stores the sender's tag. A test can thus tell which item fired by reading pressed,
// where New gives 1, List 10 and Grid 11.
class Items : public ToolbarDelegate, public Responder
{
public:
    Items()
    {
        // The sender arrives as a plain Responder, so the cast tells a toolbar item from another
        // sender. Something that is not a ToolbarItem, such as the group's segmented control
        // itself, would be stored as 0, a tag that none of the buttons made here has.
        SetAction("press:", [this](Responder* sender) {
            auto* item = dynamic_cast<ToolbarItem*>(sender);
            pressed.push_back(item != nullptr ? item->Tag() : 0);
        });
    }
    std::vector<std::string> AllowedItemIdentifiers(Toolbar& t) override { return DefaultItemIdentifiers(t); }
    std::vector<std::string> DefaultItemIdentifiers(Toolbar&) override
    {
        return {"new", kToolbarFlexibleSpaceItemIdentifier, "views", kToolbarSeparatorItemIdentifier};
    }
    std::shared_ptr<ToolbarItem> ItemForIdentifier(Toolbar&, const std::string& id, bool) override
    {
        // Only "views" is singled out; another identifier ends in the New button with tag 1. The
        // test then expects a separator tool item at positions 1 and 3, so the space and the
        // separator must not come out as buttons from here.
        if (id == "views")
        {
            auto group = std::make_shared<ToolbarItemGroup>(id);
            // The group has a segmented control as its view as well as two sub-items with tags of
            // their own. The test expects a press on the second segment to arrive as 11, from the
            // Grid sub-item, and not from this control.
            group->SetView(std::make_shared<SegmentedControl>(Rect(0, 0, 120, 30)));
            group->SetSubitems({Button("List", 10), Button("Grid", 11)});
            group->SetLabel("Views");
            return group;
        }
        return Button("New", 1, id);
    }
    // Without an id the label doubles as the identifier, so the sub-items are known as "List" and
    // "Grid". With an id the two can differ: "new" keeps its identifier when its label later
    // becomes "Create", which is how the test still finds it.
    std::shared_ptr<ToolbarItem> Button(const std::string& label, long tag, const std::string& id = {})
    {
        auto item = std::make_shared<ToolbarItem>(id.empty() ? label : id);
        item->SetLabel(label);
        item->SetTag(tag);
        item->SetTarget(this);
        item->SetAction("press:");
        return item;
    }
    std::vector<long> pressed;
};

class GtkToolbarTest : public kvtest::GtkTest
{
protected:
    /** Clicks the middle of a widget on screen. */
    void ClickWidget(GtkWidget* widget)
    {
        GtkAllocation a;
        // The allocation is relative to the widget's GdkWindow, so that window's origin on the
        // screen has to be added. With an origin of (150, 230) and an allocation of 40 by 30 at
        // (10, 5), the pointer goes to (150+10+20, 230+5+15) = (180, 250). The widget must be
        // realised first, or it has no window to ask.
        gtk_widget_get_allocation(widget, &a);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
        // With --sync xdotool returns once the pointer has moved, so the click that follows lands
        // on the widget and not where the pointer was before. The press still travels through the
        // X server, which is why callers wait with RunUntil for its effect.
        Xdotool({"mousemove", "--sync", std::to_string(x + a.x + a.width / 2), std::to_string(y + a.y + a.height / 2)});
        Xdotool({"click", "1"});
    }
    /** A widget's place in its X window's pixels: x, y, width, height. */
    static std::array<int, 4> PlaceOf(GtkWidget* widget)
    {
        int x = 0, y = 0;
        // The widget's own corner (0, 0) is translated to its toplevel, not to the screen as in
        // ClickWidget. The result can therefore be used directly as pixel positions in a
        // screenshot of the window.
        gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
        return {x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    }
    /** Gives the window a toolbar of the delegate's items and shows it. */
    std::shared_ptr<Toolbar> ShowWithToolbar(Window& w, const std::string& identifier, ToolbarDelegate& items)
    {
        auto toolbar = std::make_shared<Toolbar>(identifier);
        toolbar->SetDelegate(&items);
        w.SetToolbar(toolbar);
        ShowAndWait(w);
        return toolbar;
    }
    static std::vector<GtkWidget*> Children(GtkWidget* container)
    {
        std::vector<GtkWidget*> out;
        GList* list = gtk_container_get_children(GTK_CONTAINER(container));
        for (GList* l = list; l != nullptr; l = l->next)
            out.push_back(GTK_WIDGET(l->data));
        // The list belongs to the caller and is freed here; the widgets in it still belong to the
        // container, so the returned pointers hold only as long as the container keeps those
        // children.
        g_list_free(list);
        return out;
    }
};

// Follows one toolbar from model to widgets and back: the four default items appear in order, real
// clicks come back as tags, and later model changes reach the widgets through Sync. Most checks
// after a click or a resize wait in RunUntil, because the X server answers later.
TEST_F(GtkToolbarTest, ItemsShowAboveTheContentAndPressesReachTheModel)
{
    Window w(Rect(150, 200, 480, 200), kWindowTitled);
    Items items;
    const std::shared_ptr<Toolbar> toolbar = ShowWithToolbar(w, "main", items);

    GtkWidget* bar = gtk::ToolbarWidget(realiser(), w);
    ASSERT_TRUE(bar != nullptr && GTK_IS_TOOLBAR(bar));
    ASSERT_EQ(gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)), 4);
    GtkToolItem* newItem = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 0);
    ASSERT_TRUE(GTK_IS_TOOL_BUTTON(newItem));
    EXPECT_STREQ(gtk_tool_button_get_label(GTK_TOOL_BUTTON(newItem)), "New");
    GtkToolItem* flexible = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 1);
    EXPECT_TRUE(GTK_IS_SEPARATOR_TOOL_ITEM(flexible) && gtk_tool_item_get_expand(flexible));
    EXPECT_TRUE(gtk_separator_tool_item_get_draw(GTK_SEPARATOR_TOOL_ITEM(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 3))));

    // The X window holds the toolbar and the content below it.
    const WinInfo info = XWinInfo(Xid(w));
    // The toolbar adds its height to the window and takes nothing from the content: a content
    // height of 200 gives an X window of 200 plus kToolbarHeight. Hiding the toolbar at the end
    // must bring it back to exactly 200.
    EXPECT_EQ(info.height, 200 + static_cast<int>(kToolbarHeight));

    ClickWidget(GTK_WIDGET(newItem));
    ASSERT_TRUE(RunUntil([&] { return items.pressed.size() == 1; }));
    EXPECT_EQ(items.pressed[0], 1);

    // A group's sub-items are buttons of their own.
    GtkWidget* group = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 2));
    // The group is a single tool item whose child is a container with one button per sub-item. It
    // therefore counts once among the four toolbar items, while its buttons are found one level
    // further down.
    const std::vector<GtkWidget*> row = Children(gtk_bin_get_child(GTK_BIN(group)));
    ASSERT_EQ(row.size(), 2u);
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(row[1])), "Grid");
    ClickWidget(row[1]);
    ASSERT_TRUE(RunUntil([&] { return items.pressed.size() == 2; }));
    EXPECT_EQ(items.pressed[1], 11);

    // The model's changes show; a hidden toolbar leaves only the content.
    ASSERT_NE(toolbar->ItemWithIdentifier("new"), nullptr);
    toolbar->ItemWithIdentifier("new")->SetLabel("Create");
    toolbar->ItemWithIdentifier("new")->SetEnabled(false);
    realiser().Sync();
    // The bar and its first item are asked for again after Sync, so the checks do not depend on
    // the old widgets having survived the change of label and state.
    bar = gtk::ToolbarWidget(realiser(), w);
    ASSERT_NE(bar, nullptr);
    newItem = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 0);
    EXPECT_STREQ(gtk_tool_button_get_label(GTK_TOOL_BUTTON(newItem)), "Create");
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(newItem)));
    toolbar->SetVisible(false);
    realiser().Sync();
    EXPECT_EQ(gtk::ToolbarWidget(realiser(), w), nullptr);
    EXPECT_TRUE(RunUntil([&] { return XWinInfo(Xid(w)).height == 200; }));
}

} // namespace

namespace {

// Items whose views are controls: the view's own widget stands in the tool
// item, follows the model, and its clicks reach the view.
class ViewItems : public ToolbarDelegate, public Responder
{
public:
    ViewItems()
    {
        SetAction("sent:", [this](Responder* sender) { sent.push_back(sender); });
        segments->SetSegmentCount(3);
        // Adding i to 'A' gives the labels A, B and C for segments 0 to 2, so the widget at index
        // 2 must read "C".
        for (long i = 0; i < 3; ++i)
            segments->SetLabel(std::string(1, static_cast<char>('A' + i)), i);
        segments->SetTarget(this);
        segments->SetAction("sent:");
        button->SetFrame(Rect(0, 0, 80, 28));
    }
    std::vector<std::string> AllowedItemIdentifiers(Toolbar& t) override { return DefaultItemIdentifiers(t); }
    std::vector<std::string> DefaultItemIdentifiers(Toolbar&) override { return {"segments", "button", "blank"}; }
    std::shared_ptr<ToolbarItem> ItemForIdentifier(Toolbar&, const std::string& id, bool) override
    {
        auto item = std::make_shared<ToolbarItem>(id);
        item->SetLabel(id);
        if (id == "segments")
            item->SetView(segments);
        else if (id == "button")
            item->SetView(button);
        else
            item->SetView(std::make_shared<View>(Rect(0, 0, 40, 20)));
        return item;
    }
    std::shared_ptr<SegmentedControl> segments = std::make_shared<SegmentedControl>(Rect(0, 0, 150, 26));
    // Member initialisers run before the constructor's body, so "sent:" is named here before its
    // handler is registered there. That is early enough, as the name is needed only when a click
    // sends the action.
    std::shared_ptr<platform::ui::Button> button = platform::ui::Button::Push("Sync", this, "sent:");
    std::vector<Responder*> sent;
};

// Checks that a view's own control widget is the tool item's child, by comparing pointers and not
// merely looks. The same segment widgets are then used through model changes, clicks and the
// screenshot, so the test also relies on Sync updating them in place.
TEST_F(GtkToolbarTest, ItemViewsShowAsTheirControlsWidgetsAndTakeClicks)
{
    Window w(Rect(150, 200, 480, 120), kWindowTitled);
    ViewItems items;
    const std::shared_ptr<Toolbar> toolbar = ShowWithToolbar(w, "views", items);

    GtkWidget* bar = gtk::ToolbarWidget(realiser(), w);
    ASSERT_TRUE(bar != nullptr && gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)) == 3);
    auto child = [&](int i) { return gtk_bin_get_child(GTK_BIN(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i))); };
    GtkWidget* segments = gtk::ControlWidget(realiser(), *items.segments);
    GtkWidget* button = gtk::ControlWidget(realiser(), *items.button);
    ASSERT_NE(segments, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(child(0), segments);
    EXPECT_EQ(child(1), button);
    EXPECT_EQ(child(2), nullptr) << "a plain view keeps its place only";
    // Sizes come from the views' frames, 150 for the segments and 80 for the button. The first
    // width is waited for since GTK allocates in its main loop; the second is read once that
    // layout has happened.
    EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(segments) == 150; }));
    EXPECT_EQ(gtk_widget_get_allocated_width(button), 80);
    const std::vector<GtkWidget*> parts = Children(segments);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(parts[2])), "C");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Sync");

    // The model's changes show in the widgets.
    items.segments->SetSelectedSegment(1);
    items.button->SetTitle("Sync now");
    realiser().Sync();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(parts[1])));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(parts[2])));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Sync now");
    // In GTK, setting a toggle button active from code emits the same signals as a click.
    // Selecting segment 1 in the model must therefore not come back through the widget as an
    // action, or sent would hold an entry before the first real click.
    EXPECT_TRUE(items.sent.empty()) << "the model's own changes send nothing";

    // Clicks go to the views, which select and send their actions.
    ClickWidget(parts[2]);
    ASSERT_TRUE(RunUntil([&] { return items.sent.size() == 1; }));
    EXPECT_EQ(items.sent[0], items.segments.get());
    EXPECT_EQ(items.segments->SelectedSegment(), 2);
    // The click has already changed the model to segment 2; Sync brings the widgets in line before
    // they are read. Both toggles are checked, because the segment that was selected before must
    // also be released.
    realiser().Sync();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(parts[2])));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(parts[1])));
    ClickWidget(button);
    ASSERT_TRUE(RunUntil([&] { return items.sent.size() == 2; }));
    EXPECT_EQ(items.sent[1], items.button.get());

    // A disabled view takes no click.
    items.button->SetEnabled(false);
    realiser().Sync();
    EXPECT_FALSE(gtk_widget_get_sensitive(button));
    const kvtest::Screenshot shot = TakeScreenshot(w, "view-items");
    // Each segment's letter is inked inside the segment, and the disabled
    // button's title (in the theme's grey) inside the button's face.
    for (GtkWidget* part : parts)
    {
        const auto [x, y, width, height] = PlaceOf(part);
        EXPECT_GT(shot.CountDark(x, y, x + width, y + height), 0u) << gtk_button_get_label(GTK_BUTTON(part));
    }
    const auto [x, y, width, height] = PlaceOf(button);
    ASSERT_LT(y + height, static_cast<int>(kToolbarHeight));
    // The face colour is sampled 6 pixels in from the left at mid height, beside the centred
    // title. Counting pixels that differ from it by more than 40 finds a greyed title that need
    // not be dark, and the 6 pixel margin keeps the button's border out of the count.
    const std::uint32_t face = shot.At(x + 6, y + height / 2);
    EXPECT_GT(shot.CountUnlike(face, x + 6, y + 6, x + width - 6, y + height - 6, 40), 20u) << "no title on the button";
}

} // namespace

namespace {

// A search field in the toolbar and a text field in the content.
class FieldItems : public ToolbarDelegate
{
public:
    FieldItems()
    {
        search->SetSendsWholeSearchString(true);
        // With no target the action is not tied to an object: it goes along the responder chain,
        // where each test registers its own "find:" or "mode:" handler on the window.
        search->SetTargetAction(nullptr, "find:");
        segments->SetSegmentCount(2);
        segments->SetLabel("A", 0);
        segments->SetLabel("B", 1);
        segments->SetTargetAction(nullptr, "mode:");
    }
    std::vector<std::string> AllowedItemIdentifiers(Toolbar& t) override { return DefaultItemIdentifiers(t); }
    std::vector<std::string> DefaultItemIdentifiers(Toolbar&) override { return {"mode", "search"}; }
    std::shared_ptr<ToolbarItem> ItemForIdentifier(Toolbar&, const std::string& id, bool) override
    {
        auto item = std::make_shared<ToolbarItem>(id);
        // The two branches have different pointer types with no common one the compiler would
        // pick, so the first is converted to a shared_ptr<View> explicitly and the second then
        // converts to match.
        item->SetView(id == "search" ? std::shared_ptr<View>(search) : segments);
        return item;
    }
    std::shared_ptr<SearchField> search = std::make_shared<SearchField>(Rect(0, 0, 180, 26));
    std::shared_ptr<SegmentedControl> segments = std::make_shared<SegmentedControl>(Rect(0, 0, 100, 26));
};

// Sends real keys to a field in the toolbar and follows the focus: click, type, Return, click
// again, Tab, type in the content. Each step waits for the focus or text it needs, as keys sent
// too early would go to whichever field still had the focus.
TEST_F(GtkToolbarTest, TypedTextReachesAFieldInTheToolbar)
{
    Window w(Rect(150, 200, 480, 120), kWindowTitled);
    auto name = std::make_shared<TextField>(Rect(10, 80, 200, 24));
    w.ContentView()->AddSubview(name);
    auto toolbar = std::make_shared<Toolbar>("fields");
    FieldItems items;
    toolbar->SetDelegate(&items);
    w.SetToolbar(toolbar);
    std::vector<std::string> found;
    w.SetAction("find:", [&](Responder*) { found.push_back(items.search->StringValue()); });
    ShowAndWait(w);
    kvtest::ExtraKeys keys({"eacute"});
    RunFor(std::chrono::milliseconds(100));

    GtkWidget* entry = gtk::ControlWidget(realiser(), *items.search);
    ASSERT_TRUE(entry != nullptr && GTK_IS_ENTRY(entry));
    ClickWidget(entry);
    ASSERT_TRUE(RunUntil([&] { return w.FirstResponder() == items.search.get(); }));
    const std::string typed = "K\u00e9y 2";
    Xdotool({"type", "--delay", "30", typed});
    EXPECT_TRUE(RunUntil([&] { return items.search->StringValue() == typed; })) << items.search->StringValue();
    // One change is expected per typed character, not per byte: "K", "é", "y", the space and "2"
    // make 5, although the text takes 6 bytes in UTF-8.
    EXPECT_EQ(items.search->ChangeCount(), 5);
    realiser().Sync();
    // Sync must leave the entry as the user has it, with the same text and still focused, although
    // the model was changed by that very typing.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), typed.c_str());
    EXPECT_TRUE(gtk_widget_has_focus(entry));

    // Return ends the editing and sends the action along the window's chain.
    Xdotool({"key", "Return"});
    ASSERT_TRUE(RunUntil([&] { return found.size() == 1; }));
    EXPECT_EQ(found[0], typed);
    EXPECT_EQ(items.search->LastTextMovement(), TextMovement::Return);

    // Tab goes on from the toolbar to the content's field, which then takes the keys.
    ClickWidget(entry);
    ASSERT_TRUE(RunUntil([&] { return items.search->IsEditing(); }));
    Xdotool({"key", "Tab"});
    ASSERT_TRUE(RunUntil([&] { return w.FirstResponder() == name.get(); }));
    Xdotool({"type", "--delay", "30", "ok"});
    EXPECT_TRUE(RunUntil([&] { return name->StringValue() == "ok"; })) << name->StringValue();
    EXPECT_EQ(items.search->StringValue(), typed);
    realiser().Sync();
    EXPECT_FALSE(gtk_widget_has_focus(entry));
    // The typed text is inked in the search field in the toolbar, as wide as
    // the entry's own layout of it; the content's field shows its text below.
    int textX = 0, textY = 0;
    // The offsets place the Pango layout inside the entry and ink.x places the first painted pixel
    // inside the layout. Added to the entry's own x they give the column of the window where the
    // text's ink should begin.
    gtk_entry_get_layout_offsets(GTK_ENTRY(entry), &textX, &textY);
    PangoRectangle ink{};
    pango_layout_get_pixel_extents(gtk_entry_get_layout(GTK_ENTRY(entry)), &ink, nullptr);
    const auto [x, y, width, height] = PlaceOf(entry);
    ASSERT_LT(y + height, static_cast<int>(kToolbarHeight));
    GtkWidget* field = gtk::ControlWidget(realiser(), *name);
    ASSERT_NE(field, nullptr);
    const auto [fx, fy, fwidth, fheight] = PlaceOf(field);
    // The entries paint their new text a few turns after it changed.
    const kvtest::Screenshot shot = ScreenshotWhen(Xid(w), "toolbar-field", [&](const kvtest::Screenshot& s) {
        return s.CountDark(x + textX + ink.x, y, x + textX + ink.x + ink.width, y + height) != 0 &&
               s.CountDark(fx + 2, fy + 2, fx + fwidth / 2, fy + fheight - 2) != 0;
    });
    // The starting values stand for "nothing found". If no dark column turns up in a picture 480
    // wide, the width below becomes -1 - 480 + 1 = -480, which fails the comparison instead of
    // passing by accident.
    int left = shot.width, right = -1;
    // Two columns more are scanned on each side so that text wider than expected can be noticed.
    // For ink 30 wide, 34 columns are looked at; dark pixels at both ends give 34, which is 4 off
    // and beyond the tolerance of 3.
    for (int px = x + textX + ink.x - 2; px < x + textX + ink.x + ink.width + 2; ++px)
        if (shot.CountDark(px, y, px + 1, y + height) != 0)
        {
            left = std::min(left, px);
            right = std::max(right, px);
        }
    EXPECT_NEAR(right - left + 1, ink.width, 3) << "the typed text in the toolbar's field";
    EXPECT_GT(fy, static_cast<int>(kToolbarHeight));
    EXPECT_GT(shot.CountDark(fx + 2, fy + 2, fx + fwidth / 2, fy + fheight - 2), 0u) << "\"ok\" in the content's field";
}

// Grows the segmented control from two to four segments while its toolbar is on screen. The bar
// must remain the same widget, and new and old segments alike must send one action for each click.
TEST_F(GtkToolbarTest, SegmentsAddedAfterTheToolbarIsBuiltTakeClicks)
{
    Window w(Rect(150, 200, 480, 120), kWindowTitled);
    auto toolbar = std::make_shared<Toolbar>("segments");
    FieldItems items;
    toolbar->SetDelegate(&items);
    w.SetToolbar(toolbar);
    std::vector<long> sent;
    w.SetAction("mode:", [&](Responder*) { sent.push_back(items.segments->SelectedSegment()); });
    ShowAndWait(w);
    GtkWidget* bar = gtk::ToolbarWidget(realiser(), w);
    ASSERT_NE(bar, nullptr);

    items.segments->SetSegmentCount(4);
    items.segments->SetLabel("C", 2);
    items.segments->SetLabel("D", 3);
    realiser().Sync();
    EXPECT_EQ(gtk::ToolbarWidget(realiser(), w), bar) << "the toolbar is not rebuilt";
    GtkWidget* segments = gtk::ControlWidget(realiser(), *items.segments);
    ASSERT_NE(segments, nullptr);
    std::vector<GtkWidget*> parts = Children(segments);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(parts[3])), "D");
    // The new segments are laid out side by side.
    ASSERT_TRUE(RunUntil([&] {
        // A new GTK widget has a 1 by 1 allocation until it is laid out. Waiting for the last
        // segment to be mapped, wider than 1 and to the right of the one before it keeps
        // ClickWidget from aiming at a position that is not real yet.
        GtkAllocation a2, a3;
        gtk_widget_get_allocation(parts[2], &a2);
        gtk_widget_get_allocation(parts[3], &a3);
        return gtk_widget_get_mapped(parts[3]) && a3.width > 1 && a3.x >= a2.x + a2.width;
    }));

    ClickWidget(parts[3]);
    ASSERT_TRUE(RunUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0], 3);
    // The older segments keep working, and each click is one action.
    ClickWidget(parts[0]);
    ASSERT_TRUE(RunUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sent[1], 0);
    // The loop runs on for a while after the expected action arrived, so that a second action from
    // the same click would show up as a third entry in sent.
    RunFor(std::chrono::milliseconds(200));
    EXPECT_EQ(sent.size(), 2u);
    realiser().Sync();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(parts[0])));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(parts[3])));
}

} // namespace

namespace {

// Builds an opaque picture of 16 by 16 pixels with four bytes each, 1024 in all, as a buffer of
// the size given to Image. The red value varies by caller; the buffer is moved into the picture,
// not copied.
std::shared_ptr<Image> SolidPicture(std::uint8_t red)
{
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 16 * 16; ++i)
        rgba.insert(rgba.end(), {red, 40, 20, 255});
    return std::make_shared<Image>(16, 16, std::move(rgba));
}

// A bar whose labels do not fit: a button with a picture, a group of a
// pictured segment with a long label and a bare one, and an item whose
// view the model draws itself but that has an action.
class NarrowItems : public Items
{
public:
    // Overriding this list is enough to change the allowed identifiers too, because the inherited
    // AllowedItemIdentifiers calls it virtually. All three names are handled below, so none of
    // them falls through to the base class.
    std::vector<std::string> DefaultItemIdentifiers(Toolbar&) override { return {"long", "views", "drawn"}; }
    std::shared_ptr<ToolbarItem> ItemForIdentifier(Toolbar& t, const std::string& id, bool inserted) override
    {
        if (id == "long")
        {
            auto item = Button("Long", 1, id);
            item->SetImage(SolidPicture(200));
            return item;
        }
        if (id == "views")
        {
            auto group = std::make_shared<ToolbarItemGroup>(id);
            group->SetView(std::make_shared<SegmentedControl>(Rect(0, 0, 120, 30)));
            auto pictured = Button("A segment's label far too long for the bar", 10);
            pictured->SetImage(SolidPicture(160));
            group->SetSubitems({pictured, Button("Grid", 11)});
            return group;
        }
        if (id == "drawn")
        {
            auto item = Button("Drawn", 3, id);
            item->SetImage(SolidPicture(120));
            item->SetView(std::make_shared<View>(Rect(0, 0, 40, 32)));
            return item;
        }
        return Items::ItemForIdentifier(t, id, inserted);
    }
};

// Resizes the window from narrow to wide and back, and checks that buttons and segments drop and
// regain their labels together. The segment widgets are fetched once before the loop, so the
// resizing must change them in place.
TEST_F(GtkToolbarTest, SegmentsDropTheirLabelsWithTheButtonsAndADrawnViewWithAnActionIsAButton)
{
    Window w(Rect(150, 200, 300, 120), kWindowTitled);
    NarrowItems items;
    const std::shared_ptr<Toolbar> toolbar = ShowWithToolbar(w, "narrow", items);
    GtkWidget* bar = gtk::ToolbarWidget(realiser(), w);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)), 3);
    const std::vector<GtkWidget*> segments =
        Children(gtk_bin_get_child(GTK_BIN(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 1))));
    ASSERT_EQ(segments.size(), 2u);
    // What a segment shows: its picture, its label (each present or not).
    auto shows = [&](GtkWidget* segment, bool& picture, bool& label) {
        picture = label = false;
        for (GtkWidget* part : Children(gtk_bin_get_child(GTK_BIN(segment))))
        {
            picture = picture || (GTK_IS_IMAGE(part) && gtk_widget_get_visible(part));
            label = label || (GTK_IS_LABEL(part) && gtk_widget_get_visible(part));
        }
    };
    struct Case
    {
        double width;
        bool labels; // the bar shows its labels
    };
    // The narrow width comes twice, so the labels must also disappear again after having been
    // shown, not just be missing at the start.
    for (const Case c : {Case{300, false}, Case{1200, true}, Case{300, false}})
    {
        SCOPED_TRACE(c.width);
        w.SetContentSize({c.width, 120});
        realiser().Sync();
        // A toolbar that asked for the full width of its labels would force the window wider than
        // the model's size. The X window must come down to exactly 300, even with a label that
        // cannot fit.
        EXPECT_TRUE(RunUntil([&] { return XWinInfo(Xid(w)).width == int(c.width); })) << "the bar widened the window";
        EXPECT_EQ(gtk_toolbar_get_style(GTK_TOOLBAR(bar)), c.labels ? GTK_TOOLBAR_BOTH : GTK_TOOLBAR_ICONS);
        bool picture = false, label = false;
        shows(segments[0], picture, label);
        EXPECT_TRUE(picture);
        EXPECT_EQ(label, c.labels) << "the pictured segment's label";
        shows(segments[1], picture, label);
        EXPECT_FALSE(picture);
        EXPECT_TRUE(label) << "a segment without a picture keeps its label";
        // The accessible name must be there in each state, also when the visible label is dropped
        // and only the picture remains.
        for (GtkWidget* segment : segments)
            EXPECT_STRNE(atk_object_get_name(gtk_widget_get_accessible(segment)), "");
    }
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(segments[0])), "A segment's label far too long for the bar");

    // The drawn view's item is a button of its own, and its press reaches the model.
    GtkToolItem* drawn = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 2);
    ASSERT_TRUE(GTK_IS_TOOL_BUTTON(drawn));
    EXPECT_NE(gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(drawn)), nullptr);
    ClickWidget(GTK_WIDGET(drawn));
    ASSERT_TRUE(RunUntil([&] { return !items.pressed.empty(); }));
    EXPECT_EQ(items.pressed[0], 3);
}

} // namespace

namespace {

// A drawn button whose view holds a thin progress bar along its bottom,
// hidden until a run starts.
class ProgressItems : public Items
{
public:
    ProgressItems()
    {
        progress->SetMinValue(0);
        progress->SetMaxValue(100);
        // The range set above makes the fraction a matter of percent: a value of 50 gives 0.5 and
        // 75 gives 0.75. The indicator starts hidden, so the button is first measured without a
        // visible bar.
        progress->SetAlphaValue(0.5);
        progress->SetHidden(true);
        view->AddSubview(progress);
    }
    std::vector<std::string> DefaultItemIdentifiers(Toolbar&) override { return {"sync"}; }
    std::shared_ptr<ToolbarItem> ItemForIdentifier(Toolbar&, const std::string& id, bool) override
    {
        auto item = Button("Sync", 5, id);
        item->SetImage(SolidPicture(120));
        item->SetView(view);
        return item;
    }
    /** What a run does to the indicator: below 0.1 it runs without end. */
    void SetProgress(double value)
    {
        // The limit decides the mode: 0.0 and 0.05 are below 0.1 and start the endless animation,
        // while 50 and 75 stop it and show a fraction. Hiding and showing are left to the caller.
        progress->SetIndeterminate(value < 0.1);
        if (value < 0.1)
            progress->StartAnimation();
        else
            progress->StopAnimation();
        progress->SetDoubleValue(value);
    }
    // The view and its indicator are members, so the test can change them after the toolbar is
    // built. The indicator covers rows 25 to 30 of a view 32 high and has its full width of 40,
    // the limit the test sets for the bar.
    std::shared_ptr<View> view = std::make_shared<View>(Rect(0, 0, 40, 32));
    std::shared_ptr<ProgressIndicator> progress = std::make_shared<ProgressIndicator>(Rect(0, 25, 40, 5));
};

// Searches depth first, beginning with the widget itself, and returns the first progress bar or
// null. The loop ends as soon as one is found, but the list is still freed on the way out.
GtkWidget* FindProgressBar(GtkWidget* widget)
{
    if (GTK_IS_PROGRESS_BAR(widget))
        return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget))
    {
        GList* list = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = list; l != nullptr && found == nullptr; l = l->next)
            found = FindProgressBar(GTK_WIDGET(l->data));
        g_list_free(list);
    }
    return found;
}

// Compares the three low bytes one by one and ignores the top one; a single channel that is off by
// more than the tolerance is enough. With a tolerance of 20, 0x102030 and 0x102044 count as alike
// (difference 20), 0x102030 and 0x102045 do not (21). The conversion to int keeps the subtraction
// from wrapping.
bool Unlike(std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return true;
    return false;
}

// Takes one button through a whole run: idle, half done, further on, endless and finished. The
// places and colours measured in the half done state are used again later, so those steps depend
// on the bar keeping its position.
TEST_F(GtkToolbarTest, ADrawnButtonShowsItsViewsProgressWhileItRuns)
{
    Window w(Rect(150, 200, 300, 120), kWindowTitled);
    ProgressItems items;
    const std::shared_ptr<Toolbar> toolbar = ShowWithToolbar(w, "progress", items);
    GtkWidget* shownBar = gtk::ToolbarWidget(realiser(), w);
    ASSERT_NE(shownBar, nullptr);
    GtkToolItem* tool = gtk_toolbar_get_nth_item(GTK_TOOLBAR(shownBar), 0);
    ASSERT_TRUE(GTK_IS_TOOL_BUTTON(tool));
    GtkWidget* bar = FindProgressBar(GTK_WIDGET(tool));
    ASSERT_NE(bar, nullptr) << "the button holds no bar for its view's indicator";
    EXPECT_FALSE(gtk_widget_get_visible(bar)) << "the bar shows while no run is on";
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(tool)); })) << "the button was not shown";
    // The width is taken while the indicator is hidden and after the button is mapped, as the
    // measure against which the running button is compared.
    const int idleWidth = gtk_widget_get_allocated_width(GTK_WIDGET(tool));

    // A run starts half done: a bar under the picture, its left half filled.
    items.progress->SetHidden(false);
    items.SetProgress(50);
    realiser().Sync();
    EXPECT_TRUE(gtk_widget_get_visible(bar));
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(bar) > 8 && gtk_widget_get_mapped(bar); }))
        << "the bar was not laid out";
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.5);
    const auto [bx, by, bw, bh] = PlaceOf(bar);
    const auto [tx, ty, tw, th] = PlaceOf(GTK_WIDGET(tool));
    EXPECT_GE(bx, tx);
    EXPECT_LE(bx + bw, tx + tw);
    GtkWidget* picture = nullptr;
    for (GtkWidget* part : Children(gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(tool))))
        picture = GTK_IS_IMAGE(part) ? part : picture;
    ASSERT_NE(picture, nullptr) << "the button lost its picture";
    const auto [px, py, pw, ph] = PlaceOf(picture);
    EXPECT_GE(by, py + ph) << "the bar is not under the picture";
    EXPECT_LE(by + bh, ty + th);
    EXPECT_LE(bh, 8) << "the bar is not thin";
    EXPECT_LE(bw, 40) << "the bar is wider than the model's";
    EXPECT_EQ(tw, idleWidth) << "the bar widens the button";
    // The middle row of the bar is sampled at a quarter and at three quarters of its width. For a
    // bar 40 wide at half progress that is columns 10 and 30, one well inside the fill and one
    // well outside it, away from the edge between them at 20.
    const int row = by + bh / 2;
    const kvtest::Screenshot half = ScreenshotWhen(Xid(w), "progress-half", [&](const kvtest::Screenshot& s) {
        return Unlike(s.At(bx + bw / 4, row), s.At(bx + 3 * bw / 4, row), 20);
    });
    const std::uint32_t filled = half.At(bx + bw / 4, row);
    const std::uint32_t empty = half.At(bx + 3 * bw / 4, row);
    ASSERT_TRUE(Unlike(filled, empty, 20)) << "the filled half looks like the empty one";
    EXPECT_TRUE(Unlike(filled, half.At(tx + 2, ty + 2), 20)) << "no bar on the button's face";

    // Only the value changes: the same bar takes it, no rebuild.
    items.SetProgress(75);
    realiser().Sync();
    EXPECT_EQ(FindProgressBar(GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(shownBar), 0))), bar);
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.75);

    // Values below 0.1 make it run without end: the fill moves along the bar.
    for (const double value : {0.0, 0.05})
    {
        SCOPED_TRACE(value);
        items.SetProgress(value);
        realiser().Sync();
        const kvtest::Screenshot first = TakeScreenshot(w, "progress-pulse");
        std::size_t moved = 0;
        ScreenshotWhen(Xid(w), "progress-pulse-moved", [&](const kvtest::Screenshot& s) {
            // The condition can be tried on several pictures, so the count starts afresh each time
            // and ends up holding the result of the last one. It compares the bar's middle row
            // column by column with the first picture, and one changed column is enough.
            moved = 0;
            for (int x = bx; x < bx + bw; ++x)
                moved += Unlike(s.At(x, row), first.At(x, row), 20) ? 1 : 0;
            return moved > 0;
        });
        EXPECT_GT(moved, 0u) << "the indeterminate bar stands still";
    }

    // Assistive technology finds a progress bar in the button while it runs.
    AtkObject* reading = gtk_widget_get_accessible(bar);
    EXPECT_EQ(atk_object_get_role(reading), ATK_ROLE_PROGRESS_BAR);
    // The state set comes with a reference of its own and must be released, whereas the accessible
    // object from GTK belongs to the widget and is not.
    AtkStateSet* states = atk_object_ref_state_set(reading);
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_SHOWING));
    g_object_unref(states);

    // The run ends: the bar goes and its fill with it.
    items.SetProgress(50);
    items.progress->SetHidden(true);
    realiser().Sync();
    EXPECT_FALSE(gtk_widget_get_visible(bar));
    const kvtest::Screenshot done = ScreenshotWhen(Xid(w), "progress-done", [&](const kvtest::Screenshot& s) {
        const std::size_t area = std::size_t(tw) * std::size_t(th);
        // When every pixel of the button differs from the fill colour, the count equals the
        // button's area: for 50 by 40 pixels it must be 2000, and one leftover pixel makes it
        // 1999. The check is repeated below on the returned picture, so the outcome does not rest
        // on how the wait ended.
        return area == s.CountUnlike(filled, tx, ty, tx + tw, ty + th, 20);
    });
    EXPECT_EQ(done.CountUnlike(filled, tx, ty, tx + tw, ty + th, 20), std::size_t(tw) * std::size_t(th))
        << "the bar's fill still shows after the run";
}

} // namespace
