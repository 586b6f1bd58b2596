// The login menu as real windows on the X server, over a scratch data
// folder: xdotool clicks a test window's login button, which opens the menu
// under it; the pointer moves onto a login and clicks it, or the arrow keys
// move onto one and Return chooses it. The menu closes,
// and the recording embedding object gets the login's run request a quarter
// of a second later. A picture of the screen where the menu should stand is
// checked for the menu's size and its inked rows there.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "GtkFixture.h"
#include "browser-ui/LoginMenuFixture.h"
#include "ui/Button.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Clock = std::chrono::steady_clock;

/** The X helpers of the display tests, driven from a data-folder fixture. */
struct GtkHarness : kvtest::GtkTest
{
    using GtkTest::realiser;
    using GtkTest::RunUntil;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::StartXdotool;
    using GtkTest::TakeScreenArea;
    using GtkTest::TearDown;
    using GtkTest::XPoint;
    using GtkTest::Xid;
    using GtkTest::XWinInfo;
    // googletest declares TestBody as pure virtual, so a harness that is held as a member and
    // never run as a test still needs an empty one before an object of it can be made.
    void TestBody() override {}
};

// Derives from the data-folder fixture and holds the display fixture as a member, so googletest
// calls SetUp and TearDown only for the outer one and this class must pass them on to m_gtk. In a
// test, xdotool clicks m_button, m_opener's action opens the menu and blocks in it, and a timer
// started by the test works the menu from inside that loop. Once the menu closes the action
// records m_closedAt, and m_embed later hears the request.
class LoginMenuGtkTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failed base SetUp comes
        // back here as if it had worked; without the check the display would be started over a
        // broken data folder.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_gtk.SetUp();
        if (HasFatalFailure())
            return;
        // Five empty files are enough, because the tests look at names and not at contents. The
        // two under Shops share one folder entry, so the main panel has four rows rather than
        // five.
        for (const char* name : {"Bank.qvp", "Mail.qvp", "Forum.qvp", "Shops/Books.qvp", "Shops/Music.qvp"}) {
            const std::filesystem::path path = Path(std::string("data/") + name);
            std::filesystem::create_directories(path.parent_path());
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0) << path;
            ::close(fd);
        }
        Refresh();

        m_window = std::make_unique<Window>(Rect(150, 250, 500, 360), kWindowTitled);
        m_window->SetTitle("Browser");
        auto content = std::make_shared<View>(Rect(0, 0, 500, 360));
        m_button = Button::Push("Logins", &m_opener, "openLogins:");
        m_button->SetFrame(Rect(20, 310, 90, 30));
        content->AddSubview(m_button);
        m_window->SetContentView(content);
        // The show call returns only when the menu has closed, so the time taken after it is the
        // moment of closing. While the menu is up, the test's own wait is stuck beneath this
        // action and only loop timers and events run.
        m_opener.SetAction("openLogins:", [this](Responder*) {
            ++m_opened;
            QVPasscardsMenu::showPasscardsMenuWithView(m_button.get(), QV_OBJ_MODE_DEF);
            m_closedAt = Clock::now();
        });
        // This and the three calls below hand out addresses of fixture members. TearDown has to
        // take them back before the fixture is destroyed.
        m_toolbars.window = m_window.get();
        QVBrowserConnection::setToolbarDirectory(&m_toolbars);
        QVBrowserConnection::installConnectorWindowSide();
        QvSetBrowserEmbedProxy(&m_embed);
        m_gtk.ShowAndWait(*m_window);
    }
    void TearDown() override
    {
        // Waits for each xdotool process, so that none is left to send a click or key into a
        // display that is being taken down.
        for (ChildProcess& child : m_children) {
            ExitStatus status;
            std::string error;
            child.Wait(status, error);
        }
        m_children.clear();
        QvSetBrowserEmbedProxy(nullptr);
        QVBrowserConnection::uninstallConnectorWindowSide();
        QVBrowserConnection::setToolbarDirectory(nullptr);
        // The window goes while the display is still up; m_gtk is torn down only afterwards.
        m_window.reset();
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }

    /** The login menu on screen, or null. */
    static QVMenu* ShownMenu()
    {
        // The application's list also holds the plain browser window, which the cast filters out,
        // and menus that are hidden, which isMenuVisible filters out.
        for (Window* w : App().Windows())
            if (auto* menu = dynamic_cast<QVMenu*>(w); menu && menu->isMenuVisible())
                return menu;
        return nullptr;
    }
    /** The main panel's entry with the title. */
    static std::shared_ptr<QVMenuItem> Entry(QVMenu& menu, const std::string& title)
    {
        // The first entry with the title wins. The result is null when no title matches, so
        // callers check it before use.
        for (const auto& item : menu.splitView().nativeMenu().Items())
            if (item->Title() == title)
                return std::dynamic_pointer_cast<QVMenuItem>(item);
        return nullptr;
    }
    /** An entry's rectangle in the menu window's coordinates. */
    static Rect InWindow(QVMenuItem& item) { return item.menuView()->ConvertRectToView(item.positionRect(), nullptr); }

    GtkHarness m_gtk;
    kvtest::RecordingEmbed m_embed;
    kvtest::TestToolbars m_toolbars;
    Responder m_opener;
    std::unique_ptr<Window> m_window;
    std::shared_ptr<Button> m_button;
    std::vector<ChildProcess> m_children;
    int m_opened = 0;
    // Stays at the default time point until the menu has closed once; the tests wait for it to
    // differ from that value.
    Clock::time_point m_closedAt;
};

