// The programs as a user installs them: from a fresh home, the build folder
// and an installation made with `cmake --install` into a prefix of the test
// set up the account with `kelvanor --updatefiles` (the agreement accepted
// with Return). Real Chromium, with the host tests' extension loaded
// unpacked and its id stored as the user default, then starts the host from
// exactly the manifest the installer wrote. Removing the installation's main
// program makes the menu-bar program, started from the autostart entry,
// remove everything the installer wrote.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "MainProgramFixture.h"

namespace kvtest::e2e {
namespace {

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

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool Executable(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

class InstallationTest : public MainProgramTest
{
protected:
    void SetUp() override
    {
        MainProgramTest::SetUp();
        // Debian's own python3: it has the GLib bindings the desktop entry is read with.
        m_python = ::access("/usr/bin/python3", X_OK) == 0 ? std::string("/usr/bin/python3") : FindPeer("python3");
        ASSERT_FALSE(m_python.empty());
        ASSERT_EQ(::access(kChromium, X_OK), 0) << "chromium (scripts/setup installs it)";
        // The installer looks for the browsers on the PATH.
        m_env.Set("PATH", "/usr/local/bin:/usr/bin:/bin");
    }

    /** python3 with a script and arguments; its output. */
    std::string Python(const std::vector<std::string>& argv, int* status = nullptr)
    {
        std::vector<std::string> full = {m_timeout, "180", m_python};
        full.insert(full.end(), argv.begin(), argv.end());
        std::string out;
        const int rc = RunPeer(full, "", out);
        if (status != nullptr)
            *status = rc;
        return out;
    }

    /** The id of the host tests' extension, from the key in its manifest. */
    std::string TestExtensionId()
    {
        return Python({"-c",
                       "import sys, json; sys.path.insert(0, sys.argv[1]); import harness\n"
                       "print(harness.extension_id(json.load(open(sys.argv[1] + '/extension/manifest.json'))), "
                       "end='')",
                       KV_CHROME_TEST_DIR});
    }

    /** Stores the extension the user loads unpacked as the main program's user default. */
    void StoreLoadedExtensionId(const std::string& id)
    {
        for (const char* sub : {"config/kelvanor", "config/kelvanor/defaults"})
            ASSERT_EQ(::mkdir(Path(sub).c_str(), 0700), 0) << sub;
        WriteFile("config/kelvanor/defaults/com.tandrel.kelvanor.json",
                  "{\n  \"QVChrome_LoadedExtensionId\": \"" + id + "\"\n}\n");
    }

    /** `program --updatefiles` with the agreement accepted; it must end by itself with 0, no error box shown. */
    void UpdateFiles(const std::string& program)
    {
        ASSERT_TRUE(m_program.Start({program, "--updatefiles"}, Path("kelvanor.log"))) << program;
        const std::string agreement = FindWindow("^Licence Agreement$");
        ASSERT_FALSE(agreement.empty()) << "no agreement window; the log:\n" << m_program.Log();
        ASSERT_TRUE(FocusWindow(agreement));
        Xdotool({"key", "Return"});
        const int status = m_program.WaitExit(std::chrono::seconds(60));
        if (status < 0) {
            // Still running: a box waits for an answer.
            const std::string windows =
                Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(m_program.Pid()), "--name", "."});
            std::string titles;
            std::istringstream ids(windows);
            for (std::string id; std::getline(ids, id);)
                titles += "'" + Title(id) + "' ";
            FAIL() << "kelvanor --updatefiles did not end within 60 s after the agreement; its windows: " << titles
                   << "\nits log:\n"
                   << m_program.Log();
        }
        EXPECT_EQ(status, 0) << m_program.Log();
    }

    /** What the installer wrote, checked against the installation below prefix. */
    void CheckInstalled(const std::string& prefix, const std::string& extensionId)
    {
        const std::string links = Path("home/.local/lib/kelvanor");
        EXPECT_EQ(std::filesystem::canonical(links + "/kelvanor").string(), prefix + "/bin/kelvanor");
        EXPECT_EQ(std::filesystem::canonical(links + "/kelvanor-tray").string(),
                  prefix + "/libexec/kelvanor/kelvanor-tray");

        const std::string manifest = Path("config/chromium/NativeMessagingHosts/com.tandrel.kelvanor.json");
        const std::string values =
            Python({"-c",
                    "import json, sys\nm = json.load(open(sys.argv[1]))\n"
                    "print('path: ' + m['path'])\nprint('origins: ' + ' '.join(m['allowed_origins']))",
                    manifest});
        auto verdicts = Verdicts(values);
        EXPECT_EQ(verdicts["path"], prefix + "/libexec/kelvanor/kelvanor-chrome-host") << values;
        EXPECT_TRUE(Executable(verdicts["path"])) << verdicts["path"];
        EXPECT_EQ(verdicts["origins"], "chrome-extension://nkiipmjcaoamldpipafadlddkaokpama/ chrome-extension://" +
                                           extensionId + "/")
            << values;
        // This build ships no extension package: none is announced.
        EXPECT_FALSE(std::filesystem::exists(Path("config/chromium/External Extensions")));

        // The autostart entry starts the installation's menu-bar program.
        const std::string entry = ReadAll(Path("config/autostart/kelvanor-tray.desktop"));
        const std::string exec = Python({"-c",
                                         "import sys, shlex\n"
                                         "from gi.repository import GLib\n"
                                         "k = GLib.KeyFile()\nk.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                                         "print(shlex.split(k.get_string('Desktop Entry', 'Exec'))[0], end='')",
                                         Path("config/autostart/kelvanor-tray.desktop")});
        ASSERT_TRUE(Executable(exec)) << "the autostart entry starts '" << exec << "':\n" << entry;
        EXPECT_EQ(std::filesystem::canonical(exec).string(), prefix + "/libexec/kelvanor/kelvanor-tray");
    }

