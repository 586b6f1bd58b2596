#include "QVMenu.h"

#include <chrono>

#include "ui/Application.h"

using namespace platform::ui;

class QVMenu::Delegate : public WindowDelegate
{
public:
    explicit Delegate(QVMenu& menu) : m_menu(menu) {}
    void WindowNotification(const std::string& name, Window&) override
    {
        if (name == kWindowDidBecomeKeyNotification)
            m_menu.windowDidBecomeKey();
        else if (name == kWindowDidResignKeyNotification)
            m_menu.windowDidResignKey();
    }

private:
    QVMenu& m_menu;
};

std::shared_ptr<QVMenu> QVMenu::createWithNSMenu(const Menu* menu, const Menu* leftMenu, bool showSearch)
{
    return std::make_shared<QVMenu>(menu, leftMenu, showSearch);
}

QVMenu::QVMenu(const Menu* menu, const Menu* leftMenu, bool showSearch)
    : Window(Rect(), kWindowBorderless, true)
{
    SetClassName("QVMenu");
    m_keepTracking = false;
    SetOpaque(false);
    SetBackgroundColor(Color::Clear());
    SetLevel(kPopUpMenuWindowLevel);
    SetHasShadow(true);
    SetAlphaValue(0.95);
    m_showSearch = showSearch;
    m_splitView = std::make_shared<QVMenuSplitView>(menu, leftMenu, showSearch);
    SetContentView(m_splitView);
    // The keys reach the split view once the menu is key (the search field takes them when there is one).
    SetInitialFirstResponder(m_splitView.get());
    m_isShouldBecomeKeyAndMainWindow = true;
    m_delegate = std::make_unique<Delegate>(*this);
    SetDelegate(m_delegate.get());
    SetHandler("showMenu", [this](const Args&) -> std::intptr_t {
        showMenu();
        return 0;
    });
    SetHandler("stopTracking", [this](const Args&) -> std::intptr_t {
        stopTracking();
        return 0;
    });
}

QVMenu::~QVMenu()
{
    auto& center = platform::NotificationCenter::Default();
    if (m_toolbarToken != 0)
        center.RemoveObserver(m_toolbarToken);
    if (m_appMenuToken != 0)
        center.RemoveObserver(m_appMenuToken);
    SetDelegate(nullptr);
}

void QVMenu::close()
{
    m_menuDelegate.reset();
    Close();
}

Size QVMenu::calcFrameSizeAtPoint(Point point, unsigned align)
{
    return m_splitView->calcFrameSizeAtPoint(point, align);
}

Point QVMenu::pointFromRect(const Rect& r, unsigned align)
{
    unsigned code = align;
    const unsigned sides = code & (kQVMenuAlignSidesOfRect | kQVMenuAlignEdgesOfRect);
    if (sides == kQVMenuAlignSidesOfRect && (code & kQVMenuAlignHorizontal) != 0 &&
        (code & kQVMenuAlignHorizontal) != kQVMenuAlignHorizontal)
        code ^= kQVMenuAlignHorizontal;
    if (sides == kQVMenuAlignEdgesOfRect && (code & kQVMenuAlignVertical) != 0 &&
        (code & kQVMenuAlignVertical) != kQVMenuAlignVertical)
        code ^= kQVMenuAlignVertical;
    if (code == 0)
        code = 0x2A;
    Point p;
    switch (code & kQVMenuAlignHorizontal)
    {
    case kQVMenuAlignRight: p.x = r.MaxX() - 2; break;
    case kQVMenuAlignLeft: p.x = r.MinX(); break;
    default: p.x = r.MaxX(); break;
    }
    switch (code & kQVMenuAlignVertical)
    {
    case kQVMenuAlignBelow: p.y = r.MinY() - 4; break;
    case kQVMenuAlignAbove: p.y = r.MaxY() + 4; break;
    default: p.y = r.MaxY(); break;
    }
    return p;
}

Rect QVMenu::rectFromPoint(Point p, Size size, unsigned align)
{
    Rect r(Point{}, size);
    switch (align & kQVMenuAlignHorizontal)
    {
    case kQVMenuAlignLeft: r.origin.x = p.x - size.width; break;
    case kQVMenuAlignRight: r.origin.x = p.x; break;
    default: break;
    }
    switch (align & kQVMenuAlignVertical)
    {
    case kQVMenuAlignBelow: r.origin.y = p.y - size.height; break;
    case kQVMenuAlignAbove: r.origin.y = p.y; break;
    default: break;
    }
    return r;
}

