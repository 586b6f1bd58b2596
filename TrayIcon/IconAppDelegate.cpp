#include "IconAppDelegate.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "PasswordRequestController.h"
#include "QVConflictSolver.h"
#include "QVExternalAppController.h"
#include "QVInitialScreen.h"
#include "QVMacOptions.h"
#include "MacResources.h"
#include "ui/ShortcutRecorder.h"
#include "QVPasscardsMenu.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvAgentInstall.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "UpdateChecker.h"
#include "MacResourceManager.h"
#include "MacUserDefaults.h"
#include "process/Spawn.h"
#include "ui/HotKey.h"
#include "process/TerminalInput.h"
#include "runloop/TerminationSignals.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

constexpr const char* kTrayIconService = "Kelvanor_TrayIcon";

platform::RunLoop& TrayMainLoop()
{
    platform::RunLoop* main = platform::RunLoop::Main();
    return main != nullptr ? *main : platform::RunLoop::Current();
}

} // namespace

TrayCommandLine QvParseTrayCommandLine(const std::vector<std::string>& args)
{
    TrayCommandLine cl;
    if (args.size() >= 3 && args[1].compare(0, 9, "--syncQVO") == 0) {
        cl.batch = true;
        cl.overrideLocks = args[1] == "--syncQVOovrLocks";
        cl.login = args[2];
    }
    return cl;
}

IconAppDelegate::IconAppDelegate(std::vector<std::string> args) : m_args(std::move(args)) {}

IconAppDelegate::~IconAppDelegate()
{
    applicationWillTerminate();
}

bool IconAppDelegate::isAppRunning()
{
    if (m_trayIconConnection.IsHeld())
        return false;
    int e = 0;
    return !m_trayIconConnection.Register(kTrayIconService, e);
}

void IconAppDelegate::applySyncSettingsWithForceSync(bool force)
{
    QVSyncTimerController& controller = QVSyncTimerController::getInstance();
    if (!g_Settings.HaveSyncSettings()) {
        controller.stopRepeatingTimer();
        return;
    }
    controller.startRepeatingTimerWithFirstTimeInterval(force ? QVSyncTimerController::kForcedInterval
                                                              : QVSyncTimerController::kFirstInterval);
}

int IconAppDelegate::applicationDidFinishLaunching()
{
    m_uninstallChecker = 0;
    const TrayCommandLine cl = QvParseTrayCommandLine(m_args);
    if (isAppRunning() && !cl.batch)
        return 0;
    QVMacSettings::sharedInstance().ensureUptodate(false);
    if (cl.batch)
        return runBatch(cl);

    const double thickness = platform::ui::StatusBar::System().Thickness();
    m_statusItem = platform::ui::StatusBar::System().StatusItemWithLength(thickness);
    m_view = std::make_unique<QVTrayView>(platform::ui::Rect(0, 0, thickness, thickness),
                                          QVSyncTimerController::getInstance(), viewServices());
    m_view->attach(m_statusItem);
    applySyncSettingsWithForceSync(false);

    QVNotification& hub = QVNotification::SharedInstance();
    hub.SubscribeToForceQuitNotification();
    hub.SubscribeToSyncNotifications();
    hub.SubscribeToTrayIconNotifications();
    hub.AddListener(m_view.get(), kQVSettingsChanged);
    hub.AddListener(m_view.get(), kQVStartSync);
    m_forceQuitObserver = hub.AddObserver(kQVTrayIconNotifications, kQVTrayIconForceQuit,
                                          [](const QVDistributedNotification&) { QvTerminateApplication(); });
    UpdateChecker::sharedChecker();
    m_checkUpdateObserver = hub.AddObserver(kQVCommonNotifications, kQVCheckUpdate,
                                            [](const QVDistributedNotification&) { checkUpdate(); });
    m_showPreferencesObserver =
        hub.AddObserver(kQVCommonNotifications, kQVShowPreferences, [this](const QVDistributedNotification& n) {
            int tab = 0;
            if (auto it = n.userInfo.find(kQVTabNumberKey); it != n.userInfo.end()) {
                if (const auto* u = std::get_if<std::uint64_t>(&it->second))
                    tab = static_cast<int>(*u);
                else if (const auto* i = std::get_if<std::int64_t>(&it->second))
                    tab = static_cast<int>(*i);
            }
            showPreferences(tab);
        });
    QVMacOptions::setMenuHotKeyHook([this] { setupMenuHotKey(); });
    // The Sync pane's "create an account" opens the first-run screen on its
    // account page, modal over the options window.
    QVMacOptions::setCreateAccountHook([](platform::ui::Window* parent) {
        return QVInitialScreen::DoModalSelectPage(kQVInitialPageOnline, parent, nullptr);
    });
    platform::ui::ShortcutRecorder::SetLocalizer([](const std::string& english) {
        const platform::PlatformStringRef text =
            QVShortcutRecorderLocalizeString(platform::PlatformString::WithUtf8String(english.c_str()));
        return text ? std::string(text->Utf8String()) : std::string();
    });
    setupMenuHotKey();
    // Marking the folder set up saves the item cache and makes every program
    // read the folder again: done once, not at every start.
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    if (!settings.isKelvanorTuned() && !settings.isEmptyData())
        settings.setKelvanorTuned(true);
    m_uninstallChecker = TrayMainLoop().AddTimer(
        std::chrono::seconds(3), [this] { uninstallCheckerTimer(); }, std::chrono::seconds(3));
    return -1;
}