TEST_F(LoginMenuGtkTest, ALoginChosenWithThePointerRunsAfterTheMenuCloses)
{
    const Rect buttonOnScreen = m_window->ConvertRectToScreen(m_button->Frame());
    kvtest::Screenshot area;
    // The frame and the rows are copied out while the menu is open, because the checks on them run
    // after it has closed.
    Rect menuFrame;
    std::vector<Rect> rows;
    int step = 0;
    // Ten seconds shorter than the wait for the close below, so a stuck menu is reported and
    // closed by the timer before the wait gives up.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Runs inside the menu's own loop as well as the test's.
    const TimerId driver = App().Loop().AddTimer(
        std::chrono::milliseconds(50),
        [&] {
            // Looked up afresh on every turn: the timer starts before the button is clicked, so
            // the first turns find no menu.
            QVMenu* menu = ShownMenu();
            if (Clock::now() > deadline && menu != nullptr) {
                ADD_FAILURE() << "the menu's loop was still running at step " << step;
                // Hiding the menu is followed by a posted event, which gives a loop that sits
                // waiting for events something to wake up for.
                menu->hideMenuAndParent(true);
                App().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
                return;
            }
            // The work is done once, and only after the first paint; a picture taken earlier could
            // show the screen without the menu's rows.
            if (step != 0 || menu == nullptr || m_gtk.realiser().PaintCount(*menu) == 0)
                return;
            m_gtk.realiser().Sync();
            menuFrame = menu->Frame();
            for (const auto& item : menu->splitView().nativeMenu().Items())
                rows.push_back(InWindow(*std::dynamic_pointer_cast<QVMenuItem>(item)));
            // What the screen shows where the menu should be: under the button, from its left edge.
            const auto topLeft = m_gtk.XPoint(Point{buttonOnScreen.MinX(), buttonOnScreen.MinY()});
            // The place is worked out from the button and not from the menu's own frame, so a menu
            // that opened elsewhere would leave the wrong pixels in this picture. It is also taken
            // before the pointer is sent to a row, while no row is highlighted by it.
            area = m_gtk.TakeScreenArea(std::stoi(topLeft[0]), std::stoi(topLeft[1]), int(menuFrame.Width()),
                                        int(menuFrame.Height()), "menu-under-button");
            const std::shared_ptr<QVMenuItem> mail = Entry(*menu, "Mail");
            ASSERT_TRUE(mail);
            const Rect r = menu->ConvertRectToScreen(InWindow(*mail));
            const auto xy = m_gtk.XPoint(Point{r.MidX(), r.MidY()});
            // Started without waiting, since this callback runs inside the menu's loop and that
            // loop must go on to receive the movement and the click. The 0.3 s pause lets the menu
            // react to the pointer before the button is pressed.
            m_children.push_back(m_gtk.StartXdotool({"mousemove", xy[0], xy[1], "sleep", "0.3", "click", "1"}));
            ++step;
        },
        std::chrono::milliseconds(50), CommonModes());

    // The button's middle in window coordinates: 20 + 90 / 2 = 65 across and 310 + 30 / 2 = 325
    // up, which XPoint turns into X screen coordinates.
    const auto button = m_gtk.XPoint(*m_window, Point{m_button->Frame().MidX(), m_button->Frame().MidY()});
    m_children.push_back(m_gtk.StartXdotool({"mousemove", button[0], button[1], "sleep", "0.2", "click", "1"}));
    ASSERT_TRUE(m_gtk.RunUntil([&] { return m_closedAt != Clock::time_point(); }, std::chrono::seconds(40)));
    EXPECT_EQ(m_opened, 1);
    EXPECT_EQ(ShownMenu(), nullptr);
    EXPECT_TRUE(m_embed.calls.empty()) << "the login runs after the close, not in it";
    ASSERT_TRUE(m_gtk.RunUntil([&] { return !m_embed.calls.empty(); }));
    // Measured when the request is seen, so it can be longer than the real delay but not shorter.
    // The bound is 240 ms and not 250 to leave a little room for when the two clocks were started.
    const auto ranAfter = Clock::now() - m_closedAt;
    // The callback refers to this function's local variables, so the timer has to be cancelled
    // before they go.
    App().Loop().CancelTimer(driver);
    EXPECT_GE(ranAfter, std::chrono::milliseconds(240));

    ASSERT_EQ(m_embed.calls.size(), 1u);
    const kvtest::RecordingEmbed::Call& call = m_embed.calls[0];
    EXPECT_EQ(call.method, "runPasscard");
    EXPECT_EQ(QvEmbedString(call.request, kQvEmbedObjectFullName), u"Mail");
    EXPECT_TRUE(QvEmbedBool(call.request, kQvEmbedSubmit)) << "chosen without Command: fill and submit";
    // Compared by address: the request must name the browser window that the toolbar directory
    // gave, not just some window.
    EXPECT_EQ(QvEmbedWindow(call.request, kQvEmbedBrowserWindow), &m_toolbars.browser);
    EXPECT_EQ(m_toolbars.exits, 1);

    // The menu stood under the button, its top edge at the button's bottom.
    EXPECT_NEAR(menuFrame.MaxY(), buttonOnScreen.MinY(), 2);
    // The vertical axis points up here, so the menu's top is its MaxY and the button's bottom is
    // its MinY.
    EXPECT_NEAR(menuFrame.MinX(), buttonOnScreen.MinX(), 2);
    // The sizes must agree before the rows are looked up, because the row positions below are
    // computed from the frame and used as pixel positions in the picture.
    ASSERT_EQ(area.width, int(menuFrame.Width())) << area.path;
    ASSERT_EQ(area.height, int(menuFrame.Height())) << area.path;
    // Every entry of the main panel is inked at its row there: Shops, Bank, Forum, Mail.
    ASSERT_EQ(rows.size(), 4u);
    for (const Rect& row : rows) {
        SCOPED_TRACE(row.MinY());
        // Turns heights measured from the bottom into picture rows counted from the top. In a menu
        // 100 high, a row from 70 to 90 covers picture rows 10 to 30.
        const int top = int(menuFrame.Height() - row.MaxY()), bottom = int(menuFrame.Height() - row.MinY());
        EXPECT_GT(area.CountDark(int(row.MinX()), top, int(row.MaxX()), bottom), 20u) << area.path;
    }
    EXPECT_GE(area.Colours(), 3u) << area.path;
}

} // namespace

