// The interactive half of the split view: the active item, submenus, the
// keyboard, the mouse, the search field and delivering a chosen item's
// action.

#include "QVMenuSplitView.h"

#include "QVMenu.h"
#include "ui/Application.h"

using namespace platform::ui;

namespace {

/** An event's location on the screen; (0, 0) without an event. */
Point ScreenLocation(const Event* e)
{
    if (e == nullptr)
        return {};
    return e->window != nullptr ? e->window->ConvertPointToScreen(e->locationInWindow) : e->locationInWindow;
}

} // namespace

// Null when the view is in no window or in one that is not a QVMenu, so the methods here test it
// before calling through it.
QVMenu* QVMenuSplitView::menuWindow() const
{
    return dynamic_cast<QVMenu*>(GetWindow());
}

// Only marks the rectangle in the item's panel view. A null item or one without a panel view is
// ignored, so m_activeItem can be passed unchecked.
void QVMenuSplitView::redrawItem(const std::shared_ptr<QVMenuItem>& item)
{
    if (item && item->menuView() != nullptr)
        item->menuView()->SetNeedsDisplayInRect(item->positionRect());
}

// True takes the parent menus down as well; the left arrow in handleKey passes false to close a
// single level.
void QVMenuSplitView::closeChain()
{
    if (QVMenu* w = menuWindow())
        w->hideMenuAndParent(true);
}

// Moves the highlight and returns the item that was active before. The old submenu goes first,
// then the new item is scrolled to and checked, then m_activeItem changes, and the new submenu
// comes last. Asking for the active item again does nothing, so mouse moves within one row do not
// restart the delayed opening. Null clears the selection.
std::shared_ptr<QVMenuItem> QVMenuSplitView::selectMenuItem(std::shared_ptr<QVMenuItem> requested,
                                                            bool expandSubMenu, const Event* event)
{
    const std::shared_ptr<QVMenuItem> previous = m_activeItem;
    if (previous && requested == previous)
        return previous;
    const Point location = ScreenLocation(event);
    if (m_currentSubmenu)
    {
        if (m_currentSubmenu->isMenuVisible())
        {
            if (m_currentSubmenu->Frame().Contains(location))
            {
                // The pointer went into the open submenu: it takes over until its loop ends.
                const std::shared_ptr<QVMenu> submenu = m_currentSubmenu;
                submenu->trackMenuReturnToParent();
                redrawItem(previous);
                hideSubmenu(false);
                return previous;
            }
            if (requested)
                hideSubmenu(false);
        }
        else
        {
            // Not visible yet: hideSubmenu cancels the pending showMenu, so a submenu the pointer
            // merely passed over does not open later.
            hideSubmenu(false);
        }
    }
    if (previous)
    {
        redrawItem(previous);
        // expandSubmenu does not record a submenu it shows without delay, so the window is taken
        // from the item; hideSubmenu works only on this member.
        m_currentSubmenu = previous->submenuWindow();
        hideSubmenu(false);
    }
    std::shared_ptr<QVMenuItem> item = requested;
    if (item)
    {
        if (View* clip = item->menuView() != nullptr ? item->menuView()->Superview() : nullptr)
            if (auto* panel = dynamic_cast<ScrollView*>(clip->Superview()))
                panel->ScrollRectToVisible(item->positionRect());
        // A separator or disabled item counts as no item from here on and never becomes active.
        if (item->isSeparatorItem() || !item->IsEnabled())
            item.reset();
        else
            redrawItem(item);
    }
    if (!item)
    {
        QVMenu* w = menuWindow();
        if (w != nullptr && w->IsVisible() && !w->Frame().Contains(location))
            w->checkMouseOverParentMenu(location, true);
    }
    m_activeItem = item;
    // Only a mouse move delays the opening; a click shows the submenu at once. With expandSubMenu
    // false the window is still created, but not shown here.
    expandSubmenu(item, expandSubMenu, false, event != nullptr && event->type == EventType::MouseMoved, false);
    return previous;
}

// Unlike selectMenuItem with null, this neither hides a submenu nor cancels a pending one.
void QVMenuSplitView::deactivateItems()
{
    redrawItem(m_activeItem);
    m_activeItem.reset();
}

