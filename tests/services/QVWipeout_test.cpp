// Erasing everything in a scratch home: the confirmation, the places removed
// (never through a link), another real program that quits on the force-quit
// notification, a browser that gets SIGTERM, the uninstall page opened; and
// reinstalling the connectors with only Chrome installed.

#include "QVWipeout.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "QVBrowserTable.h"
#include "QVMacSettings.h"
#include "QvAgentInstall.h"
#include "QvPrompts.h"
#include "process/Spawn.h"
#include "support/Peer.h"
#include "support/SettingsHub.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the erase and reinstall code inside a scratch home while its outside effects are caught.
// The prompt service, the terminate handler and the browser table are process-wide, so SetUp
// replaces them and TearDown puts them back before the base fixture goes. Install fills the places
// to be erased and sets files beside them; a test then queues a button press, calls runWipeout and
// looks at what is left.
class WipeoutTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
        m_previousPrompts = QvSetPromptService(&m_prompts);
        // Counting instead of ending the process lets the test carry on after runWipeout and check
        // how often it was asked to quit.
        QvHubServices().terminate = [this] { ++m_terminated; };
        // With an empty table no browser running on the machine can match; a test that wants one
        // sets its own table.
        QVWipeout::setBrowserTableForTest(&m_noBrowsers);
        // Appends one argument per line to "opened", so the existence of that file shows that a
        // page was opened.
        WriteFile("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + Path("opened") + "\"\n");
        ::chmod(Path("browser.sh").c_str(), 0755);
        m_env.Set("BROWSER", Path("browser.sh").c_str());
        // xdg-open chooses a desktop's own opener from variables like these; without them it falls
        // back to the generic way, which honours BROWSER.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
            m_env.Set(name, nullptr);
    }
    void TearDown() override
    {
        // A test may have set a table that lived on its own stack and is gone by now, so the
        // pointer must be cleared before anything consults it.
        QVWipeout::setBrowserTableForTest(nullptr);
        QvHubServices().terminate = nullptr;
        QvSetPromptService(m_previousPrompts);
        SettingsHubTest::TearDown();
    }
    void Put(const std::string& path, const std::string& text = "x")
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    /** The system's places with something in each, sentinels beside them,
     *  and links in the data folder to a folder and a file outside. */
    void Install()
    {
        Put(QVMacSettings::userAppDataPath() + "/defaults/com.tandrel.kelvanor.json", "{}");
        Put(QVMacSettings::defaultProfilePath() + "/Work.qvp");
        Put(QVMacSettings::userAppDataPath() + "/shared/s.dat");
        // Where earlier versions kept the shared folder.
        Put(QVMacSettings::defaultProfilePath() + "/shared/s.dat");
        Put(QVMacSettings::appSupportPath() + "/kelvanor");
        Put(Path("config/other/keep.txt"));
        Put(Path("xdg/keep.txt"));
        // Sits next to the application support folder, to show that the erase stops at that folder
        // and leaves its parent alone.
        Put(fs::path(QVMacSettings::appSupportPath()).parent_path().string() + "/keep.txt");
        Put(Path("outside/precious/a.txt"));
        Put(Path("outside/b.txt"));
        // Both links lie inside a folder that gets erased, so a removal that followed them would
        // destroy the files under "outside".
        fs::create_directory_symlink(Path("outside/precious"), QVMacSettings::defaultProfilePath() + "/linked");
        fs::create_symlink(Path("outside/b.txt"), QVMacSettings::defaultProfilePath() + "/b-link");
    }
    // Must list the same files that Install writes outside the erased places, the targets of both
    // links included.
    std::vector<std::string> Sentinels()
    {
        return {Path("config/other/keep.txt"), Path("xdg/keep.txt"), fs::path(QVMacSettings::appSupportPath()).parent_path().string() + "/keep.txt",
                Path("outside/precious/a.txt"), Path("outside/b.txt")};
    }

    CQvScriptedPrompts m_prompts;
    IQvPromptService* m_previousPrompts = nullptr;
    int m_terminated = 0;
    QVBrowserTable m_noBrowsers{std::vector<QVBrowserEntry>{}};
};

