#include "QVMacSettings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "MacUserDefaults.h"
#include "QVBrowserTable.h"
#include "QVSettings.h"
#include "process/Spawn.h"
#include "support/FifoGuard.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "zot-utf.h"

namespace {

using namespace std::chrono_literals;

// A home folder of the test's own, with the XDG folders inside it.
class MacSettingsTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        m_env.Set("HOME", m_root.c_str());
        m_env.Set("XDG_CONFIG_HOME", nullptr);
        m_env.Set("XDG_DATA_HOME", nullptr);
    }
    void MakeFolder(const std::string& name) { std::filesystem::create_directories(Path(name)); }
    kvtest::ScopedEnv m_env;
};

TEST_F(MacSettingsTest, ProgramsAndFoldersLieInTheUsersPlaces)
{
    EXPECT_EQ(QVMacSettings::appSupportPath(), m_root + "/.local/lib/kelvanor");
    EXPECT_EQ(QVMacSettings::kelvanorPath(), m_root + "/.local/lib/kelvanor/kelvanor");
    EXPECT_EQ(QVMacSettings::editorPath(), QVMacSettings::kelvanorPath());
    EXPECT_EQ(QVMacSettings::trayAppPath(), m_root + "/.local/lib/kelvanor/kelvanor-tray");
    EXPECT_EQ(QVMacSettings::userAppDataPath(), m_root + "/.config/kelvanor");
    EXPECT_EQ(QVMacSettings::defaultProfilePath(), m_root + "/.local/share/kelvanor");
    const std::string shared = QVMacSettings::sharedAppDataPath();
    EXPECT_EQ(shared, m_root + "/.config/kelvanor/shared");
    EXPECT_FALSE(std::filesystem::exists(m_root + "/.local/share/kelvanor/shared"));
    struct stat st;
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QVMacSettings::firefoxAddonLiteFileName(), QVMacSettings::firefoxAddonLiteFolderName() + ".xpi");

    // The Chrome connector is a companion program of the installation the link resolves into.
    MakeFolder("opt/kelvanor-2.1.1");
    MakeFolder("opt/kelvanor-2.1.1/bin");
    MakeFolder(".local/lib/kelvanor");
    WriteFile("opt/kelvanor-2.1.1/bin/kelvanor", "");
    ASSERT_EQ(::symlink(Path("opt/kelvanor-2.1.1/bin/kelvanor").c_str(), QVMacSettings::kelvanorPath().c_str()), 0);
    EXPECT_EQ(QVMacSettings::chromeNmHostAppPath(), m_root + "/opt/kelvanor-2.1.1/libexec/kelvanor/kelvanor-chrome-host");
}

