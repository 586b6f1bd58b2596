// Text controls shown as GTK entries and text views: the X server's keys
// edit the model, whose text and selection the widgets show; a secure
// field's text stays out of the clipboard, the primary selection and the
// accessible objects.

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <functional>
#include <set>

#include "ExtraKeys.h"
#include "GtkFixture.h"
#include "WidgetXid.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Graphics.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"
#include "notify/LocalNotifications.h"
#include "ui/gtk/GtkControls.h"

using namespace platform;
using namespace platform::ui;

namespace {

class GtkTextControlsTest : public kvtest::GtkTest
{
protected:
    GtkWidget* WidgetOf(const View& v) { return gtk::ControlWidget(realiser(), v); }

    std::string EntryText(const View& v)
    {
        GtkWidget* w = WidgetOf(v);
        if (w != nullptr && GTK_IS_COMBO_BOX(w))
            w = gtk_bin_get_child(GTK_BIN(w));
        return w != nullptr && GTK_IS_ENTRY(w) ? gtk_entry_get_text(GTK_ENTRY(w)) : "<no entry>";
    }

    void ClickAt(const Window& w, Point inWindow)
    {
        std::vector<std::string> args{"mousemove", "--sync"};
        for (const std::string& a : XPoint(w, inWindow))
            args.push_back(a);
        Xdotool(args);
        Xdotool({"click", "1"});
    }

    void ClickInto(const View& v)
    {
        const Rect r = v.ConvertRectToView(v.Bounds(), nullptr);
        ClickAt(*v.GetWindow(), Point{r.MidX(), r.MidY()});
    }

    std::string Selection(const std::string& which)
    {
        int code = 0;
        std::string out = RunPumping({"xclip", "-o", "-selection", which}, {}, &code);
        return code == 0 ? out : std::string();
    }
};

// What typing leaves: the field's text (through the model) and the widget's.
TEST_F(GtkTextControlsTest, TypedTextReachesTheModelAndShowsInTheWidget)
{
    Window w(Rect(150, 150, 420, 260), kWindowTitled);
    auto field = std::make_shared<TextField>(Rect(10, 220, 300, 24));
    auto secure = std::make_shared<SecureTextField>(Rect(10, 190, 300, 24));
    auto search = std::make_shared<SearchField>(Rect(10, 160, 300, 24));
    auto combo = std::make_shared<ComboBox>(Rect(10, 130, 300, 24));
    auto scroll = std::make_shared<ScrollView>(Rect(10, 10, 300, 110));
    scroll->SetHasVerticalScroller(true);
    auto text = std::make_shared<TextView>(Rect(0, 0, 280, 110));
    scroll->SetDocumentView(text);
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{field, secure, search, combo, scroll})
        w.ContentView()->AddSubview(v);
    ShowAndWait(w);

