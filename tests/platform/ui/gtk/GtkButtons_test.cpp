// Buttons, the pop-up button and the small controls shown as GTK widgets:
// clicks reach the model, which changes state and sends the action; the
// widgets show the model's state.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "GtkFixture.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Sends real pointer events through xdotool and finds the GTK widget behind a model view, so that
// a test can compare the two sides after each click.
class GtkButtonsTest : public kvtest::GtkTest
{
protected:
    GtkWidget* WidgetOf(const View& v) { return gtk::ControlWidget(realiser(), v); }

    // Takes the point in the view's own coordinates, converts it to the window's, and lets XPoint
    // turn that into the two arguments xdotool needs.
    void ClickAt(const View& v, Point inView)
    {
        // A move to where the pointer is already would wait for motion that never comes.
        const std::vector<std::string> at = XPoint(*v.GetWindow(), v.ConvertPointToView(inView, nullptr));
        if (at != pointer_)
            Xdotool({"mousemove", "--sync", at[0], at[1]});
        pointer_ = at;
        Xdotool({"click", "1"});
    }
    void Click(const View& v) { ClickAt(v, Point{v.Bounds().MidX(), v.Bounds().MidY()}); }

    // Where ClickAt last left the pointer, empty until the first click. A move made another way,
    // as by the pop-up test's timer, is not recorded here, so a ClickAt after it would compare
    // with an old position.
    std::vector<std::string> pointer_;

    static bool Active(GtkWidget* w) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)); }
    static bool HasClass(GtkWidget* w, const char* c)
    {
        return gtk_style_context_has_class(gtk_widget_get_style_context(w), c);
    }
};

// A 16 by 16 image of one opaque colour, four bytes a pixel (1024 in all), so a screenshot can
// tell which image shows from a single pixel.
std::shared_ptr<Image> Solid(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 16 * 16; ++i)
        px.insert(px.end(), {r, g, b, 255});
    return std::make_shared<Image>(16, 16, px);
}

// Gives each button type two real clicks and checks the action, the model's state and the widget
// after each one, then changes the model from the program and checks that the widget follows.
TEST_F(GtkButtonsTest, ClicksChangeStateAndSendTheActionAndTheWidgetFollows)
{
    Window w(Rect(150, 150, 400, 200), kWindowTitled);
    Responder target;
    std::vector<std::string> sent;
    // The cast relies on the sender being a View, which holds because only the buttons below have
    // this target.
    target.SetAction("hit:", [&](Responder* from) { sent.push_back(static_cast<View*>(from)->Title()); });
    struct Case
    {
        ButtonType type;
        const char* title;
        GType gtype;
        std::vector<int> states; // after each of two clicks
    };
    // A push button is off again after each click. A second click turns a check box or toggle off
    // but leaves a radio button on.
    const std::vector<Case> cases{
        {ButtonType::MomentaryPushIn, "Push", GTK_TYPE_BUTTON, {kOffState, kOffState}},
        {ButtonType::Switch, "Check", GTK_TYPE_CHECK_BUTTON, {kOnState, kOffState}},
        {ButtonType::Radio, "Radio", GTK_TYPE_RADIO_BUTTON, {kOnState, kOnState}},
        {ButtonType::Toggle, "Toggle", GTK_TYPE_TOGGLE_BUTTON, {kOnState, kOffState}},
    };
    std::vector<std::shared_ptr<Button>> buttons;
    // The view's y axis points up, so the buttons go down the window from 160 to 124, 88 and 52,
    // with 10 points between them.
    double y = 160;
    for (const Case& c : cases)
    {
        auto b = std::make_shared<Button>(Rect(10, y, 150, 26));
        b->SetButtonType(c.type);
        b->SetTitle(c.title);
        b->SetTargetAction(&target, "hit:");
        w.ContentView()->AddSubview(b);
        buttons.push_back(b);
        y -= 36;
    }
    ShowAndWait(w);

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].title);
        Button& b = *buttons[i];
        GtkWidget* widget = WidgetOf(b);
        ASSERT_NE(widget, nullptr);
        // Compares the exact type: a GTK check button is also a toggle button and a button, so an
        // "is a" test would accept the wrong widget.
        EXPECT_EQ(G_OBJECT_TYPE(widget), cases[i].gtype);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(widget)), cases[i].title);
        for (int click = 0; click < 2; ++click)
        {
            // Emptied before each click, so that a size of one below means this click sent its
            // action.
            sent.clear();
            Click(b);
            ASSERT_TRUE(RunUntil([&] { return sent.size() == 1; }));
            EXPECT_EQ(sent[0], cases[i].title);
            EXPECT_EQ(b.State(), cases[i].states[click]);
            realiser().Sync();
            // The push button's widget is a plain GtkButton, which has no active flag to read.
            if (cases[i].type != ButtonType::MomentaryPushIn)
            {
                EXPECT_EQ(Active(widget), cases[i].states[click] == kOnState);
            }
        }
    }

    // The model's state shows, a radio's "off" too; a disabled button takes no click.
    Button& radio = *buttons[2];
    // The second click left the radio on, so this is a real change, and one that a click on it
    // could not make.
    radio.SetState(kOffState);
    EXPECT_FALSE(Active(WidgetOf(radio)));
    Button& check = *buttons[1];
    // Mixed state is allowed before it is set. GTK shows it with the "inconsistent" flag, which is
    // separate from the active flag checked above.
    check.SetAllowsMixedState(true);
    check.SetState(kMixedState);
    EXPECT_TRUE(gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(WidgetOf(check))));
    check.SetTitle("Renamed");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(WidgetOf(check))), "Renamed");
    check.SetEnabled(false);
    EXPECT_FALSE(gtk_widget_get_sensitive(WidgetOf(check)));
    sent.clear();
    Click(check);
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // in which a wrongly sent action would arrive.
    RunFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(sent.empty());
}

