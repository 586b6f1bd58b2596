// The main program's start in the headless layer, over a home, XDG folders
// and a data folder of the test's own: which command lines run the
// application and which end before it, the update skip test beside dpkg's
// own version comparison, the uninstallation address on standard output, a
// bookmark run from the command line in a recording browser, the notice of
// a program started from the distribution image, and the end-user
// agreement before the components are installed (declined, accepted from
// the keyboard, unreadable). PATH holds only the test's own programs, so no
// browser counts as installed and a page the program opens reaches the
// recording xdg-open.

#include "EditorMain.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <functional>
#include <thread>

#include "LicenseAgreement.h"
#include "MacLocalizations.h"
#include "MacResources.h"
#include "MacUserDefaults.h"
#include "QVBrowserTable.h"
#include "QVMacSettings.h"
#include "QvAgentInstall.h"
#include "UpdateChecker.h"
#include "UpgradeWindow.h"
#include "core/QVSettingsMatch_fixture.h"
#include "process/Spawn.h"
#include "support/Peer.h"
#include "support/ScriptedWindows.h"
#include "support/SettingsHub.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Event.h"
#include "zot-utf.h"

namespace kveditormain {

using namespace platform::ui;
using kvtest::Find;

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** The user of the test: a function per modal window, and the alerts it was shown (each answered with its first button). */
struct MainUser : ScriptedResponder
{
    std::function<std::optional<long>(Window&)> onWindow;
    std::vector<std::string> alerts;
    int windows = 0;
    std::optional<long> ModalWindow(Window& w) override
    {
        ++windows;
        return onWindow ? onWindow(w) : std::optional<long>(kModalResponseAbort);
    }
    int AlertButton(const Alert& alert) override
    {
        alerts.push_back(alert.MessageText() + " | " + alert.InformativeText() + " | " +
                         (alert.Buttons().empty() ? "" : alert.Buttons()[0]));
        return 0;
    }
};

/** What the agreement window showed when it came up. */
struct Shown
{
    std::string title, accept, decline, text;
    bool textFocused = false, textEditable = true;
};

class EditorMainTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* folder : {"bin", "tmp", "install", "install/Kelvanor", "install/Kelvanor/bin",
                                   "install/Kelvanor/libexec", "install/Kelvanor/libexec/kelvanor", "resources"})
            ASSERT_EQ(::mkdir(Path(folder).c_str(), 0700), 0) << folder;
        m_env.Set("KELVANOR_UI", "headless");
        m_env.Set("LANGUAGE", "en");
        m_env.Set("TMPDIR", Path("tmp").c_str());
        m_env.Set("PATH", Path("bin").c_str());
        // Only shell built-ins: PATH has nothing else.
        WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + Path("opened") + "\"\n");
        ASSERT_EQ(::chmod(Path("bin/xdg-open").c_str(), 0755), 0);
        // The installation the installer links to.
        WriteFile("install/Kelvanor/bin/kelvanor", "#!/bin/sh\n");
        WriteFile("install/Kelvanor/libexec/kelvanor/kelvanor-tray", "#!/bin/sh\n");
        QvAgentInstall::setRunningProgramForTest(Path("install/Kelvanor/bin/kelvanor"));
        Application::ResetShared();
        App().SetScript(m_user);
        Event::SetCurrentModifierFlags(0);
        UpgradeWindow::setBrowserTableForTesting(&m_noBrowsers);
        QvSetEditorApplicationRunnerForTest([this](const std::vector<std::string>& args) {
            m_runs.push_back(args);
            return 0;
        });
        // The wait before an installation shows its window while the user's menu-bar program runs
        // (another test's, outside the suite lock): closed, the start ends with -1 and the case fails.
        m_watchdog = App().Loop().AddTimer(
            std::chrono::seconds(20),
            [] {
                for (Window* w : App().Windows())
                    if (w->Title() == "Kelvanor Update" && w->IsVisible()) {
                        ADD_FAILURE() << "the wait window showed: a menu-bar program of this user runs";
                        w->PerformClose();
                    }
            },
            std::chrono::seconds(20), {platform::kDefaultMode, kModalPanelRunLoopMode});
    }
    void TearDown() override
    {
        App().Loop().CancelTimer(m_watchdog);
        QvSetEditorApplicationRunnerForTest({});
        UpgradeWindow::setBrowserTableForTesting(nullptr);
        QvAgentInstall::setRunningProgramForTest("");
        Event::SetCurrentModifierFlags(0);
        MacSetResourcesFolder(CStringW());
        App().SetScript(nullptr);
        Application::ResetShared();
        kvtest::SettingsHubTest::TearDown();
    }

    int Main(std::vector<std::string> args)
    {
        args.insert(args.begin(), Path("install/Kelvanor/bin/kelvanor"));
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return QvEditorMain(int(args.size()), argv.data());
    }

    /** The main program's defaults as stored. */
    std::unique_ptr<CMacUserDefaults> Defaults()
    {
        auto defaults = std::make_unique<CMacUserDefaults>(kQvMainDefaultsId);
        ZotTermErr err;
        CStringW errText;
        defaults->Load(err, errText);
        return defaults;
    }
    void StoreDefault(const std::function<void(CMacUserDefaults&)>& change)
    {
        auto defaults = Defaults();
        change(*defaults);
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(defaults->Synchronize(err, errText)) << U8(errText);
    }
    void AgreedBefore()
    {
        StoreDefault([](CMacUserDefaults& d) { d.SetBool(u"LicenseAgreed", true); });
    }
    /** The user reads the agreement window, then does what act says. */
    void OnAgreement(std::function<void(Window&)> act)
    {
        m_user->onWindow = [this, act](Window& w) -> std::optional<long> {
            Shown s;
            s.title = w.Title();
            s.accept = Find<Button>(w, "accept").Title();
            s.decline = Find<Button>(w, "decline").Title();
            auto& text = Find<TextView>(w, "text");
            s.text = text.StringValue();
            s.textEditable = text.IsEditable();
            s.textFocused = w.FirstResponder() == &text;
            m_shown.push_back(s);
            act(w);
            return std::nullopt;
        };
    }
    static void PressKey(const char* characters, unsigned short keyCode)
    {
        App().SendKey(characters, keyCode);
    }
    /** Whether the installation left its link to the program (one of the first things it makes). */
    static bool Installed()
    {
        struct stat st{};
        return ::lstat(QVMacSettings::kelvanorPath().c_str(), &st) == 0;
    }
    /** The addresses the recording xdg-open was given. */
    std::string Opened() { return ReadFile("opened"); }
    /** What a recording script wrote to the file, once a whole line is there (at most ten seconds). */
    std::string WrittenLine(const std::string& name)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string text = ReadFile(name);
        while ((text.empty() || text.back() != '\n') && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            text = ReadFile(name);
        }
        return text;
    }
    std::vector<std::string> TempEntries()
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(Path("tmp").c_str())) {
            while (dirent* e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(dir);
        }
        return names;
    }

    std::shared_ptr<MainUser> m_user = std::make_shared<MainUser>();
    QVBrowserTable m_noBrowsers{std::vector<QVBrowserEntry>{}};
    std::vector<std::vector<std::string>> m_runs;
    std::vector<Shown> m_shown;
    platform::TimerId m_watchdog = 0;
};

