#include "SupportTicket.h"

#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Interface.h"

#include "MacInterfaceFile.h"
#include "XWZIPAdditions.h"
#include "zot-http.h"
#include "zot-path.h"
#include "zot-ticket.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

std::mutex g_emailLock;
std::string g_supportEmail;

std::string Text(const platform::PlatformStringRef& s) { return s ? s->Utf8String() : std::string(); }

} // namespace

void SupportTicket::setSupportEmail(const std::string& address)
{
    std::lock_guard<std::mutex> lock(g_emailLock);
    g_supportEmail = address;
}

std::string SupportTicket::supportEmail()
{
    std::lock_guard<std::mutex> lock(g_emailLock);
    if (g_supportEmail.empty())
        return QvUnicodeToUtf8(kZotHttpSupportEmail).GetString();
    return g_supportEmail;
}

std::unique_ptr<SupportTicket> SupportTicket::createTicketWithFile(const platform::PlatformStringRef& path)
{
    auto ticket = std::make_unique<SupportTicket>("SupportTicket");
    ticket->setZipFilePath(path);
    return ticket;
}

// Forwards the window's notifications to the ticket.
class SupportTicket::WindowDelegate : public platform::ui::WindowDelegate
{
public:
    explicit WindowDelegate(SupportTicket& ticket) : m_ticket(ticket) {}
    bool WindowShouldClose(platform::ui::Window&) override
    {
        // The close box ends the run like Cancel, which closes the window itself.
        m_ticket.performClose();
        return false;
    }
    void WindowNotification(const std::string& name, platform::ui::Window&) override
    {
        if (name == platform::ui::kWindowDidBecomeKeyNotification)
            m_ticket.windowDidBecomeKey();
        else if (name == platform::ui::kWindowWillCloseNotification)
            m_ticket.windowWillClose();
    }

private:
    SupportTicket& m_ticket;
};

// The interface file's controls, connected by their outlet names; the
// buttons' actions come here.
class SupportTicket::Controls : public platform::ui::InterfaceOwner
{
public:
    explicit Controls(SupportTicket& ticket)
    {
        // A disabled Send takes no press, whatever way it comes.
        SetAction("onSend:", [&ticket](Responder*) {
            if (ticket.isSendEnabled())
                ticket.onSend();
        });
        SetAction("onCancel:", [&ticket](Responder*) { ticket.onCancel(); });
    }

    bool HasOutlet(const std::string& name) const override
    {
        return name == "applicationIcon" || name == "messageLabel" || name == "progressBar" ||
               name == "progressLabel" || name == "sendButton";
    }
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& o) override
    {
        using namespace platform::ui;
        if (name == "applicationIcon")
            applicationIcon = std::dynamic_pointer_cast<ImageView>(o.view);
        else if (name == "messageLabel")
            messageLabel = std::dynamic_pointer_cast<TextField>(o.view);
        else if (name == "progressBar")
            progressBar = std::dynamic_pointer_cast<ProgressIndicator>(o.view);
        else if (name == "progressLabel")
            progressLabel = std::dynamic_pointer_cast<TextField>(o.view);
        else if (name == "sendButton")
            sendButton = std::dynamic_pointer_cast<Button>(o.view);
    }
    bool Complete() const { return applicationIcon && messageLabel && progressBar && progressLabel && sendButton; }

    std::shared_ptr<platform::ui::ImageView> applicationIcon;
    std::shared_ptr<platform::ui::TextField> messageLabel;
    std::shared_ptr<platform::ui::ProgressIndicator> progressBar;
    std::shared_ptr<platform::ui::TextField> progressLabel;
    std::shared_ptr<platform::ui::Button> sendButton;
    std::shared_ptr<platform::ui::Button> cancelButton; // by its id: the controller has no outlet for it
};

SupportTicket::SupportTicket(std::string windowNibName) : m_nibName(std::move(windowNibName)) {}

SupportTicket::~SupportTicket()
{
    // The show notification works on this ticket; it must not outlive it.
    if (m_showThread.joinable())
        m_showThread.join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_alive.reset();
    }
    if (m_window)
        m_window->SetDelegate(nullptr);
}