// The shared folder that earlier versions made in the data folder, where it
// showed as a folder of items: moved once to the settings folder when it
// holds nothing of the user's, left alone when it holds items.
TEST_F(MacSettingsTest, TheOldSharedFolderLeavesTheDataFolderUnlessItHoldsItems)
{
    namespace fs = std::filesystem;
    struct Case
    {
        const char* what;
        std::vector<std::string> oldFiles; // below <data>/shared; "" makes the folder empty
        std::vector<std::string> newFiles; // below <settings>/shared before the call
        bool oldStays;
        std::vector<std::string> expectedNew; // below <settings>/shared after the call
    };
    const Case cases[] = {
        {"none there: made in the settings folder", {}, {}, false, {}},
        {"empty: moved", {""}, {}, false, {}},
        {"a file of the program's: moved with it", {"state.dat"}, {}, false, {"state.dat"}},
        {"a login: the user's folder, left", {"Mail.qvp"}, {}, true, {}},
        {"a safenote beside other files: left", {"notes.txt", "Wi-Fi.qvn"}, {}, true, {}},
        {"a subfolder: the user's folder, left", {"Work/readme.txt"}, {}, true, {}},
        {"empty, the new one exists: the old one goes, the new one is kept", {""}, {"kept.dat"}, false,
         {"kept.dat"}},
        {"a file, the new one exists: nothing replaced", {"state.dat"}, {"kept.dat"}, true, {"kept.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Path(".config"));
        fs::remove_all(Path(".local"));
        const std::string data = Path(".local/share/kelvanor");
        const std::string settings = Path(".config/kelvanor");
        fs::create_directories(data);
        fs::create_directories(settings);
        // Made owner-only, as the programs make their folders.
        auto put = [](const std::string& folder, const std::string& file) {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all);
            if (file.empty())
                return;
            fs::create_directories(fs::path(folder + "/" + file).parent_path());
            std::ofstream(folder + "/" + file) << "x";
        };
        for (const std::string& file : c.oldFiles)
            put(data + "/shared", file);
        for (const std::string& file : c.newFiles)
            put(settings + "/shared", file);

        const std::string shared = QVMacSettings::sharedAppDataPath();
        ASSERT_EQ(shared, settings + "/shared");
        struct stat st;
        ASSERT_EQ(::stat(shared.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(shared))
            found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expectedNew);
        EXPECT_EQ(fs::exists(data + "/shared"), c.oldStays);
        if (c.oldStays) {
            for (const std::string& file : c.oldFiles)
                EXPECT_TRUE(fs::exists(data + "/shared/" + file)) << file;
        }
        // Asking again changes nothing.
        EXPECT_EQ(QVMacSettings::sharedAppDataPath(), shared);
        EXPECT_EQ(fs::exists(data + "/shared"), c.oldStays);
    }
}

TEST_F(MacSettingsTest, ALinkNamedSharedInTheDataFolderIsNotFollowedOrMoved)
{
    namespace fs = std::filesystem;
    const std::string data = Path(".local/share/kelvanor");
    fs::create_directories(data);
    fs::create_directories(Path("elsewhere"));
    fs::create_directory_symlink(Path("elsewhere"), data + "/shared");

    const std::string shared = QVMacSettings::sharedAppDataPath();
    EXPECT_EQ(shared, Path(".config/kelvanor/shared"));
    EXPECT_FALSE(fs::is_symlink(shared));
    EXPECT_TRUE(fs::is_symlink(data + "/shared"));
    EXPECT_TRUE(fs::is_directory(Path("elsewhere")));
}

TEST(QVMacSettings, FirefoxProfileChoiceFromProfilesIni)
{
    struct Case
    {
        const char* what;
        const char* ini;
        const char* expected;
    };
    const Case cases[] = {
        {"marked default wins over the one named default",
         "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n\n"
         "[Profile1]\nName=work\nIsRelative=1\nPath=xyz.work\nDefault=1\n",
         "/ff/xyz.work"},
        {"named default without a marked one",
         "[Profile0]\nName=work\nIsRelative=1\nPath=xyz.work\n[Profile1]\nName=DEFAULT\nIsRelative=1\nPath=abc.default\n",
         "/ff/abc.default"},
        {"neither: the first profile with a path",
         "[Profile0]\nName=one\n[Profile1]\nName=two\nIsRelative=1\nPath=two.p\n[Profile2]\nName=three\nPath=/x/three\n",
         "/ff/two.p"},
        {"absolute path kept as it stands",
         "[Profile0]\nName=a\nIsRelative=0\nPath=/home/u/Profiles/Some.Name\n", "/home/u/Profiles/Some.Name"},
        {"comments, lines without '=', case of keys and values, CRLF",
         "; comment\r\n[profile0]\r\n; Path=commented\r\nno equals sign here\r\nname=x\r\nisrelative=1\r\n"
         "pATh=Mixed.Case=Value\r\n",
         "/ff/Mixed.Case=Value"},
        {"a section that only looks like a profile", "[General]\nPath=not/a/profile\n", ""},
        {"install sections are not profiles",
         "[Install4F96D1932A9F858E]\nDefault=abc.default-release\nLocked=1\n[Profile0]\nPath=p0\nIsRelative=1\n",
         "/ff/p0"},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QVMacSettings::firefoxProfileFromIni(c.ini, "/ff"), c.expected);
    }
}

