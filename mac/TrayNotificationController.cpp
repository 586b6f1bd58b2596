/*
 * Turns a short message into a record of strings, posts it as a local notification, and shows each
 * record that comes back in the program's own panel, in the desktop's notification centre, or in
 * both. The mode bits and the record's sticky flag choose the route. The panel is filled and shown
 * on the thread that posts, while a separate notification thread runs its close timers and hands
 * hiding back to the main thread. loadPanel must succeed before the panel route can be chosen, and
 * invalidate ends the thread and unhooks the callbacks that hold the controller's address.
 */
#include "TrayNotificationController.h"

#include <charconv>
#include <utility>

#include "MacInterfaceFile.h"
#include "zot-utf.h"
#include "ui/Application.h"
#include "ui/Event.h"

using namespace platform;
namespace ui = platform::ui;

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
const char* const kTrayCloseButtonImage = "TrayNotificationClose.png";

namespace {

// Stored as the click context's value when clicks are reflected. The receiving side tests only
// whether the key is present, so the text itself decides nothing.
const char* const kReflectOnClick = "reflectOnClick";

// Returns a pointer into the record, or null when the key is absent, which keeps a missing entry
// apart from an empty one. The pointer is good only while the record lives and the entry stays in
// it.
const std::string* Find(const UserInfo& record, const char* key)
{
    auto it = record.find(key);
    return it == record.end() ? nullptr : &it->second;
}

// As Find, but copies the value, so the result may outlive the record.
std::optional<std::string> Optional(const UserInfo& record, const char* key)
{
    const std::string* v = Find(record, key);
    return v != nullptr ? std::optional<std::string>(*v) : std::nullopt;
}

} // namespace

// Works out the route from its arguments alone. The framework, or its fallback display, excludes
// the other channels through the early returns; panel and centre can be chosen together. With a
// centre available, a loaded panel and a notification that is not sticky, mode 0x12 gives both,
// while 0x1A gives the centre only.
TrayNotificationRoute TrayNotificationDispatch(unsigned mode, const TrayNotificationConditions& c)
{
    const bool center = (mode & kTrayModeCenter) != 0 && c.centerAvailable;
    // The framework only counts on systems without a notification centre.
    const bool running = c.frameworkRunning && !c.centerAvailable;
    bool panel = (mode & kTrayModePanel) != 0;
    // With both bits set the panel stands in for a framework that is not running: mode 0x0A
    // without a centre keeps the panel when running is false.
    if ((mode & kTrayModePanel) != 0 && (mode & kTrayModeFramework) != 0)
        panel = !running;
    bool fallback = (mode & kTrayModeFrameworkFallback) != 0;
    // The framework bit together with a usable centre leaves the display to the centre, so the
    // panel and the fallback are both dropped. This uses the centre's availability before
    // stickiness is considered.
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
    // The panel bit is not enough: without a loaded view there is nothing to fill, so the channel
    // is left out of the route.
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
    // The clock can be replaced so that delivery dates are measured against a chosen time; an
    // empty function falls back to the system clock.
    if (!m_now)
        m_now = [] { return std::chrono::system_clock::now(); };
    setMode(mode);
    if (m_center)
        m_center->SetActivationHandler([this] { notificationWasClicked({}); });
    // Registered last, so that the mode, the clock and the centre's handler are in place before a
    // record can arrive. No sender is filtered, so records posted by other code are shown too.
    m_observer = NotificationCenter::Default().AddObserver(kTrayNotificationPosted, kAnyObject,
                                                           [this](const Notification& n) { showMessage(n.userInfo); });
}

TrayNotificationController::~TrayNotificationController()
{
    invalidate();
}

// Keeps the thread in step with the panel bit. Both calls can be repeated: starting a joinable
// thread returns at once, and stopping without one only resets flags. Clearing the bit waits for
// the thread to end, unless called on that thread.
void TrayNotificationController::setMode(unsigned mode)
{
    m_mode = mode;
    if ((mode & kTrayModePanel) != 0)
        startNotificationThread();
    else
        stopNotificationThread();
}

