// Installing and removing the browser connectors, on accounts of the tests'
// own: the manifest, the external-extension file, the preferences entry and
// the Firefox add-on, and then the same files in Debian's Chromium and
// Firefox ESR.

#include "QvAgentInstall.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "InstallFixture.h"
#include "MacUserDefaults.h"
#include "QVBrowserController.h"
#include "QVNotification.h"
#include "QvStringTable.h"
#include "support/Peer.h"
#include "zot-utf.h"

namespace {

/** python3 (by its own path: the fixture's PATH holds only stand-ins) with script and arguments. */
int Python(const std::string& script, const std::vector<std::string>& args, std::string& output)
{
    std::vector<std::string> argv = {KV_PYTHON3, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::RunPeer(argv, "", output);
}

/** Reads a JSON file with python3's json and prints the value at a key path ("a/b"), or "unreadable". */
std::string PythonJsonValue(const std::string& path, const std::string& keys)
{
    std::string output;
    Python("import json, sys\n"
           "try:\n"
           "    v = json.load(open(sys.argv[1], encoding='utf-8'))\n"
           "    for k in sys.argv[2].split('/') if sys.argv[2] else []:\n"
           "        v = v[k] if k in v else '<absent>'\n"
           "        if v == '<absent>': break\n"
           "    print(v if isinstance(v, str) else json.dumps(v), end='')\n"
           "except Exception as e:\n"
           "    print('unreadable: %s' % e, end='')\n",
           {path, keys}, output);
    return output;
}

class AgentInstallTest : public kvtest::InstallFixture
{
protected:
    /** The main program installed below the prefix folder (under the home
     *  folder) and linked from kelvanorPath; its companions and resources
     *  below the same prefix. */
    void InstallMainProgram(const std::string& folder)
    {
        m_prefix = HomePath(folder);
        m_companions = m_prefix + "/libexec/kelvanor";
        m_resources = m_prefix + "/share/kelvanor";
        for (const std::string& sub : {m_prefix + "/bin", m_companions, m_resources})
            std::filesystem::create_directories(sub);
        WriteHomeFile(folder + "/bin/kelvanor", "#!/bin/sh\n");
        std::filesystem::create_directories(QVMacSettings::appSupportPath());
        ASSERT_EQ(::symlink((m_prefix + "/bin/kelvanor").c_str(), QVMacSettings::kelvanorPath().c_str()), 0);
    }
    /** An executable stand-in for the installation's Chrome host. */
    void InstallHost()
    {
        const std::string host = m_companions + "/kelvanor-chrome-host";
        WriteFile(host.substr(m_root.size() + 1), "#!/bin/sh\n");
        ASSERT_EQ(::chmod(host.c_str(), 0755), 0);
    }
    void StoreLoadedExtensionId(const std::string& id)
    {
        CMacUserDefaults defaults(kQvMainDefaultsId);
        ZotTermErr err;
        CStringW errText;
        defaults.Load(err, errText);
        defaults.SetString(QvAgentInstall::kLoadedExtensionIdKey, QvUtf8ToUnicode(id.c_str()));
        ASSERT_TRUE(defaults.Synchronize(err, errText)) << QvUnicodeToUtf8(errText).GetString();
    }
    std::string ManifestPath(const std::string& dataFolder)
    {
        return HomePath(".config/" + dataFolder + "/NativeMessagingHosts/com.tandrel.kelvanor.json");
    }
    std::string ReadAbsolute(const std::string& path) { return ReadFile(path.substr(m_root.size() + 1)); }

    std::string m_prefix, m_companions, m_resources;
};

TEST_F(AgentInstallTest, ManifestIsWrittenPerUserAndReadsAsRegisteredOnlyByteExact)
{
    InstallBrowsers({"chromium", "google-chrome"});
    InstallMainProgram("opt");
    QVMacSettings::setChromeMacExtensionId("abcdefghijklmnopabcdefghijklmnop");
    const std::string host = m_companions + "/kelvanor-chrome-host";
    const std::string escapedHost = [&] {
        std::string out;
        for (char c : host)
            out += c == '/' ? std::string("\\/") : std::string(1, c);
        return out;
    }();
    EXPECT_EQ(QvAgentInstall::jsonChromeNMHost(),
              "{\n"
              "  \"name\": \"com.tandrel.kelvanor\",\n"
              "  \"description\": \"Kelvanor Native Messaging Host\",\n"
              "  \"path\": \"" + escapedHost + "\",\n"
              "  \"type\": \"stdio\",\n"
              "  \"allowed_origins\": [\n"
              "    \"chrome-extension:\\/\\/abcdefghijklmnopabcdefghijklmnop\\/\"\n"
              "  ]\n"
              "}\n");

    // No host in the installation: no manifest naming it is written.
    EXPECT_FALSE(QvAgentInstall::isChromeNMHostProperlyRegistered());
    QvAgentInstall::registerChromeNMHost();
    EXPECT_FALSE(std::filesystem::exists(ManifestPath("chromium")));
    EXPECT_FALSE(QvAgentInstall::isChromeNMHostProperlyRegistered());

    InstallHost();
    QvAgentInstall::registerChromeNMHost();
    EXPECT_TRUE(QvAgentInstall::isChromeNMHostProperlyRegistered());
    for (const char* data : {"chromium", "google-chrome"}) {
        SCOPED_TRACE(data);
        EXPECT_EQ(ReadAbsolute(ManifestPath(data)), QvAgentInstall::jsonChromeNMHost());
        EXPECT_EQ(Mode(ManifestPath(data)), 0644u);
        EXPECT_EQ(PythonJsonValue(ManifestPath(data), "path"), host);
    }

    // One extra line feed, or another extension id, is not registered; registering rewrites it.
    WriteFile(ManifestPath("chromium").substr(m_root.size() + 1), QvAgentInstall::jsonChromeNMHost() + "\n");
    EXPECT_FALSE(QvAgentInstall::isChromeNMHostProperlyRegistered());
    QvAgentInstall::registerChromeNMHost();
    EXPECT_EQ(ReadAbsolute(ManifestPath("chromium")), QvAgentInstall::jsonChromeNMHost());
    QVMacSettings::setChromeMacExtensionId("ponmlkjihgfedcbaponmlkjihgfedcba");
    EXPECT_FALSE(QvAgentInstall::isChromeNMHostProperlyRegistered());
    QvAgentInstall::registerChromeNMHost();
    EXPECT_TRUE(QvAgentInstall::isChromeNMHostProperlyRegistered());

    // A host that is no longer executable, or gone, leaves the manifest unregistered.
    ASSERT_EQ(::chmod(host.c_str(), 0644), 0);
    EXPECT_FALSE(QvAgentInstall::isChromeNMHostProperlyRegistered());
    ASSERT_EQ(::unlink(host.c_str()), 0);
    EXPECT_FALSE(QvAgentInstall::isChromeNMHostProperlyRegistered());
    InstallHost();
    EXPECT_TRUE(QvAgentInstall::isChromeNMHostProperlyRegistered());

    // Removal takes the manifest of every program, installed or not.
    std::filesystem::remove(Path("bin/google-chrome"));
    QvAgentInstall::unregisterChromeNMHost();
    EXPECT_FALSE(std::filesystem::exists(ManifestPath("chromium")));
    EXPECT_FALSE(std::filesystem::exists(ManifestPath("google-chrome")));
    EXPECT_TRUE(std::filesystem::exists(HomePath(".config/chromium/NativeMessagingHosts")));
}

TEST_F(AgentInstallTest, TheManifestAllowsTheLoadedExtensionTheUserStored)
{
    InstallBrowsers({"chromium"});
    InstallMainProgram("opt");
    InstallHost();
    const std::string shipped = "chrome-extension://" + QVMacSettings::chromeMacExtensionId() + "/";
    struct Case
    {
        std::string stored;
        std::vector<std::string> origins;
    };
    const Case cases[] = {
        {"", {shipped}},
        {"abcdefghijklmnopabcdefghijklmnop", {shipped, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}},
        // The shipped id once only; anything but 32 letters a to p is no id.
        {QVMacSettings::chromeMacExtensionId(), {shipped}},
        {"abcdefghijklmnopabcdefghijklmnoq", {shipped}},
        {"abcdefghijklmnop", {shipped}},
        {"abcdefghijklmnopabcdefghijklmnop/\",\"x", {shipped}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        StoreLoadedExtensionId(c.stored);
        QvAgentInstall::registerChromeNMHost();
        EXPECT_TRUE(QvAgentInstall::isChromeNMHostProperlyRegistered());
        EXPECT_EQ(PythonJsonValue(ManifestPath("chromium"), "allowed_origins"), "[" + [&] {
            std::string out;
            for (const std::string& origin : c.origins)
                out += std::string(out.empty() ? "" : ", ") + "\"" + origin + "\"";
            return out;
        }() + "]");
    }
}

TEST_F(AgentInstallTest, WithoutAPackageNoExternalExtensionFileIsWritten)
{
    InstallBrowsers({"chromium"});
    InstallMainProgram("opt");
    QvAgentInstall::installChromePluginForBrowser(kQVChromeBundleId);
    EXPECT_FALSE(std::filesystem::exists(HomePath(".config/chromium/External Extensions")));
}

TEST_F(AgentInstallTest, ExternalExtensionFileAnnouncesThePackage)
{
    InstallBrowsers({"chromium"});
    InstallMainProgram("opt \"x\\y");
    WriteFile((m_resources + "/qv-chrome-extension.crx").substr(m_root.size() + 1), "package");
    QVMacSettings::setChromeMacExtensionId("abcdefghijklmnopabcdefghijklmnop");
    const std::string external = HomePath(".config/chromium/External Extensions/");
    const std::string winFile = external + QVMacSettings::chromeWinExtensionId() + ".json";
    const std::string ids[] = {"abcdefghijklmnopabcdefghijklmnop", QVMacSettings::chromeWinExtensionId(),
                               QVMacSettings::chromeLiteExtensionId(), "keptkeptkeptkeptkeptkeptkeptkept"};
    std::string settings;
    for (const std::string& id : ids)
        settings += std::string(settings.empty() ? "" : ",") + "\"" + id + "\":{\"state\":1}";
    WriteHomeFile(".config/chromium/Default/Preferences", "{\"extensions\":{\"settings\":{" + settings + "}}}");

    // No "External Extensions" folder yet: it is made.
    QvAgentInstall::installChromePluginForBrowser(kQVChromeBundleId);
    const std::string file = external + "abcdefghijklmnopabcdefghijklmnop.json";
    const std::string text = ReadAbsolute(file);
    EXPECT_EQ(text, QvAgentInstall::externalExtensionText(m_resources + "/qv-chrome-extension.crx", "2.1.1"));
    EXPECT_EQ(text.substr(0, 19), "{\n\t\"external_crx\": ");
    EXPECT_EQ(text.substr(text.size() - 33), ",\n\t\"external_version\": \"2.1.1\"\n}\n");
    EXPECT_EQ(PythonJsonValue(file, "external_crx"), m_resources + "/qv-chrome-extension.crx");
    EXPECT_TRUE(QVChromeController::Shared().isKelvanorExtensionInstalled());
    const std::string preferences = HomePath(".config/chromium/Default/Preferences");
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(PythonJsonValue(preferences, "extensions/settings/" + id) == "<absent>",
                  id != "keptkeptkeptkeptkeptkeptkeptkept");
    }

    WriteFile(winFile.substr(m_root.size() + 1), "{}\n");
    QvAgentInstall::uninstallChromePluginForBrowser(kQVChromeBundleId);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(winFile));
    EXPECT_FALSE(QVChromeController::Shared().isKelvanorExtensionInstalled());
}

TEST_F(AgentInstallTest, RemovingASettingsEntryKeepsTheOldFileAsBak)
{
    InstallBrowsers({"chromium"});
    const std::string name = ".config/chromium/Default/Preferences";
    const std::string path = HomePath(name);
    QvInitStringTable();
    CStringW errText;
    EXPECT_FALSE(QvAgentInstall::unregisterChromeExtensionWithId("anid", kQVChromeBundleId, &errText)) << "no file";

    WriteHomeFile(name, "[1]");
    EXPECT_FALSE(QvAgentInstall::unregisterChromeExtensionWithId("anid", kQVChromeBundleId, &errText));
    EXPECT_EQ(errText, u"Can not register Kelvanor extension for Google Chrome");
    EXPECT_EQ(ReadAbsolute(path), "[1]");

    struct Case
    {
        const char* what;
        std::string original;
        std::string remaining; // python3's reading of "extensions/settings"
    };
    const Case cases[] = {
        {"the entry goes, the others stay",
         "{\"extensions\":{\"settings\":{\"anid\":{\"state\":2,\"path\":\"C:\\\\x \\u00e9\"},\"other\":"
         "{\"n\":12345678901234,\"f\":1.5,\"b\":true,\"z\":null}}},\"s\":\"\\u20ac\"}",
         "{\"other\": {\"n\": 12345678901234, \"f\": 1.5, \"b\": true, \"z\": null}}"},
        {"an absent entry still rewrites the file", "{\"extensions\":{}}", "<absent>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHomeFile(name, c.original);
        ::chmod(path.c_str(), 0640);
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        EXPECT_TRUE(QvAgentInstall::unregisterChromeExtensionWithId("anid", kQVChromeBundleId));
        EXPECT_EQ(PythonJsonValue(path, "extensions/settings"), c.remaining);
        EXPECT_EQ(ReadAbsolute(path + ".bak"), c.original);
        EXPECT_EQ(Mode(path), 0640u) << "the original's mode";
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename";
    }
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(HomePath(".config/chromium/Default")))
        entries += entry.path().filename().string().find(".tmp") == std::string::npos ? 1 : 100;
    EXPECT_EQ(entries, 2u) << "Preferences and its .bak, no temporary file left";
}

/** A zip archive made by python3's zipfile: entries of mode and text, and a link. */
void MakeAddonArchive(const std::string& archive, const std::string& outside)
{
    std::string output;
    ASSERT_EQ(Python("import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                     "def add(name, mode, data):\n"
                     "    info = zipfile.ZipInfo(name)\n"
                     "    info.external_attr = mode << 16\n"
                     "    z.writestr(info, data)\n"
                     "add('manifest.json', 0o100666, '{}')\n"
                     "add('lib/', 0o040700, '')\n"
                     "add('lib/tool', 0o100700, '#!/bin/sh\\n')\n"
                     "add('lib/private', 0o100600, 'x')\n"
                     "add('outside', 0o120777, sys.argv[2])\n"
                     "z.close()\n",
                     {archive, outside}, output),
              0);
}

TEST_F(AgentInstallTest, FirefoxAddonIsUnpackedWithItsModesAndNoLinkFollowed)
{
    InstallMainProgram("opt");
    WriteHomeFile(".mozilla/plugins/libkelvanor-firefox.so", "old");
    QvAgentInstall::installFirefoxPlugin();
    EXPECT_FALSE(std::filesystem::exists(HomePath(".mozilla/plugins/libkelvanor-firefox.so")))
        << "the old plug-in goes even without a profile";
    EXPECT_FALSE(std::filesystem::exists(HomePath(".mozilla/firefox")));

    MakeFirefoxProfile();
    WriteHomeFile("secret", "mine");
    ::chmod(HomePath("secret").c_str(), 0600);
    MakeAddonArchive(m_resources + "/qv-firefox-addon.xpi", HomePath("secret"));
    const std::string extensions = HomePath(".mozilla/firefox/abc.default/extensions/");
    WriteHomeFile(".mozilla/firefox/abc.default/extensions/" + QVMacSettings::firefoxAddonLiteFileName(), "old");
    std::filesystem::create_directories(extensions + QVMacSettings::firefoxAddonLiteFolderName());

    QvAgentInstall::installFirefoxPlugin();
    const std::string addon = extensions + QVMacSettings::firefoxAddonFolderName();
    EXPECT_EQ(QVMacSettings::firefoxAddonPath(), addon);
    const std::pair<const char*, unsigned> modes[] = {
        {"", 0755}, {"/manifest.json", 0644}, {"/lib", 0755}, {"/lib/tool", 0755}, {"/lib/private", 0644}};
    for (const auto& [name, mode] : modes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Mode(addon + name), mode);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(addon + "/outside"));
    EXPECT_EQ(Mode(HomePath("secret")), 0600u) << "the link's target is not changed";
    EXPECT_FALSE(std::filesystem::exists(extensions + QVMacSettings::firefoxAddonLiteFileName()));
    EXPECT_FALSE(std::filesystem::exists(extensions + QVMacSettings::firefoxAddonLiteFolderName()));
    EXPECT_TRUE(QVFirefoxController::Shared().isKelvanorExtensionInstalled());

