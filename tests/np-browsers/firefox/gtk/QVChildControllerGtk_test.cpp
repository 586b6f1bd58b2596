// The toolbar's child window as a real window on the X server, placed over
// a stand-in Firefox window of the UI layer ("ToolbarWindow" with an
// "NSView" content view) from geometry reports in the add-on's coordinates
// (y down from the first screen's top). The X server's own geometry of the
// child window is the strip the report names; a picture of the screen
// there shows the toolbar's controls, and below it the browser's page;
// reports one point off or of no width take it off the screen. With the
// toolbar's window key the browser window reads as key, Tab walks every
// control of the toolbar, and Ctrl with a letter reaches the browser.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FFPluginLog.h"
#include "GtkFixture.h"
#include "QVBrowserConnection.h"
#include "QVBrowserToolbar.h"
#include "QVChildController.h"
#include "QVFirefoxEmbed.h"
#include "QvFirefoxPlugin.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "ui/Control.h"
#include "ui/Event.h"
#include "ui/Graphics.h"

using namespace platform;
using namespace platform::ui;

namespace {

struct ToolbarHarness : kvtest::GtkTest
{
    using GtkTest::realiser;
    using GtkTest::RunFor;
    using GtkTest::RunUntil;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::TakeScreenArea;
    using GtkTest::TearDown;
    using GtkTest::Xdotool;
    using GtkTest::XPoint;
    using GtkTest::Xid;
    using GtkTest::XWinInfo;
    using GtkTest::XProp;
    void TestBody() override {}
};

/** The browser's page: one flat colour, and the keys that reach it. */
class Page : public View
{
public:
    explicit Page(const Rect& frame) : View(frame) {}
    bool AcceptsFirstResponder() override { return true; }
    void KeyDown(const Event& e) override { keys.push_back(e.characters); }
    void DrawRect(const Rect&) override
    {
        GraphicsContext::Current()->SetFillColor(Color::FromRgb(kPageColour));
        BezierPath::FillRect(Bounds());
    }
    static constexpr std::uint32_t kPageColour = 0x3366CC;
    std::vector<std::string> keys;
};

class ChildControllerGtkTest : public kvtest::SettingsHubTest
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
        ASSERT_TRUE(initQvFirefoxEmbed());
        ASSERT_FALSE(App().Screens().empty());
        m_screenHeight = App().Screens().front().frame.Height();

        m_firefox = std::make_unique<Window>(Rect(120, 160, 980, 420), kWindowTitled);
        m_firefox->SetTitle("Firefox");
        m_firefox->SetClassName("ToolbarWindow");
        m_page = std::make_shared<Page>(m_firefox->ContentView()->Bounds());
        m_firefox->ContentView()->AddSubview(m_page);
        m_gtk.ShowAndWait(*m_firefox);
        m_firefox->MakeKeyAndOrderFront();
        m_firefox->MakeFirstResponder(m_page.get());
        m_contents = getViewScreenRect(m_firefox->ContentView());
    }
    void TearDown() override
    {
        QVChildController::deinitControllers();
        releaseQvFirefoxEmbed();
        m_firefox.reset();
        QVBrowserConnection::setOpener(m_openerBefore);
        QVBrowserConnection::uninstallConnectorWindowSide();
        QVUninstallBrowserToolbars();
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }

    /** A report of a strip of height h and width w at the top of the contents, in the add-on's coordinates. */
    std::string Report(const Rect& contents, double h = 30, double w = -1) const
    {
        const double innerY = m_screenHeight - contents.MaxY();
        auto n = [](double v) { return std::to_string(v); };
        const std::string inner = "\"mozInnerScreenX\":" + n(contents.origin.x) + ",\"mozInnerScreenY\":" +
                                  n(innerY) + ",\"innerWidth\":" + n(contents.Width()) +
                                  ",\"innerHeight\":" + n(contents.Height()) + ",\"outerWidth\":" +
                                  n(contents.Width()) + ",\"outerHeight\":" + n(contents.Height() + 80);
        return "{\"x\":" + n(contents.origin.x) + ",\"y\":" + n(innerY) + ",\"w\":" +
               n(w < 0 ? contents.Width() : w) + ",\"h\":" + n(h) + ",\"window\":{" + inner + "},\"oDoc\":{" +
               inner + "}}";
    }
    void Keys(std::vector<std::string> keys)
    {
        keys.insert(keys.begin(), {"key", "--delay", "60"});
        m_gtk.Xdotool(keys);
    }
    bool Until(const std::function<bool()>& pred) { return m_gtk.RunUntil(pred, std::chrono::seconds(20)); }
    /** Places the toolbar and waits until its window is painted on the X server. */
    QVChildController* Place()
    {
        initToolbarWithNameAndRect("w1", Report(m_contents).c_str());
        QVChildController* controller = QVChildController::getControllerWithName(u"w1");
        if (controller == nullptr || controller->wnd() == nullptr) {
            ADD_FAILURE() << "no controller";
            return nullptr;
        }
        Window* w = controller->wnd();
        EXPECT_TRUE(Until([&] { return w->IsVisible() && m_gtk.realiser().PaintCount(*w) > 0; }));
        m_gtk.realiser().Sync();
        return controller;
    }
    bool Mapped(const std::string& xid)
    {
        m_gtk.realiser().Sync();
        return m_gtk.XWinInfo(xid).mapState == "IsViewable";
    }
    /** The toolbar's shown controls, left to right. */
    static std::vector<View*> Controls(QVBrowserToolbar& toolbar)
    {
        std::vector<View*> out;
        for (const auto& v : toolbar.toolbarView()->Subviews())
            if (!v->IsHidden() && dynamic_cast<Control*>(v.get()) != nullptr)
                out.push_back(v.get());
        std::sort(out.begin(), out.end(), [](View* a, View* b) { return a->Frame().origin.x < b->Frame().origin.x; });
        return out;
    }

    /** The X window the X server keeps the window above (WM_TRANSIENT_FOR), or 0. */
    unsigned long TransientFor(const std::string& xid)
    {
        const std::string value = m_gtk.XProp(xid, "WM_TRANSIENT_FOR");
        const std::size_t hash = value.find('#');
        return hash == std::string::npos ? 0 : std::stoul(value.substr(hash + 1), nullptr, 16);
    }
    /** The add-on's report that tab 7 became the active one. */
    static bool TabBecameActive()
    {
        CJSVariant args[5];
        args[0].SetStrCopy(u"UpdateBrowserPosition");
        args[1].SetStrCopy(u"7");
        args[2].SetBool(true);
        const bool answer = qv(5, args, nullptr);
        for (CJSVariant& r : args)
            r.Free();
        return answer;
    }

    ToolbarHarness m_gtk;
    std::unique_ptr<Window> m_firefox;
    std::shared_ptr<Page> m_page;
    Rect m_contents;
    double m_screenHeight = 0;
    QVBrowserConnection::Opener m_openerBefore;
};