// Returns only after the new thread has published its run loop, so a caller can add panel timers
// straight away.
void TrayNotificationController::startNotificationThread()
{
    if (m_thread.joinable())
        return;
    m_notificationThreadInitialized = false;
    // Must be set before the thread starts, or its loop could see false and end at once.
    m_shouldKeepRunning = true;
    // The lock is taken before the thread is created and released inside the wait. The thread sets
    // its flag under the same lock, so the wake-up cannot fall between the test and the sleep; the
    // predicate also covers spurious wake-ups.
    std::unique_lock<std::mutex> lock(m_conditionLock);
    m_thread = std::thread([this] { notificationThreadProc(); });
    m_condition.wait(lock, [this] { return m_notificationThreadInitialized.load(); });
}

void TrayNotificationController::notificationThreadProc()
{
    RunLoop& loop = RunLoop::Current();
    // Published before the initialized flag is raised, since the starter relies on the pointer
    // once its wait ends.
    m_runLoop = &loop;
    loop.AddTimer(std::chrono::seconds(1), [this] { notificationThreadIdle(); });
    {
        std::lock_guard<std::mutex> lock(m_conditionLock);
        m_notificationThreadInitialized = true;
    }
    m_condition.notify_all();
    while (m_shouldKeepRunning)
        loop.RunInMode(kDefaultMode, loop.GetClock().Now() + std::chrono::seconds(1));
    // From here on addPanelTimer finds no loop and adds nothing.
    m_runLoop = nullptr;
}

void TrayNotificationController::notificationThreadIdle()
{
    // Keeps a source on the loop so it looks at the flag at least once a second.
    if (m_shouldKeepRunning)
        if (RunLoop* loop = m_runLoop.load())
            loop->AddTimer(std::chrono::seconds(1), [this] { notificationThreadIdle(); });
}

void TrayNotificationController::stopNotificationThread()
{
    // Lowered before the timers are cancelled, so a closing callback that reads it afterwards does
    // not arm another timer.
    m_shouldKeepRunning = false;
    m_notificationThreadInitialized = false;
    if (RunLoop* loop = m_runLoop.load())
    {
        // A panel hovered at shutdown would re-arm its close timer for ever:
        // pending panel timers go with the thread.
        std::lock_guard<std::mutex> lock(m_timersLock);
        for (TimerId id : m_panelTimers)
            loop->CancelTimer(id);
        m_panelTimers.clear();
        loop->Stop();
        loop->Wake();
    }
    // A thread cannot join itself, so a stop requested from the notification thread only signals
    // the end and leaves the thread joinable.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

// Remembers each pending timer so that stopNotificationThread can cancel it. A request made while
// the thread is not running is dropped without notice.
void TrayNotificationController::addPanelTimer(RunLoop::Duration delay, std::function<void()> fn)
{
    RunLoop* loop = m_runLoop.load();
    if (loop == nullptr || !m_shouldKeepRunning)
        return;
    // Held across both AddTimer and the insert. A timer that fires at once blocks on this lock in
    // its callback until its id has been written and stored, so the erase cannot come before the
    // insert.
    std::lock_guard<std::mutex> lock(m_timersLock);
    // The callback needs an id that exists only after AddTimer has returned, so both sides share
    // one cell that is filled in afterwards.
    auto id = std::make_shared<TimerId>(0);
    *id = loop->AddTimer(delay, [this, id, fn = std::move(fn)] {
        {
            std::lock_guard<std::mutex> lock(m_timersLock);
            m_panelTimers.erase(*id);
        }
        // Runs after the inner lock is released: closeWindow may call addPanelTimer again, which
        // takes the same non-recursive mutex and would deadlock.
        fn();
    });
    m_panelTimers.insert(*id);
}

// Optional values that were not given leave their key out instead of storing an empty string,
// because the readers treat presence as meaning. Everything must fit in strings: the icon travels
// as raw PNG bytes and the date as whole milliseconds, so 1.5 s after the epoch becomes "1500".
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
    // Overwritten by each record, so notificationWasClicked follows the setting of the latest one.
    m_reflectOnClick = Find(record, kTrayNotificationClickContext) != nullptr;
    const std::string* sticky = Find(record, kTrayNotificationSticky);
    TrayNotificationConditions c;
    c.sticky = sticky != nullptr && *sticky == "1";
    c.centerAvailable = m_center != nullptr;
    c.hasPanelView = m_notificationView != nullptr;
    // The framework conditions keep their false defaults here, so the route can only name the
    // panel, the centre, both or neither.
    m_lastRoute = TrayNotificationDispatch(m_mode, c);
    if (m_lastRoute.panel)
        showPanel(record);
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

    // Captures the centre's shared pointer and the notification by value, because it may run from
    // a timer long after the record is gone. Clearing first keeps one delivered notification from
    // this program at a time.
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
        // The whole text must be a number: "1500x" parses as 1500 but stops before the end, so it
        // is ignored. With a date of 10000 and a clock at 7500 the wait is 2500 ms; a date already
        // past gives a negative wait and delivers at once.
        if (ec == std::errc() && end == date->data() + date->size())
            wait = std::chrono::system_clock::time_point{std::chrono::milliseconds(ms)} - m_now();
    }
    if (wait <= std::chrono::system_clock::duration::zero())
    {
        deliver();
        return;
    }
    // The timer belongs to the calling thread's loop, so that thread must keep running its loop
    // for the delivery to happen. The loop is remembered because a later cancel has to go to the
    // same one.
    m_deliveryLoop = &RunLoop::Current();
    m_deliveryTimer = m_deliveryLoop->AddTimer(std::chrono::duration_cast<RunLoop::Duration>(wait), [this, deliver] {
        // Cleared before delivering, so that a later record or invalidate does not try to cancel a
        // timer that has already fired.
        m_deliveryTimer = 0;
        deliver();
    });
}

