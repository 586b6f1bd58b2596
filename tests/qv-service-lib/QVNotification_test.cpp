#include "QVNotification.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HubFixture.h"
#include "support/AssertCapture.h"
#include "support/Child.h"
#include "ui/Window.h"

namespace {

using kvtest::HubTest;
using kvtest::RecordingListener;

TEST_F(HubTest, SettingsChangesReachEveryProgramAndThePosterAfterRefreshingTheModel)
{
    int refreshed = 0;
    int timers = 0;
    QvHubServices().ensureUptodate = [&] { ++refreshed; };
    QvHubServices().setupAutoLogoffTimer = [&] { ++timers; };
    QVNotification& poster = AddPeer();
    QVNotification& other = AddPeer();
    QVNotification& deaf = AddPeer(); // never subscribes
    RecordingListener atPoster, atOther, atDeaf;
    poster.SubscribeToSettingsChanged();
    other.SubscribeToSettingsChanged();
    poster.AddListener(&atPoster, kQVSettingsChanged);
    other.AddListener(&atOther, kQVSettingsChanged);
    other.AddListener(&atOther, kQVSettingsChanged); // added twice, called twice
    deaf.AddListener(&atDeaf, kQVSettingsChanged);

    poster.NotifySettingsChanged(kQVSettingsChangedLogonStatus);
    poster.NotifySettingsChanged(kQVSettingsChangedSecuritySettings);
    ASSERT_TRUE(RunUntil([&] { return atPoster.reasons.size() == 2 && atOther.reasons.size() == 4; }));
    EXPECT_EQ(atPoster.reasons,
              (std::vector<std::string>{kQVSettingsChangedLogonStatus, kQVSettingsChangedSecuritySettings}));
    EXPECT_EQ(refreshed, 4);
    EXPECT_EQ(timers, 2) << "only the security reason restarts the log-off timer, in each program";
    EXPECT_TRUE(atDeaf.reasons.empty());

    other.RemoveListener(&atOther, kQVSettingsChanged);
    other.UnsubscribeFromNotifications();
    poster.NotifySettingsChanged(kQVSettingsChangedGeneralSettings);
    ASSERT_TRUE(RunUntil([&] { return atPoster.reasons.size() == 3; }));
    Settle();
    EXPECT_EQ(atOther.reasons.size(), 4u);
}

TEST_F(HubTest, SyncNotificationsCarryTheirValuesAndTheCompleteFilterHoldsBackNoChange)
{
    QVNotification& tray = AddPeer();
    QVNotification& editor = AddPeer();
    RecordingListener listener;
    editor.SubscribeToSyncNotifications();
    editor.SubscribeToSyncCompleteNotification();
    for (const char* event : {kQVStartSync, QVCommon_SyncComplete, QVCommon_SyncProgress})
        editor.AddListener(&listener, event);

    struct Case
    {
        int result;
        std::uint64_t local;
        bool reaches;
    };
    const Case cases[] = {{0x02, 0, false}, {0x12, 0, true}, {0x02, 3, true}, {0x102, 0, false}, {0x80, 0, true}};
    const QVUserInfo extra{{"altAuthChannel", true}, {"result", std::string("overwritten")}};
    for (const auto& c : cases)
        tray.NotifySyncComplete(c.result, c.reaches ? "failed" : "", c.local, 9, &extra);
    tray.NotifySyncProgress(0.25);
    ASSERT_TRUE(RunUntil([&] { return !listener.progress.empty(); }));
    Settle(std::chrono::milliseconds(50));

    std::vector<int> reached;
    for (const auto& complete : listener.completes) {
        reached.push_back(complete.result);
        EXPECT_EQ(complete.error, "failed");
        EXPECT_EQ(complete.remote, 9u);
        EXPECT_TRUE(QvInfoBool(complete.extra, "altAuthChannel"));
        EXPECT_EQ(QvInfoInt(complete.extra, kQVResultKey), complete.result) << "the four keys win over the extra ones";
    }
    EXPECT_EQ(reached, (std::vector<int>{0x12, 0x02, 0x80}));
    EXPECT_EQ(listener.progress, std::vector<double>{0.25});

    // A start request without its key reads as not by the user.
    editor.StartSyncHandler(nullptr);
    EXPECT_EQ(listener.starts, std::vector<bool>{false});
}

TEST_F(HubTest, AddressingFollowsTheProgramsIdentity)
{
    struct Case
    {
        const char* program;
        const char* addressee; // null: no "QV_BrowserPlugin" entry
        bool handled;
    };
    const Case cases[] = {
        {kQVFirefoxBundleId, nullptr, true},
        {kQVFirefoxBundleId, "ORG.MOZILLA.FIREFOX", true},
        {kQVFirefoxBundleId, kQVChromeBundleId, false},
        {kQVFirefoxBundleId, kQVEditor, false},
        {kQVFirefoxBundleId, "", false},
        {kQVEditorBundleId, kQVEditor, true},
        {"COM.TANDRELSYSTEMS.KELVANOR", kQVEditor, true},
        {kQVEditorBundleId, "qv_editor", false},
        {kQVEditorBundleId, "com.tandrelsystems.KELVANOR", true},
        {kQVTrayIconBundleId, kQVEditor, false},
        {kQVTrayIconBundleId, "com.tandrelsystems.kelvanoricon", true},
    };
    QVNotification& hub = AddPeer();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " <- " + (c.addressee ? c.addressee : "(none)"));
        QvSetBundleIdentifier(c.program);
        QVDistributedNotification n{kQVSelectObject, kQVObjectName, {}};
        if (c.addressee != nullptr)
            n.userInfo[kQVBrowserPluginKey] = std::string(c.addressee);
        EXPECT_EQ(hub.ShouldHandleNotification(&n), c.handled);
    }
    EXPECT_TRUE(hub.ShouldHandleNotification(nullptr));
}

