#include "QVBrowserController.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "InstallFixture.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "zot-utf.h"

namespace {

/** The install fixture, with the desktop's lists of default programs in the scratch folder too. */
class BrowserControllerTest : public kvtest::InstallFixture
{
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        m_env.Set("XDG_CONFIG_DIRS", Path("etc-xdg").c_str());
        m_env.Set("XDG_DATA_DIRS", Path("share").c_str());
        m_env.Set("XDG_CURRENT_DESKTOP", nullptr);
    }
    void TearDown() override
    {
        if (m_optionSet)
            g_Settings.SetAndSaveLoginBrowser(QvUtf8ToUnicode(kQVSafariBundleId));
        InstallFixture::TearDown();
    }
    /** Sets the option "LoginBrowser" in a data folder of the test's own. */
    void SetLoginBrowser(const std::string& id)
    {
        if (!m_optionSet) {
            MakeFolder("data");
            CStringW err;
            ASSERT_TRUE(g_Settings.SetRootUserDataDir(WPath("data"), err)) << QvUnicodeToUtf8(err).GetString();
            m_optionSet = true;
        }
        ASSERT_TRUE(g_Settings.SetAndSaveLoginBrowser(QvUtf8ToUnicode(id.c_str())));
        ASSERT_EQ(QvUnicodeToUtf8(g_Settings.GetLoginBrowser()).GetString(), id);
    }
    /** A stand-in xdg-settings that answers default-web-browser with answer (its whole output). */
    void InstallXdgSettings(const std::string& answer)
    {
        // Shell built-ins only: PATH holds nothing but the test's own programs.
        WriteFile("bin/xdg-settings",
                  "#!/bin/sh\n[ \"$1 $2\" = 'get default-web-browser' ] || exit 2\nprintf '%s' '" + answer + "'\n");
        ::chmod(Path("bin/xdg-settings").c_str(), 0755);
    }

    bool m_optionSet = false;
};

TEST_F(BrowserControllerTest, ControllerIsPickedByIdentifierInAnyCase)
{
    struct Case
    {
        const char* id;
        const char* controllerId; // null: no controller
    };
    const Case cases[] = {{"com.google.Chrome", kQVChromeBundleId},
                          {"COM.GOOGLE.CHROME", kQVChromeBundleId},
                          {"com.google.chrome.CANARY", kQVChromeCanaryBundleId},
                          {"org.mozilla.firefox", kQVFirefoxBundleId},
                          {"org.mozilla.aurora", kQVFirefoxAuroraBundleId},
                          {"com.apple.Safari", kQVSafariBundleId},
                          {"com.opera.Opera", nullptr},
                          {"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QVBrowserControllerProtocol* controller = QVBrowserController::browserControllerForBrowser(c.id);
        if (c.controllerId == nullptr) {
            EXPECT_EQ(controller, nullptr);
            continue;
        }
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->currentBrowserId(), c.controllerId);
    }
    EXPECT_EQ(QVBrowserController::supportedBrowserIds(),
              (std::vector<std::string>{kQVSafariBundleId, kQVFirefoxBundleId, kQVFirefoxAuroraBundleId,
                                        kQVChromeBundleId, kQVChromeCanaryBundleId}));
}

TEST_F(BrowserControllerTest, FirefoxCountsAsInstalledOnlyWithADefaultProfile)
{
    EXPECT_TRUE(QVBrowserController::installedBrowserIds().empty());

    InstallBrowsers({"firefox-esr", "chromium"});
    EXPECT_EQ(QVBrowserController::installedBrowserIds(), std::vector<std::string>{kQVChromeBundleId})
        << "Firefox is present, but the account has no Firefox profile";
    EXPECT_EQ(QVBrowserController::browserNameForId(kQVChromeBundleId), "Chromium");
    EXPECT_EQ(QVBrowserController::browserNameForId(kQVSafariBundleId), "");
    EXPECT_EQ(QVBrowserController::browserNameForId(kQVChromeCanaryBundleId), "");

    MakeFirefoxProfile();
    EXPECT_EQ(QVBrowserController::installedBrowserIds(),
              (std::vector<std::string>{kQVFirefoxBundleId, kQVChromeBundleId}));
    EXPECT_FALSE(QVFirefoxController::Shared().isKelvanorExtensionInstalled());
    std::filesystem::create_directories(HomePath(".mozilla/firefox/abc.default/extensions/") +
                                        QVMacSettings::firefoxAddonFolderName());
    EXPECT_TRUE(QVFirefoxController::Shared().isKelvanorExtensionInstalled());
}

