/*
 * Loads a bar window for a tab, places it and then shows or hides it as the active tab and the key
 * window change. The live list and the tab registry both hold shared pointers that keep a bar
 * alive, and removeFromWindow drops both. Notifications and timers reach a bar through weak
 * pointers and lead back to positionWindowOrderFront, directly or through performStateChanged.
 * Chrome takes its own path: rectangles are requested, and a later notification brings the bar
 * back to read them. A bar must be placed before it subscribes, and it must be owned by a
 * shared_ptr before it is initialised.
 */
#include "SafariNotificationBar.h"

#include <algorithm>

#include "MacResourceManager.h"
#include "QVBrowserConnection.h"
#include "QVMacSettings.h"
#include "QvAfx.h"
#include "QvBrowserWindow.h"
#include "SNBAutosave.h"
#include "SNBPasscardTip.h"
#include "ui/Application.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

QVNotificationBarHost g_defaultHost;
// Never null: the setter replaces null with the default host, so the getter can dereference it
// unchecked. The installed host is not owned and must stay alive until another one is set.
QVNotificationBarHost* g_pHost = &g_defaultHost;

constexpr auto kPlaceDelay = std::chrono::milliseconds(100);
constexpr auto kChromePlaceInterval = std::chrono::milliseconds(500);

/** Bars whose window is open, whether or not a tab holds them. */
std::vector<std::shared_ptr<SafariNotificationBar>>& LiveBars()
{
    // Allocated once and never destroyed, so bars still open at exit are not torn down during
    // static destruction.
    static auto* bars = new std::vector<std::shared_ptr<SafariNotificationBar>>;
    return *bars;
}

bool IsChrome()
{
    return QvGetConnectorKind() == QV_CONNECTOR_CHROME;
}

/** The last view of a bar's content: offers the bar the key equivalents no control took. */
class KeyPassView final : public View
{
public:
    // The view keeps a plain reference to the window object, so that object must outlive any key
    // event sent to the view.
    explicit KeyPassView(SafariNotificationWindowBase& owner) : m_owner(owner) {}
    bool PerformKeyEquivalent(const Event& e) override { return m_owner.performKeyEquivalent(e); }

private:
    SafariNotificationWindowBase& m_owner;
};

} // namespace

// ---- the host -------------------------------------------------------------------------------

Window* QVNotificationBarHost::windowForBrowserWindow(QvBrowserWindow*)
{
    return nullptr;
}

// Asks the page model for the web view at index 0 and copies its position and size. On failure
// rect is left untouched, so the caller has to set its own fallback.
bool QVNotificationBarHost::webViewScreenRect(QvBrowserWindow* window, Rect& rect)
{
    const QvBrowserWindow* view = GetBrowserWebView(window, 0);
    if (view == nullptr)
        return false;
    rect = Rect(view->x, view->y, view->width, view->height);
    return true;
}

bool QVNotificationBarHost::childControllerFrame(QvBrowserWindow*, Rect&, Window*&)
{
    return false;
}

bool QVNotificationBarHost::browserScreenRect(const CStringW&, Rect&)
{
    return false;
}

void QVNotificationBarHost::scheduleGetScreenRect(const CStringW&) {}

void QVSetNotificationBarHost(QVNotificationBarHost* host)
{
    g_pHost = host ? host : &g_defaultHost;
}

QVNotificationBarHost& QVGetNotificationBarHost()
{
    return *g_pHost;
}

// ---- the window base ------------------------------------------------------------------------

SafariNotificationWindowBase::SafariNotificationWindowBase() = default;

SafariNotificationWindowBase::~SafariNotificationWindowBase()
{
    // Hides a panel that is still open when its owner goes away without close() having run.
    if (m_objects.window && !m_objects.window->IsClosed())
        m_objects.window->OrderOut();
}

// The base has no content of its own, so each bar window has to override this. The false makes
// initWithType give up the bar.
bool SafariNotificationWindowBase::initView()
{
    QV_ASSERT_REPORT(u"FALSE");
    return false;
}

