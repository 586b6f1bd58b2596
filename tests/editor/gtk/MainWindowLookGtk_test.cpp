// The main window's looks on the GTK realisation, measured on screen: at its
// width of 850 pixels the login view's toolbar, which holds more buttons than
// fit with their labels, keeps the window at 850 pixels and shows every
// button and segment inside it with its picture, at the default text scale
// and at one and a half; the login's title reads white on the header's band
// and its address reads dark on the light ground below it; in the login,
// identity, contact, bookmark and home views a menu of the menu bar opens
// with its entries' text, or, with no entry to show, opens nothing instead
// of a blank box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "LayoutChecks.h"
#include "LoginWindowFixture.h"
#include "ui/Toolbar.h"
#include "ui/gtk/GtkControls.h"

namespace {

using namespace kvtest::editor;

class MainWindowLookGtkTest : public LoginWindowTest
{
protected:
    /** The window at 850 pixels, showing a login of the data folder; an online account adds Sync to the toolbar. */
    CQvPasscardViewPane& OpenLogin()
    {
        MakeLogin();
        CStringW err;
        EXPECT_TRUE(g_Settings.CreateQVOPasscard(u"alice", CStringW(), u"pw", err)) << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        Open();
        Win().SetContentSize({850, Win().ContentView()->Frame().Height()});
        // Wholly on the screen, the menu bar and the toolbar above the content too.
        const Rect screen = app().Screens().front().visibleFrame;
        Win().SetFrameTopLeftPoint({screen.MinX() + 20, screen.MaxY() - 80});
        m_editor->ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
        Settle();
        RunFor(std::chrono::milliseconds(300));
        return Logins();
    }
    /** Pixels of a rectangle of the shot in a colour that is plainly green or plainly blue. */
    static std::size_t CountColoured(const kvtest::Screenshot& shot, int x0, int y0, int x1, int y1)
    {
        std::size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t c = shot.At(x, y);
                const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
                n += (g > r + 60 && g > b + 30) || (b > r + 60 && b > g + 30);
            }
        return n;
    }
    /** Pixels of a rectangle of the shot unlike the ground colour: a picture or text drawn there. */
    static std::size_t Ink(const kvtest::Screenshot& shot, const PlacedControl& r, std::uint32_t ground)
    {
        std::size_t n = 0;
        for (int y = std::max(0, int(r.y0)); y < std::min(shot.height, int(r.y1)); ++y)
            for (int x = std::max(0, int(r.x0)); x < std::min(shot.width, int(r.x1)); ++x)
                n += Unlike(shot.At(x, y), ground);
        return n;
    }
    /** Pixels that differ between the shots (as Differing counts) and are dark in the second: text drawn. */
    static std::size_t DarkWhereChanged(const kvtest::Screenshot& a, const kvtest::Screenshot& b)
    {
        if (a.width != b.width || a.height != b.height)
            return 0;
        std::size_t n = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                n += Unlike(a.At(x, y), b.At(x, y)) && Luminance(b.At(x, y)) < 0.25;
        return n;
    }
    static bool Unlike(std::uint32_t p, std::uint32_t q)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)) > 40)
                return true;
        return false;
    }
    /**
     * Pixels of two shots of one size that differ by more than 40 in a channel:
     * a menu's box over the window, not the slight shade the window's
     * buttons take while a menu holds the pointer.
     */
    static std::size_t Differing(const kvtest::Screenshot& a, const kvtest::Screenshot& b)
    {
        if (a.width != b.width || a.height != b.height)
            return std::size_t(-1);
        std::size_t n = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                n += Unlike(a.At(x, y), b.At(x, y));
        return n;
    }
};

/**
 * Where the toolbar's buttons and its groups' segments stand in the window,
 * each with the inside of its frame (4 pixels in, clear of its border), and
 * a point of the bar's own ground (the middle of its flexible space).
 */
std::vector<PlacedControl> ToolbarButtons(GtkWidget* bar, int& groundX, int& groundY)
{
    std::vector<PlacedControl> out;
    auto add = [&](GtkWidget* w, const std::string& what) {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), 0, 0, &x, &y);
        if (!gtk_widget_get_mapped(w))
            x = y = -10000; // not on the screen: fails as outside the window
        out.push_back({what, x + 4.0, y + 4.0, x + gtk_widget_get_allocated_width(w) - 4.0,
                       y + gtk_widget_get_allocated_height(w) - 4.0});
    };
    for (int i = 0, n = gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)); i < n; ++i) {
        GtkToolItem* tool = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i);
        if (GTK_IS_TOOL_BUTTON(tool)) {
            const gchar* label = gtk_tool_button_get_label(GTK_TOOL_BUTTON(tool));
            add(GTK_WIDGET(tool), label != nullptr ? label : "a button");
        } else if (gtk_tool_item_get_expand(tool)) {
            int x = 0, y = 0;
            gtk_widget_translate_coordinates(GTK_WIDGET(tool), gtk_widget_get_toplevel(bar), 0, 0, &x, &y);
            groundX = x + gtk_widget_get_allocated_width(GTK_WIDGET(tool)) / 2;
            groundY = y + gtk_widget_get_allocated_height(GTK_WIDGET(tool)) / 2;
        } else if (GtkWidget* row = gtk_bin_get_child(GTK_BIN(tool)); row != nullptr && GTK_IS_BOX(row)) {
            GList* segments = gtk_container_get_children(GTK_CONTAINER(row));
            for (GList* l = segments; l != nullptr; l = l->next)
                if (GTK_IS_TOGGLE_BUTTON(l->data))
                    add(GTK_WIDGET(l->data), atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(l->data))));
            g_list_free(segments);
        }
    }
    return out;
}

