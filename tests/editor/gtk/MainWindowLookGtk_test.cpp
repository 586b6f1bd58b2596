// The main window's looks on the GTK realisation, measured on screen: at its
// width of 850 pixels the login view's toolbar, which holds more buttons than
// fit with their labels, keeps the window at 850 pixels and shows the
// buttons' pictures; the login's title reads white on the header's band and
// its address reads dark on the light ground below it; in the login,
// identity and home views a menu of the menu bar opens with its entries'
// text, or, with no entry to show, opens nothing instead of a blank box.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "LoginWindowFixture.h"

namespace {

using namespace kvtest::editor;

double Luminance(std::uint32_t rgb)
{
    auto channel = [](std::uint32_t v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16 & 0xFF) + 0.7152 * channel(rgb >> 8 & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

double Contrast(std::uint32_t a, std::uint32_t b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class MainWindowLookGtkTest : public LoginWindowTest
{
protected:
    /** The window at 850 pixels, showing a login of the data folder. */
    CQvPasscardViewPane& OpenLogin()
    {
        MakeLogin();
        Open();
        Win().SetContentSize({850, Win().ContentView()->Frame().Height()});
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

TEST_F(MainWindowLookGtkTest, TheLoginViewKeepsTheWindowAt850AndItsToolbarShowsThePictures)
{
    OpenLogin();
    ASSERT_EQ(m_editor->GetRightPane(), m_editor->LoginEditor());
    EXPECT_EQ(Win().ContentView()->Frame().Width(), 850) << "the toolbar widened the window";
    EXPECT_EQ(XWinInfo(Xid(Win())).width, 850) << "the X window is wider than the model's";

    // The toolbar stands above the content: the top of the window's shot.
    const kvtest::Screenshot shot = TakeScreenshot(Win(), "login-toolbar");
    const int contentTop = shot.height - int(Win().ContentView()->Frame().Height());
    ASSERT_GT(contentTop, 20) << "no toolbar above the content";
    // Save's blue disk and Go To's green disc, Login's blue person.
    EXPECT_GT(CountColoured(shot, 0, 0, shot.width, contentTop), 150u)
        << "the toolbar's buttons show no pictures (" << shot.path << ")";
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
    ASSERT_TRUE(g_Settings.CreateNewIdentity(identity, u"anne@example.com", u"United States", u"0", false, true,
                                             nullptr, err))
        << Utf8Of(err);
    OpenLogin();
    // The menu bar on the screen, where a pointer reaches its titles.
    const Rect screen = app().Screens().front().visibleFrame;
    Win().SetFrameTopLeftPoint({screen.MinX() + 20, screen.MaxY() - 80});
    Settle();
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
        {"login", "Action", true},     {"login", "Help", false}, {"identity", "Action", true},
        {"identity", "Help", false},   {"home", "Action", false}, {"home", "Help", false},
        {"login", "Action", true},
    };
    std::string shown = "login";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + c.title);
        if (shown != c.view) {
            if (std::string(c.view) == "home")
                m_editor->ShowItem(Item::Home());
            else if (std::string(c.view) == "identity")
                m_editor->ShowItem(Item(identity));
            else
                m_editor->ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
            Settle();
            shown = c.view;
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
