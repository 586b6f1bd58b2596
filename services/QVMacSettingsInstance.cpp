// The settings object's life cycle, its refresh and the log-on state.

#include "QVMacSettings.h"

#include "MacSharedMemory.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvHubConnection.h"
#include "QvSharedData.h"
#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-string-util.h"
#include "zot-trace.h"

namespace {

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
        auto* settings = new QVMacSettings();
        settings->Initialise();
        return settings;
    }();
    return *instance;
}

QVMacSettings::QVMacSettings() = default;

void QVMacSettings::Initialise()
{
    m_localTimeStamp = 0;
    CStringW errText;
    g_Settings.SetRootUserDataDir(QvGetRootUserDataDirectory(), errText);
    MacSharedMemory::sharedInstance().connectSharedData();

    CStringW warning;
    if (!QvInitInstance(false, errText, warning))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"QvInitInstance(0, sErr, sWarning)", 0);

    // First run: no options file in the data folder yet.
    if (!ZotIsFile(ZotConcatFilePath(g_Settings.GetRootUserDataDir(), u"options.qvo")))
        g_Settings.SetAndSaveAutoUpdateWelcome(true);

    // The log-on survives a restart through the keychain copy.
    if (g_Settings.GetStoreMPInSystemProtectedStorage()) {
        CStringW password;
        if (CQVSettings::LoadMPFromSystemProtectedStorage(password, errText) && !password.IsEmpty() &&
            g_Settings.IsThisMasterPassword(password) != eMasterPasswordWrong)
            g_pSharedData->SetMasterPassword(password);
    }

    QvConnectDataModelToHub();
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
    const bool upToDate = ensureUptodate(false);
    *stamp = m_localTimeStamp;
    return upToDate;
}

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
    settingsChanged();
}

void QVMacSettings::performAutoLogoff()
{
    logoffKelvanor();
}

bool QVMacSettings::isAutoLogoffEnabled() const
{
    if (g_Settings.GetStoreMPInSystemProtectedStorage())
        return false;
    return g_Settings.GetAutoForgetTime() > 0;
}

void QVMacSettings::setupAutoLogoffTimer()
{
    if (isAutoLogoffEnabled() && isMasterPasswordEntered()) {
        if (m_autoLogoffTimer != 0)
            return;
        m_timerLoop = platform::RunLoop::Main() != nullptr ? platform::RunLoop::Main() : &platform::RunLoop::Current();
        m_autoLogoffTimer = m_timerLoop->AddTimer(
            kAutoLogoffCheckInterval, [] { QVMacSettings::sharedInstance().checkAutoLogoff(); },
            kAutoLogoffCheckInterval);
        return;
    }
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

void QVMacSettings::screenLocked()
{
    if (!g_Settings.GetStoreMPInSystemProtectedStorage() && g_Settings.GetAutoLogoffOnUserSwitch2())
        performAutoLogoff();
}

bool QVMacSettings::isKelvanorTuned() const
{
    return g_Settings.GetKelvanorTuned();
}

void QVMacSettings::setKelvanorTuned(bool tuned)
{
    g_Settings.SetAndSaveKelvanorTuned(tuned);
    settingsChanged();
    ensureUptodate(true);
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedInitialized);
}

bool QVMacSettings::isEmptyData()
{
    if (g_Settings.DoesProtectedDataExist())
        return false;
    const CQvObjectName account(g_Settings.GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    if (g_Settings.DoesFileExist(account))
        return false;
    return g_Settings.GetCount(QVTYPE_NONE) == 0;
}

void QvInitMacModule()
{
    QVMacSettings::sharedInstance();
}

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
    if (separator >= 1)
        return text.Left(separator);
    if (text.GetLength() < 41)
        return text;
    const int late = text.Find(u' ', 20);
    if (late >= 0)
        return text.Left(late);
    const int first = text.Find(u' ');
    if (first >= 1)
        return text.Left(first);
    return text.Left(20);
}