// Makes the submenu window on first use and keeps it on the item. With expand it is shown, at once
// or through showSubMenu; with track the submenu then takes control until it returns. track
// overrides delayed, because tracking follows immediately. selectFirsts counts only for an
// immediate showing.
void QVMenuSplitView::expandSubmenu(std::shared_ptr<QVMenuItem> item, bool expand, bool track, bool delayed,
                                    bool selectFirsts)
{
    if (!item || !item->HasSubmenu())
        return;
    QVMenu* window = menuWindow();
    if (window != nullptr)
        window->showMenu();
    if (!item->submenuWindow())
    {
        auto submenu = QVMenu::createWithNSMenu(item->Submenu().get(), nullptr, false);
        submenu->setParentMenu(window);
        item->setSubmenuWindow(submenu);
        Rect r = item->positionRect();
        if (item->menuView() != nullptr)
            r = item->menuView()->ConvertRectToView(r, nullptr);
        if (window != nullptr)
            r = window->ConvertRectToScreen(r);
        submenu->createSubMenuWithRect(r);
    }
    const std::shared_ptr<QVMenu> submenu = item->submenuWindow();
    if (expand && !submenu->isMenuVisible())
    {
        if (!delayed || track)
            submenu->showMenuSelectFirstItem(selectFirsts);
        else
            showSubMenu(submenu);
    }
    if (track)
        submenu->trackMenuReturnToParent();
}

void QVMenuSplitView::showSubMenu(const std::shared_ptr<QVMenu>& submenu)
{
    // Recorded before it is visible, so that hideSubmenu can find the window and cancel the call
    // scheduled here.
    m_currentSubmenu = submenu;
    submenu->PerformAfterDelay("showMenu", {}, kDelay, {kModalPanelRunLoopMode});
}

void QVMenuSplitView::hideSubmenu(bool hideParent)
{
    if (!m_currentSubmenu)
        return;
    // The member is emptied before the window is hidden, so a nested call returns at once, while
    // the local pointer keeps the window alive.
    const std::shared_ptr<QVMenu> submenu = std::move(m_currentSubmenu);
    m_currentSubmenu.reset();
    if (submenu->isMenuVisible())
        submenu->hideMenuAndParent(hideParent);
    else
        submenu->CancelPerforms("showMenu");
}

void QVMenuSplitView::performItemAction(std::shared_ptr<QVMenuItem> item, ModifierFlags flags)
{
    // No item or a separator closes the menu without an action. A disabled
    // row is not refused here: the rows shown disabled carry no action.
    Responder* target = nullptr;
    Selector action;
    if (item && !item->isSeparatorItem())
    {
        target = item->Target();
        action = item->Action();
    }
    // The chain closes in every case, even when there turns out to be nothing to send.
    closeChain();
    if (target == nullptr || action.empty() || !target->RespondsTo(action))
        return;
    QVMenuActionInfo info{{QVMenu_Object, item}, {QVMenu_ModifierFlags, flags}};
    // The default mode only: the action runs once the menu's own loop has ended.
    App().PerformAfterDelay([target, action, info] { Send(target, action, {info}); }, kDelay, {platform::kDefaultMode});
}

// Null, separators and disabled items are stopped here, because performItemAction does not refuse
// a disabled item. A submenu is opened without tracking, so the call returns while it is showing.
void QVMenuSplitView::pressItem(const std::shared_ptr<QVMenuItem>& item)
{
    if (!item || item->isSeparatorItem() || !item->IsEnabled())
        return;
    if (!item->HasSubmenu())
    {
        performItemAction(item, 0);
        return;
    }
    if (m_activeItem != item)
        selectMenuItem(item, false, nullptr);
    expandSubmenu(item, true, false, false, false);
    // An immediate showing leaves this unset, and MouseDown and MouseUp bring only
    // m_currentSubmenu to the front.
    m_currentSubmenu = item->submenuWindow();
}

