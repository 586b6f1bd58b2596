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
#include "QvFirefoxPlugin.h"
#include "QvStringTable.h"
#include "SNBAutosave.h"
#include "SafariNotificationBar.h"
#include "support/AssertCapture.h"
#include "support/RecordingScript.h"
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
    // Without this the view would refuse the first-responder role that SetUp gives it, and no key
    // would be recorded.
    bool AcceptsFirstResponder() override { return true; }
    // Modifiers are not kept, so Command with L is recorded as plain "l".
    void KeyDown(const Event& e) override { keys.push_back(e.characters); }
    std::vector<std::string> keys;
};

/** A geometry report for a strip of height h at the top of the contents, in the add-on's coordinates. */
std::string Report(const Rect& contents, double h = 27, double w = -1, bool withOuterHeight = true)
{
    // The top edge in y-up terms is MaxY. Contents that end at 700 on the 900-high screen are
    // reported at y 200.
    const double innerY = kScreenHeight - contents.MaxY();
    auto n = [](double v) { return std::to_string(v); };
    const std::string inner = "\"mozInnerScreenX\":" + n(contents.origin.x) + ",\"mozInnerScreenY\":" + n(innerY) +
                              ",\"innerWidth\":" + n(contents.Width()) + ",\"innerHeight\":" + n(contents.Height()) +
                              ",\"outerWidth\":" + n(contents.Width() + 10);
    // Leaves outerHeight out of oDoc alone; the window object keeps its own. That one gap makes
    // the incomplete report of ReportsWithoutAMemberOrJsonChangeNothing.
    const std::string outer = withOuterHeight ? ",\"outerHeight\":" + n(contents.Height() + 80) : "";
    // A negative w stands for the full width of the contents. Zero cannot play that part, because
    // a strip of width 0 is a case of its own that hides the toolbar.
    return "{\"x\":" + n(contents.origin.x) + ",\"y\":" + n(innerY) + ",\"w\":" + n(w < 0 ? contents.Width() : w) +
           ",\"h\":" + n(h) + ",\"window\":{" + inner + ",\"outerHeight\":" + n(contents.Height() + 80) +
           "},\"oDoc\":{" + inner + outer + "}}";
}

class QVChildControllerTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        // Installed before anything can schedule work, so every delay in the test is measured on
        // m_clock.
        platform::RunLoop::Current().SetClock(m_clock);
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        Application::ResetShared();
        App().SetScreens({{Rect(0, 0, 1440, kScreenHeight), Rect(0, 0, 1440, 878), 1}});
        g_Settings.SetAndSaveKelvanorTuned(true);
        // The toolbar support and the embed are started before the first report, and TearDown
        // takes them down in the opposite order, after the controllers.
        QVInstallBrowserToolbars();
        initQvFirefoxEmbed();
        firefox = std::make_unique<Window>(Rect(100, 100, 900, 600), kWindowTitled);
        firefox->SetClassName("ToolbarWindow");
        sink = std::make_shared<KeySink>();
        firefox->ContentView()->AddSubview(sink);
        firefox->MakeKeyAndOrderFront();
        // Keys handed on to the Firefox window reach its first responder, so sink->keys tells what
        // the page would have received.
        firefox->MakeFirstResponder(sink.get());
        // Measured from the view and not written as numbers, because a report must match this
        // rectangle exactly to be accepted.
        contents = getViewScreenRect(firefox->ContentView());
    }
    void TearDown() override
    {
        // The controllers go while the Firefox window still exists, since their child windows are
        // attached to it.
        QVChildController::deinitControllers();
        // Takes out the window list that a test may have put in place, so that it does not carry
        // over into the next test.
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
        // Time moves first and the loop runs after it, so work due exactly at the new time runs as
        // well. Advancing by 0 gives one turn at the same moment.
        m_clock.Advance(by);
        platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_clock.Now());
    }
    QVChildController* Init(const std::string& report, const char* name = "w1")
    {
        // Goes through the same text entry point as the add-on and then looks the controller up by
        // name. A null result means that no controller was made.
        initToolbarWithNameAndRect(name, report.c_str());
        return QVChildController::getControllerWithName(QvUtf8ToUnicode(name));
    }
    /** A stand-in Firefox window in front, its contents at the same place as the first one's. */
    std::unique_ptr<Window> Firefox(const Rect& frame = Rect(100, 100, 900, 600))
    {
        auto window = std::make_unique<Window>(frame, kWindowTitled);
        window->SetClassName("ToolbarWindow");
        window->MakeKeyAndOrderFront();
        return window;
    }
    /** A login, so that the data folder is not empty and bars may show. */
    void AddLogin()
    {
        CStringW err;
        // A failed assertion returns from this helper only; the calling test continues.
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), m_folder,
                                                 u"https://bank.example/login", u"alice", u"s3cret", CStringW(),
                                                 false, false, CStringW(), err));
        Refresh();
    }
    /** Tab 7 of the toolbar's window, active, with a save bar over it. */
    std::shared_ptr<SafariNotificationBar> ShowSaveBar(QVChildController& controller)
    {
        AddLogin();
        // The tab is tied to the controller by its window name. The active report below then makes
        // tab 7 the one the bar belongs to.
        getQvFirefoxEmbed()->addBrowser(u"7", controller.name(), tab);
        if (!UpdateBrowserPosition(u"7", true))
            return nullptr;
        // m_data is a member and not a local because its address is handed to the autosave object,
        // and the bar outlives this function.
        m_data.m_Passcard.m_sGotoURL = u"https://bank.example/login";
        return SafariNotificationBar::createWithType(kBarSaveOffered, controller.browserWindow(),
                                                     SNBAutosave::initWithDlgData(&m_data));
    }
    int Calls(const char16_t* method) const
    {
        int n = 0;
        for (const kvtest::RecordingScript::Call& call : tab->Calls())
            n += call.method == method ? 1 : 0;
        return n;
    }
    /** The add-on's report that a tab became (or stopped being) the active one. */
    bool UpdateBrowserPosition(const char16_t* browserId, bool active)
    {
        // The first record names the method, and the arguments follow. The last two stay
        // undefined, and no record is passed for an answer.
        CJSVariant args[5];
        args[0].SetStrCopy(u"UpdateBrowserPosition");
        args[1].SetStrCopy(browserId);
        args[2].SetBool(active);
        const bool answer = qv(5, args, nullptr);
        // SetStrCopy made the records owners of their text, so they are freed here once the call
        // is done.
        for (CJSVariant& r : args)
            r.Free();
        return answer;
    }

    platform::ManualClock m_clock;
    // The script given to tab 7. Calls counts what the embed and the bars ask of that page.
    CRefCountingPtr<kvtest::RecordingScript> tab = new kvtest::RecordingScript;
    CSavePassDlgData m_data;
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
    // The toolbar was built inside the child window, not just a bare window placed there.
    EXPECT_NE(QVBrowserToolbar::toolbarWithWindow(child), nullptr);
    // The Firefox window finds its toolbar through the child window.
    EXPECT_EQ(QVBrowserToolbar::toolbarWithWindow(firefox.get()), QVBrowserToolbar::toolbarWithWindow(child));
    // The bars find the browser area under the toolbar.
    EXPECT_EQ(controller->browserFrame().MaxY(), firefox->ConvertRectFromScreen(child->Frame()).origin.y);

    // A width of 0 still counts as placed, because the contents match; only the child window is
    // hidden. A mismatch, as in the loop below, ends the placement itself.
    resizeToolbarWithNameAndRect("w1", Report(contents, 27, 0).c_str());
    EXPECT_TRUE(isToolbarPlaced("w1"));
    EXPECT_FALSE(child->IsVisible());
    resizeToolbarWithNameAndRect("w1", Report(contents).c_str());
    EXPECT_TRUE(child->IsVisible());

    // One point to the right, one point down and one point wider: each is enough to refuse the
    // report, hide the strip and detach it from the Firefox window.
    for (const Rect& off : {contents.Offset(1, 0), contents.Offset(0, -1),
                            Rect(contents.origin.x, contents.origin.y, contents.Width() + 1, contents.Height())}) {
        resizeToolbarWithNameAndRect("w1", Report(off).c_str());
        EXPECT_FALSE(isToolbarPlaced("w1"));
        EXPECT_FALSE(child->IsVisible());
        EXPECT_EQ(child->ParentWindow(), nullptr);
    }
    // A refusal is not final. The next exact report attaches the same toolbar again.
    resizeToolbarWithNameAndRect("w1", Report(contents).c_str());
    EXPECT_TRUE(isToolbarPlaced("w1"));
    EXPECT_FALSE(isToolbarPlaced("w2"));
}

