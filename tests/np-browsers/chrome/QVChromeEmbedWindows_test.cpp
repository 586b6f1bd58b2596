// The Chrome embed's windows, tabs and page calls in one process: the
// active window and its notifications, the window ids of the toolbars, the
// screen rectangle a tab's page script reports, the top frame's addresses
// that act, the password fill, and the message of a page call as python3's
// json module reads it.
#include "QVChromeEmbed.h"

#include <gtest/gtest.h>

#include <map>

#include "FrameManager.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "SafariNotificationBar.h"
#include "bus/DistributedBus.h"
#include "notify/LocalNotifications.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/RecordingScript.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-utf.h"

namespace {

// Gives the tests UTF-8 std::string values, so that ids can be map keys, notification lists
// compare as plain text and page messages can be fed to python3.
std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** The toolbar double: a real panel, and a count of what it was told. */
class ToolbarDouble : public QVChromeToolbar
{
public:
    // Keeps references to the fixture's counter map and list, so both must outlive the toolbar.
    // Entering itself in the list lets Posted() match a notification's panel to a window id.
    ToolbarDouble(const CStringW& windowId, bool vertical, std::map<std::string, int>& unsubscribed,
                  std::vector<ToolbarDouble*>& live)
        : m_id(Utf8(windowId)), m_vertical(vertical), m_unsubscribed(unsubscribed), m_live(live),
          m_panel(platform::ui::Rect(0, 0, 10, 10), 0, true)
    {
        m_live.push_back(this);
    }
    // Leaves the live list before the panel is destroyed, so Posted() never calls panel() on a
    // dead toolbar.
    ~ToolbarDouble() override { std::erase(m_live, this); }
    platform::ui::Window* panel() override { return &m_panel; }
    QvBrowserWindow* window() override { return &m_window; }
    // Counted in the fixture's map and not in the object, because deleteToolbarForWindowId drops
    // the toolbar before the test reads the count.
    void unsubscribeNotifications() override { ++m_unsubscribed[m_id]; }
    void exitToolbar() override { ++exits; }

