#pragma once
// The hub of the notifications between the programs: the one object of a
// process that subscribes to them on the per-user bus, posts them, and fans
// the received ones out to local listeners. It holds the whole vocabulary of
// the exchange: names, objects, user-information keys and the reasons of a
// settings change.
//
// Notifications arrive on the hub's run loop (the program's main loop) in
// the common modes, so they are also handled inside modal loops. A post
// reaches the other programs at their next run-loop turn, and this process's
// own observers at its next turn, as every observer of the user sees it.
// Only peers of the same user are heard: the bus drops every other sender.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QVNotificationMessage.h"
#include "bus/DistributedBus.h"
#include "runloop/RunLoop.h"

namespace platform::ui {
class Window;
}

// ---- names and objects ---------------------------------------------------------------

inline constexpr const char* kQVIamAlive = "QV_Iam_Alive";
inline constexpr const char* kQVBroadcast = "QV_Broadcast";
inline constexpr const char* kQVSelectObject = "QV_SelectObject";
/** Asks the running program named by the object (kQVEditor) to bring its window to the front, as
 *  starting a program that runs already does on a desktop. */
inline constexpr const char* kQVActivateApp = "QV_ActivateApp";
inline constexpr const char* kQVCommonNotifications = "QVCommonNotifications";
inline constexpr const char* kQVTrayIconNotifications = "QVTrayIconNotifications";

inline constexpr const char* kQVBrowserPlugin = "QV_BrowserPlugin";
inline constexpr const char* kQVTrayIcon = "QV_TrayIcon";
inline constexpr const char* kQVEditor = "QV_Editor";
inline constexpr const char* kQVObjectName = "QVObjectName";
inline constexpr const char* kQVSearchObject = "QVSearchObject";
inline constexpr const char* kQVSimpleUrlObject = "QVSimpleUrlObject";
inline constexpr const char* kQVSettingsChanged = "QVSettingsChanged";
inline constexpr const char* kQVForceQuit = "QVForceQuit";
inline constexpr const char* kQVStartSync = "QVStartSync";
inline constexpr const char* QVCommon_SyncComplete = "QVSyncComplete";
inline constexpr const char* QVCommon_SyncProgress = "QVSyncProgress";
inline constexpr const char* kQVShowPreferences = "QVShowPreferences";
inline constexpr const char* kQVCheckUpdate = "QVCheckUpdate";
inline constexpr const char* kQVTrayIconForceQuit = "QVTrayIcon_ForceQuit";

// ---- user-information keys ---------------------------------------------------------------

inline constexpr const char* kQVBundleIdKey = "QV_BundleId";
inline constexpr const char* kQVBrowserPluginKey = "QV_BrowserPlugin";
inline constexpr const char* kQVExtensionReadyKey = "QV_ExtensionReady";
inline constexpr const char* kQVOpenNewWindowKey = "QVRunObject_OpenNewWindow";
inline constexpr const char* kQVObjectFullNameKey = "QVObjectName_FullName";
inline constexpr const char* kQVObjectTypeKey = "QVObjectName_Type";
inline constexpr const char* kQVObjectModeKey = "QVObjectName_Mode";
inline constexpr const char* kQVObjectGoFillKey = "QVObjectName_GoFill";
inline constexpr const char* kQVObjectSubmitKey = "QVObjectName_Submit";
inline constexpr const char* kQVObjectCreateKey = "QVObjectName_Create";
inline constexpr const char* kQVSearchUrlKey = "QVSearchObject_URL";
inline constexpr const char* kQVSimpleUrlKey = "QVSimpleUrlObject_URL";
inline constexpr const char* kQVReasonKey = "reason";
inline constexpr const char* kQVByUserKey = "byUser";
inline constexpr const char* kQVResultKey = "result";
inline constexpr const char* kQVErrorKey = "error";
inline constexpr const char* kQVLocalChangedKey = "localChanged";
inline constexpr const char* kQVRemoteChangedKey = "remoteChanged";
inline constexpr const char* kQVProgressKey = "progress";
inline constexpr const char* kQVTabNumberKey = "tabNumber";

// ---- reasons of a settings change -----------------------------------------------------------

