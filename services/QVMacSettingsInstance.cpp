// The settings object's life cycle, its refresh and the log-on state.

#include "QVMacSettings.h"

#include "FFIdentity.h"
#include "FFTemplate.h"
#include "MacLocalizations.h"
#include "MacResourceManager.h"
#include "MacResources.h"
#include "MacSettingsStore.h"
#include "MacSystemImageLoader.h"
#include "MacSharedMemory.h"
#include "MacUserDefaults.h"
#include "PasswordRequestController.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvAfx.h"
#include "QvHubConnection.h"
#include "QvPasscardIcon.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "QvUrlParts.h"
#include "process/Spawn.h"
#include "zot-fileinfo.h"
#include "zot-localize.h"
#include "zot-utf.h"
#include "zot-path.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-ui-command.h"
#include "zot-ui-image.h"

namespace {

// The data model takes a plain function as its log-off handler, so this one finds the object
// through sharedInstance().
void AutoLogoffFromDataModel()
{
    QVMacSettings::sharedInstance().performAutoLogoff();
}

} // namespace

QVMacSettings& QVMacSettings::sharedInstance()
{
    // A function-local static is made once, by the first caller, while any
    // other waits: creation is serialised.
    static QVMacSettings* instance = [] {
        // The object is never deleted, so callbacks and timers that reach it through
        // sharedInstance() stay valid until the process ends. Nothing that Initialise runs
        // directly may call sharedInstance(), because re-entering the initialisation of a
        // function-local static is undefined.
        auto* settings = new QVMacSettings();
        settings->Initialise();
        return settings;
    }();
    return *instance;
}

QVMacSettings::QVMacSettings() = default;

// The order matters: the data folder is set before anything looks in it, the data model starts
// before the first-run and password steps, and the timer comes last because it depends on the
// log-on state. A failing step is reported and the start goes on.
void QVMacSettings::Initialise()
{
    m_localTimeStamp = 0;
    CStringW errText;
    g_Settings.SetRootUserDataDir(QvGetRootUserDataDirectory(), errText);
    MacSharedMemory::sharedInstance().connectSharedData();
    CStringW registryError;
    if (!QvAddRegistryFileForKey(MacSettingsStoreFilePath(), u"", registryError))
        ZotTraceW(u"QMS: settings store: %s", registryError.GetString());

    CStringW warning;
    if (!QvInitInstance(false, errText, warning))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"QvInitInstance(0, sErr, sWarning)", 0);

    registerFirstRun();

    // The log-on survives a restart through the keychain copy.
    if (g_Settings.GetStoreMPInSystemProtectedStorage()) {
        CStringW password;
        // An empty copy is not tried. The test is for "not wrong", so any other answer about the
        // password lets the copy in.
        if (CQVSettings::LoadMPFromSystemProtectedStorage(password, errText) && !password.IsEmpty() &&
            g_Settings.IsThisMasterPassword(password) != eMasterPasswordWrong)
            g_pSharedData->SetMasterPassword(password);
    }

    QvConnectDataModelToHub();
    // These callbacks look the object up when they run, which must be after sharedInstance() has
    // finished creating it.
    QvHubServices().setupAutoLogoffTimer = [] { QVMacSettings::sharedInstance().setupAutoLogoffTimer(); };
    CQVSettings::SetAutoLogoffHandler(&AutoLogoffFromDataModel);
    QVNotification::SharedInstance().SubscribeToSettingsChanged();
    // The screen saver, a locked screen and a switch to another user end the log-on.
    platform::RunLoop& loop = platform::RunLoop::Main() != nullptr ? *platform::RunLoop::Main()
                                                                   : platform::RunLoop::Current();
    m_sessionMonitor.Start(loop, [](platform::SessionEvent event) {
        QVMacSettings& settings = QVMacSettings::sharedInstance();
        if (event == platform::SessionEvent::ScreenSaverStarted)
            settings.screenSaverStarted();
        else if (event == platform::SessionEvent::SessionLocked || event == platform::SessionEvent::UserSwitchedAway)
            settings.screenLocked();
    });
    setupAutoLogoffTimer();
    m_noAffId = false;
}

// The options file is the only sign of an earlier run. Failing to set the start at log-in is just
// traced, and the call still reports a first run.
bool QVMacSettings::registerFirstRun()
{
    if (ZotIsFile(ZotConcatFilePath(g_Settings.GetRootUserDataDir(), u"options.qvo")))
        return false;
    ZotTermErr err;
    CStringW errText;
    if (!setAutoStartEnabled(true, err, errText))
        ZotTraceW(u"QMS: cannot start the menu-bar application at log-in: %s", errText.GetString());
    g_Settings.SetAndSaveAutoUpdateWelcome(true);
    return true;
}