TEST_F(GtkButtonsTest, ImageOnlyButtonShowsItsAlternateImageWhenOn)
{
    Window w(Rect(150, 150, 100, 60), kWindowTitled);
    auto b = std::make_shared<Button>(Rect(10, 10, 40, 40));
    b->SetButtonType(ButtonType::Toggle);
    b->SetTitle("Reveal");
    b->SetBordered(false);
    b->SetImagePosition(ImagePosition::ImageOnly);
    b->SetImage(Solid(255, 0, 0));
    b->SetAlternateImage(Solid(0, 0, 255));
    w.ContentView()->AddSubview(b);
    ShowAndWait(w);
    GtkWidget* widget = WidgetOf(*b);
    ASSERT_NE(widget, nullptr);
    // With the image alone showing, the title must not appear as a label; the accessible name
    // below still carries it.
    const char* label = gtk_button_get_label(GTK_BUTTON(widget));
    EXPECT_TRUE(label == nullptr || *label == '\0') << label;
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(widget)), "Reveal");

    // The button spans 10 to 50 both ways in a window 60 high, so its centre is (30, 30) whether y
    // is counted from the top or the bottom. The short run lets the widget draw before the picture
    // is taken.
    auto centre = [&](const std::string& name) {
        RunFor(std::chrono::milliseconds(200));
        const kvtest::Screenshot shot = TakeScreenshot(w, name);
        return shot.At(30, 30);
    };
    EXPECT_EQ(centre("off"), 0xFF0000u);
    Click(*b);
    ASSERT_TRUE(RunUntil([&] { return b->State() == kOnState; }));
    realiser().Sync();
    EXPECT_EQ(centre("on"), 0x0000FFu);
}

TEST_F(GtkButtonsTest, PopUpItemClickedInTheMenuIsSelected)
{
    Window w(Rect(150, 150, 300, 100), kWindowTitled);
    auto popup = std::make_shared<PopUpButton>(Rect(10, 40, 200, 26));
    popup->AddItemsWithTitles({"One", "Two", "Three"});
    Responder target;
    int sent = 0;
    target.SetAction("picked:", [&](Responder*) { ++sent; });
    popup->SetTargetAction(&target, "picked:");
    // The second argument makes this a pull-down, whose first item, "Actions", serves as its title
    // and so as the accessible name checked below.
    auto pullDown = std::make_shared<PopUpButton>(Rect(10, 5, 200, 26), true);
    pullDown->AddItemsWithTitles({"Actions", "Copy"});
    w.ContentView()->AddSubview(popup);
    w.ContentView()->AddSubview(pullDown);
    ShowAndWait(w);
    GtkWidget* combo = WidgetOf(*popup);
    ASSERT_TRUE(combo != nullptr && GTK_IS_COMBO_BOX(combo));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 0);
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(WidgetOf(*pullDown))), "Actions");

    // Once the menu shows, a timer of the tracking loop clicks its third row.
    std::vector<ChildProcess> clicker;
    // Noted while the menu is tracked, since it has closed again by the time the selection is
    // checked.
    bool opened = false;
    // Registered in the common modes so that it also fires while the menu's tracking loop runs. It
    // polls every 50 ms, because the row has no frame until the menu shows.
    const auto timer = app().Loop().AddTimer(
        std::chrono::milliseconds(50),
        [&] {
            // Once the click is under way, later ticks do nothing, so the menu gets one click
            // only.
            if (!clicker.empty())
                return;
            if (std::optional<Rect> r = realiser().TrackedMenuItemFrame(*popup->ItemAtIndex(2)))
            {
                opened = popup->IsOpen();
                // Started without waiting for it, as this callback runs on the loop that must
                // handle the click. The pause between move and click gives the menu time to notice
                // the pointer over the row.
                clicker.push_back(StartXdotool({"mousemove", std::to_string(static_cast<int>(r->MidX())),
                                                std::to_string(static_cast<int>(r->MidY())), "sleep", "0.2", "click",
                                                "1"}));
            }
        },
        std::chrono::milliseconds(50), CommonModes());
    Click(*popup);
    EXPECT_TRUE(RunUntil([&] { return popup->IndexOfSelectedItem() == 2; }));
    // The callback refers to locals of this test, so it must not outlive them. The check above is
    // an EXPECT, so a failure there still gets to this line.
    app().Loop().CancelTimer(timer);
    for (ChildProcess& child : clicker)
    {
        ExitStatus status;
        std::string error;
        EXPECT_TRUE(child.Wait(status, error)) << error;
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(sent, 1);
    realiser().Sync();
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 2);

    // Items and the selection the program sets show as well.
    popup->AddItemWithTitle("Four");
    popup->SelectItemWithTitle("Four");
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 3);
    // GTK returns a newly allocated copy here, which the caller frees.
    gchar* shown = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    EXPECT_STREQ(shown, "Four");
    g_free(shown);
}