    // A link standing for the whole add-on is left as it is, its target untouched.
    std::filesystem::remove_all(addon);
    std::filesystem::create_directory_symlink(HomePath("elsewhere"), addon);
    std::filesystem::create_directories(HomePath("elsewhere"));
    ::chmod(HomePath("elsewhere").c_str(), 0700);
    EXPECT_TRUE(QvAgentInstall::setAddonModes(addon));
    EXPECT_EQ(Mode(HomePath("elsewhere")), 0700u);
    std::filesystem::remove(addon);

    QvAgentInstall::installFirefoxPlugin();
    QvAgentInstall::uninstallFirefoxPlugin();
    EXPECT_FALSE(std::filesystem::exists(addon));
    EXPECT_EQ(ReadFile(HomeRelative("secret")), "mine");
}

// ---- against the browsers ----

// Firefox ESR makes the profile and then runs once on it, so the add-on and
// the plug-in line are checked in a profile as Firefox lays it out.
TEST_F(AgentInstallTest, FirefoxEsrKeepsThePluginLineOfItsProfile)
{
    const std::string firefox = "/usr/bin/firefox-esr";
    ASSERT_EQ(::access(firefox.c_str(), X_OK), 0) << "firefox-esr is not installed (scripts/setup installs it)";
    m_env.Set("PATH", "/usr/local/bin:/usr/bin:/bin");
    m_env.Set("TMPDIR", m_home.c_str());
    std::string output;
    ASSERT_EQ(kvtest::RunPeer({firefox, "--headless", "-CreateProfile", "kelvanor"}, "", output), 0);
    const std::string profile = QVMacSettings::firefoxDefaultProfilePath();
    ASSERT_FALSE(profile.empty()) << "no profile found after -CreateProfile";
    ASSERT_TRUE(std::filesystem::is_directory(profile)) << profile;

    InstallMainProgram("opt");
    WriteHomeFile("secret", "mine");
    ::chmod(HomePath("secret").c_str(), 0600);
    MakeAddonArchive(m_resources + "/qv-firefox-addon.xpi", HomePath("secret"));
    QvAgentInstall::installFirefoxPlugin();
    const std::string addon = profile + "/extensions/" + QVMacSettings::firefoxAddonFolderName();
    EXPECT_EQ(Mode(addon), 0755u);
    EXPECT_EQ(Mode(addon + "/manifest.json"), 0644u);
    EXPECT_EQ(Mode(addon + "/lib/tool"), 0755u);
    EXPECT_TRUE(std::filesystem::is_symlink(addon + "/outside"));
    EXPECT_EQ(Mode(HomePath("secret")), 0600u);

    EXPECT_FALSE(QVFirefoxController::enableKelvanorPlugin()) << "a new profile has no prefs.js yet";
    const std::string prefs = profile + "/prefs.js";
    WriteFile(prefs.substr(m_root.size() + 1), "user_pref(\"browser.startup.page\", 1);\n");
    EXPECT_TRUE(QVFirefoxController::enableKelvanorPlugin());
    const std::string line = "user_pref(\"plugin.state.qv-firefox-plugin\", 2);";
    EXPECT_EQ(ReadAbsolute(prefs), "user_pref(\"browser.startup.page\", 1);\n\n" + line + "\n");

    const std::string shot = m_home + "/shot.png";
    ASSERT_EQ(kvtest::RunPeer({firefox, "--headless", "--profile", profile, "--screenshot", shot, "about:blank"}, "",
                              output),
              0);
    EXPECT_TRUE(std::filesystem::exists(shot)) << "Firefox ran on the profile";
    const std::string kept = ReadAbsolute(prefs);
    EXPECT_NE(kept.find(line), std::string::npos) << kept;
    EXPECT_EQ(kept.find(line), kept.rfind(line)) << "once";
    EXPECT_TRUE(QVFirefoxController::enableKelvanorPlugin());
    EXPECT_EQ(ReadAbsolute(prefs), kept) << "already there: unchanged";
}

