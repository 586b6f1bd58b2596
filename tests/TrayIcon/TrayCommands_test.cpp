// The menu-bar program's glue to the rest of the system, on a data folder and
// home of the test's own: the uninstall check once the main program is gone
// (the traces removed, the uninstall page opened, the program ended, a
// browser stand-in left running), the update check's boxes against the maker's
// site on 127.0.0.1, and the About panel.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "IconAppDelegate.h"
#include "MacUserDefaults.h"
#include "QVBrowserTable.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QvAgentInstall.h"
#include "QvPrompts.h"
#include "TrayData_fixture.h"
#include "UpdateChecker.h"
#include "services/SitePeer.h"
#include "ui/Application.h"
#include "ui/Menu.h"

using namespace std::chrono_literals;

namespace {

/** Records the modal windows, each closed at once. */
class Recorder : public platform::ui::ScriptedResponder
{
public:
    std::optional<long> ModalWindow(platform::ui::Window& w) override
    {
        windows.push_back(w.Title());
        return 0;
    }
    std::vector<std::string> windows;
};

class TrayCommandsTest : public kvtest::TrayDataTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TrayDataTest::SetUp());
        platform::ui::Application::Shared().SetScript(m_user);
        m_previousTerminate = QvHubServices().terminate;
        QvHubServices().terminate = [this] { ++m_terminations; };
    }
    void TearDown() override
    {
        QvHubServices().terminate = m_previousTerminate;
        platform::ui::Application::Shared().SetScript(nullptr);
        TrayDataTest::TearDown();
    }

    /** The installation's link at kelvanorPath to target. */
    void LinkMainProgram(const std::string& target)
    {
        std::filesystem::create_directories(Path("programs"));
        std::filesystem::create_directories(QVMacSettings::appSupportPath());
        std::filesystem::remove(QVMacSettings::kelvanorPath());
        ASSERT_EQ(::symlink(target.c_str(), QVMacSettings::kelvanorPath().c_str()), 0);
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }

    std::shared_ptr<Recorder> m_user = std::make_shared<Recorder>();
    std::function<void()> m_previousTerminate;
    int m_terminations = 0;
};

TEST_F(TrayCommandsTest, NothingIsRemovedWhileTheMainProgramIsThereOrWasNeverInstalled)
{
    RecordingBrowser();
    IconAppDelegate delegate({"kelvanor-tray"});
    // Started from a build: no installation, nothing to remove.
    delegate.uninstallCheckerTimer();
    // Installed: the link resolves.
    LinkMainProgram(Path("programs/kelvanor"));
    WriteFile("programs/kelvanor", "#!/bin/sh\n");
    delegate.uninstallCheckerTimer();
    EXPECT_EQ(m_terminations, 0);
    EXPECT_TRUE(Exists(QVMacSettings::kelvanorPath()));
    EXPECT_TRUE(Opened().empty());
}