TEST_F(ChildControllerGtkTest, TheStripTheAddOnReportsShowsTheToolbarOverThePage)
{
    QVChildController* controller = Place();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(isToolbarPlaced("w1"));
    Window* child = controller->wnd();
    QVBrowserToolbar* toolbar = QVBrowserToolbar::toolbarWithWindow(child);
    ASSERT_NE(toolbar, nullptr);

    // The X server holds the child window exactly at the reported strip.
    const std::string xid = m_gtk.Xid(*child);
    const auto info = m_gtk.XWinInfo(xid);
    const std::vector<std::string> top = m_gtk.XPoint(Point{m_contents.MinX(), m_contents.MaxY()});
    EXPECT_EQ(info.mapState, "IsViewable");
    EXPECT_EQ(info.x, std::stoi(top[0]));
    EXPECT_EQ(info.y, std::stoi(top[1]));
    EXPECT_EQ(info.width, int(m_contents.Width()));
    EXPECT_EQ(info.height, 30);
    EXPECT_EQ(controller->wnd(), child) << "a window the server shows at its size is kept";

    // The screen there: the toolbar's controls in the strip, the page right under it.
    const kvtest::Screenshot shot = m_gtk.TakeScreenArea(info.x, info.y, info.width, 60, "strip");
    ASSERT_EQ(shot.width, info.width) << shot.path;
    const std::uint32_t page = Page::kPageColour;
    EXPECT_GT(shot.CountUnlike(page, 0, 0, shot.width, 30, 40), std::size_t(shot.width) * 20) << shot.path;
    EXPECT_EQ(shot.CountUnlike(page, 0, 31, shot.width, 60, 40), 0u) << "the page under the toolbar" << shot.path;
    const std::vector<View*> controls = Controls(*toolbar);
    ASSERT_GE(controls.size(), 4u);
    for (View* v : controls) {
        SCOPED_TRACE(v->Identifier());
        const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
        const int x0 = std::max(0, int(r.MinX())), x1 = std::min(shot.width, int(r.MaxX()));
        if (x1 - x0 < 4)
            continue;
        // Drawn where the model put it: not the page's colour there.
        EXPECT_GT(shot.CountUnlike(page, x0, 0, x1, 30, 40), std::size_t(x1 - x0) * 10) << shot.path;
    }

    // A strip of no width, then contents one point off: off the screen.
    resizeToolbarWithNameAndRect("w1", Report(m_contents, 30, 0).c_str());
    EXPECT_TRUE(Until([&] { return !Mapped(xid); }));
    EXPECT_TRUE(isToolbarPlaced("w1"));
    resizeToolbarWithNameAndRect("w1", Report(m_contents).c_str());
    EXPECT_TRUE(Until([&] { return Mapped(xid); }));
    resizeToolbarWithNameAndRect("w1", Report(m_contents.Offset(1, 0)).c_str());
    EXPECT_FALSE(isToolbarPlaced("w1"));
    EXPECT_TRUE(Until([&] { return !Mapped(xid); }));

    // Removed: gone from the screen and from the browser window.
    resizeToolbarWithNameAndRect("w1", Report(m_contents).c_str());
    EXPECT_TRUE(Until([&] { return Mapped(xid); }));
    deinitToolbarWithName("w1");
    EXPECT_TRUE(m_firefox->ChildWindows().empty());
    EXPECT_EQ(QVBrowserToolbar::toolbarWithWindow(m_firefox.get()), nullptr);
}