// Run at either text scale (the second in a child of its own): the labels
// give way, never a command and never the window's width.
TEST_F(MainWindowLookGtkTest, TheLoginViewKeepsTheWindowAt850AndItsToolbarShowsThePictures)
{
    OpenLogin();
    ASSERT_EQ(m_editor->GetRightPane(), m_editor->LoginEditor());
    EXPECT_EQ(Win().ContentView()->Frame().Width(), 850) << "the toolbar widened the window";
    EXPECT_EQ(XWinInfo(Xid(Win())).width, 850) << "the X window is wider than the model's";
    const std::shared_ptr<Toolbar> toolbar = Win().GetToolbar();
    ASSERT_TRUE(toolbar);
    ASSERT_NE(toolbar->ItemWithIdentifier("33020"), nullptr) << "the toolbar has its Sync button";
    EXPECT_EQ(toolbar->VisibleItems().size(), toolbar->Items().size()) << "an item was left out of the toolbar";

    // The toolbar stands above the content: the top of the window's shot.
    const kvtest::Screenshot shot = TakeScreenshot(Win(), "login-toolbar");
    const int contentTop = shot.height - int(Win().ContentView()->Frame().Height());
    ASSERT_GT(contentTop, 20) << "no toolbar above the content";
    // Save's blue disk and Go To's green disc, Login's blue person.
    EXPECT_GT(CountColoured(shot, 0, 0, shot.width, contentTop), 150u)
        << "the toolbar's buttons show no pictures (" << shot.path << ")";

    // Each button and segment inside the window, apart from the others, with a picture inside its frame.
    GtkWidget* bar = platform::ui::gtk::ToolbarWidget(realiser(), Win());
    ASSERT_NE(bar, nullptr);
    int groundX = -1, groundY = -1;
    const std::vector<PlacedControl> buttons = ToolbarButtons(bar, groundX, groundY);
    ASSERT_GE(groundX, 0) << "the toolbar has no flexible space";
    // Logins, Identities, Safenotes; Sync, Logoff, Login, Go Fill, Go To, E-Mail, Save.
    ASSERT_GE(buttons.size(), 10u);
    EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), [](const PlacedControl& b) { return b.what == "Sync"; }))
        << "the Sync button shows as a button";
    ExpectNoneOverlap(buttons);
    const std::uint32_t ground = shot.At(groundX, groundY);
    for (const PlacedControl& b : buttons) {
        SCOPED_TRACE(b.what);
        EXPECT_GE(b.x0, 0);
        EXPECT_LE(b.x1, 850) << "the button ends outside the window";
        EXPECT_LE(b.y1, contentTop) << "the button stands over the content";
        EXPECT_GT(Ink(shot, b, ground), 40u) << "nothing drawn inside the button (" << shot.path << ")";
    }
}

TEST_F(MainWindowLookGtkTest, TheToolbarKeepsTheWindowAt850AtATextScaleOfOneAndAHalf)
{
    if (AtTextScaleOneAndAHalf())
        return; // the child itself
    RunAtTextScaleOneAndAHalf("MainWindowLookGtkTest.TheLoginViewKeepsTheWindowAt850AndItsToolbarShowsThePictures");
}

TEST_F(MainWindowLookGtkTest, TheLoginsTitleAndAddressEachReadOnTheirGround)
{
    CQvPasscardViewPane& pane = OpenLogin();
    const kvtest::Screenshot shot = TakeScreenshot(Win(), "login-header");
    const int contentTop = shot.height - int(Win().ContentView()->Frame().Height());
    // The header's band: the darkest row of the document area's top; white there keeps 4.5:1.
    const int x = 700; // right of the title's text, left of the pane's buttons
    double worstTitle = 100;
    for (int y = contentTop + 4; y < contentTop + 30; ++y)
        worstTitle = std::min(worstTitle, Contrast(0xFFFFFF, shot.At(x, y)));
    EXPECT_GE(worstTitle, 4.5) << "white title on the band (" << shot.path << ")";
    // The address below the band: its dark text on the light ground.
    CQvPasscardViewPane::CFieldInfo* url = nullptr;
    for (const auto& row : pane.UrlRows())
        if (row->m_sId == u"PRESENTURL$")
            url = row.get();
    ASSERT_NE(url, nullptr) << "the login shows its address";
    ASSERT_NE(url->m_pEdit, nullptr);
    const Rect r = InWindow(url->m_pEdit);
    const int y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
    std::uint32_t darkest = 0xFFFFFF, lightest = 0;
    for (int y = y0; y < y1; ++y)
        for (int px = int(r.MinX()); px < int(r.MaxX()); ++px) {
            const std::uint32_t c = shot.At(px, y);
            if (Luminance(c) < Luminance(darkest))
                darkest = c;
            if (Luminance(c) > Luminance(lightest))
                lightest = c;
        }
    EXPECT_GE(Contrast(darkest, lightest), 4.5) << "the address's text on its ground (" << shot.path << ")";
    EXPECT_GT(Luminance(lightest), 0.8) << "the address stands on a light ground";
}

