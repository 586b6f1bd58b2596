#include "QVChromeToolbarPanel.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "QVBrowserToolbar.h"
#include "QVChromeEmbed.h"
#include "QVNotification.h"
#include "process/Spawn.h"
#include "ui/ActiveApplication.h"
#include "ui/Application.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

/** The panel's margin around the toolbar, on every side. */
constexpr double kPanelMargin = 8;

QvChromeBrowserLauncher& Launcher()
{
    static QvChromeBrowserLauncher launcher;
    return launcher;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

/** The executable a process runs; empty when it cannot be read (gone, or another user's). */
std::string ExecutableOf(int pid)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

/** Starts the browser's command; a running browser takes it and comes to the front. */
void LaunchBrowser()
{
    if (Launcher()) {
        Launcher()();
        return;
    }
    const QVProgramDirectory* directory = QvProgramDirectory();
    platform::SpawnOptions options;
    options.argv = directory ? directory->BrowserCommand(QvBrowserBundleId()) : std::vector<std::string>();
    if (options.argv.empty())
        return;
    options.stdinMode = platform::StreamMode::Null;
    options.stdoutMode = platform::StreamMode::Null;
    options.stderrMode = platform::StreamMode::Null;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(options, child, error)) {
        ZotTraceW(u"toolbar panel: cannot start the browser: %s", QvUtf8ToUnicode(error.c_str()).GetString());
        return;
    }
    child.Detach();
}

} // namespace

int QVChromeToolbarPanel::activeAppType()
{
    const int pid = ActiveApplicationProcessId();
    if (pid <= 0)
        return kQvFrontAppOther;
    if (pid == ::getpid())
        return kQvFrontAppThisProgram;
    const QVProgramDirectory* directory = QvProgramDirectory();
    const std::string executable = ExecutableOf(pid);
    if (directory != nullptr && !executable.empty() &&
        Lower(directory->BundleIdForExecutable(executable)) == Lower(QvBrowserBundleId()))
        return kQvFrontAppBrowser;
    return kQvFrontAppOther;
}

void QvSetChromeBrowserLauncher(QvChromeBrowserLauncher launcher)
{
    Launcher() = std::move(launcher);
}

// ---- the panel ---------------------------------------------------------------------------------

QVChromeToolbarPanel::QVChromeToolbarPanel(const Rect& contentRect, QvBrowserWindow* browserWindow)
    : Window(contentRect, kWindowNonactivatingPanel, true), m_browserWindow(browserWindow)
{
    SetClassName("QVChromeToolbarPanel");
    SetHasShadow(true);
    SetReleasedWhenClosed(false);
    // The panel floats over the browser, another program: it must stay when
    // this one is no longer active, and hides by its own rules instead.
    SetHidesOnDeactivate(false);
    platform::NotificationCenter& center = platform::NotificationCenter::Default();
    m_observers.push_back(center.AddObserver(kWindowDidResignKeyNotification, platform::kAnyObject,
                                             [this](const platform::Notification&) { scheduleOrderOut(); }));
    m_observers.push_back(center.AddObserver(kWindowDidBecomeKeyNotification, this,
                                             [this](const platform::Notification&) { becomeKeyWindow(); }));
    // Once a sheet on the panel (an alert of its toolbar) ends, the panel
    // goes shortly after unless the host is in front.
    m_observers.push_back(center.AddObserver(kWindowDidEndSheetNotification, this,
                                             [this](const platform::Notification&) { scheduleOrderOut(); }));
    m_observers.push_back(center.AddObserver(kActiveApplicationDidChangeNotification, platform::kAnyObject,
                                             [this](const platform::Notification&) { appChanged(); }));
    m_lastActiveAppType = activeAppType();
}

QVChromeToolbarPanel::~QVChromeToolbarPanel()
{
    for (platform::ObserverToken token : m_observers)
        platform::NotificationCenter::Default().RemoveObserver(token);
    platform::RunLoop& loop = platform::RunLoop::Current();
    if (m_timerGetRect != 0)
        loop.CancelTimer(m_timerGetRect);
    cancelScheduleOrderOut();
}

void QVChromeToolbarPanel::appChanged()
{
    const int kind = activeAppType();
    if (kind == m_lastActiveAppType)
        return;
    if (kind == kQvFrontAppBrowser) {
        scheduleOrderOut();
    } else if (kind == kQvFrontAppThisProgram) {
        cancelScheduleOrderOut();
    } else {
        scheduleOrderOut();
        // The user has left the browser: rectangle reports and bar positions
        // wait for the extension's next word on the active tab.
        if (QVChromeEmbed* embed = getQvChromeEmbed())
            embed->setActiveBrowserId(CStringW());
    }
    m_lastActiveAppType = kind;
}

void QVChromeToolbarPanel::scheduleOrderOut()
{
    std::weak_ptr<int> alive = m_alive;
    auto slot = std::make_shared<platform::TimerId>(0);
    *slot = App().PerformAfterDelay(
        [this, alive, slot] {
            if (alive.expired())
                return;
            std::erase(m_pendingHides, *slot);
            hideIfNoKeyWindow();
        },
        kHideDelay, CommonModes());
    m_pendingHides.push_back(*slot);
}

void QVChromeToolbarPanel::cancelScheduleOrderOut()
{
    for (platform::TimerId id : m_pendingHides)
        platform::RunLoop::Current().CancelTimer(id);
    m_pendingHides.clear();
}