TEST_F(BrowserControllerTest, SafariAnswersNoToEverything)
{
    const QVSafariController& safari = QVSafariController::Shared();
    EXPECT_FALSE(safari.isBrowserInstalled());
    EXPECT_FALSE(safari.isKelvanorExtensionEnabled());
    EXPECT_FALSE(safari.isKelvanorExtensionInstalled());
    EXPECT_FALSE(safari.setHomePage("https://www.kelvanor.example/"));
    EXPECT_FALSE(safari.autoFillPasswordsEnabled());
    EXPECT_FALSE(safari.disableAutoFillPasswords());
    // The option's default names Safari, which is never installed here; the desktop names no default browser.
    EXPECT_EQ(QVBrowserController::currentBrowserId(), kQVSafariBundleId);
    EXPECT_FALSE(QVBrowserController::isBrowserInstalled());
}

TEST_F(BrowserControllerTest, ChromeExtensionStateComesFromThePreferences)
{
    InstallBrowsers({"chromium"});
    QVMacSettings::setChromeMacExtensionId("abcdefghijklmnopabcdefghijklmnop");
    const QVChromeController& chrome = QVChromeController::Shared();
    EXPECT_EQ(chrome.externalExtensionPath(),
              HomePath(".config/chromium/External Extensions/abcdefghijklmnopabcdefghijklmnop.json"));

    struct Case
    {
        const char* what;
        const char* preferences; // null: no file
        bool externalFile;
        bool enabled, removedByUser, installed;
    };
    const Case cases[] = {
        {"no preferences, no file", nullptr, false, false, false, false},
        {"no preferences, the file", nullptr, true, false, false, true},
        {"enabled", R"({"extensions":{"settings":{"abcdefghijklmnopabcdefghijklmnop":{"state":1}}}})", true, true,
         false, true},
        {"removed by the user although the file exists",
         R"({"extensions":{"settings":{"abcdefghijklmnopabcdefghijklmnop":{"state":2}}}})", true, false, true, false},
        {"another extension's state", R"({"extensions":{"settings":{"other":{"state":1}}}})", true, false, false,
         true},
        {"state as a string", R"({"extensions":{"settings":{"abcdefghijklmnopabcdefghijklmnop":{"state":"1"}}}})",
         true, false, false, true},
        {"root is an array", "[1, 2]", true, false, false, true},
        {"not JSON", "{\"extensions\": ", true, false, false, true},
        {"empty file", "", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(HomePath(".config/chromium"));
        if (c.preferences != nullptr)
            WriteHomeFile(".config/chromium/Default/Preferences", c.preferences);
        if (c.externalFile)
            WriteHomeFile(".config/chromium/External Extensions/abcdefghijklmnopabcdefghijklmnop.json", "{}\n");
        EXPECT_EQ(chrome.isKelvanorExtensionEnabled(), c.enabled);
        EXPECT_EQ(chrome.isKelvanorExtensionManuallyUninstalled(), c.removedByUser);
        EXPECT_EQ(chrome.isKelvanorExtensionInstalled(), c.installed);
    }

    // The last used profile of "Local State" is the one read.
    WriteHomeFile(".config/chromium/Local State", R"({"profile":{"last_used":"Profile 1"}})");
    WriteHomeFile(".config/chromium/Profile 1/Preferences",
                  R"({"extensions":{"settings":{"abcdefghijklmnopabcdefghijklmnop":{"state":1}}}})");
    EXPECT_TRUE(chrome.isKelvanorExtensionEnabled());
}

TEST_F(BrowserControllerTest, ChromeHomePageGoesToTheInstalledProgramsProfile)
{
    InstallBrowsers({"chromium"});
    WriteHomeFile(".config/chromium/Default/Preferences", "{}");
    EXPECT_TRUE(QVBrowserController::setHomePage("https://start.example/", kQVChromeBundleId));
    EXPECT_NE(ReadFile(HomeRelative(".config/chromium/Default/Preferences")).find("https:\\/\\/start.example\\/"),
              std::string::npos)
        << ReadFile(HomeRelative(".config/chromium/Default/Preferences"));
}

TEST_F(BrowserControllerTest, EnablingTheFirefoxPluginWritesItsLineOnce)
{
    EXPECT_FALSE(QVFirefoxController::enableKelvanorPlugin()) << "no profile";
    MakeFirefoxProfile();
    const std::string prefs = ".mozilla/firefox/abc.default/prefs.js";
    EXPECT_FALSE(QVFirefoxController::enableKelvanorPlugin()) << "no prefs.js";

    const std::string line = "user_pref(\"plugin.state.qv-firefox-plugin\", 2);";
    struct Case
    {
        const char* what;
        std::string before, after;
    };
    const Case cases[] = {
        {"appended at the end", "user_pref(\"a\", 1);\n", "user_pref(\"a\", 1);\n\n" + line + "\n"},
        {"appended to a file without a final line feed", "user_pref(\"a\", 1);", "user_pref(\"a\", 1);\n" + line + "\n"},
        {"1 and 0 become 2, in any letter case",
         "user_pref(\"plugin.state.qv-firefox-plugin\", 1);\nUSER_PREF(\"Plugin.State.QV-Firefox-Plugin\", 0);\n",
         line + "\n" + line + "\n"},
        {"already there in capitals: unchanged", "USER_PREF(\"PLUGIN.STATE.QV-FIREFOX-PLUGIN\", 2);\n",
         "USER_PREF(\"PLUGIN.STATE.QV-FIREFOX-PLUGIN\", 2);\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHomeFile(prefs, c.before);
        ::chmod(HomePath(prefs).c_str(), 0640);
        struct stat before;
        ASSERT_EQ(::stat(HomePath(prefs).c_str(), &before), 0);
        EXPECT_TRUE(QVFirefoxController::enableKelvanorPlugin());
        EXPECT_EQ(ReadFile(HomeRelative(prefs)), c.after);
        EXPECT_EQ(Mode(HomePath(prefs)), 0640u);
        struct stat after;
        ASSERT_EQ(::stat(HomePath(prefs).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.before == c.after) << "an unchanged file is not rewritten";
        EXPECT_TRUE(QVFirefoxController::enableKelvanorPlugin());
        EXPECT_EQ(ReadFile(HomeRelative(prefs)), c.after) << "a second call changes nothing";
    }
}

TEST_F(BrowserControllerTest, AtTheDefaultTheDesktopsDefaultBrowserAnswers)
{
    InstallBrowsers({"chromium", "firefox-esr"});
    MakeFirefoxProfile();
    QVMacSettings::setChromeMacExtensionId("abcdefghijklmnopabcdefghijklmnop");
    const std::string enabled = R"({"extensions":{"settings":{"abcdefghijklmnopabcdefghijklmnop":{"state":1}}}})";

    struct Case
    {
        const char* what;
        const char* option;      // null: the option's default
        const char* xdgSettings; // null: no xdg-settings on PATH; else its answer
        std::vector<std::pair<std::string, std::string>> files; // scratch-relative path, content
        const char* preferences; // Chromium's, null: none
        const char* controller;  // the current controller's identifier, null: none
        bool extensionEnabled;
        const char* name;        // the login browser's name in messages
    };
    const std::string https = "[Default Applications]\nx-scheme-handler/https=";
    const Case cases[] = {
        {"Chromium with the extension enabled", nullptr, "chromium.desktop\n", {}, enabled.c_str(),
         kQVChromeBundleId, true, "Chromium"},
        {"Chromium without the extension", nullptr, "chromium.desktop\n", {}, nullptr, kQVChromeBundleId, false,
         "Chromium"},
        {"Firefox, whose connector needs no enabling", nullptr, "firefox-esr.desktop\n", {}, nullptr,
         kQVFirefoxBundleId, true, "Firefox"},
        {"an empty option counts as the default", "", "firefox-esr.desktop\n", {}, nullptr, kQVFirefoxBundleId, true,
         "Firefox"},
        {"a browser the table does not know stays as before", nullptr, "org.gnome.Epiphany.desktop\n", {}, nullptr,
         kQVSafariBundleId, false, ""},
        {"unknown with an empty option: no controller", "", "org.gnome.Epiphany.desktop\n", {}, nullptr, nullptr,
         false, ""},
        {"an explicit choice is kept", kQVFirefoxBundleId, "chromium.desktop\n", {}, enabled.c_str(),
         kQVFirefoxBundleId, true, "Firefox"},
        {"an explicit unsupported browser has no controller", "com.opera.Opera", "chromium.desktop\n", {},
         enabled.c_str(), nullptr, false, ""},
        {"an answer that is no plain desktop file name is not taken", nullptr, "../bin/chromium.desktop\n", {},
         enabled.c_str(), kQVSafariBundleId, false, ""},
        {"xdg-settings answering nothing: the lists decide", nullptr, "",
         {{"home/.config/mimeapps.list", https + "chromium.desktop;\n"},
          {"home/.local/share/applications/chromium.desktop", "[Desktop Entry]\n"}},
         enabled.c_str(), kQVChromeBundleId, true, "Chromium"},
        {"no xdg-settings: the user's list", nullptr, nullptr,
         {{"home/.config/mimeapps.list", https + "firefox-esr.desktop\n"},
          {"share/applications/firefox-esr.desktop", "[Desktop Entry]\n"}},
         nullptr, kQVFirefoxBundleId, true, "Firefox"},
        {"no xdg-settings: a handler not installed is passed over", nullptr, nullptr,
         {{"home/.config/mimeapps.list", https + "gone.desktop;chromium.desktop;\n"},
          {"share/applications/chromium.desktop", "[Desktop Entry]\n"}},
         enabled.c_str(), kQVChromeBundleId, true, "Chromium"},
        {"no xdg-settings: the user's list before the system's", nullptr, nullptr,
         {{"home/.config/mimeapps.list", https + "chromium.desktop\n"},
          {"etc-xdg/mimeapps.list", https + "firefox-esr.desktop\n"},
          {"share/applications/chromium.desktop", "[Desktop Entry]\n"},
          {"share/applications/firefox-esr.desktop", "[Desktop Entry]\n"}},
         enabled.c_str(), kQVChromeBundleId, true, "Chromium"},
        {"no xdg-settings: only the default applications' group counts", nullptr, nullptr,
         {{"home/.config/mimeapps.list", "[Added Associations]\nx-scheme-handler/https=chromium.desktop\n"},
          {"share/applications/mimeapps.list", https + "firefox-esr.desktop\n"},
          {"share/applications/chromium.desktop", "[Desktop Entry]\n"},
          {"share/applications/firefox-esr.desktop", "[Desktop Entry]\n"}},
         enabled.c_str(), kQVFirefoxBundleId, true, "Firefox"},
        {"no xdg-settings and no list: as before", nullptr, nullptr, {}, enabled.c_str(), kQVSafariBundleId, false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* folder : {"home/.config", "home/.local", "etc-xdg", "share", "bin/xdg-settings"})
            std::filesystem::remove_all(Path(folder));
        SetLoginBrowser(c.option != nullptr ? c.option : kQVSafariBundleId);
        if (c.xdgSettings != nullptr)
            InstallXdgSettings(c.xdgSettings);
        for (const auto& [path, content] : c.files) {
            std::filesystem::create_directories(std::filesystem::path(Path(path)).parent_path());
            WriteFile(path, content);
        }
        if (c.preferences != nullptr)
            WriteHomeFile(".config/chromium/Default/Preferences", c.preferences);

        const QVBrowserControllerProtocol* controller = QVBrowserController::currentBrowserController();
        EXPECT_EQ(controller != nullptr ? controller->currentBrowserId() : std::string("(none)"),
                  c.controller != nullptr ? c.controller : "(none)");
        EXPECT_EQ(QVBrowserController::isKelvanorExtensionEnabled(), c.extensionEnabled);
        EXPECT_EQ(QVBrowserController::browserNameForId(QVBrowserController::currentBrowserId()), c.name);
    }
}

TEST_F(BrowserControllerTest, TheBrowsersDesktopFilesMapToTheirIdentifiers)
{
    struct Case
    {
        const char* desktopFile;
        const char* id;
    };
    const Case cases[] = {{"chromium.desktop", kQVChromeBundleId},     {"google-chrome.desktop", kQVChromeBundleId},
                          {"firefox-esr.desktop", kQVFirefoxBundleId}, {"firefox.desktop", kQVFirefoxBundleId},
                          {"Chromium.desktop", ""},                    {"chromium", ""},
                          {"org.mozilla.firefox.desktop", ""},         {"-firefox.desktop", ""},
                          {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktopFile);
        EXPECT_EQ(QVBrowserController::browserIdForDesktopFile(c.desktopFile), c.id);
    }
}

} // namespace