TEST_F(MacSettingsTest, FirefoxProfilesIniIsLookedForInBothPlaces)
{
    EXPECT_EQ(QVMacSettings::firefoxDefaultProfilePath(), "");
    EXPECT_EQ(QVMacSettings::firefoxAddonPath(), "");
    MakeFolder(".config/mozilla/firefox");
    WriteFile(".config/mozilla/firefox/profiles.ini", "[Profile0]\nName=default-esr\nIsRelative=1\nPath=q.default-esr\n");
    EXPECT_EQ(QVMacSettings::firefoxDefaultProfilePath(), m_root + "/.config/mozilla/firefox/q.default-esr");
    EXPECT_EQ(QVMacSettings::firefoxAddonPath(), m_root + "/.config/mozilla/firefox/q.default-esr/extensions/" +
                                                     QVMacSettings::firefoxAddonFolderName());
    MakeFolder(".mozilla/firefox");
    WriteFile(".mozilla/firefox/profiles.ini", "[Profile0]\nIsRelative=1\nPath=r.default\n");
    EXPECT_EQ(QVMacSettings::firefoxDefaultProfilePath(), m_root + "/.mozilla/firefox/r.default");
}

TEST_F(MacSettingsTest, BrowserFoldersFollowTheConfigurationHome)
{
    m_env.Set("XDG_CONFIG_HOME", Path("cfg").c_str());
    EXPECT_EQ(QVMacSettings::chromeDataPathForBrowser("").rfind(m_root + "/cfg/", 0), 0u);
    EXPECT_EQ(QVMacSettings::chromeDataPathForBrowser(kQVChromeCanaryBundleId), m_root + "/cfg/google-chrome-unstable");
    MakeFolder("cfg/mozilla/firefox");
    WriteFile("cfg/mozilla/firefox/profiles.ini", "[Profile0]\nIsRelative=1\nPath=x.default\n");
    EXPECT_EQ(QVMacSettings::firefoxDefaultProfilePath(), m_root + "/cfg/mozilla/firefox/x.default");
    m_env.Set("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(QVMacSettings::firefoxDefaultProfilePath(), "") << "only an absolute configuration home counts";
}

TEST_F(MacSettingsTest, ChromeProfileNameIsAPlainFolderNameOrDefault)
{
    const std::string data = QVMacSettings::chromeDataPathForBrowser("");
    ASSERT_EQ(data.rfind(m_root + "/.config/", 0), 0u) << data;
    std::filesystem::create_directories(data);
    const std::string localState = data.substr(m_root.size() + 1) + "/Local State";
    struct Case
    {
        const char* what;
        const char* content; // null: no file
        const char* expected;
    };
    const Case cases[] = {
        {"last used profile", R"({"profile":{"last_used":"Profile 2","info_cache":{}}})", "Profile 2"},
        {"no file", nullptr, "Default"},
        {"missing key", R"({"profile":{}})", "Default"},
        {"not an object", R"(["profile"])", "Default"},
        {"malformed", R"({"profile":)", "Default"},
        {"a number", R"({"profile":{"last_used":3}})", "Default"},
        {"parent folder", R"({"profile":{"last_used":"../x"}})", "Default"},
        {"dot dot", R"({"profile":{"last_used":".."}})", "Default"},
        {"dot", R"({"profile":{"last_used":"."}})", "Default"},
        {"empty", R"({"profile":{"last_used":""}})", "Default"},
        {"slash", R"({"profile":{"last_used":"/etc"}})", "Default"},
        {"NUL", R"({"profile":{"last_used":"Profile\u0000x"}})", "Default"},
        {"non-ASCII name", R"({"profile":{"last_used":"Prof\u00efl"}})", "Prof\xc3\xafl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Path(localState));
        if (c.content)
            WriteFile(localState, c.content);
        EXPECT_EQ(QVMacSettings::chromeProfileNameForBrowser(kQVChromeBundleId), c.expected);
    }
    EXPECT_EQ(QVMacSettings::chromePreferencesPathForBrowser(""), data + "/" + "Prof\xc3\xafl" + "/Preferences");
    EXPECT_EQ(QVMacSettings::chromeExternalExtensionPathForBrowser(""),
              data + "/External Extensions/nkiipmjcaoamldpipafadlddkaokpama.json");
}

TEST_F(MacSettingsTest, ANewerInstalledVersionIsStartedOnceToUpdateTheFiles)
{
    MakeFolder(".local/lib/kelvanor");
    const std::string program = QVMacSettings::editorPath();
    WriteFile(".local/lib/kelvanor/kelvanor", "#!/bin/sh\necho \"$@\" >> \"$HOME/started\"\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

    EXPECT_TRUE(QVMacSettings::checkRunningInstalledVersion()) << "no version installed";
    for (const char* older : {"2.1.0", "2.1", "2.0.9", "1.9.9"}) {
        SCOPED_TRACE(older);
        WriteFile(".local/lib/kelvanor/VERSION", std::string(older) + "\n");
        EXPECT_EQ(QVMacSettings::qvEditorVersion(), older);
        EXPECT_TRUE(QVMacSettings::checkRunningInstalledVersion());
    }
    WriteFile(".local/lib/kelvanor/VERSION", "2.1.2\n");
    EXPECT_FALSE(QVMacSettings::checkRunningInstalledVersion());
    for (int i = 0; i < 500 && ReadFile("started").empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(QVMacSettings::checkRunningInstalledVersion());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ReadFile("started"), "--updatefiles\n");
}

TEST_F(MacSettingsTest, HotKeyCodeZeroReadsAsNoKey)
{
    CMacUserDefaults defaults(u"com.tandrel.kelvanor.icon");
    std::int64_t code = 5, flags = 5;
    EXPECT_FALSE(QVMacSettings::menuShortcutCode(defaults, code, flags));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(flags, 0);
    QVMacSettings::setMenuShortcutCode(defaults, 49, 0x180000, true);
    EXPECT_TRUE(QVMacSettings::menuShortcutCode(defaults, code, flags));
    EXPECT_EQ(code, 49);
    EXPECT_EQ(flags, 0x180000);
    QVMacSettings::setMenuShortcutCode(defaults, 0, 0, false);
    QVMacSettings::menuShortcutCode(defaults, code, flags);
    EXPECT_EQ(code, -1);
}

TEST(QVMacSettings, SafariVersionRule)
{
    struct Case
    {
        const char* version;
        bool supported;
    };
    const Case cases[] = {{"5.0.6", false}, {"5.1", true}, {"6.0", true}, {"5", false}, {"4.9", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(QVMacSettings::isSafariVersion(c.version), c.supported);
    }
    EXPECT_FALSE(QVMacSettings::isSafariVersionSupported());
}

TEST_F(MacSettingsTest, BrowserTableMapsIdentifiersToInstalledPrograms)
{
    const QVBrowserTable table({
        {"com.example.Shell", {{"kv-no-such-program", {"kv-no-such"}, ".config/a", "None"},
                               {"sh", {"sh", "dash"}, ".config/sh", "Shell"}}},
        {"com.example.Missing", {{"kv-no-such-program", {"kv-missing"}, ".config/m", "Missing"}}},
        {"com.example.Empty", {}},
    });
    const std::vector<std::string> command = table.BrowserCommand("COM.EXAMPLE.SHELL");
    ASSERT_EQ(command.size(), 1u);
    EXPECT_EQ(command[0].substr(command[0].rfind('/')), "/sh");
    EXPECT_TRUE(table.BrowserCommand("com.example.Missing").empty());
    EXPECT_TRUE(table.BrowserCommand("com.example.Unknown").empty());
    EXPECT_EQ(table.InstalledBrowserIds(), std::vector<std::string>{"com.example.Shell"});
    EXPECT_EQ(table.BrowserName("com.example.shell"), "Shell");
    EXPECT_EQ(table.BrowserName("com.example.Missing"), "Missing");
    EXPECT_EQ(table.BundleIdForExecutable("/usr/bin/dash"), "com.example.Shell");
    EXPECT_EQ(table.BundleIdForExecutable("/usr/lib/kv-missing"), "com.example.Missing");
    EXPECT_EQ(table.BundleIdForExecutable("/usr/bin/dashboard"), "");

    // This system's table: the preview channels and Safari are never installed.
    const QVBrowserTable& shared = QVBrowserTable::Shared();
    for (const char* id : {kQVSafariBundleId, kQVChromeCanaryBundleId, kQVFirefoxAuroraBundleId})
        EXPECT_TRUE(shared.BrowserCommand(id).empty()) << id;
    EXPECT_EQ(shared.BundleIdForExecutable("/usr/lib/chromium/chromium"), kQVChromeBundleId);
    EXPECT_EQ(shared.BundleIdForExecutable("/opt/google/chrome/chrome"), kQVChromeBundleId);
    EXPECT_EQ(shared.BundleIdForExecutable("/usr/lib/firefox-esr/firefox-esr"), kQVFirefoxBundleId);
}

TEST_F(MacSettingsTest, QuitSendsOneRequestPerIdentifierToTheUsersFirstProcess)
{
    // Two copies of a program under a name nothing else on the machine runs.
    const std::string name = "kv-quit-" + std::to_string(::getpid());
    const std::string program = Path(name);
    std::filesystem::copy_file("/bin/sleep", program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const QVBrowserTable table({{"com.example.Quit", {{program, {name}, ".config/q", "Quit"}}}});

    platform::ChildProcess first, second;
    std::string error;
    platform::SpawnOptions options;
    options.argv = {program, "30"};
    ASSERT_TRUE(platform::Spawn(options, first, error)) << error;
    ASSERT_TRUE(platform::Spawn(options, second, error)) << error;
    for (int i = 0; i < 500 && table.RunningProcesses("com.example.Quit").size() < 2; ++i)
        std::this_thread::sleep_for(10ms);
    const std::vector<int> running = table.RunningProcesses("com.example.quit");
    ASSERT_EQ(running.size(), 2u);

    QVMacSettings::quitApplications({"com.example.Quit", "COM.EXAMPLE.QUIT", "com.example.Other"}, table);
    platform::ExitStatus a, b;
    platform::ChildProcess& ended = first.Pid() == running[0] ? first : second;
    platform::ChildProcess& left = first.Pid() == running[0] ? second : first;
    ASSERT_TRUE(ended.WaitFor(10s, true, a, error)) << error;
    EXPECT_TRUE(a.signaled);
    EXPECT_EQ(a.signal, SIGTERM);
    ASSERT_TRUE(left.WaitFor(300ms, true, b, error)) << error;
    EXPECT_TRUE(b.timedOut) << "the second process of the identifier is left alone";
}

// ---- starting at log-in ----

// The command a desktop session would run for the entry, as GLib reads it
// and splits it to launch it.
std::string ProgramGLibStarts(const std::string& entry)
{
    const std::string python = kvtest::FindPythonWith("gi");
    if (python.empty())
        return "(no python3 can import gi; scripts/setup installs python3-gi)";
    const char* script = "import sys\n"
                         "from gi.repository import Gio, GLib\n"
                         "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
                         "ok, argv = GLib.shell_parse_argv(info.get_commandline())\n"
                         "sys.stdout.write(argv[0] if len(argv) == 1 else repr(argv))\n";
    std::string output;
    const int status = kvtest::RunPeer({python, "-c", script, entry}, "", output);
    return status == 0 ? output : "(GLib refused the entry)";
}

TEST_F(MacSettingsTest, AutoStartEntryRunsTheResolvedMenuBarProgram)
{
    // The menu-bar program is a link to a folder whose name needs quoting.
    const std::string target = "opt/My \"Apps\" $HOME `id` back\\slash";
    MakeFolder(target);
    MakeFolder(".local/lib/kelvanor");
    WriteFile(target + "/kelvanor-tray", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(Path(target + "/kelvanor-tray").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(Path(target + "/kelvanor-tray").c_str(), QVMacSettings::trayAppPath().c_str()), 0);

    const std::string entry = QVMacSettings::autoStartFilePath();
    EXPECT_EQ(entry, m_root + "/.config/autostart/kelvanor-tray.desktop");
    EXPECT_FALSE(QVMacSettings::autoStartEnabled());
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(QVMacSettings::setAutoStartEnabled(true, err, errText)) << testing::PrintToString(errText);
    EXPECT_TRUE(QVMacSettings::autoStartEnabled());
    EXPECT_EQ(ProgramGLibStarts(entry), Path(target + "/kelvanor-tray"));

    // The desktop's settings switch an entry off by adding a key.
    const std::string written = ReadFile(".config/autostart/kelvanor-tray.desktop");
    for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        SCOPED_TRACE(off);
        WriteFile(".config/autostart/kelvanor-tray.desktop", written + off);
        EXPECT_FALSE(QVMacSettings::autoStartEnabled());
    }
    // An entry of an older installation elsewhere does not count.
    WriteFile(".config/autostart/kelvanor-tray.desktop", "[Desktop Entry]\nType=Application\nExec=/opt/old/tray\n");
    EXPECT_FALSE(QVMacSettings::autoStartEnabled());
    // A pipe in the entry's place is never waited on.
    std::filesystem::remove(entry);
    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
    EXPECT_FALSE(kvtest::ReadWithoutWaitingOnFifo(entry, [] { return QVMacSettings::autoStartEnabled(); }));
    std::filesystem::remove(entry);

    ASSERT_TRUE(QVMacSettings::setAutoStartEnabled(false, err, errText));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(QVMacSettings::setAutoStartEnabled(false, err, errText)) << "nothing to remove is no failure";

    m_env.Set("XDG_CONFIG_HOME", Path("cfg").c_str());
    ASSERT_TRUE(QVMacSettings::setAutoStartEnabled(true, err, errText));
    EXPECT_TRUE(std::filesystem::exists(Path("cfg/autostart/kelvanor-tray.desktop")));
}

TEST_F(MacSettingsTest, AutoStartRefusesAProgramPathAnEntryCannotHold)
{
    for (const char* folder : {"per%cent", "new\nline"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(folder)));
        m_env.Set("HOME", Path(folder).c_str());
        MakeFolder(folder);
        ZotTermErr err;
        CStringW errText;
        EXPECT_FALSE(QVMacSettings::setAutoStartEnabled(true, err, errText));
        EXPECT_NE(errText.Find(u"control character"), -1) << testing::PrintToString(errText);
        EXPECT_FALSE(std::filesystem::exists(QVMacSettings::autoStartFilePath()));
    }
}

// ---- the referral tag ----

TEST_F(MacSettingsTest, ReferralTagComesFromTheNewestInstallerDownload)
{
    EXPECT_EQ(QVMacSettings::affIdFromFile(), CStringW(u"[s-f]")) << "no Downloads folder";
    MakeFolder("Downloads");
    WriteFile("Downloads/kelvanor-mac.dmg", "");
    EXPECT_EQ(QVMacSettings::affIdFromFile(), CStringW(u"[s-f]")) << "an installer without a tag";
    WriteFile("Downloads/kelvanor-mac-ab1_2 (1).dmg", "");
    const auto later = std::filesystem::last_write_time(Path("Downloads/kelvanor-mac.dmg")) + std::chrono::hours(1);
    std::filesystem::last_write_time(Path("Downloads/kelvanor-mac-ab1_2 (1).dmg"), later);
    EXPECT_EQ(QVMacSettings::affIdFromFile(), CStringW(u"ab1_2"));
}

// ---- real browsers ----

/** A browser run headless with a home of its own: nothing it writes leaves
 *  the scratch folder, and it reaches no network. */
int RunBrowser(const std::vector<std::string>& argv, const std::string& home, std::string& output)
{
    platform::SpawnOptions options;
    options.argv = argv;
    options.extraEnvironment = {"HOME=" + home, "XDG_CACHE_HOME=" + home + "/.cache",
                                "XDG_DATA_HOME=" + home + "/.local/share", "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                "MOZ_CRASHREPORTER_DISABLE=1", "MOZ_DISABLE_AUTO_SAFE_MODE=1"};
    platform::CaptureResult result;
    std::string error;
    if (!platform::RunAndCapture(options, "", 1 << 20, std::chrono::seconds(120), result, error)) {
        output = error;
        return -1;
    }
    output = result.output;
    return result.status.Succeeded() ? 0 : 1;
}

TEST_F(MacSettingsTest, FirefoxProfileIsFoundWhereFirefoxPutIt)
{
    const std::string firefox = kvtest::FindPeer("firefox-esr");
    ASSERT_FALSE(firefox.empty()) << "firefox-esr is not installed (scripts/setup installs it)";
    struct Case
    {
        const char* what;
        const char* existing;   // a folder made before Firefox runs, or null
        const char* configHome; // XDG_CONFIG_HOME under the home, or null
        const char* expected;   // where profiles.ini must end up
    };
    const Case cases[] = {
        {"new home", nullptr, nullptr, ".config/mozilla/firefox"},
        {"older layout kept", ".mozilla/firefox", nullptr, ".mozilla/firefox"},
        {"configuration home", nullptr, "xdg", "xdg/mozilla/firefox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string home = Path(c.what);
        MakeFolder(c.what);
        m_env.Set("HOME", home.c_str());
        m_env.Set("XDG_CONFIG_HOME", c.configHome ? (home + "/" + c.configHome).c_str() : nullptr);
        if (c.existing)
            MakeFolder(std::string(c.what) + "/" + c.existing);
        std::string output;
        ASSERT_EQ(RunBrowser({firefox, "--headless", "-CreateProfile", "kvtest"}, home, output), 0) << output;
        ASSERT_TRUE(std::filesystem::exists(home + "/" + c.expected + "/profiles.ini")) << output;
        const std::string profile = QVMacSettings::firefoxDefaultProfilePath();
        EXPECT_EQ(profile.rfind(home + "/" + c.expected + "/", 0), 0u) << profile;
        EXPECT_TRUE(std::filesystem::is_directory(profile)) << profile;
        EXPECT_EQ(profile.substr(profile.size() - 7), ".kvtest");
    }
}

TEST_F(MacSettingsTest, ChromiumLocalStateNamesTheLastUsedProfile)
{
    const std::string chromium = kvtest::FindPeer("chromium");
    ASSERT_FALSE(chromium.empty()) << "chromium is not installed (scripts/setup installs it)";
    m_env.Set("XDG_CONFIG_HOME", Path("xdg").c_str());
    const QVBrowserProgram* program = QVBrowserTable::Shared().PreferredProgram(kQVChromeBundleId);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->command, "chromium") << "this test drives Chromium";
    // Headless Chromium keeps no data unless told where: it is given the
    // folder the settings read.
    const std::string data = QVMacSettings::chromeDataPathForBrowser(kQVChromeBundleId);
    EXPECT_EQ(data, m_root + "/xdg/chromium");
    std::string output;
    ASSERT_EQ(RunBrowser({chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                          "--user-data-dir=" + data, "--profile-directory=Work Profile", "--disable-background-networking",
                          "--disable-component-update", "--disable-sync", "--disable-default-apps",
                          "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND", "--dump-dom",
                          "about:blank"},
                         m_root, output),
              0)
        << output;
    ASSERT_TRUE(std::filesystem::exists(data + "/Local State")) << data;
    EXPECT_EQ(QVMacSettings::chromeProfileNameForBrowser(kQVChromeBundleId), "Work Profile");
    EXPECT_TRUE(std::filesystem::is_directory(QVMacSettings::chromeProfilePathForBrowser(kQVChromeBundleId)));

    // Copies of the browser's own file with the name edited.
    const std::string real = ReadFile("xdg/chromium/Local State");
    const auto at = real.find("\"last_used\":\"Work Profile\"");
    ASSERT_NE(at, std::string::npos) << real.substr(0, 400);
    const std::string key = "\"last_used\":\"Work Profile\"";
    for (const auto& [edit, what] : {std::pair<std::string, const char*>{"\"last_used\":\"../x\"", "parent folder"},
                                    {"\"last_usedX\":\"Work Profile\"", "missing key"}}) {
        SCOPED_TRACE(what);
        WriteFile("xdg/chromium/Local State", real.substr(0, at) + edit + real.substr(at + key.size()));
        EXPECT_EQ(QVMacSettings::chromeProfileNameForBrowser(kQVChromeBundleId), "Default");
    }
}

} // namespace
