#include "QVMacSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include "MacUserDefaults.h"
#include "QVNotification.h"
#include "QvSharedData.h"
#include "core/QVSettingsFolder_fixture.h"
#include "keychain/Keychain.h"
#include "process/Spawn.h"
#include "support/ScopedEnv.h"
#include "zot-string-num.h"
#include "zot-utf.h"

namespace {

using namespace std::chrono_literals;

TEST(QVMacSettings, NameProposedFromAPageTitle)
{
    struct Case
    {
        const char16_t* title;
        const char16_t* name;
    };
    const Case cases[] = {
        {u"  Example Mail - Sign in  ", u"Example Mail "},
        {u"Bank: log in", u"Bank"},
        {u"shop.example, the best", u"shop"},
        {u"-Leading dash only", u"-Leading dash only"},
        {u"Short title", u"Short title"},
        {u"A title of exactly forty characters long", u"A title of exactly forty characters long"},
        {u"A very long page title without any separator in it at all", u"A very long page title"},
        {u"Averyveryveryveryverylongwordwithoutblanks and then more words", u"Averyveryveryveryverylongwordwithoutblanks"},
        {u"Averyveryveryveryverylongwordwithoutanyblanksatallinthewholetitle", u"Averyveryveryveryver"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.title)));
        EXPECT_EQ(std::u16string(QvMakePasscardNameFromTitle(c.title).GetString()), std::u16string(c.name));
    }
}

// The settings object on a data folder of the test's own; its hub posts on
// a bus in the test's runtime folder.
class MacSettingsObjectTest : public kvtest::QVSettingsFolderTest
{
protected:
    void SetUp() override
    {
        QVSettingsFolderTest::SetUp();
        m_env.Set("HOME", m_root.c_str());
        m_env.Set("XDG_DATA_HOME", Path("xdg").c_str());
        m_env.Set("XDG_CONFIG_HOME", Path("config").c_str());
        platform::RunLoop::Current().SetClock(m_loopClock);
        int errorNumber = 0;
        ASSERT_TRUE(m_bus->Open(errorNumber));
        m_hub = std::make_unique<QVNotification>(m_bus, platform::RunLoop::Current());
        QVNotification::SetSharedInstanceForTest(m_hub.get());
        m_settings = &QVMacSettings::sharedInstance();
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(m_folder, err));
        Refresh();
    }
    void TearDown() override
    {
        g_pSharedData->SetMasterPassword(CStringW());
        m_settings->setupAutoLogoffTimer(); // stops it
        QVNotification::SetSharedInstanceForTest(nullptr);
        m_hub.reset();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
        QVSettingsFolderTest::TearDown();
    }
    void RunTimers(std::chrono::seconds by)
    {
        m_loopClock.Advance(by);
        platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_loopClock.Now());
    }
    void LogOn() { g_pSharedData->SetMasterPassword(u"Alpha-pass-1"); }

    kvtest::ScopedEnv m_env;
    platform::ManualClock m_loopClock;
    std::shared_ptr<platform::DistributedBus> m_bus = std::make_shared<platform::DistributedBus>();
    std::unique_ptr<QVNotification> m_hub;
    QVMacSettings* m_settings = nullptr;
};

