#include "QVPasscardsMenu.h"

#include "QVBrowserConnection.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvSearchList.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "zot-localize.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

constexpr unsigned kRecentlyUsedTitle = 282;
constexpr unsigned kMostPopularTitle = 283;
constexpr unsigned kClearListTitle = 292;
constexpr int kSectionMax = 8;

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

std::string Text(unsigned id)
{
    return U8(CLocalizedString(id));
}

std::shared_ptr<MenuItem> EntryFor(const std::shared_ptr<MQVObject>& node, Responder* target)
{
    auto entry = std::make_shared<MenuItem>(U8(node->title()), kQVRunPasscardAction, "");
    entry->SetTarget(target);
    entry->SetImage(node->iconImage());
    entry->SetRepresentedObject(node);
    if (node->childsList())
        entry->SetSubmenu(QVPasscardsMenu::menuWithArray(*node->childsList(), target));
    return entry;
}

/**
 * Keeps the instance whose entries a closed menu may still run: the chosen
 * entry's action arrives 0.25 s after the close, to a target held by
 * address. Released after twice that delay in the same mode, so after the
 * action ran.
 */
void KeepUntilActionRan(std::shared_ptr<QVPasscardsMenu> instance)
{
    App().PerformAfterDelay([instance] {}, QVMenuSplitView::kDelay * 2, {platform::kDefaultMode});
}

/** Closes the menu and, in the Chrome connector, hides the toolbar panel that opened it. */
void Finish(QVMenu& menu, Window* window)
{
    menu.close();
    if (window != nullptr && QvSameId(QvBundleIdentifier(), kQVChromeHostBundleId))
        window->OrderOut();
}

Rect ScreenRectOf(View& view)
{
    Window* window = view.GetWindow();
    const Rect inWindow = view.ConvertRectToView(view.Bounds(), nullptr);
    return window ? window->ConvertRectToScreen(inWindow) : inWindow;
}

} // namespace

// ---- instances ---------------------------------------------------------------------------------

std::shared_ptr<QVPasscardsMenu> QVPasscardsMenu::createInstance(Window* window, Responder* executeDelegate,
                                                                 std::shared_ptr<QVMenu> runInMenu)
{
    return std::make_shared<QVPasscardsMenu>(window, executeDelegate, std::move(runInMenu));
}

QVPasscardsMenu::QVPasscardsMenu(Window* window, Responder* executeDelegate, std::shared_ptr<QVMenu> runInMenu)
    : m_runInWindow(window), m_executeDelegate(executeDelegate ? executeDelegate : this), m_menu(std::move(runInMenu))
{
    SetHandler(kQVRunPasscardAction, [this](const Args& args) -> std::intptr_t {
        runPasscard(Arg<QVMenuActionInfo>(args, 0));
        return 0;
    });
}

QVPasscardsMenu::~QVPasscardsMenu()
{
    if (m_menu && m_menu->menuDelegate().get() == this)
        m_menu->setMenuDelegate(nullptr);
}

int32_t QVPasscardsMenu::defaultMode()
{
    return g_Settings.GetShowBookmarksAndLoginsTogether() ? QV_OBJ_MODE_FILTER_NO_QUERY : QV_OBJ_MODE_DEF;
}

// ---- building ----------------------------------------------------------------------------------

std::shared_ptr<Menu> QVPasscardsMenu::menuWithArray(const MQVObject::List& nodes, Responder* target)
{
    auto menu = std::make_shared<Menu>();
    for (const std::shared_ptr<MQVObject>& node : nodes)
        menu->AddItem(EntryFor(node, target));
    return menu;
}

std::shared_ptr<Menu> QVPasscardsMenu::menuWithArray(const SearchResults& results, Responder* target)
{
    auto menu = std::make_shared<Menu>();
    for (const std::shared_ptr<QVSearchItem>& result : results) {
        auto entry = std::make_shared<MenuItem>(U8(result->title()), kQVRunPasscardAction, "");
        entry->SetTarget(target);
        if (std::shared_ptr<MQVObject> node = result->mrfObject())
            entry->SetImage(node->iconImage());
        entry->SetRepresentedObject(result);
        menu->AddItem(entry);
    }
    return menu;
}

std::shared_ptr<Menu> QVPasscardsMenu::menuWithPasscards(Responder* target, int32_t mode)
{
    std::shared_ptr<Menu> menu = menuWithArray(MQVObject::objectListWithObject(nullptr, false, false, mode), target);
    if (menu->NumberOfItems() == 0) {
        auto none = std::make_shared<MenuItem>(kQVNoSavedLoginsFound, Selector(), "");
        none->SetEnabled(false);
        menu->AddItem(none);
    }
    return menu;
}

