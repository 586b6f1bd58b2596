#include "EditorPaneStubs.h"

#include "zot-ui-tablepane.h"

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
