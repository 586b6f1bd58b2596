/*
 * Keeps commands in one ordered list with an id index, and turns that list into handler calls,
 * states and menu items. Nesting is held in parent ids rather than a tree: entries between the
 * begin and end of a pop-up take its id. Activation writes the entries' states into the update-UI,
 * which marks the ids pending; menu filling reads those states, so they must be set before a
 * command can appear in a built menu. UIFillUpMenu walks a pop-up's direct entries to build an
 * empty menu, and otherwise refreshes items by tag. Callbacks may append entries and move the
 * list, so indices, not pointers, are carried across them.
 */
#include "zot-ui-command.h"

#include "MacStringUtil.h"
#include "ui/Application.h"
#include "zot-trace.h"

using platform::ui::MenuItem;

PFZotUIMenuTextLookup CZotUICommandSet::s_pfMenuTextLookup = nullptr;

namespace {

// Index + 1 keeps the result non-zero even for pop-up 0 at index 0, since 0 means the walk has
// ended. Pop-up 300 at list index 4 gives 300 in the upper half and 5 in the lower. The cast
// through 32 unsigned bits stops a negative id from spreading its sign.
constexpr ZotUIMenuPosition MakePosition(int popupId, size_t index)
{
    return (ZotUIMenuPosition(std::uint32_t(popupId)) << 32) | ZotUIMenuPosition(index + 1);
}

bool IsMainMenu(const CZotUIMenu& menu)
{
    const platform::ui::Application* app = platform::ui::Application::SharedIfExists();
    return app != nullptr && menu.GetMenu() && app->MainMenu() == menu.GetMenu().get();
}

// The count test comes first because an empty menu has no item at count - 1.
bool LastItemIsSeparator(const CZotUIMenu& menu)
{
    const int count = menu.GetMenuItemCount();
    return count > 0 && (menu.GetMenuState(count - 1, kZotUIMenuByPosition) & int(kZotUIMenuSeparator)) != 0;
}

} // namespace

// ---- CZotUpdateUI ---------------------------------------------------------------------

unsigned CZotUpdateUI::UIGetState(int id) const
{
    unsigned state = 0;
    m_mapState.Lookup(id, state);
    return state;
}

CZotUIImage* CZotUpdateUI::UIGetImage(int id) const
{
    CZotUIImage* image = nullptr;
    m_mapImage.Lookup(id, image);
    return image;
}

// An id without a stored state reads as 0, so storing 0 for it unforced neither adds an entry nor
// marks it pending.
void CZotUpdateUI::UISetState(int id, unsigned state, bool force)
{
    if (!force && UIGetState(id) == state)
        return;
    m_mapState.SetAt(id, state);
    SetPending(id);
}

// Bits outside the given mask survive: taking the disabled bit (1) from state 0xB leaves 0xA,
// still shown and checked.
void CZotUpdateUI::UIModifyState(int id, unsigned bits, bool set, bool force)
{
    const unsigned old = UIGetState(id);
    const unsigned state = set ? (old | bits) : (old & ~bits);
    if (!force && state == old)
        return;
    m_mapState.SetAt(id, state);
    SetPending(id);
}

// Three separate read-modify-write steps, so other bits of the state stay as they were. When
// forced, the id is marked pending even if nothing changed.
void CZotUpdateUI::UIShowEnableCheck(int id, bool show, bool enable, bool check, bool force)
{
    UIModifyState(id, kZotUIStateShown, show, force);
    UIModifyState(id, kZotUIStateDisabled, !enable, force);
    UIModifyState(id, kZotUIStateChecked, check, force);
}

// Each registered holder has a set of its own, so one holder clearing its marks does not take them
// from another. Marking an id twice leaves a single mark.
void CZotUpdateUI::SetPending(int id)
{
    POSITION pos = m_mapPending.GetStartPosition();
    while (pos != nullptr)
        m_mapPending.GetNext(pos)->m_value.SetAt(id, true);
}

// ---- CZotUICommandsImages ---------------------------------------------------------------

