#include "QVFirefoxEmbed.h"

#include <memory>

#include "FFPluginLog.h"
#include "FrameManager.h"
#include "Passcard.h"
#include "QVBasicPromptBar.h"
#include "QVBrowserConnection.h"
#include "QVBrowserToolbar.h"
#include "QVChildController.h"
#include "QVMacDocument.h"
#include "QVMacSettings.h"
#include "QvFillDriver.h"
#include "QvPageScriptJSON.h"
#include "SafariNotificationBar.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Event.h"
#include "ui/Window.h"

using namespace platform::ui;

/** Where the bars of this connector find Firefox windows: through the toolbar controllers. */
class QVFirefoxNotificationBarHost final : public QVNotificationBarHost
{
public:
    explicit QVFirefoxNotificationBarHost(QVFirefoxEmbed& embed) : m_embed(embed) {}

    Window* windowForBrowserWindow(QvBrowserWindow* window) override
    {
        QVChildController* controller = ControllerOf(window);
        return controller != nullptr ? controller->hackedWnd() : nullptr;
    }
    bool webViewScreenRect(QvBrowserWindow* window, Rect& rect) override
    {
        QVChildController* controller = ControllerOf(window);
        View* view = controller != nullptr ? controller->hackedView() : nullptr;
        if (view == nullptr)
            return false;
        rect = getViewScreenRect(view);
        return true;
    }
    bool childControllerFrame(QvBrowserWindow* window, Rect& frame, Window*& childWindow) override
    {
        QVChildController* controller = ControllerOf(window);
        Window* firefox = controller != nullptr ? controller->hackedWnd() : nullptr;
        if (firefox == nullptr)
            return false;
        frame = firefox->ConvertRectToScreen(controller->browserFrame());
        childWindow = controller->wnd();
        return true;
    }
    void hideCaret() override { m_embed.hideCaret(); }

    static QVChildController* ControllerOf(QvBrowserWindow* window)
    {
        if (window == nullptr)
            return nullptr;
        for (QVChildController* controller : QVChildController::allControllers())
            if (controller->browserWindow() == window)
                return controller;
        return nullptr;
    }

private:
    QVFirefoxEmbed& m_embed;
};

namespace {

std::unique_ptr<QVFirefoxEmbed>& Embed()
{
    static auto* embed = new std::unique_ptr<QVFirefoxEmbed>;
    return *embed;
}

/** The first embed alive, which the bars' host serves. */
QVFirefoxEmbed* g_hostEmbed = nullptr;

/** What the process's embed installed of the browser side, to take out again. */
struct BrowserSideInstalled
{
    bool toolbars = false;
    bool windowSide = false;
};
BrowserSideInstalled g_installed;

CQvComQIPtr<IWebBrowserApp> WebBrowserIfExists(BrowserFrameObject* object)
{
    if (!object)
        return {};
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstanceIfExists(object);
    return CQvComQIPtr<IWebBrowserApp>(app);
}

// ---- the combo-box filter ----

struct ComboBoxFix
{
    int users = 0; // embeds alive
    bool disabled = false;
    platform::ObserverToken popUp = 0;
    platform::ObserverToken dismiss = 0;
    Application::PostEventFilter before;
};

ComboBoxFix& Fix()
{
    static auto* fix = new ComboBoxFix;
    return *fix;
}

} // namespace

// ---- the prompt's window ------------------------------------------------------------------------

Window* QvFirefoxPromptWindow()
{
    for (Window* window : App().Windows()) {
        if (window->ClassName() != "BaseWindow")
            continue;
        View* content = window->ContentView();
        if (content == nullptr || content->ClassName() != "NSView")
            continue;
        const Rect frame = content->Frame();
        for (const std::shared_ptr<View>& view : content->Subviews())
            if (view->ClassName() == "ChildView" && view->Frame().Width() >= frame.Width() &&
                view->Frame().Height() >= frame.Height())
                return window;
    }
    return nullptr;
}