// A pop-up button, a pull-down and a combo box show a drop-down arrow at
// their right end, at the theme's size.
TEST_F(GtkButtonsTest, DropDownControlsShowTheirArrowAtTheRightEnd)
{
    Window w(Rect(150, 150, 300, 160), kWindowTitled);
    auto popUp = std::make_shared<PopUpButton>(Rect(10, 110, 160, 26));
    popUp->AddItemsWithTitles({"One", "Two"});
    auto pullDown = std::make_shared<PopUpButton>(Rect(10, 70, 160, 26), true);
    pullDown->AddItemsWithTitles({"Act", "One"});
    auto combo = std::make_shared<ComboBox>(Rect(10, 30, 160, 26));
    combo->AddItem("One");
    combo->SetStringValue("One");
    for (const auto& v : std::vector<std::shared_ptr<View>>{popUp, pullDown, combo})
        w.ContentView()->AddSubview(v);
    ShowAndWait(w);
    // Gives the theme time to finish drawing before the pixels are counted.
    RunFor(std::chrono::milliseconds(300));
    const kvtest::Screenshot shot = TakeScreenshot(w, "arrows");
    const int height = static_cast<int>(w.ContentRect().Height());
    for (const auto& v : std::vector<std::shared_ptr<View>>{popUp, pullDown, combo})
    {
        SCOPED_TRACE(v->ClassName());
        const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
        // The dark ink in the control's right 40 pixels: the arrow, not the text at the left.
        const int x0 = static_cast<int>(r.MaxX()) - 40, x1 = static_cast<int>(r.MaxX());
        // Views count y from the bottom and the screenshot from the top. With a content height of
        // 160, the pop-up at y 110, 26 high, covers rows 24 up to but not including 50.
        const int y0 = height - static_cast<int>(r.MaxY()), y1 = height - static_cast<int>(r.MinY());
        // The bounds start inside out and close in on each dark pixel; right stays at -1 if there
        // is none, which the ASSERT below catches.
        int left = x1, right = -1, top = y1, bottom = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (shot.CountDark(x, y, x + 1, y + 1) != 0)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "no arrow: " << shot.path;
        EXPECT_GE(right - left + 1, 7) << shot.path;
        EXPECT_GE(bottom - top + 1, 4) << shot.path;
        // For a control ending at x 170 the strip starts at 130, so the ink must start at 139 or
        // later. Text or a line reaching in from the left would fail this.
        EXPECT_GT(left, x0 + 8) << "the arrow sits at the right end: " << shot.path;
        EXPECT_NEAR((top + bottom) / 2.0, (y0 + y1) / 2.0, 3) << shot.path;
    }
}