// Each number in path is an index into one submenu level. For {2, 0} the item's submenu opens, the
// recursive call opens the submenu of its entry 2, and entry 0 there is pressed. An index past the
// end gives a null entry, which both calls ignore.
void QVMenuSplitView::pressSubmenuItem(const std::shared_ptr<QVMenuItem>& item, const std::vector<std::size_t>& path)
{
    if (path.empty() || !item || !item->HasSubmenu() || !item->IsEnabled())
        return;
    pressItem(item);
    const std::shared_ptr<QVMenu> submenu = item->submenuWindow();
    if (!submenu)
        return;
    QVMenuSplitView& view = submenu->splitView();
    const auto& items = view.nativeMenu().Items();
    auto entry = path.front() < items.size() ? std::dynamic_pointer_cast<QVMenuItem>(items[path.front()]) : nullptr;
    if (path.size() == 1)
        view.pressItem(entry);
    else
        view.pressSubmenuItem(entry, std::vector<std::size_t>(path.begin() + 1, path.end()));
}

// Finds where an arrow key leads without changing the selection. With sameColumn it follows item
// order, so it runs on from the end of one column into the next and stops at the ends of the menu
// without wrapping. Otherwise it looks for the same row in a neighbouring column. Separators are
// passed over; disabled items are not.
std::shared_ptr<QVMenuItem> QVMenuSplitView::getNextItem(bool forward, bool sameColumn) const
{
    const std::shared_ptr<QVMenuItem>& active = m_activeItem;
    const auto asItem = [](const std::shared_ptr<MenuItem>& entry) {
        auto item = std::dynamic_pointer_cast<QVMenuItem>(entry);
        return item && !item->isSeparatorItem() ? item : nullptr;
    };
    if (sameColumn || !active)
    {
        const Menu* menu;
        long index;
        if (active && active->GetMenu() != nullptr)
        {
            menu = active->GetMenu();
            index = menu->IndexOfItem(active.get());
        }
        else
        {
            menu = m_nativeMenu->NumberOfItems() > 0 ? &rightMenu() : m_commandsMenu.get();
            // One step outside the menu, so the loop's first step lands on an end: going back with
            // 5 entries, 5 becomes 4.
            index = forward ? -1 : static_cast<long>(menu->NumberOfItems());
        }
        const long count = static_cast<long>(menu->NumberOfItems());
        if (count == 0)
            return nullptr;
        for (index += forward ? 1 : -1; index >= 0 && index < count; index += forward ? 1 : -1)
            if (auto item = asItem(menu->Items()[static_cast<std::size_t>(index)]))
                return item;
        return nullptr;
    }

    const Menu* menu = active->GetMenu();
    if (menu == nullptr)
        return nullptr;
    const bool inCommands = menu == m_commandsMenu.get();
    // Only the main menu leads left into the commands panel: the search
    // results hide that panel, so their column 0 has nothing to its left.
    const bool inMain = menu == m_nativeMenu.get();
    const long index = menu->IndexOfItem(active.get());
    const long column = active->colNumber();
    if (!forward && (inCommands || (inMain && column == 0 && !m_searchVisible)))
        return nullptr;
    // Counts the non-separator items above the active one in its column: after item, separator,
    // item the row is 2.
    long row = 0;
    for (long j = 0; j < index; ++j)
        if (auto item = asItem(menu->Items()[static_cast<std::size_t>(j)]); item && item->colNumber() == column)
            ++row;

    const Menu* searched = menu;
    // Between the panels the whole other menu is searched for its column 0. Within a panel only
    // the entries after or before the active one are, since columns follow item order.
    long from = 0, to = 0, target = 0;
    if (forward && inCommands)
    {
        searched = &rightMenu();
        to = static_cast<long>(searched->NumberOfItems());
    }
    else if (!forward && inMain && column == 0)
    {
        searched = m_commandsMenu.get();
        to = static_cast<long>(searched->NumberOfItems());
    }
    else if (forward)
    {
        from = index + 1;
        to = static_cast<long>(menu->NumberOfItems());
        target = column + 1;
    }
    else
    {
        to = index;
        target = column - 1;
    }

    // The first item of the target column is row 0 and sets met. For row 2 the next item makes
    // count 1 and the one after makes it 2 and is returned. If the range ends sooner, the last
    // item seen is taken; if the column was never met, the result is null.
    bool met = false;
    long count = 0;
    std::shared_ptr<QVMenuItem> last;
    for (long j = from; j < to; ++j)
    {
        auto item = asItem(searched->Items()[static_cast<std::size_t>(j)]);
        if (!item)
            continue;
        last = item;
        if (!met)
        {
            if (item->colNumber() == target)
            {
                met = true;
                count = 0;
                if (row == 0)
                    return item;
            }
        }
        else if (++count == row)
        {
            return item;
        }
    }
    return met ? last : nullptr;
}

