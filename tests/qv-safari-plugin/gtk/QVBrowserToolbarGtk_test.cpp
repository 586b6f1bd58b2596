// The toolbar as real windows on the X server, over a scratch data folder:
// a browser-like window carrying the toolbar across its top and a narrow
// one carrying the vertical toolbar. Pictures of both are measured where
// the model put each button and the search box; the keyboard alone (xdotool
// keys) walks every control with Tab, opens the login menu from the logins
// button and types into the search box, whose results menu opens; emptying
// the box closes it again.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "GtkFixture.h"
#include <gtk/gtk.h>
#include "ui/gtk/GtkControls.h"
#include "QVBrowserToolbar.h"
#include "QVPasscardsMenu.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "ui/Button.h"
#include "zot-path.h"
#include "zot-utf.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Clock = std::chrono::steady_clock;

/** The X helpers of the display tests, driven from a data-folder fixture. */
struct GtkHarness : kvtest::GtkTest
{
    using GtkTest::realiser;
    using GtkTest::RunFor;
    using GtkTest::RunUntil;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::TakeScreenArea;
    kvtest::Screenshot Shoot(const Window& w, const std::string& name) { return TakeScreenshot(w, name); }
    using GtkTest::TearDown;
    using GtkTest::Xdotool;
    using GtkTest::XPoint;
    void TestBody() override {}
};

/** The shown controls of a toolbar, in reading order (left to right, then top to bottom). */
std::vector<View*> ShownControls(QVBrowserToolbar& toolbar)
{
    std::vector<View*> out;
    for (const auto& v : toolbar.toolbarView()->Subviews())
        if (!v->IsHidden() && dynamic_cast<Control*>(v.get()) != nullptr)
            out.push_back(v.get());
    const bool vertical = toolbar.isVertical();
    std::sort(out.begin(), out.end(), [vertical](View* a, View* b) {
        return vertical ? a->Frame().origin.y > b->Frame().origin.y : a->Frame().origin.x < b->Frame().origin.x;
    });
    return out;
}

/** The commonest colour of a picture: its ground. */
std::uint32_t Ground(const kvtest::Screenshot& shot)
{
    std::map<std::uint32_t, int> colours;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            ++colours[shot.At(x, y)];
    return std::max_element(colours.begin(), colours.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

class ToolbarGtkTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_gtk.SetUp();
        if (HasFatalFailure())
            return;
        g_Settings.SetAndSaveKelvanorTuned(true);
        QVInstallBrowserToolbars();
        QVBrowserConnection::installConnectorWindowSide();
        m_openerBefore = QVBrowserConnection::setOpener([](const std::vector<std::string>&) {});
        for (const char* name : {"Bank", "Bar", "Mail"}) {
            CPasscard login;
            login.m_sMatchURL = login.m_sGotoURL = CStringW(u"https://") + QvUtf8ToUnicode(name) + u".example/";
            login.AddField(u"user", u"alice", QvFieldText, 0);
            CStringW err;
            ASSERT_TRUE(login.StorePasscard(ZotConcatFilePath(m_folder, QvUtf8ToUnicode(name) + u".qvp"), 0, err));
        }
        Refresh();

        m_window = std::make_unique<Window>(Rect(60, 500, 960, 80), kWindowTitled);
        m_window->SetTitle("Browser");
        m_window->SetContentView(std::make_shared<View>(Rect(0, 0, 960, 80)));
        m_toolbar = QVBrowserToolbar::create(m_window.get());
        ASSERT_NE(m_toolbar, nullptr);
        m_toolbar->setBrowserWindow(&m_browser);

        m_side = std::make_unique<Window>(Rect(1080, 100, 200, 420), kWindowTitled);
        m_side->SetTitle("Side");
        m_side->SetContentView(std::make_shared<View>(Rect(0, 0, 200, 420)));
        m_vertical = QVBrowserToolbar::create(m_side.get(), false, false, true);
        ASSERT_NE(m_vertical, nullptr);
        m_vertical->setBrowserWindow(&m_sideBrowser);

        ASSERT_TRUE(m_toolbar->qvIcon()->GetImage()) << "the product icon shows its picture";
        m_gtk.ShowAndWait(*m_side);
        m_gtk.ShowAndWait(*m_window);
        m_window->MakeKeyAndOrderFront();
    }
    void TearDown() override
    {
        m_vertical.reset();
        m_toolbar.reset();
        m_side.reset();
        m_window.reset();
        QVBrowserConnection::setOpener(m_openerBefore);
        QVBrowserConnection::uninstallConnectorWindowSide();
        QVUninstallBrowserToolbars();
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }

    /** Keys pressed with no click first, as a keyboard-only user does. */
    void Keys(std::vector<std::string> keys)
    {
        keys.insert(keys.begin(), {"key", "--delay", "40"});
        m_gtk.Xdotool(keys);
    }
    bool Until(const std::function<bool()>& pred) { return m_gtk.RunUntil(pred, std::chrono::seconds(20)); }

    /** Measures a window's picture where the model put each shown control of its toolbar. */
    void ExpectDrawnWhereModelled(Window& w, QVBrowserToolbar& toolbar, const std::string& name)
    {
        m_gtk.realiser().Sync();
        const kvtest::Screenshot shot = m_gtk.Shoot(w, name);
        ASSERT_EQ(shot.width, int(w.ContentRect().Width())) << shot.path;
        ASSERT_EQ(shot.height, int(w.ContentRect().Height())) << shot.path;
        const std::uint32_t ground = Ground(shot);
        for (View* v : ShownControls(toolbar)) {
            SCOPED_TRACE(name + ": " + v->Identifier());
            const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
            const int x0 = int(r.MinX()), x1 = int(r.MaxX());
            const int y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
            ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= shot.width && y1 <= shot.height) << "outside the window";
            // A picture or text of the control: pixels far from the ground.
            EXPECT_GT(shot.CountUnlike(ground, x0, y0, x1, y1, 60), 20u) << shot.path;
            // What the widget shows fits the place the model gave it: nothing spills onto the next control.
            GtkWidget* widget = platform::ui::gtk::ControlWidget(m_gtk.realiser(), *v);
            ASSERT_NE(widget, nullptr);
            GtkRequisition least{}, natural{};
            gtk_widget_get_preferred_size(widget, &least, &natural);
            EXPECT_LE(least.width, int(std::ceil(r.Width()))) << shot.path;
            if (auto* button = dynamic_cast<Button*>(v); button && r.Width() > 31) {
                EXPECT_GE(r.Width(), button->CellSize().width) << "sized for the title it shows";
            }
        }
        // Nothing is drawn below the toolbar (the window's own ground there).
        const Rect bar = toolbar.toolbarView()->ConvertRectToView(toolbar.toolbarView()->Bounds(), nullptr);
        const int barBottom = shot.height - int(bar.MinY());
        if (barBottom + 4 < shot.height) {
            EXPECT_EQ(shot.CountUnlike(ground, 0, barBottom + 2, shot.width, shot.height, 30), 0u) << shot.path;
        }
    }

    /** The shown search menu, or null. */
    static QVMenu* ShownMenu()
    {
        for (Window* w : App().Windows())
            if (auto* menu = dynamic_cast<QVMenu*>(w); menu && menu->isMenuVisible())
                return menu;
        return nullptr;
    }

    GtkHarness m_gtk;
    std::unique_ptr<Window> m_window, m_side;
    std::shared_ptr<QVBrowserToolbar> m_toolbar, m_vertical;
    QvBrowserWindow m_browser, m_sideBrowser;
    QVBrowserConnection::Opener m_openerBefore;
};