// ---- the update modes ----------------------------------------------------------------------------

TEST_F(EditorMainTest, AnUpdateToASkippedVersionEndsAtOnceAndAnyOtherRunsTheApplicationAsDpkgOrdersVersions)
{
    struct Case
    {
        const char* ignored; // nullptr: no "IgnoreNewVer"
        const char* mode;
        const char* version; // nullptr: no version argument
        bool runs;
    };
    const Case cases[] = {
        {"2.1.1", "--upgrade", "2.1.1", false},
        {"2.2.0", "--upgrade", "2.1.1", false},
        {"2.1.0", "--upgrade", "2.1.1", true},
        {"2.1", "--upgrade", "2.1.1", true},
        {"", "--upgrade", "2.1.1", true},
        {nullptr, "--upgrade", "2.1.1", true},
        {"2.9.9", "--upgrade", "2.10.0", true},
        {"2.10.0", "--upgrade", "2.9.9", false},
        {"3.0.0", "--upgrade", "2.99.99", false},
        {"2.1.1", "--upgrade", "2.1.1.4", true},
        {"2.2.0", "--upgrade", nullptr, true},
        {"2.2.0", "--forceupgrade", "2.1.1", true},
        {"2.1.1", "--forceupgrade", "2.1.1", true},
    };
    const std::string dpkg = "/usr/bin/dpkg";
    ASSERT_EQ(::access(dpkg.c_str(), X_OK), 0) << "dpkg is part of every Debian system";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ignored ? c.ignored : "(none)") + " " + c.mode + " " +
                     (c.version ? c.version : "(none)"));
        StoreDefault([&](CMacUserDefaults& d) {
            if (c.ignored)
                d.SetString(u"IgnoreNewVer", QvUtf8ToUnicode(c.ignored));
            else
                d.Remove(u"IgnoreNewVer");
        });
        m_runs.clear();
        std::vector<std::string> args = {c.mode, Path("new.dmg")};
        if (c.version)
            args.push_back(c.version);
        EXPECT_EQ(Main(args), 0);
        ASSERT_EQ(m_runs.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            args.insert(args.begin(), Path("install/Kelvanor/bin/kelvanor"));
            EXPECT_EQ(m_runs[0], args) << "the application gets the whole command line";
        }
        EXPECT_EQ(m_user->windows, 0) << "the update window is the application's";

        // Where both are versions of three numbers, the skip is dpkg's "version le ignored".
        const CStringW ignored = c.ignored ? QvUtf8ToUnicode(c.ignored) : CStringW();
        const CStringW version = c.version ? QvUtf8ToUnicode(c.version) : CStringW();
        auto threeParts = [](const char* v) {
            return v && std::count(v, v + std::strlen(v), '.') == 2;
        };
        if (threeParts(c.ignored) && threeParts(c.version)) {
            std::string out;
            const int le = kvtest::RunPeer({dpkg, "--compare-versions", c.version, "le", c.ignored}, "", out);
            EXPECT_EQ(QvIsUpdateVersionSkipped(ignored, version), le == 0);
        }
        if (std::string(c.mode) == "--upgrade") {
            EXPECT_EQ(QvIsUpdateVersionSkipped(ignored, version), !c.runs);
        }
    }
    EXPECT_FALSE(Installed()) << "an update mode installs nothing itself";
}