void QVPasscardsMenu::addList(const CQvObjectNameList& names, Menu& menu, std::size_t, Responder* target,
                              const std::string& title, const Selector& clearAction)
{
    if (names.IsEmpty())
        return;
    if (menu.NumberOfItems() > 0)
        menu.InsertItem(MenuItem::Separator(), 0);
    auto clear = std::make_shared<MenuItem>(Text(kClearListTitle), clearAction, "");
    clear->SetTarget(&classTarget());
    menu.InsertItem(clear, 0);
    for (POSITION pos = names.GetHeadPosition(); pos != nullptr;)
        menu.InsertItem(EntryFor(std::make_shared<MQVObject>(names.GetNext(pos)), target), 0);
    auto heading = std::make_shared<MenuItem>(title, Selector(), "");
    heading->SetEnabled(false);
    menu.InsertItem(heading, 0);
}

std::shared_ptr<Menu> QVPasscardsMenu::menuWithCommands(std::shared_ptr<Menu> commands, Responder* target)
{
    return menuWithCommands(std::move(commands), target, defaultMode());
}

std::shared_ptr<Menu> QVPasscardsMenu::menuWithCommands(std::shared_ptr<Menu> commands, Responder* target,
                                                        int32_t mode)
{
    std::shared_ptr<Menu> menu = commands ? commands : std::make_shared<Menu>();
    QVMacSettings::sharedInstance().ensureUptodate(true);
    const int32_t kind = mode == QV_OBJ_MODE_BOOKMARK ? eMenuItemsBookmarks : eMenuItemsPasscards;
    const bool together = (mode & ~kQVModeTogetherBit) == QV_OBJ_MODE_FILTER_ALL
                              ? true
                              : g_Settings.GetShowBookmarksAndLoginsTogether() != 0;
    CQvObjectNameList recent, popular;
    CQvFavoritesArray favorites;
    g_Settings.GetMruAndPopularListsForPresentation(recent, popular, favorites, kind, together, kSectionMax,
                                                    kSectionMax);
    addList(popular, *menu, 0, target, Text(kMostPopularTitle), kQVClearPopularAction);
    addList(recent, *menu, 0, target, Text(kRecentlyUsedTitle), kQVClearRecentPasscardsAction);
    return menu;
}

// ---- showing -----------------------------------------------------------------------------------

void QVPasscardsMenu::showPasscardsMenu(Point point, Window* window, std::shared_ptr<QVPasscardsMenu> delegate)
{
    showPasscardsMenu(point, window, std::move(delegate), defaultMode());
}

void QVPasscardsMenu::showPasscardsMenu(Point point, Window* window, std::shared_ptr<QVPasscardsMenu> delegate,
                                        int32_t mode)
{
    QVMacSettings::sharedInstance().ensureUptodate(true);
    if (!delegate)
        delegate = createInstance(window, nullptr, nullptr);
    std::shared_ptr<Menu> main = menuWithPasscards(delegate.get(), mode);
    std::shared_ptr<Menu> left = menuWithCommands(nullptr, delegate.get(), mode);
    std::shared_ptr<QVMenu> menu = QVMenu::createWithNSMenu(main.get(), left.get(), false);
    menu->setMenuDelegate(delegate);
    delegate->setMenu(menu);
    if (menu->createMenuWithPoint(point) != Size()) {
        menu->showMenu();
        menu->trackMenu();
    }
    Finish(*menu, window);
    // The instance keeps its menu for the search box; the menu must not keep it in turn.
    menu->setMenuDelegate(nullptr);
    delegate->setMenu(nullptr);
    KeepUntilActionRan(delegate);
}

void QVPasscardsMenu::showPasscardsMenuRect(const Rect& rect, Window* window,
                                            std::shared_ptr<QVPasscardsMenu> delegate, int32_t mode)
{
    QVMacSettings::sharedInstance().ensureUptodate(true);
    if (!delegate)
        delegate = createInstance(window, nullptr, nullptr);
    std::shared_ptr<Menu> main = menuWithPasscards(delegate.get(), mode);
    std::shared_ptr<Menu> left = menuWithCommands(nullptr, delegate.get(), mode);
    std::shared_ptr<QVMenu> menu = QVMenu::createWithNSMenu(main.get(), left.get(), false);
    menu->setMenuDelegate(delegate);
    if (menu->createSubMenuWithRect(rect) != Size()) {
        menu->showMenu();
        menu->trackMenu();
    }
    Finish(*menu, window);
    menu->setMenuDelegate(nullptr);
    KeepUntilActionRan(delegate);
}