void TrayNotificationController::notificationWasClicked(const std::string& context)
{
    // Takes its own reference under the delegate lock and calls without holding it, so the
    // delegate may be replaced meanwhile, even from inside its own callback. The window is asked
    // to close whether or not the click is reflected.
    std::shared_ptr<TrayNotificationDelegate> d = delegate();
    if (d && m_reflectOnClick)
        d->notificationClicked(context);
    closeWindow();
}

void TrayNotificationController::setNotificationView(std::shared_ptr<TrayNotificationView> v)
{
    // The view holds a plain pointer to its controller, so the old view is detached before it is
    // let go; others may still share it.
    if (m_notificationView)
        m_notificationView->setController(nullptr);
    m_notificationView = std::move(v);
    if (m_notificationView)
        m_notificationView->setController(this);
}

void TrayNotificationController::closeWindow()
{
    // The retry needs the notification thread; once that has stopped the request ends here and the
    // panel stays as it is.
    if (m_notificationView && (m_notificationView->mouseOverView() || m_notificationView->hasKeyboard()))
    {
        addPanelTimer(std::chrono::milliseconds(200), [this] { closeWindow(); });
        return;
    }
    if (!m_orderOut)
        return;
    // Window operations belong to the main thread; nobody waits for them.
    if (RunLoop* main = RunLoop::Main(); main != nullptr && main != &RunLoop::Current())
        main->Post(m_orderOut);
    else
        m_orderOut();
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
    // The thread goes first, so that, when called from another thread, no panel timer is still
    // running while the view and observers are detached. Tokens are zeroed or cleared as they are
    // released, which lets the destructor repeat the call harmlessly.
    stopNotificationThread();
    if (m_notificationView)
        m_notificationView->setController(nullptr);
    if (m_observer != 0)
    {
        NotificationCenter::Default().RemoveObserver(m_observer);
        m_observer = 0;
    }
    for (ObserverToken t : m_panelObservers)
        NotificationCenter::Default().RemoveObserver(t);
    m_panelObservers.clear();
    if (m_deliveryTimer != 0 && m_deliveryLoop != nullptr)
        m_deliveryLoop->CancelTimer(m_deliveryTimer);
    m_deliveryTimer = 0;
    // The handler captures this controller, while the centre is shared and may outlive it.
    if (m_center)
        m_center->SetActivationHandler({});
}

namespace {

/** Connects the interface file's outlets to the controller's fields. */
class PanelOwner : public ui::InterfaceOwner
{
public:
    std::shared_ptr<TrayNotificationView> view;
    std::shared_ptr<ui::ImageView> icon;
    std::shared_ptr<ui::TextField> title;
    std::shared_ptr<ui::TextField> message;
    std::shared_ptr<ui::Button> close;

    // These names must match the ones SetOutlet handles.
    bool HasOutlet(const std::string& name) const override
    {
        return name == "notificationView" || name == "iconView" || name == "textTitle" || name == "textMessage" ||
               name == "closeButton";
    }
    // A view of an unexpected type casts to null and so counts as an outlet that was not
    // connected. Only the notification view is required; loadPanel works around the others being
    // absent.
    void SetOutlet(const std::string& name, const ui::InterfaceObject& o) override
    {
        if (name == "notificationView")
            view = std::dynamic_pointer_cast<TrayNotificationView>(o.view);
        else if (name == "iconView")
            icon = std::dynamic_pointer_cast<ui::ImageView>(o.view);
        else if (name == "textTitle")
            title = std::dynamic_pointer_cast<ui::TextField>(o.view);
        else if (name == "textMessage")
            message = std::dynamic_pointer_cast<ui::TextField>(o.view);
        else if (name == "closeButton")
            close = std::dynamic_pointer_cast<ui::Button>(o.view);
    }
};

} // namespace