inline constexpr const char* kQVSettingsChangedGeneralSettings = "QVSettingsChanged_GeneralSettings";
inline constexpr const char* kQVSettingsChangedSecuritySettings = "QVSettingsChanged_SecuritySettings";
inline constexpr const char* kQVSettingsChangedSyncCredentials = "QVSettingsChanged_SyncCredentials";
inline constexpr const char* kQVSettingsChangedSyncStatus = "QVSettingsChanged_SyncStatus";
inline constexpr const char* kQVSettingsChangedLogonStatus = "QVSettingsChanged_LogonStatus";
inline constexpr const char* kQVSettingsChangedFileAdded = "QVSettingsChangedReason_FileAdded";
inline constexpr const char* kQVSettingsChangedFolderAdded = "QVSettingsChangedReason_FolderAdded";
inline constexpr const char* kQVSettingsChangedItemChanged = "QVSettingsChangedReason_ItemChanged";
inline constexpr const char* kQVSettingsChangedFileDeleted = "QVSettingsChangedReason_FileDeleted";
inline constexpr const char* kQVSettingsChangedFolderDeleted = "QVSettingsChangedReason_FolderDeleted";
inline constexpr const char* kQVSettingsChangedLocalizationChanged = "QVSettingsChangedReason_LocalizationChanged";
inline constexpr const char* kQVSettingsChangedInitialized = "QVSettingsChangedReason_Initialized";

// ---- bundle identifiers ------------------------------------------------------------------------

inline constexpr const char* kQVSafariBundleId = "com.apple.Safari";
inline constexpr const char* kQVFirefoxBundleId = "org.mozilla.Firefox";
inline constexpr const char* kQVFirefoxAuroraBundleId = "org.mozilla.aurora";
inline constexpr const char* kQVChromeBundleId = "com.google.Chrome";
inline constexpr const char* kQVChromeCanaryBundleId = "com.google.Chrome.canary";
inline constexpr const char* kQVChromeHostBundleId = "com.tandrel.qv-chrome-nm-host";
inline constexpr const char* kQVEditorBundleId = "com.tandrelsystems.kelvanor";
inline constexpr const char* kQVTrayIconBundleId = "com.TandrelSystems.KelvanorIcon";

// ---- lock tokens ----------------------------------------------------------------------------------

inline constexpr const char* kQVLockUntilEmptyPageCreated = "QVLockUntilEmptyPageCreated";
inline constexpr const char* kQVLockUntilWindowCreated = "QVLockUntilWindowCreated";
inline constexpr const char* kQVLockUntilKelvanorInited = "QVLockUntilKelvanorInited";
inline constexpr const char* kQVLockInitChromeEmbed = "initQvChromeEmbed";

/** Case-insensitive (ASCII) equality of two identifiers. */
bool QvSameId(const std::string& a, const std::string& b);

/** An item as the notifications name it: path, type and mode. */
struct QVItemName
{
    std::string fullName;
    std::int32_t type = 0;
    std::int32_t mode = 0;
};

/** Local listeners of the hub; every operation is optional. */
class QVNotificationDelegate
{
public:
    virtual ~QVNotificationDelegate() = default;
    virtual void SettingsChanged(const std::string& /*reason*/) {}
    virtual void StartSync(bool /*byUser*/) {}
    virtual void SyncComplete(int /*result*/, const std::string& /*error*/, std::uint64_t /*local*/,
                              std::uint64_t /*remote*/, const QVUserInfo& /*extra*/)
    {
    }
    virtual void SyncProgress(double /*fraction*/) {}
    virtual void SelectObject(const QVItemName& /*name*/, bool /*create*/) {}
};

// ---- what later layers give the hub ------------------------------------------------------------

/** The browser-embedding object of a connector. */
class QVBrowserEmbed
{
public:
    virtual ~QVBrowserEmbed() = default;
    virtual bool IsInitialized() const = 0;
    /** The window of the last active native toolbar, or null. */
    virtual platform::ui::Window* LastActiveToolbarWindow() const = 0;
};

/** The connector's embed object; null in the two applications. */
QVBrowserEmbed* QvBrowserEmbedProxy();
/** Set by a connector when it makes its embed object (null when it goes). */
void QvSetBrowserEmbedProxy(QVBrowserEmbed* embed);

/** An item node of the window side, able to run its item in a browser window. */
class QVItemNode
{
public:
    virtual ~QVItemNode() = default;
    virtual void RunIdentitiesInWindow(platform::ui::Window* window, bool fillNonEmptyFields,
                                       const std::vector<int>* fillingInstances) = 0;
    virtual void RunPasscardInWindow(platform::ui::Window* window, bool goFill, bool submit, bool newWindow) = 0;
};