TEST_F(QVChildControllerTest, HidingTheToolbarEmptiesItsSearchSoNoMenuOpensOverIt)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    QVBrowserToolbar* toolbar = QVBrowserToolbar::toolbarWithWindow(controller->wnd());
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(toolbar->searchField(), nullptr);
    // Typed, and the search is due 0.05 s later; the strip goes before then.
    toolbar->searchField()->SetStringValue("Bank");
    // Setting the text in code does not tell the toolbar, so the change is reported by hand to
    // start the delayed search.
    toolbar->controlTextDidChange(toolbar->searchField());
    resizeToolbarWithNameAndRect("w1", Report(contents, 27, 0).c_str());
    ASSERT_FALSE(controller->wnd()->IsVisible());
    EXPECT_EQ(toolbar->searchField()->StringValue(), "");
    // Well past the 0.05 s delay, so a search that was still pending would have opened its menu by
    // now.
    Advance(std::chrono::milliseconds(100));
    EXPECT_EQ(toolbar->searchMenu(), nullptr) << "no search menu over the hidden toolbar";
}

TEST_F(QVChildControllerTest, KeyEquivalentsNoToolbarViewTakesGoToTheFirefoxWindow)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    View* content = controller->wnd()->ContentView();
    auto key = [](std::string characters) {
        Event e;
        e.type = EventType::KeyDown;
        e.modifierFlags = kCommandKeyMask;
        // Both texts are set, so the key reads the same whether or not modifiers are taken into
        // account.
        e.characters = e.charactersIgnoringModifiers = std::move(characters);
        return e;
    };
    EXPECT_TRUE(content->PerformKeyEquivalent(key("l")));
    // A false answer leaves the arrow key to the caller, and it is not passed on to Firefox
    // either.
    EXPECT_FALSE(content->PerformKeyEquivalent(key(Utf8OfCodePoint(kDownArrowFunctionKey))))
        << "arrow keys are not handled";
    EXPECT_EQ(sink->keys, std::vector<std::string>{"l"});
    // Detached from the Firefox window, with no responder to take it, the key
    // still counts as handled.
    resizeToolbarWithNameAndRect("w1", Report(contents, 27, 0).c_str());
    // A strip of no width is detached as well as hidden, which leaves the key without a Firefox
    // window to go to.
    ASSERT_EQ(controller->wnd()->ParentWindow(), nullptr);
    EXPECT_TRUE(content->PerformKeyEquivalent(key("t")));
    // The list is unchanged: "t" was reported as handled but reached nobody.
    EXPECT_EQ(sink->keys, std::vector<std::string>{"l"});
}

TEST_F(QVChildControllerTest, ReportsWithoutAMemberOrJsonChangeNothing)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    const Rect frame = controller->preferredFrame();
    kvtest::AssertCapture asserts;
    // Apart from the missing member this report is readable, with contents 5 points off and a
    // strip of 30. Had it been used, both the frame and the placement would have changed.
    resizeToolbarWithNameAndRect("w1", Report(contents.Offset(5, 0), 30, -1, false).c_str());
    // Cut off in the middle, so it fails while being parsed and not in the look-up of a member.
    resizeToolbarWithNameAndRect("w1", "{\"x\": 1,");
    EXPECT_EQ(controller->preferredFrame(), frame);
    EXPECT_TRUE(isToolbarPlaced("w1"));
    // One assertion for each of the two bad reports.
    EXPECT_EQ(asserts.Count(), 2);
    // An unknown name is no report at all.
    resizeToolbarWithNameAndRect("nobody", Report(contents).c_str());
    EXPECT_EQ(asserts.Count(), 2);
}