CZotUICommandsImages::~CZotUICommandsImages()
{
    POSITION pos = m_mapImages.GetStartPosition();
    while (pos != nullptr) {
        auto& byKey = m_mapImages.GetNext(pos)->m_value;
        POSITION inner = byKey.GetStartPosition();
        while (inner != nullptr)
            delete byKey.GetNext(inner)->m_value;
    }
}

// The slot is a reference into the nested map, so the new image lands in place of the old one.
// Pointers to a replaced image, such as one from GetImage or in an entry, must not be used
// afterwards.
void CZotUICommandsImages::AddIcon(int id, unsigned resourceId, unsigned key)
{
    CZotUIImage*& slot = m_mapImages[id][key];
    delete slot;
    slot = new CZotUIImage(resourceId);
}

// Uses lookups rather than indexing, so asking for an unknown id or key adds no empty slot.
CZotUIImage* CZotUICommandsImages::GetImage(int id, unsigned key) const
{
    const auto* byKey = m_mapImages.Lookup(id);
    CZotUIImage* image = nullptr;
    if (byKey != nullptr)
        byKey->m_value.Lookup(key, image);
    return image;
}

// ---- CUICommand ---------------------------------------------------------------------------

bool CZotUICommandSet::CUICommand::Fire(CZotUICommandEvent::EnMenuCallbackEvent moment, int value,
                                        const CZotUIMenu& menu, CStringW* text)
{
    CZotUICommandEvent event;
    event.m_menu = menu;
    event.m_nCommandID = m_nID;
    event.m_nValue = value;
    event.m_eEvent = moment;
    event.m_pText = text;
    return m_pEventHandler->Invoke(event);
}

bool CZotUICommandSet::CUICommand::FireOnBeforeAddingMenuItem(int position)
{
    return m_pEventHandler != nullptr && Fire(CZotUICommandEvent::eventBeforeAddingMenuItem, position, {}, nullptr);
}

bool CZotUICommandSet::CUICommand::FireOnAfterAddingMenuItem(int position)
{
    return m_pEventHandler != nullptr && Fire(CZotUICommandEvent::eventAfterAddingMenuItem, position, {}, nullptr);
}

// Fills the event itself instead of using Fire, because the handler must get the pop-up's id here,
// while a callback entry's own id is -1. The handler's answer is dropped.
bool CZotUICommandSet::CUICommand::FireOnFillMenu(int popupId, int count, const CZotUIMenu& menu)
{
    if (m_pEventHandler == nullptr)
        return false;
    CZotUICommandEvent event;
    event.m_menu = menu;
    event.m_nCommandID = popupId;
    event.m_nValue = count;
    event.m_eEvent = CZotUICommandEvent::eventFillMenu;
    m_pEventHandler->Invoke(event);
    return true;
}

// The asked id travels as the event's value, beside the entry's own id. True means that the
// handler ran; the text may still be empty.
bool CZotUICommandSet::CUICommand::FireOnGetTipText(int askedId, CStringW& text)
{
    if (m_pEventHandler == nullptr)
        return false;
    Fire(CZotUICommandEvent::eventGetTipText, askedId, {}, &text);
    return true;
}

bool CZotUICommandSet::CUICommand::FireOnGetItemText(int position, const CZotUIMenu& menu, CStringW& text)
{
    if (m_pEventHandler == nullptr)
        return false;
    Fire(CZotUICommandEvent::eventGetItemText, position, menu, &text);
    return true;
}

// ---- CZotUICommandSet: the list ---------------------------------------------------------

CZotUICommandSet::~CZotUICommandSet()
{
    for (size_t i = 0; i < m_arrCommands.GetCount(); ++i) {
        CUICommand& entry = m_arrCommands[i];
        delete entry.m_pCommandHandler;
        delete entry.m_pRangeHandler;
        delete entry.m_pEventHandler;
    }
}

// The parent is not set here; the other adding methods write it right after the call. Entries with
// id 0 or -1 stay out of the map and are reached by walking the list.
CZotUICommandSet::CUICommand& CZotUICommandSet::UIAddCommand(int id)
{
    CUICommand entry;
    entry.m_nID = id;
    const size_t index = m_arrCommands.Add(entry);
    if (id > 0)
        m_mapIndex.SetAt(id, index);
    return m_arrCommands[index];
}

