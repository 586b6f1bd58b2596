#pragma once
// The application: its windows in front-to-back order, key and main window,
// active state, the event queue and the loops that take from it (the main
// run, modal runs, modal sessions, the callers' own tracking loops), sheets,
// alerts, actions sent along the responder chain, and the screens.
//
// Everything here belongs to the main thread, except PostEvent, StopModal,
// AbortModal and Stop, which may be called from any thread.
//
// Without a display the modal prompts are answered by a scripted responder
// (tests install one); with none installed a modal run waits for events as
// it would for a user.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runloop/RunLoop.h"
#include "ui/Window.h"

namespace platform::ui {

class Alert;
class Menu;
class MenuItem;

/** The run-loop mode of modal windows and the callers' modal loops. */
inline constexpr const char* kModalPanelRunLoopMode = "modal-panel";
/** The run-loop mode of mouse-tracking loops. */
inline constexpr const char* kEventTrackingRunLoopMode = "event-tracking";
/** The modes items registered for "the common modes" run in. */
const ModeSet& CommonModes();

/** Codes a modal run returns. */
enum : long
{
    kModalResponseOK = 1,
    kModalResponseCancel = 0,
    kModalResponseStop = -1000,
    kModalResponseAbort = -1001,
    kModalResponseContinue = -1002,
    kAlertFirstButtonReturn = 1000,
    kAlertSecondButtonReturn = 1001,
    kAlertThirdButtonReturn = 1002,
};

inline constexpr const char* kApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationDidResignActiveNotification = "NSApplicationDidResignActiveNotification";
inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "NSApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";

/** A display: its whole frame and the part windows may use (y grows upwards). */
struct Screen
{
    Rect frame;
    Rect visibleFrame;
    double backingScaleFactor = 1;
};

/** Which realisation draws the model. */
enum class Realisation { Headless, Gtk };
/** KELVANOR_UI=headless|gtk decides; otherwise gtk when DISPLAY is set, else headless. */
Realisation ChooseRealisation();

/**
 * A display realisation attached to an application: it shows the model's
 * windows and status items and turns the display's input into the model's
 * events. Made by the application when the realisation is not headless.
 */
class DisplayRealiser
{
public:
    virtual ~DisplayRealiser() = default;
};

/**
 * Answers the prompts a user would answer. Each hook is called once the
 * prompt is up (inside its modal run); returning a value answers it,
 * nullopt leaves it waiting for events (which the hook may have posted).
 */
class ScriptedResponder
{
public:
    virtual ~ScriptedResponder() = default;
    /** A window run modally (RunModalForWindow or a modal session). */
    virtual std::optional<long> ModalWindow(Window&) { return std::nullopt; }
    /** A sheet began on a window. */
    virtual std::optional<long> Sheet(Window&) { return std::nullopt; }
    /** An alert: the index of the button pressed (0 the first). */
    virtual int AlertButton(const Alert&) { return 0; }
    /** A menu popped up: the item chosen, or null to dismiss it. */
    virtual MenuItem* MenuChoice(Menu&) { return nullptr; }
};

/** The application's delegate: told of launch, activation and termination. */
class ApplicationDelegate : public Responder
{
public:
    virtual bool ShouldTerminate() { return true; }
    virtual void ApplicationNotification(const std::string&) {}
};

/** A modal session (BeginModalSession). */
struct ModalSession
{
    Window* window = nullptr;
    bool stopped = false;
    long code = kModalResponseContinue;
};

class Application : public Responder
{
public:
    /** The process's application, made on first use on the calling thread. */
    static Application& Shared();
    /** Drops the shared application and makes a fresh one (tests). */
    static void ResetShared();
    /** The shared application, or null when none was made yet. */
    static Application* SharedIfExists();

    Application();
    ~Application() override;

    /** The run loop the application's loops run (the main one when set). */
    RunLoop& Loop() const { return *loop_; }