/** The window side of a connector: item nodes and opening addresses. */
class QVWindowSide
{
public:
    virtual ~QVWindowSide() = default;
    /** @return null when no such item exists */
    virtual std::unique_ptr<QVItemNode> MakeItemNode(const QVItemName& name) = 0;
    virtual void OpenUrlInWebBrowser(const std::string& url, platform::ui::Window* window, bool newTab) = 0;
};

/** Installs the window side (not owned; null: none). */
void QvSetWindowSide(QVWindowSide* side);

/**
 * The programs and browsers of the machine: which Linux program each bundle
 * identifier means, where the system's own programs are, and whether they run.
 */
class QVProgramDirectory
{
public:
    virtual ~QVProgramDirectory() = default;
    /** The argument vector that starts the browser; empty when it is not installed. */
    virtual std::vector<std::string> BrowserCommand(const std::string& bundleId) const = 0;
    /** The bundle identifier of the program at an executable path; empty when none. */
    virtual std::string BundleIdForExecutable(const std::string& executable) const = 0;
    /** Whether a program of that bundle identifier runs for this user. */
    virtual bool IsBundleRunning(const std::string& bundleId) const = 0;
    /** The browser's name for people; empty when the identifier names no known browser. */
    virtual std::string BrowserName(const std::string& bundleId) const = 0;
    /** Where the menu-bar application is installed. */
    virtual std::string TrayAppPath() const = 0;
    /** The named service a system program of that announcement name holds while it
     *  runs ("Kelvanor_TrayIcon", "Kelvanor_Editor"); empty for others. */
    virtual std::string ServiceNameForApp(const std::string& appName) const;
};

/** The named service of a system program by its announcement name; empty for others. */
std::string QvServiceNameForApp(const std::string& appName);

/** Installs the directory (not owned; null: the browser table of this system). */
void QvSetProgramDirectory(const QVProgramDirectory* directory);
const QVProgramDirectory* QvProgramDirectory();

/**
 * What the hub asks of the data model, the settings object and the
 * application; each may be left empty (then nothing is done, an option
 * reads as off, and terminating asks the UI layer's application).
 */
struct QVHubServices
{
    std::function<void()> ensureUptodate;
    std::function<bool()> toolbarOpensNewWindow;
    std::function<void()> setupAutoLogoffTimer;
    /** A message box of the level, without parent window. */
    std::function<void(int level, const std::string& title, const std::string& text)> errorBox;
    std::function<void()> terminate;
};

/** The process's services of the hub, set at program start. */
QVHubServices& QvHubServices();

/** Ends the application through the installed service, else the UI layer. */
void QvTerminateApplication();

/** This program's bundle identifier (set once at start). */
void QvSetBundleIdentifier(const std::string& bundleId);
std::string QvBundleIdentifier();

/**
 * The bundle identifier of the browser that hosts this program: this
 * program's own, except in the Chrome connector, where it is the parent
 * process's program as the directory knows it, else Chrome or Canary when
 * one of them runs, else Chrome.
 */
std::string QvBrowserBundleId();

class QVNotification
{
public:
    using Handler = std::function<void(const QVDistributedNotification&)>;
    /** An operation the hub can hold back; its argument may be null. */
    using Operation = void (QVNotification::*)(const QVDistributedNotification*);

    /** The process's hub over the per-user bus, on the main run loop (or the
     *  calling thread's when none is set), made on first use. */
    static QVNotification& SharedInstance();
    /** Makes SharedInstance answer hub instead (null restores the process's own).
     *  For tests, which keep a bus in a private folder each. */
    static void SetSharedInstanceForTest(QVNotification* hub);

    /** A hub over bus, whose descriptor becomes a source of loop in the common modes. */
    QVNotification(std::shared_ptr<platform::NotificationBus> bus, platform::RunLoop& loop);
    ~QVNotification();
    QVNotification(const QVNotification&) = delete;
    QVNotification& operator=(const QVNotification&) = delete;

    platform::RunLoop& Loop() const { return m_loop; }

    // ---- observing and posting ----

    /** Observes (name, object); an empty object observes every object. @return a token, never 0 */
    int AddObserver(const std::string& name, const std::string& object, Handler handler);
    void RemoveObserver(int token);
    /** Posts to every peer of the user and, at the next loop turn, to this hub's own observers.
     *  @return false when the bus refused it */
    bool Post(const QVDistributedNotification& notification);

    // ---- subscriptions ----

