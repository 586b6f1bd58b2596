#include "QVChromeEmbed.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "FFSettings.h"
#include "FrameManager.h"
#include "QVMacDocument.h"
#include "QVChromeNotificationBarHost.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvCallJS.h"
#include "QvChromeHost.h"
#include "QvChromeProxy.h"
#include "QvFillDriver.h"
#include "QvGoFill.h"
#include "QvProductUrls.h"
#include "notify/LocalNotifications.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-json.h"
#include "zot-utf.h"

namespace {

std::unique_ptr<QVChromeEmbed> g_embed;
/** The process's embed: the first one made that still lives (the one initQvChromeEmbed makes in the host). */
QVChromeEmbed* g_current = nullptr;

/** The web store's secure address prefix of an extension's page; the id follows it. */
CStringW& WebStorePrefix()
{
    static CStringW prefix(u"https://chromewebstore.google.com/detail/");
    return prefix;
}

CQvComQIPtr<IWebBrowserApp> WebBrowserIfExists(BrowserFrameObject* object)
{
    if (!object)
        return {};
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstanceIfExists(object);
    return CQvComQIPtr<IWebBrowserApp>(app);
}

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** A number as its shortest text that reads back the same (integers without a fraction). */
CStringW NumberText(double n)
{
    CStringW text;
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 9.0e15) {
        text.Format(u"%lld", static_cast<long long>(n));
        return text;
    }
    char buffer[40];
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, n);
        if (std::strtod(buffer, nullptr) == n)
            break;
    }
    return QvUtf8ToUnicode(buffer);
}

/** The text a page-call argument travels as; empty ones are left out. */
CStringW ArgumentText(const QvScriptValue& value)
{
    switch (value.kind) {
    case QvScriptValue::kText:
        return value.text;
    case QvScriptValue::kBoolean:
        return value.number != 0 ? u"true" : u"false";
    case QvScriptValue::kNumber:
        return NumberText(value.number);
    default:
        // Nothing, or an object of the page model that has no text of its own.
        return CStringW();
    }
}

/** The basic toolbar until the toolbar proper is installed: a panel that shows nothing. */
class QVChromePlainToolbar final : public QVChromeToolbar
{
public:
    QVChromePlainToolbar() : m_panel(platform::ui::Rect(0, 0, 1, 1), platform::ui::kWindowBorderless, true) {}
    platform::ui::Window* panel() override { return &m_panel; }
    QvBrowserWindow* window() override { return &m_window; }
    void unsubscribeNotifications() override {}
    void exitToolbar() override { m_panel.OrderOut(); }

private:
    platform::ui::Window m_panel;
    QvBrowserWindow m_window;
};

QvChromeToolbarFactory& ToolbarFactory()
{
    static QvChromeToolbarFactory factory;
    return factory;
}

const void* PanelOf(QVChromeToolbar* toolbar)
{
    return toolbar ? static_cast<const void*>(toolbar->panel()) : nullptr;
}

/** The height of the first screen, the base of the bottom-left screen coordinates. */
double FirstScreenHeight()
{
    const std::vector<platform::ui::Screen>& screens = platform::ui::Application::Shared().Screens();
    return screens.empty() ? 0 : screens.front().frame.size.height;
}

} // namespace

// ---- settings of the installation --------------------------------------------------------

CStringW QvChromeWebStorePrefix()
{
    return WebStorePrefix();
}

void QvSetChromeWebStorePrefix(const CStringW& prefix)
{
    WebStorePrefix() = prefix;
}

CStringW QvHomeUrl()
{
    const CStringW edition = g_Settings.GetWhiteLabelVersion();
    if (edition.Left(8) == u"Brisetta")
        return QvLocalizedSiteUrl(u"?action=2&p_pro=51&p_elm=18", edition);
    return QvLocalizedSiteUrl(CStringW(), edition);
}

// ---- toolbars --------------------------------------------------------------------------------

void QvSetChromeToolbarFactory(QvChromeToolbarFactory factory)
{
    ToolbarFactory() = std::move(factory);
}

std::unique_ptr<QVChromeToolbar> QvMakeChromeToolbar(const CStringW& windowId, bool vertical)
{
    if (ToolbarFactory())
        return ToolbarFactory()(windowId, vertical);
    return std::make_unique<QVChromePlainToolbar>();
}