bool SafariNotificationWindowBase::load(const CStringW& name)
{
    ZotTermErr err;
    CStringW errText;
    if (!MacLoadLocalizedInterface(name, this, m_objects, err, errText) || !m_objects.window) {
        ZotTraceW(CStringW(u"notification bar: ") + errText);
        return false;
    }
    // Bars sit on top of their browser window, without a frame of their own.
    m_objects.window->SetCanBecomeKey(true);
    // The panel belongs to m_objects, so closing it must not release it as well.
    m_objects.window->SetReleasedWhenClosed(false);
    if (View* content = m_objects.window->ContentView()) {
        // Added after the views from the interface file, so the bar's own controls get a key
        // equivalent before this view does.
        auto pass = std::make_shared<KeyPassView>(*this);
        pass->SetHidden(false);
        content->AddSubview(pass);
    }
    return true;
}

// The base claims no outlets, and a derived window overrides this together with SetOutlet to
// receive its controls.
bool SafariNotificationWindowBase::HasOutlet(const std::string&) const
{
    return false;
}

void SafariNotificationWindowBase::SetOutlet(const std::string&, const InterfaceObject&) {}

void SafariNotificationWindowBase::close()
{
    // Closing can be asked for again while it is under way, for instance by a window notification,
    // and the flag turns each later call into a no-op.
    if (m_closing)
        return;
    m_closing = true;
    // removeFromWindow drops the registry's and the live list's hold on the bar, and the bar in
    // turn holds this window object. Without this extra reference, the object could be destroyed
    // before the panel is closed below.
    std::shared_ptr<SafariNotificationBar> keep = m_bar ? m_bar->shared_from_this() : nullptr;
    if (m_bar)
        m_bar->removeFromWindow();
    if (m_objects.window && !m_objects.window->IsClosed())
        m_objects.window->Close();
}

bool SafariNotificationWindowBase::performKeyEquivalent(const Event& e)
{
    if (e.characters.empty())
        return false;
    // The characters arrive as UTF-8 and are widened one unit at a time; only the first one
    // decides what happens to the key.
    const std::u32string chars = [&] {
        std::u32string out;
        CStringW wide = QvUtf8ToUnicode(e.characters.c_str());
        for (int i = 0; i < wide.GetLength(); ++i)
            out.push_back(wide[i]);
        return out;
    }();
    const char32_t first = chars.empty() ? 0 : chars[0];
    // 27 is Escape, and the range covers the four arrow keys, whose codes follow one another from
    // the up arrow. False leaves them to the bar.
    if (first == 27 || (first >= kUpArrowFunctionKey && first <= kUpArrowFunctionKey + 3))
        return false;
    Window* browser = m_bar ? QVGetNotificationBarHost().windowForBrowserWindow(m_bar->webFrameRepresentation().window())
                            : nullptr;
    if (browser != nullptr && browser->FirstResponder() != nullptr)
        browser->FirstResponder()->KeyDown(e);
    // The key counts as handled even when no browser window or first responder was there to take
    // it.
    return true;
}

// ---- the tab record -----------------------------------------------------------------------------

WebFrameRepresentation WebFrameRepresentation::activeWebFrameRepresentationForWindow(QvBrowserWindow* window)
{
    QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy();
    // Without an embedding object the key is empty. Such a record has no window and is never
    // active, so callers need no separate null check.
    return WebFrameRepresentation(embed ? embed->activeBrowserIdForWindow(window) : CStringW());
}

WebFrameRepresentation WebFrameRepresentation::activeWebFrameRepresentation()
{
    QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy();
    return WebFrameRepresentation(embed ? embed->activeBrowserId() : CStringW());
}

QvBrowserWindow* WebFrameRepresentation::window() const
{
    QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy();
    return embed && !m_key.IsEmpty() ? embed->windowForActiveBrowserId(m_key) : nullptr;
}

bool WebFrameRepresentation::isActive() const
{
    // Compares with the connector's one active tab, not with the active tab of this tab's own
    // window. A tab in front in a background window is therefore not active.
    return !m_key.IsEmpty() && m_key == activeWebFrameRepresentation().key();
}

// ---- the bar: class side --------------------------------------------------------------------------

CStringW SafariNotificationBar::interfaceFileForType(int type)
{
    switch (type) {
    case kBarSaveAsked:
    case kBarSaveOffered:
        return u"SafariNotificationBar_Save";
    case kBarSaved:
        return u"SafariNotificationBar_AfterSave";
    case kBarLoginTip:
        return u"SafariNotificationBar_LoginTip";
    default:
        return CStringW();
    }
}