bool TrayNotificationController::loadPanel(const std::string& nibName)
{
    // A function-local static runs the registration once, however often panels are loaded. It must
    // come before the interface file is read, so that the loader can build the custom view by its
    // class name.
    static const bool registered = [] {
        ui::RegisterInterfaceViewClass("TrayNotificationView", [](const ui::InterfaceView& v) {
            return std::make_shared<TrayNotificationView>(v.frame);
        });
        return true;
    }();
    (void)registered;

    // The old observers captured a plain pointer to the previous panel, so they are removed before
    // that panel is replaced.
    for (ObserverToken t : m_panelObservers)
        NotificationCenter::Default().RemoveObserver(t);
    m_panelObservers.clear();
    m_panel = std::make_unique<ui::Window>(ui::Rect(0, 0, 300, 65),
                                           ui::kWindowBorderless | ui::kWindowNonactivatingPanel, true);
    // Key only when the desktop gives it the keyboard: showing it, or a click
    // on it, leaves the keyboard with the window that has it.
    m_panel->SetCanBecomeKey(true);
    m_panel->SetBecomesKeyOnlyIfNeeded(true);
    m_panel->SetHidesOnDeactivate(false);
    m_panel->SetBackgroundColor(ui::Color::Clear());
    m_panel->SetLevel(ui::kStatusWindowLevel);
    m_panel->SetAlphaValue(1);
    m_panel->SetOpaque(false);
    m_panel->SetHasShadow(true);

    ui::InterfaceObjects objects;
    auto owner = std::make_unique<PanelOwner>();
    ZotTermErr err{};
    CStringW errText;
    if (!MacLoadInterface(MacInterfaceFolder(), CStringW(std::u16string(nibName.begin(), nibName.end()).c_str()),
                          owner.get(), objects, err, errText))
        return false;
    if (!owner->view)
        return false;
    // The file's views move into the panel: its content view is the notification view.
    const ui::Rect fileWindow = objects.window ? objects.window->ContentView()->Frame() : owner->view->Frame();
    owner->view->RemoveFromSuperview();
    owner->view->SetFrame(ui::Rect(0, 0, m_panel->ContentView()->Frame().Width(), fileWindow.Height()));
    m_panel->SetContentView(owner->view);
    m_iconView = owner->icon;
    m_textTitle = owner->title;
    m_textMessage = owner->message;
    if (owner->close)
    {
        // The button's picture lies beside the interface file; without it the
        // file's own title ("×") stands in.
        std::string error;
        const CStringA folder = QvUnicodeToUtf8(MacInterfaceFolder());
        if (auto image = ui::Image::FromFile(std::string(folder.GetString()) + "/" + kTrayCloseButtonImage, error))
        {
            owner->close->SetImage(image);
            owner->close->SetImagePosition(ui::ImagePosition::ImageOnly);
            owner->close->SetBordered(false);
        }
    }
    owner->view->setCloseButton(owner->close);
    setNotificationView(owner->view);
    // Leaves the local owner null, so the code below uses the member copies of the outlets.
    m_owner = std::move(owner);

    // With the keyboard the panel shows its close button, which takes the
    // keyboard: Tab stays on it, Space and Return press it, Escape too.
    ui::Window* panel = m_panel.get();
    // Limited to this panel as sender, so other windows' key changes do not touch its flag. The
    // flag is set first because it makes the close button visible before the button is selected.
    m_panelObservers.push_back(NotificationCenter::Default().AddObserver(
        ui::kWindowDidBecomeKeyNotification, panel, [this, panel](const Notification&) {
            if (!m_notificationView)
                return;
            m_notificationView->setHasKeyboard(true);
            if (const auto& close = m_notificationView->closeButton())
                panel->SelectKeyView(close.get());
        }));
    m_panelObservers.push_back(NotificationCenter::Default().AddObserver(
        ui::kWindowDidResignKeyNotification, panel, [this, panel](const Notification&) {
            if (m_notificationView)
                m_notificationView->setHasKeyboard(false);
            panel->MakeFirstResponder(nullptr);
        }));

    // The gaps are measured in the file's own layout.
    const ui::Rect icon = m_iconView ? m_iconView->Frame() : ui::Rect();
    const ui::Rect msg = m_textMessage ? m_textMessage->Frame() : ui::Rect();
    // Taken from top edges, with y growing upwards. With a title starting at 36 and a message
    // ending at 32 the spacing is 4; without a title field the message is measured against the
    // icon's top. A file window 65 high with an icon ending at 49 gives an edge of 16.
    m_messageSpacing = m_textTitle ? m_textTitle->Frame().MinY() - msg.MaxY() : icon.MaxY() - msg.MaxY();
    m_edgeSpacing = fileWindow.Height() - icon.MaxY();
    return true;
}