// ---- page calls ------------------------------------------------------------------------------

CStringW QvChromePageCallMessage(const CStringW& tabId, const CStringW& frameId, const CStringW& name,
                                 const std::vector<QvScriptValue>& args)
{
    CQvChromeMessageWriter w;
    w.Open();
    w.Key(u"tabId");
    w.String(tabId);
    w.Key(u"frameId");
    w.String(frameId);
    w.Key(u"name");
    w.String(name);
    w.Key(u"args");
    w.OpenArray();
    for (size_t i = 0; i < 5 && i < args.size(); ++i) {
        const CStringW text = ArgumentText(args[i]);
        if (!text.IsEmpty())
            w.Element(text);
    }
    w.CloseArray();
    w.Close();
    return w.Text();
}

QvScriptValue ChromeWebScriptObject::CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args)
{
    auto* delegate = dynamic_cast<QvAppDelegate*>(platform::ui::Application::Shared().Delegate());
    CQvProxy* proxy = delegate ? delegate->qvProxy() : nullptr;
    if (proxy == nullptr) {
        QV_ASSERT_REPORT(u"proxy");
        return QvScriptValue();
    }
    proxy->PostMessageToJS(QvChromePageCallMessage(_browserId, _frameId, method, args));
    return QvScriptValue();
}

// ---- tab objects -----------------------------------------------------------------------------

bool ChromeBrowserFrameObject::updateFrame(const CStringW& frameId, const QvReportedText& url,
                                           const QvReportedText& status)
{
    const bool result = BrowserFrameObject::updateFrame(frameId, url, status);
    BrowserFrameObject* frame = frameWithId(frameId);
    if (!frame || !frame->isTop() || !url)
        return result;
    if (*url == u"about:blank") {
        QVNotification::SharedInstance().UnlockPostScheduled(kQVLockUntilEmptyPageCreated);
        return result;
    }
    const CStringW prefix = QvChromeWebStorePrefix();
    const CStringW id = QvUtf8ToUnicode(QVMacSettings::chromeMacExtensionId().c_str());
    if (!prefix.IsEmpty() && !id.IsEmpty() && url->Left(prefix.GetLength()) == prefix &&
        url->GetLength() >= prefix.GetLength() + id.GetLength() && url->Right(id.GetLength()) == id) {
        CQvComQIPtr<IWebBrowserApp> wb = WebBrowserIfExists(this);
        if (!wb) {
            QV_ASSERT_REPORT(u"pWB");
            return result;
        }
        QvOpenUrl(QvHomeUrl(), wb, false);
    }
    return result;
}

bool ChromeBrowserFrameObject::onMessage(const CStringW& frameId, const CStringW* message, const CStringW* data)
{
    if (message && *message == u"GetScreenRect") {
        // A missing argument is no report; the extension passes absent ones as empty texts.
        if (data && !data->IsEmpty())
            updateWindowWithArg(*data);
        return true;
    }
    if (message && *message == u"AutoSave") {
        std::lock_guard<std::mutex> lock(m_rectLock);
        m_screenRect = QvChromeScreenRect();
    }
    return BrowserFrameObject::onMessage(frameId, message, data);
}

void ChromeBrowserFrameObject::scheduleGetScreenRect()
{
    CQvComQIPtr<IWebBrowserApp> wb = WebBrowserIfExists(this);
    if (!wb) {
        QV_ASSERT_REPORT(u"pWB");
        return;
    }
    QvCallAsyncJS(wb, u"ScheduleGetScreenRect");
}