TEST_F(HubTest, SelectRequestsForTheEditorReachOnlyTheMainApplication)
{
    QVNotification& editor = AddPeer();
    QVNotification& bar = AddPeer();
    RecordingListener listener;
    editor.AddListener(&listener, kQVSelectObject);
    editor.SubscribeToEditorNotifications();
    const QVUserInfo request{{kQVObjectFullNameKey, std::string("Web/Mail")},
                             {kQVObjectTypeKey, std::int64_t{0}},
                             {kQVObjectModeKey, std::int64_t{2}},
                             {kQVObjectCreateKey, true},
                             {kQVBrowserPluginKey, std::string(kQVEditor)}};

    QvSetBundleIdentifier(kQVFirefoxBundleId); // the editor's hub answers as this process
    bar.Post({kQVSelectObject, kQVObjectName, request});
    Settle();
    EXPECT_TRUE(listener.selected.empty());

    QvSetBundleIdentifier(kQVEditorBundleId);
    bar.Post({kQVSelectObject, kQVObjectName, request});
    ASSERT_TRUE(RunUntil([&] { return !listener.selected.empty(); }));
    EXPECT_EQ(listener.selected[0].first.fullName, "Web/Mail");
    EXPECT_EQ(listener.selected[0].first.mode, 2);
    EXPECT_TRUE(listener.selected[0].second);
    editor.RemoveListener(&listener, kQVSelectObject);
}

TEST_F(HubTest, ForceQuitTerminatesSubscribedProgramsThePosterIncluded)
{
    QVNotification& poster = AddPeer();
    QVNotification& other = AddPeer();
    QVNotification& unsubscribed = AddPeer();
    (void)unsubscribed;
    poster.SubscribeToForceQuitNotification();
    other.SubscribeToForceQuitNotification();
    other.SubscribeToForceQuitNotification(); // observes once
    EXPECT_TRUE(other.ReflectOnForceQuit());
    EXPECT_FALSE(unsubscribed.ReflectOnForceQuit());

    poster.NotifyForceQuit();
    ASSERT_TRUE(RunUntil([&] { return m_terminated == 2; }));
    Settle();
    EXPECT_EQ(m_terminated, 2);

    // A program about to post its own request survives it.
    m_terminated = 0;
    poster.SetReflectOnForceQuit(false);
    poster.NotifyForceQuit();
    ASSERT_TRUE(RunUntil([&] { return m_terminated == 1; }));
    Settle();
    EXPECT_EQ(m_terminated, 1);
}

TEST_F(HubTest, ForceQuitWithAnAddresseeTerminatesOnlyThatProgram)
{
    struct Case
    {
        const char* program;
        const char* addressee;
        bool terminates;
    };
    const Case cases[] = {
        {kQVTrayIconBundleId, kQVTrayIconBundleId, true},
        {kQVEditorBundleId, kQVTrayIconBundleId, false},
        {kQVFirefoxBundleId, kQVTrayIconBundleId, false},
        {kQVEditorBundleId, nullptr, true},
        {kQVFirefoxBundleId, nullptr, true},
    };
    QVNotification& hub = AddPeer();
    hub.SubscribeToForceQuitNotification();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        QvSetBundleIdentifier(c.program);
        m_terminated = 0;
        QVDistributedNotification n{kQVCommonNotifications, kQVForceQuit, {}};
        if (c.addressee != nullptr)
            n.userInfo[kQVBrowserPluginKey] = std::string(c.addressee);
        hub.ForceQuit(&n);
        EXPECT_EQ(m_terminated, c.terminates ? 1 : 0);
    }
}

