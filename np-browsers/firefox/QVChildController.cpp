#include "QVChildController.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <string>

#include "FFPluginLog.h"
#include "QVBrowserConnection.h"
#include "QVBrowserToolbar.h"
#include "QVMacSettings.h"
#include "QVMenu.h"
#include "QVNotification.h"
#include "QVPasscardsMenu.h"
#include "QVViewAdditions.h"
#include "SafariNotificationBar.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Graphics.h"
#include "zot-json.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

/** How long a blocked toolbar waits before it tries to show again. */
constexpr auto kRetryDelay = std::chrono::milliseconds(250);

struct Tables
{
    std::map<std::u16string, std::unique_ptr<QVChildController>> byName;
    std::map<const void*, QVChildController*> byWnd;
    std::map<const void*, QVChildController*> byHackedView;
    std::map<const void*, QVChildController*> byHackedWnd;
    Application::KeyWindowRule ruleBefore;
};

std::unique_ptr<Tables>& TheTables()
{
    static auto* tables = new std::unique_ptr<Tables>; // lives as long as the library
    return *tables;
}

QVChildController::WindowServerEntries& ServerEntries()
{
    static auto* entries = new QVChildController::WindowServerEntries;
    return *entries;
}

std::u16string Key(const CStringW& name)
{
    return std::u16string(name.GetString(), size_t(name.GetLength()));
}

template <typename Map>
QVChildController* Find(const Map& map, const void* key)
{
    if (key == nullptr || !TheTables())
        return nullptr;
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

bool IsLive(const Window* window, int number)
{
    Application* app = Application::SharedIfExists();
    return window != nullptr && app != nullptr && app->WindowWithNumber(number) == window;
}

/** The window server shows the window at another size than its frame. */
bool IsWindowMalsized(const Window& window)
{
    const std::vector<ZotWindowServerEntry> entries = ServerEntries() ? ServerEntries()() : MacWindowServerEntries();
    return ZotIsWindowMalsized(window.Frame().Width(), window.Frame().Height(), uint32_t(window.WindowNumber()),
                               entries);
}

/** The content view of the child window: hands key equivalents no toolbar view took to the browser. */
class QVChildContentView final : public View
{
public:
    QVChildContentView() { SetClassName("NSView"); }
    bool PerformKeyEquivalent(const Event& e) override
    {
        auto* window = dynamic_cast<QVChildWindow*>(GetWindow());
        if (window == nullptr)
            return false;
        if (!window->beginKeyEquivalent())
            return false;
        // The toolbar's own views first, as the window would offer them the event.
        bool taken = false;
        std::vector<View*> stack;
        for (auto it = Subviews().rbegin(); it != Subviews().rend(); ++it)
            stack.push_back(it->get());
        while (!taken && !stack.empty()) {
            View* v = stack.back();
            stack.pop_back();
            if (v == nullptr || v->IsHidden())
                continue;
            if (v->PerformKeyEquivalent(e)) {
                taken = true;
                break;
            }
            for (auto it = v->Subviews().rbegin(); it != v->Subviews().rend(); ++it)
                stack.push_back(it->get());
        }
        if (!taken)
            taken = window->passKeyEquivalent(e);
        window->endKeyEquivalent();
        return taken;
    }
};

char32_t FirstCharacter(const std::string& utf8)
{
    const CStringW wide = QvUtf8ToUnicode(utf8.c_str());
    if (wide.IsEmpty())
        return 0;
    const char16_t c = wide[0];
    if (c >= 0xD800 && c < 0xDC00 && wide.GetLength() > 1)
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(wide[1]) - 0xDC00);
    return c;
}

} // namespace

// ---- the child window ---------------------------------------------------------------------------

QVChildWindow::QVChildWindow() : Window(Rect(0, 0, 640, 23), kWindowBorderless)
{
    SetClassName(kClassName);
}

bool QVChildWindow::passKeyEquivalent(const Event& e)
{
    const char32_t first = FirstCharacter(e.characters);
    // Without a character there is nothing the browser could take.
    if (first == 0 || (first >= kUpArrowFunctionKey && first <= kUpArrowFunctionKey + 3))
        return false;
    // Handled even when no first responder takes it: the key is the browser
    // window's, not the toolbar's.
    Window* parent = ParentWindow();
    Responder* responder = parent != nullptr ? parent->FirstResponder() : nullptr;
    if (responder == nullptr)
        return true;
    Event key = e;
    key.type = EventType::KeyDown;
    key.window = parent;
    responder->KeyDown(key);
    return true;
}