bool QVMacSettings::loadLocalizationStrings(bool force)
{
    const CStringW language = MacLanguagesSupport::getInstance().programLanguageForSystemLanguage();
    const bool changed = language != g_sLanguage;
    // The country follows the language choice even when loading the texts then fails.
    if (changed)
        m_sCurrentCountry = MacCurrentCountryName();
    // With force and an unchanged language the texts are loaded again, but the result is still
    // false; callers use true to announce a language change.
    if (!changed && !force)
        return false;
    CStringW errText;
    if (!QvLoadLocalizedStrings(language, MacGetResourcesFolder(), true, errText)) {
        ZotTraceW(u"QMS: cannot load the language %s: %s", language.GetString(), errText.GetString());
        return false;
    }
    // The new language is recorded only after its texts are loaded, so after a failure the next
    // call sees a change again and retries.
    g_sLanguage = language;
    g_sLangCode.SetFromLanguage(language);
    return changed;
}

bool QVMacSettings::openStartPage(CStringW& errText)
{
    std::string error;
    if (platform::OpenUrl(QvUnicodeToUtf8(g_Settings.GetStartPageUrl()).GetString(), error))
        return true;
    errText = u"Cannot open the start page: " + QvUtf8ToUnicode(error.c_str());
    return false;
}

void QVMacSettings::setImportWasDone(CMacUserDefaults& defaults)
{
    defaults.SetBool(u"ImportWasDone", true);
}

bool QVMacSettings::isImportWasDone(const CMacUserDefaults& defaults)
{
    // A record without the key counts as no import made.
    return defaults.GetBool(u"ImportWasDone", false);
}

// Activity is recorded before the refresh. The stamp kept here is the one that
// ensureUptodateGetTimeStamp hands out.
bool QVMacSettings::ensureUptodate(bool userActivity)
{
    if (userActivity)
        g_Settings.ResetInactivityTimer();
    return g_Settings.EnsureUptodate(&m_localTimeStamp);
}

bool QVMacSettings::ensureUptodateGetTimeStamp(std::uint32_t* stamp)
{
    if (stamp == nullptr)
        return false;
    // Asking for the stamp does not count as user activity, and the stamp is copied only after the
    // refresh, so the caller gets the current one.
    const bool upToDate = ensureUptodate(false);
    *stamp = m_localTimeStamp;
    return upToDate;
}

// A false result has two meanings: automatic log-off is off, or the state was not up to date. The
// inactivity check comes first so that the refresh sees whatever it did.
bool QVMacSettings::ensureUptodateAutoLogoff()
{
    if (!isAutoLogoffEnabled())
        return false;
    g_Settings.CheckInactivityTimer();
    return ensureUptodate(false);
}

void QVMacSettings::settingsChanged()
{
    g_Settings.SetKelvanorTimeStamp();
}

bool QVMacSettings::isMasterPasswordEntered() const
{
    if (!g_Settings.HasCachedPasswords())
        return false;
    return !g_pSharedData->GetMasterPassword().IsEmpty();
}

void QVMacSettings::logoffKelvanor()
{
    // The data model's log-off tells every program of the new log-on state.
    g_Settings.Logoff(1, 1);
    // The stamp is set after the log-off, so a program that refreshes because of it finds the
    // log-off already done.
    settingsChanged();
}

// The inactivity handler, the screen saver and the locked screen all log off through here.
void QVMacSettings::performAutoLogoff()
{
    logoffKelvanor();
}

// A stored keychain copy switches automatic log-off off whatever the time says: with a time of 10
// and the copy in use the answer is false. A time of 0 also means off.
bool QVMacSettings::isAutoLogoffEnabled() const
{
    if (g_Settings.GetStoreMPInSystemProtectedStorage())
        return false;
    return g_Settings.GetAutoForgetTime() > 0;
}

void QVMacSettings::setupAutoLogoffTimer()
{
    if (isAutoLogoffEnabled() && isMasterPasswordEntered()) {
        // A running timer is kept, so this may be called after any change of state; adding a
        // second would lose the first one's id, and it could no longer be cancelled.
        if (m_autoLogoffTimer != 0)
            return;
        // The loop is remembered because the timer must be cancelled on the loop that holds it,
        // and Current() may be a different one by then.
        m_timerLoop = platform::RunLoop::Main() != nullptr ? platform::RunLoop::Main() : &platform::RunLoop::Current();
        // A limit reached just after one check is noticed at the next, up to 20 seconds later.
        m_autoLogoffTimer = m_timerLoop->AddTimer(
            kAutoLogoffCheckInterval, [] { QVMacSettings::sharedInstance().checkAutoLogoff(); },
            kAutoLogoffCheckInterval);
        return;
    }
    // Id 0 means no timer; whenever the id is set, m_timerLoop is set too.
    if (m_autoLogoffTimer != 0)
        m_timerLoop->CancelTimer(m_autoLogoffTimer);
    m_autoLogoffTimer = 0;
}

