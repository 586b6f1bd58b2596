// The main window's side of its toolbars: the commands every toolbar
// starts with, turning a command-bar set into toolbar items, groups and
// menu groups, and running and renewing the toolbar's commands.

#include "CommandStrings.h"
#include "EditorFrame.h"
#include "QVSettings.h"
#include "QvEditorToolbarDelegate.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

bool IsSpecialToolbarId(const std::string& identifier)
{
    return identifier == "QVEditor search" || identifier == "QVEditor splitter" || identifier == "QVEditor separator" ||
           identifier == "QVEditor space" || identifier == "QVEditor flexible space";
}

/** The standard item that stands for a separator, space or flexible space of a command set. */
const char* StandardIdentifier(const std::string& identifier)
{
    if (identifier == "QVEditor separator")
        return platform::ui::kToolbarSeparatorItemIdentifier;
    if (identifier == "QVEditor space")
        return platform::ui::kToolbarSpaceItemIdentifier;
    if (identifier == "QVEditor flexible space")
        return platform::ui::kToolbarFlexibleSpaceItemIdentifier;
    return nullptr;
}

} // namespace

void CEditor::AddCommonCommands(CZotUICommandSet& set)
{
    m_CommandImages.AddIcon(60001, 213, 0);
    m_CommandImages.AddIcon(60002, 205, 0);
    m_CommandImages.AddIcon(60003, 229, 0);
    m_CommandImages.AddIcon(33020, 1263, 0);
    auto add = [&](int id, int textId, int tipId) -> CZotUICommandSet::CUICommand& {
        CZotUICommandSet::CUICommand& entry = set.UIAddCommand(id);
        entry.m_nTextID = textId;
        entry.m_nTipTextID = tipId;
        entry.m_nActivation = set.m_nDefaultActivation;
        entry.m_nDeactivation = set.m_nDefaultDeactivation;
        entry.m_nParent = set.m_nCurrentPopup;
        entry.m_pImage = m_CommandImages.GetImage(id, 0);
        entry.m_pCheckedImage = entry.m_pImage;
        return entry;
    };
    set.UIBeginCommandGroup(IDS_Editor_Toolbar_QuickAccess);
    add(60001, IDS_Editor_Toolbar_Logins, -1).OnCommandRange(this, &CEditor::ExpandNavigatorGroup);
    add(60002, IDS_Editor_Toolbar_Identities, -1).OnCommandRange(this, &CEditor::ExpandNavigatorGroup);
    add(60003, IDS_Editor_Toolbar_Safenotes, -1).OnCommandRange(this, &CEditor::ExpandNavigatorGroup);
    set.UIEndCommandGroup();
    if (g_Settings.HaveSyncSettings())
        add(33020, IDS_Tray_Sync, IDS_Tray_Sync_Tip).OnCommand(this, &CEditor::OnSyncNow);
    CZotUICommandSet::CUICommand& logoff = add(32824, IDS_Tray_Logoff, IDS_Tray_Logoff_Tip);
    logoff.OnCommand(this, &CEditor::OnLogoff);
    logoff.m_nKind |= 0x80;
    CZotUICommandSet::CUICommand& splitter = add(61001, -1, -1);
    splitter.m_pImage = nullptr;
    splitter.m_pCheckedImage = nullptr;
    for (int id : {60001, 60002, 60003})
        ShowEnable(id, true, true);
}

void CEditor::FillUpCommandBar(CZotUICommandSet* set, int menuId)
{
    m_pCommandBarSet = set;
    m_nCommandBarMenuId = menuId;
    m_ToolbarDelegate.SetEditor(this);
    platform::ui::Toolbar* toolbar = GetToolbar();
    // A toolbar is made once and keeps its items.
    if (!set || !toolbar || m_ToolbarDelegate.HasItems(*toolbar))
        return;
    FillUpCommandBarItems(*set, menuId);
}

void CEditor::FillUpCommandBarItems(CZotUICommandSet& set, int menuId)
{
    ZotUIMenuPosition position = set.UIGetMenuStartPosition(menuId);
    if (!position)
        return;
    set.UIGetNextMenuItem(position); // the pop-up's own entry
    int index = 0;
    while (position) {
        CZotUICommandSet::CUICommand* entry = set.UIGetNextMenuItem(position);
        if (!entry)
            break;
        const int at = index++;
        if (entry->FireOnBeforeAddingMenuItem(at))
            continue;
        const int id = entry->m_nID;
        if (id >= 61000 && id <= 61099) {
            if (id == 61001)
                AddToolbarItem("QVEditor splitter");
            else if (id == 61000)
                AddToolbarItem("QVEditor search");
            continue;
        }
        if (entry->Kind() == kZotUICommandKindPopup) {
            BeginToolbarMenuGroup(id);
            // The sub-menu's entries follow their pop-up in the list.
            FillUpCommandBarItems(set, id);
            EndToolbarMenuGroup();
            continue;
        }
        if (id < 0)
            continue;
        switch (entry->Kind()) {
        case kZotUICommandKindSeparator:
            AddToolbarItem("QVEditor separator");
            break;
        case kZotUICommandKindSpace:
            AddToolbarItem("QVEditor space");
            break;
        case kZotUICommandKindGroup:
            if (m_sCurrentGroup.empty())
                BeginToolbarGroup(entry->m_nTextID);
            else
                EndToolbarGroup();
            break;
        case kZotUICommandKindFlexibleSpace:
            AddToolbarItem("QVEditor flexible space");
            break;
        default:
            AddToolbarItem(std::to_string(id));
            break;
        }
        entry->FireOnAfterAddingMenuItem(at);
    }
}