// ---- the tab ------------------------------------------------------------------------------------

bool FirefoxBrowserFrameObject::onMessage(const CStringW& frameId, const CStringW* message, const CStringW* data)
{
    if (message != nullptr && (*message == u"dialogaccept" || *message == u"dialogcancel")) {
        // Dropped first: whatever the bar does, it is this prompt's last word.
        std::shared_ptr<QVBasicPromptBar> bar = std::move(m_promptBar);
        if (bar) {
            if (*message == u"dialogaccept")
                bar->onDialogAccept(this, window());
            else
                bar->onDialogCancel(this, window());
        }
        return true;
    }
    return BrowserFrameObject::onMessage(frameId, message, data);
}

void FirefoxBrowserFrameObject::OnPromptOpened(IQvScriptObject* jsObject)
{
    std::shared_ptr<QVBasicPromptBar> before = std::move(m_promptBar);
    before.reset();
    m_promptBar = QVBasicPromptBar::create(QvFirefoxPromptWindow(), jsObject);
}

// ---- the embed ----------------------------------------------------------------------------------

QVFirefoxEmbed::QVFirefoxEmbed()
{
    initFirefoxComboBoxFix();
    if (g_hostEmbed == nullptr) {
        g_hostEmbed = this;
        m_barHost = std::make_unique<QVFirefoxNotificationBarHost>(*this);
        QVSetNotificationBarHost(m_barHost.get());
        // The toolbar of a Firefox window lies in the child window over it.
        QVBrowserToolbar::setChildWindowFinder([](Window* window) -> Window* {
            QVChildController* controller = QVChildController::getControllerWithHackedWnd(window);
            return controller != nullptr ? controller->wnd() : window;
        });
    }
}

QVFirefoxEmbed::~QVFirefoxEmbed()
{
    if (g_hostEmbed == this) {
        g_hostEmbed = nullptr;
        QVSetNotificationBarHost(nullptr);
        QVBrowserToolbar::setChildWindowFinder(nullptr);
    }
    m_scheduledCalls.table().removeAll();
    removeAllBrowsers();
    deinitFirefoxComboBoxFix();
}

BrowserFrameObject* QVFirefoxEmbed::createBrowser(const CStringW& browserId, IQvScriptObject* jsObject)
{
    auto* browser = new FirefoxBrowserFrameObject;
    browser->initBrowser(browserId, jsObject);
    return browser;
}

FirefoxBrowserFrameObject* QVFirefoxEmbed::firefoxBrowserWithId(const CStringW& browserId) const
{
    return dynamic_cast<FirefoxBrowserFrameObject*>(BrowserController::browserWithId(browserId));
}

void QVFirefoxEmbed::OnPromptOpened(const CStringW& browserId, IQvScriptObject* jsObject)
{
    CRefCountingPtr<BrowserFrameObject> held(BrowserController::browserWithId(browserId));
    if (auto* browser = dynamic_cast<FirefoxBrowserFrameObject*>(static_cast<BrowserFrameObject*>(held)))
        browser->OnPromptOpened(jsObject);
}

bool QVFirefoxEmbed::onMessage(const CStringW& browserId, const CStringW& frameId, const CStringW* message,
                               const CStringW* data, const void* arg3, const void* arg4, const void* arg5)
{
    if (message != nullptr && (*message == u"dialogaccept" || *message == u"dialogcancel")) {
        CRefCountingPtr<BrowserFrameObject> held(BrowserController::browserWithId(browserId));
        if (auto* browser = dynamic_cast<FirefoxBrowserFrameObject*>(static_cast<BrowserFrameObject*>(held)))
            return browser->onMessage(frameId, message, data);
        return true;
    }
    return BrowserController::onMessage(browserId, frameId, message, data, arg3, arg4, arg5);
}

QvBrowserWindow* QVFirefoxEmbed::windowForWindowId(const CStringW& windowId)
{
    QVChildController* controller = QVChildController::getControllerWithName(windowId);
    return controller != nullptr && controller->hackedWnd() != nullptr ? controller->browserWindow() : nullptr;
}