TEST_F(QVChildControllerTest, ToolbarHeightIsTheFirstViewsHeightTruncated)
{
    // With no toolbar of that name the answer is the default of 32, both before the first init and
    // for "w2" below.
    EXPECT_EQ(getToolbarHeight("w1"), 32);
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    View* first = controller->wnd()->ContentView()->Subviews().front().get();
    // Rounding would give 28; the fraction is cut off and 27 is reported.
    first->SetFrameSize(Size{first->Frame().Width(), 27.9});
    EXPECT_EQ(getToolbarHeight("w1"), 27);
    EXPECT_EQ(getToolbarHeight("w2"), 32);
}

TEST_F(QVChildControllerTest, ASheetHidesTheToolbarUntilItCloses)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    Window sheet(Rect(0, 0, 300, 100), kWindowTitled);
    // The sheet hangs on the Firefox window itself, which is what blocks the toolbar. Its end
    // callback has nothing to do here.
    App().BeginSheet(sheet, *firefox, [](long) {});
    ASSERT_TRUE(sheet.IsVisible());
    // The geometry is the same as before. The report makes the controller look again, find the
    // sheet, hide the strip and plan a retry.
    resizeToolbarWithNameAndRect("w1", Report(contents).c_str());
    EXPECT_FALSE(controller->wnd()->IsVisible());
    EXPECT_TRUE(controller->isRetryPending());
    // The retry is due after 250 ms. At 249 ms it is still waiting; one more millisecond runs it,
    // finds the sheet still there and plans the next. Three rounds show that it keeps repeating.
    for (int i = 0; i < 3; ++i) {
        Advance(std::chrono::milliseconds(249));
        EXPECT_TRUE(controller->isRetryPending());
        Advance(std::chrono::milliseconds(1));
        // Still blocked: hidden, and the next retry is pending.
        EXPECT_FALSE(controller->wnd()->IsVisible());
        EXPECT_TRUE(controller->isRetryPending());
    }
    // The sheet is both ended and taken off the screen, so nothing blocks the next retry. No new
    // report is needed to bring the toolbar back.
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
    // Stands in for the window server's list, with an entry under the old window's number whose
    // size disagrees with its frame. The number is captured by value because the function stays
    // installed after this statement.
    QVChildController::setWindowServerEntries([oldNumber] {
        return std::vector<ZotWindowServerEntry>{{uint32_t(oldNumber), true, 500, 23}};
    });
    // The report is unchanged, so the size in the list is the one reason for the window to be
    // replaced.
    resizeToolbarWithNameAndRect("w1", Report(contents).c_str());
    Window* fresh = controller->wnd();
    ASSERT_NE(fresh, old);
    // The same view object moves to the new window, so the toolbar and its state are kept and not
    // built anew.
    EXPECT_EQ(fresh->ContentView(), content);
    EXPECT_EQ(fresh->Frame(), old->Frame());
    EXPECT_TRUE(fresh->IsVisible());
    EXPECT_FALSE(old->IsVisible());
    EXPECT_EQ(fresh->ParentWindow(), firefox.get());
    // The look-up by window must follow the change at once: the new window finds the controller
    // and the old one no longer does, while the name still leads to the same controller.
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
    // Listens for any sender and keeps only addresses, because the toolbar may be gone by the time
    // they are compared.
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kQVBeforeRemoveToolbar, platform::kAnyObject,
        [&](const platform::Notification& n) { objects.push_back(n.object); });
    deinitToolbarWithName("w1");
    // The observer writes into a local vector, so it is removed before the test returns.
    platform::NotificationCenter::Default().RemoveObserver(token);
    // Exactly one notice, and it carries the toolbar itself, so a menu can tell whether its own
    // toolbar is the one going away.
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0], static_cast<const void*>(toolbar));
    EXPECT_EQ(QVChildController::getControllerWithName(u"w1"), nullptr);
    EXPECT_FALSE(isToolbarPlaced("w1"));
    EXPECT_TRUE(firefox->ChildWindows().empty());
    EXPECT_EQ(QVBrowserToolbar::toolbarWithWindow(firefox.get()), nullptr);
    deinitToolbarWithName("w1"); // a second time: nothing
}

