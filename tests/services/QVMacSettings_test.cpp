#include "QVMacSettings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "MacUserDefaults.h"
#include "QVBrowserTable.h"
#include "process/Spawn.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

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
    EXPECT_EQ(shared, m_root + "/.local/share/kelvanor/shared");
    struct stat st;
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QVMacSettings::firefoxAddonLiteFileName(), QVMacSettings::firefoxAddonLiteFolderName() + ".xpi");

    // The Chrome connector lies beside the program the link resolves to.
    MakeFolder("opt/kelvanor-2.1.1");
    MakeFolder(".local/lib/kelvanor");
    WriteFile("opt/kelvanor-2.1.1/kelvanor", "");
    ASSERT_EQ(::symlink(Path("opt/kelvanor-2.1.1/kelvanor").c_str(), QVMacSettings::kelvanorPath().c_str()), 0);
    EXPECT_EQ(QVMacSettings::chromeNmHostAppPath(), m_root + "/opt/kelvanor-2.1.1/kelvanor-chrome-host");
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

} // namespace
