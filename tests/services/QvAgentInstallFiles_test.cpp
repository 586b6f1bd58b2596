// Installing the main program's link, the menu-bar program, the folders,
// the favourite place and the installation mark, and the completeness check.

#include "QvAgentInstall.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "InstallFixture.h"
#include "MacUserDefaults.h"
#include "QVNotification.h"
#include "sysevents/SystemEvents.h"
#include "zot-utf.h"

namespace {

class AgentFilesTest : public kvtest::InstallFixture
{
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        // An installation below "opt": the main program, the menu-bar program
        // and the Chrome host in their folders.
        m_program = HomePath("opt/bin/kelvanor");
        m_tray = HomePath("opt/libexec/kelvanor/kelvanor-tray");
        m_host = HomePath("opt/libexec/kelvanor/kelvanor-chrome-host");
        WriteHomeFile("opt/bin/kelvanor", "main program");
        WriteHomeFile("opt/libexec/kelvanor/kelvanor-tray", "menu-bar program");
        WriteHomeFile("opt/libexec/kelvanor/kelvanor-chrome-host", "host");
        for (const std::string& program : {m_program, m_tray, m_host})
            ::chmod(program.c_str(), 0755);
        QvAgentInstall::setRunningProgramForTest(m_program);
        platform::SystemEvents::Instance().SetFavoritesFileForTest(Path("bookmarks"));
    }
    void TearDown() override
    {
        QvAgentInstall::setRunningProgramForTest("");
        platform::SystemEvents::Instance().SetFavoritesFileForTest("");
        InstallFixture::TearDown();
    }
    static bool Lists(const std::vector<std::string>& list, const std::string& text)
    {
        return std::find(list.begin(), list.end(), text) != list.end();
    }

    std::string m_program, m_tray, m_host;
};

TEST_F(AgentFilesTest, DataFolderOfAnEarlierLayoutMovesOnlyWhereNoneIsYet)
{
    const std::string data = QVMacSettings::defaultProfilePath();
    const std::string old = QvAgentInstall::pathToOldLogins();
    EXPECT_EQ(old, QVMacSettings::appSupportPath() + "/Default Profile");
    std::filesystem::create_directories(old);
    WriteFile(old.substr(m_root.size() + 1) + "/item.qvo", "old item");
    std::filesystem::create_directories(data);
    WriteFile(data.substr(m_root.size() + 1) + "/item.qvo", "new item");

    EXPECT_FALSE(QvAgentInstall::needMoveLogins()) << "both folders present";
    QvAgentInstall::prepareFolders();
    EXPECT_EQ(ReadFile(data.substr(m_root.size() + 1) + "/item.qvo"), "new item");
    EXPECT_TRUE(std::filesystem::exists(old + "/item.qvo"));

    std::filesystem::remove_all(data);
    ::chmod(old.c_str(), 0755);
    EXPECT_TRUE(QvAgentInstall::needMoveLogins());
    QvAgentInstall::prepareFolders();
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(ReadFile(data.substr(m_root.size() + 1) + "/item.qvo"), "old item");
    EXPECT_EQ(Mode(data), 0700u);
    EXPECT_EQ(Mode(data + "/.mac"), 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(QVMacSettings::userAppDataPath()));
    EXPECT_TRUE(std::filesystem::is_directory(QVMacSettings::appSupportPath()));
    EXPECT_FALSE(QvAgentInstall::needMoveLogins());

    // A fresh account gets a private data folder.
    std::filesystem::remove_all(data);
    QvAgentInstall::prepareFolders();
    EXPECT_EQ(Mode(data), 0700u);
    // Which holds nothing but the data model's own folder: the shared
    // settings folder lies in the settings folder.
    std::vector<std::string> inData;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        inData.push_back(entry.path().filename());
    EXPECT_EQ(inData, std::vector<std::string>{".mac"});
    EXPECT_EQ(Mode(QVMacSettings::userAppDataPath() + "/shared"), 0700u);
}