// ---- one-shot modes ------------------------------------------------------------------------------

TEST_F(EditorMainTest, TheUninstallationAddressIsPrintedWithoutOpeningItOrStartingTheApplication)
{
    testing::internal::CaptureStdout();
    const int status = Main({"--uninstall-statistic"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    const std::string address = U8(UpdateChecker::sharedUpdater()->uninstallSync(false));
    EXPECT_EQ(out, address + "\n");
    EXPECT_EQ(address.rfind("https://", 0), 0u) << address;
    EXPECT_NE(address.find("uninstall.html"), std::string::npos) << address;
    EXPECT_TRUE(m_runs.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Opened(), "") << "the page is printed, not opened";
}

TEST_F(EditorMainTest, ABookmarkRunFromTheCommandLineOpensInTheGoFillBrowserWithoutAWindowOrLeftovers)
{
    const std::string opened = Path("browser-opened");
    WriteFile("bin/browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + opened + "\"\n");
    ASSERT_EQ(::chmod(Path("bin/browser").c_str(), 0755), 0);
    ASSERT_TRUE(g_Settings.SetAndSaveLoginBrowser(QvUtf8ToUnicode(Path("bin/browser").c_str())));
    CPasscard mark;
    mark.m_sMatchURL = u"{Bookmark}";
    mark.m_sGotoURL = u"https://news.example.org/today";
    CStringW err;
    ASSERT_TRUE(mark.StorePasscard(ZotConcatFilePath(m_folder, u"News.qvb"), 0, err)) << U8(err);
    Refresh();

    EXPECT_EQ(Main({"--objectrun", Path("data/News.qvb")}), 0);
    EXPECT_EQ(WrittenLine("browser-opened"), "https://news.example.org/today\n");
    EXPECT_TRUE(m_runs.empty());
    EXPECT_EQ(m_user->windows, 0);
    EXPECT_TRUE(App().Windows().empty());
    EXPECT_TRUE(TempEntries().empty());
    EXPECT_FALSE(Installed()) << "a run of one item installs nothing";
}

TEST_F(EditorMainTest, AnItemFileOutsideTheDataFolderIsNotRun)
{
    WriteFile("bin/browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + Path("browser-opened") + "\"\n");
    ASSERT_EQ(::chmod(Path("bin/browser").c_str(), 0755), 0);
    ASSERT_TRUE(g_Settings.SetAndSaveLoginBrowser(QvUtf8ToUnicode(Path("bin/browser").c_str())));
    CPasscard mark;
    mark.m_sMatchURL = u"{Bookmark}";
    mark.m_sGotoURL = u"https://elsewhere.example.org/";
    CStringW err;
    ASSERT_TRUE(mark.StorePasscard(WPath("Elsewhere.qvb"), 0, err)) << U8(err);

    for (const std::string& path : {Path("Elsewhere.qvb"), Path("data/Missing.qvb"), Path("data")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Main({"--objectrun", path}), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(::access(Path("browser-opened").c_str(), F_OK), -1);
    EXPECT_TRUE(m_runs.empty());
}

TEST_F(EditorMainTest, IncompleteModesTakeTheOrdinaryStartAndUnknownOptionsEndAtOnce)
{
    AgreedBefore();
    const std::vector<std::vector<std::string>> ordinary = {
        {}, {"--objectrun"}, {"--upgrade"}, {"--forceupgrade"}, {"Personal/Mail.kvl"}, {"--verbose"}};
    for (const auto& line : ordinary) {
        SCOPED_TRACE(line.empty() ? "(none)" : line[0]);
        m_runs.clear();
        EXPECT_EQ(Main(line), 0);
        ASSERT_EQ(m_runs.size(), 1u);
        EXPECT_EQ(m_runs[0].size(), line.size() + 1);
    }
    struct Case
    {
        std::vector<std::string> line;
        int status;
    };
    // The values a mode takes are no options; an option after a mode's values is.
    const Case ending[] = {{{"--no-such-option", "x"}, 2},
                           {{"-psn_0_12345"}, 2},
                           {{"--upgrade", "-image-", "1.2.3", "--bogus"}, 2},
                           {{"--wipeout", "--verbose", "--uninstall"}, 2},
                           {{"--help"}, 0},
                           {{"--verbose", "-h"}, 0}};
    for (const Case& c : ending) {
        SCOPED_TRACE(c.line.back());
        m_runs.clear();
        EXPECT_EQ(Main(c.line), c.status);
        EXPECT_TRUE(m_runs.empty()) << "the application ran";
    }
    EXPECT_TRUE(m_shown.empty()) << "accepted before: the agreement is not shown again";
}

TEST_F(EditorMainTest, AProgramStartedFromTheImageSaysSoAfterTheErasuresItWasAskedFor)
{
    // The folder of the program's folder holds the marker, as the image does.
    WriteFile("install/Kelvanor/.inbundle", "");
    struct Case
    {
        std::vector<std::string> args;
        ModifierFlags held;
        std::size_t questions;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{"--wipeout"}, 0, 1},
        {{}, kCommandKeyMask, 1},
        // Declining the first erasure, the held key asks for a second one.
        {{"--wipeout"}, kCommandKeyMask, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.args.size()) + " " + std::to_string(c.held));
        m_prompts.m_calls.clear();
        m_user->alerts.clear();
        Event::SetCurrentModifierFlags(c.held);
        EXPECT_EQ(Main(c.args), 0);
        std::size_t questions = 0;
        for (const auto& call : m_prompts.m_calls)
            questions += call.kind == CQvScriptedPrompts::Call::kBox && call.level == 2;
        EXPECT_EQ(questions, c.questions) << "each erasure asks first; the scripted user declines";
        EXPECT_EQ(m_user->alerts,
                  (std::vector<std::string>{"Please install kelvanor | Please move kelvanor to application folder and "
                                            "afterwards run kelvanor from there. | Ok"}));
        EXPECT_TRUE(m_runs.empty());
        EXPECT_TRUE(m_shown.empty()) << "nothing is installed from the image";
    }
    EXPECT_EQ(::access(Path("data").c_str(), F_OK), 0) << "the data is still there";
    EXPECT_FALSE(Installed());
}

// ---- the agreement and the installation ---------------------------------------------------------

TEST_F(EditorMainTest, DecliningTheAgreementEndsWithNothingInstalledButTheVersionRecorded)
{
    OnAgreement([](Window&) { PressKey("\x1b", kKeyCodeEscape); });
    EXPECT_EQ(Main({}), 0);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].title, "Licence Agreement");
    EXPECT_EQ(m_shown[0].accept, "Accept");
    EXPECT_EQ(m_shown[0].decline, "Decline");
    EXPECT_EQ(m_shown[0].text.rfind("KELVANOR END-USER LICENCE AGREEMENT\n", 0), 0u)
        << "the code-page line is dropped: " << m_shown[0].text.substr(0, 40);
    EXPECT_TRUE(m_shown[0].textFocused);
    EXPECT_FALSE(m_shown[0].textEditable);
    EXPECT_TRUE(m_runs.empty());
    EXPECT_FALSE(Installed());
    EXPECT_EQ(Opened(), "");
    auto defaults = Defaults();
    EXPECT_FALSE(defaults->GetBool(u"LicenseAgreed", false));
    EXPECT_EQ(U8(defaults->GetString(u"QVVersion", CStringW())), QVMacSettings::qvVersion());
    EXPECT_EQ(U8(defaults->GetString(u"QVConfiguration", CStringW())), "Release");
}