std::shared_ptr<SafariNotificationBar> SafariNotificationBar::createWithType(int type, QvBrowserWindow* window,
                                                                            std::shared_ptr<SNBDelegate> delegate)
{
    if (QVMacSettings::sharedInstance().isEmptyData())
        return nullptr;
    // The constructor is private, which rules out make_shared. The bar must be in a shared_ptr
    // before initWithType runs, because that calls shared_from_this.
    std::shared_ptr<SafariNotificationBar> bar(new SafariNotificationBar);
    if (!bar->initWithType(type, window, std::move(delegate)))
        return nullptr;
    return bar;
}

SafariNotificationBar::Registry& SafariNotificationBar::viewsWithNotifications()
{
    static auto* registry = new Registry;
    return *registry;
}

std::shared_ptr<SafariNotificationBar> SafariNotificationBar::barForBrowserId(const CStringW& browserId)
{
    auto it = viewsWithNotifications().find(browserId);
    return it == viewsWithNotifications().end() ? nullptr : it->second;
}

void SafariNotificationBar::onSetActiveBrowserKey()
{
    // The copy holds a reference to each bar during the loop. windowStateChanged only schedules
    // the check, so nothing is shown or hidden before this returns.
    Registry copy = viewsWithNotifications();
    for (auto& [key, bar] : copy)
        bar->windowStateChanged();
}

void SafariNotificationBar::removeAllFromWindow(QvBrowserWindow* window)
{
    if (QvGetConnectorKind() != QV_CONNECTOR_FIREFOX)
        return;
    // Removing a bar changes the registry, hence the copy.
    Registry copy = viewsWithNotifications();
    for (auto& [key, bar] : copy)
        if (bar->webFrameRepresentation().window() == window)
            bar->removeFromWindow();
}

// ---- the bar: creating and showing --------------------------------------------------------------

SafariNotificationBar::~SafariNotificationBar()
{
    // Removes observers and timers that would otherwise stay registered after the bar is gone.
    // Their callbacks hold weak pointers, so they never keep a bar alive themselves.
    cancelTimer(m_timerGetRect);
    cancelTimer(m_pendingPosition);
    cancelTimer(m_pendingState);
    for (platform::ObserverToken token : m_observers)
        platform::NotificationCenter::Default().RemoveObserver(token);
}

// Builds the window for the type, fills it and shows it. A false return happens only before the
// bar enters the live list, so a refused bar leaves nothing to undo there.
bool SafariNotificationBar::initWithType(int type, QvBrowserWindow* window, std::shared_ptr<SNBDelegate> delegate)
{
    std::shared_ptr<SafariNotificationWindowBase> wnd;
    switch (type) {
    case kBarSaveAsked:
    case kBarSaveOffered:
        wnd = std::make_shared<SafariPasscardSaveWindow>();
        break;
    case kBarSaved:
        wnd = std::make_shared<SafariPasscardAfterSaveWindow>();
        break;
    case kBarLoginTip:
        wnd = std::make_shared<SafariPasscardTipWindow>();
        break;
    default:
        return false;
    }
    if (!wnd->load(interfaceFileForType(type)))
        return false;
    m_window = wnd;
    m_barType = type;
    // The delegate and the bar are set before initView, since that call fills the window from the
    // delegate.
    m_window->setViewDelegate(std::move(delegate));
    m_window->setNotificationBar(this);
    if (!m_window->initView()) {
        // Clears the window's raw pointer to the bar first, because other owners might hold the
        // window object longer than this bar does.
        m_window->setNotificationBar(nullptr);
        m_window.reset();
        return false;
    }
    // The cast is sound because the switch above created a SafariPasscardSaveWindow for exactly
    // these two types.
    if (type == kBarSaveAsked || type == kBarSaveOffered)
        static_cast<SafariPasscardSaveWindow*>(m_window.get())->setIsAutoSave(type == kBarSaveOffered);
    // From here the live list keeps the bar alive, even when the caller drops the returned
    // pointer.
    LiveBars().push_back(shared_from_this());
    m_firstTimeShow = true;
    showSelfWithWnd(window);
    panel()->SetLevel(kFloatingWindowLevel);
    return true;
}

void SafariNotificationBar::showSelfWithWnd(QvBrowserWindow* window)
{
    WebFrameRepresentation frame = WebFrameRepresentation::activeWebFrameRepresentationForWindow(window);
    // A tab shows one bar: the old one closes before this one is registered.
    if (std::shared_ptr<SafariNotificationBar> old = barForWebFrame(frame); old && old.get() != this)
        old->getWindow()->close();
    // Without an active tab in the window there is nothing to place over or to register under, so
    // the registry never gets an empty key from here.
    if (frame.key().IsEmpty())
        return;
    m_frame = frame;
    m_browserWindow = window;
    // Does nothing when the tab is not the connector's active one. The bar is still registered and
    // subscribed below, so a later state change can show it.
    positionWindowOrderFront(true);
    viewsWithNotifications()[frame.key()] = shared_from_this();
    subscribeNotificationsInWindow(window);
}

