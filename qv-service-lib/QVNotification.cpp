#include "QVNotification.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <utility>

#include "MacUtil.h"
#include "QVBrowserTable.h"
#include "QVExternalAppController.h"
#include "bus/NamedService.h"
#include "process/Spawn.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Window.h"
#include "zot-trace.h"

namespace {

QVBrowserEmbed* g_embedProxy = nullptr;
QVWindowSide* g_windowSide = nullptr;
const QVProgramDirectory* g_directory = nullptr;

std::mutex& BundleIdMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& BundleIdStorage()
{
    static std::string id;
    return id;
}

bool IsFirefox(const std::string& id)
{
    return QvSameId(id, kQVFirefoxBundleId) || QvSameId(id, kQVFirefoxAuroraBundleId);
}

bool IsChromeHost(const std::string& id)
{
    return QvSameId(id, kQVChromeHostBundleId);
}

/** The executable of the parent process, as /proc shows it; empty when not ours to read. */
std::string ParentExecutable()
{
    const std::string link = "/proc/" + std::to_string(::getppid()) + "/exe";
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

bool IsWebAddress(const std::string& url)
{
    auto startsWith = [&](const char* prefix) {
        const std::string p(prefix);
        return url.size() > p.size() && QvSameId(url.substr(0, p.size()), p);
    };
    return startsWith("http://") || startsWith("https://");
}

QVItemName ItemNameOf(const QVUserInfo& info)
{
    QVItemName name;
    name.fullName = QvInfoString(info, kQVObjectFullNameKey);
    name.type = static_cast<std::int32_t>(QvInfoInt(info, kQVObjectTypeKey));
    name.mode = static_cast<std::int32_t>(QvInfoInt(info, kQVObjectModeKey));
    return name;
}

const QVUserInfo& InfoOf(const QVDistributedNotification* notification)
{
    static const QVUserInfo empty;
    return notification != nullptr ? notification->userInfo : empty;
}

} // namespace

bool QvSameId(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

QVBrowserEmbed* QvBrowserEmbedProxy()
{
    return g_embedProxy;
}

void QvSetBrowserEmbedProxy(QVBrowserEmbed* embed)
{
    g_embedProxy = embed;
}

void QvSetWindowSide(QVWindowSide* side)
{
    g_windowSide = side;
}

std::string QVProgramDirectory::ServiceNameForApp(const std::string& appName) const
{
    return QvServiceNameForApp(appName);
}

std::string QvServiceNameForApp(const std::string& appName)
{
    if (appName == kQVTrayIcon)
        return "Kelvanor_TrayIcon";
    if (appName == kQVEditor)
        return "Kelvanor_Editor";
    return {};
}

void QvSetProgramDirectory(const QVProgramDirectory* directory)
{
    g_directory = directory;
}

const QVProgramDirectory* QvProgramDirectory()
{
    return g_directory != nullptr ? g_directory : &QVBrowserTable::Shared();
}

QVHubServices& QvHubServices()
{
    static QVHubServices services;
    return services;
}

void QvTerminateApplication()
{
    if (QvHubServices().terminate)
        QvHubServices().terminate();
    else
        platform::ui::Application::Shared().Terminate();
}

void QvSetBundleIdentifier(const std::string& bundleId)
{
    std::lock_guard<std::mutex> lock(BundleIdMutex());
    BundleIdStorage() = bundleId;
}

std::string QvBundleIdentifier()
{
    std::lock_guard<std::mutex> lock(BundleIdMutex());
    return BundleIdStorage();
}

std::string QvBrowserBundleId()
{
    const std::string own = QvBundleIdentifier();
    if (!IsChromeHost(own))
        return own;
    const QVProgramDirectory* directory = QvProgramDirectory();
    if (directory == nullptr)
        return kQVChromeBundleId;
    const std::string parent = ParentExecutable();
    if (!parent.empty()) {
        std::string id = directory->BundleIdForExecutable(parent);
        if (!id.empty())
            return id;
    }
    if (directory->IsBundleRunning(kQVChromeBundleId))
        return kQVChromeBundleId;
    if (directory->IsBundleRunning(kQVChromeCanaryBundleId))
        return kQVChromeCanaryBundleId;
    return kQVChromeBundleId;
}

// ---- the hub ----------------------------------------------------------------------------------

namespace {
QVNotification* g_sharedForTest = nullptr;
}

void QVNotification::SetSharedInstanceForTest(QVNotification* hub)
{
    g_sharedForTest = hub;
}

QVNotification& QVNotification::SharedInstance()
{
    if (g_sharedForTest != nullptr)
        return *g_sharedForTest;
    // Made once and never destroyed: observers may run until the very end.
    // Only the bus is closed at exit, so its socket file does not stay behind.
    static QVNotification* hub = [] {
        auto bus = std::make_shared<platform::DistributedBus>();
        int errorNumber = 0;
        std::shared_ptr<platform::NotificationBus> used = bus;
        if (!bus->Open(errorNumber)) {
            ZotTraceW(u"QVN: the bus cannot be opened (errno %d); notifications stay in this process", errorNumber);
            used = std::make_shared<platform::InProcessBus>();
        }
        platform::RunLoop* loop = platform::RunLoop::Main();
        return new QVNotification(used, loop != nullptr ? *loop : platform::RunLoop::Current());
    }();
    static struct Closer
    {
        ~Closer()
        {
            if (auto* bus = dynamic_cast<platform::DistributedBus*>(hub->m_bus.get()))
                bus->Close();
        }
    } closer;
    return *hub;
}

QVNotification::QVNotification(std::shared_ptr<platform::NotificationBus> bus, platform::RunLoop& loop)
    : m_bus(std::move(bus)), m_loop(loop), m_alive(std::make_shared<bool>(true))
{
    if (m_bus->Descriptor() >= 0) {
        std::weak_ptr<platform::NotificationBus> weak = m_bus;
        m_source = m_loop.AddFdSource(
            m_bus->Descriptor(),
            [weak](int) {
                if (auto bus = weak.lock())
                    bus->Receive(std::chrono::milliseconds(0));
            },
            platform::ui::CommonModes());
    }
}

QVNotification::~QVNotification()
{
    // A command still waiting for its program's alive notice dies with the
    // hub: the controller would otherwise reach for it later, up to exit.
    QVExternalAppController::HubEnded(*this);
    *m_alive = false;
    if (m_source != 0)
        m_loop.RemoveFdSource(m_source);
    for (const auto& [name, token] : m_busObservers)
        m_bus->RemoveObserver(token);
}

int QVNotification::AddObserver(const std::string& name, const std::string& object, Handler handler)
{
    if (m_busObservers.count(name) == 0) {
        m_busObservers[name] = m_bus->AddObserver(name, [this](const platform::BusNotification& message) {
            QVDistributedNotification notification;
            if (!QvDecodeNotification(message, notification)) {
                ZotTraceW(u"QVN: malformed notification dropped");
                return;
            }
            Deliver(notification);
        });
    }
    const int token = m_nextToken++;
    m_observations.push_back({token, name, object, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void QVNotification::RemoveObserver(int token)
{
    auto it = std::find_if(m_observations.begin(), m_observations.end(),
                           [token](const Observation& o) { return o.token == token; });
    if (it == m_observations.end())
        return;
    const std::string name = it->name;
    m_observations.erase(it);
    const bool nameStillObserved = std::any_of(m_observations.begin(), m_observations.end(),
                                               [&](const Observation& o) { return o.name == name; });
    if (!nameStillObserved) {
        m_bus->RemoveObserver(m_busObservers[name]);
        m_busObservers.erase(name);
    }
}

void QVNotification::Deliver(const QVDistributedNotification& notification)
{
    // Handlers may add or remove observations: walk a snapshot, and skip one
    // removed meanwhile.
    std::vector<std::pair<int, std::shared_ptr<Handler>>> matching;
    for (const Observation& o : m_observations)
        if (o.name == notification.name && (o.object.empty() || o.object == notification.object))
            matching.emplace_back(o.token, o.handler);
    for (const auto& [token, handler] : matching) {
        const bool present = std::any_of(m_observations.begin(), m_observations.end(),
                                         [t = token](const Observation& o) { return o.token == t; });
        if (present)
            (*handler)(notification);
    }
}

bool QVNotification::Post(const QVDistributedNotification& notification)
{
    int errorNumber = 0;
    const bool sent = m_bus->Post(QvEncodeNotification(notification), errorNumber);
    if (!sent)
        ZotTraceW(u"QVN: post refused (errno %d)", errorNumber);
    // Our own observers hear it too, as every observer of the user does.
    std::weak_ptr<bool> alive = m_alive;
    m_loop.Post(
        [this, alive, notification] {
            auto flag = alive.lock();
            if (flag && *flag)
                Deliver(notification);
        },
        platform::ui::CommonModes());
    return sent;
}

// ---- subscriptions ----

void QVNotification::Subscribe(const std::string& name, const std::string& object, Operation operation)
{
    m_subscriptions.push_back(AddObserver(
        name, object, [this, operation](const QVDistributedNotification& n) { (this->*operation)(&n); }));
}

void QVNotification::SubscribeToBrowserNotifications()
{
    Subscribe(kQVSelectObject, kQVObjectName, &QVNotification::RunPasscard);
    Subscribe(kQVSelectObject, kQVSearchObject, &QVNotification::RunSearch);
    Subscribe(kQVSelectObject, kQVSimpleUrlObject, &QVNotification::RunUrl);
    Subscribe(kQVBroadcast, kQVBrowserPlugin, &QVNotification::SchedulePostBrowserAlive);
    SchedulePostBrowserAlive(nullptr);
}

void QVNotification::SubscribeToTrayIconNotifications()
{
    Subscribe(kQVBroadcast, kQVTrayIcon, &QVNotification::PostTrayIconAlive);
    PostTrayIconAlive(nullptr);
}

void QVNotification::SubscribeToEditorNotifications()
{
    Subscribe(kQVBroadcast, kQVEditor, &QVNotification::PostEditorAlive);
    Subscribe(kQVSelectObject, kQVObjectName, &QVNotification::SelectObjectHandler);
    PostEditorAlive(nullptr);
}

void QVNotification::SubscribeToSettingsChanged()
{
    Subscribe(kQVCommonNotifications, kQVSettingsChanged, &QVNotification::SettingsChangedHandler);
}

void QVNotification::SubscribeToForceQuitNotification()
{
    if (m_reflectOnForceQuit)
        return;
    m_reflectOnForceQuit = true;
    Subscribe(kQVCommonNotifications, kQVForceQuit, &QVNotification::ForceQuit);
}

void QVNotification::SubscribeToSyncNotifications()
{
    Subscribe(kQVCommonNotifications, kQVStartSync, &QVNotification::StartSyncHandler);
    Subscribe(kQVCommonNotifications, QVCommon_SyncProgress, &QVNotification::SyncProgressHandler);
}

void QVNotification::SubscribeToSyncCompleteNotification()
{
    Subscribe(kQVCommonNotifications, QVCommon_SyncComplete, &QVNotification::SyncCompleteHandler);
}

void QVNotification::UnsubscribeFromNotifications()
{
    for (int token : m_subscriptions)
        RemoveObserver(token);
    m_subscriptions.clear();
}

// ---- local listeners ----

void QVNotification::AddListener(QVNotificationDelegate* listener, const std::string& event)
{
    if (listener != nullptr)
        m_listeners[event].push_back(listener);
}

void QVNotification::RemoveListener(QVNotificationDelegate* listener, const std::string& event)
{
    auto it = m_listeners.find(event);
    if (it == m_listeners.end())
        return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

std::vector<QVNotificationDelegate*> QVNotification::ListenersOf(const std::string& event) const
{
    auto it = m_listeners.find(event);
    return it == m_listeners.end() ? std::vector<QVNotificationDelegate*>() : it->second;
}

// ---- posting ----

void QVNotification::NotifySettingsChanged(const std::string& reason)
{
    Post({kQVCommonNotifications, kQVSettingsChanged, {{kQVReasonKey, reason}}});
}

void QVNotification::NotifyForceQuit()
{
    Post({kQVCommonNotifications, kQVForceQuit, {}});
}

void QVNotification::NotifyForceQuitWithBundleId(const std::string& bundleId)
{
    Post({kQVCommonNotifications, kQVForceQuit, {{kQVBrowserPluginKey, bundleId}}});
}

void QVNotification::NotifyTrayIcon(const std::string& object, QVUserInfo info)
{
    auto controller = QVExternalAppController::Create(*this);
    controller->SetAppName(kQVTrayIcon);
    const QVProgramDirectory* directory = QvProgramDirectory();
    controller->SetAppPath(directory != nullptr ? directory->TrayAppPath() : std::string());
    controller->SetNoActivateApp(true);
    controller->SetNotificationName(kQVCommonNotifications);
    controller->SetNotificationType(object);
    controller->SetNotificationParams(std::move(info));
    controller->SendNotification();
}

void QVNotification::NotifySyncNow(bool byUser)
{
    NotifyTrayIcon(kQVStartSync, {{kQVByUserKey, byUser}});
}

void QVNotification::NotifyShowPreferences(std::uint64_t tabNumber)
{
    NotifyTrayIcon(kQVShowPreferences, {{kQVTabNumberKey, tabNumber}});
}

void QVNotification::NotifyCheckUpdate()
{
    NotifyTrayIcon(kQVCheckUpdate, {});
}

void QVNotification::NotifySyncComplete(int result, const std::string& error, std::uint64_t local,
                                        std::uint64_t remote, const QVUserInfo* extra)
{
    QVUserInfo info = extra != nullptr ? *extra : QVUserInfo();
    info[kQVResultKey] = std::int64_t{result};
    info[kQVErrorKey] = error;
    info[kQVLocalChangedKey] = local;
    info[kQVRemoteChangedKey] = remote;
    Post({kQVCommonNotifications, QVCommon_SyncComplete, std::move(info)});
}

void QVNotification::NotifySyncProgress(double progress)
{
    Post({kQVCommonNotifications, QVCommon_SyncProgress, {{kQVProgressKey, progress}}});
}

void QVNotification::PostBrowserAlive(const QVDistributedNotification* notification)
{
    QVUserInfo info{{kQVBrowserPluginKey, QvBrowserBundleId()}};
    if (notification != nullptr) {
        info[kQVOpenNewWindowKey] = GetApplicationWindow(nullptr) != nullptr;
        if (QVBrowserEmbed* embed = QvBrowserEmbedProxy())
            info[kQVExtensionReadyKey] = embed->IsInitialized();
    }
    Post({kQVIamAlive, kQVBrowserPlugin, std::move(info)});
}

void QVNotification::PostTrayIconAlive(const QVDistributedNotification*)
{
    Post({kQVIamAlive, kQVTrayIcon, {}});
}

void QVNotification::PostEditorAlive(const QVDistributedNotification*)
{
    Post({kQVIamAlive, kQVEditor, {}});
}

// ---- the waiting operation ----

void QVNotification::ScheduleSelector(Operation operation, const QVDistributedNotification* argument)
{
    if (m_scheduled != nullptr)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!scheduledSelector", 0);
    m_scheduled = operation;
    m_scheduledObject = argument != nullptr ? std::make_shared<QVDistributedNotification>(*argument) : nullptr;
    ++m_scheduleGeneration;
}

void QVNotification::PostScheduled()
{
    if (m_scheduled == nullptr)
        return;
    // The operation stays recorded while it runs: a run request performed
    // from here then acts without a window instead of waiting again.
    const Operation operation = m_scheduled;
    const std::uint64_t generation = m_scheduleGeneration;
    std::shared_ptr<QVDistributedNotification> argument = m_scheduledObject;
    (this->*operation)(argument.get());
    if (m_scheduleGeneration == generation) {
        m_scheduled = nullptr;
        m_scheduledObject.reset();
    }
}

void QVNotification::LockPostScheduled(const std::string& token)
{
    m_locks.insert(token);
}

void QVNotification::UnlockPostScheduled(const std::string& token)
{
    m_locks.erase(token);
    if (m_locks.empty())
        PostScheduled();
}

// ---- queries ----

platform::ui::Window* QVNotification::GetApplicationWindow(const QVDistributedNotification* notification)
{
    const std::string own = QvBundleIdentifier();
    const bool firefox = IsFirefox(own);
    const bool chrome = IsChromeHost(own);
    const std::vector<std::string> firefoxClasses{"ToolbarWindow", "BorderlessWindow"};

    const auto& services = QvHubServices();
    if (notification != nullptr && services.toolbarOpensNewWindow && services.toolbarOpensNewWindow()) {
        if (firefox) {
            if (platform::ui::Window* window = MacTopWindowWithClassName(firefoxClasses, 0)) {
                const platform::ui::Event key = platform::ui::Event::Key(
                    platform::ui::EventType::KeyDown, window, "t", 17, platform::ui::kCommandKeyMask);
                platform::ui::Responder* responder = window->FirstResponder();
                (responder != nullptr ? responder : window)->KeyDown(key);
            }
        } else if (chrome && m_scheduled == nullptr) {
            LockPostScheduled(kQVLockUntilEmptyPageCreated);
            const QVProgramDirectory* directory = QvProgramDirectory();
            std::vector<std::string> argv;
            if (directory != nullptr)
                argv = directory->BrowserCommand(QvBrowserBundleId());
            if (!argv.empty()) {
                platform::SpawnOptions options;
                options.argv = argv;
                options.argv.push_back("about:blank");
                platform::ChildProcess child;
                std::string error;
                if (platform::Spawn(options, child, error))
                    child.Detach();
                else
                    ZotTraceW(u"QVN: the browser cannot be started");
            }
            return nullptr;
        }
    }

    if (firefox) {
        if (platform::ui::Window* window = MacTopWindowWithClassName(firefoxClasses, 0))
            return window;
        return MacTopWindowWithClassName(firefoxClasses, 0, true);
    }
    if (chrome) {
        QVBrowserEmbed* embed = QvBrowserEmbedProxy();
        return embed != nullptr ? embed->LastActiveToolbarWindow() : nullptr;
    }
    return nullptr;
}

bool QVNotification::ShouldHandleNotification(const QVDistributedNotification* notification) const
{
    if (notification == nullptr || !QvInfoHas(notification->userInfo, kQVBrowserPluginKey))
        return true;
    const std::string addressee = QvInfoString(notification->userInfo, kQVBrowserPluginKey);
    const std::string own = QvBundleIdentifier();
    if (QvSameId(addressee, own) || QvSameId(addressee, QvBrowserBundleId()))
        return true;
    return QvSameId(own, kQVEditorBundleId) && addressee == kQVEditor;
}

// ---- handlers ----

void QVNotification::SchedulePostBrowserAlive(const QVDistributedNotification* notification)
{
    const QVUserInfo& info = InfoOf(notification);
    if (QvInfoHas(info, kQVBundleIdKey) && !QvSameId(QvInfoString(info, kQVBundleIdKey), QvBrowserBundleId()))
        return;
    const std::string own = QvBundleIdentifier();
    if ((IsFirefox(own) || IsChromeHost(own)) && GetApplicationWindow(nullptr) == nullptr) {
        ScheduleSelector(&QVNotification::PostBrowserAlive, notification);
        return;
    }
    if (!m_locks.empty())
        ScheduleSelector(&QVNotification::PostBrowserAlive, notification);
    else
        PostBrowserAlive(notification);
}

void QVNotification::RunPasscard(const QVDistributedNotification* notification)
{
    if (!ShouldHandleNotification(notification))
        return;
    platform::ui::Window* window = GetApplicationWindow(notification);
    const QVUserInfo& info = InfoOf(notification);
    const QVItemName name = ItemNameOf(info);
    const bool goFill = QvInfoBool(info, kQVObjectGoFillKey);
    const bool submit = QvInfoBool(info, kQVObjectSubmitKey);
    const bool newWindow = QvInfoBool(info, kQVOpenNewWindowKey);
    if (window == nullptr && m_scheduled == nullptr) {
        ScheduleSelector(&QVNotification::RunPasscard, notification);
        return;
    }
    if (g_windowSide == nullptr)
        return;
    std::unique_ptr<QVItemNode> node = g_windowSide->MakeItemNode(name);
    if (!node)
        return;
    if (name.type == 1)
        node->RunIdentitiesInWindow(window, false, nullptr);
    else
        node->RunPasscardInWindow(window, goFill, submit, newWindow);
}

void QVNotification::OpenAddress(const QVDistributedNotification* notification, const char* urlKey)
{
    if (!ShouldHandleNotification(notification))
        return;
    platform::ui::Window* window = GetApplicationWindow(notification);
    if (window == nullptr || g_windowSide == nullptr)
        return;
    const QVUserInfo& info = InfoOf(notification);
    const std::string url = QvInfoString(info, urlKey);
    // Any process of the user may post these: only web addresses are opened,
    // never a script, file or data address.
    if (!IsWebAddress(url)) {
        ZotTraceW(u"QVN: address refused, not http or https");
        return;
    }
    g_windowSide->OpenUrlInWebBrowser(url, window, QvInfoBool(info, kQVOpenNewWindowKey));
}

void QVNotification::RunSearch(const QVDistributedNotification* notification)
{
    OpenAddress(notification, kQVSearchUrlKey);
}

void QVNotification::RunUrl(const QVDistributedNotification* notification)
{
    OpenAddress(notification, kQVSimpleUrlKey);
}

void QVNotification::SettingsChangedHandler(const QVDistributedNotification* notification)
{
    const auto& services = QvHubServices();
    if (services.ensureUptodate)
        services.ensureUptodate();
    const std::string reason = QvInfoString(InfoOf(notification), kQVReasonKey);
    if (reason == kQVSettingsChangedSecuritySettings && services.setupAutoLogoffTimer)
        services.setupAutoLogoffTimer();
    for (QVNotificationDelegate* listener : ListenersOf(kQVSettingsChanged))
        listener->SettingsChanged(reason);
}

void QVNotification::ForceQuit(const QVDistributedNotification* notification)
{
    if (m_reflectOnForceQuit && ShouldHandleNotification(notification))
        QvTerminateApplication();
}

void QVNotification::SyncCompleteHandler(const QVDistributedNotification* notification)
{
    const QVUserInfo& info = InfoOf(notification);
    const std::uint64_t local = QvInfoUnsigned(info, kQVLocalChangedKey);
    const int result = static_cast<int>(QvInfoInt(info, kQVResultKey));
    if ((result & 0xF0) == 0 && local == 0)
        return;
    const std::string error = QvInfoString(info, kQVErrorKey);
    const std::uint64_t remote = QvInfoUnsigned(info, kQVRemoteChangedKey);
    for (QVNotificationDelegate* listener : ListenersOf(QVCommon_SyncComplete))
        listener->SyncComplete(result, error, local, remote, info);
}

void QVNotification::SyncProgressHandler(const QVDistributedNotification* notification)
{
    const double progress = QvInfoDouble(InfoOf(notification), kQVProgressKey);
    for (QVNotificationDelegate* listener : ListenersOf(QVCommon_SyncProgress))
        listener->SyncProgress(progress);
}

void QVNotification::StartSyncHandler(const QVDistributedNotification* notification)
{
    const bool byUser = QvInfoBool(InfoOf(notification), kQVByUserKey);
    for (QVNotificationDelegate* listener : ListenersOf(kQVStartSync))
        listener->StartSync(byUser);
}

void QVNotification::SelectObjectHandler(const QVDistributedNotification* notification)
{
    if (!ShouldHandleNotification(notification))
        return;
    const QVUserInfo& info = InfoOf(notification);
    const QVItemName name = ItemNameOf(info);
    const bool create = QvInfoBool(info, kQVObjectCreateKey);
    for (QVNotificationDelegate* listener : ListenersOf(kQVSelectObject))
        listener->SelectObject(name, create);
}