    // ---- Running ----
    /** Finishes launching, then takes and dispatches events in the default mode until Stop or Terminate. */
    void Run();
    bool IsRunning() const { return running_; }
    /** Makes Run return after the current event. */
    void Stop();
    /** Asks the delegate, posts will-terminate and stops Run. The process exits when its main returns. */
    void Terminate();
    bool IsTerminated() const { return terminated_; }
    /**
     * Ends the program without asking anyone (a termination signal, the end
     * of the browser's port): every modal run and session ends as aborted,
     * one begun later ends at once, NextEvent returns at once without an
     * event, so the loops of their own see IsEnding() and return, the
     * will-terminate notification goes out once and Run returns (at once,
     * when it starts later). Main thread.
     */
    void TerminateNow();
    /** Whether TerminateNow was called: every loop of its own ends as cancelled. Any thread. */
    bool IsEnding() const { return ending_; }
    /**
     * Makes SIGTERM and SIGINT call TerminateNow on the loop, in every mode
     * (see runloop/TerminationSignals.h); the program's main then returns as
     * after Quit. Signals that arrive before the loop runs are kept for it.
     * @return false with the reason when the signals cannot be caught
     */
    bool TerminateOnSignals(std::string& error);
    /** Ends TerminateOnSignals: the signals get their dispositions back. */
    void StopTerminatingOnSignals();
    ApplicationDelegate* Delegate() const { return delegate_; }
    void SetDelegate(ApplicationDelegate* d) { delegate_ = d; }
    /** Posts the launch notification (Run does it first). */
    void FinishLaunching();

    // ---- Active state ----
    bool IsActive() const { return active_; }
    /** Activates (or, when false, deactivates) the application; posts the change
     *  and queues an application-defined event of the matching subtype. */
    void SetActive(bool active);
    /** Activates; ignoring other programs, the key window also takes the keyboard back from another
     *  program and comes to the front of the desktop (the display follows at its next update). */
    void Activate(bool ignoringOtherApps)
    {
        if (ignoringOtherApps)
            ++activationRequests_;
        SetActive(true);
    }
    /** How many times the application asked to come before the other programs. */
    unsigned ActivationRequests() const { return activationRequests_; }

    // ---- Windows ----
    /** Every window made and not destroyed, in front-to-back order of the visible ones first. */
    std::vector<Window*> Windows() const;
    /** The visible windows front to back (levels first, then recency). */
    std::vector<Window*> OrderedWindows() const;
    Window* KeyWindow() const { return keyWindow_; }
    Window* MainWindow() const { return mainWindow_; }
    /**
     * A rule that may make a window read as key besides the key window
     * itself (a child window keeping its parent's active look); asked by
     * Window::IsKeyWindow for every window that is not the key window.
     */
    using KeyWindowRule = std::function<bool(const Window&)>;
    /** Installs the rule (empty: only the key window is key); returns the one before. */
    KeyWindowRule SetKeyWindowRule(KeyWindowRule rule);
    const KeyWindowRule& GetKeyWindowRule() const { return keyWindowRule_; }
    /**
     * The desktop gave one of the program's windows the keyboard (the user
     * switched to it or clicked it). A non-activating panel never takes the
     * keyboard by itself; given it, it becomes key (when it can) until the
     * desktop takes the keyboard away again or the panel goes, and then
     * hands the key back to the window that had it before (none when none
     * did). Other windows leave the key window to the program.
     */
    void DesktopGaveKeyboard(Window& w);
    void DesktopTookKeyboard(Window& w);
    /** The non-activating panel that is key because the desktop gave it the keyboard; null when none is. */
    Window* KeyFromDesktop() const { return keyFromDesktop_; }
    Window* WindowWithNumber(int number) const;
    /** The frontmost visible window containing the screen point that takes mouse events. */
    Window* WindowAtScreenPoint(Point screen) const;
    /** Calls every visible window's DisplayIfNeeded (not while screen updates are disabled). */
    void UpdateWindows();
    /** Brings the display in line with the model now, as the loop does before it
     *  sleeps: what the program removed on its way out (a status item) goes at once. */
    void SyncDisplay();
    /** Holds drawing back until as many enables as disables came (nesting). */
    void DisableScreenUpdates() { ++screenUpdatesDisabled_; }
    void EnableScreenUpdates();
    bool ScreenUpdatesDisabled() const { return screenUpdatesDisabled_ > 0; }