TEST_F(QVChildControllerTest, AMenuTrackedFromTheToolbarEndsWhenTheToolbarIsTakenOff)
{
    ASSERT_NE(Init(Report(contents)), nullptr);
    auto menu = std::make_shared<Menu>("logins");
    for (const char* title : {"Bank", "Mail", "Shop"})
        menu->AddItem(title, "chosen:");
    auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, false);
    // An empty size would mean that no menu window was made, and the tracking below would have
    // nothing to show.
    ASSERT_NE(window->createMenuWithPoint({600, 600}), Size());
    window->showMenu();
    // The add-on takes the toolbar off while the menu's loop runs. Should
    // the menu go on tracking, leaving the program ends it, so the test ends.
    bool stillTracking = false;
    // A weak reference, so the delayed calls do not keep the menu alive after tracking ends.
    std::weak_ptr<QVMenu> weak = window;
    // trackMenu blocks in its own loop, so the removal is queued beforehand, in the mode that loop
    // runs in. A call queued for the default mode alone would wait until tracking was over.
    App().PerformAfterDelay(
        [&stillTracking, weak] {
            deinitToolbarWithName("w1");
            // Wakes the loop, so that it looks at its state again instead of waiting for the next
            // user event.
            App().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
            // Checks in a later turn, which gives the menu the chance to end on the notice first.
            // If it is still visible, the flag is set and a deactivation event ends it, so the
            // test fails instead of hanging.
            App().PerformAfterDelay(
                [&stillTracking, weak] {
                    if (auto menu = weak.lock(); menu && menu->IsVisible()) {
                        stillTracking = true;
                        App().PostEvent(Event::Other(EventType::AppKitDefined, kAppKitApplicationDeactivated));
                    }
                },
                std::chrono::milliseconds(0), {kModalPanelRunLoopMode});
        },
        std::chrono::milliseconds(0), {kModalPanelRunLoopMode});
    // Returns when tracking ends; both delayed calls run inside it.
    window->trackMenu();
    EXPECT_FALSE(stillTracking);
    EXPECT_EQ(QVChildController::getControllerWithName(u"w1"), nullptr);
    EXPECT_FALSE(window->IsVisible());
}

TEST_F(QVChildControllerTest, TheFirefoxWindowReadsAsKeyWhileItsToolbarIsKey)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    // A second ordinary window, to show that just the toolbar's own Firefox window is read as key.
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
    // A key event without characters is not passed on either, so the sink has received nothing but
    // the "b".
    App().SendKey("", 0, kCommandKeyMask);
    EXPECT_EQ(sink->keys, std::vector<std::string>{"b"});
    // The count of key equivalents in progress has to come back to 0 after each key, including
    // those that were not forwarded.
    EXPECT_EQ(static_cast<QVChildWindow*>(controller->wnd())->isPerformingKeyEquivalent(), 0);

    other.MakeKeyWindow();
    ASSERT_EQ(App().KeyWindow(), &other);
    EXPECT_FALSE(firefox->IsKeyWindow());
    // Without controllers the rule is gone.
    QVChildController::deinitControllers();
    EXPECT_FALSE(App().GetKeyWindowRule());
}

TEST_F(QVChildControllerTest, AnActiveTabTakesItsToolbarToTheFirefoxWindowInFront)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    Window* child = controller->wnd();
    // The tab belongs to window name "w1", which is how a report about tab 7 leads to this
    // controller.
    getQvFirefoxEmbed()->addBrowser(u"7", u"w1", nullptr);

    // A tab torn off into a new window in front, its page where the old one was.
    std::unique_ptr<Window> torn = Firefox();
    ASSERT_EQ(getViewScreenRect(torn->ContentView()), contents);
    // A tab that stopped being active does not move the toolbar, even though a fitting window is
    // in front.
    EXPECT_TRUE(UpdateBrowserPosition(u"7", false));
    EXPECT_EQ(controller->hackedWnd(), firefox.get());
    EXPECT_TRUE(UpdateBrowserPosition(u"7", true));
    EXPECT_EQ(controller->hackedWnd(), torn.get());
    EXPECT_EQ(child->ParentWindow(), torn.get());
    EXPECT_TRUE(child->IsVisible());
    // The child window is moved and not copied, so the first window must be left without one.
    EXPECT_TRUE(firefox->ChildWindows().empty());
    EXPECT_EQ(getQvFirefoxEmbed()->activeBrowserId(), u"7");

    // Back to the first window: the toolbar follows it.
    firefox->MakeKeyAndOrderFront();
    EXPECT_TRUE(UpdateBrowserPosition(u"7", true));
    EXPECT_EQ(controller->hackedWnd(), firefox.get());
    EXPECT_TRUE(torn->ChildWindows().empty());

    // A window in front whose page lies elsewhere takes nothing, and a
    // hidden one whose page would fit is not searched.
    torn->OrderOut();
    std::unique_ptr<Window> elsewhere = Firefox(Rect(300, 50, 700, 500));
    EXPECT_TRUE(UpdateBrowserPosition(u"7", true));
    EXPECT_EQ(controller->hackedWnd(), firefox.get());
}