TEST_F(HubTest, OneOperationWaitsAndTheLastTokenReleasesIt)
{
    QVNotification& hub = AddPeer();
    QVNotification& listener = AddPeer();
    std::vector<std::string> alive;
    listener.AddObserver(kQVIamAlive, "", [&](const QVDistributedNotification& n) { alive.push_back(n.object); });

    {
        kvtest::AssertCapture asserts;
        hub.ScheduleSelector(&QVNotification::PostEditorAlive, nullptr);
        hub.ScheduleSelector(&QVNotification::PostTrayIconAlive, nullptr);
        EXPECT_TRUE(asserts.Mentions(u"!scheduledSelector"));
    }
    hub.LockPostScheduled(kQVLockUntilKelvanorInited);
    hub.LockPostScheduled(kQVLockUntilWindowCreated);
    hub.UnlockPostScheduled(kQVLockUntilWindowCreated);
    EXPECT_TRUE(hub.HasScheduled()) << "another token is still held";
    // Releasing a token that was never taken runs the waiting operation
    // once no other token is held.
    hub.UnlockPostScheduled(kQVLockUntilKelvanorInited);
    EXPECT_FALSE(hub.HasScheduled());
    hub.UnlockPostScheduled("never taken");
    hub.ScheduleSelector(&QVNotification::PostEditorAlive, nullptr);
    hub.UnlockPostScheduled("never taken");
    ASSERT_TRUE(RunUntil([&] { return alive.size() == 2; }));
    Settle(std::chrono::milliseconds(50));
    EXPECT_EQ(alive, (std::vector<std::string>{kQVTrayIcon, kQVEditor}));
}

// The embed object of a Chrome connector, with the window of its last toolbar.
struct FakeEmbed : QVBrowserEmbed
{
    bool IsInitialized() const override { return initialized; }
    platform::ui::Window* LastActiveToolbarWindow() const override { return window; }
    bool initialized = true;
    platform::ui::Window* window = nullptr;
};

// The window side: item nodes and addresses opened, as calls.
struct FakeWindowSide : QVWindowSide
{
    struct Node : QVItemNode
    {
        Node(FakeWindowSide& side, QVItemName name) : side(side), name(std::move(name)) {}
        void RunIdentitiesInWindow(platform::ui::Window* window, bool fillNonEmpty,
                                   const std::vector<int>* instances) override
        {
            side.calls.push_back("identity " + name.fullName + (window ? " in window" : " no window") +
                                 (fillNonEmpty ? " fill-all" : "") + (instances ? " instances" : ""));
        }
        void RunPasscardInWindow(platform::ui::Window* window, bool goFill, bool submit, bool newWindow) override
        {
            side.calls.push_back("login " + name.fullName + (window ? " in window" : " no window") +
                                 (goFill ? " fill" : "") + (submit ? " submit" : "") + (newWindow ? " new" : ""));
        }
        FakeWindowSide& side;
        QVItemName name;
    };
    std::unique_ptr<QVItemNode> MakeItemNode(const QVItemName& name) override
    {
        if (name.fullName == "Missing")
            return nullptr;
        return std::make_unique<Node>(*this, name);
    }
    void OpenUrlInWebBrowser(const std::string& url, platform::ui::Window* window, bool newTab) override
    {
        calls.push_back("open " + url + (window ? " in window" : "") + (newTab ? " new tab" : ""));
    }
    std::vector<std::string> calls;
};

