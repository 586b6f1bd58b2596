#include "QVExternalAppController.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "HubFixture.h"
#include "bus/NamedService.h"
#include "support/ScopedEnv.h"

namespace {

using kvtest::HubTest;
using namespace std::chrono_literals;

// The browsers and programs of a test machine.
struct TestDirectory : QVProgramDirectory
{
    std::vector<std::string> BrowserCommand(const std::string& bundleId) const override
    {
        if (QvSameId(bundleId, kQVFirefoxBundleId) || QvSameId(bundleId, kQVChromeBundleId))
            return browserCommand;
        return {};
    }
    std::string BundleIdForExecutable(const std::string&) const override { return {}; }
    bool IsBundleRunning(const std::string& bundleId) const override { return QvSameId(bundleId, running); }
    std::string BrowserName(const std::string& bundleId) const override
    {
        return QvSameId(bundleId, kQVFirefoxBundleId) ? "Firefox" : "";
    }
    std::string TrayAppPath() const override { return trayPath; }
    std::string ServiceNameForApp(const std::string& appName) const override
    {
        return appName == kQVTrayIcon ? trayService : std::string();
    }
    std::vector<std::string> browserCommand{"/bin/true"};
    std::string running; // the bundle identifier of the browser that runs
    std::string trayPath;
    std::string trayService = "kv-test-tray-" + std::to_string(::getpid());
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ControllerTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        QvSetProgramDirectory(&m_directory);
        QvHubServices().errorBox = [this](int level, const std::string& title, const std::string& text) {
            m_boxes.push_back(std::to_string(level) + " " + title + ": " + text);
        };
    }

    std::shared_ptr<QVExternalAppController> BrowserController(QVNotification& hub, const char* bundle)
    {
        auto controller = QVExternalAppController::Create(hub);
        controller->SetAppName(kQVBrowserPlugin);
        controller->SetAppBundle(bundle);
        controller->SetNotificationName(kQVSelectObject);
        controller->SetNotificationType(kQVObjectName);
        controller->SetNotificationParams({{kQVObjectFullNameKey, std::string("Mail")}});
        return controller;
    }

    TestDirectory m_directory;
    std::vector<std::string> m_boxes;
};

TEST_F(ControllerTest, StartsTheMenuBarApplicationAndDeliversOnlyAfterItsAliveNotice)
{
    QVNotification& hub = AddPeer();
    m_directory.trayPath = KV_HUB_PEER;
    const std::string out = m_folder + "/peer.txt";
    kvtest::ScopedEnv env;
    env.Set("KV_HUB_PEER_FOLDER", m_folder.c_str());
    env.Set("KV_HUB_PEER_OUT", out.c_str());
    env.Set("KV_HUB_PEER_ROLE", "tray");

    hub.NotifySyncNow(true);
    EXPECT_EQ(QVExternalAppController::LiveCount(), 1u);
    ASSERT_TRUE(RunUntil([&] { return QVExternalAppController::LiveCount() == 0; }, 15s));
    ASSERT_TRUE(RunUntil([&] { return ReadFile(out).find("QVStartSync") != std::string::npos; }, 15s))
        << ReadFile(out);
    EXPECT_EQ(ReadFile(out), "alive\nQVStartSync byUser=b:1\n");
}

TEST_F(ControllerTest, EveryValueTypeCrossesToTheOtherProgramIntact)
{
    QVNotification& hub = AddPeer();
    const std::string out = m_folder + "/peer.txt";
    kvtest::ScopedEnv env;
    env.Set("KV_HUB_PEER_FOLDER", m_folder.c_str());
    env.Set("KV_HUB_PEER_OUT", out.c_str());
    env.Set("KV_HUB_PEER_ROLE", "tray");

    auto controller = QVExternalAppController::Create(hub);
    controller->SetAppName(kQVTrayIcon);
    controller->SetAppPath(KV_HUB_PEER);
    controller->SetNotificationName(kQVCommonNotifications);
    controller->SetNotificationType(QVCommon_SyncComplete);
    controller->SetNotificationParams({{"text", std::string("Grüße = 1")},
                                       {"int", std::int64_t{-7}},
                                       {"unsigned", std::uint64_t{18446744073709551615u}},
                                       {"double", 0.1},
                                       {"bool", false}});
    controller->SendNotification();
    controller.reset();
    ASSERT_TRUE(RunUntil([&] { return ReadFile(out).find("QVSyncComplete") != std::string::npos; }, 15s))
        << ReadFile(out);
    EXPECT_EQ(ReadFile(out), "alive\nQVSyncComplete bool=b:0 double=d:0x1.999999999999ap-4 int=i:-7 "
                             "text=s:Grüße = 1 unsigned=u:18446744073709551615\n");
}