void QVPasscardsMenu::showPasscardsMenuWithView(View* view)
{
    showPasscardsMenuWithView(view, defaultMode());
}

void QVPasscardsMenu::showPasscardsMenuWithView(View* view, int32_t mode)
{
    if (view == nullptr)
        return;
    const Rect screen = ScreenRectOf(*view);
    Window* window = view->GetWindow();
    QVBrowserToolbarRef* toolbar = QVBrowserConnection::toolbarWithWindow(window);
    if (toolbar && toolbar->isVertical())
        showPasscardsMenuRect(screen, window, nullptr, mode);
    else
        showPasscardsMenu(screen.origin, window, nullptr, mode);
}

void QVPasscardsMenu::showPasscardsMenuInTray(const Rect& statusItem, std::shared_ptr<Menu> commands,
                                              Responder* delegate)
{
    QVMacSettings::sharedInstance().ensureUptodate(true);
    std::shared_ptr<Menu> main = menuWithPasscards(delegate, QV_OBJ_MODE_FILTER_ALL);
    std::shared_ptr<Menu> left = menuWithCommands(std::move(commands), delegate, QV_OBJ_MODE_FILTER_ALL);
    std::shared_ptr<QVMenu> menu = QVMenu::createWithNSMenu(main.get(), left.get(), true);
    std::shared_ptr<QVPasscardsMenu> searcher = createInstance(nullptr, delegate, nullptr);
    menu->setMenuDelegate(searcher);

    const std::vector<Screen>& screens = App().Screens();
    const Rect visible = screens.empty() ? Rect() : screens.front().visibleFrame;
    double y = statusItem.MinY();
    if (y < visible.MinY())
        y = visible.MinY();
    else if (y > visible.MaxY())
        y = visible.MaxY();
    const Point rightward{statusItem.MinX(), y}, leftward{statusItem.MaxX(), y};
    const Size a = menu->createMenuWithRectOrPoint(Rect(), rightward, 0x1A, nullptr, 0);
    const Size b = menu->createMenuWithRectOrPoint(Rect(), leftward, 0x19, nullptr, 0);
    Size size;
    if (a.height > b.height || (a.height == b.height && a.width >= b.width)) {
        size = menu->createMenuWithRectOrPoint(Rect(), rightward, 0x1A, nullptr, 0);
        if (size == Size())
            size = menu->createMenuWithRectOrPoint(Rect(), leftward, 0x19, nullptr, 0);
    } else {
        size = menu->createMenuWithRectOrPoint(Rect(), leftward, 0x19, nullptr, 0);
    }
    if (size != Size()) {
        menu->showMenu();
        menu->trackMenu();
    }
    menu->close();
    menu->setMenuDelegate(nullptr);
}

// ---- the search menu ---------------------------------------------------------------------------

std::shared_ptr<QVPasscardsMenu> QVPasscardsMenu::menuWithSearchResults(
    View* anchor, const CStringW& text, std::shared_ptr<QVMenuTrackingDelegate> trackingDelegate)
{
    std::shared_ptr<QVPasscardsMenu> instance = createInstance(anchor ? anchor->GetWindow() : nullptr, nullptr, nullptr);
    if (!text.IsEmpty())
        instance->m_searchResults = QVSearch::sharedInstance().searchPasscards(text, true);
    std::shared_ptr<Menu> main = menuWithArray(instance->m_searchResults, instance.get());
    const bool searchBox = dynamic_cast<TextField*>(anchor) == nullptr;
    std::shared_ptr<QVMenu> menu = QVMenu::createWithNSMenu(main.get(), nullptr, searchBox);
    menu->setIsShouldBecomeKeyAndMainWindow(searchBox);
    // The instance owns its menu; were the menu's delegate to own the
    // instance in turn, neither would ever go, and every search would leave
    // a menu window behind. The destructor takes the reference back.
    menu->setMenuDelegate(std::shared_ptr<QVMenuDelegate>(std::shared_ptr<void>(), instance.get()));
    menu->setTrackingDelegate(std::move(trackingDelegate));
    instance->setMenu(menu);
    return instance;
}