TEST_F(MacSettingsObjectTest, AutomaticLogoffRunsOnTheTwentySecondCheck)
{
    LogOn();
    ASSERT_TRUE(m_settings->isMasterPasswordEntered());
    ASSERT_TRUE(g_Settings.SetAndSaveAutoForgetTime(0));
    m_settings->setupAutoLogoffTimer();
    EXPECT_FALSE(m_settings->isAutoLogoffEnabled());
    EXPECT_FALSE(m_settings->hasAutoLogoffTimer()) << "no time-out arms no timer";

    ASSERT_TRUE(g_Settings.SetAndSaveAutoForgetTime(120));
    m_settings->setupAutoLogoffTimer();
    ASSERT_TRUE(m_settings->hasAutoLogoffTimer());
    m_settings->ensureUptodate(true); // the user acts now
    m_clock.m_now += 119 * 60;
    RunTimers(20s);
    EXPECT_TRUE(m_settings->isMasterPasswordEntered());
    m_clock.m_now += 60;
    RunTimers(19s);
    EXPECT_TRUE(m_settings->isMasterPasswordEntered()) << "the check runs every 20 seconds";
    RunTimers(1s);
    EXPECT_FALSE(m_settings->isMasterPasswordEntered());

    // The keychain copy switches it off altogether.
    LogOn();
    ASSERT_TRUE(g_Settings.SetAndSaveStoreMPInSystemProtectedStorage(true));
    EXPECT_FALSE(m_settings->isAutoLogoffEnabled());
    m_settings->setupAutoLogoffTimer();
    EXPECT_FALSE(m_settings->hasAutoLogoffTimer());
    EXPECT_FALSE(m_settings->ensureUptodateAutoLogoff());
}

TEST_F(MacSettingsObjectTest, SecuritySettingsChangeRestartsTheTimerThroughTheHub)
{
    ASSERT_TRUE(g_Settings.SetAndSaveAutoForgetTime(120));
    m_settings->setupAutoLogoffTimer();
    EXPECT_FALSE(m_settings->hasAutoLogoffTimer()) << "nobody is logged on";
    LogOn();
    m_hub->SettingsChangedHandler(nullptr);
    EXPECT_FALSE(m_settings->hasAutoLogoffTimer()) << "another reason leaves the timer alone";
    const QVDistributedNotification security{kQVCommonNotifications, kQVSettingsChanged,
                                             {{kQVReasonKey, std::string(kQVSettingsChangedSecuritySettings)}}};
    m_hub->SettingsChangedHandler(&security);
    EXPECT_TRUE(m_settings->hasAutoLogoffTimer());
}