bool SupportTicket::LoadWindow()
{
    using namespace platform::ui;
    auto controls = std::make_unique<Controls>(*this);
    InterfaceObjects objects;
    ZotTermErr err{};
    CStringW errText;
    const std::u16string name(m_nibName.begin(), m_nibName.end());
    if (!MacLoadInterface(MacInterfaceFolder(), CStringW(name.c_str()), controls.get(), objects, err, errText))
    {
        ZotTraceW(u"Support ticket: %s", errText.GetString());
        return false;
    }
    const auto cancel = objects.byId.find("cancel");
    if (cancel != objects.byId.end())
        controls->cancelButton = std::dynamic_pointer_cast<Button>(cancel->second);
    if (!objects.window || !controls->Complete() || !controls->cancelButton)
    {
        ZotTraceW(u"Support ticket: the window or one of its controls is missing");
        return false;
    }
    objects.window->SetTitle("Kelvanor Support Ticket");
    objects.window->SetClassName(m_nibName);
    objects.window->SetHidesOnDeactivate(false);
    // A screen reader names the indicator, which shows no text of its own.
    controls->progressBar->SetAccessibilityLabel("Progress");
    // Until Send can be pressed, the keyboard and Escape are Cancel's.
    objects.window->SetInitialFirstResponder(controls->cancelButton.get());
    controls->sendButton->SetEnabled(false);
    controls->sendButton->SetKeyEquivalent("");
    std::lock_guard<std::mutex> lock(m_lock);
    m_window = std::move(objects.window);
    m_controls = std::move(controls);
    return true;
}

void SupportTicket::ShowWindow(std::shared_ptr<void> target, Notification onShow, Notification onClose)
{
    using namespace platform::ui;
    Application& app = App();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_notifyTarget = std::move(target);
        m_notifyShow = std::move(onShow);
        m_notifyClose = std::move(onClose);
    }
    if (!LoadWindow())
    {
        // No window to show: the caller hears the ticket end (cancelled), so
        // that it can offer the ticket again.
        windowWillClose();
        return;
    }
    auto delegate = std::make_unique<WindowDelegate>(*this);
    m_window->SetDelegate(delegate.get());
    Window* parent;
    std::deque<std::function<void()>> early;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_visible = true;
        parent = m_parentWindow;
        m_sheet = parent != nullptr;
        m_delegate = std::move(delegate);
        m_loop = &app.Loop();
        early.swap(m_events);
    }
    SyncControls();
    for (auto& event : early)
        m_loop->Post(std::move(event), {kModalPanelRunLoopMode});
    // The window becomes key as it comes up, before any other event runs.
    if (parent != nullptr)
        app.BeginSheet(*m_window, *parent, [](long) {});
    const long code = app.RunModalForWindow(*m_window);
    (void)code; // the result is the one the action stored
    if (parent != nullptr)
        app.EndSheet(*m_window);
    std::lock_guard<std::mutex> lock(m_lock);
    m_loop = nullptr;
    m_sheet = false;
    m_window->SetDelegate(nullptr);
}

void SupportTicket::RefreshControls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_loop == nullptr || m_refreshQueued)
        return;
    m_refreshQueued = true;
    std::weak_ptr<int> alive = m_alive;
    m_loop->Post(
        [this, alive] {
            if (alive.lock())
                SyncControls();
        },
        {platform::ui::kModalPanelRunLoopMode});
}

void SupportTicket::SyncControls()
{
    std::string message, progress;
    bool animating, sendEnabled;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_refreshQueued = false;
        if (!m_controls)
            return;
        message = m_message;
        progress = m_progress;
        animating = m_animating;
        sendEnabled = m_sendEnabled;
    }
    Controls& c = *m_controls;
    if (c.messageLabel->StringValue() != message)
        c.messageLabel->SetStringValue(message);
    if (c.progressLabel->StringValue() != progress)
        c.progressLabel->SetStringValue(progress);
    if (animating != c.progressBar->IsAnimating())
    {
        if (animating)
            c.progressBar->StartAnimation();
        else
            c.progressBar->StopAnimation();
    }
    if (sendEnabled && !c.sendButton->IsEnabled())
    {
        c.sendButton->SetEnabled(true);
        // Send becomes the default button; the keyboard moves to it unless
        // the user has put it elsewhere than on Cancel.
        c.sendButton->SetKeyEquivalent("\r");
        if (m_window && (m_window->FirstResponder() == c.cancelButton.get() ||
                         m_window->FirstResponder() == m_window.get() || m_window->FirstResponder() == nullptr))
            m_window->SelectKeyView(c.sendButton.get());
    }
}

void SupportTicket::performOnWindow(std::function<void()> event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_loop != nullptr)
        m_loop->Post(std::move(event), {platform::ui::kModalPanelRunLoopMode});
    else
        m_events.push_back(std::move(event));
}

void SupportTicket::setInfoMessage(const platform::PlatformStringRef& text)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_message = Text(text);
    }
    RefreshControls();
}