    std::string m_id;
    bool m_vertical;
    // Lives in the toolbar itself, unlike the unsubscribe count, so it can be read only while the
    // toolbar is registered.
    int exits = 0;

private:
    std::map<std::string, int>& m_unsubscribed; // by window id, outliving the toolbar
    std::vector<ToolbarDouble*>& m_live;
    // Its address is the identity under test: notifications carry it as their object, and the
    // notification bar host returns it for a browser window.
    platform::ui::Window m_panel;
    QvBrowserWindow m_window;
};

// Runs a real embed against toolbar doubles, one recording script and a single 1920 by 1080
// screen. The factory fills m_toolbars as the embed asks for toolbars, the observer fills
// m_posted, and Posted() joins the two. The embed is built by its member initializer, so it
// already exists when the constructor body sets the connector kind and the factory.
class ChromeEmbedWindowsTest : public ::testing::Test
{
protected:
    ChromeEmbedWindowsTest()
    {
        QvSetConnectorKind(QV_CONNECTOR_CHROME);
        platform::ui::Application::ResetShared();
        platform::ui::Screen screen;
        // The height of 1080 is the base of every expected y value in the rectangle tests.
        screen.frame = platform::ui::Rect(0, 0, 1920, 1080);
        platform::ui::Application::Shared().SetScreens({screen});
        // The lambda captures the fixture, so the factory has to be cleared before the fixture
        // goes. Each toolbar gets references to m_unsubscribed and m_toolbars.
        QvSetChromeToolbarFactory([this](const CStringW& id, bool vertical) {
            return std::make_unique<ToolbarDouble>(id, vertical, m_unsubscribed, m_toolbars);
        });
        // The observer is registered with an empty name and any object, so the callback itself
        // picks out the names that begin with QVChromeWindow. It stores copies, which keeps
        // userInfo readable after the post has returned.
        m_observer = platform::NotificationCenter::Default().AddObserver(
            "", platform::kAnyObject, [this](const platform::Notification& n) {
                if (n.name.rfind("QVChromeWindow", 0) == 0)
                    m_posted.push_back(n);
            });
    }
    ~ChromeEmbedWindowsTest() override
    {
        // The observer goes first, so nothing posted during the teardown reaches m_posted. The
        // embed is then released by hand: members are destroyed in reverse order, so m_toolbars
        // would otherwise be gone before the toolbars' destructors erase themselves from it.
        platform::NotificationCenter::Default().RemoveObserver(m_observer);
        m_embed.reset();
        QvRemoveThreadFrameSets();
        QvSetChromeToolbarFactory(nullptr);
        platform::ui::Application::ResetShared();
        QvSetConnectorKind(QV_CONNECTOR_NONE);
    }
    /** A tab with its top frame, shown in a window. */
    void OpenTab(const CStringW& tab, const CStringW& window, const CStringW& url = u"https://a.example/")
    {
        // A failed assertion here leaves only this helper; the calling test goes on with the tab
        // missing.
        ASSERT_TRUE(m_embed->addBrowser(tab, window, m_js));
        // The top frame takes the tab's id as its frame id. Message() and the updateFrame calls
        // rely on this when they pass the same id twice to reach the top frame.
        ASSERT_TRUE(m_embed->addFrame(tab, tab, true, url, CStringW(u"complete"), m_js));
    }
    // Looks up without creating, so the result is null for a window that has no toolbar yet. The
    // cast holds because the fixture's factory makes only ToolbarDouble objects.
    ToolbarDouble* Toolbar(const CStringW& windowId)
    {
        return static_cast<ToolbarDouble*>(m_embed->registeredToolbar(windowId));
    }
    const void* Panel(const CStringW& windowId) { return Toolbar(windowId)->panel(); }
    /** The names of the posts since the last call, each with its panel's window id. */
    std::vector<std::string> Posted()
    {
        // Owners are resolved now, not when the notification was posted. A toolbar destroyed in
        // between is no longer in m_toolbars, and its entry reads "?" in place of the id.
        std::vector<std::string> out;
        for (const platform::Notification& n : m_posted) {
            std::string owner = "?";
            for (ToolbarDouble* t : m_toolbars)
                if (t->panel() == n.object)
                    owner = t->m_id;
            out.push_back(n.name + " " + owner);
        }
        // Emptying the list makes each call cover only what happened since the one before, so a
        // bare Posted() also serves to discard the noise of a setup.
        m_posted.clear();
        return out;
    }
    // Delivers a message as if from the tab's top frame. The embed takes name and data by pointer,
    // so the name is first turned into a local string that lives through the call.
    void Message(const CStringW& tab, const char16_t* name, const CStringW& data)
    {
        const CStringW n(name);
        m_embed->onMessage(tab, tab, &n, &data);
    }
    // Builds the JSON text a page script would send. The inner sizes become the rectangle's width
    // and height, while the outer height serves to turn the top edge into a bottom-left y.
    static CStringW Report(int left, int top, int innerWidth, int innerHeight, int outerWidth, int outerHeight)
    {
        CStringW text;
        text.Format(u"{\"window\":{\"screenLeft\":%d,\"screenTop\":%d,\"innerWidth\":%d,\"innerHeight\":%d,"
                    u"\"outerWidth\":%d,\"outerHeight\":%d}}",
                    left, top, innerWidth, innerHeight, outerWidth, outerHeight);
        return text;
    }
    // The tab must have been added before, since the browser found is dereferenced unchecked.
    QvChromeScreenRect Rect(const CStringW& tab) { return m_embed->chromeBrowserWithId(tab)->screenRect(); }