    const std::string typed = "K\u00e9lv \u00e5\u00df";
    kvtest::ExtraKeys keys({"eacute", "aring", "ssharp"});
    RunFor(std::chrono::milliseconds(100));
    struct Case
    {
        const char* name;
        View* view;
        std::function<std::string()> model;
        std::function<int()> changes;
    };
    const std::vector<Case> cases{
        {"field", field.get(), [&] { return field->StringValue(); }, [&] { return field->ChangeCount(); }},
        {"secure", secure.get(), [&] { return secure->StringValue(); }, [&] { return secure->ChangeCount(); }},
        {"search", search.get(), [&] { return search->StringValue(); }, [&] { return search->ChangeCount(); }},
        {"combo", combo.get(), [&] { return combo->StringValue(); }, [&] { return combo->ChangeCount(); }},
        {"text view", text.get(), [&] { return text->StringValue(); }, [&] { return text->ChangeCount(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(WidgetOf(*c.view), nullptr);
        ClickInto(*c.view);
        ASSERT_TRUE(RunUntil([&] { return w.FirstResponder() == c.view || w.FirstResponder() == w.GetFieldEditor(false); }));
        Xdotool({"type", "--delay", "30", typed});
        EXPECT_TRUE(RunUntil([&] { return c.model() == typed; })) << c.model();
        // One change notice per typed character.
        EXPECT_EQ(c.changes(), 7);
        realiser().Sync();
        if (c.view == text.get())
        {
            GtkWidget* view = gtk_bin_get_child(GTK_BIN(WidgetOf(*text)));
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
            GtkTextIter a, b;
            gtk_text_buffer_get_bounds(buffer, &a, &b);
            gchar* shown = gtk_text_buffer_get_text(buffer, &a, &b, TRUE);
            EXPECT_EQ(std::string(shown), typed);
            g_free(shown);
            EXPECT_TRUE(gtk_widget_has_focus(view));
        }
        else if (c.view == secure.get())
            // The widget holds one bullet a character, never the secret.
            EXPECT_EQ(EntryText(*c.view), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
        else
            EXPECT_EQ(EntryText(*c.view), typed);
    }

    // The text view types Return; the field ends its editing with it.
    Xdotool({"key", "Return", "x"});
    EXPECT_TRUE(RunUntil([&] { return text->StringValue() == typed + "\nx"; }));
    EXPECT_EQ(field->LastTextMovement(), TextMovement::Other);
}

// A plain view that grounds its whole frame in one colour.
class Ground : public View
{
public:
    Ground(Rect frame, std::uint32_t rgb) : View(frame), rgb_(rgb) {}
    void DrawRect(const Rect&) override
    {
        GraphicsContext::Current()->SetFillColor(Color::FromRgb(rgb_));
        BezierPath::FillRect(Bounds());
    }

private:
    std::uint32_t rgb_;
};

// The window paints its views in the order the model draws them, whether a
// view's widget has a window of its own on the X server or not: a text view
// (a widget with windows) put over a grounded view shows its text although
// other widgets with windows came after it, and a plain view put after the
// text view covers it.
TEST_F(GtkTextControlsTest, ViewsPaintInTheModelsOrderWhateverTheirWidgetsWindows)
{
    constexpr std::uint32_t kGround = 0xB0C4DE, kBadge = 0xE08020;
    Window w(Rect(150, 150, 420, 240), kWindowTitled);
    auto ground = std::make_shared<Ground>(Rect(10, 120, 400, 110), kGround);
    auto scroll = std::make_shared<ScrollView>(Rect(20, 40, 360, 28));
    auto text = std::make_shared<TextView>(Rect(0, 0, 360, 28));
    text->SetStringValue("ann rows");
    scroll->SetDocumentView(text);
    ground->AddSubview(scroll);
    // Put after the text view, over its right end.
    ground->AddSubview(std::make_shared<Ground>(Rect(350, 44, 20, 20), kBadge));
    w.ContentView()->AddSubview(ground);
    // More widgets with windows of their own, put after the row.
    for (double y : {10.0, 60.0})
    {
        auto later = std::make_shared<ScrollView>(Rect(10, y, 400, 40));
        auto note = std::make_shared<TextView>(Rect(0, 0, 400, 40));
        note->SetStringValue("note");
        later->SetDocumentView(note);
        w.ContentView()->AddSubview(later);
    }
    ShowAndWait(w);
    RunFor(std::chrono::milliseconds(200));

    const kvtest::Screenshot shot = TakeScreenshot(w, "paint-order");
    const int height = static_cast<int>(w.ContentRect().Height());
    const Rect r = text->ConvertRectToView(text->Bounds(), nullptr);
    const int x0 = static_cast<int>(r.MinX()), x1 = static_cast<int>(r.MaxX());
    const int y0 = height - static_cast<int>(r.MaxY()), y1 = height - static_cast<int>(r.MinY());
    // The grounded view shows beside the row, so it would cover the text view painted before it.
    EXPECT_EQ(shot.At(x0 - 5, (y0 + y1) / 2), kGround) << shot.path;
    EXPECT_GT(shot.CountDark(x0, y0, x1 - 40, y1), 15u) << "no text in the text view of " << shot.path;
    EXPECT_EQ(shot.At(x1 - 60, (y0 + y1) / 2), 0xFFFFFFu) << "the text view's ground is not on top in " << shot.path;
    EXPECT_EQ(shot.At(x1 - 20, (y0 + y1) / 2), kBadge) << "the view put after the text view is not over it in " << shot.path;
}

TEST_F(GtkTextControlsTest, ModelChangesShowInTheEntry)
{
    Window w(Rect(150, 150, 320, 120), kWindowTitled);
    auto field = std::make_shared<TextField>(Rect(10, 80, 300, 24));
    auto label = TextField::Label("A label", Rect(10, 50, 300, 20));
    w.ContentView()->AddSubview(field);
    w.ContentView()->AddSubview(label);
    ShowAndWait(w);
    GtkWidget* entry = WidgetOf(*field);
    ASSERT_TRUE(entry != nullptr && GTK_IS_ENTRY(entry));
    ASSERT_TRUE(GTK_IS_LABEL(WidgetOf(*label)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(WidgetOf(*label))), "A label");

    field->SetStringValue("from the model");
    field->SetPlaceholderString("Name");
    field->SetEnabled(false);
    label->SetStringValue("Another");
    EXPECT_EQ(EntryText(*field), "from the model");
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "Name");
    EXPECT_FALSE(gtk_widget_get_sensitive(entry));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(WidgetOf(*label))), "Another");

    // While editing, the editor's selection is the entry's.
    field->SetEnabled(true);
    ASSERT_TRUE(w.MakeFirstResponder(field.get()));
    field->CurrentEditor()->SetSelectedRange(5, 3);
    int start = -1, end = -1;
    EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end));
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 8);
    EXPECT_TRUE(gtk_widget_has_focus(entry));
    w.MakeFirstResponder(nullptr);
    EXPECT_FALSE(gtk_widget_has_focus(entry));
}

