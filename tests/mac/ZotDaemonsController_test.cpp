#include "ZotDaemonsController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "sysevents/SystemEvents.h"

namespace {

using platform::PlatformString;
using platform::PlatformStringRef;
using platform::SystemEvents;
using Argv = std::vector<std::string>;

PlatformStringRef S(const std::string& s)
{
    return PlatformString::WithUtf8String(s.c_str());
}

class ZotDaemonsControllerTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        SystemEvents::Instance().ClearLoaderCallsForTest();
        SystemEvents::Instance().SetRecordingForTest(true);
    }
    void TearDown() override
    {
        SystemEvents::Instance().SetRecordingForTest(false);
        SystemEvents::Instance().ClearLoaderCallsForTest();
        kvtest::ScratchDirTest::TearDown();
    }
    const std::vector<Argv>& Calls() const { return SystemEvents::Instance().LoaderCallsForTest(); }
};

TEST_F(ZotDaemonsControllerTest, LaunchAgentsFolderIsInTheHomeFolder)
{
    const char* saved = std::getenv("HOME");
    const std::string savedValue = saved ? saved : "";
    const std::string cases[][2] = {{"/home/alice", "/home/alice/Library/LaunchAgents"},
                                    {"/home/bob/", "/home/bob/Library/LaunchAgents"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        ::setenv("HOME", c[0].c_str(), 1);
        EXPECT_EQ(std::string(ZotDaemonsController::pathToUserLaunchAgents()->Utf8String()), c[1]);
    }
    if (saved)
        ::setenv("HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST_F(ZotDaemonsControllerTest, InstallMakesTheFolderAndReplacesTheFile)
{
    std::filesystem::create_directories(Path("source"));
    WriteFile("source/agent.plist", "new");
    const PlatformStringRef agents = S(Path("deep/LaunchAgents"));
    EXPECT_FALSE(ZotDaemonsController::isDaemonInstalled(S("agent.plist"), agents));
    ZotDaemonsController::installDaemon(S("agent.plist"), agents, S(Path("source")));
    EXPECT_TRUE(ZotDaemonsController::isDaemonInstalled(S("agent.plist"), agents));
    EXPECT_EQ(ReadFile("deep/LaunchAgents/agent.plist"), "new");

    WriteFile("deep/LaunchAgents/agent.plist", "old");
    WriteFile("source/agent.plist", "newer");
    ZotDaemonsController::installDaemon(S("agent.plist"), agents, S(Path("source")));
    EXPECT_EQ(ReadFile("deep/LaunchAgents/agent.plist"), "newer");

    // A source that is missing leaves the installed file as it was.
    ZotDaemonsController::installDaemon(S("agent.plist"), agents, S(Path("nowhere")));
    EXPECT_EQ(ReadFile("deep/LaunchAgents/agent.plist"), "newer");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("deep/LaunchAgents")),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ZotDaemonsControllerTest, StartAndStopRunTheLoader)
{
    std::filesystem::create_directories(Path("agents"));
    WriteFile("agents/a.plist", "x");
    const PlatformStringRef agents = S(Path("agents"));
    ZotDaemonsController::startDaemon(S("a.plist"), agents, S("Aqua"));
    EXPECT_TRUE(ZotDaemonsController::isDaemonInstalled(S("a.plist"), agents));
    ZotDaemonsController::stopDaemon(S("a.plist"), agents, S("Aqua"));
    EXPECT_FALSE(ZotDaemonsController::isDaemonInstalled(S("a.plist"), agents));
    // Stopping an agent that is not there still runs the loader.
    ZotDaemonsController::stopDaemon(S("b.plist"), agents, S("Aqua"));
    const std::string a = Path("agents/a.plist"), b = Path("agents/b.plist");
    EXPECT_EQ(Calls(), (std::vector<Argv>{{"/bin/launchctl", "load", "-F", "-S", "Aqua", a},
                                          {"/bin/launchctl", "unload", "-F", "-S", "Aqua", a},
                                          {"/bin/launchctl", "unload", "-F", "-S", "Aqua", b}}));
    EXPECT_TRUE(std::filesystem::is_directory(Path("agents")));

    std::string error;
    EXPECT_FALSE(SystemEvents::Instance().RunLaunchAgentLoader({"/bin/launchctl"}, error));
    EXPECT_EQ(error, platform::kLaunchAgentLoaderMissing);
}

} // namespace