void CZotUICommandSet::AddMarker(unsigned kind, int textId)
{
    CUICommand& entry = UIAddCommand(0);
    entry.m_nKind = kind;
    entry.m_nTextID = textId;
    entry.m_nActivation = m_nDefaultActivation;
    entry.m_nDeactivation = m_nDefaultDeactivation;
    entry.m_nParent = m_nCurrentPopup;
}

// The entry takes the enclosing pop-up as its parent, so the current id changes last. Beginning 10
// and then 20 leaves 10 on the stack and 20 current, with entry 20 under 10; the first end makes
// 10 current again, the second gives -1. The outermost level, -1, is not pushed: an empty stack
// stands for it.
void CZotUICommandSet::UIBeginPopupMenu(int id, int textId, unsigned activation, unsigned deactivation)
{
    if (m_nCurrentPopup != -1)
        m_arrPopupStack.Add(m_nCurrentPopup);
    CUICommand& entry = UIAddCommand(id);
    entry.m_nKind = kZotUICommandKindPopup;
    entry.m_nTextID = textId;
    entry.m_nActivation = activation;
    entry.m_nDeactivation = deactivation;
    entry.m_nParent = m_nCurrentPopup;
    m_nCurrentPopup = id;
}

void CZotUICommandSet::UIEndPopupMenu()
{
    if (m_nCurrentPopup == -1) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return;
    }
    if (m_arrPopupStack.IsEmpty()) {
        m_nCurrentPopup = -1;
        return;
    }
    const size_t last = m_arrPopupStack.GetCount() - 1;
    m_nCurrentPopup = m_arrPopupStack[last];
    m_arrPopupStack.RemoveAt(last);
}

// The pointer leads into the list, so it holds only until an entry is added.
CZotUICommandSet::CUICommand* CZotUICommandSet::UIGetCommandByID(int id)
{
    size_t index = 0;
    if (!m_mapIndex.Lookup(id, index))
        return nullptr;
    return &m_arrCommands[index];
}

bool CZotUICommandSet::UIDoCommand(int id)
{
    CUICommand* entry = UIGetCommandByID(id);
    if (entry == nullptr)
        return false;
    // The handlers may add entries, which moves the list: take them first.
    IZotUICommandRangeHandler* range = entry->m_pRangeHandler;
    IZotUICommandHandler* command = entry->m_pCommandHandler;
    if (range != nullptr)
        range->Invoke(id);
    if (command != nullptr)
        command->Invoke();
    return range != nullptr || command != nullptr;
}

bool CZotUICommandSet::UIGetTipString(int id, CStringW& text)
{
    CUICommand* entry = UIGetCommandByID(id);
    if (entry == nullptr)
        return false;
    // A tip text id wins over the callback, which is asked only when the id is below 1.
    if (entry->m_nTipTextID >= 1) {
        text = UILocalizeString(entry->m_nTipTextID);
        return true;
    }
    return entry->FireOnGetTipText(id, text);
}

// ---- activation -----------------------------------------------------------------------------

void CZotUICommandSet::UIActivateCommands(CZotUpdateUI& updateUI, int popupId)
{
    for (size_t i = 0; i < m_arrCommands.GetCount(); ++i) {
        const CUICommand& entry = m_arrCommands[i];
        const unsigned word = entry.m_nActivation;
        if ((popupId >= 0 && entry.m_nParent != popupId) || !(word & kZotUIWordOnActivate))
            continue;
        // Word 0x900008 carries the activate, always-shown and checked bits: the mask leaves 8,
        // and the shown bit makes it 0xA.
        unsigned state = word & kZotUIWordStateMask;
        if (word & kZotUIWordAlwaysShown)
            state |= kZotUIStateShown;
        updateUI.UISetState(entry.m_nID, state, false);
        // The image is switched only when both variants exist. The id is marked pending here as
        // well, because UISetState marks nothing when the state is unchanged.
        if (entry.m_pImage != nullptr && entry.m_pCheckedImage != nullptr) {
            updateUI.m_mapImage.SetAt(entry.m_nID,
                                      (word & kZotUIStateChecked) ? entry.m_pCheckedImage : entry.m_pImage);
            updateUI.SetPending(entry.m_nID);
        }
    }
}