void ChromeBrowserFrameObject::updateWindowWithArg(const CStringW& arg)
{
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParse(arg, root, err, errText) || !root) {
        QV_ASSERT_REPORT(u"FALSE");
        return;
    }
    static const char16_t* const kMembers[] = {u"screenLeft", u"screenTop",  u"innerWidth",
                                                u"innerHeight", u"outerWidth", u"outerHeight"};
    int v[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (!root->GetValue(CStringW(u"window.") + kMembers[i], v[i])) {
            QV_ASSERT_REPORT(u"bHaveAll");
            return;
        }
    }
    const int screenLeft = v[0], screenTop = v[1], innerWidth = v[2], innerHeight = v[3], outerWidth = v[4],
              outerHeight = v[5];
    QVChromeEmbed* embed = getQvChromeEmbed();
    QVChromeToolbar* toolbar = embed ? embed->toolbarForWindowId(windowName()) : nullptr;
    if (outerWidth == 0 || outerHeight == 0)
        return;
    const QvChromeScreenRect rect{double(screenLeft), FirstScreenHeight() - screenTop - outerHeight,
                                  double(innerWidth), double(innerHeight)};
    {
        std::lock_guard<std::mutex> lock(m_rectLock);
        if (rect == m_screenRect)
            return;
        m_screenRect = rect;
    }
    platform::NotificationCenter::Default().Post(kQVChromeWindowRectChanged, PanelOf(toolbar),
                                                 {{"browserKey", Utf8(browserId())}, {"frameId", Utf8(frameId())}});
}

QvChromeScreenRect ChromeBrowserFrameObject::screenRect() const
{
    std::lock_guard<std::mutex> lock(m_rectLock);
    return m_screenRect;
}

// ---- the embed -------------------------------------------------------------------------------

BrowserFrameObject* QVChromeEmbed::createBrowser(const CStringW& browserId, IQvScriptObject* jsObject)
{
    auto* browser = new ChromeBrowserFrameObject;
    browser->initBrowser(browserId, jsObject);
    return browser;
}

QVChromeEmbed::QVChromeEmbed()
{
    if (g_current == nullptr) {
        g_current = this;
        // The bars of this process place themselves over the tabs this embed knows.
        m_barHost = std::make_unique<QVChromeNotificationBarHost>(*this);
        QVSetNotificationBarHost(m_barHost.get());
    }
}

QVChromeEmbed::~QVChromeEmbed()
{
    if (g_current == this) {
        g_current = nullptr;
        QVSetNotificationBarHost(nullptr);
    }
    m_scheduledCalls.table().removeAll();
    // The tabs go first: their frame sets may still ask for their windows.
    removeAllBrowsers();
}

ChromeBrowserFrameObject* QVChromeEmbed::chromeBrowserWithId(const CStringW& browserId) const
{
    return dynamic_cast<ChromeBrowserFrameObject*>(BrowserController::browserWithId(browserId));
}

bool QVChromeEmbed::updateFrame(const CStringW& browserId, const CStringW& frameId, const QvReportedText& url,
                                const QvReportedText& status)
{
    CRefCountingPtr<BrowserFrameObject> held(BrowserController::browserWithId(browserId));
    if (auto* browser = dynamic_cast<ChromeBrowserFrameObject*>(static_cast<BrowserFrameObject*>(held)))
        return browser->updateFrame(frameId, url, status);
    return BrowserController::updateFrame(browserId, frameId, url, status);
}

bool QVChromeEmbed::onMessage(const CStringW& browserId, const CStringW& frameId, const CStringW* message,
                              const CStringW* data, const void* arg3, const void* arg4, const void* arg5)
{
    CRefCountingPtr<BrowserFrameObject> held(BrowserController::browserWithId(browserId));
    if (auto* browser = dynamic_cast<ChromeBrowserFrameObject*>(static_cast<BrowserFrameObject*>(held)))
        return browser->onMessage(frameId, message, data);
    return BrowserController::onMessage(browserId, frameId, message, data, arg3, arg4, arg5);
}

bool QVChromeEmbed::removeFrame(const CStringW& browserId, const CStringW& frameId, bool deleteObject)
{
    BrowserFrameObject* browser = BrowserController::browserWithId(browserId);
    return browser == nullptr || browser->removeFrame(frameId, deleteObject);
}

void QVChromeEmbed::OnPromptOpened(const CStringW& browserId)
{
    if (ChromeBrowserFrameObject* browser = chromeBrowserWithId(browserId))
        browser->OnPromptOpened();
}