namespace {

TEST_F(LoginMenuGtkTest, ALoginChosenWithTheKeysRunsAfterTheMenuCloses)
{
    // Filled only when the timer has seen Bank selected, so that the check after the close can
    // tell a key-driven choice from a menu that closed for another reason.
    std::string before;
    int step = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    const TimerId driver = App().Loop().AddTimer(
        std::chrono::milliseconds(50),
        [&] {
            QVMenu* menu = ShownMenu();
            if (menu == nullptr)
                return;
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the menu's loop was still running at step " << step;
                menu->hideMenuAndParent(true);
                App().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
                return;
            }
            // Empty while no entry is selected, hence the null check before its title is read
            // below.
            const auto& active = menu->splitView().activeItem();
            // Keys from xdotool go to whichever window has the keyboard, so being painted is not
            // enough; before the menu is the key window they would land elsewhere.
            if (step == 0 && m_gtk.realiser().PaintCount(*menu) > 0 && menu->IsKeyWindow()) {
                // Shops, then Bank.
                m_children.push_back(m_gtk.StartXdotool({"key", "--delay", "150", "Down", "Down"}));
                ++step;
            } else if (step == 1 && active && active->Title() == "Bank") {
                // Return is sent only after the selection is seen on Bank. The two Down presses
                // come 150 ms apart and the timer turns every 50 ms, so several turns may pass
                // with nothing or Shops selected, and an earlier Return would act on that.
                before = "Bank";
                m_children.push_back(m_gtk.StartXdotool({"key", "Return"}));
                ++step;
            }
        },
        std::chrono::milliseconds(50), CommonModes());

    const auto button = m_gtk.XPoint(*m_window, Point{m_button->Frame().MidX(), m_button->Frame().MidY()});
    // The click leaves the pointer resting on the button, above the menu, so the selection is
    // moved by the keys and not by hovering.
    m_children.push_back(m_gtk.StartXdotool({"mousemove", button[0], button[1], "sleep", "0.2", "click", "1"}));
    ASSERT_TRUE(m_gtk.RunUntil([&] { return m_closedAt != Clock::time_point(); }, std::chrono::seconds(40)));
    EXPECT_EQ(before, "Bank") << "the keys moved the selection onto the login";
    EXPECT_TRUE(m_embed.calls.empty()) << "the login runs after the close, not in it";
    ASSERT_TRUE(m_gtk.RunUntil([&] { return !m_embed.calls.empty(); }));
    EXPECT_GE(Clock::now() - m_closedAt, std::chrono::milliseconds(240));
    App().Loop().CancelTimer(driver);
    ASSERT_EQ(m_embed.calls.size(), 1u);
    EXPECT_EQ(m_embed.calls[0].method, "runPasscard");
    EXPECT_EQ(QvEmbedString(m_embed.calls[0].request, kQvEmbedObjectFullName), u"Bank");
    EXPECT_TRUE(QvEmbedBool(m_embed.calls[0].request, kQvEmbedSubmit));
}

} // namespace