TEST_F(EditorMainTest, AcceptingFromTheKeyboardInstallsRemembersTheAgreementAndIsNotAskedAgain)
{
    OnAgreement([](Window&) { PressKey("\r", kKeyCodeReturn); });
    EXPECT_EQ(Main({}), 0);
    ASSERT_EQ(m_shown.size(), 1u);
    ASSERT_EQ(m_runs.size(), 1u);
    EXPECT_TRUE(Installed());
    auto defaults = Defaults();
    EXPECT_TRUE(defaults->GetBool(u"LicenseAgreed", false)) << "marking the installed program keeps the agreement";
    EXPECT_TRUE(QvAgentInstall::isMainBundleMarked(*defaults));
    EXPECT_TRUE(QvAgentInstall::listOfNotInstalled(*defaults).empty());
    // The page after an installation, since this was no update request.
    EXPECT_NE(WrittenLine("opened").find("test-pass.html"), std::string::npos) << Opened();

    // Everything in place: the next start goes straight to the application.
    m_runs.clear();
    m_prompts.m_calls.clear();
    EXPECT_EQ(Main({}), 0);
    EXPECT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_runs.size(), 1u);
    EXPECT_TRUE(m_prompts.m_calls.empty());
}

TEST_F(EditorMainTest, AWaitForTheMenuBarProgramThatTheUserEndsInstallsNothingAndEndsWithMinusOne)
{
    AgreedBefore();
    // A browser of the test's table runs; the components' files do not need it to quit.
    const std::string name = "kv-main-browser-" + std::to_string(::getpid());
    std::filesystem::copy_file("/bin/sleep", Path(name));
    ASSERT_EQ(::chmod(Path(name).c_str(), 0755), 0);
    QVBrowserTable browsers({{"com.example.Browser", {{Path(name), {name}, ".config/browser", "Browser"}}}});
    UpgradeWindow::setBrowserTableForTesting(&browsers);
    platform::SpawnOptions options;
    options.argv = {Path(name), "120"};
    platform::ChildProcess browser;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, browser, error)) << error;
    for (int i = 0; i < 500 && browsers.RunningProcesses("com.example.Browser").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The menu-bar program runs (a stand-in holding its name), so the wait before the installation shows its window.
    platform::SpawnOptions trayOptions;
    trayOptions.argv = {KV_HUB_PEER};
    trayOptions.extraEnvironment = {"KV_HUB_PEER_FOLDER=" + m_root, "KV_HUB_PEER_OUT=" + Path("tray-out"),
                                    "KV_HUB_PEER_ROLE=editor",
                                    "KV_HUB_PEER_SERVICE=" + QvServiceNameForApp(kQVTrayIcon)};
    platform::ChildProcess tray;
    ASSERT_TRUE(platform::Spawn(trayOptions, tray, error)) << error;
    for (int i = 0; i < 1000 && ReadFile("tray-out").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ReadFile("tray-out"), "ready\n");
    ASSERT_TRUE(QVMacSettings::isTrayAppRunning());

    bool shown = false;
    const platform::TimerId closer = App().Loop().AddTimer(
        std::chrono::milliseconds(100),
        [&shown] {
            for (Window* w : App().Windows())
                if (w->Title() == "Kelvanor Update" && w->IsVisible() && !shown) {
                    shown = true;
                    w->PerformClose();
                }
        },
        std::chrono::milliseconds(100));
    EXPECT_EQ(Main({}), -1);
    App().Loop().CancelTimer(closer);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(m_runs.empty());
    EXPECT_FALSE(Installed());
    EXPECT_FALSE(browsers.RunningProcesses("com.example.Browser").empty()) << "closing asks nobody to quit";
    platform::ExitStatus status;
    browser.WaitFor(std::chrono::milliseconds(0), true, status, error);
    tray.WaitFor(std::chrono::milliseconds(0), true, status, error);
    UpgradeWindow::setBrowserTableForTesting(&m_noBrowsers);
}

