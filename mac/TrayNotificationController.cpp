#include "TrayNotificationController.h"

#include <charconv>
#include <utility>

using namespace platform;

const char* const kTrayNotificationName = "NotificationName";
const char* const kTrayNotificationTitle = "NotificationTitle";
const char* const kTrayNotificationDescription = "NotificationDescription";
const char* const kTrayNotificationSticky = "NotificationSticky";
const char* const kTrayNotificationIdentifier = "NotificationIdentifier";
const char* const kTrayNotificationClickContext = "NotificationClickContext";
const char* const kTrayNotificationIcon = "NotificationIcon";
const char* const kTrayNotificationActionTitle = "NOTIFICATION_CENTER_ACTION_BUTTON_TITLE";
const char* const kTrayNotificationOtherTitle = "NOTIFICATION_CENTER_OTHER_BUTTON_TITLE";
const char* const kTrayNotificationDeliveryDate = "NOTIFICATION_CENTER_DELIVERY_DATE";
const char* const kTrayNotificationSoundName = "NOTIFICATION_CENTER_SOUND_NAME";
const char* const kTrayNotificationPosted = "TrayNotification";

namespace {

const char* const kReflectOnClick = "reflectOnClick";

const std::string* Find(const UserInfo& record, const char* key)
{
    auto it = record.find(key);
    return it == record.end() ? nullptr : &it->second;
}

std::optional<std::string> Optional(const UserInfo& record, const char* key)
{
    const std::string* v = Find(record, key);
    return v != nullptr ? std::optional<std::string>(*v) : std::nullopt;
}

} // namespace

TrayNotificationRoute TrayNotificationDispatch(unsigned mode, const TrayNotificationConditions& c)
{
    const bool center = (mode & kTrayModeCenter) != 0 && c.centerAvailable;
    // The framework only counts on systems without a notification centre.
    const bool running = c.frameworkRunning && !c.centerAvailable;
    bool panel = (mode & kTrayModePanel) != 0;
    if ((mode & kTrayModePanel) != 0 && (mode & kTrayModeFramework) != 0)
        panel = !running;
    bool fallback = (mode & kTrayModeFrameworkFallback) != 0;
    if ((mode & kTrayModeFramework) != 0 && center)
        panel = fallback = false;

    TrayNotificationRoute route;
    if ((mode & kTrayModeFramework) != 0 && running)
    {
        route.framework = true;
        return route;
    }
    if (fallback && c.fallbackEnabled)
    {
        route.framework = true;
        return route;
    }
    route.panel = c.hasPanelView && panel;
    // A sticky notification is never given to the notification centre.
    route.center = center && !c.sticky;
    return route;
}

TrayNotificationController::TrayNotificationController(std::string name, unsigned mode,
                                                       std::shared_ptr<TrayNotificationCenter> center,
                                                       std::function<std::chrono::system_clock::time_point()> now)
    : m_notificationName(std::move(name)), m_center(std::move(center)), m_now(std::move(now))
{
    if (!m_now)
        m_now = [] { return std::chrono::system_clock::now(); };
    setMode(mode);
    if (m_center)
        m_center->SetActivationHandler([this] { notificationWasClicked({}); });
    m_observer = NotificationCenter::Default().AddObserver(kTrayNotificationPosted, kAnyObject,
                                                           [this](const Notification& n) { showMessage(n.userInfo); });
}

TrayNotificationController::~TrayNotificationController()
{
    invalidate();
}

void TrayNotificationController::setMode(unsigned mode)
{
    m_mode = mode;
}

void TrayNotificationController::showMessage(const std::string& message, const std::string& title,
                                             const std::vector<std::uint8_t>& iconPng, bool sticky,
                                             bool reflectOnClick, const std::optional<std::string>& actionButtonTitle,
                                             const std::optional<std::string>& otherButtonTitle,
                                             const std::optional<std::chrono::system_clock::time_point>& deliveryDate,
                                             const std::optional<std::string>& soundName)
{
    UserInfo record;
    record[kTrayNotificationName] = m_notificationName;
    record[kTrayNotificationTitle] = title;
    record[kTrayNotificationDescription] = message;
    record[kTrayNotificationSticky] = sticky ? "1" : "0";
    record[kTrayNotificationIdentifier] = m_notificationName;
    if (reflectOnClick)
        record[kTrayNotificationClickContext] = kReflectOnClick;
    if (!iconPng.empty())
        record[kTrayNotificationIcon] = std::string(iconPng.begin(), iconPng.end());
    if (actionButtonTitle)
        record[kTrayNotificationActionTitle] = *actionButtonTitle;
    if (otherButtonTitle)
        record[kTrayNotificationOtherTitle] = *otherButtonTitle;
    if (deliveryDate)
        record[kTrayNotificationDeliveryDate] = std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(deliveryDate->time_since_epoch()).count());
    if (soundName)
        record[kTrayNotificationSoundName] = *soundName;
    NotificationCenter::Default().Post(kTrayNotificationPosted, this, record);
}