TEST_F(WipeoutTest, DecliningChangesNothing)
{
    Install();
    // A press is an index into the box's buttons: 0 is "&No", 1 is "&Yes". The second round reuses
    // the first one's files, which works because declining leaves them there.
    for (int press : {0, kQvBoxDismissed}) {
        SCOPED_TRACE(press);
        m_prompts.QueueBoxPress(press);
        EXPECT_FALSE(QVWipeout::runWipeout());
        ASSERT_FALSE(m_prompts.m_calls.empty());
        const CQvBox& box = m_prompts.m_calls.back().box;
        EXPECT_EQ(std::u16string(box.title.GetString()), u"Kelvanor Question");
        EXPECT_EQ(std::u16string(box.text.GetString()),
                  u"Are you sure you want to completely remove Kelvanor from your Mac?");
        ASSERT_EQ(box.buttonCount, 2);
        EXPECT_EQ(std::u16string(box.buttons[0].GetString()), u"&No");
        EXPECT_EQ(std::u16string(box.buttons[1].GetString()), u"&Yes");
        // This also proves that Install fills every place: one added to wipeoutPlaces without a
        // file in Install fails here, while the erase test would find it absent either way.
        for (const std::string& place : QVWipeout::wipeoutPlaces())
            EXPECT_TRUE(fs::exists(place)) << place;
        EXPECT_EQ(m_terminated, 0);
        EXPECT_FALSE(fs::exists(Path("opened")));
    }
}

TEST_F(WipeoutTest, ConfirmedEraseRemovesExactlyThePlacesAndQuitsTheOthers)
{
    KV_REQUIRE_PEER(xdgopen, "xdg-open");
    Install();
    // Another program of the system, following force quit.
    const std::string peerOut = Path("peer-out");
    platform::SpawnOptions peerOptions;
    peerOptions.argv = {KV_HUB_PEER};
    peerOptions.extraEnvironment = {"KV_HUB_PEER_FOLDER=" + m_root, "KV_HUB_PEER_OUT=" + peerOut,
                                    "KV_HUB_PEER_ROLE=forcequit"};
    platform::ChildProcess peer;
    std::string error;
    ASSERT_TRUE(platform::Spawn(peerOptions, peer, error)) << error;
    // Polls for about five seconds, reopening the file each round because the peer may not have
    // written it yet. Whole lines are compared, so "already" would not pass for "ready".
    auto peerSaid = [&](const std::string& word) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(peerOut);
            for (std::string line; std::getline(in, line);)
                if (line == word)
                    return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // The peer must be listening before the erase starts, or the notification could go out
    // unheard.
    ASSERT_TRUE(peerSaid("ready"));

    // A browser of the user's, under a name nothing else runs.
    const std::string name = "kv-browser-" + std::to_string(::getpid());
    // A copy of sleep has a path and name of its own and leaves SIGTERM at its default, so the
    // signal shows up in its exit status.
    fs::copy_file("/bin/sleep", Path(name));
    ::chmod(Path(name).c_str(), 0755);
    const QVBrowserTable browsers({{"com.example.Browser", {{Path(name), {name}, ".config/b", "Browser"}}}});
    QVWipeout::setBrowserTableForTest(&browsers);
    platform::SpawnOptions browserOptions;
    browserOptions.argv = {Path(name), "30"};
    platform::ChildProcess browser;
    ASSERT_TRUE(platform::Spawn(browserOptions, browser, error)) << error;
    // Spawning and showing up in the process list are separate moments; erasing too early could
    // miss the browser.
    for (int i = 0; i < 500 && browsers.RunningProcesses("com.example.Browser").empty(); ++i)
        std::this_thread::sleep_for(10ms);

    m_prompts.QueueBoxPress(1);
    EXPECT_TRUE(QVWipeout::runWipeout());

    // symlink_status looks at the link itself, so a dangling link left behind still counts as
    // present.
    for (const std::string& place : QVWipeout::wipeoutPlaces())
        EXPECT_FALSE(fs::exists(fs::symlink_status(place))) << place;
    for (const std::string& sentinel : Sentinels())
        EXPECT_TRUE(fs::exists(sentinel)) << sentinel;
    EXPECT_EQ(m_terminated, 1) << "the eraser ends itself, once, at the end";

    platform::ExitStatus status;
    ASSERT_TRUE(peer.WaitFor(10s, true, status, error)) << error;
    EXPECT_TRUE(status.Succeeded());
    EXPECT_TRUE(peerSaid("quit"));
    ASSERT_TRUE(browser.WaitFor(10s, true, status, error)) << error;
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.signal, SIGTERM);

    // The opener is a separate process that may write after runWipeout has returned, hence a wait
    // of up to about three seconds.
    for (int i = 0; i < 300 && !fs::exists(Path("opened")); ++i)
        std::this_thread::sleep_for(10ms);
    std::ifstream opened(Path("opened"));
    std::string page;
    std::getline(opened, page);
    EXPECT_EQ(page.rfind("https://", 0), 0u) << page;
    EXPECT_NE(page.find("/uninstall.html"), std::string::npos) << page;
}

