#include "SupportTicket.h"

#include "ui/Application.h"

#include "XWZIPAdditions.h"
#include "zot-http.h"
#include "zot-path.h"
#include "zot-ticket.h"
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

SupportTicket::SupportTicket(std::string windowNibName) : m_nibName(std::move(windowNibName)) {}

SupportTicket::~SupportTicket()
{
    // The show notification works on this ticket; it must not outlive it.
    if (m_showThread.joinable())
        m_showThread.join();
    if (m_window)
        m_window->SetDelegate(nullptr);
}

void SupportTicket::ShowWindow(std::shared_ptr<void> target, Notification onShow, Notification onClose)
{
    using namespace platform::ui;
    Application& app = App();
    auto window = std::make_unique<Window>(Rect(0, 0, 480, 320), kWindowTitled | kWindowClosable, true);
    window->SetTitle("Kelvanor Support Ticket");
    window->SetClassName(m_nibName);
    window->SetHidesOnDeactivate(false);
    auto delegate = std::make_unique<WindowDelegate>(*this);
    window->SetDelegate(delegate.get());
    Window* parent;
    std::deque<std::function<void()>> early;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_notifyTarget = std::move(target);
        m_notifyShow = std::move(onShow);
        m_notifyClose = std::move(onClose);
        m_visible = true;
        parent = m_parentWindow;
        m_sheet = parent != nullptr;
        m_window = std::move(window);
        m_delegate = std::move(delegate);
        m_loop = &app.Loop();
        early.swap(m_events);
    }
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
    std::lock_guard<std::mutex> lock(m_lock);
    m_message = Text(text);
}

void SupportTicket::setProgressMessage(const platform::PlatformStringRef& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_progress = Text(text);
}

void SupportTicket::startAnimation()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_animating = true;
}

void SupportTicket::stopAnimation()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_animating = false;
}

void SupportTicket::enableSendButton()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sendEnabled = true;
}

bool SupportTicket::AddFile(const platform::PlatformStringRef& path, bool keepPaths)
{
    const platform::PlatformStringRef zip = zipFilePath();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_progress = "Compressing file " + Text(path);
    }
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
    std::lock_guard<std::mutex> lock(m_lock);
    m_alert = std::move(alert);
    return nullptr;
}

void SupportTicket::onSend()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_result = 1;
        m_progress.clear();
    }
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
