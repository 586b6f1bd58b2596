#include "QVMacSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <thread>

#include <sys/stat.h>

#include "FFIdentity.h"
#include "MacSystemImageLoader.h"
#include "MacResources.h"
#include "MacUserDefaults.h"
#include "QVNotification.h"
#include "QvAfx.h"
#include "QvSharedData.h"
#include "core/QVSettingsFolder_fixture.h"
#include "qv-service-lib/HubFixture.h"
#include "support/SettingsHub.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-ui-image.h"
#include "keychain/Keychain.h"
#include "process/Spawn.h"
#include "support/ScopedEnv.h"
#include "zot-string-num.h"
#include "zot-utf.h"

namespace {

using namespace std::chrono_literals;

struct NameCase
{
    const char16_t* from;
    const char16_t* name;
};

void ExpectProposedNames(CStringW (*propose)(const CStringW&), std::initializer_list<NameCase> cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.from)));
        EXPECT_EQ(std::u16string(propose(c.from).GetString()), std::u16string(c.name));
    }
}

TEST(QVMacSettings, NameProposedFromAnAddressIsItsSite)
{
    ExpectProposedNames(&QvMakePasscardNameFromUrl, {
                                                        {u"https://mail.example.com/login?next=/", u"Example"},
                                                        {u"http://www.bbc.co.uk/news", u"Bbc"},
                                                        {u"https://192.168.1.20:8443/admin", u"192.168.1.20"},
                                                        {u"about:blank", u""},
                                                    });
}

TEST(QVMacSettings, NameProposedFromAPageTitle)
{
    ExpectProposedNames(
        &QvMakePasscardNameFromTitle,
        {
            {u"  Example Mail - Sign in  ", u"Example Mail "},
            {u"Bank: log in", u"Bank"},
            {u"shop.example, the best", u"shop"},
            {u"-Leading dash only", u"-Leading dash only"},
            {u"Short title", u"Short title"},
            {u"A title of exactly forty characters long", u"A title of exactly forty characters long"},
            {u"A very long page title without any separator in it at all", u"A very long page title"},
            {u"Averyveryveryveryverylongwordwithoutblanks and then more words",
             u"Averyveryveryveryverylongwordwithoutblanks"},
            {u"Averyveryveryveryverylongwordwithoutanyblanksatallinthewholetitle", u"Averyveryveryveryver"},
            {u"", u""},
        });
}