TEST_F(EditorMainTest, TheRemovalTakesTheComponentsAwayBeforeTheApplicationRecordsIt)
{
    OnAgreement([](Window&) { PressKey("\r", kKeyCodeReturn); });
    EXPECT_EQ(Main({}), 0);
    ASSERT_TRUE(QvAgentInstall::isFilesInstalled());
    const std::string pagesBefore = WrittenLine("opened");

    m_runs.clear();
    EXPECT_EQ(Main({"--uninstall"}), 0);
    struct stat st{};
    EXPECT_NE(::lstat(QVMacSettings::kelvanorPath().c_str(), &st), 0) << "the link to the program is gone";
    EXPECT_NE(::lstat(QVMacSettings::trayAppPath().c_str(), &st), 0) << "the menu-bar program is gone";
    ASSERT_EQ(m_runs.size(), 1u) << "the application records the removal";
    EXPECT_EQ(m_runs[0].at(1), "--uninstall");
    EXPECT_EQ(m_shown.size(), 1u) << "a removal shows no agreement";
    EXPECT_EQ(::access(Path("data").c_str(), F_OK), 0) << "the data stays";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Opened(), pagesBefore) << "the uninstallation page is the application's to open";
}

TEST_F(EditorMainTest, UpdateRequestsInstallEvenWithNothingMissingAndSayWhatTheyDidWhenVerbose)
{
    OnAgreement([](Window&) { PressKey("\r", kKeyCodeReturn); });
    EXPECT_EQ(Main({}), 0);
    ASSERT_EQ(m_runs.size(), 1u);
    ASSERT_TRUE(QvAgentInstall::listOfNotInstalled(*Defaults()).empty());
    const std::string pageAfterInstall = WrittenLine("opened");

    // A plain file where the link was still counts as installed: only the request links it again.
    const std::string link = QVMacSettings::kelvanorPath();
    ASSERT_EQ(::unlink(link.c_str()), 0);
    WriteFile(link.substr(m_root.size() + 1), "");
    m_runs.clear();
    m_prompts.m_calls.clear();
    EXPECT_EQ(Main({"--updatefiles", "--verbose"}), 0);
    EXPECT_TRUE(m_runs.empty()) << "update only: no application";
    struct stat st{};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "installed again";
    auto boxes = [this] {
        std::vector<std::string> out;
        for (const auto& call : m_prompts.m_calls)
            if (call.kind == CQvScriptedPrompts::Call::kBox)
                out.push_back(std::to_string(call.level) + " " + U8(call.text));
        return out;
    };
    EXPECT_EQ(boxes(), (std::vector<std::string>{"1 Kelvanor needs to install/update components:\n\n",
                                                 "1 Kelvanor components installation finished."}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Opened(), pageAfterInstall) << "an update request opens no page";

    // The menu-bar program gone with its source: what is still missing is reported, and the start goes on.
    ASSERT_EQ(::unlink(QVMacSettings::trayAppPath().c_str()), 0);
    ASSERT_EQ(::unlink(Path("install/Kelvanor/libexec/kelvanor/kelvanor-tray").c_str()), 0);
    m_runs.clear();
    m_prompts.m_calls.clear();
    EXPECT_EQ(Main({"--updatefilesandstart"}), 0);
    EXPECT_EQ(m_runs.size(), 1u);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"4 Kelvanor failed to install or update some components:\n\n"
                                                 "Kelvanor extras (TrayIcon) are not installed: no kelvanor-tray at " +
                                                 Path("install/Kelvanor/libexec/kelvanor/kelvanor-tray") + "\n"}))
        << "without --verbose only the failure is reported";
    EXPECT_EQ(m_shown.size(), 1u) << "accepted once, never shown again";
}