    /** Chromium with the test extension starts the host from the manifest, which answers Initialize. */
    void CheckChromiumStartsTheHost()
    {
        const std::string out = Python({std::string(KV_E2E_TEST_DIR) + "/installed_host.py", kChromium,
                                        KV_CHROME_TEST_DIR, m_root});
        auto verdicts = Verdicts(out);
        EXPECT_EQ(verdicts["connectNative"], "ok") << out;
        EXPECT_EQ(verdicts["Initialize"], "ok") << out << "\nChromium's log:\n" << ReadAll(Path("chromium.log"));
    }

    static constexpr const char* kChromium = "/usr/bin/chromium";
    std::string m_python;
};

TEST_F(InstallationTest, TheBuildFolderConnectsChromiumThroughTheManifestItsInstallerWrote)
{
    const std::string id = TestExtensionId();
    ASSERT_EQ(id.size(), 32u) << id;
    StoreLoadedExtensionId(id);
    UpdateFiles(KV_BUILD_DIR "/bin/kelvanor");
    CheckInstalled(std::filesystem::canonical(KV_BUILD_DIR).string(), id);
    CheckChromiumStartsTheHost();
}

TEST_F(InstallationTest, AnInstallationConnectsChromiumAndItsRemovalTakesWhatTheInstallerWrote)
{
    // The installation, as a user makes it after the build.
    std::string out;
    ASSERT_EQ(RunPeer({m_timeout, "120", FindPeer("cmake"), "--install", KV_BUILD_DIR, "--prefix", Path("prefix")},
                      "", out),
              0)
        << out;
    const std::string prefix = std::filesystem::canonical(Path("prefix")).string();
    for (const char* file : {"bin/kelvanor", "libexec/kelvanor/kelvanor-tray", "libexec/kelvanor/kelvanor-chrome-host"})
        EXPECT_TRUE(Executable(prefix + "/" + file)) << file;
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/lib/libkelvanor-firefox.so"));
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/share/kelvanor/License-en.txt"));
    for (const char* size : {"16x16", "32x32", "48x48", "64x64"})
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/share/icons/hicolor/" + size + "/apps/kelvanor.png"))
            << size;
    const std::string desktop = prefix + "/share/applications/kelvanor.desktop";
    int status = -1;
    out.clear();
    status = RunPeer({m_timeout, "30", FindPeer("desktop-file-validate"), desktop}, "", out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "") << "desktop-file-validate warns";
    EXPECT_NE(ReadAll(desktop).find("Exec=\"" + prefix + "/bin/kelvanor\" %f\n"), std::string::npos)
        << ReadAll(desktop);

    const std::string id = TestExtensionId();
    StoreLoadedExtensionId(id);
    UpdateFiles(prefix + "/bin/kelvanor");
    CheckInstalled(prefix, id);
    CheckChromiumStartsTheHost();

    // Removing the installation: the menu-bar program, started as the
    // desktop starts it at log-in, finds the main program gone and cleans up.
    const std::string bookmarks = Path("config/gtk-3.0/bookmarks");
    EXPECT_NE(ReadAll(bookmarks).find("kelvanor"), std::string::npos) << "the places entry was written";
    ASSERT_EQ(::unlink((prefix + "/bin/kelvanor").c_str()), 0);
    // The clean-up asks the user's browsers to quit. The machine's programs,
    // without its browsers, stand on the menu-bar program's PATH: the
    // browsers the tests beside this one run are not this user's to end.
    ASSERT_EQ(::mkdir(Path("tray-bin").c_str(), 0700), 0);
    const std::set<std::string> browsers = {"chrome",      "google-chrome", "chromium", "chromium-browser",
                                            "firefox-esr", "firefox",       "firefox-bin"};
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename();
            const std::string link = Path("tray-bin/" + name);
            if (browsers.count(name) == 0 && !std::filesystem::exists(std::filesystem::symlink_status(link)))
                std::filesystem::create_symlink(entry.path(), link, ec);
        }
    }
    ScopedEnv trayPath;
    trayPath.Set("PATH", Path("tray-bin").c_str());
    Process tray;
    ASSERT_TRUE(tray.Start({prefix + "/libexec/kelvanor/kelvanor-tray"}, Path("tray.log")));
    EXPECT_GE(tray.WaitExit(std::chrono::seconds(60)), 0) << "the menu-bar program did not end within 60 s; its log:\n"
                                                          << tray.Log();
    tray.Stop();
    for (const char* left : {"home/.local/lib/kelvanor/kelvanor", "home/.local/lib/kelvanor/kelvanor-tray",
                             "home/.local/lib/kelvanor", "config/chromium/NativeMessagingHosts/com.tandrel.kelvanor.json",
                             "config/autostart/kelvanor-tray.desktop",
                             "config/kelvanor/defaults/com.tandrel.kelvanor.json",
                             "config/kelvanor/defaults/com.tandrel.kelvanor.icon.json"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path(left)))) << left << " remains";
    EXPECT_EQ(ReadAll(bookmarks).find(Path("data/kelvanor")), std::string::npos) << ReadAll(bookmarks);
    // What the user keeps: the data folder.
    EXPECT_TRUE(std::filesystem::is_directory(Path("data/kelvanor")));
}

} // namespace
} // namespace kvtest::e2e