TEST_F(MacSettingsObjectTest, ScreenEventsLogOffUnlessKeptInTheKeychainOrSwitchedOff)
{
    struct Case
    {
        const char* what;
        bool keychain, saverOption, lockOption;
        bool saverLogsOff, lockLogsOff;
    };
    const Case cases[] = {
        {"both on", false, true, true, true, true},
        {"keychain copy", true, true, true, false, false},
        {"screen saver option off", false, false, true, false, true},
        {"lock option off", false, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(g_Settings.SetAndSaveStoreMPInSystemProtectedStorage(c.keychain));
        ASSERT_TRUE(g_Settings.SetAndSaveAutoLogoffScreensaverStart2(c.saverOption));
        ASSERT_TRUE(g_Settings.SetAndSaveAutoLogoffOnUserSwitch2(c.lockOption));
        LogOn();
        m_settings->screenSaverStarted();
        EXPECT_EQ(!m_settings->isMasterPasswordEntered(), c.saverLogsOff);
        LogOn();
        m_settings->screenLocked();
        EXPECT_EQ(!m_settings->isMasterPasswordEntered(), c.lockLogsOff);
    }
}

TEST_F(MacSettingsObjectTest, RefreshAndFirstRunState)
{
    std::uint32_t stamp = 0;
    EXPECT_FALSE(m_settings->ensureUptodateGetTimeStamp(nullptr));
    m_settings->settingsChanged();
    EXPECT_FALSE(m_settings->ensureUptodateGetTimeStamp(&stamp)) << "another program changed the data";
    EXPECT_EQ(stamp, m_settings->localTimeStamp());
    EXPECT_TRUE(m_settings->ensureUptodateGetTimeStamp(&stamp));

    EXPECT_TRUE(m_settings->isEmptyData());
    WriteFile("data/Mail.qvp", "not really an item");
    Refresh();
    EXPECT_FALSE(m_settings->isEmptyData());

    EXPECT_FALSE(m_settings->isKelvanorTuned());
    m_settings->setKelvanorTuned(true);
    EXPECT_TRUE(m_settings->isKelvanorTuned());
}

CStringW SystemText(int errorNumber)
{
    ZotTermErr err;
    return GetSysErr(static_cast<unsigned>(errorNumber), err);
}

TEST_F(MacSettingsObjectTest, KeychainCopyNeedsTheMenuBarProgramAndKeepsItsUtf8Bytes)
{
    const bool kernel = platform::KeychainKernelAvailable();
    platform::SetKeychainBackend(kernel ? platform::KeychainBackend::Kernel : platform::KeychainBackend::Memory);
    struct Restore
    {
        ~Restore() { platform::SetKeychainBackend(platform::KeychainBackend::Memory); }
    } restore;
    m_settings->removePasswordFromKeychain(nullptr);

    const CStringW password = u"Gr\u00fc\u00dfe-P\u00e4ss";
    CStringW error;
    EXPECT_FALSE(m_settings->writePasswordToKeychain(password, &error)) << "no menu-bar program installed";
    EXPECT_EQ(error, SystemText(ENOENT));
    CStringW read;
    EXPECT_FALSE(m_settings->readPasswordFromKeychain(read, &error)) << "nothing was written";

    std::filesystem::create_directories(QVMacSettings::appSupportPath());
    WriteFile(".local/lib/kelvanor/kelvanor-tray", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(QVMacSettings::trayAppPath().c_str(), 0755), 0);
    ASSERT_TRUE(m_settings->writePasswordToKeychain(password, &error)) << testing::PrintToString(error);
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e-P\xc3\xa4ss";
    std::string stored;
    int errorNumber = 0;
    ASSERT_TRUE(platform::FindGenericPassword(QvMasterPasswordKeychainKey(), stored, errorNumber));
    EXPECT_EQ(stored, utf8);
    EXPECT_EQ(stored.size(), 13u) << "ten characters, three of them two bytes";
    if (kernel) {
        // The kernel's own tool sees the same bytes under the item's description.
        platform::CaptureResult found, bytes;
        std::string spawnError;
        platform::SpawnOptions search;
        search.argv = {"keyctl", "search", "@u", "user", platform::KeychainDescription(QvMasterPasswordKeychainKey())};
        ASSERT_TRUE(platform::RunAndCapture(search, "", 1024, std::chrono::seconds(10), found, spawnError));
        ASSERT_TRUE(found.status.Succeeded()) << found.output;
        platform::SpawnOptions pipe;
        pipe.argv = {"keyctl", "pipe", found.output.substr(0, found.output.find('\n'))};
        ASSERT_TRUE(platform::RunAndCapture(pipe, "", 1024, std::chrono::seconds(10), bytes, spawnError));
        EXPECT_EQ(bytes.output, utf8);
    }
    EXPECT_FALSE(m_settings->writePasswordToKeychain(u"other", &error)) << "an item exists";
    EXPECT_FALSE(error.IsEmpty());
    ASSERT_TRUE(m_settings->readPasswordFromKeychain(read, &error));
    EXPECT_EQ(read, password);

    EXPECT_TRUE(m_settings->removePasswordFromKeychain(&error));
    EXPECT_FALSE(m_settings->removePasswordFromKeychain(&error));
    EXPECT_EQ(error, SystemText(ENOENT));
}

TEST(QVMacSettings, UpdateIsNeededUntilTheMainApplicationRanForThisVersion)
{
    CMacUserDefaults defaults(u"com.tandrelsystems.kelvanor");
    EXPECT_TRUE(QVMacSettings::isQVNeedUpdate(defaults)) << "first run";
    defaults.SetString(u"QVVersion", u"2.1.0");
    EXPECT_TRUE(QVMacSettings::isQVNeedUpdate(defaults));
    defaults.SetString(u"QVVersion", u"2.1.1");
    EXPECT_FALSE(QVMacSettings::isQVNeedUpdate(defaults));
}

} // namespace