TEST_F(ToolbarGtkTest, BothToolbarsDrawEveryControlWhereTheModelPlacesIt)
{
    // The horizontal toolbar: a row across the top, the search box after the buttons.
    const std::vector<View*> row = ShownControls(*m_toolbar);
    ASSERT_GE(row.size(), 8u);
    EXPECT_EQ(row.front(), m_toolbar->qvIcon());
    EXPECT_EQ(row.back(), m_toolbar->searchField());
    ExpectDrawnWhereModelled(*m_window, *m_toolbar, "horizontal");

    // The vertical one: the search box on top, the buttons stacked under it.
    const std::vector<View*> column = ShownControls(*m_vertical);
    ASSERT_GE(column.size(), 8u);
    EXPECT_EQ(column.front(), m_vertical->searchField());
    ExpectDrawnWhereModelled(*m_side, *m_vertical, "vertical");

    // Closing the window takes its toolbar out of the registry.
    m_side->Close();
    EXPECT_EQ(QVBrowserToolbar::sharedToolbarsForWindows().count(m_side->WindowNumber()), 0u);
    EXPECT_EQ(QVBrowserToolbar::sharedToolbarsForWindows().size(), 1u);
}

TEST_F(ToolbarGtkTest, TabWalksEveryControlInTheOrderShown)
{
    const std::vector<View*> row = ShownControls(*m_toolbar);
    EXPECT_EQ(m_window->KeyViewLoop(), row) << "the key-view loop is the toolbar's controls left to right";
    // On opening, the search box takes the keyboard: typing searches at once.
    auto* fr = dynamic_cast<View*>(m_window->FirstResponder());
    EXPECT_EQ(m_window->FirstResponder(), m_toolbar->searchField()) << (fr ? fr->Identifier() + " " + typeid(*fr).name() : "?");
    const std::size_t start =
        std::find(row.begin(), row.end(), m_toolbar->searchField()) - row.begin();
    for (std::size_t i = 1; i <= row.size(); ++i) {
        Keys({"Tab"});
        View* next = row[(start + i) % row.size()];
        EXPECT_TRUE(Until([&] { return m_window->FirstResponder() == next; }))
            << "tab " << i << " should reach " << next->Identifier();
    }
    Keys({"shift+Tab"});
    EXPECT_TRUE(Until([&] { return m_window->FirstResponder() == row[(start + row.size() - 1) % row.size()]; }));
}