// ---- the controllers ----------------------------------------------------------------------------

std::unique_ptr<QVChildWindow> QVChildController::createWindow()
{
    auto window = std::make_unique<QVChildWindow>();
    window->SetContentView(std::make_shared<QVChildContentView>());
    window->SetTitle("Kelvanor toolbar");
    window->SetBackgroundColor(Color::Clear());
    window->SetIgnoresMouseEvents(false);
    window->SetOpaque(false);
    window->SetHasShadow(false);
    window->SetReleasedWhenClosed(false);
    window->OrderOut();
    return window;
}

QVChildController* QVChildController::getControllerWithName(const CStringW& name)
{
    if (!TheTables())
        return nullptr;
    auto it = TheTables()->byName.find(Key(name));
    return it == TheTables()->byName.end() ? nullptr : it->second.get();
}

QVChildController* QVChildController::getControllerWithWnd(const Window* window)
{
    return TheTables() ? Find(TheTables()->byWnd, window) : nullptr;
}

QVChildController* QVChildController::getControllerWithHackedView(const View* view)
{
    return TheTables() ? Find(TheTables()->byHackedView, view) : nullptr;
}

QVChildController* QVChildController::getControllerWithHackedWnd(const Window* window)
{
    return TheTables() ? Find(TheTables()->byHackedWnd, window) : nullptr;
}

QVChildController* QVChildController::makeControllerWithName(const CStringW& name)
{
    if (!TheTables())
        initControllers();
    auto controller = std::make_unique<QVChildController>(name);
    QVChildController* made = controller.get();
    // The one it replaces goes after the new one is in place.
    std::unique_ptr<QVChildController> before = std::move(TheTables()->byName[Key(name)]);
    TheTables()->byName[Key(name)] = std::move(controller);
    before.reset();
    return made;
}

void QVChildController::deleteControllerWithName(const CStringW& name)
{
    if (!TheTables())
        return;
    auto it = TheTables()->byName.find(Key(name));
    if (it == TheTables()->byName.end())
        return;
    std::unique_ptr<QVChildController> controller = std::move(it->second);
    TheTables()->byName.erase(it);
    controller.reset(); // detaches and orders out
}

void QVChildController::initControllers()
{
    if (TheTables())
        return;
    retainLibrary();
    TheTables() = std::make_unique<Tables>();
    // A Firefox window keeps its active look while its toolbar has the keyboard.
    TheTables()->ruleBefore = App().SetKeyWindowRule([](const Window& window) {
        const Window* key = App().KeyWindow();
        return key != nullptr && key->ClassName() == QVChildWindow::kClassName && key->ParentWindow() == &window;
    });
}

void QVChildController::deinitControllers()
{
    if (!TheTables())
        return;
    if (Application* app = Application::SharedIfExists())
        app->SetKeyWindowRule(std::move(TheTables()->ruleBefore));
    std::vector<std::u16string> names;
    for (const auto& [name, controller] : TheTables()->byName)
        names.push_back(name);
    for (const std::u16string& name : names)
        deleteControllerWithName(CStringW(name.c_str(), int(name.size())));
    TheTables().reset();
}

bool QVChildController::areControllersInited()
{
    return TheTables() != nullptr;
}

std::vector<QVChildController*> QVChildController::allControllers()
{
    std::vector<QVChildController*> all;
    if (TheTables())
        for (const auto& [name, controller] : TheTables()->byName)
            all.push_back(controller.get());
    return all;
}

bool QVChildController::retainLibrary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&initToolbarWithNameAndRect), &info) == 0 || info.dli_fname == nullptr)
        return false;
    // Only a library that is loaded already is opened again: the program
    // that carries the connector in itself has nothing to keep.
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD) != nullptr;
}

void QVChildController::setWindowServerEntries(WindowServerEntries entries)
{
    ServerEntries() = std::move(entries);
}

// ---- one controller -----------------------------------------------------------------------------

QVChildController::QVChildController(const CStringW& name) : m_name(name), m_wnd(createWindow())
{
    m_browserWindow.className = u"ToolbarWindow";
    if (TheTables())
        TheTables()->byWnd[m_wnd.get()] = this;
    observeWindow();
}