    std::unique_ptr<QVChromeEmbed> m_embed = std::make_unique<QVChromeEmbed>();
    CRefCountingPtr<kvtest::RecordingScript> m_js{new kvtest::RecordingScript};
    std::map<std::string, int> m_unsubscribed;
    std::vector<ToolbarDouble*> m_toolbars; // the live ones
    std::vector<platform::Notification> m_posted;
    platform::ObserverToken m_observer = 0;
};

TEST_F(ChromeEmbedWindowsTest, TheActiveWindowChangesWithDeactivatedThenActivated)
{
    // The embed built by the fixture is also the one the process-wide getter returns.
    ASSERT_EQ(getQvChromeEmbed(), m_embed.get());
    m_embed->setActiveWindowId(u"7");
    EXPECT_EQ(Posted(), std::vector<std::string>{"QVChromeWindowActivated 7"});
    m_embed->setActiveWindowId(u"7");
    EXPECT_TRUE(Posted().empty()) << "re-activating the active window posts nothing";
    m_embed->setActiveWindowId(u"9");
    // The order matters: window 7 must hear of its end before 9 becomes active, and the vector
    // comparison would fail if the two were swapped.
    EXPECT_EQ(Posted(), (std::vector<std::string>{"QVChromeWindowDeactivated 7", "QVChromeWindowActivated 9"}));
    m_embed->setActiveWindowId(CStringW());
    EXPECT_EQ(Posted(), std::vector<std::string>{"QVChromeWindowDeactivated 9"});
    m_embed->setActiveWindowId(CStringW());
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(m_embed->chromeActiveWindowId(), CStringW());
    // Clearing the active window leaves the last active one in place; only deleting that window's
    // toolbar, further down, empties it.
    EXPECT_EQ(m_embed->lastActiveWindowId(), CStringW(u"9"));
    EXPECT_TRUE(Toolbar(u"9")->m_vertical) << "a toolbar made on demand is vertical";

    // The window's end forgets it and its toolbar stops observing.
    EXPECT_EQ(m_embed->LastActiveToolbarWindow(), Toolbar(u"9")->panel());
    m_embed->deleteToolbarForWindowId(u"9");
    EXPECT_EQ(m_unsubscribed["9"], 1);
    EXPECT_EQ(m_embed->lastActiveWindowId(), CStringW());
    EXPECT_EQ(m_embed->registeredToolbar(u"9"), nullptr);
    EXPECT_EQ(m_embed->LastActiveToolbarWindow(), nullptr);
}

TEST_F(ChromeEmbedWindowsTest, WindowIdsAreTheToolbarsKeys)
{
    QvBrowserWindow stranger;
    // An unknown or null window yields the text "undefined" and not an empty id, so callers cannot
    // test for emptiness.
    EXPECT_EQ(m_embed->windowIdForWindow(&stranger), CStringW(u"undefined"));
    EXPECT_EQ(m_embed->windowIdForWindow(nullptr), CStringW(u"undefined"));
    EXPECT_EQ(m_embed->windowForWindowId(u"3"), nullptr) << "asking makes no toolbar";
    EXPECT_EQ(m_embed->registeredToolbar(u"3"), nullptr);
    // This is the call that creates a toolbar when none is registered; the two lookups above only
    // search.
    QVChromeToolbar* three = m_embed->toolbarForWindowId(u"3");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(m_embed->windowForWindowId(u"3"), three->window());
    EXPECT_EQ(m_embed->windowIdForWindow(three->window()), CStringW(u"3"));
    // An empty id gives null here without a report, whereas asking createToolbarForWindowId for
    // one directly also raises an assertion.
    EXPECT_EQ(m_embed->toolbarForWindowId(CStringW()), nullptr);
    {
        // The inner block limits the capture to the one assertion expected here.
        kvtest::AssertCapture asserts;
        EXPECT_EQ(m_embed->createToolbarForWindowId(CStringW(), false), nullptr);
        EXPECT_EQ(asserts.Count(u"windowId"), 1);
    }
    // A tab's window, as the page model asks for it, is its toolbar's.
    QvSetBrowserEmbed(m_embed.get());
    OpenTab(u"t1", u"3");
    EXPECT_EQ(m_embed->browserWithId(u"t1")->window(), three->window());
    // Cleared before the fixture releases the embed, so the page model is not left with a dangling
    // pointer.
    QvSetBrowserEmbed(nullptr);

    // Removing a frame of an unknown tab is no failure.
    EXPECT_TRUE(m_embed->removeFrame(u"nobody", u"f1", true));
    EXPECT_TRUE(m_embed->removeFrame(u"t1", u"t1", false));
}

TEST_F(ChromeEmbedWindowsTest, ATabSwitchEndsTheToolbarsModeAndAModalWindow)
{
    OpenTab(u"t1", u"5");
    OpenTab(u"t2", u"5");
    m_embed->setActiveBrowserId(u"t1", u"5");
    EXPECT_EQ(Posted(), std::vector<std::string>{"QVChromeWindowActivated 5"});
    EXPECT_EQ(Toolbar(u"5")->exits, 1);
    m_embed->setActiveBrowserId(u"t1", u"5");
    EXPECT_EQ(Toolbar(u"5")->exits, 1) << "the same tab again changes nothing";
    m_embed->setActiveBrowserId(u"t2", u"5");
    EXPECT_EQ(Toolbar(u"5")->exits, 2);
    m_embed->setActiveBrowserId(CStringW(), u"5");
    EXPECT_EQ(Toolbar(u"5")->exits, 3) << "no tab is always a change";
    m_embed->setActiveBrowserId(CStringW(), u"5");
    EXPECT_EQ(Toolbar(u"5")->exits, 4);
    // Window 5 stayed active through all the tab changes, so none of them posted a window
    // notification.
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(m_embed->activeBrowserIdForWindowId(u"5"), CStringW());

    // A modal window open at a switch is aborted and closed.
    platform::ui::Application& app = platform::ui::Application::Shared();
    platform::ui::Window dialog(platform::ui::Rect(0, 0, 200, 100), 0);
    // The switch is queued before the modal run starts and marked for any mode, so the modal loop
    // itself can pick it up. No tab is active at this point, which makes t1 a real change.
    app.Loop().Post([&] { m_embed->setActiveBrowserId(u"t1", u"5"); }, {platform::kAnyMode});
    // Nothing else in the test ends the run, so returning with the abort code shows that the
    // switch did it.
    EXPECT_EQ(app.RunModalForWindow(dialog), platform::ui::kModalResponseAbort);
    EXPECT_TRUE(dialog.IsClosed());
    EXPECT_EQ(app.ModalWindow(), nullptr);
}

TEST_F(ChromeEmbedWindowsTest, TheScreenRectangleFollowsTheReportsOfThePageScript)
{
    OpenTab(u"t1", u"4");
    // Drops whatever opening the tab posted, so that the count of one below belongs to the report
    // alone.
    Posted();
    EXPECT_EQ(Rect(u"t1"), QvChromeScreenRect());

    Message(u"t1", u"GetScreenRect", Report(100, 50, 800, 600, 820, 700));
    // y: 1080 - 50 - 700 on the first screen, whose origin is at the bottom left.
    EXPECT_EQ(Rect(u"t1"), (QvChromeScreenRect{100, 330, 800, 600}));
    ASSERT_EQ(m_posted.size(), 1u);
    // Read from m_posted directly, and before Posted(), which keeps only name and owner and then
    // empties the list.
    EXPECT_EQ(m_posted[0].userInfo, (platform::UserInfo{{"browserKey", "t1"}, {"frameId", "t1"}}));
    EXPECT_EQ(Posted(), std::vector<std::string>{"QVChromeWindowRectChanged 4"});

    struct Case
    {
        const char* what;
        const char16_t* before; // a message first, or null
        CStringW report;
        std::vector<std::string> posted;
        QvChromeScreenRect rect;
    };
    // The rows run in order on one tab and build on each other: each starts from the rectangle the
    // row before left. That is why both zero-size rows still expect 100, 330, and why the last
    // gives y = 1080 - 0 - 500 = 580.
    const Case cases[] = {
        {"unchanged: nothing posted", nullptr, Report(100, 50, 800, 600, 820, 700), {}, {100, 330, 800, 600}},
        {"after AutoSave the same report is a change", u"AutoSave", Report(100, 50, 800, 600, 820, 700),
         {"QVChromeWindowRectChanged 4"}, {100, 330, 800, 600}},
        {"outerWidth 0 stores nothing", nullptr, Report(1, 2, 3, 4, 0, 700), {}, {100, 330, 800, 600}},
        {"outerHeight 0 stores nothing", nullptr, Report(1, 2, 3, 4, 5, 0), {}, {100, 330, 800, 600}},
        {"moved", nullptr, Report(0, 0, 640, 480, 640, 500), {"QVChromeWindowRectChanged 4"}, {0, 580, 640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            Message(u"t1", c.before, CStringW());
        Message(u"t1", u"GetScreenRect", c.report);
        EXPECT_EQ(Posted(), c.posted);
        EXPECT_EQ(Rect(u"t1"), c.rect);
    }

    // Incomplete or unreadable reports are reported and change nothing.
    kvtest::AssertCapture asserts;
    // Valid JSON with only two of the six numbers: the report is refused as a whole, and no
    // partial rectangle is stored.
    Message(u"t1", u"GetScreenRect", u"{\"window\":{\"screenLeft\":1,\"screenTop\":2}}");
    EXPECT_EQ(asserts.Count(u"bHaveAll"), 1);
    Message(u"t1", u"GetScreenRect", u"{window");
    EXPECT_EQ(asserts.Count(u"FALSE"), 1);
    Message(u"t1", u"GetScreenRect", CStringW());
    EXPECT_EQ(asserts.Count(), 2) << "a message without its argument does nothing";
    EXPECT_TRUE(Posted().empty());
    // Still the rectangle of the last table row, so none of the three bad messages touched it.
    EXPECT_EQ(Rect(u"t1"), (QvChromeScreenRect{0, 580, 640, 480}));
}

TEST_F(ChromeEmbedWindowsTest, PageCallsGoToThePageScriptAndRectanglesAreAskedFor)
{
    OpenTab(u"t1", u"4");
    // Forgets calls made while the tab was opened, so exactly one call can be expected.
    m_js->ClearCalls();
    m_embed->chromeBrowserWithId(u"t1")->scheduleGetScreenRect();
    ASSERT_EQ(m_js->Calls().size(), 1u);
    EXPECT_EQ(m_js->Calls()[0].method, CStringW(u"ScheduleGetScreenRect"));
    EXPECT_TRUE(m_js->Calls()[0].args.empty());

    // Without the host's proxy a page call is reported and sends nothing.
    kvtest::AssertCapture asserts;
    // Built directly and given no proxy, unlike the recording script the fixture hands to the
    // embed.
    CRefCountingPtr<ChromeWebScriptObject> js(new ChromeWebScriptObject(u"t1", CStringW()));
    EXPECT_EQ(js->CallWebScriptMethod(u"Anything", {}).kind, QvScriptValue::kNone);
    EXPECT_EQ(asserts.Count(u"proxy"), 1);
}

TEST_F(ChromeEmbedWindowsTest, APageCallsMessageCarriesItsArgumentsAsStrings)
{
    struct Case
    {
        const char* what;
        std::vector<QvScriptValue> args;
        const char* expected; // the "args" array as python prints it
    };
    // Arguments that are left out leave no gap: in the first row "c" moves up to second place.
    // Numbers and booleans arrive as JSON strings, hence the quotes in each expected list.
    const Case cases[] = {
        {"an empty text is left out", {QvScriptValue::Text(u"a"), QvScriptValue::Text(u""), QvScriptValue::Text(u"c")},
         "['a', 'c']"},
        {"booleans", {QvScriptValue::Boolean(true), QvScriptValue::Boolean(false)}, "['true', 'false']"},
        {"numbers", {QvScriptValue::Number(42), QvScriptValue::Number(-0.5), QvScriptValue::Number(0.1)},
         "['42', '-0.5', '0.1']"},
        {"nothing and objects are left out", {QvScriptValue(), QvScriptValue::Object(), QvScriptValue::Text(u"x")},
         "['x']"},
        {"five at most",
         {QvScriptValue::Text(u"1"), QvScriptValue::Text(u"2"), QvScriptValue::Text(u"3"), QvScriptValue::Text(u"4"),
          QvScriptValue::Text(u"5"), QvScriptValue::Text(u"6")},
         "['1', '2', '3', '4', '5']"},
        {"escaped texts", {QvScriptValue::Text(u"<\"\u20ac\">\n")}, "['<\"\u20ac\">\\n']"},
        {"no arguments", {}, "[]"},
    };
    // One message a line (the text rule writes no line feed into messages this short).
    std::string input;
    // All rows go through one python3 run, one message per line, so output lines pair with rows by
    // position.
    for (const Case& c : cases)
        input += Utf8(QvChromePageCallMessage(u"12", u"", u"FillFormsInFrame", c.args)) + "\n";
    std::string out;
    // The ASCII assertion makes the script fail, and the exit code differ from 0, if the euro sign
    // is sent unescaped. Printing list(d) also fixes the order of the members, as python keeps the
    // order read.
    ASSERT_EQ(kvtest::RunPython("import json, sys\n"
                                "for t in sys.stdin.read().splitlines():\n"
                                "    assert t.isascii()\n"
                                "    d = json.loads(t)\n"
                                "    print(list(d), d['tabId'], repr(d['frameId']), d['name'], d['args'])\n",
                                input, out),
              0)
        << out;
    std::string expected;
    for (const Case& c : cases)
        expected += std::string("['tabId', 'frameId', 'name', 'args'] 12 '' FillFormsInFrame ") + c.expected + "\n";
    EXPECT_EQ(out, expected);
}

TEST_F(ChromeEmbedWindowsTest, TheTopFramesAddressesAct)
{
    int errorNumber = 0;
    auto bus = std::make_shared<platform::InProcessBus>();
    QVNotification hub(bus, platform::RunLoop::Current());
    // The hub is a local object made the shared instance, so it is taken out again at the end of
    // the test, before it is destroyed.
    QVNotification::SetSharedInstanceForTest(&hub);
    (void)errorNumber;

    OpenTab(u"t1", u"4");
    ASSERT_TRUE(m_embed->addFrame(u"t1", u"f2", false, CStringW(u"https://b.example/"), CStringW(u"complete"), m_js));

    // An empty page releases the lock; the operation that waited on it runs.
    hub.LockPostScheduled(kQVLockUntilEmptyPageCreated);
    // Scheduled while the lock is held, so it stays pending until the lock goes; HasScheduled()
    // turning false shows that it left the queue.
    hub.ScheduleSelector(&QVNotification::PostBrowserAlive, nullptr);
    m_embed->updateFrame(u"t1", u"f2", CStringW(u"about:blank"), CStringW(u"complete"));
    EXPECT_TRUE(hub.IsLocked()) << "a frame that is not the top one is no empty page";
    m_embed->updateFrame(u"t1", u"t1", CStringW(u"about:blank"), CStringW(u"complete"));
    EXPECT_FALSE(hub.IsLocked());
    EXPECT_FALSE(hub.HasScheduled());

    // The extension's own page in the web store sends the tab home.
    const CStringW id = QvUtf8ToUnicode(QVMacSettings::chromeMacExtensionId().c_str());
    struct Case
    {
        const char* what;
        CStringW frame, url;
        bool home;
    };
    // Each of the last three rows breaks one condition: the extension's id, the store's prefix, or
    // the top frame. Only all three together cause a navigation.
    const Case cases[] = {
        {"the store's page of the extension", u"t1", QvChromeWebStorePrefix() + u"kelvanor/" + id, true},
        {"another extension", u"t1", QvChromeWebStorePrefix() + u"other/abcdefghijklmnopabcdefghijklmnop", false},
        {"the id elsewhere", u"t1", u"https://elsewhere.example/detail/" + id, false},
        {"not the top frame", u"f2", QvChromeWebStorePrefix() + u"kelvanor/" + id, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_js->ClearCalls();
        // The status is still "loading", so the tab is sent home without waiting for the page to
        // complete.
        m_embed->updateFrame(u"t1", c.frame, c.url, CStringW(u"loading"));
        if (c.home) {
            // Stops here on a wrong count, because the next line indexes the first navigation.
            ASSERT_EQ(m_js->Navigations().size(), 1u);
            EXPECT_EQ(m_js->Navigations()[0].first, QvHomeUrl());
        } else {
            EXPECT_TRUE(m_js->Navigations().empty());
        }
    }
    QVNotification::SetSharedInstanceForTest(nullptr);
}

TEST_F(ChromeEmbedWindowsTest, AGeneratedPasswordIsFilledAsALoginWithOneField)
{
    OpenTab(u"t1", u"4", u"http://127.0.0.1/signup");
    m_js->ClearCalls();
    m_embed->fillPassword(u"Gen-\"pass\"-1", u"nobody");
    EXPECT_TRUE(m_js->Calls().empty()) << "an unregistered tab gets nothing";

    m_embed->fillPassword(u"Gen-\"pass\"-1", u"t1");
    std::vector<CStringW> fills;
    // Other calls to the page script are passed over; only fills that carry an argument count, and
    // the first argument is the JSON text parsed below.
    for (const auto& call : m_js->Calls())
        if (call.method == u"FillFormsInFrame" && !call.args.empty())
            fills.push_back(call.args[0].text);
    ASSERT_EQ(fills.size(), 1u);
    std::string out;
    ASSERT_EQ(kvtest::RunPython("import json, sys\n"
                                "d = json.loads(sys.stdin.read())\n"
                                "print(d['bActuallyFill'], d['bSubmit'], d['m_bFillNonemptyFields'])\n"
                                "print([(f['m_sName'], f['m_field_type'], f['m_sValue']) for f in d['m_pPasscard']['m_lFields']])\n",
                                Utf8(fills[0]), out),
              0)
        << out;
    // The double quotes in the password come back intact, which shows they were escaped in the
    // JSON. The login holds a single field and bSubmit is false.
    EXPECT_EQ(out, "True False True\n[('Password$', 2, 'Gen-\"pass\"-1')]\n");
}

} // namespace

TEST_F(ChromeEmbedWindowsTest, NotificationBarsFindTheToolbarPanelAndTheReportedRectangle)
{
    OpenTab(u"t1", u"4");
    QVChromeToolbar* four = m_embed->toolbarForWindowId(u"4");
    QVNotificationBarHost& host = QVGetNotificationBarHost();
    EXPECT_EQ(host.windowForBrowserWindow(four->window()), four->panel());
    QvBrowserWindow stranger;
    // A window that belongs to no toolbar gives null; the host makes none for it.
    EXPECT_EQ(host.windowForBrowserWindow(&stranger), nullptr);
    EXPECT_EQ(host.windowForBrowserWindow(nullptr), nullptr);

    // Filled with ones so that a width of 0 afterwards proves the call wrote to it.
    platform::ui::Rect rect(1, 1, 1, 1);
    ASSERT_TRUE(host.browserScreenRect(u"t1", rect)) << "a tab without a report has an empty rectangle";
    EXPECT_EQ(rect.size.width, 0);
    Message(u"t1", u"GetScreenRect", Report(100, 50, 800, 600, 820, 700));
    ASSERT_TRUE(host.browserScreenRect(u"t1", rect));
    EXPECT_EQ(rect.origin.x, 100);
    EXPECT_EQ(rect.origin.y, 330);
    EXPECT_EQ(rect.size.width, 800);
    EXPECT_EQ(rect.size.height, 600);
    // An unknown tab fails, unlike a known tab without a report, which succeeds with an empty
    // rectangle.
    EXPECT_FALSE(host.browserScreenRect(u"t9", rect));

    m_js->ClearCalls();
    host.scheduleGetScreenRect(u"t1");
    // The unknown tab adds no call, so the single one recorded below comes from t1.
    host.scheduleGetScreenRect(u"t9");
    ASSERT_EQ(m_js->Calls().size(), 1u);
    EXPECT_EQ(m_js->Calls()[0].method, CStringW(u"ScheduleGetScreenRect"));

    // Only the process's embed places bars, and only while it lives.
    QVChromeEmbed second;
    // Building another embed does not take over the host while the first one lives.
    EXPECT_EQ(&QVGetNotificationBarHost(), &host);
    m_embed.reset();
    // The host is fetched anew, since the reference taken earlier must not be used once the embed
    // behind it is gone.
    EXPECT_EQ(QVGetNotificationBarHost().windowForBrowserWindow(&stranger), nullptr);
    EXPECT_FALSE(QVGetNotificationBarHost().browserScreenRect(u"t1", rect));
}