TEST_F(QVChildControllerTest, TheToolbarOfTheWindowInFrontKeepsItOnlyWhileItsContentsStayThere)
{
    QVChildController* first = Init(Report(contents));
    ASSERT_NE(first, nullptr);
    // Placed away from the first window, so the contents of the two differ and neither toolbar
    // could fit the other's window.
    std::unique_ptr<Window> front = Firefox(Rect(200, 150, 800, 500));
    QVChildController* second = Init(Report(getViewScreenRect(front->ContentView())), "w2");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->hackedWnd(), front.get());
    getQvFirefoxEmbed()->addBrowser(u"7", u"w1", nullptr);

    struct Case { double dx; bool kept; };
    // The order matters, since the window stays where each round leaves it. With dx 0 the contents
    // still match w2's last report; 12 points further right they do not, and w2 loses its
    // placement.
    for (const Case c : {Case{0, true}, Case{12, false}}) {
        SCOPED_TRACE(c.dx);
        front->SetFrameOrigin(Point{front->Frame().origin.x + c.dx, front->Frame().origin.y});
        // The report is about tab 7 of w1, yet it also checks the toolbar of the window in front.
        // That is how w2 is taken off without a report of its own.
        EXPECT_TRUE(UpdateBrowserPosition(u"7", true));
        EXPECT_EQ(isToolbarPlaced("w2"), c.kept);
        EXPECT_EQ(second->wnd()->ParentWindow(), c.kept ? front.get() : nullptr);
        // The active tab's toolbar stays over its own window.
        EXPECT_EQ(first->hackedWnd(), firefox.get());
    }
}

TEST_F(QVChildControllerTest, TheFirefoxWindowIsKnownByItsToolbarsName)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    QVFirefoxEmbed* embed = getQvFirefoxEmbed();
    // The two look-ups are inverses while the toolbar is placed: window to name here, name to
    // window in the next line.
    EXPECT_EQ(embed->windowIdForWindow(controller->browserWindow()), u"w1");
    EXPECT_EQ(embed->windowForWindowId(u"w1"), controller->browserWindow());
    EXPECT_EQ(embed->windowForWindowId(u"w2"), nullptr);

    // From the window, its toolbar's child window, or a window over either.
    Window overToolbar(Rect(120, 600, 200, 100), kWindowBorderless);
    // Two steps away from the Firefox window: the search goes from this window to the toolbar's
    // child window and on to its parent.
    controller->wnd()->AddChildWindow(&overToolbar, WindowOrdering::Above);
    Window overPage(Rect(400, 300, 200, 100), kWindowBorderless);
    firefox->AddChildWindow(&overPage, WindowOrdering::Above);
    // A window of Firefox's own kind ends the walk, with no toolbar over it.
    Window popup(Rect(400, 300, 100, 100), kWindowBorderless);
    // The class name makes the difference. overPage hangs on the same window and finds "w1", but
    // this one stops the search and gives an empty name.
    popup.SetClassName("BorderlessWindow");
    firefox->AddChildWindow(&popup, WindowOrdering::Above);
    Window unrelated(Rect(0, 0, 100, 100), kWindowTitled);
    struct Case { Window* window; const char16_t* name; };
    for (const Case& c : {Case{firefox.get(), u"w1"}, Case{controller->wnd(), u"w1"}, Case{&overToolbar, u"w1"},
                          Case{&overPage, u"w1"}, Case{&popup, u""}, Case{&unrelated, u""}, Case{nullptr, u""}}) {
        SCOPED_TRACE(c.window != nullptr ? c.window->ClassName() : "null");
        EXPECT_EQ(embed->windowIdForUIWindow(c.window), CStringW(c.name));
    }

    // Unplaced, the window has no name and the name no window.
    resizeToolbarWithNameAndRect("w1", Report(contents.Offset(1, 0)).c_str());
    EXPECT_EQ(embed->windowIdForUIWindow(firefox.get()), CStringW());
    EXPECT_EQ(embed->windowForWindowId(u"w1"), nullptr);
    // These windows are locals that end before the fixture's windows do, so they are detached from
    // their parents first.
    controller->wnd()->RemoveChildWindow(&overToolbar);
    firefox->RemoveChildWindow(&overPage);
    firefox->RemoveChildWindow(&popup);
}

