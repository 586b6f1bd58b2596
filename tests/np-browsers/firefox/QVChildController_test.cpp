// The toolbar's child window over a stand-in Firefox window of the UI layer
// ("ToolbarWindow" with an "NSView" content view), placed from geometry
// reports in the add-on's coordinates (y down from the first screen's top),
// on a data folder and hub of the test's own and a manual clock.

#include "QVChildController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FFPluginLog.h"
#include "QVBrowserConnection.h"
#include "QVBrowserToolbar.h"
#include "QVFirefoxEmbed.h"
#include "QVMenu.h"
#include "QvStringTable.h"
#include "support/AssertCapture.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Graphics.h"

namespace {

using namespace platform::ui;

constexpr double kScreenHeight = 900;

/** Records the keys that reach the Firefox window. */
class KeySink : public View
{
public:
    bool AcceptsFirstResponder() override { return true; }
    void KeyDown(const Event& e) override { keys.push_back(e.characters); }
    std::vector<std::string> keys;
};

/** A geometry report for a strip of height h at the top of the contents, in the add-on's coordinates. */
std::string Report(const Rect& contents, double h = 27, double w = -1, bool withOuterHeight = true)
{
    const double innerY = kScreenHeight - contents.MaxY();
    auto n = [](double v) { return std::to_string(v); };
    const std::string inner = "\"mozInnerScreenX\":" + n(contents.origin.x) + ",\"mozInnerScreenY\":" + n(innerY) +
                              ",\"innerWidth\":" + n(contents.Width()) + ",\"innerHeight\":" + n(contents.Height()) +
                              ",\"outerWidth\":" + n(contents.Width() + 10);
    const std::string outer = withOuterHeight ? ",\"outerHeight\":" + n(contents.Height() + 80) : "";
    return "{\"x\":" + n(contents.origin.x) + ",\"y\":" + n(innerY) + ",\"w\":" + n(w < 0 ? contents.Width() : w) +
           ",\"h\":" + n(h) + ",\"window\":{" + inner + ",\"outerHeight\":" + n(contents.Height() + 80) +
           "},\"oDoc\":{" + inner + outer + "}}";
}

class QVChildControllerTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        platform::RunLoop::Current().SetClock(m_clock);
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        Application::ResetShared();
        App().SetScreens({{Rect(0, 0, 1440, kScreenHeight), Rect(0, 0, 1440, 878), 1}});
        g_Settings.SetAndSaveKelvanorTuned(true);
        QVInstallBrowserToolbars();
        initQvFirefoxEmbed();
        firefox = std::make_unique<Window>(Rect(100, 100, 900, 600), kWindowTitled);
        firefox->SetClassName("ToolbarWindow");
        sink = std::make_shared<KeySink>();
        firefox->ContentView()->AddSubview(sink);
        firefox->MakeKeyAndOrderFront();
        firefox->MakeFirstResponder(sink.get());
        contents = getViewScreenRect(firefox->ContentView());
    }
    void TearDown() override
    {
        QVChildController::deinitControllers();
        QVChildController::setWindowServerEntries(nullptr);
        releaseQvFirefoxEmbed();
        QVUninstallBrowserToolbars();
        firefox.reset();
        Application::ResetShared();
        kvtest::SettingsHubTest::TearDown();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
    }
    void Advance(std::chrono::milliseconds by)
    {
        m_clock.Advance(by);
        platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_clock.Now());
    }
    QVChildController* Init(const std::string& report)
    {
        initToolbarWithNameAndRect("w1", report.c_str());
        return QVChildController::getControllerWithName(u"w1");
    }

    platform::ManualClock m_clock;
    std::unique_ptr<Window> firefox;
    std::shared_ptr<KeySink> sink;
    Rect contents;
};