void QVMenuSplitView::KeyDown(const Event& e)
{
    handleKey(e);
}

void QVMenuSplitView::handleKey(const Event& e)
{
    if (e.keyCode == kKeyCodeReturn)
    {
        // Without an active item Return leaves the menu open; performItemAction with null would
        // close it.
        if (m_activeItem)
            performItemAction(m_activeItem, e.modifierFlags);
        return;
    }
    if (e.keyCode == kKeyCodeEscape)
    {
        closeChain();
        return;
    }
    if (!(e.modifierFlags & kFunctionKeyMask) || CountCharacters(e.characters) != 1)
        return;
    std::shared_ptr<QVMenuItem> next;
    switch (FirstCodePoint(e.characters))
    {
    case kUpArrowFunctionKey: next = getNextItem(false, true); break;
    case kDownArrowFunctionKey: next = getNextItem(true, true); break;
    case kLeftArrowFunctionKey:
        // In the leftmost column of a submenu the left arrow closes this window alone and so goes
        // back to the parent.
        if (QVMenu* w = menuWindow(); m_activeItem && m_activeItem->colNumber() == 0 && w != nullptr &&
                                      w->parentMenu() != nullptr)
        {
            w->hideMenuAndParent(false);
            return;
        }
        next = getNextItem(false, false);
        break;
    case kRightArrowFunctionKey:
        if (m_activeItem && m_activeItem->HasSubmenu())
        {
            // Shows the submenu at once with its first item selected, then tracks it.
            expandSubmenu(m_activeItem, true, true, false, true);
            return;
        }
        next = getNextItem(true, false);
        break;
    default: return;
    }
    // With no neighbour the current item stays active.
    if (next)
        selectMenuItem(next, false, nullptr);
}

// Null unless the view hit is a panel view, as over the search strip. A separator or disabled item
// can come back, so callers must allow for both.
std::shared_ptr<QVMenuItem> QVMenuSplitView::itemAtEvent(const Event& e)
{
    View* hit = HitTest(e.locationInWindow);
    auto* panel = dynamic_cast<QVMenuView*>(hit);
    if (panel == nullptr)
        return nullptr;
    return panel->menuHitTest(panel->ConvertPointFromView(e.locationInWindow, nullptr));
}

// A null item is passed on too: it clears the highlight and lets selectMenuItem check the parent
// menus.
void QVMenuSplitView::MouseMoved(const Event& e)
{
    selectMenuItem(itemAtEvent(e), true, &e);
}

void QVMenuSplitView::MouseDown(const Event&)
{
    if (m_currentSubmenu && m_currentSubmenu->isMenuVisible())
        m_currentSubmenu->OrderFront();
}

// A click on an item with a submenu opens it or brings it forward and never runs an action. A
// release on no item or on a separator closes the menu.
void QVMenuSplitView::MouseUp(const Event& e)
{
    const auto item = itemAtEvent(e);
    if (item && item->HasSubmenu())
    {
        if (item->submenuWindow() && item->submenuWindow() == m_currentSubmenu)
            m_currentSubmenu->OrderFront();
        else
            selectMenuItem(item, true, &e);
        return;
    }
    performItemAction(item, e.modifierFlags);
}

// Lets a command from the search field move the selection by the same path as a real key. Without
// kFunctionKeyMask handleKey would drop the event.
void QVMenuSplitView::emulateMoveDown()
{
    const Window* w = GetWindow();
    Event e = Event::Key(EventType::KeyDown, const_cast<Window*>(w), Utf8OfCodePoint(kDownArrowFunctionKey), 0xF701,
                         kFunctionKeyMask);
    e.charactersIgnoringModifiers = e.characters;
    handleKey(e);
}

void QVMenuSplitView::emulateMoveUp()
{
    const Window* w = GetWindow();
    Event e = Event::Key(EventType::KeyDown, const_cast<Window*>(w), Utf8OfCodePoint(kUpArrowFunctionKey), 0xF700,
                         kFunctionKeyMask);
    e.charactersIgnoringModifiers = e.characters;
    handleKey(e);
}