TEST_F(EditorMainTest, TheAgreementFileFollowsTheResourceLoadersLanguage)
{
    struct Case
    {
        const char* locale;
        const char* file;
    };
    const Case cases[] = {
        {"pt_BR.UTF-8", "License-br.txt"}, {"pt_PT", "License-en.txt"}, {"ar_EG", "license-ar.txt"},
        {"zh_CN", "License-cn.txt"},       {"zh_TW", "License-zh.txt"}, {"sv_SE", "License-se.txt"},
        {"ja_JP", "License-jp.txt"},       {"sr_RS@latin", "License-sc.txt"},
        // The loader reads Canadian French as French, the interface's language too.
        {"fr_CA", "License-fr.txt"},
        // Languages with an interface but no agreement text of their own, and none at all.
        {"hu_HU", "License-en.txt"}, {"fa_IR", "License-en.txt"}, {"el_GR", "License-en.txt"},
        {"C", "License-en.txt"},     {"", "License-en.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        m_env.Set("LANGUAGE", c.locale);
        EXPECT_EQ(U8(QvLicenseFileForLanguage(MacPreferredSystemLanguage())), c.file);
    }
    // Every name of the table is a file of the resources folder the program reads.
    for (const Case& c : cases)
        EXPECT_EQ(::access((KV_SOURCE_DIR "/data/resources/" + std::string(c.file)).c_str(), R_OK), 0) << c.file;

    // The window shows the chosen file's text.
    MacSetResourcesFolder(WPath("resources"));
    WriteFile("resources/License-br.txt", "Contrato em portugues do Brasil\n");
    WriteFile("resources/License-en.txt", "CODEPAGE 65001\nThe English agreement\n");
    OnAgreement([](Window&) { PressKey("\x1b", kKeyCodeEscape); });
    m_env.Set("LANGUAGE", "pt_BR");
    EXPECT_EQ(Main({}), 0);
    m_env.Set("LANGUAGE", "hu");
    EXPECT_EQ(Main({}), 0);
    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(m_shown[0].text, "Contrato em portugues do Brasil\n");
    EXPECT_EQ(m_shown[1].text, "The English agreement\n");
}

// ---- the agreement window ------------------------------------------------------------------------

TEST(LicenseText, TheCodePageLineIsDroppedAndOnlyUtf8TextIsRead)
{
    struct Case
    {
        std::string bytes;
        int encoding;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"CODEPAGE 65001\r\nLine one\r\nLine two", 4, true, "Line one\r\nLine two"},
        {"CODEPAGE 65001\nText", 4, true, "Text"},
        {"CODEPAGE 1252\rOld Mac line end", 4, true, "Old Mac line end"},
        {"CODEPAGE 65001", 4, true, ""},
        {"Text that names a CODEPAGE\nlater", 4, true, "Text that names a CODEPAGE\nlater"},
        {"codepage 65001\nlower case stays", 4, true, "codepage 65001\nlower case stays"},
        {"", 4, true, ""},
        {"Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x94\x91", 4, true, "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x94\x91"},
        {"Caf\xe9 in Latin-1", 4, false, ""},
        {"overlong \xc0\xaf", 4, false, ""},
        {"surrogate \xed\xa0\x80", 4, false, ""},
        {"cut \xe2\x80", 4, false, ""},
        {"plain", 30, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string text = "stale";
        EXPECT_EQ(QvLicenseTextFromBytes(c.bytes, c.encoding, text), c.ok);
        EXPECT_EQ(text, c.text);
    }
}

class LicenseAgreementTest : public EditorMainTest
{
};

TEST_F(LicenseAgreementTest, AnUnreadableFileLeavesTheWindowsOwnTextsAndTheUserCanStillChoose)
{
    WriteFile("agreement.txt", "CODEPAGE 65001\nOur terms\n");
    WriteFile("latin1.txt", "Caf\xe9\n");
    struct Case
    {
        std::string file;
        const char* key;
        unsigned short code;
        bool agreed;
        Shown shown;
    };
    const Case cases[] = {
        {Path("agreement.txt"), "\x1b", kKeyCodeEscape, false, {"Terms", "Yes", "No", "Our terms\n"}},
        {Path("missing.txt"), "\x1b", kKeyCodeEscape, false, {"Licence Agreement", "Accept", "Decline", ""}},
        {Path("latin1.txt"), "\x1b", kKeyCodeEscape, false, {"Licence Agreement", "Accept", "Decline", ""}},
        {Path("resources"), "\r", kKeyCodeReturn, true, {"Licence Agreement", "Accept", "Decline", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_shown.clear();
        const char* key = c.key;
        const unsigned short code = c.code;
        OnAgreement([key, code](Window&) { PressKey(key, code); });
        EXPECT_EQ(LicenseAgreement::ensureLicenseAgreed(QvUtf8ToUnicode(c.file.c_str()), 4, u"Terms", u"Yes", u"No"),
                  c.agreed);
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].title, c.shown.title);
        EXPECT_EQ(m_shown[0].accept, c.shown.accept);
        EXPECT_EQ(m_shown[0].decline, c.shown.decline);
        EXPECT_EQ(m_shown[0].text, c.shown.text);
        EXPECT_EQ(Defaults()->GetBool(u"LicenseAgreed", false), c.agreed);
    }
    // Accepted: the answer comes without a window from then on.
    m_shown.clear();
    EXPECT_TRUE(LicenseAgreement::ensureLicenseAgreed(WPath("agreement.txt"), 4, u"Terms", u"Yes", u"No"));
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(LicenseAgreementTest, ClosingTheWindowDeclines)
{
    OnAgreement([](Window& w) { w.PerformClose(); });
    EXPECT_FALSE(LicenseAgreement::ensureLicenseAgreed(WPath("none.txt"), 4, u"Terms", u"Yes", u"No"));
    EXPECT_EQ(m_shown.size(), 1u);
    EXPECT_FALSE(Defaults()->GetBool(u"LicenseAgreed", false));
}

} // namespace kveditormain