TEST_F(AgentFilesTest, LinkReplacesWhateverStandsInItsPlace)
{
    std::filesystem::create_directories(QVMacSettings::kelvanorPath() + "/inside");
    QvAgentInstall::installLinkToMainBundle();
    EXPECT_TRUE(std::filesystem::is_symlink(QVMacSettings::kelvanorPath()));
    EXPECT_EQ(std::filesystem::read_symlink(QVMacSettings::kelvanorPath()).string(), m_program);
    QvAgentInstall::installLinkToMainBundle();
    EXPECT_EQ(std::filesystem::read_symlink(QVMacSettings::kelvanorPath()).string(), m_program);
    EXPECT_EQ(QvAgentInstall::mainProgramFolder(), HomePath("opt/bin"));
    EXPECT_EQ(QvAgentInstall::installedPrefix(), HomePath("opt"));
    EXPECT_EQ(QvAgentInstall::trayProgramSourcePath(), m_tray);

    // The menu-bar program is linked, so that it runs from its installation.
    EXPECT_FALSE(QvAgentInstall::isFilesInstalled());
    WriteFile(QVMacSettings::trayAppPath().substr(m_root.size() + 1), "an old copy");
    QvAgentInstall::installTrayIcon();
    EXPECT_EQ(std::filesystem::read_symlink(QVMacSettings::trayAppPath()).string(), m_tray);
    EXPECT_TRUE(QvAgentInstall::isFilesInstalled());

    // One the installation lacks is not linked, and the link left is no installation.
    std::filesystem::rename(m_tray, m_tray + ".away");
    QvAgentInstall::installTrayIcon();
    EXPECT_FALSE(QvAgentInstall::isFilesInstalled());
    std::filesystem::rename(m_tray + ".away", m_tray);
    QvAgentInstall::installTrayIcon();
    EXPECT_TRUE(QvAgentInstall::isFilesInstalled());

    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(QVMacSettings::setAutoStartEnabled(true, err, errText)) << QvUnicodeToUtf8(errText).GetString();
    WriteFile(QVMacSettings::oldTrayAppPath().substr(m_root.size() + 1), "old");
    QvAgentInstall::uninstallTrayIcon();
    EXPECT_FALSE(std::filesystem::exists(QVMacSettings::trayAppPath()));
    EXPECT_FALSE(std::filesystem::exists(QVMacSettings::oldTrayAppPath()));
    EXPECT_FALSE(std::filesystem::exists(QVMacSettings::autoStartFilePath()));

    EXPECT_TRUE(std::filesystem::exists(m_tray)) << "the installation's program stays";

    QvAgentInstall::uninstallLinkToMainBundle();
    EXPECT_FALSE(std::filesystem::is_symlink(QVMacSettings::kelvanorPath()));
    EXPECT_TRUE(std::filesystem::exists(m_program)) << "the program itself stays";
    EXPECT_FALSE(std::filesystem::exists(QVMacSettings::appSupportPath())) << "the emptied programs' folder goes";
}

TEST_F(AgentFilesTest, ReplacedMainProgramIsUnmarkedUntilMarkedAgain)
{
    CMacUserDefaults defaults(kQvMainDefaultsId);
    EXPECT_FALSE(QvAgentInstall::isMainBundleMarked(defaults));
    EXPECT_NE(QvAgentInstall::executableFileNumber(), 0);
    EXPECT_TRUE(QvAgentInstall::markMainBundle(defaults));
    EXPECT_TRUE(QvAgentInstall::isMainBundleMarked(defaults));

    CMacUserDefaults reread(kQvMainDefaultsId);
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(reread.Load(err, errText));
    EXPECT_TRUE(QvAgentInstall::isMainBundleMarked(reread)) << "the mark is stored";

    // A new copy at the same path.
    WriteHomeFile("opt/bin/kelvanor.new", "main program");
    std::filesystem::rename(HomePath("opt/bin/kelvanor.new"), m_program);
    EXPECT_FALSE(QvAgentInstall::isMainBundleMarked(defaults));
    QvAgentInstall::markMainBundle(defaults);
    EXPECT_TRUE(QvAgentInstall::isMainBundleMarked(defaults));

    QvAgentInstall::uninstallPreferences();
    EXPECT_FALSE(std::filesystem::exists(XwPathUnicodeToUtf8(defaults.GetFilePath()).GetString()));
}