TEST_F(QVChildControllerTest, ASaveBarStandsUnderTheToolbarFollowsItAndPassesKeysToThePage)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    std::shared_ptr<SafariNotificationBar> bar = ShowSaveBar(*controller);
    ASSERT_TRUE(bar);
    Window* panel = bar->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsVisible());
    // Its top-right corner on the page's right edge, just under the toolbar.
    EXPECT_EQ(panel->Frame().MaxX(), contents.MaxX());
    // 27 is the strip height that Report uses by default, so the panel's top meets the toolbar's
    // bottom edge.
    EXPECT_EQ(panel->Frame().MaxY(), contents.MaxY() - 27);

    // A taller strip moves the toolbar's child window down, and the bar with it.
    resizeToolbarWithNameAndRect("w1", Report(contents, 40).c_str());
    ASSERT_EQ(controller->wnd()->Frame().origin.y, contents.MaxY() - 40);
    // The bar does not move within the report itself but follows after a delay, so time has to
    // pass before its frame is read.
    Advance(std::chrono::milliseconds(150));
    EXPECT_EQ(panel->Frame().MaxY(), contents.MaxY() - 40);
    EXPECT_EQ(panel->Frame().MaxX(), contents.MaxX());
    // The window moves, carrying the toolbar; the bar follows.
    firefox->SetFrameOrigin(Point{firefox->Frame().origin.x + 30, firefox->Frame().origin.y - 20});
    Advance(std::chrono::milliseconds(150));
    EXPECT_EQ(panel->Frame().MaxX(), contents.MaxX() + 30);
    EXPECT_EQ(panel->Frame().MaxY(), contents.MaxY() - 40 - 20);

    // A key no control of the bar takes goes to the page; Escape stays.
    for (const char* characters : {"b", "\x1b"}) {
        Event key;
        key.type = EventType::KeyDown;
        key.modifierFlags = kCommandKeyMask;
        key.characters = key.charactersIgnoringModifiers = characters;
        bar->getWindow()->performKeyEquivalent(key);
    }
    EXPECT_EQ(sink->keys, std::vector<std::string>{"b"});
    bar->getWindow()->close();
    getQvFirefoxEmbed()->removeBrowser(u"7");
}

TEST_F(QVChildControllerTest, ASaveBarHidesWithTheToolbarAndGoesWithIt)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    std::shared_ptr<SafariNotificationBar> bar = ShowSaveBar(*controller);
    ASSERT_TRUE(bar);
    Window* panel = bar->panel();
    ASSERT_TRUE(panel->IsVisible());
    // Runs what opening the bar left queued, so the calls cleared next do not include a late one
    // from the opening.
    Advance(std::chrono::milliseconds(0));
    tab->ClearCalls();

    // A sheet over the browser window hides the toolbar, then the bar, and
    // the page's caret is asked to hide.
    Window sheet(Rect(0, 0, 300, 100), kWindowTitled);
    App().BeginSheet(sheet, *firefox, [](long) {});
    resizeToolbarWithNameAndRect("w1", Report(contents).c_str());
    EXPECT_FALSE(controller->wnd()->IsVisible());
    // Two turns, because work run in the first may queue more: the embed's HideCaret, for one,
    // waits for a turn of its own.
    Advance(std::chrono::milliseconds(0));
    Advance(std::chrono::milliseconds(0));
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_GE(Calls(u"HideCaret"), 1);
    // Hidden is not closed: the bar is still registered for its tab and could be shown again.
    EXPECT_EQ(SafariNotificationBar::barForBrowserId(u"7"), bar);

    // Taking the toolbar off the window takes the window's bars along.
    App().EndSheet(sheet);
    sheet.OrderOut();
    // The sheet is gone by now, so the bar disappears because the toolbar is removed and not
    // because something blocks it.
    deinitToolbarWithName("w1");
    EXPECT_EQ(SafariNotificationBar::barForBrowserId(u"7"), nullptr);
    // The test's own reference keeps the bar object readable after it has left the registry. Its
    // panel may be gone or merely hidden.
    EXPECT_TRUE(bar->panel() == nullptr || !bar->panel()->IsVisible());
    getQvFirefoxEmbed()->removeBrowser(u"7");
}

