#include "zot-ui-menu.h"

#include "MacStringUtil.h"
#include "ui/Application.h"
#include "zot-trace.h"

using platform::ui::App;
using platform::ui::Application;
using platform::ui::Event;
using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::Point;

namespace {

std::string Utf8(const CStringW& text)
{
    return toNSString(text)->Utf8String();
}

bool IsChecked(const MenuItem& item)
{
    return item.State() == platform::ui::kOnState;
}

} // namespace

// ---- CZotUIMenu -------------------------------------------------------------------

bool CZotUIMenu::CreateMenu()
{
    if (m_hMenu)
        return false;
    m_hMenu = std::make_shared<Menu>(kZotUIMenuTitle);
    return true;
}

int CZotUIMenu::GetMenuItemCount() const
{
    return m_hMenu ? int(m_hMenu->NumberOfItems()) : 0;
}

bool CZotUIMenu::InsertMenu(unsigned position, unsigned flags, int id, const CStringW& text)
{
    return Insert(position, flags, id, nullptr, text);
}

bool CZotUIMenu::InsertMenu(unsigned position, unsigned flags, const CZotUIMenu& submenu, const CStringW& text)
{
    // A menu is only ever handed over as the sub-menu of a pop-up item.
    if ((flags & kZotUIMenuKindBits) != kZotUIMenuPopup)
        return false;
    return Insert(position, flags, 0, submenu.m_hMenu, text);
}

bool CZotUIMenu::AppendMenu(unsigned flags, int id, const CStringW& text)
{
    return InsertMenu(unsigned(GetMenuItemCount()), flags, id, text);
}

bool CZotUIMenu::AppendMenu(unsigned flags, const CZotUIMenu& submenu, const CStringW& text)
{
    return InsertMenu(unsigned(GetMenuItemCount()), flags, submenu, text);
}

bool CZotUIMenu::Insert(unsigned position, unsigned flags, int id, const ZotNSMenu& submenu, const CStringW& text)
{
    if (!m_hMenu)
        return false;
    CStringW title = text;
    const int tab = title.ReverseFind(u'\t');
    if (tab >= 0)
        title = title.Left(tab);
    const std::size_t count = m_hMenu->NumberOfItems();
    if (position > count) {
        // The layer refuses such an index; the item goes at the end instead.
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nPosition <= [m_hMenu numberOfItems]", 0);
        position = unsigned(count);
    }
    if (flags & kZotUIMenuSeparator) {
        m_hMenu->InsertItem(MenuItem::Separator(), position);
        return true;
    }
    std::shared_ptr<MenuItem> item;
    switch (flags & kZotUIMenuKindBits) {
    case kZotUIMenuPopup:
        item = std::make_shared<MenuItem>(Utf8(title));
        if (submenu) {
            submenu->SetTitle(Utf8(title));
            item->SetSubmenu(submenu);
        }
        break;
    case 0:
        item = std::make_shared<MenuItem>(Utf8(title), kZotUIMenuCommandAction);
        item->SetTag(id);
        break;
    default:
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return false;
    }
    item->SetState((flags & kZotUIMenuChecked) ? platform::ui::kOnState : platform::ui::kOffState);
    item->SetEnabled((flags & (kZotUIMenuGrayed | kZotUIMenuDisabled)) == 0);
    m_hMenu->InsertItem(std::move(item), position);
    return true;
}

ZotNSMenuItem CZotUIMenu::GetItem(int idOrPosition, bool byPosition) const
{
    if (!m_hMenu)
        return nullptr;
    if (byPosition)
        return idOrPosition >= 0 ? m_hMenu->ItemAt(std::size_t(idOrPosition)) : nullptr;
    return m_hMenu->ItemWithTag(idOrPosition);
}

bool CZotUIMenu::DeleteMenu(int idOrPosition, unsigned flags)
{
    MenuItem* item = GetItem(idOrPosition, (flags & kZotUIMenuByPosition) != 0);
    if (item == nullptr)
        return false;
    m_hMenu->RemoveItem(item);
    return true;
}

