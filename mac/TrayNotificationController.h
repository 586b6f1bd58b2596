#pragma once
// The menu-bar program's short notifications (synchronisation results and
// progress). Each notification is shown through one or more channels chosen
// from the controller's mode bits: the optional notification framework of
// another maker, the desktop's notification server, or the program's own
// floating panel.
//
// On this system the notification framework does not exist (its bridge is
// always absent, so it never runs and its fallback display is never
// enabled), and the desktop's notification server always counts as
// available: whether one really answers is the centre channel's business.

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "notify/LocalNotifications.h"
#include "runloop/RunLoop.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Interface.h"
#include "ui/View.h"
#include "ui/Window.h"

/** Mode bits. Bit 0 is not used. */
enum : unsigned
{
    kTrayModePanel = 0x02,             // own panel; also runs the notification thread
    kTrayModeFrameworkFallback = 0x04, // the framework's own fallback display, when enabled
    kTrayModeFramework = 0x08,         // the framework, when it runs (older systems only)
    kTrayModeCenter = 0x10,            // the desktop's notification centre
};

/** Keys of the notification record posted as "TrayNotification". */
extern const char* const kTrayNotificationName;        // "NotificationName"
extern const char* const kTrayNotificationTitle;       // "NotificationTitle"
extern const char* const kTrayNotificationDescription; // "NotificationDescription"
extern const char* const kTrayNotificationSticky;      // "NotificationSticky"
extern const char* const kTrayNotificationIdentifier;  // the framework's identifier key
extern const char* const kTrayNotificationClickContext; // "NotificationClickContext"
extern const char* const kTrayNotificationIcon;        // "NotificationIcon"
extern const char* const kTrayNotificationActionTitle; // "NOTIFICATION_CENTER_ACTION_BUTTON_TITLE"
extern const char* const kTrayNotificationOtherTitle;  // "NOTIFICATION_CENTER_OTHER_BUTTON_TITLE"
extern const char* const kTrayNotificationDeliveryDate; // "NOTIFICATION_CENTER_DELIVERY_DATE"
extern const char* const kTrayNotificationSoundName;   // "NOTIFICATION_CENTER_SOUND_NAME"
/** The local notification a record travels as. */
extern const char* const kTrayNotificationPosted; // "TrayNotification"
/** The close button's picture, beside the interface files. */
extern const char* const kTrayCloseButtonImage; // "TrayNotificationClose.png"

/** Which channels show one notification. */
struct TrayNotificationRoute
{
    bool framework = false; // handed to the framework (it or its fallback display)
    bool panel = false;
    bool center = false;
    friend bool operator==(const TrayNotificationRoute&, const TrayNotificationRoute&) = default;
};

/** What the dispatch depends on besides the mode. */
struct TrayNotificationConditions
{
    bool sticky = false;
    bool centerAvailable = true;   // the system has a notification centre
    bool frameworkRunning = false; // the framework is loaded and runs
    bool fallbackEnabled = false;  // the framework's fallback display is enabled
    bool hasPanelView = false;     // the panel's interface file was loaded
};

/** The channels a notification goes to under the mode bits. */
TrayNotificationRoute TrayNotificationDispatch(unsigned mode, const TrayNotificationConditions& c);

/** A notification as the desktop's notification centre gets it. */
struct TrayUserNotification
{
    std::optional<std::string> title; // absent when none or empty
    std::string informativeText;
    std::vector<std::uint8_t> iconPng; // empty: none
    std::optional<std::string> actionButtonTitle;
    std::optional<std::string> otherButtonTitle;
    std::optional<std::string> soundName;
    bool hasActionButton = false; // exactly when clicks are reflected
};

/** The desktop's notification centre, as the controller uses it. */
class TrayNotificationCenter
{
public:
    virtual ~TrayNotificationCenter() = default;
    /** Removes every notification this program delivered before. */
    virtual void RemoveAllDelivered() = 0;
    virtual void Deliver(const TrayUserNotification& n) = 0;
    /** Who hears that a delivered notification was activated (clicked). */
    virtual void SetActivationHandler(std::function<void()> onActivated) = 0;
};

