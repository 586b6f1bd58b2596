#pragma once
// The main window's menus: the delegate of every sub-menu of the main menu
// and of each context menu. When a sub-menu opens it lets the window fill
// it from the command set, routes its entries to the window's commands,
// hides the entries whose command is not shown, tidies the separators left
// around hidden entries, and enables and checks entries from the window's
// command states.
//
// Main thread only.

#include <map>
#include <memory>

#include "ui/Menu.h"

class CEditor;

class QvEditorMenuDelegate : public platform::ui::MenuDelegate, public platform::ui::Responder
{
public:
    /** The delegate of menu's sub-menus (and, for a context menu, of the menu itself). */
    QvEditorMenuDelegate(CEditor* editor, std::shared_ptr<platform::ui::Menu> menu);
    ~QvEditorMenuDelegate() override;

    /**
     * Follows the menu's structure: every sub-menu gets this delegate, and a
     * delegate of its own that watches it in turn; delegates of sub-menus the
     * menu no longer holds go.
     */
    void AttachSubmenus();
    /** Makes this delegate the target of every entry without action or with "onCommand:". */
    void ApplyCommandSetToMenu(platform::ui::Menu& menu);
    /** Shows the entries again, hides those whose command is not shown, and tidies the separators. */
    void HideAndTidy(platform::ui::Menu& menu);

    void MenuNeedsUpdate(platform::ui::Menu& menu) override;
    std::optional<bool> ValidateMenuItem(platform::ui::MenuItem& item) override;

    const std::shared_ptr<platform::ui::Menu>& ControllingMenu() const { return m_menu; }
    QvEditorMenuDelegate* DelegateOf(const platform::ui::Menu* submenu) const;

private:
    void OnCommand(platform::ui::Responder* sender);

    CEditor* m_pEditor;
    std::shared_ptr<platform::ui::Menu> m_menu;
    std::map<const platform::ui::Menu*, std::pair<std::shared_ptr<platform::ui::Menu>, std::unique_ptr<QvEditorMenuDelegate>>>
        m_submenus;
};