// ---- placing -----------------------------------------------------------------------------------------

void SafariNotificationBar::placeAt(Point anchor)
{
    // Puts the bar's top-right corner on the anchor; y grows upwards. With a web view at (100, 50)
    // of 1200 x 800 the anchor is (1300, 850), and a 400 x 60 bar gets its origin at (900, 790).
    // An origin below zero is raised to zero, so a bar wider than the anchor's x starts at the
    // left edge.
    Window* wnd = panel();
    Rect frame = wnd->Frame();
    frame.origin.x = std::max(0.0, anchor.x - frame.size.width);
    frame.origin.y = std::max(0.0, anchor.y - frame.size.height);
    wnd->SetFrame(frame, true);
}

// Moves the bar to its tab and, if orderFront is set, raises it as well. Only the first raise also
// makes it the key window, so later moves and tab switches do not take the keyboard from the page.
void SafariNotificationBar::positionWindowOrderFront(bool orderFront)
{
    if (!m_frame.isActive() || panel() == nullptr)
        return;
    QVNotificationBarHost& host = QVGetNotificationBarHost();
    Window* wnd = panel();
    if (IsChrome()) {
        // Each placement restarts the timer, so there is never more than one and a bar hidden by
        // hideWindow resumes asking once it is placed again.
        cancelTimer(m_timerGetRect);
        std::weak_ptr<SafariNotificationBar> weak = weak_from_this();
        m_timerGetRect = platform::RunLoop::Current().AddTimer(
            kChromePlaceInterval,
            [weak] {
                if (auto bar = weak.lock())
                    bar->periodicUpdatePosition();
            },
            kChromePlaceInterval);
        Rect rect;
        // No usable rectangle is known yet, so this asks for one and leaves the bar as it is. When
        // the answer is announced, chromeWindowRectChanged comes back here and raises a bar that
        // is still hidden.
        if (!host.browserScreenRect(m_frame.key(), rect) || rect.size.width <= 0 || rect.size.height <= 0) {
            periodicUpdatePosition();
            return;
        }
        placeAt(Point{rect.origin.x + rect.size.width, rect.origin.y + rect.size.height});
        if (orderFront) {
            if (m_firstTimeShow) {
                wnd->MakeKeyWindow();
                m_firstTimeShow = false;
            }
            wnd->OrderFront();
        }
        return;
    }
    Rect rect;
    // Clears the rectangle so that the anchor becomes (0, 0) instead of coming from a half-filled
    // result.
    if (!host.webViewScreenRect(m_frame.window(), rect))
        rect = Rect();
    Point anchor{rect.origin.x + rect.size.width, rect.origin.y + rect.size.height};
    if (QvGetConnectorKind() == QV_CONNECTOR_FIREFOX) {
        Rect browserFrame;
        Window* child = nullptr;
        // In Firefox the frame reported with the toolbar's child window takes precedence over the
        // web view, and the anchor is its top-right corner.
        if (host.childControllerFrame(m_frame.window(), browserFrame, child))
            anchor = Point{browserFrame.origin.x + browserFrame.size.width,
                           browserFrame.origin.y + browserFrame.size.height};
    }
    placeAt(anchor);
    if (orderFront) {
        if (m_firstTimeShow) {
            wnd->MakeKeyAndOrderFront();
            m_firstTimeShow = false;
        } else {
            wnd->OrderFront();
        }
    }
}

// ---- following the window ----------------------------------------------------------------------------