void QVPasscardsMenu::menuWithSearchTrack(View* anchor)
{
    if (!m_menu || anchor == nullptr)
        return;
    // The anchor's bottom-left corner, whichever way its coordinates run: the
    // menu opens below the search box and leaves what is typed in sight.
    const double bottom = anchor->IsFlipped() ? anchor->Bounds().Height() : 0;
    const Rect inWindow = anchor->ConvertRectToView(Rect(0, bottom, 0, 0), nullptr);
    Window* window = anchor->GetWindow();
    const Point point = window ? window->ConvertPointToScreen(inWindow.origin) : inWindow.origin;
    std::shared_ptr<QVPasscardsMenu> self = shared_from_this();
    if (m_menu->createMenuWithPoint(point) != Size()) {
        m_menu->showMenuSelectFirstItem(true);
        m_menu->trackMenu();
    }
    KeepUntilActionRan(self);
}

void QVPasscardsMenu::menuWithSearchUpdateWithText(const CStringW& text)
{
    m_searchResults = QVSearch::sharedInstance().searchPasscards(text, true);
    std::shared_ptr<Menu> menu = menuWithArray(m_searchResults, m_executeDelegate);
    if (m_menu)
        m_menu->updateWithMenu(menu.get());
}

void QVPasscardsMenu::menuWithSearchClose()
{
    if (m_menu)
        m_menu->setKeepTracking(false);
}

std::shared_ptr<Menu> QVPasscardsMenu::getMenuForSearchString(const std::string& text)
{
    m_searchResults = QVSearch::sharedInstance().searchPasscards(QvUtf8ToUnicode(text.c_str()), false);
    return menuWithArray(m_searchResults, m_executeDelegate);
}

// ---- clearing ----------------------------------------------------------------------------------

void QVPasscardsMenu::clearRecentPasscards()
{
    g_Settings.ClearMRUandMRVLists(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL);
}

void QVPasscardsMenu::ClearPopular()
{
    g_Settings.ClearPopular(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL);
}

Responder& QVPasscardsMenu::classTarget()
{
    static Responder* target = [] {
        auto* made = new Responder; // lives until the process ends, as a class does
        made->SetHandler(kQVClearRecentPasscardsAction, [](const Args&) -> std::intptr_t {
            clearRecentPasscards();
            return 0;
        });
        made->SetHandler(kQVClearPopularAction, [](const Args&) -> std::intptr_t {
            ClearPopular();
            return 0;
        });
        return made;
    }();
    return *target;
}

// ---- running -----------------------------------------------------------------------------------

void QVPasscardsMenu::runPasscard(const QVMenuActionInfo& info)
{
    if (QVBrowserToolbarRef* toolbar = QVBrowserConnection::toolbarWithWindow(m_runInWindow))
        toolbar->exitToolbar();
    std::shared_ptr<MenuItem> item;
    ModifierFlags flags = 0;
    if (auto found = info.find(QVMenu_Object); found != info.end()) {
        if (const auto* chosen = std::any_cast<std::shared_ptr<QVMenuItem>>(&found->second))
            item = *chosen;
        else if (const auto* plain = std::any_cast<std::shared_ptr<MenuItem>>(&found->second))
            item = *plain;
    }
    if (auto found = info.find(QVMenu_ModifierFlags); found != info.end())
        if (const auto* given = std::any_cast<ModifierFlags>(&found->second))
            flags = *given;
    if (!item)
        return;
    const std::any represented = item->RepresentedObject();
    std::shared_ptr<MQVObject> node;
    std::shared_ptr<QVSearchItem> search;
    if (const auto* asNode = std::any_cast<std::shared_ptr<MQVObject>>(&represented))
        node = *asNode;
    else if (const auto* asSearch = std::any_cast<std::shared_ptr<QVSearchItem>>(&represented)) {
        search = *asSearch;
        node = search ? search->mrfObject() : nullptr;
    }
    if (node)
        node->runPasscardInWindow(m_runInWindow, flags);
    else if (search)
        QVSearchItemExecute(*search, m_runInWindow);
}

void QVSearchItemExecute(const QVSearchItem& item, Window* window)
{
    const auto* engine = dynamic_cast<const CSearchListItemEngine*>(item.searchItem());
    QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy();
    if (engine == nullptr || embed == nullptr)
        return;
    QvEmbedRequest request{{kQvEmbedSearchEngine, SerializeSearchEngineDescr(engine->GetEngine())},
                           {kQvEmbedSearchQuery, engine->GetQueryText()},
                           {kQvEmbedBrowserWindow, QVBrowserConnection::browserWindowValue(window)}};
    embed->runSearch(request, false);
}