    // ---- Events ----
    const Event* CurrentEvent() const { return currentEvent_ ? &*currentEvent_ : nullptr; }
    /** Adds an event to the queue (front when atStart); wakes a waiting loop. Any thread.
     *  An event the post filter refuses is dropped. */
    void PostEvent(const Event& e, bool atStart = false);
    /** Answers whether a posted event may be queued; false drops it. Called on the posting thread. */
    using PostEventFilter = std::function<bool(const Event&)>;
    /** Installs the filter (empty: every event is queued); returns the one before. Main thread. */
    PostEventFilter SetPostEventFilter(PostEventFilter filter);
    /**
     * Ends a NextEvent wait without an event, so a loop of its own that
     * was ended by no event (a timer, a notice, assistive technology)
     * re-checks what keeps it looping. Any thread.
     */
    void InterruptWait() { WakeLoop(); }
    /**
     * The next queued event matching mask, running the loop in mode while
     * none is queued, until `until` (on the loop's clock); nullopt when the
     * time passed first, or when a stop (Stop, StopModal, AbortModal) woke
     * the wait, so the caller re-checks what keeps it looping. With dequeue the event leaves the queue and becomes
     * the current event.
     */
    std::optional<Event> NextEvent(EventMask mask, RunLoop::TimePoint until, const std::string& mode,
                                   bool dequeue = true);
    /** Drops queued events matching mask that were queued before the last one matching stopMask (all if none). */
    void DiscardEvents(EventMask mask);
    std::size_t QueuedEvents() const;
    /** Dispatches: key equivalents to the main menu, then to the event's window (or the key window). */
    void SendEvent(const Event& e);
    /** Builds a mouse or key event for a screen point / the key window and sends it at once. */
    void SendMouse(EventType type, Point screen, int clickCount = 1, ModifierFlags flags = 0);
    void SendClick(Point screen, int clickCount = 1, ModifierFlags flags = 0, int button = 0);
    void SendKey(std::string characters, unsigned short keyCode = 0, ModifierFlags flags = 0);
    /** Types text into the key window, one key-down and key-up per character. */
    void TypeText(const std::string& utf8);

    // ---- Actions along the responder chain ----
    /**
     * Who receives an action: the target when it implements it; with no
     * target the first implementer along the key window's chain, the key
     * window, its delegate, then the main window's chain, the main window,
     * its delegate, then the application and its delegate.
     */
    Responder* TargetForAction(const Selector& action, Responder* target, Responder* sender) const;
    /** Sends the action; false when no one implements it. */
    bool SendAction(const Selector& action, Responder* target, Responder* sender);

    // ---- Modal windows ----
    /** Runs the window modally in the modal-panel mode until StopModal, StopModalWithCode or AbortModal. */
    long RunModalForWindow(Window& w);
    void StopModal() { StopModalWithCode(kModalResponseStop); }
    void StopModalWithCode(long code);
    void AbortModal() { StopModalWithCode(kModalResponseAbort); }
    Window* ModalWindow() const;
    std::shared_ptr<ModalSession> BeginModalSession(Window& w);
    /** Handles what is ready in the modal-panel mode; Continue while the session goes on. */
    long RunModalSession(const std::shared_ptr<ModalSession>& session);
    void EndModalSession(const std::shared_ptr<ModalSession>& session);

    // ---- Sheets (window-modal dialogs) ----
    /** Shows sheet on parent; the handler gets the code given to EndSheet. Returns at once. */
    void BeginSheet(Window& sheet, Window& parent, std::function<void(long code)> completion);
    /** The same, ending with delegate's didEnd selector: (Window* sheet, long code, void* context). */
    void BeginSheet(Window& sheet, Window& parent, Responder* modalDelegate, const Selector& didEnd,
                    void* context);
    void EndSheet(Window& sheet, long code = kModalResponseStop);

