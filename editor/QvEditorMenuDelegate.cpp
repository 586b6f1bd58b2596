#include "QvEditorMenuDelegate.h"

#include <vector>

#include "EditorFrame.h"
#include "zot-ui-menu.h"

using platform::ui::Menu;
using platform::ui::MenuItem;

QvEditorMenuDelegate::QvEditorMenuDelegate(CEditor* editor, std::shared_ptr<Menu> menu)
    : m_pEditor(editor), m_menu(std::move(menu))
{
    if (m_menu)
        m_menu->SetAutoenablesItems(true);
    SetAction(kZotUIMenuCommandAction, [this](platform::ui::Responder* sender) { OnCommand(sender); });
}

QvEditorMenuDelegate::~QvEditorMenuDelegate()
{
    for (auto& [menu, entry] : m_submenus)
        if (entry.first && entry.first->Delegate() == this)
            entry.first->SetDelegate(nullptr);
    if (m_menu && m_menu->Delegate() == this)
        m_menu->SetDelegate(nullptr);
}

QvEditorMenuDelegate* QvEditorMenuDelegate::DelegateOf(const Menu* submenu) const
{
    const auto it = m_submenus.find(submenu);
    return it == m_submenus.end() ? nullptr : it->second.second.get();
}

void QvEditorMenuDelegate::AttachSubmenus()
{
    if (!m_menu)
        return;
    std::vector<const Menu*> held;
    for (const auto& item : m_menu->Items()) {
        const std::shared_ptr<Menu> submenu = item->Submenu();
        if (!submenu)
            continue;
        held.push_back(submenu.get());
        auto& entry = m_submenus[submenu.get()];
        if (!entry.second || entry.first != submenu) {
            entry.first = submenu;
            entry.second = std::make_unique<QvEditorMenuDelegate>(m_pEditor, submenu);
        }
        submenu->SetDelegate(this);
    }
    for (auto it = m_submenus.begin(); it != m_submenus.end();) {
        if (std::find(held.begin(), held.end(), it->first) == held.end())
            it = m_submenus.erase(it);
        else
            ++it;
    }
}

void QvEditorMenuDelegate::ApplyCommandSetToMenu(Menu& menu)
{
    for (const auto& item : menu.Items()) {
        if (item->IsSeparatorItem())
            continue;
        if (item->Action().empty() && item->HasSubmenu())
            continue;
        if (item->Action().empty() || item->Action() == kZotUIMenuCommandAction) {
            item->SetTarget(this);
            item->SetAction(kZotUIMenuCommandAction);
        }
    }
}

void QvEditorMenuDelegate::HideAndTidy(Menu& menu)
{
    for (const auto& item : menu.Items())
        item->SetHidden(false);
    for (const auto& item : menu.Items()) {
        if (item->Tag() <= 0 || !m_pEditor)
            continue;
        const int id = int(item->Tag());
        if (m_pEditor->m_mapState.Lookup(id) && !(m_pEditor->UIGetState(id) & kZotUIStateShown))
            item->SetHidden(true);
    }
    // No separator first, none twice in a row, none last.
    MenuItem* lastKept = nullptr;
    bool visibleSince = false;
    for (const auto& item : menu.Items()) {
        if (item->IsHidden())
            continue;
        if (!item->IsSeparatorItem()) {
            visibleSince = true;
            continue;
        }
        if (!visibleSince) {
            item->SetHidden(true);
            continue;
        }
        lastKept = item.get();
        visibleSince = false;
    }
    if (lastKept && !visibleSince)
        lastKept->SetHidden(true);
}

void QvEditorMenuDelegate::MenuNeedsUpdate(Menu& menu)
{
    if (!m_pEditor)
        return;
    std::shared_ptr<Menu> shared;
    long index = -1;
    if (m_menu.get() == &menu) {
        shared = m_menu;
    } else if (m_menu) {
        for (std::size_t i = 0; i < m_menu->NumberOfItems(); ++i)
            if (m_menu->ItemAt(i)->Submenu().get() == &menu) {
                shared = m_menu->ItemAt(i)->Submenu();
                index = long(i);
                break;
            }
    }
    if (!shared)
        return;
    m_pEditor->OnInitMenuPopup(CZotUIMenu(shared), int(index), false);
    ApplyCommandSetToMenu(menu);
    HideAndTidy(menu);
    if (QvEditorMenuDelegate* own = DelegateOf(&menu))
        own->AttachSubmenus();
    else if (m_menu.get() == &menu)
        AttachSubmenus();
}

std::optional<bool> QvEditorMenuDelegate::ValidateMenuItem(MenuItem& item)
{
    const int id = int(item.Tag());
    if (id <= 0) {
        ZOTASSERT(!"cmd_id > 0");
        return false;
    }
    if (!m_pEditor || !m_pEditor->m_mapState.Lookup(id))
        return false;
    const unsigned state = m_pEditor->UIGetState(id);
    const int checked = (state & (kZotUIStateChecked | 4)) ? platform::ui::kOnState : platform::ui::kOffState;
    if (item.State() != checked)
        item.SetState(checked);
    return (state & kZotUIStateShown) && !(state & kZotUIStateDisabled);
}

void QvEditorMenuDelegate::OnCommand(platform::ui::Responder* sender)
{
    auto* item = dynamic_cast<MenuItem*>(sender);
    if (item && item->Tag() > 0 && m_pEditor)
        m_pEditor->InvokeCommand(int(item->Tag()));
}