TEST_F(QVChildControllerTest, AttachesOnlyToTheExactContentsAndHidesAStripOfNoWidth)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(isToolbarPlaced("w1"));
    Window* child = controller->wnd();
    EXPECT_EQ(child->ClassName(), "QVChildWindow");
    EXPECT_EQ(controller->hackedWnd(), firefox.get());
    EXPECT_EQ(child->ParentWindow(), firefox.get());
    EXPECT_TRUE(child->IsVisible());
    // The strip along the top of the contents, converted to y upwards.
    EXPECT_EQ(child->Frame(), Rect(contents.origin.x, contents.MaxY() - 27, contents.Width(), 27));
    EXPECT_NE(QVBrowserToolbar::toolbarWithWindow(child), nullptr);
    // The Firefox window finds its toolbar through the child window.
    EXPECT_EQ(QVBrowserToolbar::toolbarWithWindow(firefox.get()), QVBrowserToolbar::toolbarWithWindow(child));
    // The bars find the browser area under the toolbar.
    EXPECT_EQ(controller->browserFrame().MaxY(), firefox->ConvertRectFromScreen(child->Frame()).origin.y);

    resizeToolbarWithNameAndRect("w1", Report(contents, 27, 0).c_str());
    EXPECT_TRUE(isToolbarPlaced("w1"));
    EXPECT_FALSE(child->IsVisible());
    resizeToolbarWithNameAndRect("w1", Report(contents).c_str());
    EXPECT_TRUE(child->IsVisible());

    for (const Rect& off : {contents.Offset(1, 0), contents.Offset(0, -1),
                            Rect(contents.origin.x, contents.origin.y, contents.Width() + 1, contents.Height())}) {
        resizeToolbarWithNameAndRect("w1", Report(off).c_str());
        EXPECT_FALSE(isToolbarPlaced("w1"));
        EXPECT_FALSE(child->IsVisible());
        EXPECT_EQ(child->ParentWindow(), nullptr);
    }
    resizeToolbarWithNameAndRect("w1", Report(contents).c_str());
    EXPECT_TRUE(isToolbarPlaced("w1"));
    EXPECT_FALSE(isToolbarPlaced("w2"));
}

TEST_F(QVChildControllerTest, ReportsWithoutAMemberOrJsonChangeNothing)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    const Rect frame = controller->preferredFrame();
    kvtest::AssertCapture asserts;
    resizeToolbarWithNameAndRect("w1", Report(contents.Offset(5, 0), 30, -1, false).c_str());
    resizeToolbarWithNameAndRect("w1", "{\"x\": 1,");
    EXPECT_EQ(controller->preferredFrame(), frame);
    EXPECT_TRUE(isToolbarPlaced("w1"));
    EXPECT_EQ(asserts.Count(), 2);
    // An unknown name is no report at all.
    resizeToolbarWithNameAndRect("nobody", Report(contents).c_str());
    EXPECT_EQ(asserts.Count(), 2);
}

TEST_F(QVChildControllerTest, ToolbarHeightIsTheFirstViewsHeightTruncated)
{
    EXPECT_EQ(getToolbarHeight("w1"), 32);
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    View* first = controller->wnd()->ContentView()->Subviews().front().get();
    first->SetFrameSize(Size{first->Frame().Width(), 27.9});
    EXPECT_EQ(getToolbarHeight("w1"), 27);
    EXPECT_EQ(getToolbarHeight("w2"), 32);
}

TEST_F(QVChildControllerTest, ASheetHidesTheToolbarUntilItCloses)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    Window sheet(Rect(0, 0, 300, 100), kWindowTitled);
    App().BeginSheet(sheet, *firefox, [](long) {});
    ASSERT_TRUE(sheet.IsVisible());
    resizeToolbarWithNameAndRect("w1", Report(contents).c_str());
    EXPECT_FALSE(controller->wnd()->IsVisible());
    EXPECT_TRUE(controller->isRetryPending());
    for (int i = 0; i < 3; ++i) {
        Advance(std::chrono::milliseconds(249));
        EXPECT_TRUE(controller->isRetryPending());
        Advance(std::chrono::milliseconds(1));
        // Still blocked: hidden, and the next retry is pending.
        EXPECT_FALSE(controller->wnd()->IsVisible());
        EXPECT_TRUE(controller->isRetryPending());
    }
    App().EndSheet(sheet);
    sheet.OrderOut();
    Advance(std::chrono::milliseconds(250));
    EXPECT_TRUE(controller->wnd()->IsVisible());
    EXPECT_FALSE(controller->isRetryPending());
}