TEST_F(QVChildControllerTest, UninitializeTakesEveryToolbarOffBeforeTheEmbedGoes)
{
    ASSERT_NE(Init(Report(contents)), nullptr);
    std::unique_ptr<Window> other = Firefox(Rect(300, 50, 700, 500));
    // A second toolbar over a second window, so that ending just one of them would be noticed.
    ASSERT_NE(Init(Report(getViewScreenRect(other->ContentView())), "w2"), nullptr);
    ASSERT_FALSE(firefox->ChildWindows().empty());
    CJSVariant name;
    name.SetStrCopy(u"Uninitialize");
    // The method name is the only record. This one call has to end the embed and the controllers
    // together, and the checks below cover both windows.
    EXPECT_TRUE(qv(1, &name, nullptr));
    name.Free();
    EXPECT_EQ(getQvFirefoxEmbed(), nullptr);
    EXPECT_FALSE(QVChildController::areControllersInited());
    EXPECT_TRUE(QVChildController::allControllers().empty());
    EXPECT_TRUE(firefox->ChildWindows().empty());
    EXPECT_TRUE(other->ChildWindows().empty());
    EXPECT_EQ(QVBrowserToolbar::toolbarWithWindow(firefox.get()), nullptr);
    // The rule that lets a Firefox window read as key must not outlast the controllers that it
    // asks.
    EXPECT_FALSE(App().GetKeyWindowRule());
}

TEST_F(QVChildControllerTest, ASaveBarHidesWhileAnotherTabIsActiveAndComesBackWithItsTab)
{
    QVChildController* controller = Init(Report(contents));
    ASSERT_NE(controller, nullptr);
    std::shared_ptr<SafariNotificationBar> bar = ShowSaveBar(*controller);
    ASSERT_TRUE(bar);
    Window* panel = bar->panel();
    ASSERT_TRUE(panel->IsVisible());
    CRefCountingPtr<kvtest::RecordingScript> other = new kvtest::RecordingScript;
    // Tab 8 shares the window and the toolbar with tab 7 but has a script of its own, so the
    // HideCaret calls of the two can be told apart.
    getQvFirefoxEmbed()->addBrowser(u"8", u"w1", other);

    // Tab 7 is not reported as inactive first. Making tab 8 active is enough to hide the other
    // tab's bar.
    EXPECT_TRUE(UpdateBrowserPosition(u"8", true));
    Advance(std::chrono::milliseconds(0));
    Advance(std::chrono::milliseconds(0));
    EXPECT_FALSE(panel->IsVisible());
    // The caret of the tab now active is the one asked to hide.
    int hides = 0;
    for (const kvtest::RecordingScript::Call& call : other->Calls())
        hides += call.method == u"HideCaret" ? 1 : 0;
    EXPECT_GE(hides, 1);

    // The same bar is shown again, in its former place under the 27-point strip, and no new one is
    // made.
    EXPECT_TRUE(UpdateBrowserPosition(u"7", true));
    Advance(std::chrono::milliseconds(0));
    Advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_EQ(panel->Frame().MaxY(), contents.MaxY() - 27);
    // The bar is closed while its tab still exists, and the tabs are removed after it.
    bar->getWindow()->close();
    getQvFirefoxEmbed()->removeBrowser(u"8");
    getQvFirefoxEmbed()->removeBrowser(u"7");
}

TEST_F(QVChildControllerTest, ALibraryLinkedIntoTheProgramIsNotOpenedAgain)
{
    // The connector's library is kept by the add-on test, which loads it;
    // linked into this program there is nothing to open.
    EXPECT_FALSE(QVChildController::retainLibrary());
}

} // namespace