TEST_F(TrayCommandsTest, AGoneMainProgramRemovesTheTracesAndEndsWhileTheBrowsersRun)
{
    struct Case
    {
        const char* name;
        bool seenBefore; // the program was there at an earlier check
    };
    for (const Case c : {Case{"link left dangling", false}, Case{"removed while running", true}}) {
        SCOPED_TRACE(c.name);
        RecordingBrowser();
        std::filesystem::remove(Path("opened"));
        m_terminations = 0;
        // A browser stand-in under a name nothing else on the machine runs.
        const std::string name = "kv-tray-browser-" + std::to_string(::getpid());
        const std::string browser = Path(name);
        std::filesystem::remove(browser);
        std::filesystem::copy_file("/bin/sleep", browser);
        ASSERT_EQ(::chmod(browser.c_str(), 0755), 0);
        const QVBrowserTable table({{"com.example.Browser", {{browser, {name}, ".config/b", "Example"}}}});
        platform::ChildProcess running;
        std::string error;
        platform::SpawnOptions options;
        options.argv = {browser, "30"};
        ASSERT_TRUE(platform::Spawn(options, running, error)) << error;
        for (int i = 0; i < 500 && !table.IsBundleRunning("com.example.Browser"); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(table.IsBundleRunning("com.example.Browser"));

        // What the installation left: the program's settings and its link (a plain file here).
        {
            CMacUserDefaults defaults(kQvTrayDefaultsId);
            defaults.SetInteger(u"QVMenu_HotKeyCode", 40);
            ZotTermErr err;
            CStringW text;
            ASSERT_TRUE(defaults.Synchronize(err, text));
        }
        const std::string defaultsFile = QvUnicodeToUtf8(CMacUserDefaults(kQvTrayDefaultsId).GetFilePath()).GetString();
        ASSERT_TRUE(Exists(defaultsFile));
        std::filesystem::create_directories(std::filesystem::path(QVMacSettings::trayAppPath()).parent_path());
        std::ofstream(QVMacSettings::trayAppPath()) << "#!/bin/sh\n";
        // And the native-messaging manifests, which would let a browser start a host that is gone.
        const std::vector<std::string> manifests = QvAgentInstall::chromeNMHostManifestPaths(true);
        ASSERT_FALSE(manifests.empty());
        for (const std::string& manifest : manifests) {
            std::filesystem::create_directories(std::filesystem::path(manifest).parent_path());
            std::ofstream(manifest) << "{}\n";
        }

        IconAppDelegate delegate({"kelvanor-tray"});
        if (c.seenBefore) {
            LinkMainProgram(Path("programs/kelvanor"));
            WriteFile("programs/kelvanor", "#!/bin/sh\n");
            delegate.uninstallCheckerTimer();
            ASSERT_EQ(m_terminations, 0);
            std::filesystem::remove(Path("programs/kelvanor"));
            std::filesystem::remove(QVMacSettings::kelvanorPath());
        } else {
            LinkMainProgram(Path("programs/gone"));
        }
        delegate.uninstallCheckerTimer();

        EXPECT_FALSE(Exists(QVMacSettings::kelvanorPath()));
        EXPECT_FALSE(Exists(defaultsFile));
        EXPECT_FALSE(Exists(QVMacSettings::trayAppPath()));
        for (const std::string& manifest : manifests)
            EXPECT_FALSE(Exists(manifest)) << manifest;
        for (int i = 0; i < 500 && Opened().size() < 2; ++i)
            std::this_thread::sleep_for(10ms);
        const std::vector<std::string> opened = Opened();
        ASSERT_EQ(opened.size(), 2u);
        EXPECT_EQ(opened[1], QvUnicodeToUtf8(UpdateChecker::sharedUpdater()->uninstallSync(false)).GetString());
        EXPECT_EQ(m_terminations, 1);
        EXPECT_FALSE(delegate.uninstallCheckArmed());
        // The user's browser was not asked to quit: it runs on until it is ended here.
        EXPECT_TRUE(table.IsBundleRunning("com.example.Browser"));
        ASSERT_TRUE(running.Kill(SIGTERM, error)) << error;
        platform::ExitStatus status;
        ASSERT_TRUE(running.WaitFor(10s, true, status, error)) << error;
    }
}

TEST_F(TrayCommandsTest, AboutShowsTheAboutPanel)
{
    IconAppDelegate::about();
    EXPECT_EQ(m_user->windows, std::vector<std::string>{"About Kelvanor"});
}

class TrayUpdateCheckTest : public TrayCommandsTest
{
protected:
    void SetUp() override
    {
        KV_REQUIRE_PEER(python, "python3");
        KV_REQUIRE_PEER(openssl, "openssl");
        ASSERT_NO_FATAL_FAILURE(TrayCommandsTest::SetUp());
        m_site = kvtest::SitePeer::Shared();
        ASSERT_NE(m_site, nullptr) << "the site did not start";
        m_site->Reset();
        m_previousPrompts = QvSetPromptService(&m_prompts);
        // The main program: a script that records that it was started.
        const std::string program = QVMacSettings::editorPath();
        std::filesystem::create_directories(std::filesystem::path(program).parent_path());
        std::ofstream(program) << "#!/bin/sh\ntouch \"" << Path("started") << "\"\n";
        ::chmod(program.c_str(), 0755);
    }
    void TearDown() override
    {
        platform::ui::Application::Shared().SendEvent(platform::ui::Event());
        QvSetPromptService(m_previousPrompts);
        TrayCommandsTest::TearDown();
    }
    /** The check as the "QVCheckUpdate" notification starts it, keys held as given. */
    void Check(const std::string& versionFile, platform::ui::ModifierFlags held = 0)
    {
        m_site->Write("version.txt", versionFile);
        UpdateChecker::sharedChecker()->setCheckVersionUrl(QvUtf8ToUnicode(m_site->Url("/version.txt").c_str()));
        platform::ui::Event e;
        e.type = platform::ui::EventType::ApplicationDefined;
        e.modifierFlags = held;
        platform::ui::Application::Shared().SendEvent(e);
        IconAppDelegate::checkUpdate();
    }
    /** Whether the main program was started (since the last call). */
    bool Started()
    {
        for (int i = 0; i < 500 && !Exists(Path("started")); ++i)
            std::this_thread::sleep_for(10ms);
        return std::filesystem::remove(Path("started"));
    }
    /** The texts of the boxes shown since the last call. */
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (const auto& call : m_prompts.m_calls)
            if (call.kind == CQvScriptedPrompts::Call::kBox)
                texts.push_back(kvtest::Printable(call.text));
        m_prompts.m_calls.clear();
        return texts;
    }

    kvtest::SitePeer* m_site = nullptr;
    CQvScriptedPrompts m_prompts;
    IQvPromptService* m_previousPrompts = nullptr;
};

TEST_F(TrayUpdateCheckTest, TheBoxesTellTheInstalledVersionOrTheErrorAndANewerVersionSpeaksForItself)
{
    const std::string nothingNewer =
        "ver12n qvmac64 1-0-0 2-0-0 2-0-1 2024-05-01 7 1 " + m_site->Url("/image.dmg") + "\r\n";
    Check(nothingNewer);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"You have a latest version " + QVMacSettings::qvVersion() +
                                                 " installed."});
    EXPECT_FALSE(Exists(Path("started")));

    // The Command key held: after the box, the offered version goes to the main program at once.
    Check(nothingNewer, platform::ui::kCommandKeyMask);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Started());

    // A site that does not answer.
    UpdateChecker::sharedChecker()->setCheckVersionUrl(u"https://127.0.0.1:1/version.txt");
    IconAppDelegate::checkUpdate();
    std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Error occured while checking new version:\n", 0), 0u) << boxes[0];

    // A newer version goes to the main program, without a box.
    Check("ver12n qvmac64 2-0-0 2-1-2 2-1-2 2024-05-01 7 1 " + m_site->Url("/image.dmg") + "\r\n");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Started());
}

} // namespace