TEST_F(HubTest, AConnectorWithoutWindowAnswersOnlyOnceAWindowExistsAndTheLockIsReleased)
{
    QvSetBundleIdentifier(kQVChromeHostBundleId);
    FakeEmbed embed;
    QvSetBrowserEmbedProxy(&embed);
    QVNotification& connector = AddPeer();
    QVNotification& caller = AddPeer();
    std::vector<QVUserInfo> answers;
    caller.AddObserver(kQVIamAlive, kQVBrowserPlugin,
                       [&](const QVDistributedNotification& n) { answers.push_back(n.userInfo); });

    connector.LockPostScheduled(kQVLockUntilKelvanorInited);
    connector.SubscribeToBrowserNotifications(); // its own announcement waits: no window
    caller.Post({kQVBroadcast, kQVBrowserPlugin, {{kQVBundleIdKey, std::string("COM.GOOGLE.CHROME")}}});
    Settle();
    EXPECT_TRUE(answers.empty());

    // A broadcast for another browser is not for this one.
    platform::ui::Window window({0, 0, 400, 300}, 0);
    embed.window = &window;
    caller.Post({kQVBroadcast, kQVBrowserPlugin, {{kQVBundleIdKey, std::string(kQVSafariBundleId)}}});
    Settle();
    EXPECT_TRUE(answers.empty());

    caller.Post({kQVBroadcast, kQVBrowserPlugin, {{kQVBundleIdKey, std::string(kQVChromeBundleId)}}});
    Settle();
    EXPECT_TRUE(answers.empty()) << "held back by the token";
    embed.initialized = false;
    connector.UnlockPostScheduled(kQVLockUntilKelvanorInited);
    ASSERT_TRUE(RunUntil([&] { return answers.size() == 1; }));
    Settle(std::chrono::milliseconds(50));
    ASSERT_EQ(answers.size(), 1u) << "only the newest waiting announcement runs";
    EXPECT_EQ(QvInfoString(answers[0], kQVBrowserPluginKey), kQVChromeBundleId);
    EXPECT_TRUE(QvInfoBool(answers[0], kQVOpenNewWindowKey));
    ASSERT_TRUE(QvInfoHas(answers[0], kQVExtensionReadyKey));
    EXPECT_FALSE(QvInfoBool(answers[0], kQVExtensionReadyKey));
}

// A Chrome connector with its embed object and window side.
class ChromeConnectorTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        QvSetBundleIdentifier(kQVChromeHostBundleId);
        QvSetBrowserEmbedProxy(&embed);
        QvSetWindowSide(&side);
    }
    FakeEmbed embed;
    FakeWindowSide side;
};