TEST_F(ToolbarGtkTest, TheLoginsButtonOpensTheLoginMenuFromTheKeyboard)
{
    View* logins = m_toolbar->button("loginButton");
    ASSERT_NE(logins, nullptr);
    const std::vector<View*> row = ShownControls(*m_toolbar);
    const auto at = std::find(row.begin(), row.end(), logins) - row.begin();
    const auto from = std::find(row.begin(), row.end(), m_window->FirstResponder()) - row.begin();
    const auto steps = (at - from + long(row.size())) % long(row.size());
    for (long i = 0; i < steps; ++i)
        Keys({"Tab"});
    ASSERT_TRUE(Until([&] { return m_window->FirstResponder() == logins; }));

    // The menu runs its own loop; this runs in it.
    Rect menuFrame;
    kvtest::Screenshot area;
    bool seen = false;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    const TimerId driver = App().Loop().AddTimer(
        std::chrono::milliseconds(50),
        [&] {
            QVMenu* menu = ShownMenu();
            if (menu == nullptr)
                return;
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the login menu was still open";
                menu->hideMenuAndParent(true);
                App().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
                return;
            }
            if (seen || m_gtk.realiser().PaintCount(*menu) == 0)
                return;
            seen = true;
            m_gtk.realiser().Sync();
            menuFrame = menu->Frame();
            const auto topLeft = m_gtk.XPoint(Point{menuFrame.MinX(), menuFrame.MaxY()});
            area = m_gtk.TakeScreenArea(std::stoi(topLeft[0]), std::stoi(topLeft[1]), int(menuFrame.Width()),
                                        int(menuFrame.Height()), "login-menu");
            Keys({"Escape"});
        },
        std::chrono::milliseconds(50), CommonModes());
    Keys({"space"});
    EXPECT_TRUE(Until([&] { return seen && ShownMenu() == nullptr; })) << "the login menu opened and closed";
    App().Loop().CancelTimer(driver);

    // The menu stood under the button, and its rows are inked.
    const Rect button = m_window->ConvertRectToScreen(logins->ConvertRectToView(logins->Bounds(), nullptr));
    EXPECT_NEAR(menuFrame.MaxY(), button.MinY(), 2);
    EXPECT_NEAR(menuFrame.MinX(), button.MinX(), 2);
    ASSERT_EQ(area.width, int(menuFrame.Width())) << area.path;
    EXPECT_GT(area.CountDark(0, 0, area.width, area.height), 50u) << area.path;
}

TEST_F(ToolbarGtkTest, TypingInTheSearchBoxOpensTheResultsMenuAndEmptyingItClosesIt)
{
    ASSERT_EQ(m_window->FirstResponder(), m_toolbar->searchField());
    std::vector<std::string> shown;
    Rect menuFrame;
    kvtest::Screenshot area;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int step = 0;
    const TimerId driver = App().Loop().AddTimer(
        std::chrono::milliseconds(50),
        [&] {
            QVMenu* menu = ShownMenu();
            if (menu != nullptr && Clock::now() > deadline) {
                ADD_FAILURE() << "the results menu was still open at step " << step;
                menu->hideMenuAndParent(true);
                App().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
                return;
            }
            if (step != 0 || menu == nullptr || m_gtk.realiser().PaintCount(*menu) == 0 ||
                m_toolbar->searchField()->StringValue() != "ba")
                return;
            step = 1;
            m_gtk.realiser().Sync();
            // The first character may have opened it: then the later one's results show.
            const QVMenuSplitView& view = menu->splitView();
            const Menu& entries =
                view.showingSearchResults() && view.searchResults() ? *view.searchResults() : view.nativeMenu();
            for (const auto& item : entries.Items())
                shown.push_back(item->Title());
            menuFrame = menu->Frame();
            const auto topLeft = m_gtk.XPoint(Point{menuFrame.MinX(), menuFrame.MaxY()});
            area = m_gtk.TakeScreenArea(std::stoi(topLeft[0]), std::stoi(topLeft[1]), int(menuFrame.Width()),
                                        int(menuFrame.Height()), "search-menu");
            Keys({"BackSpace", "BackSpace"});
        },
        std::chrono::milliseconds(50), CommonModes());
    m_gtk.Xdotool({"type", "--delay", "30", "ba"});
    EXPECT_TRUE(Until([&] { return step == 1 && ShownMenu() == nullptr; })) << "the results menu opened and closed";
    App().Loop().CancelTimer(driver);
    EXPECT_EQ(m_toolbar->searchField()->StringValue(), "");
    EXPECT_EQ(m_toolbar->searchMenu(), nullptr);

    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Bank");
    EXPECT_EQ(shown[1], "Bar");
    EXPECT_EQ(shown.back(), "Search 'ba' in eBay") << "the results are those of the whole text";
    // The results stand under the search box.
    const View* field = m_toolbar->searchField();
    const Rect box = m_window->ConvertRectToScreen(field->ConvertRectToView(field->Bounds(), nullptr));
    EXPECT_NEAR(menuFrame.MaxY(), box.MinY(), 2);
    ASSERT_EQ(area.width, int(menuFrame.Width())) << area.path;
    EXPECT_GT(area.CountDark(0, 0, area.width, area.height), 50u) << area.path;
}

} // namespace