TEST_F(QVChildControllerTest, AMalsizedChildWindowIsReplacedKeepingContentAndName)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    Window* old = controller->wnd();
    const int oldNumber = old->WindowNumber();
    View* content = old->ContentView();
    QVChildController::setWindowServerEntries([oldNumber] {
        return std::vector<ZotWindowServerEntry>{{uint32_t(oldNumber), true, 500, 23}};
    });
    resizeToolbarWithNameAndRect("w1", Report(contents).c_str());
    Window* fresh = controller->wnd();
    ASSERT_NE(fresh, old);
    EXPECT_EQ(fresh->ContentView(), content);
    EXPECT_EQ(fresh->Frame(), old->Frame());
    EXPECT_TRUE(fresh->IsVisible());
    EXPECT_FALSE(old->IsVisible());
    EXPECT_EQ(fresh->ParentWindow(), firefox.get());
    EXPECT_EQ(QVChildController::getControllerWithWnd(fresh), controller);
    EXPECT_EQ(QVChildController::getControllerWithWnd(old), nullptr);
    EXPECT_EQ(QVChildController::getControllerWithName(u"w1"), controller);
    EXPECT_NE(QVBrowserToolbar::toolbarWithWindow(fresh), nullptr);
}

TEST_F(QVChildControllerTest, DeinitRemovesTheToolbarAndTellsTrackingMenusFirst)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    QVBrowserToolbar* toolbar = QVBrowserToolbar::toolbarWithWindow(controller->wnd());
    ASSERT_NE(toolbar, nullptr);
    std::vector<const void*> objects;
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kQVBeforeRemoveToolbar, platform::kAnyObject,
        [&](const platform::Notification& n) { objects.push_back(n.object); });
    deinitToolbarWithName("w1");
    platform::NotificationCenter::Default().RemoveObserver(token);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0], static_cast<const void*>(toolbar));
    EXPECT_EQ(QVChildController::getControllerWithName(u"w1"), nullptr);
    EXPECT_FALSE(isToolbarPlaced("w1"));
    EXPECT_TRUE(firefox->ChildWindows().empty());
    EXPECT_EQ(QVBrowserToolbar::toolbarWithWindow(firefox.get()), nullptr);
    deinitToolbarWithName("w1"); // a second time: nothing
}

TEST_F(QVChildControllerTest, TheFirefoxWindowReadsAsKeyWhileItsToolbarIsKey)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    Window other(Rect(50, 50, 200, 200), kWindowTitled);
    other.OrderFront();
    controller->wnd()->MakeKeyWindow();
    ASSERT_EQ(App().KeyWindow(), controller->wnd());
    EXPECT_TRUE(firefox->IsKeyWindow());
    EXPECT_FALSE(other.IsKeyWindow());
    EXPECT_TRUE(firefox->IsMainWindow());

    // Command with a letter goes on to the browser; with an arrow it stays.
    const std::string up = "\xEF\x9C\x80"; // U+F700
    App().SendKey("b", 11, kCommandKeyMask);
    App().SendKey(up, 126, kCommandKeyMask);
    App().SendKey("", 0, kCommandKeyMask);
    EXPECT_EQ(sink->keys, std::vector<std::string>{"b"});
    EXPECT_EQ(static_cast<QVChildWindow*>(controller->wnd())->isPerformingKeyEquivalent(), 0);

    other.MakeKeyWindow();
    ASSERT_EQ(App().KeyWindow(), &other);
    EXPECT_FALSE(firefox->IsKeyWindow());
    // Without controllers the rule is gone.
    QVChildController::deinitControllers();
    EXPECT_FALSE(App().GetKeyWindowRule());
}

TEST_F(QVChildControllerTest, ALibraryLinkedIntoTheProgramIsNotOpenedAgain)
{
    // The connector's library is kept by the add-on test, which loads it;
    // linked into this program there is nothing to open.
    EXPECT_FALSE(QVChildController::retainLibrary());
}

} // namespace