void QVChromeToolbarPanel::hideIfNoKeyWindow()
{
    switch (activeAppType()) {
    case kQvFrontAppThisProgram:
        return;
    case kQvFrontAppBrowser:
        // A prompt of the host must not vanish behind the browser: the host comes back instead.
        if (Window* modal = App().ModalWindow()) {
            App().Activate(true);
            modal->MakeKeyAndOrderFront();
        } else
            orderOutPanel();
        return;
    default:
        App().PerformAfterDelay([] { abortModal(); }, std::chrono::milliseconds(0), CommonModes());
        orderOutPanel();
        return;
    }
}

void QVChromeToolbarPanel::abortModal()
{
    Application* app = Application::SharedIfExists();
    Window* modal = app ? app->ModalWindow() : nullptr;
    if (modal == nullptr)
        return;
    app->AbortModal();
    modal->Close();
}

void QVChromeToolbarPanel::becomeKeyWindow()
{
    platform::RunLoop& loop = platform::RunLoop::Current();
    if (m_timerGetRect != 0)
        loop.CancelTimer(m_timerGetRect);
    std::weak_ptr<int> alive = m_alive;
    m_timerGetRect = loop.AddTimer(
        kPositionInterval,
        [this, alive] {
            if (!alive.expired())
                periodicUpdatePosition();
        },
        kPositionInterval, CommonModes());
    App().PerformAfterDelay([] { abortModal(); }, std::chrono::milliseconds(0), CommonModes());
}

void QVChromeToolbarPanel::periodicUpdatePosition()
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    if (embed == nullptr)
        return;
    if (ChromeBrowserFrameObject* tab = embed->chromeBrowserWithId(embed->activeBrowserIdForWindow(m_browserWindow)))
        tab->scheduleGetScreenRect();
}

void QVChromeToolbarPanel::orderOutPanel()
{
    if (m_timerGetRect != 0) {
        platform::RunLoop::Current().CancelTimer(m_timerGetRect);
        m_timerGetRect = 0;
    }
    Window* modal = App().ModalWindow();
    OrderOut();
    if (modal != nullptr) {
        modal->OrderFront();
        modal->MakeKeyWindow();
    }
    if (activeAppType() == kQvFrontAppThisProgram && App().KeyWindow() == nullptr)
        LaunchBrowser();
}

// ---- the toolbar of a Chrome window --------------------------------------------------------------

Size QVChromeNativeToolbar::initialContentSize(bool vertical)
{
    return vertical ? Size{128, 213} : Size{800, 23};
}

QVChromeNativeToolbar::QVChromeNativeToolbar(bool vertical)
{
    const Size size = initialContentSize(vertical);
    m_panel = std::make_unique<QVChromeToolbarPanel>(
        Rect(0, 0, size.width + 2 * kPanelMargin, size.height + 2 * kPanelMargin), &m_window);
    m_toolbar = QVBrowserToolbar::create(m_panel.get(), false, true, vertical);
    if (!m_toolbar)
        return;
    m_toolbar->setBrowserWindow(&m_window);
    m_toolbar->focusSearchField();
    View* view = m_toolbar->toolbarView();
    const Size viewSize = view->Frame().size;
    const Rect content = m_panel->ContentRect();
    m_panel->SetFrame(Window::FrameRectForContentRect(Rect(content.origin.x, content.origin.y,
                                                           viewSize.width + 2 * kPanelMargin,
                                                           viewSize.height + 2 * kPanelMargin),
                                                      m_panel->StyleMask()),
                      false);
    view->SetAutoresizingMask(kViewNotSizable);
    view->SetFrame(Rect(kPanelMargin, kPanelMargin, viewSize.width, viewSize.height));
}

QVChromeNativeToolbar::~QVChromeNativeToolbar()
{
    if (m_toolbar) {
        m_toolbar->unsubscribeNotifications();
        m_toolbar->detachViews();
    }
    m_panel->OrderOut();
    m_panel->Close();
    // The toolbar's view tells its toolbar when the panel lets it go: the
    // panel goes first, while the toolbar still exists.
    m_panel.reset();
    m_toolbar.reset();
}

void QVChromeNativeToolbar::unsubscribeNotifications()
{
    if (m_toolbar)
        m_toolbar->unsubscribeNotifications();
}

void QVChromeNativeToolbar::exitToolbar()
{
    m_panel->orderOutPanel();
}

void QvInstallChromeToolbars()
{
    QVInstallBrowserToolbars();
    QvSetChromeToolbarFactory(
        [](const CStringW&, bool vertical) { return std::make_unique<QVChromeNativeToolbar>(vertical); });
}

void QvUninstallChromeToolbars()
{
    QvSetChromeToolbarFactory(nullptr);
    QVUninstallBrowserToolbars();
}

// ---- showing the toolbar -----------------------------------------------------------------------

bool QvChromeUpdateNativeToolbar(int a0, int a1, int a2, int a3)
{
    QVChromeEmbed* embed = getQvChromeEmbed();
    QVChromeToolbar* toolbar = embed ? embed->lastActiveNativeToolbar() : nullptr;
    Window* panel = toolbar ? toolbar->panel() : nullptr;
    if (panel == nullptr)
        return false;
    const std::vector<Screen>& screens = App().Screens();
    const Rect first = screens.empty() ? Rect() : screens.front().frame;
    const Size size = panel->ContentRect().size;
    const Rect content(double(a2) - double(a0),
                       first.origin.y + first.Height() - size.height - (double(a3) - double(a1)), size.width,
                       size.height);
    panel->SetFrame(Window::FrameRectForContentRect(content, panel->StyleMask()), false);
    if (ChromeBrowserFrameObject* tab = embed->chromeBrowserWithId(embed->activeBrowserIdForWindow(toolbar->window())))
        tab->scheduleGetScreenRect();
    panel->SetLevel(kFloatingWindowLevel);
    panel->OrderFront();
    panel->MakeKeyWindow();
    return true;
}