TEST_F(GtkTextControlsTest, ReturnPressesTheDefaultButtonAndEscapeTheCancelButton)
{
    Window w(Rect(150, 150, 320, 120), kWindowTitled);
    auto field = std::make_shared<TextField>(Rect(10, 80, 300, 24));
    Responder target;
    std::vector<std::string> pressed;
    target.SetAction("ok:", [&](Responder*) { pressed.push_back("ok"); });
    target.SetAction("cancel:", [&](Responder*) { pressed.push_back("cancel"); });
    target.SetAction("typed:", [&](Responder*) { pressed.push_back("field"); });
    field->SetTargetAction(&target, "typed:");
    auto ok = Button::Push("OK", &target, "ok:");
    ok->SetFrame(Rect(220, 10, 90, 28));
    ok->SetKeyEquivalent("\r");
    auto cancel = Button::Push("Cancel", &target, "cancel:");
    cancel->SetFrame(Rect(120, 10, 90, 28));
    cancel->SetKeyEquivalent("\x1b");
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{field, ok, cancel})
        w.ContentView()->AddSubview(v);
    ShowAndWait(w);
    EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(WidgetOf(*ok)), "default"));

    ClickInto(*field);
    ASSERT_TRUE(RunUntil([&] { return field->IsEditing(); }));
    Xdotool({"type", "--delay", "30", "ab"});
    Xdotool({"key", "Return"});
    ASSERT_TRUE(RunUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (std::vector<std::string>{"field", "ok"}));
    EXPECT_EQ(field->LastTextMovement(), TextMovement::Return);
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(RunUntil([&] { return pressed.size() == 3; }));
    EXPECT_EQ(pressed.back(), "cancel");
    EXPECT_EQ(field->StringValue(), "ab");
}