/** Receives the clicks on notifications that reflect them. */
class TrayNotificationDelegate
{
public:
    virtual ~TrayNotificationDelegate() = default;
    /** context: the click context; empty from the panel and the notification centre. */
    virtual void notificationClicked(const std::string& context) = 0;
};

class TrayNotificationController;

/**
 * The panel's content view: a dark rounded shape, outlined while the pointer
 * is over it or the panel has the keyboard; the close button shows only
 * then, and Escape presses it. A click on the view counts as a click on the
 * notification. Both flags are set on the main thread and read from the
 * notification thread.
 */
class TrayNotificationView : public platform::ui::View
{
public:
    explicit TrayNotificationView(platform::ui::Rect frame = {});

    bool mouseOverView() const { return m_mouseOverView.load(); }
    /** Stores the flag, redraws, and shows the close button while the pointer is over the view or it has the keyboard. */
    virtual void setMouseOverView(bool over);
    /** Whether the panel has the keyboard (the desktop gave it: the user switched to it). */
    bool hasKeyboard() const { return m_hasKeyboard.load(); }
    /** Stores the flag, redraws and shows or hides the close button as setMouseOverView does. */
    void setHasKeyboard(bool has);
    void setCloseButton(std::shared_ptr<platform::ui::Button> b);
    const std::shared_ptr<platform::ui::Button>& closeButton() const { return m_closeButton; }
    /** The controller whose click handler and closing the view uses (null: none). */
    void setController(TrayNotificationController* c) { m_controller = c; }

    void UpdateTrackingAreas() override;
    void MouseEntered(const platform::ui::Event& e) override;
    void MouseExited(const platform::ui::Event& e) override;
    void MouseUp(const platform::ui::Event& e) override;
    void DrawRect(const platform::ui::Rect& dirtyRect) override;
    /** The close button's action. */
    void onCloseButton();

private:
    void showCloseButton();

    std::atomic<bool> m_mouseOverView{false};
    std::atomic<bool> m_hasKeyboard{false};
    std::shared_ptr<platform::ui::Button> m_closeButton;
    std::shared_ptr<platform::ui::TrackingArea> m_areaWholeView;
    TrayNotificationController* m_controller = nullptr;
};

class TrayNotificationController
{
public:
    /**
     * Makes the controller; it observes "TrayNotification" from any sender
     * until invalidate(). center may be null (no notification centre).
     * Wall-clock time for delivery dates comes from now (default: the system clock).
     */
    TrayNotificationController(std::string name, unsigned mode, std::shared_ptr<TrayNotificationCenter> center,
                               std::function<std::chrono::system_clock::time_point()> now = {});
    ~TrayNotificationController();
    TrayNotificationController(const TrayNotificationController&) = delete;
    TrayNotificationController& operator=(const TrayNotificationController&) = delete;

    void setMode(unsigned mode);
    unsigned mode() const { return m_mode; }
    const std::string& notificationName() const { return m_notificationName; }

    /** Builds the record and posts it as "TrayNotification"; it is shown on this thread. */
    void showMessage(const std::string& message, const std::string& title, const std::vector<std::uint8_t>& iconPng,
                     bool sticky, bool reflectOnClick, const std::optional<std::string>& actionButtonTitle = {},
                     const std::optional<std::string>& otherButtonTitle = {},
                     const std::optional<std::chrono::system_clock::time_point>& deliveryDate = {},
                     const std::optional<std::string>& soundName = {});
    /** Shows one record through the channels its mode chooses. */
    void showMessage(const platform::UserInfo& record);
    /** The channels the last record went to. */
    TrayNotificationRoute lastRoute() const { return m_lastRoute; }