void TrayNotificationController::showPanel(const UserInfo& record)
{
    if (!m_notificationView || !m_panel)
        return;
    const std::optional<std::string> title = Optional(record, kTrayNotificationTitle);
    const std::string message = Optional(record, kTrayNotificationDescription).value_or(std::string());
    const std::string* sticky = Find(record, kTrayNotificationSticky);
    std::shared_ptr<ui::Image> icon;
    if (const std::string* png = Find(record, kTrayNotificationIcon))
    {
        std::string error;
        icon = ui::Image::FromData(png->data(), png->size(), error);
    }
    if (m_iconView && icon)
        m_iconView->SetImage(icon);
    m_panel->SetLevel(ui::kFloatingWindowLevel);

    if (m_textTitle)
    {
        if (title)
            m_textTitle->SetStringValue(*title);
        // Only a record without the title key hides the field; an empty title leaves it shown but
        // blank.
        m_textTitle->SetHidden(!title);
    }
    double messageHeight = 0;
    if (m_textMessage)
    {
        m_textMessage->SetStringValue(message);
        const ui::Rect f = m_textMessage->Frame();
        // Keeps the width and offers a practically unlimited height, so the result is the height
        // of the wrapped text.
        messageHeight = m_textMessage->CellSizeForBounds(ui::Rect(0, 0, f.Width(), 1e6)).height;
        if (m_textTitle)
            messageHeight += 12;
        // The top edge stays where it was.
        m_textMessage->SetFrame(ui::Rect(f.MinX(), f.MaxY() - messageHeight, f.Width(), messageHeight));
    }
    const double iconHeight = m_iconView ? m_iconView->Frame().Height() : 0;
    // Tests whether the field exists, not whether this record has a title, so a hidden title still
    // takes its height. A title of 17, a message of 26 and a spacing of 4 make 47; with an edge of
    // 16 on both sides the panel is 79 high.
    const double content = m_textTitle ? m_textTitle->Frame().Height() + messageHeight + m_messageSpacing
                                       : std::max(iconHeight, messageHeight + 2 * m_messageSpacing);
    const double height = content + 2 * m_edgeSpacing;

    // Uses the first screen's visible area and a margin of 10. With its top-right corner at (1440,
    // 875), a panel of 300 by 79 starts at (1130, 786). Without screens the empty rectangle still
    // gives a frame, with negative coordinates.
    const ui::Rect visible = ui::App().Screens().empty() ? ui::Rect() : ui::App().Screens()[0].visibleFrame;
    const double width = m_panel->Frame().Width();
    const ui::Rect frame(visible.MaxX() - 10 - width, visible.MaxY() - 10 - height, width, height);
    // The panel can appear under a resting pointer, so the flag is computed from the new frame
    // instead of waiting for the pointer to enter. closeWindow reads it when the timer fires.
    m_notificationView->setMouseOverView(frame.Contains(ui::Event::MouseLocation()));
    m_panel->SetFrame(frame, true);
    // The whole-view area follows the view's new size.
    m_notificationView->UpdateTrackingAreas();
    m_panel->OrderFront();

    // A handler given through setOrderOut is kept. The default looks the panel up when it runs, so
    // it acts on whichever panel is current then.
    if (!m_orderOut)
        m_orderOut = [this] {
            if (m_panel)
                m_panel->OrderOut();
        };
    // A missing sticky key counts as not sticky. Sticky records get no timer and stay until
    // something else calls closeWindow.
    if (sticky == nullptr || *sticky != "1")
        addPanelTimer(std::chrono::seconds(5), [this] { closeWindow(); });
}