    void SubscribeToBrowserNotifications();
    void SubscribeToTrayIconNotifications();
    void SubscribeToEditorNotifications();
    void SubscribeToSettingsChanged();
    void SubscribeToForceQuitNotification();
    void SubscribeToSyncNotifications();
    void SubscribeToSyncCompleteNotification();
    void UnsubscribeFromNotifications();

    bool ReflectOnForceQuit() const { return m_reflectOnForceQuit; }
    void SetReflectOnForceQuit(bool reflect) { m_reflectOnForceQuit = reflect; }

    // ---- local listeners ----

    /** Appends the listener to the event's list (twice added, twice called). Not owned. */
    void AddListener(QVNotificationDelegate* listener, const std::string& event);
    /** Removes every occurrence of the listener from the event's list. */
    void RemoveListener(QVNotificationDelegate* listener, const std::string& event);

    // ---- posting ----

    void NotifySettingsChanged(const std::string& reason);
    void NotifyForceQuit();
    void NotifyForceQuitWithBundleId(const std::string& bundleId);
    /** These three reach the menu-bar application through an external-application
     *  controller, which starts it first when it does not run. */
    void NotifySyncNow(bool byUser);
    void NotifyShowPreferences(std::uint64_t tabNumber);
    void NotifyCheckUpdate();
    /** Posts "result", "error", "localChanged" and "remoteChanged" over the extra entries. */
    void NotifySyncComplete(int result, const std::string& error, std::uint64_t local = 0,
                            std::uint64_t remote = 0, const QVUserInfo* extra = nullptr);
    void NotifySyncProgress(double progress);
    void PostBrowserAlive(const QVDistributedNotification* notification);
    void PostTrayIconAlive(const QVDistributedNotification* notification);
    void PostEditorAlive(const QVDistributedNotification* notification);

    // ---- the waiting operation ----

    /** Holds operation back with a copy of its argument; replaces (and reports) one already waiting. */
    void ScheduleSelector(Operation operation, const QVDistributedNotification* argument);
    /** Runs the waiting operation, if any, then forgets it. */
    void PostScheduled();
    void LockPostScheduled(const std::string& token);
    /** Releases the token; when no token is then held, runs the waiting operation. */
    void UnlockPostScheduled(const std::string& token);
    bool HasScheduled() const { return m_scheduled != nullptr; }
    bool IsLocked() const { return !m_locks.empty(); }

    // ---- queries ----

    /** The browser window in which to act, or null (may open a tab, window or page). */
    platform::ui::Window* GetApplicationWindow(const QVDistributedNotification* notification);
    /** Whether the notification addresses this program. */
    bool ShouldHandleNotification(const QVDistributedNotification* notification) const;

    // ---- handlers of received notifications ----

    void SchedulePostBrowserAlive(const QVDistributedNotification* notification);
    void RunPasscard(const QVDistributedNotification* notification);
    void RunSearch(const QVDistributedNotification* notification);
    void RunUrl(const QVDistributedNotification* notification);
    void SettingsChangedHandler(const QVDistributedNotification* notification);
    void ForceQuit(const QVDistributedNotification* notification);
    void SyncCompleteHandler(const QVDistributedNotification* notification);
    void SyncProgressHandler(const QVDistributedNotification* notification);
    void StartSyncHandler(const QVDistributedNotification* notification);
    void SelectObjectHandler(const QVDistributedNotification* notification);

private:
    struct Observation
    {
        int token;
        std::string name;
        std::string object;
        std::shared_ptr<Handler> handler;
    };

    void Subscribe(const std::string& name, const std::string& object, Operation operation);
    void Deliver(const QVDistributedNotification& notification);
    void OpenAddress(const QVDistributedNotification* notification, const char* urlKey);
    void NotifyTrayIcon(const std::string& object, QVUserInfo info);
    std::vector<QVNotificationDelegate*> ListenersOf(const std::string& event) const;

    std::shared_ptr<platform::NotificationBus> m_bus;
    platform::RunLoop& m_loop;
    platform::SourceId m_source = 0;
    std::shared_ptr<bool> m_alive;
    std::vector<Observation> m_observations;
    std::map<std::string, int> m_busObservers; // one bus observer per name
    int m_nextToken = 1;
    std::vector<int> m_subscriptions;
    std::map<std::string, std::vector<QVNotificationDelegate*>> m_listeners;
    bool m_reflectOnForceQuit = false;
    Operation m_scheduled = nullptr;
    std::shared_ptr<QVDistributedNotification> m_scheduledObject;
    std::uint64_t m_scheduleGeneration = 0;
    std::set<std::string> m_locks;
};