void CZotUICommandSet::UIDeactivateCommands(CZotUpdateUI& updateUI, int popupId)
{
    for (size_t i = 0; i < m_arrCommands.GetCount(); ++i) {
        const CUICommand& entry = m_arrCommands[i];
        if (popupId >= 0 && entry.m_nParent != popupId)
            continue;
        unsigned word = entry.m_nDeactivation;
        const unsigned activation = entry.m_nActivation;
        // Activation 0x100002 with deactivation 0x200000 gives 0x300001, thus state 1: hidden and
        // disabled. With activation 0x900002 the always-shown bit is carried over and the state
        // becomes 3: still shown, but disabled.
        if (word & kZotUIWordOnDeactivate) {
            // What activation showed, checked or enabled is taken back.
            if (!(activation & kZotUIStateDisabled))
                word |= kZotUIWordOnActivate | kZotUIStateDisabled;
            if (activation & kZotUIStateChecked)
                word = (word & ~unsigned(kZotUIStateChecked)) | kZotUIWordOnActivate;
            if (activation & kZotUIStateShown)
                word = (word & ~unsigned(kZotUIStateShown)) | kZotUIWordOnActivate;
            word |= activation & kZotUIWordAlwaysShown;
        }
        // Here the activate bit means that there is a state to apply. A deactivation word may hold
        // it from the start, or gain it in the steps above; without it the command keeps its
        // current state.
        if (!(word & kZotUIWordOnActivate))
            continue;
        unsigned state = word & kZotUIWordStateMask;
        if (word & kZotUIWordAlwaysShown)
            state |= kZotUIStateShown;
        updateUI.UISetState(entry.m_nID, state, false);
    }
}

// ---- walking a pop-up ---------------------------------------------------------------------

ZotUIMenuPosition CZotUICommandSet::UIGetMenuStartPosition(int popupId) const
{
    size_t index = 0;
    if (!m_mapIndex.Lookup(popupId, index))
        return 0;
    return MakePosition(popupId, index);
}

// Returns the current entry but already finds the next. With pop-up 300 at index 4, children at 5,
// 6 and 8, and index 7 belonging to a nested pop-up, the lower half runs 5, 6, 7, 9 and then the
// position is 0.
CZotUICommandSet::CUICommand* CZotUICommandSet::UIGetNextMenuItem(ZotUIMenuPosition& position)
{
    if (position == 0) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pos!=NULL", 0);
        return nullptr;
    }
    const int popupId = int(std::uint32_t(position >> 32));
    const size_t index = size_t(position & 0xFFFFFFFFu) - 1;
    if (index >= m_arrCommands.GetCount()) {
        position = 0;
        return nullptr;
    }
    position = 0;
    for (size_t next = index + 1; next < m_arrCommands.GetCount(); ++next) {
        if (m_arrCommands[next].m_nParent == popupId) {
            position = MakePosition(popupId, next);
            break;
        }
    }
    return &m_arrCommands[index];
}

// ---- filling menus ------------------------------------------------------------------------

unsigned CZotUICommandSet::StateOf(const CUICommand& entry, const CZotUpdateUI* updateUI) const
{
    return updateUI != nullptr ? updateUI->UIGetState(entry.m_nID) : 0;
}

// The entry is not touched after the callback, which may have moved the list. Without a text id or
// a handler the text is empty.
CStringW CZotUICommandSet::ItemText(CUICommand& entry, int position, const CZotUIMenu& menu)
{
    if (entry.m_nTextID >= 1)
        return UILocalizeString(entry.m_nTextID);
    CStringW text;
    entry.FireOnGetItemText(position, menu, text);
    return text;
}

bool CZotUICommandSet::UIFillUpMenu(const CZotUIMenu& menu, int popupId, CZotUIPopupMenuMap* popupMap,
                                    CZotUpdateUI* updateUI)
{
    bool done = true;
    // The main menu is refreshed even when it has no items; it is never built from entries.
    if (!IsMainMenu(menu) && menu.GetMenuItemCount() == 0)
        done = BuildMenu(menu, popupId, popupMap, updateUI);
    else
        RefreshMenu(menu, popupMap, updateUI);
    if (popupMap != nullptr) {
        // The rebuild bit is read from the pop-up's entry for a refreshed
        // menu too, so that a pop-up filled at every opening never counts as built.
        const CUICommand* popup = UIGetCommandByID(popupId);
        const bool rebuild = popup != nullptr && (popup->m_nActivation & kZotUIWordRebuild) != 0;
        popupMap->UISetPopupMenuCreated(popupId, done && !rebuild);
    }
    return done;
}