std::map<std::string, std::string> Verdicts(const std::string& output)
{
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t split = line.find(": ");
        if (split != std::string::npos)
            verdicts[line.substr(0, split)] = line.substr(split + 2);
    }
    return verdicts;
}

// One test, so that the browser starts as few times as possible: packing the
// extension, the run that pings the host and reads the external extension,
// and one start on the profile whose preferences were rewritten.
TEST_F(AgentInstallTest, ChromiumStartsTheHostFromTheManifestAndReadsTheRewrittenPreferences)
{
    const std::string chromium = "/usr/bin/chromium";
    ASSERT_EQ(::access(chromium.c_str(), X_OK), 0) << "chromium is not installed (scripts/setup installs it)";
    m_env.Set("PATH", "/usr/local/bin:/usr/bin:/bin");
    // A home folder whose path JSON must escape.
    MakeHome("home \"quoted\\ and back");
    InstallMainProgram("opt");
    ASSERT_EQ(::symlink(KV_CHROME_HOST, (m_companions + "/kelvanor-chrome-host").c_str()), 0);
    const std::string driver = std::string(KV_SERVICES_TEST_DIR) + "/chromium_install.py";

    // The extension package Chromium installs from the external-extension file.
    WriteHomeFile("package/manifest.json",
                  "{\"manifest_version\": 3, \"name\": \"Kelvanor external\", \"version\": \"2.1.1\"}");
    std::string output;
    ASSERT_EQ(kvtest::RunPeer({KV_PYTHON3, driver, "pack", chromium, m_home, HomePath("package")}, "", output), 0);
    auto verdicts = Verdicts(output);
    ASSERT_EQ(verdicts["pack"], "ok") << output;
    const std::string packageId = verdicts["id"];
    std::filesystem::copy_file(HomePath("package.crx"), m_resources + "/qv-chrome-extension.crx");
    QVMacSettings::setChromeMacExtensionId(packageId);
    QvAgentInstall::installChromePluginForBrowser(kQVChromeBundleId);
    ASSERT_TRUE(QVChromeController::Shared().isKelvanorExtensionInstalled());

    // The host tests' extension (its id from its key) is the one the manifest allows.
    ASSERT_EQ(Python("import sys; sys.path.insert(0, sys.argv[1]); import harness, json\n"
                     "print(harness.extension_id(json.load(open(sys.argv[1] + '/extension/manifest.json'))), end='')",
                     {KV_CHROME_TEST_DIR}, output),
              0);
    const std::string testId = output;
    QVMacSettings::setChromeMacExtensionId(testId);
    QvAgentInstall::registerChromeNMHost();
    ASSERT_TRUE(QvAgentInstall::isChromeNMHostProperlyRegistered());
    EXPECT_EQ(PythonJsonValue(ManifestPath("chromium"), "path"), m_companions + "/kelvanor-chrome-host");

    ASSERT_EQ(kvtest::RunPeer({KV_PYTHON3, driver, "run", chromium, m_home, KV_CHROME_TEST_DIR, packageId}, "", output),
              0);
    verdicts = Verdicts(output);
    EXPECT_EQ(verdicts["ping"], "ok") << output << ReadAbsolute(HomePath("chromium.log"));
    // Debian's Chromium reads the external-extension file of its data folder.
    EXPECT_EQ(verdicts["external extension"], "ok") << output;

    // The profile's preferences after a real run: the loaded extension's entry is removed.
    const std::string preferences = HomePath(".config/chromium/Default/Preferences");
    const std::string original = ReadAbsolute(preferences);
    ASSERT_FALSE(original.empty());
    ASSERT_NE(PythonJsonValue(preferences, "extensions/settings/" + testId), "<absent>")
        << "Chromium keeps the loaded extension's entry in Preferences";
    ASSERT_TRUE(QvAgentInstall::unregisterChromeExtensionWithId(testId, kQVChromeBundleId));
    EXPECT_EQ(ReadAbsolute(preferences + ".bak"), original);
    const std::string entry = PythonJsonValue(preferences, "extensions/settings/" + testId);
    EXPECT_EQ(entry, "<absent>");
    EXPECT_EQ(PythonJsonValue(preferences, "extensions").rfind("unreadable", 0), std::string::npos);

    ASSERT_EQ(kvtest::RunPeer({KV_PYTHON3, driver, "again", chromium, m_home}, "", output), 0);
    EXPECT_EQ(Verdicts(output)["again"], "ok") << output;
    EXPECT_EQ(PythonJsonValue(preferences, "extensions/settings/" + testId), "<absent>");

    QvAgentInstall::unregisterChromeNMHost();
    EXPECT_FALSE(std::filesystem::exists(ManifestPath("chromium")));
}

} // namespace
