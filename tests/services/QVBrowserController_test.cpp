#include "QVBrowserController.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "InstallFixture.h"
#include "QVNotification.h"

namespace {

using BrowserControllerTest = kvtest::InstallFixture;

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
    // The option's default names Safari, which is never installed here.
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

} // namespace