bool CZotUICommandSet::BuildMenu(const CZotUIMenu& menu, int popupId, CZotUIPopupMenuMap* popupMap,
                                 CZotUpdateUI* updateUI)
{
    ZotUIMenuPosition position = UIGetMenuStartPosition(popupId);
    if (position == 0)
        return false;
    // The result is dropped; the call serves to step past the pop-up itself to its first child.
    UIGetNextMenuItem(position); // the pop-up's own entry
    int lastSeparator = -1;
    while (position != 0) {
        // The index is taken and the position advanced before the entry's callbacks run. Entries
        // that a callback appends to this pop-up are therefore still reached, unless it belongs to
        // the last child, when the position is already 0.
        const size_t index = size_t(position & 0xFFFFFFFFu) - 1;
        UIGetNextMenuItem(position);
        AddMenuEntry(menu, popupId, index, lastSeparator, popupMap, updateUI);
    }
    // A loop, since callbacks may have left several separators at the end.
    while (LastItemIsSeparator(menu))
        menu.GetMenu()->RemoveItemAt(menu.GetMenu()->NumberOfItems() - 1);
    return true;
}

// n is the position that the new item takes, and lastSeparator the position of the last separator
// known, -1 for none.
void CZotUICommandSet::AddMenuEntry(const CZotUIMenu& menu, int popupId, size_t index, int& lastSeparator,
                                    CZotUIPopupMenuMap* popupMap, CZotUpdateUI* updateUI)
{
    // Callbacks may add entries, which moves the list: the entry is found
    // again by its index after each of them.
    auto entry = [&]() -> CUICommand& { return m_arrCommands[index]; };
    CZotUIMenu m = menu;
    const int n = m.GetMenuItemCount();
    if (entry().FireOnBeforeAddingMenuItem(n))
        return;
    if (entry().Kind() == kZotUICommandKindSeparator) {
        // A callback's own trailing separator counts; the menu never starts
        // with a separator nor has two in a row.
        if (n > 0 && lastSeparator + 1 < n && LastItemIsSeparator(m))
            lastSeparator = n - 1;
        // Requires an item after the last separator. With two items and none so far, 0 < 2 adds
        // one at position 2; a second separator right after it finds 3 < 3 false and is left out.
        // In an empty menu 0 < 0 fails, so none leads.
        if (lastSeparator + 1 < n) {
            m.AppendMenu(kZotUIMenuSeparator, 0, CStringW());
            lastSeparator = n;
        }
    } else if (entry().m_nID < 0) {
        // The handler was asked before with eventBeforeAddingMenuItem and must have answered
        // false, or the fill is not reached. It may add several items or none, and no after-adding
        // event follows.
        entry().FireOnFillMenu(popupId, n, m);
        return;
    } else {
        const unsigned state = StateOf(entry(), updateUI);
        if (!(state & kZotUIStateShown))
            return;
        // The text callback may move the list, so the id and kind are read through the index
        // afterwards.
        const CStringW text = ItemText(entry(), n, m);
        const unsigned disabled = (state & kZotUIStateDisabled) ? kZotUIMenuGrayed : 0;
        const int id = entry().m_nID;
        if (entry().Kind() == kZotUICommandKindPopup) {
            // The submenu is added empty. Its record, with parent and position, is marked as not
            // built so that it can be filled later by its own id.
            CZotUIMenu submenu;
            submenu.CreatePopupMenu();
            if (popupMap != nullptr) {
                CZotUIPopupMenuMap::CUIPopupMenuInfo& info = popupMap->m_mapPopupMenus[id];
                info.m_menu = submenu;
                info.m_parentMenu = m;
                info.m_nPosition = n;
            }
            m.AppendMenu(kZotUIMenuPopup | disabled, submenu, text);
            if (popupMap != nullptr)
                popupMap->UISetPopupMenuCreated(id, false);
        } else {
            m.AppendMenu(disabled, id, text);
            if (entry().m_cKey != 0)
                if (MenuItem* item = m.GetItem(n, true))
                    item->SetKeyEquivalent(std::string(1, entry().m_cKey));
        }
    }
    entry().FireOnAfterAddingMenuItem(n);
}