void TrayNotificationController::showMessage(const UserInfo& record)
{
    m_reflectOnClick = Find(record, kTrayNotificationClickContext) != nullptr;
    const std::string* sticky = Find(record, kTrayNotificationSticky);
    TrayNotificationConditions c;
    c.sticky = sticky != nullptr && *sticky == "1";
    c.centerAvailable = m_center != nullptr;
    c.hasPanelView = false; // the panel's interface file is not loaded by this controller yet
    m_lastRoute = TrayNotificationDispatch(m_mode, c);
    if (m_lastRoute.center)
        deliverToCenter(record);
}

void TrayNotificationController::deliverToCenter(const UserInfo& record)
{
    TrayUserNotification n;
    if (auto title = Optional(record, kTrayNotificationTitle); title && !title->empty())
        n.title = *title;
    n.informativeText = Optional(record, kTrayNotificationDescription).value_or(std::string());
    if (const std::string* icon = Find(record, kTrayNotificationIcon))
        n.iconPng.assign(icon->begin(), icon->end());
    n.actionButtonTitle = Optional(record, kTrayNotificationActionTitle);
    n.otherButtonTitle = Optional(record, kTrayNotificationOtherTitle);
    n.soundName = Optional(record, kTrayNotificationSoundName);
    n.hasActionButton = m_reflectOnClick;

    auto deliver = [center = m_center, n] {
        center->RemoveAllDelivered();
        center->Deliver(n);
    };
    if (m_deliveryTimer != 0 && m_deliveryLoop != nullptr)
    {
        // A newer notification replaces one still waiting for its date.
        m_deliveryLoop->CancelTimer(m_deliveryTimer);
        m_deliveryTimer = 0;
    }
    std::chrono::system_clock::duration wait{};
    if (const std::string* date = Find(record, kTrayNotificationDeliveryDate))
    {
        // A date that does not read as milliseconds since the epoch delivers at once.
        long long ms = 0;
        const auto [end, ec] = std::from_chars(date->data(), date->data() + date->size(), ms);
        if (ec == std::errc() && end == date->data() + date->size())
            wait = std::chrono::system_clock::time_point{std::chrono::milliseconds(ms)} - m_now();
    }
    if (wait <= std::chrono::system_clock::duration::zero())
    {
        deliver();
        return;
    }
    m_deliveryLoop = &RunLoop::Current();
    m_deliveryTimer = m_deliveryLoop->AddTimer(std::chrono::duration_cast<RunLoop::Duration>(wait), [this, deliver] {
        m_deliveryTimer = 0;
        deliver();
    });
}

void TrayNotificationController::notificationWasClicked(const std::string& context)
{
    std::shared_ptr<TrayNotificationDelegate> d = delegate();
    if (d && m_reflectOnClick)
        d->notificationClicked(context);
    closeWindow();
}

void TrayNotificationController::closeWindow()
{
}

UserInfo TrayNotificationController::registrationDictionaryForFramework() const
{
    // Lists travel as their one element: the program registers a single notification.
    return {{"TicketVersion", "1"},
            {"AllNotifications", m_notificationName},
            {"DefaultNotifications", m_notificationName}};
}

void TrayNotificationController::setDelegate(std::shared_ptr<TrayNotificationDelegate> d)
{
    std::lock_guard<std::mutex> lock(m_delegateLock);
    m_delegate = std::move(d);
}

std::shared_ptr<TrayNotificationDelegate> TrayNotificationController::delegate() const
{
    std::lock_guard<std::mutex> lock(m_delegateLock);
    return m_delegate;
}

void TrayNotificationController::invalidate()
{
    if (m_observer != 0)
    {
        NotificationCenter::Default().RemoveObserver(m_observer);
        m_observer = 0;
    }
    if (m_deliveryTimer != 0 && m_deliveryLoop != nullptr)
        m_deliveryLoop->CancelTimer(m_deliveryTimer);
    m_deliveryTimer = 0;
    if (m_center)
        m_center->SetActivationHandler({});
}