int IconAppDelegate::runBatch(const TrayCommandLine& cl)
{
    // The secrets come on standard input, never in the argument list.
    std::string password, otp;
    platform::ReadInputLine("Password: ", true, password);
    platform::ReadInputLine("One-time code (empty when none): ", true, otp);
    // From here a termination signal waits for the run's end (its worker
    // cannot be stopped half-way, and the run's flags stay as the worker
    // leaves them) and makes the run count as failed.
    std::string signalError;
    const bool signalsCaught = platform::CatchTerminationSignals(signalError);
    if (!signalsCaught)
        ZotTraceW(u"Tray: %s\n", QvUtf8ToUnicode(signalError.c_str()).GetString());
    const bool ok = QVSyncTimerController::getInstance().runSyncBatchModeWithLogin(
        QvUtf8ToUnicode(cl.login.c_str()), QvUtf8ToUnicode(password.c_str()), QvUtf8ToUnicode(otp.c_str()),
        cl.overrideLocks);
    // What is still waiting (the completion notification) goes out first.
    platform::RunLoop& loop = TrayMainLoop();
    const auto until = loop.GetClock().Now() + std::chrono::seconds(1);
    while (loop.GetClock().Now() < until &&
           loop.RunInMode(platform::kDefaultMode, until, true) == platform::RunLoop::RunResult::Handled) {
    }
    const uint32_t status = QVSyncTimerController::getInstance().syncStatus();
    const int signal = platform::TerminationSignalReceived();
    if (signalsCaught)
        platform::ReleaseTerminationSignals();
    if (signal != 0) {
        std::fprintf(stderr, "Synchronization ended by signal %d (status %u)\n", signal, status);
        return 1;
    }
    std::fprintf(stderr, "%s (status %u)\n", ok ? "Synchronization finished" : "Synchronization failed", status);
    return ok ? 0 : 1;
}