TEST_F(WipeoutTest, RemovalNeverFollowsALink)
{
    Put(Path("tree/a/b/c.txt"));
    Put(Path("target/t.txt"));
    fs::create_directory_symlink(Path("target"), Path("tree/a/to-target"));
    fs::create_directory_symlink(Path("target"), Path("top-link"));
    EXPECT_TRUE(QVWipeout::removeOwnTree(Path("tree")));
    EXPECT_FALSE(fs::exists(Path("tree")));
    // Here the argument itself is a link: the link goes and its target stays. Plain exists would
    // follow a link, so the next check uses symlink_status.
    EXPECT_TRUE(QVWipeout::removeOwnTree(Path("top-link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("top-link"))));
    EXPECT_TRUE(fs::exists(Path("target/t.txt")));
    // A path that is already absent counts as removed, whereas the root folder is refused.
    EXPECT_TRUE(QVWipeout::removeOwnTree(Path("missing")));
    EXPECT_FALSE(QVWipeout::removeOwnTree("/"));
}

TEST_F(WipeoutTest, ReinstallWithOnlyChrome)
{
    fs::create_directories(Path("bin"));
    WriteFile("bin/chromium", "#!/bin/sh\nexit 0\n");
    ::chmod(Path("bin/chromium").c_str(), 0755);
    m_env.Set("PATH", Path("bin").c_str());
    // A Firefox profile exists but no Firefox program is on PATH; the last check expects the
    // profile to stay without an extensions folder.
    Put(Path(".mozilla/firefox/profiles.ini"), "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
    fs::create_directories(Path(".mozilla/firefox/abc.default"));
    // The installation the link leads into: its host and extension package.
    for (const char* folder : {"opt/bin", "opt/libexec/kelvanor", "opt/share/kelvanor"})
        fs::create_directories(Path(folder));
    WriteFile("opt/bin/kelvanor", "#!/bin/sh\n");
    WriteFile("opt/libexec/kelvanor/kelvanor-chrome-host", "#!/bin/sh\n");
    ::chmod(Path("opt/libexec/kelvanor/kelvanor-chrome-host").c_str(), 0755);
    WriteFile("opt/share/kelvanor/qv-chrome-extension.crx", "package");
    fs::create_directories(QVMacSettings::appSupportPath());
    // symlink neither creates parent folders nor replaces an existing entry, so the support folder
    // has to be made first and the link's own path must be free.
    ASSERT_EQ(::symlink(Path("opt/bin/kelvanor").c_str(), QVMacSettings::kelvanorPath().c_str()), 0);

    EXPECT_TRUE(QVWipeout::reinstallPlugins());
    const std::vector<std::string> manifests = QvAgentInstall::chromeNMHostManifestPaths(false);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(manifests.empty());
    for (const std::string& manifest : manifests) {
        std::ifstream in(manifest);
        // Stream iterators keep whitespace, so the whole file is compared byte for byte; a
        // manifest that was not written reads as empty.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), QvAgentInstall::jsonChromeNMHost()) << manifest;
    }
    EXPECT_TRUE(fs::exists(QVMacSettings::chromeExternalExtensionPathForBrowser("com.google.Chrome")));
    EXPECT_FALSE(fs::exists(Path(".mozilla/firefox/abc.default/extensions")));
}

} // namespace