TEST_F(GtkTextControlsTest, SecureTextStaysOffTheClipboardAccessibilityAndScreen)
{
    Window w(Rect(150, 150, 320, 100), kWindowTitled);
    auto plain = std::make_shared<TextField>(Rect(10, 60, 300, 24));
    auto secure = std::make_shared<SecureTextField>(Rect(10, 20, 300, 24));
    secure->SetPlaceholderString("Master password");
    w.ContentView()->AddSubview(plain);
    w.ContentView()->AddSubview(secure);
    ShowAndWait(w);
    const std::string secret = "s3cr3t-Pa55";

    // The plain field copies, so the path the secure one refuses is a working one.
    ClickInto(*plain);
    ASSERT_TRUE(RunUntil([&] { return plain->IsEditing(); }));
    Xdotool({"type", "--delay", "20", "plain words"});
    Xdotool({"key", "ctrl+a", "ctrl+c"});
    EXPECT_TRUE(RunUntil([&] { return Selection("clipboard") == "plain words"; }));

    ClickInto(*secure);
    ASSERT_TRUE(RunUntil([&] { return secure->IsEditing(); }));
    Xdotool({"type", "--delay", "20", secret});
    ASSERT_TRUE(RunUntil([&] { return secure->StringValue() == secret; }));
    Xdotool({"key", "ctrl+a", "ctrl+c", "ctrl+x"});
    RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(secure->StringValue(), secret) << "cut is refused";
    EXPECT_EQ(secure->CurrentEditor()->SelectionLength(), secret.size()) << "select-all is done";
    EXPECT_EQ(Selection("clipboard"), "plain words");
    EXPECT_EQ(Selection("primary").find(secret), std::string::npos);

    GtkWidget* entry = WidgetOf(*secure);
    ASSERT_TRUE(entry != nullptr && GTK_IS_ENTRY(entry));
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(entry)));
    AtkObject* a = gtk_widget_get_accessible(entry);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(atk_object_get_name(a), "Master password");
    ASSERT_TRUE(ATK_IS_TEXT(a));
    gchar* read = atk_text_get_text(ATK_TEXT(a), 0, -1);
    EXPECT_EQ(std::string(read != nullptr ? read : "").find(secret), std::string::npos);
    g_free(read);
    const char* title = gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(entry)));
    EXPECT_EQ(std::string(title != nullptr ? title : "").find(secret), std::string::npos);

    // Same text, different pictures: the secure field shows no letters.
    w.MakeFirstResponder(nullptr);
    realiser().Sync();
    RunFor(std::chrono::milliseconds(200));
    const kvtest::Screenshot shot = TakeScreenshot(w, "fields");
    auto strip = [&](const TextField& f) {
        const Rect r = f.ConvertRectToView(f.Bounds(), nullptr);
        std::vector<std::uint32_t> px;
        const int top = static_cast<int>(w.ContentRect().Height() - r.MaxY());
        for (int y = top + 4; y < top + static_cast<int>(r.Height()) - 4; ++y)
            for (int x = static_cast<int>(r.MinX()) + 4; x < static_cast<int>(r.MaxX()) - 4; ++x)
                px.push_back(shot.At(x, y));
        return px;
    };
    const auto plainPixels = strip(*plain), securePixels = strip(*secure);
    EXPECT_NE(plainPixels, securePixels);
    EXPECT_GT(std::set<std::uint32_t>(securePixels.begin(), securePixels.end()).size(), 1u) << "bullets drawn";
}