void SupportTicket::setProgressMessage(const platform::PlatformStringRef& text)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_progress = Text(text);
    }
    RefreshControls();
}

void SupportTicket::startAnimation()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_animating = true;
    }
    RefreshControls();
}

void SupportTicket::stopAnimation()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_animating = false;
    }
    RefreshControls();
}

void SupportTicket::enableSendButton()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sendEnabled = true;
    }
    RefreshControls();
}

bool SupportTicket::AddFile(const platform::PlatformStringRef& path, bool keepPaths)
{
    const platform::PlatformStringRef zip = zipFilePath();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_progress = "Compressing file " + Text(path);
    }
    RefreshControls();
    XWZIPAdditions& tool = XWZIPAdditions::sharedInstance();
    return keepPaths ? tool.AddToZip(zip, path) : tool.AddToZipWOPaths(zip, path);
}

bool SupportTicket::addFileWOPaths(const platform::PlatformStringRef& path) { return AddFile(path, false); }

bool SupportTicket::addFile(const platform::PlatformStringRef& path) { return AddFile(path, true); }

platform::PlatformStringRef SupportTicket::sendTicketFileToServer(const platform::PlatformStringRef& host,
                                                                  const platform::PlatformStringRef& url,
                                                                  const platform::PlatformStringRef& version)
{
    const std::string archive = Text(zipFilePath());
    CStringA reply;
    ZotTermErr err;
    CStringW errText;
    if (XwSendMiniDump(CStringA(Text(version).c_str()), CStringA(Text(host).c_str()), CStringA(Text(url).c_str()),
                       XwPathUtf8ToUnicode(archive.c_str()), reply, err, errText))
        return std::make_shared<const platform::PlatformString>(
            std::string_view(reply.GetString(), size_t(reply.GetLength())));

    SupportTicketAlert alert;
    alert.title = "Submitting Kelvanor Support Ticket";
    alert.text = "Cannot send file with logs " + archive + ":\nPlease send us report by e-mail to " + supportEmail();
    alert.button = "OK";
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_alert = alert;
    }
    // The user who pressed Send learns that nothing went, and where to write instead.
    platform::ui::Alert shown;
    shown.SetMessageText(alert.title);
    shown.SetInformativeText(alert.text);
    shown.AddButton(alert.button);
    shown.RunModal();
    return nullptr;
}

void SupportTicket::onSend()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_result = 1;
        m_progress.clear();
    }
    SyncControls();
    CloseWindow();
    StopModal();
}

void SupportTicket::onCancel()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_result = 0;
        m_progress.clear();
    }
    SyncControls();
    CloseWindow();
    StopModal();
}

void SupportTicket::performClose() { onCancel(); }

void SupportTicket::CloseWindow()
{
    platform::ui::Window* window;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_visible)
            return;
        window = m_window.get();
    }
    // Closing posts the will-close notification, which calls windowWillClose.
    if (window != nullptr)
        window->Close();
    else
        windowWillClose();
    std::lock_guard<std::mutex> lock(m_lock);
    m_visible = false;
}

void SupportTicket::StopModal()
{
    platform::ui::App().StopModalWithCode(result());
}

void SupportTicket::windowDidBecomeKey()
{
    Notification show;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_firstTime)
            return;
        m_firstTime = false;
        show = m_notifyShow;
    }
    if (show)
        m_showThread = std::thread([this, show] { show(this); });
}

void SupportTicket::windowWillClose()
{
    Notification close;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        close = m_notifyClose;
    }
    if (close)
        close(this);
}

platform::PlatformStringRef SupportTicket::zipFilePath() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_zipFilePath;
}

void SupportTicket::setZipFilePath(const platform::PlatformStringRef& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_zipFilePath = path;
}

platform::ui::Window* SupportTicket::parentWindow() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_parentWindow;
}

void SupportTicket::setParentWindow(platform::ui::Window* window)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_parentWindow = window;
}

platform::ui::Window* SupportTicket::window() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_visible ? m_window.get() : nullptr;
}

long SupportTicket::result() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_result;
}

std::string SupportTicket::infoMessage() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_message;
}

std::string SupportTicket::progressMessage() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_progress;
}

bool SupportTicket::isAnimating() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_animating;
}

bool SupportTicket::isSendEnabled() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sendEnabled;
}

bool SupportTicket::isVisible() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_visible;
}

bool SupportTicket::isSheet() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sheet;
}

bool SupportTicket::firstTime() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_firstTime;
}

std::optional<SupportTicketAlert> SupportTicket::lastAlert() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_alert;
}