void SafariNotificationBar::subscribeNotificationsInWindow(QvBrowserWindow* window)
{
    // Only the observers: the Chrome position timer, just started by the placing, keeps running.
    removeObservers();
    platform::NotificationCenter& center = platform::NotificationCenter::Default();
    std::weak_ptr<SafariNotificationBar> weak = weak_from_this();
    // Registers one handler and stores its token for removeObservers. A null object is skipped, so
    // a host that knows no window for the browser just yields fewer observers.
    auto observe = [&](const char* name, const void* object, auto handler) {
        if (object == nullptr)
            return;
        m_observers.push_back(center.AddObserver(name, object, [weak, handler](const platform::Notification& n) {
            if (auto bar = weak.lock())
                handler(*bar, n);
        }));
    };
    auto stateChanged = [](SafariNotificationBar& bar, const platform::Notification&) { bar.windowStateChanged(); };
    QVNotificationBarHost& host = QVGetNotificationBarHost();
    Window* browser = host.windowForBrowserWindow(window);
    observe(kWindowWillCloseNotification, browser,
            [](SafariNotificationBar& bar, const platform::Notification& n) { bar.windowWillClose(n.name); });
    // Chrome's windows are followed through these three notifications only; the early return skips
    // the key-window and application observers below.
    if (IsChrome()) {
        observe("QVChromeWindowActivated", browser,
                [](SafariNotificationBar& bar, const platform::Notification&) { bar.chromeWindowActivated(); });
        observe("QVChromeWindowDeactivated", browser,
                [](SafariNotificationBar& bar, const platform::Notification&) { bar.chromeWindowDeactivated(); });
        observe("QVChromeWindowRectChanged", browser, [](SafariNotificationBar& bar, const platform::Notification& n) {
            // A missing key becomes an empty string, which matches no tab, so the bar ignores that
            // notification.
            auto it = n.userInfo.find("browserKey");
            bar.chromeWindowRectChanged(it == n.userInfo.end() ? std::string() : it->second);
        });
        return;
    }
    auto frameChanged = [](SafariNotificationBar& bar, const platform::Notification&) { bar.viewFrameChanged(); };
    observe(kWindowDidMoveNotification, browser, frameChanged);
    observe(kWindowDidResizeNotification, browser, frameChanged);
    for (const char* name : {kWindowDidMiniaturizeNotification, kWindowDidDeminiaturizeNotification,
                             kWindowDidResignKeyNotification, kWindowDidBecomeKeyNotification})
        observe(name, browser, stateChanged);
    Rect unused;
    Window* child = nullptr;
    // Firefox can have a second window over the browser window. It is followed like the browser
    // window, except for resizing, because either one may move, close or take key status.
    if (QvGetConnectorKind() == QV_CONNECTOR_FIREFOX && host.childControllerFrame(window, unused, child) && child) {
        observe(kWindowWillCloseNotification, child,
                [](SafariNotificationBar& bar, const platform::Notification& n) { bar.windowWillClose(n.name); });
        observe(kWindowDidMoveNotification, child, frameChanged);
        for (const char* name : {kWindowDidMiniaturizeNotification, kWindowDidDeminiaturizeNotification,
                                 kWindowDidResignKeyNotification, kWindowDidBecomeKeyNotification})
            observe(name, child, stateChanged);
    }
    // The panel's own key changes count too: the bar stays visible while it is key itself and has
    // to be checked again when it loses that status.
    observe(kWindowDidResignKeyNotification, panel(), stateChanged);
    observe(kWindowDidBecomeKeyNotification, panel(), stateChanged);
    for (const char* name : {kApplicationDidResignActiveNotification, kApplicationDidBecomeActiveNotification})
        observe(name, &App(), [](SafariNotificationBar& bar, const platform::Notification&) { bar.appStateChanged(); });
}

void SafariNotificationBar::unsubscribeNotifications()
{
    // Unlike removeObservers alone, this also stops the Chrome timer, so it suits removal but not
    // a new subscription.
    cancelTimer(m_timerGetRect);
    removeObservers();
}

void SafariNotificationBar::removeObservers()
{
    for (platform::ObserverToken token : m_observers)
        platform::NotificationCenter::Default().RemoveObserver(token);
    m_observers.clear();
}

void SafariNotificationBar::cancelTimer(platform::TimerId& id)
{
    if (id != 0)
        platform::RunLoop::Current().CancelTimer(id);
    // Zero means that no timer is set. Resetting it through the reference makes a second cancel
    // harmless and keeps hasPositionTimer correct.
    id = 0;
}

void SafariNotificationBar::viewFrameChanged()
{
    // A burst of moves and resizes places the bar once.
    cancelTimer(m_pendingPosition);
    std::weak_ptr<SafariNotificationBar> weak = weak_from_this();
    // Each call pushes the placement back by the full delay: moves at 0, 40 and 80 ms lead to one
    // placement at about 180 ms.
    m_pendingPosition = platform::RunLoop::Current().PostDelayed(
        [weak] {
            if (auto bar = weak.lock()) {
                // The timer has fired, so its id is cleared before the work starts and no later
                // call cancels a finished timer.
                bar->m_pendingPosition = 0;
                bar->performPosition();
            }
        },
        kPlaceDelay);
}