void QVMacSettings::checkAutoLogoff()
{
    ensureUptodateAutoLogoff();
}

void QVMacSettings::screenSaverStarted()
{
    if (!g_Settings.GetStoreMPInSystemProtectedStorage() && g_Settings.GetAutoLogoffScreensaverStart2())
        performAutoLogoff();
}

// Also runs when the session switches to another user, under the same option.
void QVMacSettings::screenLocked()
{
    if (!g_Settings.GetStoreMPInSystemProtectedStorage() && g_Settings.GetAutoLogoffOnUserSwitch2())
        performAutoLogoff();
}

bool QVMacSettings::isKelvanorTuned() const
{
    return g_Settings.GetKelvanorTuned();
}

// The value is saved and stamped, then this process refreshes, and only then are listeners told,
// so they read the new state.
void QVMacSettings::setKelvanorTuned(bool tuned)
{
    g_Settings.SetAndSaveKelvanorTuned(tuned);
    settingsChanged();
    ensureUptodate(true);
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedInitialized);
}

bool QVMacSettings::isEmptyData()
{
    // The cheapest test first: a folder holding any item is not empty,
    // whatever the items are.
    if (g_Settings.GetCount(QVTYPE_NONE) != 0)
        return false;
    // The online account's login is looked up by its configured name; finding it is enough to call
    // the data not empty.
    const CQvObjectName account(g_Settings.GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    if (g_Settings.DoesFileExist(account))
        return false;
    return !g_Settings.DoesProtectedDataExist();
}

// The string table and its callback are in place before the first sharedInstance(), which starts
// the whole data model, so texts requested during that start can already be looked up.
void QvInitMacModule()
{
    QvInitModuleMin(nullptr, true);
    QvInitStringTable();
    QvSetStringIdToLocalizedCB(&QvStringIdToLocalizedCallback);
    if (QVMacSettings::sharedInstance().loadLocalizationStrings(true))
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedLocalizationChanged);
    // The toolkit's images come from the programs' resources folder, numbered
    // images through the image table, system images from the icon theme.
    CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
    resources->SetResourcesBundle(MacGetResourcesFolder());
    resources->SetImageIDTranslator(&MakeMacResource);
    CZotUIImage::SetLoadSysImageFn(&MacLoadSystemImage);
    ZotUIInstallImageHooks();
    // The data model takes numbered images from the resource manager's cache.
    QvSetIconImageLoader([](unsigned id) -> ZotNSImage {
        CZotUIImage* image = MacResourceManager::sharedInstance().getImage(id);
        return image != nullptr ? image->GetImage() : nullptr;
    });
    // Main-menu items tagged with a text id take their titles from the interface texts.
    CZotUICommandSet::UISetMenuTextLookup(&MacGetLocalizedString);
    // The data model's password questions and message boxes are the
    // programs' prompts and alerts; a service installed before (a test's)
    // stays.
    static CQvPasswordPromptService prompts;
    // Setting the service returns the earlier one, so ours goes in first and a foreign one is put
    // back. On a repeated call the earlier one is ours and stays. The prompts object is static
    // because it must outlive this function.
    if (IQvPromptService* before = QvSetPromptService(&prompts); before != nullptr && before != &prompts)
        QvSetPromptService(before);
}

CStringW QvMakePasscardNameFromUrl(const CStringW& address)
{
    return QvDomainFromUrl(address, false, true, true, true);
}

// Cuts at the earliest of the four separators: "Shop, Inc. - Home" has the comma at 4 and gives
// "Shop". Titles without a usable separator are shortened by length instead.
CStringW QvMakePasscardNameFromTitle(const CStringW& title)
{
    CStringW text = title;
    text.Trim();
    int separator = -1;
    for (const char16_t c : {u'.', u',', u':', u'-'}) {
        const int at = text.Find(c);
        if (at >= 0 && (separator < 0 || at < separator))
            separator = at;
    }
    // A separator at 0 would leave an empty name, so ".NET guide" goes on to the length rules and
    // is returned whole.
    if (separator >= 1)
        return text.Left(separator);
    // Up to 40 characters are kept as they are; an empty title returns empty here.
    if (text.GetLength() < 41)
        return text;
    // Longer titles end at the first space from index 20 on, so the last word kept is whole and
    // the name has at least 20 characters.
    const int late = text.Find(u' ', 20);
    if (late >= 0)
        return text.Left(late);
    // Here any space lies before index 20, with one very long word behind it; "My" followed by 50
    // unbroken letters gives "My". With no space at all the first 20 characters are taken.
    const int first = text.Find(u' ');
    if (first >= 1)
        return text.Left(first);
    return text.Left(20);
}