int CZotUIMenu::EnableMenuItem(int idOrPosition, unsigned flags)
{
    MenuItem* item = GetItem(idOrPosition, (flags & kZotUIMenuByPosition) != 0);
    if (item == nullptr)
        return -1;
    const int previous = item->IsEnabled() ? 0 : int(kZotUIMenuDisabled);
    item->SetEnabled((flags & (kZotUIMenuGrayed | kZotUIMenuDisabled)) == 0);
    return previous;
}

int CZotUIMenu::CheckMenuItem(int idOrPosition, unsigned flags)
{
    MenuItem* item = GetItem(idOrPosition, (flags & kZotUIMenuByPosition) != 0);
    if (item == nullptr)
        return -1;
    const int previous = IsChecked(*item) ? int(kZotUIMenuChecked) : 0;
    item->SetState((flags & kZotUIMenuChecked) ? platform::ui::kOnState : platform::ui::kOffState);
    return previous;
}

int CZotUIMenu::GetMenuState(int idOrPosition, unsigned flags) const
{
    const MenuItem* item = GetItem(idOrPosition, (flags & kZotUIMenuByPosition) != 0);
    if (item == nullptr)
        return -1;
    int state = 0;
    if (IsChecked(*item))
        state |= kZotUIMenuChecked;
    if (!item->IsEnabled())
        state |= kZotUIMenuDisabled;
    if (item->IsSeparatorItem())
        state |= kZotUIMenuSeparator;
    return state;
}

bool CZotUIMenu::TrackPopupMenu(unsigned, int x, int y, platform::ui::Window* window, const void*)
{
    if (!m_hMenu)
        return false;
    // Keep the menu alive while it is open, whatever its items' commands do to this wrapper.
    const ZotNSMenu menu = m_hMenu;
    if (const Event* current = App().CurrentEvent()) {
        Event event = *current;
        // A key (the context-menu keys) has no place of its own: the menu opens at the caller's point.
        if (window != nullptr && event.IsKey()) {
            event = Event::Mouse(platform::ui::EventType::RightMouseDown, window,
                                 Point{double(x), double(y)}, 1, current->modifierFlags);
            event.timestamp = current->timestamp;
        }
        Menu::PopUpContextMenu(*menu, event, nullptr);
    } else {
        // No event to open it for (a call from a timer): open it at the pointer.
        Menu::PopUpContextMenu(*menu, Event::Mouse(platform::ui::EventType::RightMouseDown, nullptr,
                                                   Event::MouseLocation()),
                               nullptr);
    }
    return true;
}

bool CZotUIMenu::TrackPopupMenu(const std::shared_ptr<platform::ui::View>& view)
{
    if (!m_hMenu || !view)
        return false;
    const ZotNSMenu menu = m_hMenu;
    // The view's top-left corner in its window's coordinates (y grows upwards),
    // then 1 point right and the frame's height plus 5.5 down.
    const platform::ui::Rect inWindow = view->ConvertRectToView(view->Bounds(), nullptr);
    const Point at{inWindow.MinX() + 1, inWindow.MaxY() - (view->Frame().Height() + 5.5)};
    Event event = Event::Mouse(platform::ui::EventType::LeftMouseDown, view->GetWindow(), at);
    if (const Event* current = App().CurrentEvent()) {
        event.type = current->type;
        event.modifierFlags = current->modifierFlags;
        event.timestamp = current->timestamp;
        event.clickCount = current->clickCount;
        event.buttonNumber = current->buttonNumber;
    }
    Menu::PopUpContextMenu(*menu, event, view.get());
    return true;
}

void QvClearMenu(CZotUIMenu menu)
{
    if (menu.GetMenu())
        menu.GetMenu()->RemoveAllItems();
}

// ---- CZotUIPopupMenuMap -------------------------------------------------------------

int CZotUIPopupMenuMap::UIGetMenuID(const ZotNSMenu& menu) const
{
    if (!menu)
        return 0;
    POSITION pos = m_mapPopupMenus.GetStartPosition();
    while (pos != nullptr) {
        const auto* pair = m_mapPopupMenus.GetNext(pos);
        if (pair->m_value.m_menu.GetMenu() == menu)
            return pair->m_key;
    }
    return 0;
}

void CZotUIPopupMenuMap::UISetPopupMenuCreated(int id, bool created)
{
    if (created)
        m_mapPopupMenuCreated.SetAt(id, true);
    else
        m_mapPopupMenuCreated.RemoveKey(id);
}