void QVChromeEmbed::setActiveBrowserId(const CStringW& browserId, const CStringW& windowId)
{
    const CStringW previous = activeBrowserIdForWindowId(windowId);
    BrowserController::setActiveBrowserId(browserId, windowId);
    setActiveWindowId(windowId);
    if (!browserId.IsEmpty() && browserId == previous)
        return;
    QVChromeToolbar* toolbar = toolbarForWindowId(windowId);
    if (platform::ui::Application* app = platform::ui::Application::SharedIfExists()) {
        if (platform::ui::Window* modal = app->ModalWindow()) {
            app->AbortModal();
            modal->Close();
        }
    }
    if (toolbar)
        toolbar->exitToolbar();
}

QvBrowserWindow* QVChromeEmbed::windowForWindowId(const CStringW& windowId)
{
    QVChromeToolbar* toolbar = registeredToolbar(windowId);
    return toolbar ? toolbar->window() : nullptr;
}

CStringW QVChromeEmbed::windowIdForWindow(QvBrowserWindow* window)
{
    if (window)
        for (const auto& [id, toolbar] : m_toolbarsForWindowId)
            if (toolbar->window() == window)
                return id;
    return u"undefined";
}

std::vector<QvBrowserWindow*> QVChromeEmbed::Windows()
{
    std::vector<QvBrowserWindow*> windows;
    for (const auto& [id, toolbar] : m_toolbarsForWindowId)
        windows.push_back(toolbar->window());
    return windows;
}

platform::ui::Window* QVChromeEmbed::LastActiveToolbarWindow() const
{
    QVChromeToolbar* toolbar = registeredToolbar(m_sLastActiveWindowId);
    return toolbar ? toolbar->panel() : nullptr;
}

bool QVChromeEmbed::runPasscard(const QvEmbedRequest& request, bool scheduled)
{
    scheduleCallWithKey("runPasscard", [this, request, scheduled] {
        QVBrowserEmbedBasicImpl(*this).runPasscard(request, scheduled);
    });
    return true;
}

void QVChromeEmbed::runForm(const QvEmbedRequest& request)
{
    scheduleCallWithKey("runForm", [this, request] { QVBrowserEmbedBasicImpl(*this).runForm(request); });
}

void QVChromeEmbed::runIdentity(const QvEmbedRequest& request)
{
    scheduleCallWithKey("runIdentity", [this, request] { QVBrowserEmbedBasicImpl(*this).runIdentity(request); });
}

void QVChromeEmbed::runUrl(const CStringW& url, QvBrowserWindow* window, bool newTab)
{
    scheduleCallWithKey("runUrl", [this, url, window, newTab] { QVBrowserEmbedBasicImpl(*this).runUrl(url, window, newTab); });
}

void QVChromeEmbed::runSearch(const QvEmbedRequest& request, bool scheduled)
{
    QVBrowserEmbedBasicImpl(*this).runSearch(request, scheduled);
}

void QVChromeEmbed::savePasscardInWindow(QvBrowserWindow* window)
{
    QVBrowserEmbedBasicImpl(*this).savePasscardInWindow(window);
}

void QVChromeEmbed::updateToolbar(QvBrowserWindow* window)
{
    QVBrowserEmbedBasicImpl(*this).updateToolbar(window);
}

bool QVChromeEmbed::getProp(const CStringW& name, CStringW& value)
{
    return QVBrowserEmbedBasicImpl(*this).getProp(name, value);
}

void QVChromeEmbed::fillPassword(const CStringW& password, const CStringW& browserId)
{
    CRefCountingPtr<BrowserFrameObject> browser(BrowserController::browserWithId(browserId));
    if (browser)
        QvFillPasswordIntoPage(WebBrowserIfExists(browser), password);
}

bool QVChromeEmbed::ensureUptodateGetTimeStamp(uint32_t* stamp)
{
    if (stamp == nullptr)
        return false;
    const bool upToDate = g_Settings.EnsureUptodate(&m_nLocalTimeStamp);
    *stamp = m_nLocalTimeStamp;
    return upToDate;
}

// ---- windows and toolbars -------------------------------------------------------------------