TrayViewServices IconAppDelegate::viewServices()
{
    TrayViewServices s;
    s.syncSettings = [] { return g_Settings.HaveSyncSettings(); };
    s.passwordHeld = [] { return QvHasCachedPasswords(); };
    s.masterPassword = [] { return g_pSharedData != nullptr ? g_pSharedData->GetMasterPassword() : CStringW(); };
    s.currentPassword = [] { return g_pSharedData != nullptr ? g_pSharedData->GetCurrentPassword() : CStringW(); };
    s.askPassword = [](unsigned mode, const CQvObjectName* item, const CStringW* message, CStringW& typed) {
        const CStringW alt = QVSyncTimerController::getInstance().altAuthChannel();
        return PasswordRequestController::doModalWithParent(nullptr, mode, item, typed, nullptr, message, false,
                                                            mode == 3 ? &alt : nullptr);
    };
    s.askYesNo = [](const CStringW& text) {
        return QvErrorBox(QVB_QUESTION, nullptr, text.GetString(), nullptr, QV_MB_YESNO) == QV_IDYES;
    };
    s.askRetry = [](const CStringW& text, const CStringW& title) {
        return QvErrorBox(QVB_ERROR, nullptr, text.GetString(), title.GetString(), QV_MB_RETRYCANCEL) ==
               QV_IDRETRY;
    };
    s.solveConflicts = [](int& choice) { return QVConflictSolver::doModal(&choice); };
    s.checkMasterPassword = [](const CStringW& p) { return static_cast<int>(g_Settings.IsThisMasterPassword(p)); };
    s.addCachedPassword = [](const CStringW& p) { g_Settings.AddCachedPassword(p); };
    s.notify = [this](const CStringW& message, const CStringW& title, bool reflect) {
        if (!m_notifier)
            m_notifier = std::make_unique<QVTrayNotifier>(TrayMainLoop(), [this] {
                if (m_view)
                    m_view->notificationClicked();
            });
        m_notifier->show(message, title, reflect);
    };
    s.applySyncSettingsForced = [] { applySyncSettingsWithForceSync(true); };
    s.showOptions = [this](int page) {
        if (QVMacOptions::isModalRunning())
            return false;
        showPreferences(page);
        return true;
    };
    s.optionsShowing = [] { return QVMacOptions::isModalRunning(); };
    s.loginMenu = [](std::shared_ptr<platform::ui::Menu> commands, platform::ui::Responder* delegate) {
        QVPasscardsMenu::menuWithCommands(std::move(commands), delegate);
    };
    s.loadLocalization = [](bool force) { return QVMacSettings::sharedInstance().loadLocalizationStrings(force); };
    s.announceSettingsChanged = [](const std::string& reason) {
        QVNotification::SharedInstance().NotifySettingsChanged(reason);
    };
    s.protectedDataExists = [] { return g_Settings.DoesProtectedDataExist(); };
    s.runCommand = [](const std::string& command) {
        if (command == "editor")
            launchEditor();
        else if (command == "about")
            about();
        else if (command == "start") {
            CStringW error;
            QVMacSettings::openStartPage(error);
        } else if (command == "logoff")
            QVMacSettings::sharedInstance().logoffKelvanor();
        else if (command == "quit")
            QvTerminateApplication();
    };
    return s;
}

void IconAppDelegate::launchEditor()
{
    auto controller = QVExternalAppController::Create();
    controller->SetAppName(kQVEditor);
    controller->SetAppPath(QVMacSettings::editorPath());
    // Started when it does not run; once it has announced itself (at once when it runs) it is asked to bring
    // its window forward, which is what launching a running program does on the desktop.
    controller->SetNotificationName(kQVActivateApp);
    controller->SetNotificationType(kQVEditor);
    controller->SendNotification();
}

void IconAppDelegate::about()
{
    ZotTermErr err;
    CStringW errText;
    if (!QVAboutController::doModal(err, errText))
        ZotTraceW(u"Tray: no about panel: %s\n", errText.GetString());
}

long IconAppDelegate::showPreferences(int tab)
{
    if (platform::ui::App().ModalWindow() != nullptr) {
        platform::ui::App().Activate(true);
        return 0;
    }
    // The click that closed the window must not open it again.
    const platform::ui::Event* event = platform::ui::App().CurrentEvent();
    const double now = std::chrono::duration<double>(TrayMainLoop().GetClock().Now().time_since_epoch()).count();
    if ((event != nullptr ? event->timestamp : now) <= m_suppressTimestamp)
        return 0;
    const long result = QVMacOptions::showModal(tab, false);
    m_suppressTimestamp = std::chrono::duration<double>(TrayMainLoop().GetClock().Now().time_since_epoch()).count();
    return result;
}

void IconAppDelegate::checkUpdate()
{
    auto checker = UpdateChecker::sharedChecker();
    CStringW error;
    if (!checker || checker->checkNewVersionAsync(false, error))
        return; // the checker reports a new version itself
    if (!error.IsEmpty()) {
        QvErrorBox(QVB_INFO, nullptr, CLocalizedString(1786, error).GetString());
        return;
    }
    QvErrorBox(QVB_INFO, nullptr, CLocalizedString(1785, QvUtf8ToUnicode(QVMacSettings::qvVersion().c_str())).GetString(),
               nullptr, QV_MB_OK | QV_MB_ICONINFORMATION);
    const platform::ui::Event* event = platform::ui::Application::Shared().CurrentEvent();
    if (event != nullptr && (event->modifierFlags & platform::ui::kCommandKeyMask) != 0 &&
        !checker->updateNowWithError(error))
        QvErrorBox(QVB_INFO, nullptr, CLocalizedString(1786, error).GetString());
}