TEST_F(MainWindowLookGtkTest, AMenuOfTheBarOpensWithItsEntriesTextOrNotAtAllInEveryView)
{
    CStringW err;
    const CQvObjectName identity(u"Anne Park", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    const CQvObjectName contact(u"Ben Roe", QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT);
    const CQvObjectName bookmark(u"news", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK);
    for (const CQvObjectName* person : {&identity, &contact})
        ASSERT_TRUE(g_Settings.CreateNewIdentity(*person, u"anne@example.com", u"United States", u"0", false, true,
                                                 nullptr, err))
            << Utf8Of(err);
    ASSERT_TRUE(g_Settings.CreateNewPasscard(bookmark, g_Settings.GetRootUserDataDir(), u"https://example.net/news",
                                             CStringW(), CStringW(), CStringW(), true, false, CStringW(), err))
        << Utf8Of(err);
    OpenLogin();
    const std::map<std::string, Item> views = {{"login", Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100))},
                                               {"identity", Item(identity)},
                                               {"contact", Item(contact)},
                                               {"bookmark", Item(bookmark)},
                                               {"home", Item::Home()}};
    Menu* menu = app().MainMenu();
    ASSERT_NE(menu, nullptr);
    struct Case
    {
        const char* view;
        const char* title;
        bool entries;
    };
    // Help has no entry of its own, nor Action on the home page; an empty
    // menu opens nothing rather than a blank box.
    const Case cases[] = {
        {"login", "Action", true},    {"login", "Help", false},    {"identity", "Action", true},
        {"identity", "Help", false},  {"contact", "Action", true}, {"contact", "Help", false},
        {"bookmark", "Action", true}, {"bookmark", "Help", false}, {"home", "Action", false},
        {"home", "Help", false},      {"login", "Action", true},
    };
    std::string shown = "login";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + c.title);
        if (shown != c.view) {
            m_editor->ShowItem(views.at(c.view));
            Settle();
            shown = c.view;
            // A contact is an identity of its own kind, a bookmark a login of its own.
            const std::string view = c.view;
            if (view == "identity" || view == "contact")
                ASSERT_EQ(m_editor->GetRightPane(), m_editor->IdentityEditor());
            else if (view == "login" || view == "bookmark")
                ASSERT_EQ(m_editor->GetRightPane(), m_editor->LoginEditor());
            EXPECT_EQ(XWinInfo(Xid(Win())).width, 850) << "the view's toolbar widened the window";
        }
        MenuItem* item = menu->ItemWithTitle(c.title);
        ASSERT_NE(item, nullptr);
        const std::optional<Rect> frame = realiser().MenuBarItemFrame(*item);
        ASSERT_TRUE(frame.has_value()) << "the menu bar is not on screen";
        ASSERT_GE(frame->MinY(), 0) << "the menu's title lies above the screen";
        // What lies under the title: the toolbar and the document area.
        const int x = int(frame->MinX()), y = int(frame->MaxY()) + 2;
        // The pointer on the title first, so that no button under it changes with its leaving.
        Xdotool({"mousemove", std::to_string(x + int(frame->Width()) / 2), std::to_string(int(frame->MidY()))});
        RunFor(std::chrono::milliseconds(300));
        realiser().Sync();
        const kvtest::Screenshot before = TakeScreenArea(x, y, 160, 200, std::string("before-") + c.view + "-" + c.title);
        Xdotool({"click", "1"});
        RunFor(std::chrono::milliseconds(600));
        realiser().Sync();
        const kvtest::Screenshot after = TakeScreenArea(x, y, 160, 200, std::string("after-") + c.view + "-" + c.title);
        Xdotool({"key", "Escape"});
        RunFor(std::chrono::milliseconds(300));
        // A box that opened holds its entries' dark text, never white alone.
        const std::size_t changed = Differing(before, after);
        const std::size_t text = DarkWhereChanged(before, after);
        if (c.entries) {
            EXPECT_GT(changed, 500u) << "the menu did not open (" << after.path << ")";
            EXPECT_GT(text, 100u) << "the menu opened without its entries' text (" << after.path << ")";
        } else {
            EXPECT_EQ(changed, 0u) << "an empty box opened (" << after.path << ")";
        }
    }
}

} // namespace