void CEditor::InsertIntoToolbar(const std::string& identifier)
{
    platform::ui::Toolbar* toolbar = GetToolbar();
    if (!toolbar)
        return;
    m_ToolbarDelegate.Offer(*toolbar, identifier);
    if (toolbar->InsertItemWithItemIdentifier(identifier, toolbar->Items().size()))
        return;
    if (const char* standard = StandardIdentifier(identifier))
        toolbar->InsertItemWithItemIdentifier(standard, toolbar->Items().size());
}

void CEditor::AddToolbarItem(const std::string& identifier)
{
    if (!m_sCurrentMenuGroup.empty()) {
        const std::shared_ptr<platform::ui::Menu>& menu = m_ToolbarMenuGroups[m_sCurrentMenuGroup];
        if (IsSpecialToolbarId(identifier)) {
            menu->AddItem(platform::ui::MenuItem::Separator());
            return;
        }
        const int id = std::atoi(identifier.c_str());
        const CZotUICommandSet::CUICommand* command = id != 0 ? GetCommandBarCommand(id) : nullptr;
        if (!command)
            return;
        auto item = std::make_shared<platform::ui::MenuItem>(
            command->m_nTextID > 0 ? QvUnicodeToUtf8(CStringW(CLocalizedString(unsigned(command->m_nTextID)))).GetString()
                                   : std::string(),
            "onToolbarItem:");
        item->SetTag(id);
        item->SetTarget(&m_ToolbarDelegate);
        if (command->m_nTipTextID > 0)
            item->SetToolTip(QvUnicodeToUtf8(CStringW(CLocalizedString(unsigned(command->m_nTipTextID)))).GetString());
        if (command->m_pImage)
            item->SetImage(command->m_pImage->GetImage());
        menu->AddItem(item);
        return;
    }
    if (!IsSpecialToolbarId(identifier) && !m_sCurrentGroup.empty()) {
        m_ToolbarGroups[m_sCurrentGroup].m_Items.push_back(identifier);
        return;
    }
    InsertIntoToolbar(identifier);
}

void CEditor::BeginToolbarGroup(int labelId)
{
    ZOTASSERT(m_sCurrentMenuGroup.empty() && "m_currentMenuGroup == nil");
    ZOTASSERT(m_sCurrentGroup.empty() && "m_currentGroup == nil");
    const std::string name = "Group" + std::to_string(m_nGroupNumber++);
    m_ToolbarGroups[name] = CToolbarGroup{labelId, {}};
    m_sCurrentGroup = name;
}

void CEditor::EndToolbarGroup()
{
    if (m_sCurrentGroup.empty()) {
        ZOTASSERT(!"m_currentGroup");
        return;
    }
    const std::string name = m_sCurrentGroup;
    m_sCurrentGroup.clear();
    InsertIntoToolbar(name);
}

void CEditor::BeginToolbarMenuGroup(int id)
{
    ZOTASSERT(m_sCurrentMenuGroup.empty() && "m_currentMenuGroup == nil");
    const std::string name = "Menu" + std::to_string(id);
    m_ToolbarMenuGroups[name] = std::make_shared<platform::ui::Menu>(name);
    m_sCurrentMenuGroup = name;
}

void CEditor::EndToolbarMenuGroup()
{
    if (m_sCurrentMenuGroup.empty()) {
        ZOTASSERT(!"m_currentMenuGroup");
        return;
    }
    const std::string name = m_sCurrentMenuGroup;
    m_sCurrentMenuGroup.clear();
    InsertIntoToolbar(name);
}

const CEditor::CToolbarGroup* CEditor::GetToolbarGroup(const std::string& identifier) const
{
    const auto it = m_ToolbarGroups.find(identifier);
    return it == m_ToolbarGroups.end() ? nullptr : &it->second;
}

std::shared_ptr<platform::ui::Menu> CEditor::GetToolbarMenuGroup(const std::string& identifier) const
{
    const auto it = m_ToolbarMenuGroups.find(identifier);
    return it == m_ToolbarMenuGroups.end() ? nullptr : it->second;
}

CZotUICommandSet::CUICommand* CEditor::GetCommandBarCommand(int id)
{
    if (auto* pane = dynamic_cast<CQvViewBase*>(m_pDocumentPane))
        if (CZotUICommandSet::CUICommand* command = pane->GetCommandBarCommandSet().UIGetCommandByID(id))
            return command;
    if (m_pCommandBarSet && m_pCommandBarSet != &m_CommandBarSet)
        if (CZotUICommandSet::CUICommand* command = m_pCommandBarSet->UIGetCommandByID(id))
            return command;
    return m_CommandBarSet.UIGetCommandByID(id);
}

bool CEditor::InvokeCommandBarCommand(int id)
{
    if (m_CommandBarSet.UIGetCommandByID(id))
        return m_CommandBarSet.UIDoCommand(id);
    if (auto* pane = dynamic_cast<CQvViewBase*>(m_pDocumentPane))
        if (pane->GetCommandBarCommandSet().UIGetCommandByID(id))
            return pane->GetCommandBarCommandSet().UIDoCommand(id);
    return false;
}

void CEditor::LocalizeToolbars()
{
    for (const auto& [id, toolbar] : m_Toolbars)
        if (auto* editorToolbar = dynamic_cast<QVEditorToolbar*>(toolbar.get()))
            editorToolbar->LocalizeItems();
}