void IconAppDelegate::setupMenuHotKey()
{
    if (m_menuHotKey != 0)
        platform::ui::UnregisterHotKey(m_menuHotKey);
    m_menuHotKey = 0;
    CMacUserDefaults defaults(kQvTrayDefaultsId);
    ZotTermErr err;
    CStringW errText;
    defaults.Load(err, errText); // a missing or damaged file reads as no hot key
    std::int64_t code = -1, flags = 0;
    if (!QVMacSettings::menuShortcutCode(defaults, code, flags) || code < 0 || code > 0xFFFF)
        return;
    // The stored flags are the layer's own modifier bits; a key another
    // program holds leaves the program without a hot key, silently.
    std::string error;
    m_menuHotKey = platform::ui::RegisterHotKey(
        static_cast<unsigned short>(code),
        static_cast<platform::ui::ModifierFlags>(flags) & platform::ui::kHotKeyModifierMask,
        [this] {
            if (m_view && !m_view->isMenuActive())
                m_view->mouseUp();
        },
        error);
}

void IconAppDelegate::uninstallCheckerTimer()
{
    // The installation links kelvanorPath to the main program. The link
    // resolving means the program is there; a link left pointing at nothing,
    // or a program that was there at an earlier check and is gone, means it
    // was removed. A program started where no installation ever was (from
    // the build folder) has nothing to remove.
    const std::string mainProgram = QVMacSettings::kelvanorPath();
    struct stat st{};
    if (stat(mainProgram.c_str(), &st) == 0) {
        m_mainProgramSeen = true;
        return;
    }
    const bool danglingLink = lstat(mainProgram.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!m_mainProgramSeen && !danglingLink)
        return;
    TrayMainLoop().CancelTimer(m_uninstallChecker);
    m_uninstallChecker = 0;
    // The browsers are left running. What the installation gave them here
    // (the native-messaging manifests, the extension's entry, the Firefox
    // connector's library) a browser reads when it connects or starts a
    // host; nothing of ours is loaded into a running browser that would
    // have to be unloaded first, so asking the user's browsers to quit
    // would only end their work.
    QvAgentInstall::uninstallSafariPlugin();
    QvAgentInstall::uninstallFirefoxPlugin();
    QvAgentInstall::uninstallChromePluginForBrowser(kQVChromeBundleId);
    QvAgentInstall::uninstallChromePluginForBrowser(kQVChromeCanaryBundleId);
    QvAgentInstall::unregisterChromeNMHost();
    QvAgentInstall::uninstallLinkToMainBundle();
    QvAgentInstall::uninstallPlacesItem();
    QvAgentInstall::uninstallPreferences();
    if (auto updater = UpdateChecker::sharedUpdater())
        updater->uninstallSync(true);
    QvAgentInstall::uninstallTrayIcon();
    QvTerminateApplication();
}

void IconAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_uninstallChecker != 0)
        TrayMainLoop().CancelTimer(m_uninstallChecker);
    m_uninstallChecker = 0;
    if (m_menuHotKey != 0)
        platform::ui::UnregisterHotKey(m_menuHotKey);
    m_menuHotKey = 0;
    if (m_checkUpdateObserver != 0)
        QVNotification::SharedInstance().RemoveObserver(m_checkUpdateObserver);
    m_checkUpdateObserver = 0;
    if (m_showPreferencesObserver != 0)
        QVNotification::SharedInstance().RemoveObserver(m_showPreferencesObserver);
    m_showPreferencesObserver = 0;
    QVMacOptions::setMenuHotKeyHook(nullptr);
    QVMacOptions::setCreateAccountHook(nullptr);
    if (m_forceQuitObserver != 0)
        QVNotification::SharedInstance().RemoveObserver(m_forceQuitObserver);
    m_forceQuitObserver = 0;
    if (!m_view && !m_trayIconConnection.IsHeld() && QvParseTrayCommandLine(m_args).batch == false)
        return; // a second instance: it touched nothing
    QvSetSyncBusy(0);
    if (m_view) {
        QVMacSettings::sharedInstance().settingsChanged();
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedSyncStatus);
        QVNotification::SharedInstance().RemoveListener(m_view.get(), kQVSettingsChanged);
        QVNotification::SharedInstance().RemoveListener(m_view.get(), kQVStartSync);
    }
    if (m_statusItem)
        platform::ui::StatusBar::System().RemoveStatusItem(m_statusItem.get());
    m_notifier.reset();
    m_view.reset();
    m_statusItem.reset();
    // The item leaves the desktop now, with its picture's folder: no loop turns after this.
    if (platform::ui::Application* app = platform::ui::Application::SharedIfExists())
        app->SyncDisplay();
}