QVChildController::~QVChildController()
{
    if (m_retry != 0)
        if (Application* app = Application::SharedIfExists())
            app->CancelPerform(m_retry);
    unhackView();
    if (m_keyToken != 0)
        platform::NotificationCenter::Default().RemoveObserver(m_keyToken);
    if (TheTables())
        TheTables()->byWnd.erase(m_wnd.get());
    if (Window* parent = m_wnd->ParentWindow())
        parent->RemoveChildWindow(m_wnd.get());
    m_wnd->OrderOut();
}

View* QVChildController::hackedView() const
{
    std::shared_ptr<View> view = m_hackedView.lock();
    return view && view->GetWindow() != nullptr ? view.get() : nullptr;
}

Window* QVChildController::hackedWnd() const
{
    return IsLive(m_hackedWnd, m_hackedWndNumber) ? m_hackedWnd : nullptr;
}

void QVChildController::observeWindow()
{
    if (m_keyToken != 0)
        platform::NotificationCenter::Default().RemoveObserver(m_keyToken);
    m_keyToken = platform::NotificationCenter::Default().AddObserver(
        kWindowDidBecomeKeyNotification, m_wnd.get(), [this](const platform::Notification&) { childBecameKey(); });
}

void QVChildController::childBecameKey()
{
    if (Window* parent = m_wnd->ParentWindow())
        if (!parent->IsMainWindow() && parent->CanBecomeMainWindow())
            parent->MakeMainWindow();
    // The page's caret would blink on beside the toolbar's own.
    QVGetNotificationBarHost().hideCaret();
}

void QVChildController::hackView(View* view)
{
    unhackView();
    setHackedView(view);
}

void QVChildController::unhackView()
{
    setHackedView(nullptr);
}

void QVChildController::setHackedView(View* view)
{
    if (TheTables())
        for (auto it = TheTables()->byHackedView.begin(); it != TheTables()->byHackedView.end();)
            it = it->second == this ? TheTables()->byHackedView.erase(it) : std::next(it);
    m_hackedView.reset();
    if (view != nullptr) {
        m_hackedView = view->weak_from_this();
        if (TheTables())
            TheTables()->byHackedView[view] = this;
    }
    setHackedWnd(view != nullptr ? view->GetWindow() : nullptr);
}

void QVChildController::setHackedWnd(Window* window)
{
    Window* old = hackedWnd();
    if (TheTables())
        for (auto it = TheTables()->byHackedWnd.begin(); it != TheTables()->byHackedWnd.end();)
            it = it->second == this ? TheTables()->byHackedWnd.erase(it) : std::next(it);
    for (platform::ObserverToken token : m_hackedTokens)
        platform::NotificationCenter::Default().RemoveObserver(token);
    m_hackedTokens.clear();
    if (old != nullptr)
        old->RemoveChildWindow(m_wnd.get());

    m_hackedWnd = window;
    m_hackedWndNumber = window != nullptr ? window->WindowNumber() : 0;
    if (window == nullptr) {
        m_wnd->OrderOut();
        return;
    }
    if (TheTables())
        TheTables()->byHackedWnd[window] = this;
    window->AddChildWindow(m_wnd.get(), WindowOrdering::Above);
    // The UI layer cannot keep a window another object owns alive: when the
    // Firefox window closes, the toolbar lets go of it.
    m_hackedTokens.push_back(platform::NotificationCenter::Default().AddObserver(
        kWindowWillCloseNotification, window, [this](const platform::Notification&) { unhackView(); }));
    if (window->IsVisible() && m_wnd->Frame().Width() > 0)
        m_wnd->OrderWindow(WindowOrdering::Above, window);
    else
        m_wnd->OrderOut();
}

bool QVChildController::isBlocked(Window* window) const
{
    if (window == nullptr)
        return false;
    if (IsWindowMalsized(*window))
        return true;
    // A sheet in front of the browser window keeps the toolbar away until it goes.
    const Window* sheet = window->AttachedSheet();
    return sheet != nullptr && sheet->IsVisible();
}