TEST_F(ControllerTest, OnlyTheAddressedBrowserGetsTheCommandAndADisabledExtensionGetsTheBox)
{
    QVNotification& hub = AddPeer();
    QVNotification& connector = AddPeer();
    std::vector<std::string> broadcasts;
    std::vector<QVUserInfo> commands;
    connector.AddObserver(kQVBroadcast, kQVBrowserPlugin, [&](const QVDistributedNotification& n) {
        broadcasts.push_back(QvInfoString(n.userInfo, kQVBundleIdKey));
    });
    connector.AddObserver(kQVSelectObject, "", [&](const QVDistributedNotification& n) {
        commands.push_back(n.userInfo);
    });
    auto answer = [&](const char* bundle, std::optional<bool> ready) {
        QVUserInfo info{{kQVBrowserPluginKey, std::string(bundle)}, {kQVOpenNewWindowKey, true}};
        if (ready)
            info[kQVExtensionReadyKey] = *ready;
        connector.Post({kQVIamAlive, kQVBrowserPlugin, info});
    };

    BrowserController(hub, kQVFirefoxBundleId)->SendNotification();
    ASSERT_TRUE(RunUntil([&] { return !broadcasts.empty(); }));
    EXPECT_EQ(broadcasts, std::vector<std::string>{kQVFirefoxBundleId});

    answer(kQVChromeBundleId, true);
    Settle();
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(QVExternalAppController::LiveCount(), 1u) << "still waiting for its own browser";

    answer("ORG.MOZILLA.FIREFOX", false);
    ASSERT_TRUE(RunUntil([&] { return QVExternalAppController::LiveCount() == 0; }));
    Settle();
    EXPECT_TRUE(commands.empty()) << "the command is dropped";
    EXPECT_EQ(m_boxes, std::vector<std::string>{"1 Kelvanor: Firefox extension \"Kelvanor\" is disabled. Please, "
                                                "enable it manually to make Kelvanor work properly."});

    // Without the readiness key the command goes through, addressed and
    // told whether the browser has a window.
    BrowserController(hub, kQVFirefoxBundleId)->SendNotification();
    answer(kQVFirefoxBundleId, std::nullopt);
    ASSERT_TRUE(RunUntil([&] { return !commands.empty(); }));
    EXPECT_EQ(QvInfoString(commands[0], kQVObjectFullNameKey), "Mail");
    EXPECT_EQ(QvInfoString(commands[0], kQVBrowserPluginKey), kQVFirefoxBundleId);
    EXPECT_TRUE(QvInfoBool(commands[0], kQVOpenNewWindowKey));
    EXPECT_EQ(QVExternalAppController::LiveCount(), 0u);
}

TEST_F(ControllerTest, ABrowserThatRunsIsNotStartedAgainAndStillGetsTheCommand)
{
    QVNotification& hub = AddPeer();
    QVNotification& connector = AddPeer();
    std::vector<QVUserInfo> commands;
    connector.AddObserver(kQVSelectObject, "", [&](const QVDistributedNotification& n) {
        commands.push_back(n.userInfo);
    });
    const std::string started = m_folder + "/started";
    m_directory.browserCommand = {"/usr/bin/touch", started};

    m_directory.running = kQVFirefoxBundleId;
    BrowserController(hub, kQVFirefoxBundleId)->SendNotification();
    Settle();
    EXPECT_NE(::access(started.c_str(), F_OK), 0) << "the running browser was started a second time";
    EXPECT_EQ(QVExternalAppController::LiveCount(), 1u) << "waiting for the connector's notice";
    connector.Post({kQVIamAlive, kQVBrowserPlugin, {{kQVBrowserPluginKey, std::string(kQVFirefoxBundleId)}}});
    ASSERT_TRUE(RunUntil([&] { return !commands.empty(); }));
    EXPECT_EQ(QvInfoString(commands[0], kQVObjectFullNameKey), "Mail");

    // Not running: started by its command.
    m_directory.running.clear();
    BrowserController(hub, kQVFirefoxBundleId)->SendNotification();
    ASSERT_TRUE(RunUntil([&] { return ::access(started.c_str(), F_OK) == 0; })) << "the browser was started";
    connector.Post({kQVIamAlive, kQVBrowserPlugin, {{kQVBrowserPluginKey, std::string(kQVFirefoxBundleId)}}});
    ASSERT_TRUE(RunUntil([&] { return commands.size() == 2; }));
}