TEST_F(GtkButtonsTest, SmallControlsShowTheModelAndTakeClicksThroughIt)
{
    Window w(Rect(150, 150, 420, 300), kWindowTitled);
    auto level = std::make_shared<LevelIndicator>(Rect(10, 270, 200, 18));
    // On a scale to 10, warning starts at 6 and critical at 8, so the cases 3, 7 and 9 fall one in
    // each band.
    level->SetMaxValue(10);
    level->SetWarningValue(6);
    level->SetCriticalValue(8);
    auto progress = std::make_shared<ProgressIndicator>(Rect(10, 245, 200, 16));
    progress->SetIndeterminate(false);
    auto segments = std::make_shared<SegmentedControl>(Rect(10, 205, 240, 26));
    segments->SetSegmentCount(3);
    for (long i = 0; i < 3; ++i)
    {
        segments->SetLabel("S" + std::to_string(i), i);
        segments->SetWidth(80, i);
    }
    auto stepper = std::make_shared<Stepper>(Rect(260, 200, 19, 28));
    auto tabs = std::make_shared<TabView>(Rect(10, 10, 200, 150));
    tabs->AddTabViewItem(std::make_shared<TabViewItem>("a", "First", std::make_shared<View>()));
    tabs->AddTabViewItem(std::make_shared<TabViewItem>("b", "Second", std::make_shared<View>()));
    auto box = std::make_shared<Box>(Rect(220, 10, 190, 150));
    box->SetTitle("Group");
    auto image = std::make_shared<ImageView>(Rect(300, 200, 48, 48));
    image->SetImage(Solid(0, 255, 0));
    for (const std::shared_ptr<View>& v :
         std::vector<std::shared_ptr<View>>{level, progress, segments, stepper, tabs, box, image})
        w.ContentView()->AddSubview(v);
    ShowAndWait(w);

    GtkWidget* bar = WidgetOf(*level);
    ASSERT_TRUE(bar != nullptr && GTK_IS_LEVEL_BAR(bar));
    struct LevelCase
    {
        double value;
        bool warning, critical;
    };
    // Reusing one bar also shows that the old style class is taken off: at 9 "critical" must be
    // there and "warning" gone.
    for (const LevelCase& c : std::vector<LevelCase>{{3, false, false}, {7, true, false}, {9, false, true}})
    {
        level->SetDoubleValue(c.value);
        EXPECT_DOUBLE_EQ(gtk_level_bar_get_value(GTK_LEVEL_BAR(bar)), c.value);
        EXPECT_EQ(HasClass(bar, "warning"), c.warning) << c.value;
        EXPECT_EQ(HasClass(bar, "critical"), c.critical) << c.value;
    }

    progress->SetDoubleValue(25);
    // No range was set, so 25 giving a quarter relies on the indicator's default range of 0 to
    // 100.
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(WidgetOf(*progress))), 0.25);

    // A click on a segment selects it through the model.
    int segmentActions = 0;
    Responder target;
    target.SetAction("segment:", [&](Responder*) { ++segmentActions; });
    segments->SetTargetAction(&target, "segment:");
    // The segments are 80 wide, so x 200 falls in the third, which covers 160 to 240; y 13 is half
    // the height.
    ClickAt(*segments, Point{200, 13});
    ASSERT_TRUE(RunUntil([&] { return segments->SelectedSegment() == 2; }));
    EXPECT_EQ(segmentActions, 1);
    realiser().Sync();
    GtkWidget* row = WidgetOf(*segments);
    ASSERT_NE(row, nullptr);
    // The caller owns the returned list but not the widgets in it, so only the list is freed.
    GList* children = gtk_container_get_children(GTK_CONTAINER(row));
    ASSERT_EQ(g_list_length(children), 3u);
    EXPECT_FALSE(Active(GTK_WIDGET(g_list_nth_data(children, 0))));
    EXPECT_TRUE(Active(GTK_WIDGET(g_list_nth_data(children, 2))));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(g_list_nth_data(children, 1))), "S1");
    g_list_free(children);

    // The stepper's upper arrow steps up.
    stepper->SetValue(5);
    // The stepper is 28 high with y pointing up, so 21 is the middle of its upper half. The
    // default step of one takes 5 to 6.
    ClickAt(*stepper, Point{9, 21});
    ASSERT_TRUE(RunUntil([&] { return stepper->DoubleValue() == 6; }));
    realiser().Sync();
    // The adjustment is found as data attached to the widget under this key; the lookup gives null
    // if the key is not set, hence the ASSERT before it is read.
    auto* adjustment = static_cast<GtkAdjustment*>(g_object_get_data(G_OBJECT(WidgetOf(*stepper)), "kv-adjustment"));
    ASSERT_NE(adjustment, nullptr);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 6);

    GtkWidget* notebook = WidgetOf(*tabs);
    ASSERT_TRUE(notebook != nullptr && GTK_IS_NOTEBOOK(notebook));
    EXPECT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)), 2);
    EXPECT_STREQ(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(notebook),
                                                 gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 1)),
                 "Second");
    // Selects through the model, not by a click, so this checks that the notebook follows the
    // program.
    ASSERT_TRUE(tabs->SelectTabViewItemAtIndex(1));
    realiser().Sync();
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)), 1);

    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(WidgetOf(*box))), "Group");
    // The picture must reach GTK as a cairo surface; a pixbuf or a named icon would report another
    // storage type.
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(WidgetOf(*image))), GTK_IMAGE_SURFACE);
    RunFor(std::chrono::milliseconds(200));
    const kvtest::Screenshot shot = TakeScreenshot(w, "controls");
    EXPECT_EQ(shot.At(324, 300 - 224), 0x00FF00u) << "the image view's centre";
}

} // namespace