TEST_F(ChildControllerGtkTest, TheKeyboardWalksTheToolbarAndCtrlLettersReachTheBrowser)
{
    QVChildController* controller = Place();
    ASSERT_NE(controller, nullptr);
    Window* child = controller->wnd();
    QVBrowserToolbar* toolbar = QVBrowserToolbar::toolbarWithWindow(child);
    ASSERT_NE(toolbar, nullptr);

    child->MakeKeyWindow();
    ASSERT_TRUE(Until([&] { return App().KeyWindow() == child; }));
    EXPECT_TRUE(m_firefox->IsKeyWindow()) << "the browser window reads as key while its toolbar is";

    // Tab walks every control the toolbar shows, in its key-view loop.
    const std::vector<View*> loop = child->KeyViewLoop();
    const std::vector<View*> controls = Controls(*toolbar);
    ASSERT_EQ(loop.size(), controls.size());
    auto focused = [&](View* v) {
        Responder* r = child->FirstResponder();
        auto* editor = dynamic_cast<FieldEditor*>(r);
        return r == v || (editor != nullptr && editor->Client() == v);
    };
    std::size_t at = 0;
    for (; at < loop.size(); ++at)
        if (focused(loop[at]))
            break;
    if (at == loop.size()) {
        Keys({"Tab"});
        ASSERT_TRUE(Until([&] { return focused(loop[0]); }));
        at = 0;
    }
    std::vector<View*> reached;
    for (std::size_t i = 1; i <= loop.size(); ++i) {
        Keys({"Tab"});
        View* next = loop[(at + i) % loop.size()];
        EXPECT_TRUE(Until([&] { return focused(next); })) << "tab " << i << " should reach " << next->Identifier();
        reached.push_back(next);
    }
    std::sort(reached.begin(), reached.end());
    std::vector<View*> expected = controls;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reached, expected) << "every control once";

    // Ctrl with a letter goes on to the browser's page; with an arrow it stays.
    Keys({"ctrl+b"});
    ASSERT_TRUE(Until([&] { return !m_page->keys.empty(); })) << "ctrl+b reached the page";
    EXPECT_EQ(m_page->keys, std::vector<std::string>{"b"});
    Keys({"ctrl+Up"});
    m_gtk.RunFor(std::chrono::milliseconds(200));
    EXPECT_EQ(m_page->keys, std::vector<std::string>{"b"});
}

TEST_F(ChildControllerGtkTest, AnActiveTabTakesTheToolbarToTheWindowInFrontShowingItsPage)
{
    QVChildController* controller = Place();
    ASSERT_NE(controller, nullptr);
    getQvFirefoxEmbed()->addBrowser(u"7", u"w1", nullptr);
    const std::string child = m_gtk.Xid(*controller->wnd());
    const unsigned long first = std::stoul(m_gtk.Xid(*m_firefox));
    ASSERT_TRUE(Until([&] { return TransientFor(child) == first; }));

    // The tab torn off into a window of its own, in front, its page where the old one was.
    Window torn(m_contents, kWindowTitled);
    torn.SetTitle("Firefox torn");
    torn.SetClassName("ToolbarWindow");
    auto page = std::make_shared<Page>(torn.ContentView()->Bounds());
    torn.ContentView()->AddSubview(page);
    m_gtk.ShowAndWait(torn);
    torn.MakeKeyAndOrderFront();
    ASSERT_EQ(getViewScreenRect(torn.ContentView()), m_contents);
    const unsigned long second = std::stoul(m_gtk.Xid(torn));

    ASSERT_TRUE(TabBecameActive());
    EXPECT_EQ(controller->hackedWnd(), &torn);
    EXPECT_TRUE(Until([&] { return TransientFor(child) == second; })) << "the X server keeps the toolbar over the new window";
    EXPECT_TRUE(Mapped(child));
    const auto info = m_gtk.XWinInfo(child);
    const std::vector<std::string> top = m_gtk.XPoint(Point{m_contents.MinX(), m_contents.MaxY()});
    EXPECT_EQ(info.x, std::stoi(top[0]));
    EXPECT_EQ(info.y, std::stoi(top[1]));
    EXPECT_EQ(info.width, int(m_contents.Width()));

    // Back in the first window: the toolbar goes with it.
    m_firefox->MakeKeyAndOrderFront();
    ASSERT_TRUE(TabBecameActive());
    EXPECT_EQ(controller->hackedWnd(), m_firefox.get());
    EXPECT_TRUE(Until([&] { return TransientFor(child) == first; }));
    EXPECT_TRUE(Mapped(child));
    getQvFirefoxEmbed()->removeBrowser(u"7");
}

} // namespace