    // ---- Delayed work ----
    /** Runs fn after delay in modes (the default mode when empty); cancellable. */
    TimerId PerformAfterDelay(Task fn, RunLoop::Duration delay, ModeSet modes = {kDefaultMode});
    bool CancelPerform(TimerId id) { return loop_->CancelTimer(id); }
    /** Runs fn on the main queue: the next loop pass in the common modes. */
    void Async(Task fn);

    // ---- Screens ----
    const std::vector<Screen>& Screens() const { return screens_; }
    /** The first screen is the main one, its origin at (0, 0). */
    void SetScreens(std::vector<Screen> screens);
    /** The screen holding most of rect; the main screen when none does. */
    const Screen& ScreenForRect(const Rect& r) const;

    // ---- Main menu and scripted prompts ----
    Menu* MainMenu() const { return mainMenu_.get(); }
    void SetMainMenu(std::shared_ptr<Menu> m) { mainMenu_ = std::move(m); }
    ScriptedResponder* Script() const { return script_.get(); }
    void SetScript(std::shared_ptr<ScriptedResponder> s) { script_ = std::move(s); }
    FrameStore* GetFrameStore() const { return frameStore_.get(); }
    void SetFrameStore(std::shared_ptr<FrameStore> s) { frameStore_ = std::move(s); }
    Realisation GetRealisation() const { return realisation_; }
    /** The display realisation, or null when headless. */
    DisplayRealiser* Realiser() const { return realiser_.get(); }

    // Window bookkeeping, called by Window.
    void AddWindow(Window* w);
    void RemoveWindow(Window* w);
    void OrderWindow(Window* w, WindowOrdering place, const Window* relativeTo);
    void SetKeyWindow(Window* w);
    void SetMainWindow(Window* w);
    void NotifyClosed(Window* w);
    int NextWindowNumber() { return nextWindowNumber_++; }

private:
    struct SheetEnd
    {
        Window* sheet;
        Window* parent;
        std::function<void(long)> done;
        bool begun = false;
    };
    void StartSheet(SheetEnd& entry);

    bool EventAllowedDuringModal(const Event& e) const;
    void WakeLoop();
    void PickNewKeyWindow(Window* leaving);

    RunLoop* loop_;
    Realisation realisation_;
    bool running_ = false;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> ending_{false};
    SourceId signalSource_ = 0;
    Window* pressWindow_ = nullptr;
    bool terminated_ = false;
    bool active_ = true;
    unsigned activationRequests_ = 0;
    ApplicationDelegate* delegate_ = nullptr;
    std::vector<Window*> windows_;  // every window, creation order
    std::vector<Window*> ordered_;  // visible, front to back
    Window* keyWindow_ = nullptr;
    Window* mainWindow_ = nullptr;
    Window* keyFromDesktop_ = nullptr;
    Window* keyBeforeDesktop_ = nullptr; // the window the desktop's panel hands the key back to
    mutable std::mutex queueMutex_;
    std::deque<Event> queue_;
    PostEventFilter postFilter_; // guarded by queueMutex_
    KeyWindowRule keyWindowRule_;
    std::optional<Event> currentEvent_;
    std::vector<std::shared_ptr<ModalSession>> modal_; // innermost last
    std::vector<SheetEnd> sheets_;
    std::vector<Screen> screens_;
    std::shared_ptr<Menu> mainMenu_;
    std::shared_ptr<ScriptedResponder> script_;
    std::shared_ptr<FrameStore> frameStore_;
    int nextWindowNumber_ = 1;
    int screenUpdatesDisabled_ = 0;
    // Work queued on the loop checks this first: the loop may outlive the application.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<DisplayRealiser> realiser_; // last: it goes first
};

/** Shorthand for Application::Shared(). */
inline Application& App() { return Application::Shared(); }

} // namespace platform::ui