TEST_F(ControllerTest, TimeOutsShowOneBoxAMinuteAndTheControllerStillDelivers)
{
    platform::ManualClock& clock = m_clock;
    QVNotification& hub = AddPeer(true);
    QVNotification& connector = AddPeer();
    int commands = 0;
    connector.AddObserver(kQVSelectObject, kQVObjectName, [&](const QVDistributedNotification&) { ++commands; });

    BrowserController(hub, kQVFirefoxBundleId)->SendNotification();
    BrowserController(hub, "com.example.unknown")->SendNotification();
    EXPECT_EQ(QVExternalAppController::LiveCount(), 1u) << "no program for that identifier: ended at once";
    BrowserController(hub, kQVChromeBundleId)->SendNotification();
    clock.Advance(9s);
    RunReady();
    EXPECT_TRUE(m_boxes.empty());
    clock.Advance(1s);
    RunReady();
    ASSERT_EQ(m_boxes.size(), 1u) << "three time-outs, one box";
    BrowserController(hub, kQVFirefoxBundleId)->SendNotification();
    clock.Advance(10s);
    RunReady();
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(QVExternalAppController::LiveCount(), 3u);

    clock.Advance(51s);
    BrowserController(hub, kQVChromeBundleId)->SendNotification();
    clock.Advance(10s);
    RunReady();
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_NE(m_boxes[1].find("Browser extension"), std::string::npos) << "no name known for Chrome here";

    // The browser comes up late: every waiting Firefox controller delivers.
    connector.Post({kQVIamAlive, kQVBrowserPlugin, {{kQVBrowserPluginKey, std::string(kQVFirefoxBundleId)}}});
    ASSERT_TRUE(RunUntil([&] { return commands == 2; }));
    EXPECT_EQ(QVExternalAppController::LiveCount(), 2u);
}

TEST_F(ControllerTest, AHubThatEndsTakesItsWaitingControllersWithIt)
{
    QVNotification& ending = AddPeer(true);
    QVNotification& staying = AddPeer(true);
    // Waiting for programs that never answer: a browser (with its time-out)
    // and the menu-bar application (without one), on the hub that ends; a
    // browser on the other hub.
    m_directory.trayPath = "/bin/true";
    auto held = BrowserController(ending, kQVFirefoxBundleId);
    held->SendNotification();
    ending.NotifySyncNow(true);
    BrowserController(staying, kQVChromeBundleId)->SendNotification();
    ASSERT_EQ(QVExternalAppController::LiveCount(), 3u);

    Peer(0).hub.reset();
    EXPECT_EQ(QVExternalAppController::LiveCount(), 1u) << "only the other hub's is left";
    // The ended hub's time-out never fires; the other hub's does.
    m_clock.Advance(QVExternalAppController::kAliveTimeout);
    RunReady();
    EXPECT_EQ(m_boxes.size(), 1u);
    held->SendNotification(); // inert: no hub to post on
    EXPECT_EQ(QVExternalAppController::LiveCount(), 1u);
    held.reset(); // its end reaches for no hub
}

TEST_F(ControllerTest, QuitWaitsForThePendingCommandAndAFailedStartDoesNotHoldItBack)
{
    QVNotification& hub = AddPeer();
    QVNotification& tray = AddPeer();
    int started = 0;
    tray.AddObserver(kQVCommonNotifications, kQVCheckUpdate, [&](const QVDistributedNotification&) { ++started; });

    // The menu-bar application is running (its named service is held): it is
    // not started again, and answers the broadcast itself.
    platform::NamedService service;
    int errorNumber = 0;
    ASSERT_TRUE(service.Register(m_directory.trayService, errorNumber)) << errorNumber;
    m_directory.trayPath = "/nonexistent/kelvanor-tray";
    hub.NotifyCheckUpdate();
    EXPECT_EQ(QVExternalAppController::LiveCount(), 1u);

    // A command whose program cannot be started ends at once.
    auto failed = QVExternalAppController::Create(hub);
    failed->SetAppName(kQVEditor);
    failed->SetAppPath("/nonexistent/kelvanor");
    failed->SendNotification();
    EXPECT_EQ(QVExternalAppController::LiveCount(), 1u);

    QVExternalAppController::WaitControllersAndQuit();
    Settle();
    EXPECT_EQ(m_terminated, 0) << "a command is still pending";
    tray.SubscribeToTrayIconNotifications();
    ASSERT_TRUE(RunUntil([&] { return m_terminated == 1; }));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(QVExternalAppController::LiveCount(), 0u);
}

} // namespace