void QVMenuSplitView::emulateEnter()
{
    const Window* w = GetWindow();
    Event e = Event::Key(EventType::KeyDown, const_cast<Window*>(w), "$", kKeyCodeReturn, 0);
    e.charactersIgnoringModifiers = e.characters;
    handleKey(e);
}

// Emptying the field brings back the native menu, which a search leaves unaltered. Without a
// delegate, or when it returns no menu, updateWithMenu gets null and shows its placeholder row.
void QVMenuSplitView::controlTextDidChange()
{
    QVMenuSearchField* field = searchControl();
    const std::string text = field != nullptr ? field->StringValue() : std::string();
    if (text.empty())
    {
        showSearchResults(false);
        return;
    }
    QVMenu* w = menuWindow();
    std::shared_ptr<Menu> results;
    if (w != nullptr && w->menuDelegate())
        results = w->menuDelegate()->getMenuForSearchString(text);
    updateWithMenu(results.get());
}

void QVMenuSplitView::controlTextDidEndEditing()
{
    QVMenuSearchField* field = searchControl();
    if (m_searchVisible && field != nullptr && field->StringValue().empty())
        closeChain();
}

// True means the menu used the command; false leaves it to the field.
bool QVMenuSplitView::doCommandBySelector(const Selector& sel)
{
    if (sel == "insertNewline:")
        emulateEnter();
    else if (sel == "complete:")
        closeChain();
    else if (sel == "moveUp:")
        emulateMoveUp();
    else if (sel == "moveDown:")
        emulateMoveDown();
    else
        return false;
    return true;
}

void QVMenuSplitView::updateWithMenu(const Menu* menu)
{
    auto results = std::make_shared<Menu>("SearchResults");
    results->SetAutoenablesItems(false);
    if (menu != nullptr)
        for (const auto& item : menu->Items())
            if (!item->Title().empty() || item->IsSeparatorItem())
                results->AddItem(QVMenuItem::createWithNSMenuItem(*item, m_nativeMenuView.get()));
    if (results->NumberOfItems() == 0)
    {
        auto empty = QVMenuItem::createWithMenuView(m_nativeMenuView.get());
        empty->SetTitle("Search results empty");
        // Being disabled, this row cannot become active, so Return does nothing on it.
        empty->SetEnabled(false);
        results->AddItem(empty);
    }
    // The panel view holds a plain pointer to the menu it draws, perhaps the results replaced
    // here, so showSearchResults must follow at once to repoint it.
    m_searchResults = std::move(results);
    showSearchResults(true);
}

// The order matters: the flag decides which menu rightMenu gives the layout, and the selection
// scrolls to rectangles the layout has just set.
void QVMenuSplitView::showSearchResults(bool show)
{
    m_showSearchResults = show;
    m_nativeMenuView->setViewMenu(show && m_searchResults ? m_searchResults.get() : m_nativeMenu.get());
    QVMenu* w = menuWindow();
    const Rect frame = w != nullptr ? w->Frame() : Rect();
    const unsigned align = w != nullptr ? w->menuAlign() : 0;
    // The top edge and one side stay put. For a window from x 100 to 300 with its top at 500 and a
    // new size of 240 by 180, kQVMenuAlignLeft keeps the right edge, giving origin (60, 320), and
    // kQVMenuAlignRight keeps the left, giving (100, 320).
    const Point anchor{(align & kQVMenuAlignRight) ? frame.MinX() : frame.MaxX(), frame.MaxY()};
    const Size size = calcFrameSizeAtPoint(anchor, align);
    SetFrameSize(size);
    const double x = (align & kQVMenuAlignLeft) ? anchor.x - size.width : anchor.x;
    const Rect newFrame(x, anchor.y - size.height, size.width, size.height);

    std::shared_ptr<QVMenuItem> first;
    if (show && m_searchResults && m_searchResults->NumberOfItems() > 0)
        first = std::dynamic_pointer_cast<QVMenuItem>(m_searchResults->Items().front());
    // The first result is preselected, so Return in the field chooses it; going back to the native
    // menu passes null.
    selectMenuItem(first, false, nullptr);
    SetNeedsDisplay(true);
    if (w != nullptr)
        w->SetFrame(newFrame, true);
}