void QVChildController::setPreferredFrame(const Rect& frame)
{
    m_preferredFrame = frame;
    View* view = hackedView();
    Window* window = hackedWnd();
    bool hidden = true;
    if (view != nullptr && window != nullptr && window->IsVisible() && frame.Width() != 0)
        hidden = view->IsHiddenOrHasHiddenAncestor();

    if (isBlocked(window)) {
        if (m_retry != 0)
            App().CancelPerform(m_retry);
        m_retry = App().PerformAfterDelay(
            [this] {
                m_retry = 0;
                tryToShow();
            },
            kRetryDelay);
        hide();
        return;
    }
    if (hidden) {
        hide();
        return;
    }

    const Rect contents = getViewScreenRect(window->ContentView());
    // The window may have moved since the add-on's report: the strip moves
    // with it. Before the first report of the contents there is nothing to
    // follow, and the strip stays where the add-on put it.
    if (m_haveContentsFrame) {
        m_preferredFrame.origin.x += contents.origin.x - m_preferredWindowContentsFrame.origin.x;
        m_preferredFrame.origin.y += contents.origin.y - m_preferredWindowContentsFrame.origin.y;
    }
    m_preferredWindowContentsFrame.origin = contents.origin;
    m_wnd->SetFrame(Window::FrameRectForContentRect(m_preferredFrame, m_wnd->StyleMask()), true);
    checkAndRecreateWnd();
    if (!m_wnd->IsVisible()) {
        window->AddChildWindow(m_wnd.get(), WindowOrdering::Above);
        m_wnd->OrderWindow(WindowOrdering::Above, window);
    }
}

void QVChildController::hide()
{
    if (m_wnd->IsVisible()) {
        if (Window* parent = m_wnd->ParentWindow())
            parent->RemoveChildWindow(m_wnd.get());
        m_wnd->OrderOut();
    }
    if (QVBrowserToolbar* toolbar = QVBrowserToolbar::toolbarWithWindow(m_wnd.get())) {
        QvGetNotificationBars().OnSetActiveBrowserKey(CStringW());
        // The search box is emptied too, so a search still due finds no text
        // and opens no menu over the hidden toolbar.
        toolbar->trackShouldBeFinished();
        toolbar->closeMiniDialog();
    }
}

void QVChildController::checkAndRecreateWnd()
{
    if (!IsWindowMalsized(*m_wnd))
        return;
    // The toolbar belongs to its registry entry, which follows its view:
    // held here while the view is between the two windows.
    std::shared_ptr<QVBrowserToolbar> toolbar;
    if (QVBrowserToolbar* shown = QVBrowserToolbar::toolbarWithWindow(m_wnd.get()))
        toolbar = shown->shared_from_this();
    std::unique_ptr<QVChildWindow> fresh = createWindow();
    fresh->SetFrame(m_wnd->Frame(), false);
    std::shared_ptr<View> content = m_wnd->ContentViewPtr();
    m_wnd->SetContentView(std::make_shared<View>());
    fresh->SetContentView(content);
    if (TheTables()) {
        TheTables()->byWnd.erase(m_wnd.get());
        TheTables()->byWnd[fresh.get()] = this;
    }
    Window* parent = hackedWnd();
    const bool wasVisible = m_wnd->IsVisible();
    if (parent != nullptr && wasVisible) {
        parent->AddChildWindow(fresh.get(), WindowOrdering::Above);
        fresh->OrderWindow(WindowOrdering::Above, parent);
    } else {
        if (parent != nullptr)
            parent->RemoveChildWindow(fresh.get());
        fresh->OrderOut();
    }
    if (Window* oldParent = m_wnd->ParentWindow())
        oldParent->RemoveChildWindow(m_wnd.get());
    m_wnd->OrderOut();
    if (toolbar)
        toolbar->setSafariParentWindow(fresh.get());
    m_retired.push_back(std::move(m_wnd));
    m_wnd = std::move(fresh);
    observeWindow();
}

QVChildController::Rect QVChildController::browserFrame() const
{
    Window* window = hackedWnd();
    View* content = window != nullptr ? window->ContentView() : nullptr;
    if (content == nullptr)
        return Rect();
    Rect frame = content->ConvertRectToView(content->Bounds(), nullptr);
    const Rect child = window->ConvertRectFromScreen(m_wnd->Frame());
    frame.size.height = child.origin.y - frame.origin.y;
    return frame;
}