CStringW QVFirefoxEmbed::windowIdForWindow(QvBrowserWindow* window)
{
    QVChildController* controller = QVFirefoxNotificationBarHost::ControllerOf(window);
    return controller != nullptr ? controller->name() : CStringW();
}

CStringW QVFirefoxEmbed::windowIdForUIWindow(Window* window)
{
    Window* found = nullptr;
    for (Window* w = window; w != nullptr; w = w->ParentWindow()) {
        const std::string className = w->ClassName();
        if (className == QVChildWindow::kClassName) {
            QVChildController* controller = QVChildController::getControllerWithWnd(w);
            found = controller != nullptr ? controller->hackedWnd() : nullptr;
            break;
        }
        if (className == "ToolbarWindow" || className == "BorderlessWindow") {
            found = w;
            break;
        }
    }
    QVChildController* controller = QVChildController::getControllerWithHackedWnd(found);
    return controller != nullptr ? controller->name() : CStringW();
}

std::vector<QvBrowserWindow*> QVFirefoxEmbed::Windows()
{
    std::vector<QvBrowserWindow*> windows;
    for (QVChildController* controller : QVChildController::allControllers())
        if (controller->hackedWnd() != nullptr)
            windows.push_back(controller->browserWindow());
    return windows;
}

Window* QVFirefoxEmbed::LastActiveToolbarWindow() const
{
    QVChildController* controller = QVChildController::getControllerWithName(activeWindowId());
    return controller != nullptr ? controller->wnd() : nullptr;
}

bool QVFirefoxEmbed::runPasscard(const QvEmbedRequest& request, bool scheduled)
{
    scheduleCallWithKey("runPasscard", [this, request, scheduled] {
        QVBrowserEmbedBasicImpl(*this).runPasscard(request, scheduled);
    });
    return true;
}

void QVFirefoxEmbed::runForm(const QvEmbedRequest& request)
{
    scheduleCallWithKey("runForm", [this, request] { QVBrowserEmbedBasicImpl(*this).runForm(request); });
}

void QVFirefoxEmbed::runIdentity(const QvEmbedRequest& request)
{
    scheduleCallWithKey("runIdentity", [this, request] { QVBrowserEmbedBasicImpl(*this).runIdentity(request); });
}

void QVFirefoxEmbed::runUrl(const CStringW& url, QvBrowserWindow* window, bool newTab)
{
    scheduleCallWithKey("runUrl",
                        [this, url, window, newTab] { QVBrowserEmbedBasicImpl(*this).runUrl(url, window, newTab); });
}

void QVFirefoxEmbed::runSearch(const QvEmbedRequest& request, bool scheduled)
{
    QVBrowserEmbedBasicImpl(*this).runSearch(request, scheduled);
}

void QVFirefoxEmbed::savePasscardInWindow(QvBrowserWindow* window)
{
    QVBrowserEmbedBasicImpl(*this).savePasscardInWindow(window);
}

void QVFirefoxEmbed::updateToolbar(QvBrowserWindow* window)
{
    QVBrowserEmbedBasicImpl(*this).updateToolbar(window);
}

bool QVFirefoxEmbed::getProp(const CStringW& name, CStringW& value)
{
    return QVBrowserEmbedBasicImpl(*this).getProp(name, value);
}

void QVFirefoxEmbed::fillPassword(const CStringW& password, const CStringW& browserId)
{
    CRefCountingPtr<BrowserFrameObject> browser(BrowserController::browserWithId(browserId));
    if (browser)
        QvFillPasswordIntoPage(WebBrowserIfExists(browser), password);
}

void QVFirefoxEmbed::hideCaret()
{
    scheduleCallWithKey("hideCaret", [this] {
        BrowserFrameObject* browser = BrowserController::browserWithId(BrowserController::activeBrowserId());
        CRefCountingPtr<IQvScriptObject> script = browser != nullptr ? browser->jsObject() : nullptr;
        if (script)
            script->CallWebScriptMethod(u"HideCaret", {});
    });
}