Size QVMenu::createMenuWithRectOrPoint(const Rect& rect, Point point, unsigned align, const unsigned* order,
                                       std::size_t count)
{
    const bool atRect = rect != Rect();
    const auto& screens = App().Screens();
    const Rect visible = screens.empty() ? Rect() : screens.front().visibleFrame;
    unsigned code = align;
    Size size;
    Rect placed;
    const auto place = [&](unsigned c) {
        const Point anchor = atRect ? pointFromRect(rect, c) : point;
        m_menuAlign = c;
        size = calcFrameSizeAtPoint(anchor, c);
        placed = rectFromPoint(anchor, size, c);
    };
    if (code != 0)
    {
        place(code);
    }
    else
    {
        if (count == 0 || order == nullptr)
            return {};
        for (std::size_t i = 0; i < count; ++i)
        {
            code = order[i];
            place(code);
            if (visible.Contains(placed))
                break;
        }
    }
    if (!visible.Contains(placed))
        return {};
    m_menuAlign = code;
    m_origin = placed.origin;
    m_splitView->SetFrameSize(size);
    return size;
}

Size QVMenu::createMenuWithRect(const Rect& rect)
{
    return createMenuWithRectOrPoint(rect, {}, 0, aligns_preferBottom, 4);
}

Size QVMenu::createMenuWithPoint(Point point)
{
    return createMenuWithRectOrPoint(Rect(), point, 0, aligns_preferBottom, 4);
}

Size QVMenu::createSubMenuWithRect(const Rect& rect)
{
    return createMenuWithRectOrPoint(rect, {}, 0, aligns_preferRight, 4);
}

void QVMenu::showMenuSelectFirstItem(bool selectFirst)
{
    Application& app = App();
    app.DisableScreenUpdates();
    m_isMenuVisible = true;
    if (selectFirst)
    {
        Event down = Event::Key(EventType::KeyDown, this, Utf8OfCodePoint(kDownArrowFunctionKey), 0xF701,
                                kFunctionKeyMask);
        m_splitView->KeyDown(down);
        if (QVMenuSearchField* field = m_splitView->searchControl())
            field->SetStringValue(" ");
    }
    SetFrame(FrameRectForContentRect(Rect(m_origin, m_splitView->Frame().size), kWindowBorderless), true);
    OrderFront();
    app.EnableScreenUpdates();
}

void QVMenu::showMenu()
{
    if (m_parentMenu == nullptr || m_parentMenu->isMenuVisible())
        showMenuSelectFirstItem(false);
}

void QVMenu::stopTracking()
{
    // Closed by no event of its own (a timer, a notice, assistive
    // technology), the loop would wait for the next event before it sees it.
    if (m_keepTracking)
        App().InterruptWait();
    m_keepTracking = false;
}

void QVMenu::hideMenuAndParent(bool hideParent)
{
    m_splitView->hideSubmenu(false);
    m_splitView->deactivateItems();
    stopTracking();
    m_hideParentOnExit = hideParent;
    m_isMenuVisible = false;
    OrderOut();
    if (hideParent && m_parentMenu != nullptr)
        m_parentMenu->hideMenuAndParent(true);
}

Event QVMenu::transmogrify(const Event& e) const
{
    if (e.window == nullptr || e.window == this)
        return e;
    return e.ReaddressedTo(const_cast<QVMenu*>(this));
}