void SafariNotificationBar::windowStateChanged()
{
    // The check is deferred because one window gives up key status before the next one takes it.
    // Checked at once, a click from the page into the bar could find neither window key and hide
    // the bar. Repeated calls collapse into one check.
    cancelTimer(m_pendingState);
    std::weak_ptr<SafariNotificationBar> weak = weak_from_this();
    // In every common mode, so that it also runs while a menu or a drag is tracked.
    m_pendingState = platform::RunLoop::Current().PostDelayed(
        [weak] {
            if (auto bar = weak.lock()) {
                bar->m_pendingState = 0;
                bar->performStateChanged();
            }
        },
        platform::RunLoop::Duration::zero(), CommonModes());
}

void SafariNotificationBar::windowWillClose(const std::string& name)
{
    if (name == kWindowWillCloseNotification && m_window)
        m_window->close();
}

// Decides whether the bar may be seen now. Its tab must be the active one and, outside Chrome,
// either the bar or the browser window must be key.
void SafariNotificationBar::performStateChanged()
{
    Window* wnd = panel();
    if (wnd == nullptr)
        return;
    bool show = m_frame.isActive();
    if (show && !IsChrome()) {
        Window* browser = QVGetNotificationBarHost().windowForBrowserWindow(m_frame.window());
        show = wnd->IsKeyWindow() || (browser != nullptr && browser->IsKeyWindow());
    }
    // A bar that another one has replaced in the registry is no longer shown. A visible bar is
    // only moved, and a hidden one is raised as well.
    if (show && barForWebFrame(m_frame).get() == this) {
        positionWindowOrderFront(!wnd->IsVisible());
    } else if (wnd->IsVisible()) {
        hideWindow();
        if (QvGetConnectorKind() == QV_CONNECTOR_FIREFOX)
            QVGetNotificationBarHost().hideCaret();
    }
}

// ---- Chrome ----------------------------------------------------------------------------------------------

void SafariNotificationBar::periodicUpdatePosition()
{
    // Only sends the request; the bar is moved when the rectangle change is announced.
    QVGetNotificationBarHost().scheduleGetScreenRect(m_frame.key());
}

void SafariNotificationBar::chromeWindowActivated()
{
    // Also serves as the reply to a new rectangle, so a visible bar is moved without being raised
    // again.
    if (m_frame.isActive() && panel())
        positionWindowOrderFront(!panel()->IsVisible());
}

void SafariNotificationBar::chromeWindowDeactivated()
{
    hideWindow();
}

void SafariNotificationBar::chromeWindowRectChanged(const std::string& browserKey)
{
    // The notification goes to every bar that observes the window, so each one picks out its own
    // tab by key.
    if (QvUtf8ToUnicode(browserKey.c_str()) == m_frame.key())
        chromeWindowActivated();
}

// ---- hiding and removing ---------------------------------------------------------------------------------

void SafariNotificationBar::hideWindow()
{
    // A hidden bar stops asking Chrome for rectangles; the next placement starts the timer again.
    cancelTimer(m_timerGetRect);
    Window* wnd = panel();
    if (wnd == nullptr)
        return;
    Window* parent = wnd->ParentWindow();
    // Key status is handed to the parent while the bar still has it, since an ordered-out window
    // is no longer key and the test would fail.
    if (wnd->IsKeyWindow() && parent != nullptr)
        parent->MakeKeyWindow();
    if (parent != nullptr)
        parent->RemoveChildWindow(wnd);
    wnd->OrderOut();
}

void SafariNotificationBar::removeFromWindow()
{
    // The registry and the live list may hold the last references, so this one keeps the bar valid
    // until the function ends. It is also the value searched for in the live list.
    std::shared_ptr<SafariNotificationBar> keep = shared_from_this();
    // Comes before hiding, so the key changes caused by hiding do not schedule another state
    // check.
    unsubscribeNotifications();
    hideWindow();
    auto& registry = viewsWithNotifications();
    // Erases the entry only if it is this bar, because a newer bar may already be registered for
    // the same tab.
    if (auto it = registry.find(m_frame.key()); it != registry.end() && it->second.get() == this)
        registry.erase(it);
    auto& live = LiveBars();
    live.erase(std::remove(live.begin(), live.end(), keep), live.end());
}