void QVFirefoxEmbed::scheduleCallWithKey(const std::string& key, std::function<void()> handler)
{
    m_scheduledCalls.scheduleCallWithKey(key, std::move(handler));
}

std::shared_ptr<CQVScheduledCall> QVFirefoxEmbed::popScheduledCallWithKey(const std::string& key)
{
    return m_scheduledCalls.popScheduledCallWithKey(key);
}

// ---- the combo-box filter -----------------------------------------------------------------------

void QvDisableApplicationDefinedEvents(bool disable)
{
    ComboBoxFix& fix = Fix();
    if (disable == fix.disabled)
        return;
    fix.disabled = disable;
    if (disable) {
        // The filter runs on whichever thread posts, so it holds no state of its own.
        fix.before = App().SetPostEventFilter(
            [](const Event& e) { return e.type != EventType::ApplicationDefined; });
    } else if (Application* app = Application::SharedIfExists()) {
        app->SetPostEventFilter(std::move(fix.before));
    }
}

void initFirefoxComboBoxFix()
{
    ComboBoxFix& fix = Fix();
    if (fix.users++ > 0)
        return;
    platform::NotificationCenter& center = platform::NotificationCenter::Default();
    fix.popUp = center.AddObserver(kComboBoxWillPopUpNotification, platform::kAnyObject,
                                   [](const platform::Notification& n) {
                                       if (n.name == kComboBoxWillPopUpNotification)
                                           QvDisableApplicationDefinedEvents(true);
                                   });
    fix.dismiss = center.AddObserver(kComboBoxWillDismissNotification, platform::kAnyObject,
                                     [](const platform::Notification& n) {
                                         if (n.name == kComboBoxWillDismissNotification)
                                             QvDisableApplicationDefinedEvents(false);
                                     });
}

void deinitFirefoxComboBoxFix()
{
    ComboBoxFix& fix = Fix();
    if (fix.users == 0 || --fix.users > 0)
        return;
    platform::NotificationCenter& center = platform::NotificationCenter::Default();
    center.RemoveObserver(fix.popUp);
    center.RemoveObserver(fix.dismiss);
    QvDisableApplicationDefinedEvents(false);
    fix = ComboBoxFix();
}

// ---- the process's embed --------------------------------------------------------------------------

bool initQvFirefoxEmbed()
{
    if (Embed())
        return false;
    QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
    QvInitMacModule();
    // The page model reaches the toolbars through their directory, and the
    // hub and the bars hear of windows and tabs through the connector's
    // window side; a host program that installed its own keeps it.
    g_installed = BrowserSideInstalled();
    if (QVBrowserConnection::toolbarDirectory() == nullptr) {
        QVInstallBrowserToolbars();
        g_installed.toolbars = true;
    }
    if (!QVBrowserConnection::isConnector()) {
        QVBrowserConnection::installConnectorWindowSide();
        g_installed.windowSide = true;
    }
    Embed() = std::make_unique<QVFirefoxEmbed>();
    QvSetBrowserEmbed(Embed().get());
    QvSetBrowserEmbedProxy(Embed().get());
    return true;
}

QVFirefoxEmbed* getQvFirefoxEmbed()
{
    return Embed().get();
}

void releaseQvFirefoxEmbed()
{
    if (!Embed())
        return;
    if (QvGetBrowserEmbed() == Embed().get())
        QvSetBrowserEmbed(nullptr);
    if (QvBrowserEmbedProxy() == Embed().get())
        QvSetBrowserEmbedProxy(nullptr);
    Embed().reset();
    // The browsers went with the registry; their thread's table of frame sets goes too.
    QvRemoveThreadFrameSets();
    if (g_installed.windowSide)
        QVBrowserConnection::uninstallConnectorWindowSide();
    if (g_installed.toolbars)
        QVUninstallBrowserToolbars();
    g_installed = BrowserSideInstalled();
}