TEST_F(AgentFilesTest, CompletenessCheckListsWhatAFirstStartLacksAndNothingOnceInstalled)
{
    CMacUserDefaults defaults(kQvMainDefaultsId);
    const std::vector<std::string> first = QvAgentInstall::listOfNotInstalled(defaults);
    EXPECT_EQ(first, (std::vector<std::string>{"No stored version information", "No stored configuration information",
                                               "Kelvanor extras (link to main bundle) are not installed",
                                               "Kelvanor extras (TrayIcon) are not installed",
                                               "This Kelvanor instance is not marked as installed"}));

    defaults.SetString(u"QVVersion", u"2.0.9");
    defaults.SetString(u"QVConfiguration", u"Debug");
    InstallBrowsers({"chromium", "firefox-esr"});
    MakeFirefoxProfile();
    const std::vector<std::string> outdated = QvAgentInstall::listOfNotInstalled(defaults);
    EXPECT_TRUE(Lists(outdated, "Stored version differs from current"));
    EXPECT_TRUE(Lists(outdated, "Stored configuration differs from current"));
    EXPECT_FALSE(Lists(outdated, "Chrome extension is not installed")) << "no package, nothing to install";
    EXPECT_TRUE(Lists(outdated, "Chrome native messaging host is not registered"));
    EXPECT_FALSE(Lists(outdated, "Safari plugin is not installed"));
    EXPECT_FALSE(Lists(outdated, "Firefox extension is not installed")) << "no add-on, nothing to install";

    // What the main program runs when it installs.
    defaults.SetString(u"QVVersion", u"2.1.1");
    defaults.SetString(u"QVConfiguration", u"Release");
    EXPECT_EQ(QvAgentInstall::pathToQvAgent(), QVMacSettings::appSupportPath() + "/QVAgent.app");
    WriteHomeFile(QvAgentInstall::pathToQvAgent().substr(m_home.size() + 1) + "/Contents/agent", "old agent");
    QvAgentInstall::stopAndRemoveDemonAndPreviousPlugin();
    EXPECT_FALSE(std::filesystem::exists(QvAgentInstall::pathToQvAgent())) << "the old agent goes, all of it";
    QvAgentInstall::prepareFolders();
    QvAgentInstall::deleteUninstallScript();
    QvAgentInstall::uninstallTrayIcon();
    QvAgentInstall::installPlacesItem();
    QvAgentInstall::installLinkToMainBundle();
    QvAgentInstall::installTrayIcon();
    QvAgentInstall::registerChromeNMHost();
    QvAgentInstall::installChromePluginForBrowser(kQVChromeBundleId);
    QvAgentInstall::markMainBundle(defaults);
    EXPECT_EQ(QvAgentInstall::listOfNotInstalled(defaults), std::vector<std::string>{});

    // An installation that ships the extension package announces it.
    WriteHomeFile("opt/share/kelvanor/qv-chrome-extension.crx", "package");
    EXPECT_EQ(QvAgentInstall::listOfNotInstalled(defaults),
              std::vector<std::string>{"Chrome extension is not installed"});
    QvAgentInstall::installChromePluginForBrowser(kQVChromeBundleId);
    EXPECT_EQ(QvAgentInstall::listOfNotInstalled(defaults), std::vector<std::string>{});
    // A file that names another package is no announcement of this one.
    const std::string external = QVMacSettings::chromeExternalExtensionPathForBrowser(kQVChromeBundleId);
    WriteFile(external.substr(m_root.size() + 1),
              QvAgentInstall::externalExtensionText(HomePath("old/qv-chrome-extension.crx"), "2.1.1"));
    EXPECT_EQ(QvAgentInstall::listOfNotInstalled(defaults),
              std::vector<std::string>{"Chrome extension is not installed"});
    QvAgentInstall::installChromePluginForBrowser(kQVChromeBundleId);
    EXPECT_EQ(QvAgentInstall::listOfNotInstalled(defaults), std::vector<std::string>{});
    // And one that ships the Firefox add-on asks for it.
    WriteHomeFile("opt/share/kelvanor/qv-firefox-addon.xpi", "add-on");
    EXPECT_EQ(QvAgentInstall::listOfNotInstalled(defaults),
              std::vector<std::string>{"Firefox extension is not installed"});
    std::filesystem::remove(HomePath("opt/share/kelvanor/qv-firefox-addon.xpi"));

    // Installed means the files are right and what they name is there: an
    // installation that loses a program is told by the program's name.
    ASSERT_EQ(::unlink(m_host.c_str()), 0);
    ASSERT_EQ(::unlink(m_tray.c_str()), 0);
    EXPECT_EQ(QvAgentInstall::listOfNotInstalled(defaults),
              (std::vector<std::string>{"Kelvanor extras (TrayIcon) are not installed: no kelvanor-tray at " + m_tray,
                                        "Chrome native messaging host is not registered: no kelvanor-chrome-host at " +
                                            m_host}));
}

TEST_F(AgentFilesTest, EveryFavouritePlaceOfTheDataFolderIsRemoved)
{
    const std::string data = QVMacSettings::defaultProfilePath();
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(Path("other"));
    ASSERT_EQ(::symlink(data.c_str(), Path("data-link").c_str()), 0);
    const std::string otherLines = "file://" + Path("other") + " Other\nsftp://host/share Remote\n";
    WriteFile("bookmarks", "file://" + data + " Logins\n" + otherLines + "file://" + data + "/ Again\nfile://" +
                               Path("data-link") + "\n");

    QvAgentInstall::installPlacesItem();
    const std::string before = ReadFile("bookmarks");
    EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 5) << "an entry for the folder is there already";
    QvAgentInstall::uninstallPlacesItem();
    EXPECT_EQ(ReadFile("bookmarks"), otherLines);

    QvAgentInstall::installPlacesItem();
    EXPECT_EQ(ReadFile("bookmarks"), otherLines + "file://" + data + " Logins\n");
}

} // namespace
