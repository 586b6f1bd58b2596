#include "EditorPaneStubs.h"

#include "zot-ui-tablepane.h"

// ---- CQvNavigatorPane ------------------------------------------------------------------

IZotUIElement* CQvNavigatorPane::CreateLayout()
{
    auto* pane = new CZotUITablePane();
    pane->SetClass("TreeAndList");
    CreateBaseLayout(pane);
    m_pLayout = pane;
    return pane;
}

bool CQvNavigatorPane::GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo*)
{
    if (m_Current.IsEmpty())
        return false;
    item = m_Current;
    return true;
}

bool CQvNavigatorPane::GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo*)
{
    if (index < 0 || index >= int(m_Selected.size()))
        return false;
    item = m_Selected[size_t(index)];
    return true;
}

void CQvNavigatorPane::SetRootItem(const CQvEditorItem& root, bool)
{
    m_Root = root;
}

void CQvNavigatorPane::FocusItem(const CQvEditorItem& item, int contentType, int contentMode)
{
    m_Current = item;
    m_Selected = {item};
    m_nContentType = contentType;
    m_nContentMode = contentMode;
}

void CQvNavigatorPane::SelectItems(const CQvEditorItem& current, const std::vector<CQvEditorItem>& selected)
{
    m_Current = current;
    m_Selected = selected;
}

// ---- CQvInfoPane -------------------------------------------------------------------------

IZotUIElement* CQvInfoPane::CreateLayout()
{
    auto* pane = new CZotUITablePane();
    pane->SetClass("DocumentContent");
    CreateBaseLayout(pane);
    m_pLayout = pane;
    return pane;
}

// ---- QvEditorToolbarDelegate ---------------------------------------------------------------

std::vector<std::string> QvEditorToolbarDelegate::AllowedItemIdentifiers(platform::ui::Toolbar&)
{
    std::vector<std::string> ids;
    for (const CItem& item : m_Items)
        ids.push_back(item.m_sIdentifier);
    return ids;
}

std::vector<std::string> QvEditorToolbarDelegate::DefaultItemIdentifiers(platform::ui::Toolbar& toolbar)
{
    return AllowedItemIdentifiers(toolbar);
}

std::shared_ptr<platform::ui::ToolbarItem> QvEditorToolbarDelegate::ItemForIdentifier(platform::ui::Toolbar&,
                                                                                      const std::string& identifier,
                                                                                      bool)
{
    for (const CItem& item : m_Items)
        if (item.m_sIdentifier == identifier) {
            if (identifier == "QVEditor flexible space")
                return std::make_shared<platform::ui::ToolbarItem>(platform::ui::kToolbarFlexibleSpaceItemIdentifier);
            auto made = std::make_shared<platform::ui::ToolbarItem>(identifier);
            made->SetLabel(item.m_sLabel);
            made->SetTag(item.m_nCommand);
            if (item.m_nCommand)
                made->SetAction("onCommand:");
            return made;
        }
    return nullptr;
}
