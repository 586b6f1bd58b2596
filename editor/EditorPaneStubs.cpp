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