View* QVChildController::findViewToHackInWnd(Window* window, const Rect& contents)
{
    if (window == nullptr || !window->IsVisible() || window->ClassName() != "ToolbarWindow" ||
        getControllerWithHackedWnd(window) != nullptr)
        return nullptr;
    View* content = window->ContentView();
    if (content == nullptr || content->ClassName() != "NSView")
        return nullptr;
    const Rect rect = getViewScreenRect(content);
    if (rect.size.width != contents.size.width || rect.size.height != contents.size.height ||
        rect.origin.x != contents.origin.x || rect.origin.y != contents.origin.y)
        return nullptr;
    return content;
}

View* QVChildController::findViewToHack(const Rect& contents)
{
    for (Window* window : App().Windows())
        if (View* view = findViewToHackInWnd(window, contents))
            return view;
    return nullptr;
}

void QVChildController::reattachForActiveWindow(const CStringW& windowName)
{
    QVChildController* named = getControllerWithName(windowName);
    Window* browserWnd = named != nullptr ? named->hackedWnd() : nullptr;
    Window* front = MacTopWindowWithClassName({"ToolbarWindow", "BorderlessWindow"}, 0);
    if (front == browserWnd)
        return;
    // The toolbar over the window in front holds it only while its contents
    // are still where it last saw them.
    if (QVChildController* frontmost = getControllerWithHackedWnd(front)) {
        frontmost->unhackView();
        if (front != nullptr)
            if (View* view = findViewToHackInWnd(front, frontmost->preferredWindowContentsFrame()))
                frontmost->hackView(view);
    }
    // The active tab's toolbar goes to the window that now shows its contents.
    if (named != nullptr && browserWnd != nullptr)
        if (View* view = findViewToHack(named->preferredWindowContentsFrame()))
            named->hackView(view);
}

// ---- the toolbar in a child window ----------------------------------------------------------------

bool QVFirefoxToolbar::addFirefoxToolbar(Window* childWindow)
{
    std::shared_ptr<QVBrowserToolbar> toolbar = QVBrowserToolbar::create(childWindow);
    if (!toolbar)
        return false;
    if (QVChildController* controller = QVChildController::getControllerWithWnd(childWindow))
        toolbar->setBrowserWindow(controller->browserWindow());
    return true;
}

void QVFirefoxToolbar::removeFirefoxToolbar(Window* childWindow)
{
    View* content = childWindow != nullptr ? childWindow->ContentView() : nullptr;
    auto* view = dynamic_cast<QVBrowserToolbarView*>(
        content != nullptr ? childViewWithName(*content, QVBrowserToolbarView::kClassName) : nullptr);
    if (view == nullptr)
        return;
    std::shared_ptr<View> keepView = view->shared_from_this();
    QVBrowserToolbar* toolbar = view->ownerToolbar();
    std::shared_ptr<QVBrowserToolbar> keep = toolbar != nullptr ? toolbar->shared_from_this() : nullptr;
    platform::NotificationCenter::Default().Post(kQVBeforeRemoveToolbar, toolbar);
    if (toolbar != nullptr) {
        toolbar->unsubscribeNotifications();
        SafariNotificationBar::removeAllFromWindow(toolbar->browserWindow());
        if (toolbar->searchMenu())
            toolbar->searchMenu()->menuWithSearchClose();
        toolbar->closeMiniDialog();
        toolbar->setSafariParentWindow(nullptr);
    }
    view->RemoveFromSuperview();
    view->setOwnerToolbar(nullptr);
}

// ---- geometry -------------------------------------------------------------------------------------

bool QvFirefoxToolbarGeometry(const CStringW& json, Rect& toolbar, Rect& contents)
{
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParse(json, root, err, errText) || !root || !root->IsObject()) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    static const char16_t* const kRoot[] = {u"x", u"y", u"w", u"h"};
    static const char16_t* const kWindow[] = {u"mozInnerScreenX", u"mozInnerScreenY", u"innerWidth",
                                               u"innerHeight",     u"outerWidth",      u"outerHeight"};
    double strip[4] = {}, window[6] = {}, document[6] = {};
    auto group = [&](const CStringW& prefix, const char16_t* const* names, int count, double* values) {
        bool haveAll = true;
        for (int i = 0; i < count; ++i)
            haveAll = root->GetValue(prefix + names[i], values[i]) && haveAll;
        if (!haveAll)
            QV_ASSERT_REPORT(u"bHaveAll");
        return haveAll;
    };
    const bool haveRoot = group(CStringW(), kRoot, 4, strip);
    const bool haveWindow = group(u"window.", kWindow, 6, window);
    const bool haveDocument = group(u"oDoc.", kWindow, 6, document);
    if (!haveRoot || !haveWindow || !haveDocument)
        return false;
    const std::vector<Screen>& screens = App().Screens();
    const double top = screens.empty() ? 0 : screens.front().frame.origin.y + screens.front().frame.Height();
    toolbar = Rect(strip[0], top - strip[1] - strip[3], strip[2], strip[3]);
    contents = Rect(window[0], top - window[1] - window[3], window[2], window[3]);
    return true;
}