    /** The click handler of every channel. */
    void notificationWasClicked(const std::string& context);
    /**
     * Hides the panel on the main thread; while the pointer is over the panel
     * or the panel has the keyboard, tries again in 0.2 s on the notification
     * thread instead.
     */
    void closeWindow();
    /** Hands hiding the panel to whoever shows it (the main thread's side). */
    void setOrderOut(std::function<void()> orderOut) { m_orderOut = std::move(orderOut); }

    /**
     * Makes the panel (a borderless, non-activating window at the status
     * level) and loads its content from the interface file nibName with this
     * controller as owner. The panel never takes the keyboard by itself; when
     * the desktop gives it (the user switches to the panel) it becomes key
     * with its close button as first responder. A missing file leaves no
     * panel: that channel then shows nothing. @return whether a panel view was loaded
     */
    bool loadPanel(const std::string& nibName);
    /** The panel window (null until loadPanel made one). */
    platform::ui::Window* panel() const { return m_panel.get(); }
    /** Puts the record into the panel, sizes it, places it in the top-right corner and shows it. */
    void showPanel(const platform::UserInfo& record);

    /** The panel's content view (the interface file's outlet); null: no panel. */
    void setNotificationView(std::shared_ptr<TrayNotificationView> v);
    const std::shared_ptr<TrayNotificationView>& notificationView() const { return m_notificationView; }

    /** The notification thread: runs while mode bit 0x02 is set. */
    void startNotificationThread();
    /**
     * Ends the notification thread and cancels its pending panel timers, so it
     * ends within about a second whatever the panel shows.
     */
    void stopNotificationThread();
    /** The notification thread's loop (null while it does not run). */
    platform::RunLoop* runLoop() const { return m_runLoop.load(); }
    bool notificationThreadRunning() const { return m_thread.joinable(); }

    /** Always absent on this system: there is no notification framework. */
    const void* notificationBridge() const { return nullptr; }
    /** The registration the framework would ask for. */
    platform::UserInfo registrationDictionaryForFramework() const;

    void setDelegate(std::shared_ptr<TrayNotificationDelegate> d);
    std::shared_ptr<TrayNotificationDelegate> delegate() const;

    /** Stops observing and forgets the centre's click handler; call before release. */
    void invalidate();

private:
    void deliverToCenter(const platform::UserInfo& record);
    void notificationThreadProc();
    void notificationThreadIdle();
    /** Adds a one-shot timer to the notification thread's loop (nothing when it does not run). */
    void addPanelTimer(platform::RunLoop::Duration delay, std::function<void()> fn);

    std::string m_notificationName;
    unsigned m_mode = 0;
    std::shared_ptr<TrayNotificationCenter> m_center;
    std::function<std::chrono::system_clock::time_point()> m_now;
    std::atomic<bool> m_reflectOnClick{false};
    std::shared_ptr<TrayNotificationDelegate> m_delegate;
    mutable std::mutex m_delegateLock;
    platform::ObserverToken m_observer = 0;
    std::vector<platform::ObserverToken> m_panelObservers; // the panel's key changes
    platform::TimerId m_deliveryTimer = 0;
    platform::RunLoop* m_deliveryLoop = nullptr;
    TrayNotificationRoute m_lastRoute;

    std::shared_ptr<TrayNotificationView> m_notificationView;
    std::unique_ptr<platform::ui::Window> m_panel;
    std::unique_ptr<platform::ui::InterfaceOwner> m_owner;
    std::shared_ptr<platform::ui::ImageView> m_iconView;
    std::shared_ptr<platform::ui::TextField> m_textTitle;
    std::shared_ptr<platform::ui::TextField> m_textMessage;
    double m_messageSpacing = 0;
    double m_edgeSpacing = 0;
    std::function<void()> m_orderOut;
    std::thread m_thread;
    std::atomic<platform::RunLoop*> m_runLoop{nullptr};
    std::atomic<bool> m_shouldKeepRunning{false};
    std::atomic<bool> m_notificationThreadInitialized{false};
    std::mutex m_conditionLock;
    std::condition_variable m_condition;
    std::mutex m_timersLock;
    std::set<platform::TimerId> m_panelTimers;
};
