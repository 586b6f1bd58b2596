// Menu-bar notifications through a real desktop notification server: dunst
// owns org.freedesktop.Notifications on the test's private session bus and
// dbus-monitor records what the controller sends it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "GtkFixture.h"
#include "TrayNotificationDBus.h"
#include "ui/Graphics.h"

using namespace platform;

namespace {

struct CountingDelegate : TrayNotificationDelegate
{
    int clicks = 0;
    void notificationClicked(const std::string&) override { ++clicks; }
};

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class TrayNotificationDBusTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        kvtest::GtkTest::SetUp();
        std::string error;
        SpawnOptions server;
        server.argv = {"dunst"};
        server.stdoutMode = server.stderrMode = StreamMode::Null;
        ASSERT_TRUE(Spawn(server, dunst_, error)) << error;
        ASSERT_TRUE(RunUntil([&] {
            return RunPumping({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                               "org.freedesktop.Notifications"})
                       .find("true") != std::string::npos;
        }));
        monitorFile_ = ::testing::TempDir() + "tray-notify-monitor.txt";
        std::remove(monitorFile_.c_str());
        SpawnOptions monitor;
        monitor.argv = {"sh", "-c",
                        "exec dbus-monitor --session \"type='method_call',interface='org.freedesktop.Notifications'\" > " +
                            monitorFile_};
        ASSERT_TRUE(Spawn(monitor, monitor_, error)) << error;
        // dbus-monitor announces itself once it listens.
        ASSERT_TRUE(RunUntil([&] { return Monitor().find("NameAcquired") != std::string::npos; }));
    }
    void TearDown() override
    {
        std::string error;
        monitor_.Kill(SIGTERM, error);
        dunst_.Kill(SIGTERM, error);
        ExitStatus status;
        monitor_.WaitFor(std::chrono::seconds(5), true, status, error);
        dunst_.WaitFor(std::chrono::seconds(5), true, status, error);
        kvtest::GtkTest::TearDown();
    }

    std::string Monitor() const
    {
        std::ifstream in(monitorFile_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Displayed()
    {
        return std::atoi(RunPumping({"dunstctl", "count", "displayed"}).c_str());
    }
    static std::vector<std::uint8_t> Png()
    {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 16 * 16; ++i)
            rgba.insert(rgba.end(), {255, 0, 0, 255});
        std::vector<std::uint8_t> png;
        std::string error;
        EXPECT_TRUE(ui::Image(16, 16, rgba).PngData(png, error)) << error;
        return png;
    }

    ChildProcess dunst_;
    ChildProcess monitor_;
    std::string monitorFile_;
};

TEST_F(TrayNotificationDBusTest, Mode28SendsOneNotifyReplacesTheLastAndSendsNothingForSticky)
{
    auto center = std::make_shared<DesktopNotificationCenter>("Kelvanor", RunLoop::Current());
    ASSERT_TRUE(center->Connected());
    TrayNotificationController controller("Kelvanor", 28, center);

    controller.showMessage("3 items synchronised", "Sync finished", Png(), false, true, std::string("Show"),
                           std::nullopt, std::nullopt, std::string("message-new-instant"));
    ASSERT_NE(center->LastId(), 0u);
    RunUntil([&] { return Count(Monitor(), "member=Notify") == 1; });
    std::string calls = Monitor();
    EXPECT_NE(calls.find("string \"Kelvanor\""), std::string::npos) << calls;
    EXPECT_NE(calls.find("string \"Sync finished\"\n   string \"3 items synchronised\""), std::string::npos) << calls;
    EXPECT_NE(calls.find("string \"default\"\n      string \"Show\""), std::string::npos) << calls;
    EXPECT_NE(calls.find("string \"sound-name\"\n         variant             string \"message-new-instant\""),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find("string \"image-data\""), std::string::npos) << calls;
    EXPECT_TRUE(RunUntil([&] { return Displayed() == 1; }));

    // A second closes the first; the empty title goes as no summary, and without
    // reflected clicks there is no action.
    controller.showMessage("Done", "", {}, false, false);
    RunUntil([&] { return Count(Monitor(), "member=Notify") == 2; });
    calls = Monitor();
    EXPECT_EQ(Count(calls, "member=CloseNotification"), 1u) << calls;
    const std::string second = calls.substr(calls.rfind("member=Notify"));
    EXPECT_NE(second.find("string \"\"\n   string \"\"\n   string \"Done\"\n   array [\n   ]"), std::string::npos)
        << second;
    EXPECT_TRUE(RunUntil([&] { return Displayed() == 1; }));
    RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(Displayed(), 1);

    // Sticky: nothing is sent.
    controller.showMessage("Waiting for the server", "Sync", {}, true, true);
    RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(Count(Monitor(), "member=Notify"), 2u);
    controller.invalidate();
}

TEST_F(TrayNotificationDBusTest, InvokingTheActionReachesTheDelegateOnlyWhenClicksAreReflected)
{
    auto center = std::make_shared<DesktopNotificationCenter>("Kelvanor", RunLoop::Current());
    TrayNotificationController controller("Kelvanor", 28, center);
    auto delegate = std::make_shared<CountingDelegate>();
    controller.setDelegate(delegate);

    controller.showMessage("Open the report", "Sync", {}, false, true, std::string("Open"));
    ASSERT_TRUE(RunUntil([&] { return Displayed() == 1; }));
    RunPumping({"dunstctl", "action", "0"});
    EXPECT_TRUE(RunUntil([&] { return delegate->clicks == 1; }));
    RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(delegate->clicks, 1);

    controller.showMessage("Nothing to open", "Sync", {}, false, false);
    ASSERT_TRUE(RunUntil([&] { return Displayed() == 1; }));
    RunPumping({"dunstctl", "action", "0"});
    RunFor(std::chrono::milliseconds(500));
    EXPECT_EQ(delegate->clicks, 1);
    controller.invalidate();
}

} // namespace