void QVChromeEmbed::setActiveWindowId(const CStringW& windowId)
{
    if (windowId == m_sActiveWindowId)
        return; // the same window again, or still none
    if (!m_sActiveWindowId.IsEmpty())
        platform::NotificationCenter::Default().Post(kQVChromeWindowDeactivated,
                                                     PanelOf(toolbarForWindowId(m_sActiveWindowId)));
    m_sActiveWindowId = windowId;
    if (windowId.IsEmpty())
        return;
    m_sLastActiveWindowId = windowId;
    platform::NotificationCenter::Default().Post(kQVChromeWindowActivated, PanelOf(toolbarForWindowId(windowId)));
}

QVChromeToolbar* QVChromeEmbed::registeredToolbar(const CStringW& windowId) const
{
    if (windowId.IsEmpty())
        return nullptr;
    const auto it = m_toolbarsForWindowId.find(windowId);
    return it == m_toolbarsForWindowId.end() ? nullptr : it->second.get();
}

QVChromeToolbar* QVChromeEmbed::toolbarForWindowId(const CStringW& windowId)
{
    if (windowId.IsEmpty())
        return nullptr;
    if (QVChromeToolbar* toolbar = registeredToolbar(windowId))
        return toolbar;
    return createToolbarForWindowId(windowId, true);
}

QVChromeToolbar* QVChromeEmbed::createToolbarForWindowId(const CStringW& windowId, bool vertical)
{
    if (windowId.IsEmpty()) {
        QV_ASSERT_REPORT(u"windowId");
        return nullptr;
    }
    std::unique_ptr<QVChromeToolbar> toolbar = QvMakeChromeToolbar(windowId, vertical);
    QVChromeToolbar* made = toolbar.get();
    m_toolbarsForWindowId[windowId] = std::move(toolbar);
    return made;
}

void QVChromeEmbed::deleteToolbarForWindowId(const CStringW& windowId)
{
    if (m_sLastActiveWindowId == windowId)
        m_sLastActiveWindowId.Empty();
    if (m_sActiveWindowId == windowId)
        m_sActiveWindowId.Empty();
    const auto it = m_toolbarsForWindowId.find(windowId);
    if (it == m_toolbarsForWindowId.end())
        return;
    it->second->unsubscribeNotifications();
    m_toolbarsForWindowId.erase(it);
}

QVChromeToolbar* QVChromeEmbed::activeNativeToolbar()
{
    return toolbarForWindowId(m_sActiveWindowId);
}

QVChromeToolbar* QVChromeEmbed::lastActiveNativeToolbar()
{
    return toolbarForWindowId(m_sLastActiveWindowId);
}

void QVChromeEmbed::updateToolbar(const CStringW& windowId)
{
    if (QVChromeToolbar* toolbar = toolbarForWindowId(windowId))
        updateToolbar(toolbar->window());
}

// ---- scheduled commands ---------------------------------------------------------------------

void QVChromeEmbed::scheduleCallWithKey(const std::string& key, std::function<void()> handler)
{
    m_scheduledCalls.scheduleCallWithKey(key, std::move(handler));
}

std::shared_ptr<CQVScheduledCall> QVChromeEmbed::popScheduledCallWithKey(const std::string& key)
{
    return m_scheduledCalls.popScheduledCallWithKey(key);
}

// ---- the process's embed --------------------------------------------------------------------

bool initQvChromeEmbed()
{
    if (!g_embed) {
        QvInitMacModule();
        QVNotification& hub = QVNotification::SharedInstance();
        hub.LockPostScheduled(kQVLockInitChromeEmbed);
        hub.SubscribeToBrowserNotifications();
        hub.SubscribeToSyncNotifications();
        g_embed = std::make_unique<QVChromeEmbed>();
        QvSetBrowserEmbed(g_embed.get());
        QvSetBrowserEmbedProxy(g_embed.get());
        hub.UnlockPostScheduled(kQVLockInitChromeEmbed);
    }
    return g_embed != nullptr;
}

QVChromeEmbed* getQvChromeEmbed()
{
    return g_current;
}

void releaseQvChromeEmbed()
{
    if (!g_embed)
        return;
    if (QvGetBrowserEmbed() == g_embed.get())
        QvSetBrowserEmbed(nullptr);
    if (QvBrowserEmbedProxy() == g_embed.get())
        QvSetBrowserEmbedProxy(nullptr);
    g_embed.reset();
}