void QVMenu::trackMenu()
{
    if (m_keepTracking)
        return;
    Application& app = App();
    auto& center = platform::NotificationCenter::Default();
    m_toolbarToken = center.AddObserver(kQVBeforeRemoveToolbar, platform::kAnyObject,
                                        [this](const platform::Notification&) { beforeRemoveToolbar(); });
    if (Menu* mainMenu = app.MainMenu())
        m_appMenuToken = center.AddObserver(kMenuDidBeginTrackingNotification, mainMenu,
                                            [this](const platform::Notification&) { onAppMenuActivated(); });
    SetAcceptsMouseMovedEvents(true);
    if (m_isShouldBecomeKeyAndMainWindow)
    {
        if (!IsMainWindow())
            MakeMainWindow();
        if (!IsKeyWindow())
            MakeKeyWindow();
    }
    if (QVMenuSearchField* field = m_splitView->searchControl())
    {
        // Selecting the first item put a space into the field; it goes once the loop runs.
        std::weak_ptr<View> weakField = field->shared_from_this();
        app.Async([weakField] {
            auto f = std::static_pointer_cast<QVMenuSearchField>(weakField.lock());
            if (f && f->StringValue() == " ")
                f->SetStringValue({});
        });
        MakeFirstResponder(nullptr);
        MakeFirstResponder(field);
    }
    m_hideParentOnExit = false;
    m_keepTracking = true;
    while (m_keepTracking && !app.IsEnding())
    {
        const auto until = app.Loop().GetClock().Now() + std::chrono::hours(24 * 365);
        std::optional<Event> next = app.NextEvent(kAnyEventMask, until, kModalPanelRunLoopMode);
        if (!next)
            continue;
        Event e = *next;
        bool held = false;
        if (e.IsMouseDown() || e.IsMouseUp())
        {
            e = transmogrify(e);
            if (Rect(0, 0, Frame().Width(), Frame().Height()).Contains(e.locationInWindow))
            {
                app.DisableScreenUpdates();
                held = true;
            }
            else
            {
                // A click outside closes the whole chain; it is still dispatched, to this window.
                m_keepTracking = false;
                m_hideParentOnExit = true;
            }
        }
        else if (e.type == EventType::MouseMoved)
        {
            // The pointer's moves go to the key window, which the tracking menu is.
            e = transmogrify(e);
        }
        else if (e.type == EventType::AppKitDefined && e.subtype == kAppKitApplicationDeactivated)
        {
            m_keepTracking = false;
            m_hideParentOnExit = true;
        }
        app.SendEvent(e);
        if (held)
            app.EnableScreenUpdates();
        app.UpdateWindows();
    }
    hideMenuAndParent(m_hideParentOnExit);
    if (m_appMenuToken != 0)
        center.RemoveObserver(m_appMenuToken);
    if (m_toolbarToken != 0)
        center.RemoveObserver(m_toolbarToken);
    m_appMenuToken = m_toolbarToken = 0;
    // Last: the delegate may let go of the menu.
    if (const auto delegate = m_trackingDelegate)
        delegate->trackShouldBeFinished(*this);
}

void QVMenu::trackMenuReturnToParent()
{
    QVMenu* parent = m_parentMenu;
    if (parent != nullptr)
        parent->setIgnoreResignKey(true);
    trackMenu();
    m_isMenuVisible = false;
    if (parent != nullptr)
    {
        parent->setIgnoreResignKey(false);
        if (!m_hideParentOnExit)
        {
            if (parent->isShouldBecomeKeyAndMainWindow())
                parent->MakeKeyAndOrderFront();
            else
                parent->OrderFront();
            parent->MakeFirstResponder(&parent->splitView());
        }
    }
    if (m_hideParentOnExit)
        close();
}

bool QVMenu::checkMouseOverParentMenu(Point screen, bool stop)
{
    if (m_parentMenu == nullptr)
        return false;
    if (m_parentMenu->Frame().Contains(screen) || m_parentMenu->checkMouseOverParentMenu(screen, stop))
    {
        if (stop)
            m_keepTracking = false;
        return true;
    }
    return false;
}

void QVMenu::updateWithMenu(const Menu* menu)
{
    m_splitView->updateWithMenu(menu);
    m_splitView->SetNeedsDisplay(true);
}

void QVMenu::windowDidBecomeKey()
{
    CancelPerforms("stopTracking");
}

void QVMenu::windowDidResignKey()
{
    if (!m_ignoreResignKey)
        PerformAfterDelay("stopTracking", {}, QVMenuSplitView::kDelay, {kModalPanelRunLoopMode});
}

void QVMenu::onAppMenuActivated()
{
    m_keepTracking = false;
    hideMenuAndParent(m_hideParentOnExit);
}

void QVMenu::beforeRemoveToolbar()
{
    if (m_toolbarToken != 0)
        platform::NotificationCenter::Default().RemoveObserver(m_toolbarToken);
    m_toolbarToken = 0;
    hideMenuAndParent(true);
}