namespace {

CStringW NameFrom(const char* name)
{
    return name != nullptr ? QvUtf8ToUnicode(name) : CStringW();
}

CStringW BytesFrom(const char* text)
{
    CStringW wide;
    if (text == nullptr)
        return wide;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        wide += char16_t(*p);
    return wide;
}

void ModuleStart()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    removeOldLog();
    QvInitMacModule();
    QVNotification& hub = QVNotification::SharedInstance();
    hub.SubscribeToBrowserNotifications();
    hub.SubscribeToSyncNotifications();
}

void Resize(const CStringW& name, const CStringW& json)
{
    QVChildController* controller = QVChildController::getControllerWithName(name);
    if (controller == nullptr)
        return;
    Rect toolbar, contents;
    if (!QvFirefoxToolbarGeometry(json, toolbar, contents))
        return;
    if (controller->hackedWnd() != nullptr) {
        const Rect attached = getViewScreenRect(controller->hackedView());
        if (controller->hackedView() == nullptr || attached.origin.x != contents.origin.x ||
            attached.origin.y != contents.origin.y || attached.size.width != contents.size.width ||
            attached.size.height != contents.size.height)
            controller->unhackView();
    }
    if (controller->hackedView() == nullptr)
        if (View* view = QVChildController::findViewToHack(contents))
            controller->hackView(view);
    controller->setPreferredFrame(toolbar);
    controller->setPreferredWindowContentsFrame(contents);
}

} // namespace

extern "C" void initToolbarWithNameAndRect(const char* name, const char* json)
{
    ModuleStart();
    if (!QVMacSettings::checkRunningInstalledVersion())
        return;
    const CStringW toolbarName = NameFrom(name);
    QVChildController* controller = QVChildController::makeControllerWithName(toolbarName);
    QVFirefoxToolbar::addFirefoxToolbar(controller->wnd());
    View* content = controller->wnd()->ContentView();
    if (content != nullptr) {
        for (const std::shared_ptr<View>& view : content->Subviews()) {
            view->SetAutoresizingMask(kViewWidthSizable | kViewMaxYMargin);
            view->SetFrameOrigin(Point{3, 0});
        }
        // The first view that takes the keyboard, or else a first direct
        // subview of a later one that does; a later find replaces an earlier one.
        for (const std::shared_ptr<View>& view : content->Subviews()) {
            if (view->AcceptsFirstResponder()) {
                controller->wnd()->MakeFirstResponder(view.get());
                break;
            }
            for (const std::shared_ptr<View>& sub : view->Subviews())
                if (sub->AcceptsFirstResponder()) {
                    controller->wnd()->MakeFirstResponder(sub.get());
                    break;
                }
        }
    }
    Resize(toolbarName, BytesFrom(json));
}

extern "C" void resizeToolbarWithNameAndRect(const char* name, const char* json)
{
    Resize(NameFrom(name), BytesFrom(json));
}

extern "C" void deinitToolbarWithName(const char* name)
{
    const CStringW toolbarName = NameFrom(name);
    QVChildController* controller = QVChildController::getControllerWithName(toolbarName);
    if (controller == nullptr)
        return;
    QVFirefoxToolbar::removeFirefoxToolbar(controller->wnd());
    QVChildController::deleteControllerWithName(toolbarName);
}

extern "C" int32_t getToolbarHeight(const char* name)
{
    QVChildController* controller = QVChildController::getControllerWithName(NameFrom(name));
    Window* window = controller != nullptr ? controller->wnd() : nullptr;
    View* content = window != nullptr ? window->ContentView() : nullptr;
    if (content == nullptr || content->Subviews().empty())
        return 32;
    return int32_t(content->Subviews().front()->Frame().Height());
}

extern "C" bool isToolbarPlaced(const char* name)
{
    QVChildController* controller = QVChildController::getControllerWithName(NameFrom(name));
    return controller != nullptr && controller->hackedView() != nullptr;
}