// A combo box's list, asked of its list source, shows while the model holds
// it open; a click on a row chooses that item through the model.
TEST_F(GtkTextControlsTest, ComboBoxListShowsWhileOpenAndAClickChoosesItsItem)
{
    struct Source : ComboBoxDataSource
    {
        std::vector<std::string> items{"Alpha", "Beta", "Gamma"};
        long NumberOfItems(ComboBox&) override { return static_cast<long>(items.size()); }
        std::string ObjectValueAt(ComboBox&, long i) override { return items.at(static_cast<std::size_t>(i)); }
    } source;
    Window w(Rect(150, 150, 320, 200), kWindowTitled);
    auto combo = std::make_shared<ComboBox>(Rect(10, 160, 200, 26));
    combo->SetDataSource(&source);
    w.ContentView()->AddSubview(combo);
    std::vector<std::string> heard;
    std::vector<ObserverToken> tokens;
    for (const char* name : {kComboBoxWillPopUpNotification, kComboBoxWillDismissNotification,
                             kComboBoxSelectionDidChangeNotification})
        tokens.push_back(NotificationCenter::Default().AddObserver(
            name, combo.get(), [&heard](const Notification& n) { heard.push_back(n.name); }));
    ShowAndWait(w);
    EXPECT_EQ(gtk::ComboListWindow(realiser(), *combo), nullptr);

    auto rows = [&](GtkWidget* popup) {
        std::vector<std::string> out;
        GtkWidget* list = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(popup))));
        if (GTK_IS_VIEWPORT(list))
            list = gtk_bin_get_child(GTK_BIN(list));
        for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), i); ++i)
            out.push_back(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(row)))));
        return std::make_pair(list, out);
    };

    // The box opens as its window comes to the front (a click into a window
    // behind another): the list still stands above its window.
    Window front(Rect(100, 100, 400, 300), kWindowTitled);
    ShowAndWait(front);
    w.MakeKeyAndOrderFront();
    combo->PopUp();
    ASSERT_TRUE(RunUntil([&] {
        GtkWidget* p = gtk::ComboListWindow(realiser(), *combo);
        return p != nullptr && gtk_widget_get_mapped(p);
    }));
    GtkWidget* popup = gtk::ComboListWindow(realiser(), *combo);
    auto [list, items] = rows(popup);
    EXPECT_EQ(items, source.items);
    // The list stands below the field, as wide as it.
    const WinInfo field = XWinInfo(Xid(w));
    const std::string popupXid = kvtest::WidgetXid(popup);
    const WinInfo shown = XWinInfo(popupXid);
    EXPECT_EQ(shown.mapState, "IsViewable");
    EXPECT_EQ(shown.x, field.x + 10);
    EXPECT_GE(shown.y, field.y + 40 - 1);
    EXPECT_EQ(shown.width, 200);
    // What the screen shows there is the list above its window: not the
    // window's ground, and each row's text in ink.
    RunFor(std::chrono::milliseconds(300));
    const kvtest::Screenshot parent = TakeScreenshot(w, "combo-parent");
    const std::uint32_t ground = parent.At(300, 20);
    const kvtest::Screenshot shot = TakeScreenArea(shown.x, shown.y, shown.width, shown.height, "combo-list");
    ASSERT_EQ(shot.width, 200);
    const std::size_t area = static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height);
    EXPECT_GT(shot.CountUnlike(ground, 0, 0, shot.width, shot.height, 6), area * 3 / 4) << shot.path;
    for (int i = 0; i < 3; ++i)
    {
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), i);
        GtkAllocation r;
        gtk_widget_get_allocation(GTK_WIDGET(row), &r);
        int rx = 0, ry = 0;
        gtk_widget_translate_coordinates(GTK_WIDGET(row), popup, 0, 0, &rx, &ry);
        EXPECT_GT(shot.CountDark(rx, ry, rx + r.width, ry + r.height), 20u) << "row " << i << " unreadable: " << shot.path;
    }

    // A click on the second row chooses it: the value, the selection and the notices come from the model.
    GtkListBoxRow* beta = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 1);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(beta), &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(beta)), &x, &y);
    Xdotool({"mousemove", "--sync", std::to_string(x + a.x + a.width / 2), std::to_string(y + a.y + a.height / 2)});
    Xdotool({"click", "1"});
    ASSERT_TRUE(RunUntil([&] { return !combo->IsPopUpOpen(); }));
    EXPECT_EQ(combo->StringValue(), "Beta");
    EXPECT_EQ(combo->IndexOfSelectedItem(), 1);
    EXPECT_EQ(heard, (std::vector<std::string>{kComboBoxWillPopUpNotification, kComboBoxSelectionDidChangeNotification,
                                               kComboBoxWillDismissNotification}));
    EXPECT_TRUE(RunUntil([&] { return gtk::ComboListWindow(realiser(), *combo) == nullptr; }));
    EXPECT_EQ(EntryText(*combo), "Beta");

    // Opened again, the list is the source's of now and marks the chosen item;
    // the model's dismissal takes it away, and an empty source shows none.
    source.items = {"One", "Two"};
    combo->PopUp();
    ASSERT_TRUE(RunUntil([&] { return gtk::ComboListWindow(realiser(), *combo) != nullptr; }));
    auto [list2, items2] = rows(gtk::ComboListWindow(realiser(), *combo));
    EXPECT_EQ(items2, source.items);
    GtkListBoxRow* marked = gtk_list_box_get_selected_row(GTK_LIST_BOX(list2));
    EXPECT_TRUE(marked != nullptr && gtk_list_box_row_get_index(marked) == 1);
    combo->Dismiss();
    EXPECT_TRUE(RunUntil([&] { return gtk::ComboListWindow(realiser(), *combo) == nullptr; }));
    source.items.clear();
    combo->PopUp();
    RunFor(std::chrono::milliseconds(200));
    EXPECT_EQ(gtk::ComboListWindow(realiser(), *combo), nullptr);
    combo->Dismiss();
    EXPECT_EQ(heard.size(), 7u);
    for (ObserverToken t : tokens)
        NotificationCenter::Default().RemoveObserver(t);
}

} // namespace