// The settings object on a data folder of the test's own, with its hub, on
// a run loop whose clock the test moves.
class MacSettingsObjectTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        platform::RunLoop::Current().SetClock(m_loopClock);
        // The settings object installs this once, when it is made; a hub test
        // that ran since then may have cleared the hub's services.
        QvHubServices().setupAutoLogoffTimer = [] { QVMacSettings::sharedInstance().setupAutoLogoffTimer(); };
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
    }
    void TearDown() override
    {
        g_pSharedData->SetMasterPassword(CStringW());
        m_settings->setupAutoLogoffTimer(); // stops it
        StopHub();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
        SettingsHubTest::TearDown();
    }
    void RunTimers(std::chrono::seconds by)
    {
        m_loopClock.Advance(by);
        platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_loopClock.Now());
    }
    void LogOn() { g_pSharedData->SetMasterPassword(u"Alpha-pass-1"); }
    /** Runs this program's loop until the settings change with reason reaches listener. */
    bool Received(const kvtest::RecordingListener& listener, const std::string& reason)
    {
        for (int i = 0; i < 2500; ++i) {
            platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_loopClock.Now());
            for (const std::string& r : listener.reasons)
                if (r == reason)
                    return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    std::string ItemFile(const char* name) const { return Path(std::string("data/") + name + ".qvp"); }

    platform::ManualClock m_loopClock;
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

TEST_F(MacSettingsObjectTest, ModuleStartLoadsTheUsersLanguageAndTellsThePrograms)
{
    struct Restore
    {
        int traceFlags = g_nZotTraceFlags;
        ~Restore()
        {
            g_nZotTraceFlags = traceFlags;
            MacSetResourcesFolder(CStringW());
            QvSetStringIdToLocalizedCB(nullptr);
        }
    } restore;
    ::mkdir(Path("res").c_str(), 0700);
    WriteFile("res/de-German.qvi", "Btn_Ok \"&Ja\"\nRI_Group_Service \"Dienst\"\n");
    MacSetResourcesFolder(WPath("res"));
    m_env.Set("LANGUAGE", "de");
    m_env.Set("LC_ALL", nullptr);
    m_env.Set("LANG", "de_AT.UTF-8");
    g_sLanguage.Empty();
    QvSetStringIdToLocalizedCB(nullptr);
    kvtest::RecordingListener listener;
    m_hub->SubscribeToSettingsChanged();
    m_hub->AddListener(&listener, kQVSettingsChanged);

    QvInitMacModule();
    EXPECT_EQ(g_sLanguage, CStringW(u"de-German.qvi"));
    EXPECT_EQ(g_sLangCode.Get(), CStringW(u"de"));
    EXPECT_EQ(m_settings->currentCountry(), CStringW(u"Austria"));
    CStringW text;
    ASSERT_TRUE(CLocalizedString::StringIdToLocalized(u"Btn_Ok", text));
    EXPECT_EQ(text, CStringW(u"&Ja"));
    bool found = false;
    EXPECT_EQ(QvStringIdToLocalized(u"", u"Group", u"Service", &found), CStringW(u"Dienst"));
    EXPECT_TRUE(found) << "rule and field names are translated too";
    EXPECT_TRUE(Received(listener, kQVSettingsChangedLocalizationChanged));
    // The toolkit finds its numbered images in the same resources folder.
    EXPECT_EQ(CZotUIResourceManager::GetResourceManager()->GetResourcesBundle(), WPath("res") + u"/");
    EXPECT_EQ(CZotUIImage::m_pfLoadSysImage, &MacLoadSystemImage);

    // The same language again: loaded only when forced, and never a change.
    EXPECT_FALSE(m_settings->loadLocalizationStrings(false));
    EXPECT_FALSE(m_settings->loadLocalizationStrings(true));
    // A language without its file keeps the loaded one.
    m_env.Set("LANGUAGE", "fr");
    EXPECT_FALSE(m_settings->loadLocalizationStrings(false));
    EXPECT_EQ(g_sLanguage, CStringW(u"de-German.qvi"));

    // English needs no file: its texts are the built-in ones.
    m_env.Set("LANGUAGE", nullptr);
    m_env.Set("LANG", "en_GB.UTF-8");
    EXPECT_TRUE(m_settings->loadLocalizationStrings(false));
    EXPECT_EQ(g_sLanguage, CStringW(u"en-english.qvi"));
    EXPECT_EQ(g_sLangCode.Get(), CStringW(u"en"));
    EXPECT_EQ(m_settings->currentCountry(), CStringW(u"United Kingdom"));
    ASSERT_TRUE(CLocalizedString::StringIdToLocalized(u"Btn_Ok", text));
    EXPECT_EQ(text, CStringW(u"&OK"));
    m_hub->RemoveListener(&listener, kQVSettingsChanged);
}

TEST_F(MacSettingsObjectTest, FirstRunStartsTheMenuBarProgramAtLogIn)
{
    // (The settings object may have been made in this very home.)
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(QVMacSettings::setAutoStartEnabled(false, err, errText));
    ASSERT_TRUE(g_Settings.SetAndSaveAutoUpdateWelcome(false));
    ASSERT_EQ(std::remove(Path("data/options.qvo").c_str()), 0);
    Refresh();
    EXPECT_TRUE(m_settings->registerFirstRun());
    EXPECT_TRUE(QVMacSettings::autoStartEnabled());
    EXPECT_TRUE(g_Settings.GetAutoUpdateWelcome());

    // The options file exists now: later starts leave the user's choice alone.
    ASSERT_TRUE(QVMacSettings::setAutoStartEnabled(false, err, errText));
    EXPECT_FALSE(m_settings->registerFirstRun());
    EXPECT_FALSE(QVMacSettings::autoStartEnabled());
}

TEST_F(MacSettingsObjectTest, StartPageOpensInTheDefaultBrowserAndImportIsRecorded)
{
    // The desktop's opener, replaced by one that records what it was given.
    ::mkdir(Path("bin").c_str(), 0700);
    WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + Path("opened.tmp") + "\"\nmv \"" +
                                  Path("opened.tmp") + "\" \"" + Path("opened") + "\"\n");
    ASSERT_EQ(::chmod(Path("bin/xdg-open").c_str(), 0755), 0);
    m_env.Set("PATH", (Path("bin") + ":/usr/bin:/bin").c_str());
    CStringW errText;
    ASSERT_TRUE(QVMacSettings::openStartPage(errText)) << testing::PrintToString(errText);
    for (int i = 0; i < 1000 && ReadFile("opened").empty(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ReadFile("opened"), std::string(QvUnicodeToUtf8(g_Settings.GetStartPageUrl()).GetString()) + "\n");

    CMacUserDefaults defaults(u"com.tandrel.kelvanor.test-import");
    EXPECT_FALSE(QVMacSettings::isImportWasDone(defaults));
    QVMacSettings::setImportWasDone(defaults);
    EXPECT_TRUE(QVMacSettings::isImportWasDone(defaults));
    EXPECT_FALSE(QVMacSettings::shouldShowImport());
}

TEST_F(MacSettingsObjectTest, ReferralTagIsStoredOnceUnlessForced)
{
    ::mkdir(Path("Downloads").c_str(), 0700);
    WriteFile("Downloads/kelvanor-mac-ab1_2.dmg", "");
    g_Settings.SetAffIDAndUserID(CStringW(), u"user-7");
    m_settings->ensureUptodate(false);

    m_settings->stickAffId();
    CStringW affId, userId;
    g_Settings.GetAffIDAndUserID(affId, userId);
    EXPECT_EQ(affId, CStringW(u"ab1_2"));
    EXPECT_EQ(userId, CStringW(u"user-7"));
    EXPECT_FALSE(m_settings->ensureUptodate(false)) << "the other programs are told";

    // A stored tag stays, unless the main application asks for the file's again.
    std::remove(Path("Downloads/kelvanor-mac-ab1_2.dmg").c_str());
    WriteFile("Downloads/kelvanor-mac-zz9_9.dmg", "");
    m_settings->stickAffId();
    g_Settings.GetAffIDAndUserID(affId, userId);
    EXPECT_EQ(affId, CStringW(u"ab1_2"));
    m_settings->setNoAffId(true);
    m_settings->stickAffId();
    m_settings->setNoAffId(false);
    g_Settings.GetAffIDAndUserID(affId, userId);
    EXPECT_EQ(affId, CStringW(u"zz9_9"));
}

TEST_F(MacSettingsObjectTest, OnlineAccountCredentialsRoundTripUnderTheMasterPassword)
{
    CStringW login = u"x", password = u"x", error = u"x";
    EXPECT_FALSE(QVMacSettings::QVOAccountWithMasterPassword(u"Alpha-pass-1", &login, &password, &error));
    EXPECT_EQ(login, CStringW());
    EXPECT_FALSE(error.IsEmpty()) << "no account item yet";

    m_settings->ensureUptodate(false);
    ASSERT_TRUE(QVMacSettings::setQVOAccountWithMasterPassword(u"Alpha-pass-1", u"alice@example.com", u"S\u00fc\u00df"));
    EXPECT_TRUE(m_settings->ensureUptodate(false)) << "already refreshed after telling the other programs";
    EXPECT_TRUE(g_Settings.HaveSyncSettings());
    ASSERT_TRUE(QVMacSettings::QVOAccountWithMasterPassword(u"Alpha-pass-1", &login, &password, &error))
        << testing::PrintToString(error);
    EXPECT_EQ(login, CStringW(u"alice@example.com"));
    EXPECT_EQ(password, CStringW(u"S\u00fc\u00df"));
    EXPECT_TRUE(QVMacSettings::QVOAccountWithMasterPassword(u"Alpha-pass-1", nullptr, nullptr, nullptr));
    // After a log-off only the master password opens it.
    m_settings->logoffKelvanor();
    EXPECT_FALSE(QVMacSettings::QVOAccountWithMasterPassword(u"Wrong-pass", &login, &password, &error))
        << "a locked item is no empty password";
    EXPECT_EQ(password, CStringW());
    EXPECT_EQ(error, CStringW(u"The password does not open the Kelvanor Online Account login"));
    EXPECT_TRUE(QVMacSettings::QVOAccountWithMasterPassword(u"Alpha-pass-1", &login, &password, &error));

    // An account item without a password field.
    CPasscard bare;
    bare.m_sMatchURL = u"https://example.com/";
    bare.AddField(u"username", CStringW(), CStringW(), 0, u"bob", QvFieldText, 0);
    CStringW err;
    ASSERT_TRUE(bare.StorePasscard(XwPathUtf8ToUnicode(ItemFile("Kelvanor Online Account").c_str()), 0, err));
    Refresh();
    EXPECT_FALSE(QVMacSettings::QVOAccountWithMasterPassword(CStringW(), &login, &password, &error));
    EXPECT_EQ(error, CStringW(u"Unable to parse Kelvanor Online Account login info"));

    ASSERT_TRUE(QVMacSettings::resetQVOAccount());
    EXPECT_FALSE(g_Settings.HaveSyncSettings());
}

TEST_F(MacSettingsObjectTest, OnlineAccountIsReprotectedWithANewMasterPassword)
{
    EXPECT_FALSE(QvProtectQVOWithNewMasterPassword(u"New-pass-2")) << "no account item";
    ASSERT_TRUE(QVMacSettings::setQVOAccountWithMasterPassword(CStringW(), u"carol", u"pw"));
    EXPECT_FALSE(QvProtectQVOWithNewMasterPassword(CStringW()));
    ASSERT_TRUE(QvProtectQVOWithNewMasterPassword(u"New-pass-2"));

    CPasscard stored;
    CStringW err;
    const CStringW path = XwPathUtf8ToUnicode(ItemFile("Kelvanor Online Account").c_str());
    EXPECT_FALSE(stored.Load(path, 1, 0, u"Old-pass", CStringW(), CStringW(), err) && stored.m_bDecryptedOK);
    ASSERT_TRUE(stored.Load(path, 1, 0, u"New-pass-2", CStringW(), CStringW(), err)) << testing::PrintToString(err);
    EXPECT_TRUE(stored.m_bDecryptedOK);
    CStringW login;
    EXPECT_TRUE(stored.Filling(u"username", 0, QvFieldText, login));
    EXPECT_EQ(login, CStringW(u"carol"));
    EXPECT_FALSE(stored.GetHash().IsEmpty()) << "still a set-up account";

    // Protected with a password the session does not hold: left alone.
    m_settings->logoffKelvanor();
    EXPECT_FALSE(QvProtectQVOWithNewMasterPassword(u"Third-pass-3"));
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