TEST_F(ChromeConnectorTest, RunRequestsPickTheRunnerByTypeAndWaitForAWindow)
{
    QVNotification& connector = AddPeer();
    platform::ui::Window window({0, 0, 400, 300}, 0);

    auto request = [](const char* path, std::int64_t type, bool goFill, bool submit, bool newWindow) {
        return QVDistributedNotification{kQVSelectObject,
                                         kQVObjectName,
                                         {{kQVObjectFullNameKey, std::string(path)},
                                          {kQVObjectTypeKey, type},
                                          {kQVObjectModeKey, std::int64_t{0}},
                                          {kQVObjectGoFillKey, goFill},
                                          {kQVObjectSubmitKey, submit},
                                          {kQVOpenNewWindowKey, newWindow},
                                          {kQVBrowserPluginKey, std::string(kQVChromeBundleId)}}};
    };
    // No window: the request waits, and runs without a window when it is let go.
    const auto waiting = request("Mail", 0, true, false, true);
    connector.RunPasscard(&waiting);
    EXPECT_TRUE(side.calls.empty());
    EXPECT_TRUE(connector.HasScheduled());
    connector.UnlockPostScheduled(kQVLockUntilEmptyPageCreated);
    EXPECT_EQ(side.calls, std::vector<std::string>{"login Mail no window fill new"});

    embed.window = &window;
    side.calls.clear();
    struct Case
    {
        const char* path;
        std::int64_t type;
        bool goFill, submit, newWindow;
        const char* expected; // null: nothing runs
    };
    const Case cases[] = {
        {"Me", 1, true, true, true, "identity Me in window"},
        {"Mail", 0, true, true, false, "login Mail in window fill submit"},
        {"Note", 3, false, false, true, "login Note in window new"},
        {"Missing", 0, true, true, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        side.calls.clear();
        const auto n = request(c.path, c.type, c.goFill, c.submit, c.newWindow);
        connector.RunPasscard(&n);
        if (c.expected)
            EXPECT_EQ(side.calls, std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(side.calls.empty());
    }
    // Addressed to another browser: ignored.
    side.calls.clear();
    auto other = request("Mail", 0, true, true, true);
    other.userInfo[kQVBrowserPluginKey] = std::string(kQVFirefoxBundleId);
    connector.RunPasscard(&other);
    EXPECT_TRUE(side.calls.empty());
}

TEST_F(ChromeConnectorTest, AddressesFromOtherProgramsOpenOnlyWhenTheyAreWebAddresses)
{
    QVNotification& connector = AddPeer();
    QVNotification& poster = AddPeer();
    connector.SubscribeToBrowserNotifications();
    platform::ui::Window window({0, 0, 400, 300}, 0);

    struct Case
    {
        const char* object;
        const char* key;
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {kQVSimpleUrlObject, kQVSimpleUrlKey, "https://example.com/a?b=c", true},
        {kQVSearchObject, kQVSearchUrlKey, "HTTP://search.example/?q=x", true},
        {kQVSimpleUrlObject, kQVSimpleUrlKey, "javascript:alert(1)", false},
        {kQVSimpleUrlObject, kQVSimpleUrlKey, "file:///etc/passwd", false},
        {kQVSearchObject, kQVSearchUrlKey, "data:text/html,<b>x</b>", false},
        {kQVSearchObject, kQVSearchUrlKey, "https://", false},
    };
    // Without a window nothing happens and nothing waits.
    poster.Post({kQVSelectObject, kQVSimpleUrlObject, {{kQVSimpleUrlKey, std::string("https://example.com/")}}});
    Settle();
    EXPECT_TRUE(side.calls.empty());
    embed.window = &window;
    connector.PostScheduled(); // only the connector's own announcement waited
    EXPECT_TRUE(side.calls.empty());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        side.calls.clear();
        poster.Post({kQVSelectObject, c.object, {{c.key, std::string(c.url)}, {kQVOpenNewWindowKey, true}}});
        if (c.opens) {
            ASSERT_TRUE(RunUntil([&] { return !side.calls.empty(); }));
            EXPECT_EQ(side.calls[0], std::string("open ") + c.url + " in window new tab");
        } else {
            Settle(std::chrono::milliseconds(100));
            EXPECT_TRUE(side.calls.empty());
        }
    }
}

TEST_F(HubTest, FirefoxFindsItsToolbarWindowAndOpensATabWhenAskedTo)
{
    QvSetBundleIdentifier(kQVFirefoxBundleId);
    QVNotification& connector = AddPeer();
    EXPECT_EQ(connector.GetApplicationWindow(nullptr), nullptr);

    struct KeyWindow : platform::ui::Window
    {
        using Window::Window;
        void KeyDown(const platform::ui::Event& e) override { keys.push_back(e); }
        std::vector<platform::ui::Event> keys;
    };
    KeyWindow other({0, 0, 100, 100}, 0);
    other.OrderFront();
    KeyWindow toolbar({0, 0, 400, 300}, 0);
    toolbar.SetClassName("ToolbarWindow");
    toolbar.OrderFront();
    EXPECT_EQ(connector.GetApplicationWindow(nullptr), &toolbar);

    bool opensNewWindow = false;
    QvHubServices().toolbarOpensNewWindow = [&] { return opensNewWindow; };
    const QVDistributedNotification n{kQVSelectObject, kQVObjectName, {}};
    connector.GetApplicationWindow(&n);
    EXPECT_TRUE(toolbar.keys.empty());
    opensNewWindow = true;
    EXPECT_EQ(connector.GetApplicationWindow(&n), &toolbar);
    ASSERT_EQ(toolbar.keys.size(), 1u);
    EXPECT_EQ(toolbar.keys[0].characters, "t");
    EXPECT_EQ(toolbar.keys[0].keyCode, 17);
    EXPECT_TRUE(toolbar.keys[0].modifierFlags & platform::ui::kCommandKeyMask);
    EXPECT_TRUE(other.keys.empty());
}

TEST_F(HubTest, APosterOfAnotherUserReachesNoListener)
{
    // Posting as user nobody needs root; CI runs the tests as root, so this
    // fails rather than passing silently elsewhere.
    ASSERT_EQ(::geteuid(), 0u) << "needs root to post as user nobody (65534)";
    QvSetBundleIdentifier(kQVEditorBundleId);
    QVNotification& editor = AddPeer();
    RecordingListener listener;
    editor.AddListener(&listener, kQVSelectObject);
    editor.SubscribeToEditorNotifications();
    // Open the folder and the socket to the other user, so that only the
    // sender check stands between it and the editor.
    ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(Peer(0).bus->SocketPath().c_str(), 0777), 0);

    const std::string reached = kvtest::RunUnprivileged([] {
        platform::DistributedBus bus;
        int errorNumber = 0;
        std::size_t peers = 0;
        if (!bus.Open(errorNumber))
            return std::string("<open failed>");
        const QVDistributedNotification n{kQVSelectObject,
                                          kQVObjectName,
                                          {{kQVObjectFullNameKey, std::string("Bank")},
                                           {kQVBrowserPluginKey, std::string(kQVEditor)}}};
        if (!bus.Post(QvEncodeNotification(n), errorNumber, &peers))
            return std::string("<post failed>");
        return std::to_string(peers);
    });
    ASSERT_EQ(reached, "1") << "the datagram must reach the editor's socket";
    ASSERT_TRUE(RunUntil([&] { return Peer(0).bus->DroppedCount() == 1; }));
    Settle();
    EXPECT_TRUE(listener.selected.empty());
    editor.RemoveListener(&listener, kQVSelectObject);
}

} // namespace