// Sorts items by tag: 0 or less is left alone, 70000 or more is a text id, and the rest are
// command ids. Command ids must therefore stay below 70000 to be found here.
void CZotUICommandSet::RefreshMenu(const CZotUIMenu& menu, CZotUIPopupMenuMap* popupMap, CZotUpdateUI* updateUI)
{
    CZotUIMenu m = menu;
    // Callbacks may change the menu: the count is read again at every step.
    for (int i = 0; i < m.GetMenuItemCount(); ++i) {
        MenuItem* item = m.GetItem(i, true);
        const long tag = item->Tag();
        if (tag <= 0)
            continue;
        if (tag >= kZotUIMenuTextIdTagBase) {
            CStringW title;
            // Without a lookup, a match or a non-empty title, the item keeps its present title.
            if (s_pfMenuTextLookup != nullptr && s_pfMenuTextLookup(unsigned(tag), title) && !title.IsEmpty())
                item->SetTitle(toNSString(title)->Utf8String());
            if (const ZotNSMenu submenu = item->Submenu()) {
                if (!title.IsEmpty())
                    submenu->SetTitle(toNSString(title)->Utf8String());
                // Below a text-id item the walk goes on without map and update-UI: titles are
                // still looked up, but no records are made and states count as 0.
                RefreshMenu(CZotUIMenu(submenu), nullptr, nullptr);
            }
            continue;
        }
        const int id = int(tag);
        const CUICommand* found = UIGetCommandByID(id);
        if (found == nullptr)
            continue;
        // Kept as an index because the text callback below may move the list and leave the found
        // pointer stale.
        const size_t index = size_t(found - m_arrCommands.GetData());
        const unsigned state = StateOf(*found, updateUI);
        // Enabled only when shown and not disabled: states 2 and 0xA enable the item, 0, 1 and 3
        // grey it.
        m.EnableMenuItem(id, (state & 3) == kZotUIStateShown ? 0 : kZotUIMenuGrayed);
        m.CheckMenuItem(id, (state & kZotUIStateChecked) ? kZotUIMenuChecked : 0);

        // Worked out before the text callback, while the found pointer still holds. An entry with
        // neither a text id nor a handler gets its item hidden below.
        const bool hasText = found->m_nTextID >= 1 || found->m_pEventHandler != nullptr;
        // The callback gets 0 as position during a refresh, not the item's place, so it should
        // tell items apart by command id.
        const CStringW text = ItemText(m_arrCommands[index], 0, m);
        // The callback may have changed the menu: find this item again.
        item = m.GetItem(i, true);
        // If the item vanished or another took its place, the rest of this step is skipped and the
        // walk goes on at the next position.
        if (item == nullptr || item->Tag() != tag)
            continue;
        if (!hasText)
            item->SetHidden(true);
        // Switched twice, so that the display redraws it in its state.
        item->SetEnabled(!item->IsEnabled());
        item->SetEnabled(!item->IsEnabled());
        if (!text.IsEmpty())
            item->SetTitle(toNSString(text)->Utf8String());
        if (const ZotNSMenu submenu = item->Submenu()) {
            if (!text.IsEmpty())
                submenu->SetTitle(toNSString(text)->Utf8String());
            // The record is written anew, since the submenu or its position may differ from the
            // last time. Taking the built mark away lets the pop-up be filled again.
            if (popupMap != nullptr) {
                CZotUIPopupMenuMap::CUIPopupMenuInfo& info = popupMap->m_mapPopupMenus[id];
                info.m_menu = CZotUIMenu(submenu);
                info.m_parentMenu = m;
                info.m_nPosition = i;
                popupMap->UISetPopupMenuCreated(id, false);
            }
            RefreshMenu(CZotUIMenu(submenu), popupMap, updateUI);
        }
    }
}
