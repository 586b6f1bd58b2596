#pragma once
// The support-ticket window: the user sends the program's diagnostic files
// to the maker's support service. The window comes from the interface file
// "SupportTicket" (the program's icon, the message, a spinning indicator
// with the current step, Cancel and Send) and is run modally (as a sheet on
// the parent window when one is set). Cancel answers Escape; Send starts
// disabled and, once enabled, becomes the default button (Return) and takes
// the keyboard from Cancel. The controls' state is kept here too, for tests.
//
// Threads: the modal run (showWindowNotifyTarget) runs on the thread of the
// application's run loop and executes the window's events, which the UI
// layer (or a test) hands to it with performOnWindow from any thread; the
// actions onSend/onCancel/performClose are such events. The show
// notification runs on a background thread of its own and may call the
// setters and the add-file operations, which are safe from any thread. The
// close notification runs on the thread that closes the window, inside the
// close. The setters store the state at once and hand the controls' update
// to the modal run, so the controls are only touched on its thread. A
// ticket waits in its destructor for a show notification still running.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "runloop/RunLoop.h"
#include "strings/PlatformString.h"
#include "ui/Window.h"

/** An alert the window shows (title, text, one button). */
struct SupportTicketAlert
{
    std::string title;
    std::string text;
    std::string button;
};

class SupportTicket
{
public:
    using Notification = std::function<void(SupportTicket*)>;

    /** A new ticket from the interface file "SupportTicket" for the archive
     *  at path. */
    static std::unique_ptr<SupportTicket> createTicketWithFile(const platform::PlatformStringRef& path);

    /** The window from the named interface file; firstTime is set. */
    explicit SupportTicket(std::string windowNibName);
    ~SupportTicket();
    SupportTicket(const SupportTicket&) = delete;
    SupportTicket& operator=(const SupportTicket&) = delete;

    /**
     * Keeps the target (retained) and its two notifications, then runs the
     * window modally, as a sheet on parentWindow when one is set; returns
     * when Send, Cancel or the close box ended the run. The show
     * notification starts when the window first becomes key. When the
     * interface file cannot be built into the window, it returns at once
     * after the close notification, with result 0.
     */
    template <class Target>
    void showWindowNotifyTarget(const std::shared_ptr<Target>& target, void (Target::*onShow)(SupportTicket*),
                                void (Target::*onClose)(SupportTicket*))
    {
        Target* raw = target.get();
        Notification show, close;
        if (raw && onShow)
            show = [raw, onShow](SupportTicket* ticket) { (raw->*onShow)(ticket); };
        if (raw && onClose)
            close = [raw, onClose](SupportTicket* ticket) { (raw->*onClose)(ticket); };
        ShowWindow(std::shared_ptr<void>(target), std::move(show), std::move(close));
    }
    /** The same with the target type erased. */
    void ShowWindow(std::shared_ptr<void> target, Notification onShow, Notification onClose);

    /** Hands an event to the window's modal run (queued until it runs). */
    void performOnWindow(std::function<void()> event);

    void setInfoMessage(const platform::PlatformStringRef& text);
    void setProgressMessage(const platform::PlatformStringRef& text);
    void startAnimation();
    void stopAnimation();
    void enableSendButton();

    /** Progress "Compressing file <path>", then the file or folder into the
     *  archive without its folder names. @return the zip tool's success */
    bool addFileWOPaths(const platform::PlatformStringRef& path);
    /** The same, keeping the paths. */
    bool addFile(const platform::PlatformStringRef& path);

    /**
     * Uploads the archive to https://host + url with version as the name
     * text. @return the server's reply, or null after showing the alert
     * "Submitting Kelvanor Support Ticket" (the upload's own error is not
     * shown)
     */
    platform::PlatformStringRef sendTicketFileToServer(const platform::PlatformStringRef& host,
                                                       const platform::PlatformStringRef& url,
                                                       const platform::PlatformStringRef& version);

    /** Actions: result 1 (Send) or 0 (Cancel), progress emptied, window
     *  closed, modal run stopped. */
    void onSend();
    void onCancel();
    /** The close box: ends the run like Cancel. */
    void performClose();

    /** Window delegate: the first time only, the show notification on a new
     *  background thread. */
    void windowDidBecomeKey();
    /** Window delegate: the close notification at once, on this thread. */
    void windowWillClose();

    platform::PlatformStringRef zipFilePath() const;
    void setZipFilePath(const platform::PlatformStringRef& path);
    /** The parent window (not retained); null runs the ticket as a window. */
    platform::ui::Window* parentWindow() const;
    void setParentWindow(platform::ui::Window* window);
    /** The ticket's window while it is shown (null otherwise). */
    platform::ui::Window* window() const;
    long result() const;

    // The controls' state, for the UI layer and tests.
    std::string windowNibName() const { return m_nibName; }
    std::string infoMessage() const;
    std::string progressMessage() const;
    bool isAnimating() const;
    bool isSendEnabled() const;
    bool isVisible() const;
    /** Showing as a sheet on the parent window. */
    bool isSheet() const;
    bool firstTime() const;
    /** The last alert shown. */
    std::optional<SupportTicketAlert> lastAlert() const;

    /** The address the failure alert names (a setting). */
    static void setSupportEmail(const std::string& address);
    static std::string supportEmail();

private:
    /** Builds the window from the interface file; false (traced) when it cannot. */
    bool LoadWindow();
    /** Has the modal run bring the controls up to the state (at most one update waits). */
    void RefreshControls();
    /** On the modal run's thread: the controls show the state. */
    void SyncControls();
    void CloseWindow();
    void StopModal();
    bool AddFile(const platform::PlatformStringRef& path, bool keepPaths);

    const std::string m_nibName;
    mutable std::mutex m_lock;
    std::deque<std::function<void()>> m_events; // handed over before the run started
    platform::RunLoop* m_loop = nullptr;        // the loop of the modal run while it runs
    std::unique_ptr<platform::ui::Window> m_window;
    class WindowDelegate;
    std::unique_ptr<WindowDelegate> m_delegate;
    class Controls;
    std::unique_ptr<Controls> m_controls;
    // A controls' update still queued on the loop does nothing once the ticket is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_refreshQueued = false;

    // Window state, under m_lock.
    std::string m_message;
    std::string m_progress;
    bool m_animating = false;
    bool m_sendEnabled = false;
    bool m_visible = false;
    bool m_sheet = false;
    platform::PlatformStringRef m_zipFilePath;
    platform::ui::Window* m_parentWindow = nullptr;
    long m_result = 0;
    std::shared_ptr<void> m_notifyTarget;
    Notification m_notifyShow;
    Notification m_notifyClose;
    bool m_firstTime = true;
    std::optional<SupportTicketAlert> m_alert;
    std::thread m_showThread;
};
